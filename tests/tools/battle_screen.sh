# The battle's screen as the whole-program battle runs read it; sourced after headless.sh, with $name set.

# What a failed run says besides: the counts of the battle's colours on the screen (and with
# VELMO_BATTLE_SHOTS=<folder>, a picture of it).
fail_details() {
  [ -n "${window:-}" ] && [ -f "$work/Xvfb_screen0" ] || return 0
  [ -n "${VELMO_BATTLE_SHOTS:-}" ] && import -display "$DISPLAY" -window root "$VELMO_BATTLE_SHOTS/fail.png"
  echo "$name: on the screen: box $(screen_count box 0 $menu_rows $field_right $((576 + menu_rows))) bar $(screen_count bar)" \
    "move $(screen_count move)"
}

# shows KIND OP COUNT [X0 Y0 X1 Y1]: the screen shows that much of the kind now.
shows() {
  local kind=$1 op=$2 count=$3
  [ "$(screen_count "$kind" "${@:4}")" "$op" "$count" ]
}
# view_settled: the camera has stopped: a patch of the picture far from the units shows nearly the same
# across frames the game drew and half a second at least. The field's sparkles drift through it even then (up
# to about 700 of its 20,800 pixels change; a camera on the move changes thousands); where the patch shows only
# sky, they alone kept an exact comparison from ever agreeing on a slow machine.
view_patch=(20 430 180 560)
view_settled() {
  screen_look patch "$work/view_patch" "${view_patch[@]}"
  still_seconds=0.5 same_across true
  [ "$(screen_look moved "$work/view_patch" "${view_patch[@]}")" -lt 1000 ]
}
shot() { [ -n "${VELMO_BATTLE_SHOTS:-}" ] && import -display "$DISPLAY" -window "$window" "$VELMO_BATTLE_SHOTS/$1.png" || true; }

# The field's part of the picture left of the status panel at the lower right, whose frame reaches 16
# pixels past its texts (the longest name's panel furthest left): the probes for the battle's boxes end there.
field_right=760

# field_shown: the battle's field is drawn over much of the picture (not a black or unread window);
# hidden KIND COUNT [X0 Y0 X1 Y1]: less than COUNT of the kind shows there, with the field drawn.
field_shown() { shows drawn -ge 100000 0 $menu_rows 840 $((576 + menu_rows)); }
hidden() { shows "$1" -lt "$2" "${@:3}" && field_shown; }
# menu_open, menu_closed: a battle menu's window (its dark blue; the bar on its chosen row pulses, so it
# tells nothing) stands over the field, away from the caption at the top and the status panel at the right.
menu_open() { shows box -ge 6000 0 $((80 + menu_rows)) $field_right $((500 + menu_rows)); }
menu_closed() { hidden box 2000 0 $((80 + menu_rows)) $field_right $((500 + menu_rows)); }
# The status panel at the lower right names the unit under the grid cursor (its green); the party's turn
# shows it from the moment its main phase takes the field.
status_rect=(850 $((380 + menu_rows)) 1010 $((576 + menu_rows)))
status_name() { screen_count name "${status_rect[@]}"; }

# result_lines: the result page's box in the middle of the picture holds three lines of white text (a line
# alone shows about a third of that); victory_shown: the won banner's yellow word in the middle.
result_lines() { shows white -ge 2200 340 $((240 + menu_rows)) 690 $((340 + menu_rows)); }
victory_shown() { shows yellow -ge 1500 300 $((200 + menu_rows)) 720 $((380 + menu_rows)); }
# close_result_pages: the won banner fully shown, Return on it opens the result page's lines (the banner
# stays drawn behind them), and Return on the only page ends the battle: the story goes on with its result.
# (A third Return raced the battle's end: on a loaded machine the battle had ended before it.)
close_result_pages() {
  wait_until "$step_seconds" "the won banner was never fully shown" logged "sample: battle post_result 1"
  wait_until "$step_seconds" "the won banner showed no word" victory_shown
  shot won
  press Return "the result page listed no lines for the party" result_lines
  shot result
  press Return "Return on the result page did not end the battle" logged "sample: battle result"
}

