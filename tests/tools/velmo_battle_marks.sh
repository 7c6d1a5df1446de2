#!/usr/bin/env bash
# The condition icons over the units as a player meets them, on the hill, the sample's fourth stage: velmo
# under Xvfb, the story to the garden and its fourth answer. The monk's first turn shows no icon (nobody has
# a condition yet); the party's turn is ended at once through the system menu, on the hidden trap under the
# monk's start, which poisons it as the turn ends. In the computer's turn the shell-turtle hides in its
# shell, guarding itself and holding its skills back; from then on the icons of the conditions stand over
# the units: the light discs of the sample's condition icons are seen on the field. Each step
# waits for what the screen or the log shows, so a slow machine only takes longer.
set -euo pipefail
exe=$1
sample=$2

name=velmo_battle_marks
source "$(dirname "$0")/headless.sh"
source "$(dirname "$0")/battle_screen.sh"
start_display 491 540

# The field left of the status panel, where the units and their marks stand.
field=(0 $menu_rows 840 $((576 + menu_rows)))
icons() { screen_count condition "${field[@]}"; }
# An icon is a few pixels across at this distance: a handful of them, counted one by one.
icons_shown() { [ "$(icons)" -ge 4 ]; }
# A popup or an effect can show the icons' colours for a moment: the icons stand when two looks in a row see
# them.
icons_seen_twice() { icons_shown && icons_shown; }
question_over() { shows box -ge $(($1 + 3000)) 0 $((80 + menu_rows)) $field_right $((500 + menu_rows)); }
yes_chosen() { shows bar -ge 2000 387 300 637 318; }
party_turn() { shows name -ge 300 "${status_rect[@]}"; }

hill_fight marks

wait_until $((step_seconds * 2)) "the party's turn showed no status panel" party_turn
wait_until "$step_seconds" "a question stayed open over the party's turn" menu_closed
wait_until "$step_seconds" "the camera never settled on the monk" view_settled
! icons_seen_twice || fail "condition icons before any unit has a condition: $(icons)"
shot marks-first

# The system menu's first row ends the turn; its question opens on yes.
press Escape "Escape opened no system menu" menu_open
asked=$(screen_count box 0 $((80 + menu_rows)) $field_right $((500 + menu_rows)))
press 1 "the key 1 asked nothing" question_over "$asked"
wait_until "$step_seconds" "the turn's end was not asked with yes chosen" yes_chosen
# The computer's turn opens on the bat's poison, told in a message in the middle of the picture (the turn
# banners lie at its edges).
message_up() { shows box -ge 2000 400 $((80 + menu_rows)) 620 $((500 + menu_rows)); }
# The message is wider than the question: its left edge shows where the question had none.
told() { shows box -ge 400 366 $((268 + menu_rows)) 388 $((308 + menu_rows)); }
press Return "yes on the turn's end did not bring the computer's turn" told

# The icons stand over the units from the computer's turn on (the monk's poison, the turtle's guard); its
# messages are read with Return as they show. The monk may fall in that turn (the computer's choices are its
# own), so the run looks for the icons there and in the party's next turn alike.
# The icons are looked for with no message open.
icons_stand() { ! message_up && icons_seen_twice; }
until_icons=$((SECONDS + step_seconds * 4))
until icons_stand; do
  [ "$SECONDS" -lt "$until_icons" ] || fail "no condition icon over the units after the monk's poison"
  if message_up; then
    shot marks-message
    tap Return
    wait_until "$step_seconds" "a message did not close" menu_closed
  fi
done
shot marks-second
echo "$name: the condition icons' pixels after the monk's poison: $(icons)" >&2
quit_by_closing
echo "$name: passed"
