# What the whole-program runs against the loopback servers share, sourced after headless.sh: the maker's
# servers (tests/tools/game_test_server, given as $server) started and ended by pid with the run, a stored
# account, a failure report with the requests the servers received, and the game's message boxes.
#
# start_server CASE: the servers answering as CASE says (see game_test_server), their requests logged in
# a file of their own, $requests; sets port. stop_server: ends them.
server_pid=
requests=
servers_started=0
start_server() {
  servers_started=$((servers_started + 1))
  requests="$work/requests.$servers_started"
  rm -f "$work/port"
  "$server" "$work/port" "$requests" 900 "$1" &
  server_pid=$!
  wait_until 60 "the loopback server did not start" test -s "$work/port"
  port=$(cat "$work/port")
}
stop_server() {
  [ -n "$server_pid" ] || return 0
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}
# The servers go with the run, on every path out of it, before the display and the game.
cleanup_steps+=(stop_server)

# fail MESSAGE: the run fails, showing the game's log, the requests and the game's windows.
# requested TEXT: the servers received a request whose line holds TEXT.
# What a failed run says besides: the case and the requests the servers met.
fail_details() {
  [ -n "${case_name:-}" ] && echo "$name: in the case \"$case_name\""
  [ -f "${requests:-}" ] && { echo "$name: the requests:"; cat "$requests"; }
}
requested() { [ -f "$requests" ] && grep -qF -- "$1" "$requests"; }

# account_block: the stored account of the old form (user name and password in a "ZF" block) as the
# settings file's hex value; start-up keeps the password in memory, as no secret service runs here.
account_block() {
  python3 - <<'PY'
import struct, zlib
text = b"username=tester&password=pass-word\0"
packer = zlib.compressobj(6, zlib.DEFLATED, -15)
packed = packer.compress(text) + packer.flush()
block = b"ZF" + struct.pack("<HII", 1, len(text), len(packed)) + packed
print(",".join("%02x" % b for b in block))
PY
}

# The game's message boxes, each a window of its own, told apart by their captions as the X server has
# them (UTF-8).
#
# box_open CAPTION: a box with that caption is shown; sets box to the last one shown.
box_open() {
  local w
  box=
  for w in $(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null); do
    window_named "$w" "$1" && box=$w
  done
  [ -n "$box" ]
}
# box_focused CAPTION: the box shown with that caption has the focus (a box may be shown anew in another
# window while the check waits).
box_focused() { box_open "$1" && focused "$box"; }
# box_closed_and WINDOW CHECK...: the box's window is gone and CHECK holds.
box_closed_and() { window_gone "$1" && "${@:2}"; }
# answer_box CAPTION WHAT CHECK...: once the box shows and has the focus, Return on it (its first
# button: Yes, or OK), which must close it and bring CHECK.
answer_box() {
  local caption=$1 what=$2 shown
  shift 2
  wait_until "$step_seconds" "no box \"$caption\" showed ($what)" box_open "$caption"
  wait_until "$step_seconds" "the box \"$caption\" never had the focus" box_focused "$caption"
  shown=$box
  press Return "$what" box_closed_and "$shown" "$@"
}
