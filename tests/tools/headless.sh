# What the whole-program runs share, sourced by them with `name` set: the
# tools they need, a scratch folder removed at exit with the game and the X
# server they started, and a display of their own.
# wait_for SECONDS COMMAND...: true once the command succeeds within the time.
# logged TEXT: the game's log ($log) holds the text.
# start_display FIRST LAST: starts Xvfb on the first free display number in
# FIRST..LAST and exports DISPLAY and the SDL drivers for it; the server keeps
# its screen in $work/Xvfb_screen0, which screen_count reads.
# screen_count KIND: how many pixels of the game's window ($window) look like
# KIND (see screen_count below), as a player would see them.
# game_window: the game's window ($game_pid), focused. title_pointer: the
# pointer on the title's background, above its buttons. start_from_title: on
# the sample's title, Down picks "はじめから" and Return starts the opening.
# quit_by_closing: Alt+F4 asks first (the sample's "pre_quit" voice), Y ends velmo, which exits with 0.
# page_to_choice: Return page after page until the story's first choice shows (the run's `fail` else).
# pass_launcher (the run's own `fail` keeps its log and stderr): waits for the launcher of the game just started ($game_pid)
# to enable its start button (its log line) and presses Return on it.

for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "$name: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
game_pid=
cleanup() {
  local rc=$?
  # A failed run says whether its X server was still there and what the server said.
  if [ "$rc" -ne 0 ] && [ -n "$xvfb_pid" ]; then
    kill -0 "$xvfb_pid" 2>/dev/null && echo "$name: Xvfb (${DISPLAY:-}) still runs" >&2 ||
      echo "$name: Xvfb (${DISPLAY:-}) is gone" >&2
    tail -n 20 "$work/xvfb.log" >&2 2>/dev/null || true
  fi
  [ -n "$game_pid" ] && kill -9 "$game_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_display() {
  local display= n
  for n in $(seq "$1" "$2"); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || { echo "$name: no free display" >&2; exit 1; }
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -fbdir "$work" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  export DISPLAY=$display SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
}

wait_for() {
  local tries=$(($1 * 10)); shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}
logged() { [ -f "$log" ] && tr -d '\r' <"$log" | grep -q "$1"; }
# screen_count KIND [X0 Y0 X1 Y1]: the pixels of kind KIND in the game window's rectangle (the whole
# window by default), read from the X server's screen: "box" the dark blue of the battle's windows and
# panels, "bar" the bright blue bar on a menu's chosen row, "move" the bright green of the cells a unit
# may walk to, "name" the green of the names in the battle's status panels.
screen_count() {
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null) || { echo 0; return; }
  python3 - "$work/Xvfb_screen0" "$1" "$geometry" "${@:2}" <<'PY'
import struct, sys
path, kind, geometry = sys.argv[1:4]
g = dict(line.split("=", 1) for line in geometry.split())
left, top, width, height = (int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
x0, y0, x1, y1 = (int(v) for v in sys.argv[4:8]) if len(sys.argv) >= 8 else (0, 0, width, height)
data = open(path, "rb").read()
# An XWD file: a big-endian header, the colour table, then the pixels (32 bits, blue first).
header = struct.unpack_from(">25I", data, 0)
offset, line = header[0] + header[19] * 12, header[12]
tests = {
    "box": lambda r, g, b: 30 <= r <= 75 and 48 <= g <= 95 and 65 <= b <= 120 and b > r + 15,
    "bar": lambda r, g, b: b >= 180 and r <= 110 and g <= 130,
    "move": lambda r, g, b: g >= 200 and r <= 150 and b <= 150,
    "name": lambda r, g, b: g > 180 and r < 120 and 90 < b < 200,
}
test = tests[kind]
count = 0
for y in range(max(0, y0), min(height, y1), 2):
    row = offset + (top + y) * line
    for x in range(max(0, x0), min(width, x1), 2):
        p = row + (left + x) * 4
        if test(data[p + 2], data[p + 1], data[p]):
            count += 1
print(count * 4)
PY
}

