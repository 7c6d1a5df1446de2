#!/usr/bin/env bash
# The studio of the game menus in the real program: Return pages through
# the opening, the talk and the story to its choice, Down, Down and Return
# take its third option ("Visit the studio"), and the story opens the studio
# with `GM_Studio(true)`. Return on "合成する" opens the unit list of the
# fusion, which Escape leaves with the studio still open; the same for
# "パーティ編成". On "準備する" Return on the first unit opens its equipment
# menu, whose help balloon hides the unit list's own beneath it in full (no
# text of the one below shows through); Escape twice steps back to the
# studio. Escape on the studio leaves it, the script reads "Result"
# and goes back to the title, and Alt+F4 and Y end the program cleanly.
# With VELMO_STUDIO_SHOT=<file> the fusion's unit list is also saved there (PrintScreen).
set -euo pipefail
exe=$1
sample=$2

name=velmo_studio
source "$(dirname "$0")/headless.sh"
start_display 441 490

game_home studio


shots_more() { [ "$( (find "$write/ss" -type f 2>/dev/null || true) | wc -l)" -gt "$1" ]; }
# studio_menu: the studio's menu panel shows; list_open: a unit list's panels show right of it (over a
# background whose sparkles never hold still, so the panels' own colour is looked for); party_lit: the bar of
# the menu's cursor stands on its second row, "パーティ編成".
studio_menu() { [ "$(screen_count box 72 $((88 + menu_rows)) 208 $((272 + menu_rows)))" -gt 5000 ]; }
list_open() { [ "$(screen_count box 250 $((100 + menu_rows)) 1000 $((400 + menu_rows)))" -gt 20000 ]; }
list_closed() { ! list_open && studio_menu; }
party_lit() { studio_lit 1; }
# studio_lit N: the bar of the menu's cursor stands on its row N (from 0).
studio_lit() { [ "$(screen_count bar 80 $((100 + 24 * $1 + menu_rows)) 200 $((118 + 24 * $1 + menu_rows)))" -gt 600 ]; }
# The help balloons' first line (the equipment menu's "装備する" in place of the list's "準備する"), and a
# stretch of their second line that only the list's longer help reaches: the upper balloon's face alone
# covers it, all 240 x 24 pixels of it (screen_count reads every other pixel of every other line, times 4).
help_head=(190 $((468 + menu_rows)) 290 $((496 + menu_rows)))
balloon_covers() { [ "$(screen_count face 542 $((497 + menu_rows)) 782 $((521 + menu_rows)))" -eq 5760 ]; }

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
# "準備する", four rows further down: its unit list, then the first unit's equipment menu over it.
for row in 2 3 4 5; do press Down "Down did not take the studio's cursor to row $row" studio_lit "$row"; done
press Return "\"準備する\" did not open its unit list" list_open
press_seen Return "the first unit's equipment menu did not change the help" "${help_head[@]}"
wait_until "$step_seconds" "the equipment menu's help balloon let the unit list's help show through" balloon_covers
press_seen Escape "Escape did not close the equipment menu" "${help_head[@]}"
press Escape "Escape did not close the unit list of \"準備する\"" list_closed
logged "sample: studio left" && fail "Escape on the equipment's unit list left the studio"
ended && fail "velmo ended in the studio"

titles=$(log_count "sample: title shown")
press Escape "leaving the studio did not reach the script" logged "sample: studio left"
wait_until "$step_seconds" "the story did not go back to the title after the studio" logged_more "sample: title shown" "$titles"

quit_by_closing
echo "velmo_studio: the studio opened its unit lists and was left"
