#!/usr/bin/env bash
# The game menus' name entry in the real program: the sample is played to the
# story's choice, "Stay inside" is chosen, the status screen it shows is left
# with Escape, and the story asks the hero's name, starting from "あきら".
# The keys delete one character ("１文字消す"), go to the grid with Tab, pick
# two cells with Return and Right, go back with Tab to "決定", and answer its
# question with Up and Return ("はい"); the next page greets the name
# spelled, which the story writes to the log. Each key is checked on the
# screen: the menus keep the pointer on their cursor, and the entry's text
# cursor shows how many characters are spelled. Then the story opens the
# shop: Return on "買う" opens the buy list, Escape leaves it with the shop
# still open, a second Escape the shop. The story ends with the staff roll,
# which Escape does not skip the first time (the roll goes on to its emblem);
# after it the title comes back and "StaffSkip" allows skipping the next
# showing.
set -euo pipefail
exe=$1
sample=$2

name=velmo_frontend
source "$(dirname "$0")/headless.sh"
start_display 241 290

game_home frontend


# pointer_within X0 Y0 X1 Y1: the pointer stands in the rectangle of the game's picture (below the bar).
pointer_within() {
  local px py left top
  read -r px py < <(pointer)
  window_origin
  px=$((px - left)) py=$((py - top - menu_rows))
  [ "$px" -ge "$1" ] && [ "$px" -lt "$3" ] && [ "$py" -ge "$2" ] && [ "$py" -lt "$4" ]
}
# settled WHAT: a menu just opened ignores keys until the game has read a frame without any; once it shows,
# a further frame drawn (its pulsing bar or the room's sparkles move) is such a frame.
settled() {
  local before
  before=$(screen_hash)
  wait_until "$step_seconds" "the game drew nothing more after $1 showed" screen_differs "$before"
}
# The menus also take a key that is down in two frames running as held, and act on it once: each key waits
# for a frame drawn after the last one's effect showed. next KEY WHAT CHECK...: that frame, then press.
next() {
  settled "the last key's effect"
  press "$@"
}
# moved KEY WHAT: next on a menu that keeps the pointer on its cursor; the pointer's move shows it took.
moved() {
  local at
  settled "the last key's effect"
  at=$(pointer)
  press "$1" "$2" pointer_moved_from "$at"
}
# The entry's grid: one list a column, 20 pixels wide, the first (あ い う … down the rows) at x 80 of the
# picture. The menus glide the pointer onto a cursor that moves sideways; a glide that sees the pointer move
# under it stops where it is (a loaded machine reports the glide's own steps late), and the cursor then takes
# the column under the pointer. So a step on the grid waits for the pointer to rest and reads the column there.
grid_left=80 grid_cell=20
# picture_pointer: the pointer's place in the picture ("X Y", below the menu bar).
picture_pointer() {
  local px py left top
  read -r px py < <(pointer)
  window_origin
  echo "$((px - left)) $((py - top - menu_rows))"
}
# grid_column: the grid's column under the pointer, -1 off it.
grid_column() {
  local px py
  read -r px py < <(picture_pointer)
  if [ "$px" -lt "$grid_left" ] || [ "$px" -ge $((grid_left + 35 * grid_cell)) ]; then echo -1; return; fi
  echo $(((px - grid_left) / grid_cell))
}
# grid_cursor_to N: once the pointer rests, Left or Right (each seen as the pointer's move) until it rests on
# column N, whose cell then has the cursor (the grid takes the column under the pointer); a cursor found
# elsewhere is said, so a run shows how the entry left it.
grid_cursor_to() {
  local column
  while :; do
    wait_until "$step_seconds" "the pointer never came to rest on the grid" pointer_rests
    column=$(grid_column)
    echo "velmo_frontend: the pointer rests at $(picture_pointer) on the grid's column $column"
    [ "$column" -ge 0 ] || fail "the pointer rests off the entry's grid"
    [ "$column" -eq "$1" ] && break
    echo "velmo_frontend: the grid's cursor rests on column $column, not $1"
    if [ "$column" -gt "$1" ]; then
      moved Left "Left did not move the grid's cursor"
    else
      moved Right "Right did not move the grid's cursor"
    fi
  done
}
# name_cursor_at N: the name line's text cursor, a white bar under its Nth cell (the unit's glyph is cell 0,
# so the bar stands under cell N when N - 1 characters are spelled).
name_cursor_at() {
  local x
  for x in 343 350 357; do
    [ "$(screen_pixel $((x + 21 * $1)) $((95 + menu_rows)))" = "255 255 255" ] || return 1
  done
}
# The shop's command window with its bar on "買う" (it takes the keys), and the buy list's window with its
# bar on its first item. The bars pulse: the checks wait for a bright frame.
shop_takes_keys() { [ "$(screen_count bar 80 $((94 + menu_rows)) 168 $((120 + menu_rows)))" -gt 300 ]; }
buy_list_shown() { [ "$(screen_count bar 200 $((124 + menu_rows)) 570 $((150 + menu_rows)))" -gt 300 ]; }
buy_list_left() { [ "$(screen_count box 200 $((95 + menu_rows)) 560 $((215 + menu_rows)))" -lt 200 ] && shop_takes_keys; }
# status_shown: the status screen's windows over the room.
status_shown() { [ "$(screen_count box 170 $((140 + menu_rows)) 580 $((360 + menu_rows)))" -gt 20000 ]; }
# The staff roll (roll_shown): the emblem near the roll's end rises in its full colours (a skip would have
# faded the roll out before it came); a watcher looks for it down the middle, as it stays for less time than a
# look can take on a loaded machine.

