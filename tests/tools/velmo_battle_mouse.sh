#!/usr/bin/env bash
# The sample's garden battle played with the mouse, as a player plays it: velmo under Xvfb, the story from
# its title to the garden and "Fight", twice (each fight wins the battle, so each round plays it anew).
# In both rounds a click on the lancer decides it and a click on the cell before the sprout walks it there.
# The first round then clicks the thrust's row in the menu after moving, a cell its target choice refuses
# (the lancer's own), which takes the cursor and strikes nothing, and the sprout, which the thrust strikes. The second round clicks the charge's row,
# the skill that walks before it strikes, and takes the sprout, where the target choice puts the cursor,
# with Return once the camera has come round: the cursor stays on the target while the pointer is sent
# there, and the pointer never leaves the window. Every click and key waits for what the screen or the log
# shows before and after it, so a slow machine only takes longer.
set -euo pipefail
exe=$1
sample=$2

name=velmo_battle_mouse
source "$(dirname "$0")/headless.sh"
source "$(dirname "$0")/battle_screen.sh"
start_display 591 640

# A point of the game's picture in the window: the menu bar's rows lie above it.
at() { echo "$1" $(($2 + menu_rows)); }
# The status panel names the unit the cursor is on: the lancer's name is the shortest of the party's
# (about 650 pixels of the names' green against 800 and 1000), and a party member's panel is dark blue
# (a monster's, as the sprout's, whose name is as short, is not).
lancer_named() {
  local n
  n=$(status_name)
  [ "$n" -ge 500 ] && [ "$n" -le 720 ] && shows box -ge 5000 "${status_rect[@]}"
}


# The lancer decided by a click on its cell, seen from the party's first view: its move area shows and
# the status panel names it. Then a click on the cell before the sprout, from the view centred on the
# lancer, walks it there, and the menu after moving opens with the thrust, the default action, on its
# chosen row.
walk_the_lancer() {
  click $(at 642 272) "the click on the lancer's cell decided no unit" shows move -ge 5000
  wait_until "$step_seconds" "the status panel named no unit" shows name -ge 300 "${status_rect[@]}"
  lancer_named || fail "the click decided another unit than the lancer (name $(status_name))"
  wait_until "$step_seconds" "the camera never settled on the lancer" view_settled
  click $(at 473 249) "the lancer did not walk to the cell before the sprout" menu_open
  wait_until "$step_seconds" "the move area stayed after the walk" shows move -lt 1000
  wait_until "$step_seconds" "the camera never settled after the walk" view_settled
  shot "$round-moved"
}

# The sprout falls: the won banner comes and its pages close with Return; the story goes on with the result
# and closing asks first, Y ending velmo.
won() {
  wait_until "$step_seconds" "no won banner after the sprout fell" logged "sample: battle pre_result 1"
  close_result_pages
  logged "sample: battle result 1 (battles 1)" ||
    fail "the story did not go on with the won battle: $(tr -d '\r' <"$log" | grep 'sample: battle result' || true)"
  local errors
  errors=$(tr -d '\r' <"$log" | sed -n '/^sample: battle$/,$p' | grep "error:" || true)
  [ -z "$errors" ] || fail "errors while the battle ran: $errors"
  quit_by_closing
}
sprout_fell="sample: battle low_life stage 1 unit 536936451"

# Round 1: the thrust's row clicked, a refused click in its target choice, then the sprout clicked.
round=attack
garden_fight "$round"
walk_the_lancer
click $(at 220 237) "the click on the thrust's row opened no target choice" menu_closed
wait_until "$step_seconds" "the camera never settled on the target choice" view_settled
if lancer_named; then fail "the target choice did not put the cursor on the sprout"; fi
# The lancer's own cell, where the view is centred: the cursor goes there (the status panel names the
# lancer), but the thrust does not take its own side, so the click is refused and the choice stays. (The
# grid check gives reasons only for fallen, living, spirit, height and path refusals; none of them stands
# in the thrust's reach here, so the caption stays empty.)
click $(at 512 288) "the click on the lancer's own cell did not take the cursor there" lancer_named
shot "$round-refused"
if logged "$sprout_fell"; then fail "the refused click struck"; fi
menu_closed || fail "the refused click left the target choice"
# The sprout's cell: the thrust strikes it.
click $(at 490 276) "the click on the sprout did not strike it" logged "$sprout_fell"
won

# Round 2: the charge, chosen by a click on its row, walks then strikes the sprout the target choice aims at.
round=charge
garden_fight "$round"
walk_the_lancer
click $(at 220 285) "the click on the charge's row opened no target choice" menu_closed
# The camera comes round to the lancer and the pointer is sent to the sprout; once all is still, Return
# takes the cell the cursor is on.
wait_until "$step_seconds" "the camera never settled on the target" view_settled
shot "$round-aimed"
press Return "Return in the target choice did not strike the sprout" logged "$sprout_fell"
won
echo "velmo_battle_mouse: ok"