game_window() {
  local w
  w=$(xdotool search --sync --onlyvisible --pid "$game_pid" 2>/dev/null | head -1) || true
  [ -n "$w" ] || w=$(xdotool search --onlyvisible --name . | head -1)
  [ -n "$w" ] || return 1
  xdotool windowfocus --sync "$w" 2>/dev/null || xdotool windowfocus "$w" 2>/dev/null || true
  echo "$w"
}

# The title puts the pointer back where it found it as it opens: the move waits for that.
title_pointer() {
  sleep 1
  xdotool mousemove --window "$1" 900 60
  sleep 0.3
}

start_from_title() {
  local w
  w=$(game_window) || return 1
  title_pointer "$w"
  xdotool key Down
  sleep 0.3
  xdotool key Return
  wait_for 30 logged "sample: running"
}

pass_launcher() {
  local window= try
  # The game's first window is the launcher's (or the crash notice's, already answered): from then on the
  # log is this run's own.
  xdotool search --sync --onlyvisible --pid "$game_pid" >/dev/null 2>&1 || true
  wait_for 60 logged "launcher: ready to start" || fail "the launcher's start button was never enabled"
  for try in 1 2 3; do
    window=$(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | head -1) || true
    [ -n "$window" ] || fail "no launcher window"
    xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window" 2>/dev/null || true
    sleep 0.3
    xdotool key --clearmodifiers Return
    # Start closes the launcher's window; a Return that went elsewhere is pressed again.
    wait_for 15 bash -c "! xdotool getwindowname $window >/dev/null 2>&1" && return 0
  done
  fail "Return did not start the game from the launcher"
}

# game_home DIR [SETTINGS]: the game (velmo and the sample) in a home of the run's own under $work/DIR,
# with the network off and the game running while unfocused, plus any further settings lines; sets
# root, log and write.
game_home() {
  root="$work/$1"
  mkdir -p "$root/game" "$root/home/Documents" "$root/home/.config/Feldspire/Velmo"
  cp "$exe" "$root/game/velmo"
  cp -r "$sample"/. "$root/game/"
  export HOME="$root/home" XDG_DOCUMENTS_DIR="$root/home/Documents" XDG_CONFIG_HOME="$root/home/.config"
  printf '[HKEY_CURRENT_USER\\Software\\Feldspire\\Velmo\\main]\n"ConnectNetwork"=dword:00000000\n"PauseInactive"=dword:00000000\n%b' \
    "${2:-}" >"$root/home/.config/Feldspire/Velmo/registry.txt"
  log="$root/home/Documents/Feldspire/Velmo/Velmo.log"
  write="$root/home/Documents/Feldspire/Velmo"
}

# start_opening: starts velmo, passes the launcher and starts the opening from the title; sets game_pid
# and window, and leaves the pointer in the corner.
start_opening() {
  "$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
  game_pid=$!
  pass_launcher
  wait_for 60 logged "sample: title shown" || fail "the start script did not show the title"
  start_from_title || fail "the title's first button did not start the opening"
  window=$(game_window) || fail "no window"
  xdotool mousemove 0 0
}

page_to_choice() {
  for _ in $(seq 400); do
    logged "sample: choice" && return 0
    kill -0 "$game_pid" 2>/dev/null || fail "velmo ended before the choice"
    xdotool keydown Return sleep 0.15 keyup Return
    sleep 0.35
  done
  logged "sample: choice" || fail "the story's choice was never reached"
}

quit_by_closing() {
  xdotool key --clearmodifiers alt+F4
  wait_for 10 logged "sample: voice pre_quit" || fail "closing asked nothing"
  sleep 0.5
  xdotool keydown y sleep 0.15 keyup y
  wait_for 30 bash -c "! kill -0 $game_pid 2>/dev/null" || fail "velmo did not end"
  local rc=0
  wait "$game_pid" || rc=$?
  game_pid=
  [ "$rc" -eq 0 ] || fail "velmo exited with $rc"
}
