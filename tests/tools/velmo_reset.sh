#!/usr/bin/env bash
# A return to the title and a load start from a clean game, played by keys: the title of a first start is
# noted (what the screen shows and, through Shift+PrintScreen's report of the adventure's state in the log,
# which processes stand on the stack); the garden's fight is begun and, over its first notice, F6 and the
# system menu's title entry with Y go back to the title, which must look and stand as the first one did, with
# no battle notice over it and no battle left under it. Then the story again to the garden (whose save point
# fills an automatic slot) and "Walk on": from the field, F6 and "ロード" load the newest save, which must
# leave the stack as a first load does; four more loads in a row leave it the same (one script process); and
# over the staff roll a load brings the garden back, whose picture must still show ten seconds later, the
# roll gone. Alt+F4 and Y end velmo.
set -euo pipefail
exe=$1
sample=$2

name=velmo_reset
source "$(dirname "$0")/headless.sh"
source "$(dirname "$0")/battle_screen.sh"
start_display 651 700

game_home reset

corner="0 0 "
# page_waits_or_more TEXT N: a page the run has not turned shows, or the log holds more than N lines of TEXT
# (a story played again: its lines are in the log from the first time).
page_waits_or_more() { logged_more "sample: page" "$pages_turned" || logged_more "$1" "$2"; }
# page_after_or_more N TEXT M: a page after the Nth shows, or the log holds more than M lines of TEXT.
page_after_or_more() { logged_more "sample: page" "$1" || logged_more "$2" "$3"; }
# pages_until_more TEXT N: Return on each page of a story played again as it shows, until the log holds
# more than N lines of TEXT (page_to for a story whose lines the log already holds).
pages_until_more() {
  while ! logged_more "$1" "$2"; do
    turn_page "the story's page $((pages_turned + 1)) did not turn" page_after_or_more "$((pages_turned + 1))" "$1" "$2"
    wait_until $((step_seconds * 3)) "the story showed no page before \"$1\"" page_waits_or_more "$1" "$2"
  done
}
# stack_probe: Shift+PrintScreen writes the adventure's state into the log; prints the names on the process
# stack of that report, bottom first.
stack_probe() {
  local before
  before=$(log_count "^ProcessStack:")
  # Shift is held until the report is written: the game reads it as it takes PrintScreen's release.
  xdotool keydown shift
  xdotool key Print
  wait_for "$step_seconds" logged_more "^ProcessStack:" "$before" || {
    xdotool keyup shift
    fail "Shift+PrintScreen wrote no report of the state"
  }
  xdotool keyup shift
  tr -d '\r' <"$log" | awk '
    /^ProcessStack:/ { names = ""; grab = 1; next }
    grab && /\|- / { sub(/^ *\|- /, ""); split($0, word, " "); names = names (names == "" ? "" : " ") word[1]; next }
    grab && /^$/ && names != "" { grab = 0 }
    END { print names }'
}
# title_up: the title's sky, blue above the room's and the field's colours, fills the window's upper part;
# no_notice: no battle notice in the middle.
title_up() {
  local r g b
  read -r r g b < <(screen_pixel 500 $((100 + menu_rows)))
  [ "$b" -gt $((r + 30)) ] && shows bar -ge 100000
}
no_notice() { shows box -lt 600 560 280 620 340; }
# menu_entry WHAT CHECK...: Return on the system menu's entry with the pointer off the window.
menu_entry() {
  local what=$1; shift
  wait_until "$step_seconds" "the pointer did not stay in the screen's corner" corner_rest
  press Return "$what" "$@"
}
slot_lit() { [ "$(screen_count bar 210 $((96 + menu_rows)) 560 $((176 + menu_rows)))" -gt 3000 ]; }
# load_newest: F6, "ロード" (the load screen opens on the newest save with its cursor on it), Return and Y;
# the garden's save point starts again.
load_newest() {
  local gardens loads
  gardens=$(log_count "sample: garden")
  loads=$(log_count "sample: voice post_load")
  system_menu 2
  menu_entry "\"ロード\" did not open the load screen" pointer_moved_from "$corner"
  wait_until "$step_seconds" "the load screen's cursor was never lit" slot_lit
  press Return "the load screen asked nothing" logged_more "sample: voice pre_load" "$(log_count "sample: voice pre_load")"
  answer y "Y did not load the newest save" logged_more "sample: voice post_load" "$loads"
  wait_until $((step_seconds * 2)) "the load did not start the garden's save point" logged_more "sample: garden" "$gardens"
  wait_until "$step_seconds" "the loaded garden's veil did not clear" wall_shows
}

# 1. The first start's title.
launch_to_title
xdotool mousemove 0 0
wait_until "$step_seconds" "the title never showed its blue" title_up
first_start=$(stack_probe)
echo "velmo_reset: a first start's stack: $first_start" >&2
case " $first_start " in *" Title "*) ;; *) fail "the title's probe shows no title: $first_start" ;; esac
start_from_title

