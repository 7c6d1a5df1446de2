#!/usr/bin/env bash
# A story script that is empty or damaged (it does not compile): when the story reaches it, velmo tells
# the player in its error box and, once the box is answered, starts over on the title, where the game
# goes on. A title background picture cut short leaves the title nothing to show: velmo tells the player
# in the same box at start and, once it is answered, ends in order (no crash marker for the next start).
# Nothing is left on a still screen with only a log line.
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
  kill "$game_pid" 2>/dev/null || true
  wait "$game_pid" 2>/dev/null || true
  game_pid=
  echo "velmo_bad_data: $what: told, and back on the title"
}

# The title's background picture, cut after its first blocks: its items cannot be read, and the title
# would offer nothing to choose.
title_case() {
  local rc=0 picture
  game_home bad-title
  picture="$root/game/bmp/title/back.png"
  head -c 2000 "$sample/bmp/title/back.png" >"$picture"
  "$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
  game_pid=$!
  pass_launcher
  wait_until "$step_seconds" "the title that cannot be shown was not told" error_box
  logged "error: the title cannot be shown; the game ends." || fail "the log does not tell why the game ends"
  press Return "velmo did not end once the box was answered" ended
  wait "$game_pid" || rc=$?
  game_pid=
  [ "$rc" -eq 0 ] || fail "velmo exited with $rc after the title could not be shown"
  grep -q '"SafetyQuit"=dword:00000000' "$root/home/.config/Feldspire/Velmo/registry.txt" ||
    fail "the crash marker was left for the next start"
  echo "velmo_bad_data: cut title background: told, and ended in order"
}

for what in "empty story" "damaged story"; do
  run_case "$what"
done
title_case
echo "velmo_bad_data: ok"