start_opening

# Pages wait for Return until the choice; its first option stays inside, whose first page leads to the status
# screen of the party's first unit.
page_to_choice
choose 0 "\"Stay inside\" did not go on" logged "sample: page inside 1"
next Return "the status screen did not open" logged "sample: status of unit 1 true"
wait_until "$step_seconds" "the status screen did not show" status_shown
settled "the status screen"
press Escape "Escape did not leave the status screen" logged "sample: status left on unit 1"
wait_until "$step_seconds" "no page after the status screen" logged "sample: page inside 2"
press Return "the name entry did not open" logged "sample: name entry true"

# The entry opens on "決定" (the pointer put on it) with "あきら" spelled; two steps up is "１文字消す".
wait_until "$step_seconds" "the name entry's windows did not show" name_cursor_at 4
wait_until "$step_seconds" "the name entry's cursor did not show on \"決定\"" pointer_within 852 220 990 272
settled "the name entry"
moved Up "Up did not move the entry's command cursor"
moved Up "the second Up did not move the entry's command cursor"
next Return "\"１文字消す\" did not delete a character" name_cursor_at 3
next Tab "Tab did not go to the entry's grid" pointer_within 72 180 800 330
grid_cursor_to 0
next Return "Return on the grid's first cell spelled nothing" name_cursor_at 4
moved Right "Right did not move the grid's cursor"
grid_cursor_to 1
next Return "Return on the grid's second cell spelled nothing" name_cursor_at 5
next Tab "Tab did not go back to the command column" pointer_within 852 180 990 272
# The pointer glides there over the column's rows, which take the cursor as it passes: the keys wait for its rest.
wait_until "$step_seconds" "the pointer never came to rest on the command column" pointer_rests
echo "velmo_frontend: back on the commands, the pointer rests at $(picture_pointer)"
moved Down "Down did not move the entry's command cursor"
moved Down "the second Down did not move the entry's command cursor"
echo "velmo_frontend: on \"決定\", the pointer at $(picture_pointer)"
# "決定" asks whether the name is right, its cursor on "いいえ"; Up takes "はい".
next Return "\"決定\" asked nothing" pointer_within 324 244 700 340
settled "the question"
moved Up "Up did not move the question's cursor"
# "あきあい" in code page 932.
expected=$(printf 'sample: hello \x82\xa0\x82\xab\x82\xa0\x82\xa2')
greeted() { tr -d '\r' <"$log" | grep -aqF "$expected"; }
next Return "the story did not greet the name spelled" greeted
wait_until "$step_seconds" "no page after the greeting" logged "sample: page inside 3"

# The greeting's page leads to the shop. Return on "買う" hands buying to the story, which opens the buy list
# over the shop; Escape leaves the list with the shop still open, a second Escape the shop.
next Return "the shop did not open" logged "sample: shop true"
wait_until "$step_seconds" "the shop's commands did not show" shop_takes_keys
settled "the shop"
press Return "buying did not open the buy list" logged "sample: shop buy list true"
wait_until "$step_seconds" "the buy list did not show" buy_list_shown
settled "the buy list"
next Escape "Escape did not leave the buy list for the shop" buy_list_left
logged "sample: shop left" && fail "Escape on the buy list left the shop"
next Escape "Escape did not leave the shop" logged "sample: shop left"

# After the shop, the staff roll. It is the first showing: Escape does not skip it (a skip would fade it out
# at once), and the roll plays to its end, fades and the title comes back.
wait_until "$step_seconds" "the story's end did not start the staff roll" logged "sample: staff roll true"
wait_until "$step_seconds" "the staff roll did not show" roll_shown
titles=$(log_count "sample: title shown")
# The emblem comes whether or not the key is there before it, so the key is only sent while the roll shows.
count_watch "$work/emblems" emblem 508 $((40 + menu_rows)) 517 $((576 + menu_rows))
tap Escape
wait_until $((step_seconds * 3)) "Escape skipped the first staff roll (its emblem never rose)" \
  count_seen "$work/emblems" 20
wait_until "$step_seconds" "the staff roll did not end" logged "sample: staff roll over"
wait_until "$step_seconds" "the title did not come back after the staff roll" logged_more "sample: title shown" "$titles"
grep -q '"StaffSkip"=dword:00000001' "$root/home/.config/Feldspire/Velmo/registry.txt" ||
  fail "the staff roll did not allow skipping the next showing"

quit_by_closing
echo "velmo_frontend: ok"
