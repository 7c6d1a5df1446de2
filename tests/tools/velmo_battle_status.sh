#!/usr/bin/env bash
# The status screen of the game menus in a running battle: the story is played to the garden, whose
# third answer ("Look over the party, then fight") starts the sample's battle and opens the status
# screen on the lancer with `GM_StatusMenu`. The screen on top takes the input and is drawn over the
# battle: the battle's first notice comes under it (seen in the gap between its two windows, its words
# behind "Status" dimmed by the window). A click on the right arrow and Page Down page through the
# party on the field (the apprentice, the mage, and round to the lancer again), the name in the
# screen's header changing with each, and the notice behind stays; Escape leaves the screen and the
# battle, which took none of it, neither drops its notice nor opens its menu; Return then closes the
# notice; Alt+F4 and Y end the program cleanly.
set -euo pipefail
exe=$1
sample=$2

name=velmo_battle_status
source "$(dirname "$0")/headless.sh"
start_display 941 990

game_home battle_status

# status_shown: the screen's two windows (the dark blue of their panels) stand over the battle.
status_shown() { [ "$(screen_count box 170 160 860 390)" -gt 60000 ]; }
status_gone() { [ "$(screen_count box 170 160 860 390)" -lt 20000 ]; }
# header: the green of the unit's name in the screen's header; header_differs N: it is no longer N by more
# than a little (the three names are of 4, 5 and 7 characters).
header() { screen_count heading 180 166 330 190; }
header_differs() { local now; now=$(header); [ $((now - $1)) -gt 40 ] || [ $(($1 - now)) -gt 40 ]; }
header_near() { local now; now=$(header); [ $((now - $1)) -le 40 ] && [ $(($1 - now)) -le 40 ]; }

start_opening
page_to_choice
choose 1 "the second answer did not lead to the garden" logged "sample: garden"
page_to "sample: battle choice"
if logged "sample: battle skipped"; then fail "the sample has no battle data"; fi
choose 2 "the third answer opened no status screen in the battle" logged "sample: battle status of unit 8"
logged "sample: battle status of unit 8 true" || fail "the status screen did not open on the lancer"
wait_until "$step_seconds" "the status screen never showed over the battle" status_shown

# The battle's first notice, once its units are placed, comes under the screen: its box shows in the gap
# between the two windows, and its words behind "Status" are dimmed by the window over them (drawn over it,
# they show in white there).
notice_under() { [ "$(screen_count box 582 296 612 326)" -gt 600 ]; }
notice_words_over_status() { [ "$(screen_count white 500 296 575 326)" -gt 60 ]; }
wait_until $((step_seconds * 2)) "the battle's first notice never came under the status screen" notice_under
status_shown || fail "the status screen went before the battle's notice came"
if notice_words_over_status; then fail "the battle's notice is drawn over the status screen"; fi

# Paging: a click on the right arrow, then each Page Down, shows another member of the party on the field;
# the third is the lancer again. The battle behind takes none of it: its notice stays.
lancer=$(header)
[ "$lancer" -gt 100 ] || fail "the header shows no name ($lancer)"
click 944 272 "a click on the right arrow did not page to the next unit" header_differs "$lancer"
holds_across notice_under || fail "the click on the status screen's arrow reached the battle: its notice went"
second=$(header)
press Next "Page Down did not page to the third unit" header_differs "$second"
third=$(header)
header_differs "$lancer" || fail "the third unit shown is the lancer again: the battle's party is not listed"
press Next "Page Down did not page round to the lancer" header_near "$lancer"
status_shown || fail "paging closed the status screen"

# Escape leaves the screen and only the screen: the battle's notice stays and no battle menu opens (a menu
# adds its dark blue to the notice's).
notice_alone() { notice_under && [ "$(screen_count box 0 $((80 + menu_rows)) 840 $((500 + menu_rows)))" -lt 8000 ]; }
press Escape "Escape did not leave the status screen" status_gone
holds_across notice_alone || fail "the Escape that left the status screen reached the battle (notice or menu)"
# The battle takes the keys again: Return closes its notice.
notice_gone() { [ "$(screen_count box 582 296 612 326)" -lt 100 ] && [ "$(screen_count drawn)" -gt 100000 ]; }
press Return "Return after the status screen did not close the battle's notice" notice_gone
ended && fail "velmo ended with the status screen"
quit_by_closing
echo "velmo_battle_status: the status screen took its input over the battle, paged through the party and was left"
