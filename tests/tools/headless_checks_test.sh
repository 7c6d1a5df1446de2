#!/usr/bin/env bash
# The whole-program runs' screen checks can fail: on a black window every check of what shows and every
# check of what is gone is false (a check of absence is paired with one of what shows in its place), and a
# look at a window that cannot be read fails the run at once instead of counting nothing. No X server: the
# window's geometry is given and the screen file is made here.
set -euo pipefail
name=headless_checks
source "$(dirname "$0")/headless.sh"
source "$(dirname "$0")/battle_screen.sh"

# A 1280 x 800 screen of 32-bit pixels as Xvfb keeps it (an XWD file), all black.
python3 - "$work/Xvfb_screen0" <<'PY'
import struct, sys
width, height = 1280, 800
header = [100, 7, 2, 24, width, height, 0, 1, 32, 1, 32, 32, width * 4, 5, 0xff0000, 0xff00, 0xff, 8, 256, 0,
          width, height, 0, 0, 0]
with open(sys.argv[1], "wb") as f:
    f.write(struct.pack(">25I", *header) + bytes(width * height * 4))
PY
# The game's window at 128,101, as the runs find it, with the menu bar's rows above the picture.
window=4242
xdotool() {
  if [ "$1 $2" = "getwindowgeometry --shell" ] && [ "$3" = "$window" ]; then
    printf 'WINDOW=%s\nX=128\nY=101\nWIDTH=1024\nHEIGHT=598\nSCREEN=0\n' "$window"
    return 0
  fi
  return 1
}

failures=0
# A log that says nothing yet, for the checks that also read it.
log="$work/game.log"
: >"$log"
# Each check, on the black window: it must be false.
checks=(
  "text_shown" "text_gone" "roll_shown" "wall_shows" "wall_dimmed" "notice_box" "notice_shown" "notice_shown 2"
  "slot_page 1" "dialog_open" "choice_shown" "system_item_shown" "menu_open" "menu_closed" "field_shown"
  "hidden move 1000" "hidden box 2000" "result_lines" "victory_shown" "battle_notice_up" "movie_shown"
  "opening_shows" "curtain_closed" "picture_only" "room_shown"
)
for check in "${checks[@]}"; do
  # shellcheck disable=SC2086
  if (set +e; $check); then
    echo "$name: \"$check\" holds on a black window" >&2
    failures=$((failures + 1))
  fi
done

# A look at a window that cannot be read ends the run with a failure that says so, from a check in a
# subshell as well: no window, a window outside the screen, no screen file.
unreadable() {
  local what=$1; shift
  local out rc=0
  out=$(bash -c "$*" 2>&1) || rc=$?
  if [ "$rc" -eq 0 ] || ! grep -q "cannot be read" <<<"$out"; then
    echo "$name: $what: the run went on (exit $rc): $out" >&2
    failures=$((failures + 1))
  fi
}
harness="name=unreadable; source '$(dirname "$0")/headless.sh'; source '$(dirname "$0")/battle_screen.sh'"
screen="cp '$work/Xvfb_screen0' \"\$work/Xvfb_screen0\""
geometry() { echo "xdotool() { [ \"\$1 \$2\" = 'getwindowgeometry --shell' ] && printf 'X=$1\nY=$2\nWIDTH=1024\nHEIGHT=598\n'; }"; }
unreadable "no window" "$harness; window=1; xdotool() { return 1; }; $screen; text_gone; echo went on"
unreadable "a window outside the screen" "$harness; window=1; $(geometry 600 400); $screen; text_gone; echo went on"
unreadable "no screen file" "$harness; window=1; $(geometry 128 101); menu_closed; echo went on"
unreadable "a check in a subshell" \
  "$harness; window=1; $(geometry 128 101); wait_until 5 'never' notice_shown; echo went on"

# A game that dies by a signal: the failed run tells each thread's backtrace from its core and removes the
# core. Checked where the system writes cores as files in the working folder, a core may be written, and
# gdb is there.
pattern=$(cat /proc/sys/kernel/core_pattern 2>/dev/null || true)
if command -v gdb >/dev/null && [ -n "$pattern" ] && [[ "$pattern" != "|"* && "$pattern" != */* ]] &&
  [ "$(ulimit -H -c)" != 0 ]; then
  mkdir -p "$work/crash"
  out=$(cd "$work/crash" && bash -c "name=crash; source '$tools/headless.sh'; mkdir -p \"\$work/game\"
    cp \"\$(command -v sleep)\" \"\$work/game/velmo\"; \"\$work/game/velmo\" 30 & game_pid=\$!
    wait_for 10 test \"\$(readlink /proc/\$game_pid/exe)\" = \"\$work/game/velmo\"
    kill -SEGV \$game_pid; wait \$game_pid; fail 'the game died'" 2>&1) || true
  if ! grep -q "game/velmo died; the backtrace of each thread" <<<"$out" || ! grep -q "^#0 " <<<"$out" ||
    compgen -G "$work/crash/core*" >/dev/null; then
    echo "$name: a game that died by a signal left no backtrace in the run's report, or its core behind: $out" >&2
    failures=$((failures + 1))
  fi
else
  echo "$name: no core files here (core pattern \"$pattern\") or no gdb: the report of a core is not checked"
fi

[ "$failures" -eq 0 ] || { echo "$name: $failures checks can hold on nothing" >&2; exit 1; }
echo "$name: every check is false on a black window, an unreadable one fails the run, and a dead game's" \
  "core is told"
