#!/usr/bin/env bash
# The studio of the game menus in the real program: Return pages through
# the opening, the talk and the story to its choice, Down, Down and Return
# take its third option ("Visit the studio"), and the story opens the studio
# with `GM_Studio(true)`. Return on "合成する" opens the unit list of the
# fusion, which Escape leaves with the studio still open; the same for
# "パーティ編成". Escape on the studio leaves it, the script reads "Result"
# and goes back to the title, and Alt+F4 and Y end the program cleanly.
# With VELMO_STUDIO_SHOT=<file> the fusion's unit list is also saved there (PrintScreen).
set -euo pipefail
exe=$1
sample=$2

name=velmo_studio
source "$(dirname "$0")/headless.sh"
start_display 441 490

game_home studio

fail() {
  echo "velmo_studio: $*" >&2
  [ -f "$log" ] && tr -d '\r' <"$log" | tail -40 >&2
  [ -s "$root/stderr" ] && tail -40 "$root/stderr" >&2
  exit 1
}

# A key held long enough for a frame to see it, even on a busy machine.
press() {
  xdotool keydown "$1" sleep 0.3 keyup "$1"
}

start_opening

page_to_choice
sleep 2
press Down
sleep 0.5
press Down
sleep 0.5
press Return
wait_for 10 logged "sample: studio true" || fail "the third option did not open the studio"
sleep 1

# "合成する": the fusion's unit list over the studio; Escape steps back to the studio, not out of it.
press Return
sleep 1
if [ -n "${VELMO_STUDIO_SHOT:-}" ]; then
  press Print
  sleep 1
  shot=$(find "$write/ss" -type f 2>/dev/null | head -1)
  [ -n "$shot" ] && cp "$shot" "$VELMO_STUDIO_SHOT"
fi
press Escape
sleep 0.7
logged "sample: studio left" && fail "Escape on the fusion's unit list left the studio"
# "パーティ編成" the same way.
press Down
sleep 0.3
press Return
sleep 0.7
press Escape
sleep 0.7
logged "sample: studio left" && fail "Escape on the party's unit list left the studio"
kill -0 "$game_pid" 2>/dev/null || fail "velmo ended in the studio"

titles=$(tr -d '\r' <"$log" | grep -c "sample: title shown" || true)
press Escape
wait_for 10 logged "sample: studio left" || fail "leaving the studio did not reach the script"
wait_for 20 bash -c "[ \$(tr -d '\r' <'$log' | grep -c 'sample: title shown') -gt $titles ]" ||
  fail "the story did not go back to the title after the studio"

quit_by_closing
echo "velmo_studio: the studio opened its unit lists and was left"
