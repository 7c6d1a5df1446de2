#!/usr/bin/env bash
# The status screen of the game menus in the real program: Return pages
# through the opening, the talk and the story to its choice, Return takes
# the first option ("Stay inside"), and one page later the story opens the
# party's first unit with `GM_StatusMenu`. The screen takes Page Down and
# Tab while the story waits; Escape leaves it, the script reads "Result"
# and "Code" and goes on, and Alt+F4 and Y end the program cleanly.
# With VELMO_STATUS_SHOT=<file> the screen is also saved there (PrintScreen).
set -euo pipefail
exe=$1
sample=$2

name=velmo_status
source "$(dirname "$0")/headless.sh"
start_display 291 340

game_home status

fail() {
  echo "velmo_status: $*" >&2
  [ -f "$log" ] && tr -d '\r' <"$log" | tail -40 >&2
  [ -s "$root/stderr" ] && tail -40 "$root/stderr" >&2
  exit 1
}

# A key held long enough for a frame to see it.
press() {
  xdotool keydown "$1" sleep 0.15 keyup "$1"
}

start_opening

page_to_choice
sleep 1
press Return
# "You stay inside and read.", then the status screen.
for _ in $(seq 40); do
  logged "sample: status of unit" && break
  press Return
  sleep 0.35
done
logged "sample: status of unit 1 true" || fail "the status screen did not open on the party's first unit"
sleep 1
# The screen stays while the story waits: paging and moving between its windows leave it open.
press Next
sleep 0.3
press Tab
sleep 0.3
press Return
sleep 0.5
logged "sample: status left" && fail "the status screen closed before it was left"
if [ -n "${VELMO_STATUS_SHOT:-}" ]; then
  press Print
  sleep 1
  shot=$(find "$write/ss" -type f 2>/dev/null | head -1)
  [ -n "$shot" ] && cp "$shot" "$VELMO_STATUS_SHOT"
fi
press Escape
wait_for 10 logged "sample: status left on unit 1" || fail "leaving the status screen did not reach the script"
kill -0 "$game_pid" 2>/dev/null || fail "velmo ended with the status screen"

quit_by_closing
echo "velmo_status: the status screen opened on unit 1 and was left"