# garden_fight ROUND: the garden's fight as a round of its own: the game in a home of the round's own
# (screenshots as BMP), the opening's pages and its choice (the second answer), the garden's pages and
# "Fight"; the first notice closed with Return, the party's status panel shown and the camera come to rest
# on the party.
garden_fight() {
  game_home "$1" '"CaptureFormat"=dword:00000000\n'
  pages_turned=0
  start_opening
  page_to_choice
  choose 1 "the second answer did not lead to the garden" logged "sample: garden"
  page_to "sample: battle choice"
  press Return "\"Fight\" started no battle" logged "^sample: battle$"
  battle_opened
  shot "$1-party"
}
# battle_notice_up: the battle's first notice is shown: one line in a dark blue box in the middle of the
# picture. The story's choice box, of the same blue and in the same middle, stays on the screen while the
# battle loads (seconds where the display's shaders are compiled for the first time) and reaches as far
# right, but it holds nearly three times the notice's blue.
battle_notice_up() {
  local blue
  blue=$(screen_count box 0 $menu_rows $field_right $((576 + menu_rows)))
  [ "$blue" -ge 3000 ] && [ "$blue" -lt 10000 ] && shows box -ge 600 560 280 620 340
}
# close_first_notice: the battle's first notice shows and Return closes it: the party's turn follows
# (party_turn_shown: its status panel shown, no box left). The notice stays until a key closes it
# (message_window_test holds that only a new key does); a key sent while the story's picture still stands
# would be lost on the loading battle, so Return goes only to a notice seen in two looks running.
party_turn_shown() { shows name -ge 300 "${status_rect[@]}" && hidden box 1000 0 $menu_rows $field_right $((576 + menu_rows)); }
close_first_notice() {
  local look
  for look in 1 2 3; do
    wait_until $((step_seconds * 2)) "the battle's first notice never showed" battle_notice_up
    if battle_notice_up; then
      tap Return
      wait_until "$step_seconds" "Return did not close the battle's first notice" party_turn_shown
      return 0
    fi
    echo "$name: what looked like the battle's first notice went before Return was sent" >&2
  done
  fail "the battle's first notice came and went three times before Return was sent"
}
# battle_opened: the battle's first notice shows and Return closes it; the party's turn shows its status
# panel, its banner has passed and the camera has come to rest on the party.
battle_opened() {
  close_first_notice
  wait_until "$step_seconds" "the party's turn showed no status panel" shows name -ge 300 "${status_rect[@]}"
  wait_until "$step_seconds" "the turn's banner stayed" menu_closed
  wait_until "$step_seconds" "the camera never settled on the party" view_settled
}

# screen_watch FILE KIND X0 Y0 X1 Y1: for what shows too briefly for wait_until's looks (each a program
# start apart) to be sure to meet it: one program in the background reads the screen on and on, until
# screen_watch_end, and writes a line per reading to FILE: the count of the kind in the rectangle. Kinds:
# "digits", the battle's popup figures (near white beside near black within two pixels of the row: their
# outline; a hit's sparkles and the light of the won banner are white without one), and "move" as screen_count
# counts it.
screen_watch_pid=
screen_watch() {
  local file=$1
  rm -f "$file" "$file.stop"
  [ -n "$screen_watch_pid" ] || cleanup_steps+=(screen_watch_stop)
  screen_look_watch watch "$@"
  screen_watch_pid=$!
}
# screen_watched FILE: the watcher has read the screen at least once.
screen_watched() { [ -s "$1" ]; }
# screen_watch_end FILE: stops the watcher and waits for it.
screen_watch_end() {
  touch "$1.stop"
  [ -z "$screen_watch_pid" ] || wait "$screen_watch_pid" 2>/dev/null || true
  screen_watch_pid=
}
# screen_watch_stop: the cleanup's step: ends a watcher still reading, by its pid.
screen_watch_stop() { [ -z "$screen_watch_pid" ] || kill "$screen_watch_pid" 2>/dev/null; }
# watched_most FILE: the greatest count the watcher wrote.
watched_most() { awk 'BEGIN { m = 0 } $1 > m { m = $1 } END { print m }' "$1" 2>/dev/null || echo 0; }

# hill_fight DIR: the hill as a player reaches it: the game in a home of its own under DIR, the opening's
# pages and its choice (the second answer), the garden's pages and its fourth answer, "Climb the hill", with
# the pointer off the window (it hovers over no cell, and the menus open where the battle puts them).
hill_fight() {
  game_home "$1"
  start_opening
  page_to_choice
  choose 1 "the second answer did not lead to the garden" logged "sample: garden"
  page_to "sample: battle choice"
  xdotool mousemove 0 0
  choose 3 "\"Climb the hill\" started no battle on the hill" logged "^sample: battle stage 4$"
}
