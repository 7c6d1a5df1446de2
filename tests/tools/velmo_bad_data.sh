#!/usr/bin/env bash
# A story script that is empty or damaged (it does not compile): when the story reaches it, velmo tells
# the player in its error box and, once the box is answered, starts over on the title, where the game
# goes on. Nothing is left on a still screen with only a log line.
set -euo pipefail
exe=$1
sample=$2

name=velmo_bad_data
source "$(dirname "$0")/headless.sh"
start_display 791 840

fail() {
  echo "velmo_bad_data: $*" >&2
  [ -n "${log:-}" ] && [ -f "$log" ] && tr -d '\r' <"$log" | tail -30 | iconv -f CP932 -t UTF-8 -c >&2
  exit 1
}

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
  press Return "the title did not start the opening after the stop ($what)" logged_more "sample: running" "$runs"
  kill "$game_pid" 2>/dev/null || true
  wait "$game_pid" 2>/dev/null || true
  game_pid=
  echo "velmo_bad_data: $what: told, and back on the title"
}

for what in "empty story" "damaged story"; do
  run_case "$what"
done
echo "velmo_bad_data: ok"
