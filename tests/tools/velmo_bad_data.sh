#!/usr/bin/env bash
# A story script that is empty or damaged (it does not compile): when the story reaches it, velmo tells
# the player in its error box and, once the box is answered, starts over on the title, where the game
# goes on. A title background picture or the title's item table cut short, or a table of whole records of
# random bytes, leaves the title nothing to show: velmo tells the player in the same box at start and, once
# it is answered, ends in order (no crash marker for the next start). A battle whose unit table is cut short is told in the box as "Fight" is
# chosen, and the story goes on without it. A stored screen size no window can have starts the game in the
# default window, and a setting out of its range beside it takes its default. Nothing is left on a still
# or black screen with only a log line.
set -euo pipefail
exe=$1
sample=$2

name=velmo_bad_data
source "$(dirname "$0")/headless.sh"
start_display 791 840

# The game's error box has the focus.
error_box() { [ "$(xdotool getwindowfocus getwindowname 2>/dev/null)" = "エラー" ]; }

run_case() {
  local what=$1 titles
  game_home "bad-${what// /-}"
  case "$what" in
    "empty story") : >"$root/game/script/story.scb" ;;
    "damaged story") printf 'function story_top(\n  this is no script\n' >"$root/game/script/story.scb" ;;
  esac
  pages_turned=0
  start_opening
  # The talk hands over to the story's script when it is done.
  page_to "sample: talk done"
  wait_until "$step_seconds" "the stopped story was not told ($what)" error_box
  logged "the story's script stopped; the game starts over." || fail "the log does not tell the stop ($what)"
  titles=$(log_count "sample: title shown")
  press Return "the error box did not lead back to the title ($what)" logged_more "sample: title shown" "$titles"
  # The title takes the player's keys again: the opening starts anew.
  local runs
  runs=$(log_count "sample: running")
  xdotool mousemove 0 0
  press Up "the title's key cursor took no item after the stop ($what)" pointer_moved_from "0 0 "
  press Return "the title did not start the opening after the stop ($what)" opening_begun "$runs"
  pass_movie "$runs"
  stop_game
  echo "velmo_bad_data: $what: told, and back on the title"
}

# title_case WHAT FILE BYTES: the game's FILE cut to its first BYTES, or with BYTES "random", eight whole
# item records of bytes from a fixed seed: the title would offer nothing to draw or choose (the background
# picture's items cannot be read; the start table holds no whole record, or records that give nothing).
title_case() {
  local rc=0 what=$1 file=$2 bytes=$3
  game_home "bad-title-${what// /-}"
  if [ "$bytes" = random ]; then
    python3 -c 'import random, sys; r = random.Random(156); sys.stdout.buffer.write(bytes(r.randrange(256) for _ in range(8 * 252)))' \
      >"$root/game/$file"
  else
    head -c "$bytes" "$sample/$file" >"$root/game/$file"
  fi
  "$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
  game_pid=$!
  pass_launcher
  wait_until "$step_seconds" "the title that cannot be shown was not told ($what)" error_box
  logged "error: the title cannot be shown; the game ends." || fail "the log does not tell why the game ends ($what)"
  press Return "velmo did not end once the box was answered ($what)" ended
  wait "$game_pid" || rc=$?
  game_pid=
  [ "$rc" -eq 0 ] || fail "velmo exited with $rc after the title could not be shown ($what)"
  grep -q '"SafetyQuit"=dword:00000000' "$root/home/.config/Feldspire/Velmo/registry.txt" ||
    fail "the crash marker was left for the next start ($what)"
  echo "velmo_bad_data: $what: told, and ended in order"
}

# A stored screen no window can have: the game starts in the launcher's default window, says so in its
# log and its notice, and writes the default size back for the next start. A cursor speed out of its
# range beside it gives way to its default, told in the log, and leaves the store.
answered_to_title() {
  logged "sample: title shown" && return 0
  tap Return
  return 1
}
screen_case() {
  game_home bad-screen '"ScreenWidth"=dword:7fffffff\n"CursorSpeed"=dword:00000063\n'
  "$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
  game_pid=$!
  pass_launcher
  wait_until "$step_seconds" "the refused screen size was not told" \
    logged "the game starts in a window of 1024 x 576"
  # The notice of a failed switch holds the game until it is answered; Return resumes it. Its window may
  # come a moment after the line: Return again at each look until the title is there.
  wait_until "$step_seconds" "the game did not start in the default window once the notice was answered" \
    answered_to_title
  ended && fail "velmo ended over a refused screen size"
  grep -q '"ScreenWidth"=dword:00000400' "$root/home/.config/Feldspire/Velmo/registry.txt" ||
    fail "the default size was not written back"
  logged 'Settings: "CursorSpeed" 99 is outside 1..4; 4 is used' || fail "the cursor speed out of range was not told"
  ! grep -q '"CursorSpeed"' "$root/home/.config/Feldspire/Velmo/registry.txt" ||
    fail "the cursor speed out of range was left in the store"
  stop_game
  echo "velmo_bad_data: refused screen size: the default window, told"
}

# The battle's unit table cut short: "Fight" tells the player in the box, and once it is answered the
# story goes on past the garden as it does without a battle.
battle_case() {
  game_home bad-battle
  head -c 100 "$sample/data/btlUnit.dat" >"$root/game/data/btlUnit.dat"
  pages_turned=0
  start_opening
  page_to_choice
  choose 1 "the second answer did not lead to the garden" logged "sample: garden"
  page_to "sample: battle choice"
  xdotool mousemove 0 0
  press Return "\"Fight\" with a cut unit table was not told" error_box
  logged "error: the data of battle stage 1 cannot be read; the story goes on without the battle." ||
    fail "the log does not tell the battle's data"
  press Return "the story did not go on once the box was answered" logged "sample: no battle"
  page_to "sample: field"
  stop_game
  echo "velmo_bad_data: cut unit table: told, and the story went on"
}

for what in "empty story" "damaged story"; do
  run_case "$what"
done
title_case "cut title background" bmp/title/back.png 2000
title_case "cut title table" data/TitleStart.dat 10
title_case "title table of random records" data/TitleStart.dat random
screen_case
battle_case
echo "velmo_bad_data: ok"
