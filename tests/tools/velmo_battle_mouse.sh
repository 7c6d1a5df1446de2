#!/usr/bin/env bash
# The sample's garden battle played with the mouse, as a player plays it: velmo under Xvfb, the story from
# its title to the garden and "Fight", twice (each fight wins the battle, so each round plays it anew).
# In both rounds a click on the lancer decides it and a click on the cell before the sprout walks it there.
# The first round then calls a spirit onto the sprout's cell, which the call's target choice refuses with
# its reason in the caption, goes back by right clicks and clicks the thrust's row in the menu after
# moving, a cell its target choice refuses (the lancer's own), which takes the cursor and strikes nothing,
# and the sprout, which the thrust strikes. The second round clicks the charge's row, the skill that walks
# before it strikes, and takes the sprout, where the target choice puts the cursor,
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
# hover X Y WHAT CHECK...: the pointer onto X Y of the game's window, without a click, then as click.
hover() {
  local x=$1 y=$2 what=$3; shift 3
  ! "$@" || fail "pointer at $x,$y: the effect was there before the move ($what; check: $*)"
  xdotool mousemove --window "$window" "$x" "$y"
  wait_until "$step_seconds" "pointer at $x,$y: $what" "$@"
}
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
  wait_until "$step_seconds" "the move area stayed after the walk" hidden move 1000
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

# The call menu (its list of the party's spirits, with the skills of the marked one in a box at the right)
# and the call's target choice, whose caption names the spirit; a refused cell's reason takes its place:
# "ユニットがいます" reaches further left than the caption of the water spirit's call, and holds about as
# much white (the call menu's own caption, as wide, holds twice as much).
call_menu_open() { shows box -ge 10000 710 $((228 + menu_rows)) 875 $((328 + menu_rows)); }
call_menu_closed() { hidden box 1000 710 $((228 + menu_rows)) 875 $((328 + menu_rows)); }
# The cursor's bar on the water spirit's row (the first) or on the fire spirit's (the second).
water_spirit_marked() { shows bar -ge 1500 125 $((253 + menu_rows)) 390 $((273 + menu_rows)); }
fire_spirit_marked() { shows bar -ge 1500 125 $((277 + menu_rows)) 390 $((297 + menu_rows)); }
caption_white() { screen_count white 430 $((18 + menu_rows)) 444 $((63 + menu_rows)) 330 $((18 + menu_rows)) 690 $((63 + menu_rows)); }
occupied_reason_shown() {
  local edge all
  read -r edge all < <(caption_white)
  [ "$edge" -ge 20 ] && [ "$all" -ge 300 ] && [ "$all" -le 520 ]
}
call_caption_shown() {
  local edge all
  read -r edge all < <(caption_white)
  [ "$edge" -eq 0 ] && [ "$all" -ge 300 ] && [ "$all" -le 520 ]
}

# The lancer's call, from the menu after moving: a click on its row opens the call menu with its cursor
# on the water spirit, its first row, and the pointer stays with the list (the skills' list beside it does
# not draw it away); the pointer onto the fire spirit's row marks that row, and one click on the water
# spirit's row decides it. Its target choice refuses the sprout's cell, next to the lancer: the click takes
# the cursor there, the caption gives the reason, and nothing is called. Two right clicks go back through
# the call menu to the menu after moving.
call_refused() {
  click $(at 220 237) "the click on the call's row opened no call menu" call_menu_open
  wait_until "$step_seconds" "the call menu's caption never showed" shows white -ge 600 330 $((18 + menu_rows)) 690 $((63 + menu_rows))
  wait_until "$step_seconds" "the call menu did not mark the water spirit, its first row" water_spirit_marked
  shot "$round-call-menu"
  hover $(at 200 285) "the pointer on the fire spirit's row did not mark it" fire_spirit_marked
  water_spirit_marked && fail "the water spirit's row stayed marked under the fire spirit's"
  shot "$round-call-hover"
  click $(at 200 261) "one click on the water spirit's row did not decide it" call_menu_closed
  wait_until "$step_seconds" "the call's target choice did not name the water spirit" call_caption_shown
  wait_until "$step_seconds" "the camera never settled on the call's target choice" view_settled
  click $(at 490 268) "the click on the sprout's cell in the call's target choice gave no reason" occupied_reason_shown
  shot "$round-call-refused"
  menu_closed || fail "the refused call left its target choice"
  logged "$sprout_fell" && fail "the refused call struck the sprout"
  # The reason stays while the cursor stays on the cell.
  occupied_reason_shown || fail "the refused call's reason went"
  right_click $(at 490 268) "the right click in the call's target choice did not go back to the call menu" call_menu_open
  right_click $(at 490 268) "the right click on the call menu did not go back to the menu after moving" moved_menu_back
}
moved_menu_back() { call_menu_closed && menu_open; }

# Round 1: the call refused with its reason, then the thrust's row clicked, a refused click in its target
# choice, then the sprout clicked.
round=attack
garden_fight "$round"
walk_the_lancer
call_refused
click $(at 220 213) "the click on the thrust's row opened no target choice" menu_closed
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
click $(at 220 261) "the click on the charge's row opened no target choice" menu_closed
# The camera comes round to the lancer and the pointer is sent to the sprout; once all is still, Return
# takes the cell the cursor is on.
wait_until "$step_seconds" "the camera never settled on the target" view_settled
shot "$round-aimed"
press Return "Return in the target choice did not strike the sprout" logged "$sprout_fell"
won
echo "velmo_battle_mouse: ok"