# 2. The garden's fight, and the title over its first notice.
page_to_choice
choose 1 "the second answer did not lead to the garden" logged "sample: garden"
page_to "sample: battle choice"
xdotool mousemove 0 0
press Return "\"Fight\" started no battle" logged "^sample: battle$"
wait_until $((step_seconds * 2)) "the battle's first notice never showed" battle_notice_up
titles=$(log_count "sample: title shown")
system_menu 5
press Return "the system menu's title entry asked nothing" logged "sample: voice pre_restart"
answer y "Y did not go back to the title" logged_more "sample: title shown" "$titles"
wait_until "$step_seconds" "the title did not come back in full" title_up
no_notice || fail "the battle's notice stands over the title"
after_battle=$(stack_probe)
[ "$after_battle" = "$first_start" ] ||
  fail "the title after the battle stands on another stack: \"$after_battle\", a first start \"$first_start\""

# 3. The story again to the field; a load from there stands as a first load does.
xdotool mousemove 0 0
pages_turned=$(log_count "sample: page")
choices=$(log_count "sample: choice")
gardens=$(log_count "sample: garden")
fights=$(log_count "sample: battle choice")
runs=$(log_count "sample: running")
at=$(pointer)
press Up "the title's key cursor took no item" pointer_moved_from "$at"
press Return "the title's first button did not start the opening again" opening_begun "$runs"
pass_movie "$runs"
wait_until $((step_seconds * 3)) "the opening showed no page" logged_more "sample: page" "$pages_turned"
pages_until_more "sample: choice" "$choices"
garden_pages=$(log_count "sample: page garden 1")
choose 1 "the second answer did not lead to the garden" logged_more "sample: garden" "$gardens"
# On the garden's first page, after its save point: F6, "セーブ" and Return on the first slot, which is empty,
# so nothing is asked; the notice follows, and Return closes it. The loads below take this newest save.
wait_until "$step_seconds" "the garden's first page did not show" logged_more "sample: page garden 1" "$garden_pages"
wait_until "$step_seconds" "the garden's veil did not clear" wall_shows
system_menu 1
menu_entry "\"セーブ\" did not open the save screen" pointer_moved_from "$corner"
wait_until "$step_seconds" "the save screen's cursor was never lit" slot_lit
press Return "the save screen saved nothing" logged "sample: voice post_save"
wait_until "$step_seconds" "no save file for slot 1" test -s "$write/save/save001.dat"
wait_until "$step_seconds" "no notice after the save" notice_shown
press Return "Return did not close the save's notice" wall_shows
# The garden's first page shows, not yet turned.
pages_turned=$(($(log_count "sample: page") - 1))
pages_until_more "sample: battle choice" "$fights"
fields=$(log_count "sample: field")
choose 1 "\"Walk on\" did not go on to the field" logged_more "sample: field" "$fields"
load_newest
first_load=$(stack_probe)
echo "velmo_reset: a load's stack: $first_load" >&2
[ "$first_load" = "Script" ] || fail "a load from the field left more than its script standing: \"$first_load\""

# 4. Four more loads in a row: still one script process.
for n in 2 3 4 5; do
  load_newest
  now=$(stack_probe)
  [ "$now" = "$first_load" ] || fail "load $n left the stack \"$now\", the first \"$first_load\""
done

# 5. The story on to the staff roll, and a load over it: the garden stays, the roll is gone.
press Return "the garden's first page did not turn" logged_more "sample: page garden 2" "$(log_count "sample: page garden 2")"
press Return "the garden's second page did not lead to the fight" \
  logged_more "sample: battle choice" "$(log_count "sample: battle choice")"
ends=$(log_count "sample: page garden 4")
choose 1 "\"Walk on\" did not go on to the field" logged_more "sample: field" "$(log_count "sample: field")"
if ! logged "sample: field skipped"; then
  xdotool mousemove --window "$window" 512 300 click 3
fi
wait_until "$step_seconds" "the field was not left for the story's end page" logged_more "sample: page garden 4" "$ends"
xdotool mousemove 0 0
rolls=$(log_count "sample: staff roll true")
press Return "the story's end did not start the staff roll" logged_more "sample: staff roll true" "$rolls"
load_newest
deadline=$((SECONDS + 10))
while [ "$SECONDS" -lt "$deadline" ]; do
  wall_shows || fail "the loaded garden lost its picture under the staff roll"
  sleep 0.5
done
over_roll=$(stack_probe)
[ "$over_roll" = "$first_load" ] || fail "the load over the staff roll left \"$over_roll\", a load \"$first_load\""

quit_by_closing
echo "velmo_reset: ok"
