#!/usr/bin/env bash
# A save made right after a load resumes where the player was: the sample is
# played to the garden and one page past its save point; F6, "セーブ" and a
# click on slot 5 save there; F6, "ロード", slot 5 and Y load it (the load
# replays the page); at once F6, "セーブ" and slot 7 save again. Alt+F4 and Y
# end the program. A second run takes "つづきから" on the title, loads slot 7
# with Y, and must stand on the garden's second page, not on an earlier one.
set -euo pipefail
exe=$1
sample=$2

name=velmo_resume
source "$(dirname "$0")/headless.sh"
start_display 491 540

# Text shows whole at once, so one Return turns each page.
game_home resume '"TextSpeed"=dword:0000000c\n'


# The slot screen from the system menu: F6, the cursor to "セーブ" or "ロード", then Return on the entry.
open_slot_screen() {
  if [ "$1" = load ]; then system_menu 2; else system_menu 1; fi
  slot_screen "$1"
}
# click_slot SLOT WHAT CHECK...: a click on the slot's item, then as press.
click_slot() {
  local x y slot=$1; shift
  read -r x y < <(item_centre "$slot")
  click "$x" "$y" "$@"
}
# save_into SLOT: the slot screen saves into an empty slot at once; Return closes the notice. The garden is
# first let come out of its veil, which stands still under the menus: the notice is told by the wall dimmed.
save_into() {
  local saved
  wait_until "$step_seconds" "the garden's veil did not clear" wall_shows
  saved=$(log_count "sample: voice post_save")
  open_slot_screen save
  click_slot "$1" "slot $1 was not saved" logged_more "sample: voice post_save" "$saved"
  wait_until "$step_seconds" "no save file for slot $1" test -s "$write/save/save$(printf %03d $(($1 + 1))).dat"
  wait_until "$step_seconds" "no notice after the save of slot $1" notice_shown
  press Return "the save's notice did not close" wall_shows
}
# load_from SLOT: a click on the slot on the load screen asks, Y loads.
load_from() {
  local asked loaded
  asked=$(log_count "sample: voice pre_load")
  loaded=$(log_count "sample: voice post_load")
  click_slot "$1" "the load screen asked nothing for slot $1" logged_more "sample: voice pre_load" "$asked"
  answer y "Y did not load slot $1" logged_more "sample: voice post_load" "$loaded"
}

start_opening
eval "$(xdotool getwindowgeometry --shell "$window")"
source "$(dirname "$0")/slot_grid.sh"

# The garden, its save point, and one page further.
page_to_choice
choose 1 "the garden was never reached" logged "sample: page garden 1"
press Return "the garden's second page did not show" logged "sample: page garden 2"

save_into 5
pages=$(log_count "sample: page garden 2")
open_slot_screen load
load_from 5
logged_more "sample: page garden 2" "$pages" || fail "the load of slot 5 did not come back to the garden's second page"
save_into 7
quit_by_closing

# A fresh start (its log a new one): "つづきから" (the second entry of the title) opens the load screen.
continue_from_title
pages=$(log_count "sample: page garden 2")
load_from 7
# The load replays the saved pages before it reports: the page is there at once.
logged_more "sample: page garden 2" "$pages" ||
  fail "slot 7, saved right after a load, resumed on a page earlier than the garden's second"
quit_by_closing
echo "velmo_resume: ok"
