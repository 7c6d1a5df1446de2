#!/usr/bin/env bash
# A click on the slot screen lands on what is under the pointer, whatever moved the page or the pointer
# before it: the save screen opened over the story, the pointer put on a page tab and left there, a key
# that turns the page (the next page made then, which keeps the pointer on its cursor) and a click where
# the pointer rests choose that tab's page; the load screen opened (it puts the pointer on its cursor) and
# a click on its "AUTO" tab at once shows the automatic slots, the pointer left on the tab (the page the
# click made moves it no more).
set -euo pipefail
exe=$1
sample=$2

name=velmo_slot_clicks
source "$(dirname "$0")/headless.sh"
start_display 891 940

game_home slot-clicks

# tab_point N: the window pixels of the middle of the Nth tab (1 to 10, 11 "AUTO").
tab_point() { echo $((234 + 60 * $1)) $((75 + menu_rows)); }
# shown_page: the page whose tab is lit (11 "AUTO"), 0 with none.
shown_page() {
  local page
  for page in $(seq 1 11); do
    slot_page "$page" && { echo "$page"; return; }
  done
  echo 0
}
# A failed look tells the page shown when it gave up.
fail_details() { echo "$name: the page shown at the end: $(shown_page)"; }
# system_menu_back: the slot screen is gone, the system menu shows.
system_menu_back() { [ "$(shown_page)" -eq 0 ] && system_item_shown; }
system_menu_gone() { ! system_item_shown && text_shown; }
# pointer_at "X Y": the pointer stands there, across frames the game drew.
pointer_at() { pointer_rests && [ "$(pointer)" = "$1" ]; }

start_opening
eval "$(xdotool getwindowgeometry --shell "$window")"
window_origin_x=$X
window_origin_y=$Y
page_to "sample: page talk 1"

# The save screen, its first page shown; the pointer put on the third tab and left there.
system_menu 1
slot_screen "セーブ"
read -r tx ty < <(tab_point 3)
xdotool mousemove --window "$window" "$tx" "$ty"
resting="$((window_origin_x + tx)) $((window_origin_y + ty)) "
wait_until "$step_seconds" "the pointer did not rest on the third tab" pointer_at "$resting"
# Page Down turns to the second page, made only now; the pointer is not moved by the player.
press Next "Page Down did not turn the save screen to its second page" slot_page 2
# The click where the pointer rests is on the third tab.
xdotool click 1
wait_until "$step_seconds" "a click on the third tab after Page Down (pointer still) did not show the third page" \
  slot_page 3
press Escape "Escape did not go back from the save screen to the system menu" system_menu_back

# The load screen, which puts the pointer on its cursor as it opens: the first click, on "AUTO", shows the
# automatic slots.
press Down "Down did not move the system menu's cursor" system_item_not 1
slot_screen "ロード"
read -r tx ty < <(tab_point 11)
click "$tx" "$ty" "the first click on the load screen's \"AUTO\" tab did not show its page" slot_page 11
# The page made by the click leaves the pointer where the player put it.
resting="$((window_origin_x + tx)) $((window_origin_y + ty)) "
wait_until "$step_seconds" "the pointer did not stay on the \"AUTO\" tab after its click (it is at $(pointer))" pointer_at "$resting"

press Escape "Escape did not go back from the load screen to the system menu" system_menu_back
press Escape "Escape did not close the system menu" system_menu_gone
quit_by_closing
echo "velmo_slot_clicks: ok"
