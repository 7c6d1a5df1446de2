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
  [ -n "${VELMO_FAIL_SHOT:-}" ] && import -display "$DISPLAY" -window root "$VELMO_FAIL_SHOT" 2>/dev/null
  [ -f "$log" ] && tr -d '\r' <"$log" | tail -40 >&2
  [ -s "$root/stderr" ] && tail -40 "$root/stderr" >&2
  exit 1
}

shots_more() { [ "$( (find "$write/ss" -type f 2>/dev/null || true) | wc -l)" -gt "$1" ]; }
# studio_menu: the studio's menu panel shows; list_open: a unit list's panels show right of it (over a
# background whose sparkles never hold still, so the panels' own colour is looked for); party_lit: the bar of
# the menu's cursor stands on its second row, "パーティ編成".
studio_menu() { [ "$(screen_count box 72 $((88 + menu_rows)) 208 $((272 + menu_rows)))" -gt 5000 ]; }
list_open() { [ "$(screen_count box 250 $((100 + menu_rows)) 1000 $((400 + menu_rows)))" -gt 20000 ]; }
list_closed() { ! list_open && studio_menu; }
party_lit() { [ "$(screen_count bar 80 $((124 + menu_rows)) 200 $((142 + menu_rows)))" -gt 600 ]; }

start_opening

page_to_choice
choose 2 "the third option did not open the studio" logged "sample: studio true"
wait_until "$step_seconds" "the studio showed no menu" studio_menu

# "合成する": the fusion's unit list over the studio; Escape steps back to the studio, not out of it.
press Return "\"合成する\" did not open the fusion's unit list" list_open
if [ -n "${VELMO_STUDIO_SHOT:-}" ]; then
  shots=$( (find "$write/ss" -type f 2>/dev/null || true) | wc -l)
  press Print "PrintScreen kept no picture of the fusion's unit list" shots_more "$shots"
  cp "$(find "$write/ss" -type f | sort | tail -1)" "$VELMO_STUDIO_SHOT"
fi
press Escape "Escape did not close the fusion's unit list" list_closed
logged "sample: studio left" && fail "Escape on the fusion's unit list left the studio"
# "パーティ編成" the same way.
press Down "Down did not move the studio's cursor" party_lit
press Return "\"パーティ編成\" did not open the party's unit list" list_open
press Escape "Escape did not close the party's unit list" list_closed
logged "sample: studio left" && fail "Escape on the party's unit list left the studio"
ended && fail "velmo ended in the studio"

titles=$(log_count "sample: title shown")
press Escape "leaving the studio did not reach the script" logged "sample: studio left"
wait_until "$step_seconds" "the story did not go back to the title after the studio" logged_more "sample: title shown" "$titles"

quit_by_closing
echo "velmo_studio: the studio opened its unit lists and was left"
