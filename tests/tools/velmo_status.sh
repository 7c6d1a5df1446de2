#!/usr/bin/env bash
# The status screen of the game menus in the real program: Return pages
# through the opening, the talk and the story to its choice, Return takes
# the first option ("Stay inside"), and one page later the story opens the
# party's first unit with `GM_StatusMenu`. The screen takes Page Down and
# Tab while the story waits; Escape leaves it, the script reads "Result"
# and "Code" and goes on, and Alt+F4 and Y end the program cleanly.
# With VELMO_STATUS_SHOT=<file> the screen is also saved there (PrintScreen).
set -euo pipefail
exe=$1
sample=$2

name=velmo_status
source "$(dirname "$0")/headless.sh"
start_display 291 340

game_home status


# status_shown: the status screen's windows (the dark blue of its panels) cover the story.
status_shown() { [ "$(screen_count box)" -gt 100000 ]; }
# skill_bar: the bar on the unit window's "技" row, where the screen opens; next_bar: the bar on its lower row,
# "召喚妖怪", which Page Down turns to; tab_bar: the bar on the first row of the list window on the right,
# which Tab moves to. The rows are the window's client rows 318-340 and 342-364, below the menu bar.
skill_bar() { [ "$(screen_count bar 372 $((320 + menu_rows)) 572 $((338 + menu_rows)))" -gt 1000 ]; }
next_bar() { [ "$(screen_count bar 372 $((344 + menu_rows)) 572 $((362 + menu_rows)))" -gt 1000 ]; }
# skill_help: the help under the screen tells of the skill page (its dark letters on the cream box).
skill_help() { [ "$(screen_count dark 190 $((462 + menu_rows)) 830 $((490 + menu_rows)))" -gt 300 ]; }
tab_bar() { [ "$(screen_count bar 630 185 860 225)" -gt 1000 ]; }
# shots: the screenshots taken so far.
shots() { (find "$write/ss" -type f 2>/dev/null || true) | wc -l; }
shot_taken() { [ "$(shots)" -gt "$1" ]; }

start_opening

page_to_choice
# "Stay inside": the first option, under the choice's bar already.
choose 0 "\"Stay inside\" did not lead inside" logged "sample: page inside 1"
turn_page "\"You stay inside and read.\" did not open the status screen" logged "sample: status of unit"
logged "sample: status of unit 1 true" || fail "the status screen did not open on the party's first unit"
wait_until "$step_seconds" "the status screen never showed" status_shown
# It opens with its cursor on the skill page's row and that row's help shown.
wait_until "$step_seconds" "the status screen opened without its cursor on the skill row" skill_bar
wait_until "$step_seconds" "the status screen opened without the skill row's help" skill_help

# The screen stays while the story waits: paging and moving between its windows show on it and leave it
# open. (The story's fireflies drift over the whole window, so the keys are seen by the screen's blue bar.)
press Next "Page Down did not turn the unit window to its summoned monsters' row" next_bar
press Tab "Tab did not move to the list window on the right" tab_bar
logged "sample: status left" && fail "the status screen closed before it was left"
status_shown || fail "the status screen went away before it was left"
if [ -n "${VELMO_STATUS_SHOT:-}" ]; then
  taken=$(shots)
  press Print "no screenshot was taken of the status screen" shot_taken "$taken"
  cp "$(find "$write/ss" -type f | head -1)" "$VELMO_STATUS_SHOT"
fi
press Escape "leaving the status screen did not reach the script" logged "sample: status left on unit 1"
ended && fail "velmo ended with the status screen"

quit_by_closing
echo "velmo_status: the status screen opened on unit 1 and was left"
