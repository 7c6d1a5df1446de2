#!/usr/bin/env bash
# The hill, the sample's fourth stage, as a player reaches and leaves it with the keyboard: velmo under
# Xvfb, the story to the garden and its fourth answer, "Climb the hill". The monk stands alone there: its
# turn starts on it with no question asked (no "End turn ?" of itself), Return shows where it may walk and
# Return again, staying, opens its skills; "きたえる" trains the monk itself, after which the turn's end is
# asked; the battle's system menu fights the hill again, whose first turn again offers the monk; and
# "にげる", aimed at the monk's own cell, ends the battle as a flight once its closing message and the result
# page (the monk gained nothing) are read: the
# story says that the party got away. Each step waits for what the screen or the log shows, so a slow machine only takes
# longer.
set -euo pipefail
exe=$1
sample=$2

name=velmo_hill
source "$(dirname "$0")/headless.sh"
source "$(dirname "$0")/battle_screen.sh"
start_display 441 490

# The skill menu's window, over the field left of the middle.
menu_rect=(150 $((200 + menu_rows)) 360 $((400 + menu_rows)))

hill_fight hill

hill_battles() { [ "$(log_count '^sample: battle stage 4$')" -ge "$1" ]; }
question_over() { shows box -ge $(($1 + 3000)) 0 $((80 + menu_rows)) $field_right $((500 + menu_rows)); }

# monk_offered: the party's turn shows the status panel naming the monk under the grid cursor, the banner
# passes and nothing asks to end the turn: the monk, the only unit, is offered. Return shows where it may
# walk, and Return again, staying, opens its skills.
monk_offered() {
  wait_until $((step_seconds * 2)) "the party's turn showed no status panel" shows name -ge 300 "${status_rect[@]}"
  wait_until "$step_seconds" "a question stayed open over the party's turn (\"End turn ?\" of itself)" menu_closed
  wait_until "$step_seconds" "the camera never settled on the monk" view_settled
  menu_closed || fail "a question opened over the party's turn"
  press Return "Return showed no cells for the monk to walk to" shows move -ge 5000
  press Return "Return on the monk's own cell opened no skills" menu_open
}

monk_offered
# Down twice to "きたえる", Return aims it and Return on the monk's own cell trains it: the monk has acted,
# so the turn's end is asked. N keeps the turn.
press_seen Down "Down did not move the skill menu's cursor" "${menu_rect[@]}"
press_seen Down "Down did not move the skill menu's cursor" "${menu_rect[@]}"
press Return "\"きたえる\" opened no target choice (its menu stayed)" menu_closed
press Return "the training on the monk's own cell was refused (the turn's end was not asked)" menu_open
press n "N did not keep the turn" menu_closed

# The battle's system menu: its third row, "battle retry", asks, Y fights the hill again from the start.
press Escape "Escape opened no system menu" menu_open
asked=$(screen_count box 0 $((80 + menu_rows)) $field_right $((500 + menu_rows)))
press 3 "the key 3 asked nothing" question_over "$asked"
drawn_again "the question opened"
press y "Y on the question did not end the battle for a retry" logged "^sample: battle retry$"
wait_until "$step_seconds" "the retry did not fight the hill again" hill_battles 2

# Down three times to "にげる", Return aims it at the monk's cell and Return flees: the battle closes with its
# message; Return on that shows the result page, where the monk, off the field, gained nothing; Return on the
# page ends the battle as a flight. (Without the page the second Return would find the battle already ended.)
monk_offered
for _ in 1 2 3; do press_seen Down "Down did not move the skill menu's cursor" "${menu_rect[@]}"; done
press Return "\"にげる\" could not be aimed (its menu stayed)" menu_closed
press Return "the flight showed no closing message" menu_open
tap Return
wait_until "$step_seconds" "the flight showed no result page" menu_open
press Return "the flight's result page did not end the battle" logged "^sample: battle result 0 "
wait_until "$step_seconds" "the story did not tell the flight" logged "sample: page garden 3"
quit_by_closing
echo "$name: passed"
