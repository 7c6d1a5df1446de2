# The battle's screen as the whole-program battle runs read it; sourced after headless.sh, with $name set.

fail() {
  echo "$name: $*" >&2
  if [ -n "${window:-}" ] && [ -f "$work/Xvfb_screen0" ]; then
    [ -n "${VELMO_BATTLE_SHOTS:-}" ] && import -display "$DISPLAY" -window root "$VELMO_BATTLE_SHOTS/fail.png"
    echo "$name: on the screen: box $(screen_count box 0 $menu_rows 840 $((576 + menu_rows))) bar $(screen_count bar)" \
      "move $(screen_count move)" >&2
  fi
  [ -n "${log:-}" ] && [ -f "$log" ] && tr -d '\r' <"$log" | grep -v "^$" | tail -40 >&2
  [ -s "${root:-}/stderr" ] && { echo "$name: stderr ends:" >&2; tail -40 "$root/stderr" >&2; }
  exit 1
}

# shows KIND OP COUNT [X0 Y0 X1 Y1]: the screen shows that much of the kind now.
shows() {
  local kind=$1 op=$2 count=$3
  [ "$(screen_count "$kind" "${@:4}")" "$op" "$count" ]
}
# view_settled: the camera has stopped: a patch of ground far from the units shows the same twice.
view_settled() {
  local a
  a=$(screen_hash 20 430 180 560)
  sleep 0.5
  [ "$(screen_hash 20 430 180 560)" = "$a" ]
}
shot() { [ -n "${VELMO_BATTLE_SHOTS:-}" ] && import -display "$DISPLAY" -window "$window" "$VELMO_BATTLE_SHOTS/$1.png" || true; }

# menu_open, menu_closed: a battle menu's window (its dark blue; the bar on its chosen row pulses, so it
# tells nothing) stands over the field, away from the caption at the top and the status panel at the right.
menu_open() { shows box -ge 6000 0 $((80 + menu_rows)) 840 $((500 + menu_rows)); }
menu_closed() { shows box -lt 2000 0 $((80 + menu_rows)) 840 $((500 + menu_rows)); }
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
# battle_opened: the battle's first notice shows and Return closes it; the party's turn shows its status
# panel, its banner has passed and the camera has come to rest on the party.
battle_opened() {
  wait_until $((step_seconds * 2)) "the battle's first notice never showed" \
    shows box -ge 3000 0 $menu_rows 840 $((576 + menu_rows))
  press Return "Return did not close the notice" shows box -lt 1000 0 $menu_rows 840 $((576 + menu_rows))
  wait_until "$step_seconds" "the party's turn showed no status panel" shows name -ge 300 "${status_rect[@]}"
  wait_until "$step_seconds" "the turn's banner stayed" menu_closed
  wait_until "$step_seconds" "the camera never settled on the party" view_settled
}
