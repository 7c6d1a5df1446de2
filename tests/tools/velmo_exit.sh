#!/usr/bin/env bash
# Ending velmo with SIGTERM (as a session's end or a service manager does) with each screen open: the
# system menu, the save screen, the settings dialog, a game menu (the status screen), the battle and the
# staff roll. Each run starts afresh, opens its screen as a player does and sends SIGTERM; velmo
# must end by itself with 0, and nothing in its output may tell of a crash, of a request the display
# refused or, in the sanitized build, of a memory fault or a leak. Screens close before the fonts and
# devices they were made on go.
set -euo pipefail
exe=$1
sample=$2

name=velmo_exit
source "$(dirname "$0")/headless.sh"
start_display 441 490


# Where the pointer stands in the screen's corner, off the window.
corner="0 0 "
# open_system_menu: F6 opens the system menu over the story, which puts the pointer on its cursor.
open_system_menu() {
  xdotool mousemove 0 0
  press F6 "the system menu did not open" pointer_moved_from "$corner"
}

# end_by_term WHAT: SIGTERM, then velmo must end by itself with 0 and say nothing of a fault.
end_by_term() {
  kill -TERM "$game_pid"
  wait_until "$step_seconds" "velmo did not end on SIGTERM with $1 open" ended
  local rc=0
  wait "$game_pid" || rc=$?
  game_pid=
  [ "$rc" -eq 0 ] || fail "velmo exited with $rc on SIGTERM with $1 open"
  if grep -aqE "AddressSanitizer|LeakSanitizer|runtime error:|Segmentation fault|Aborted" "$root/stderr"; then
    fail "velmo reported a fault on SIGTERM with $1 open"
  fi
  # Nothing the game asked of the display about its own windows was refused, on the way out or before.
  if grep -aqE "refused a request|X Error" "$root/stderr"; then
    fail "the display refused a request of velmo's with $1 open"
  fi
  echo "velmo_exit: $1: ended with 0"
}

run_case() {
  local what=$1
  game_home "exit-${what// /-}"
  pages_turned=0
  start_opening
  case "$what" in
    "system menu")
      # The story takes the system menu's key once its pages show.
      page_to "sample: page talk 1"
      open_system_menu
      ;;
    "save screen")
      page_to "sample: page talk 1"
      open_system_menu
      # Its first entry opens the save screen; the pointer off the window, so that it chooses no slot.
      xdotool mousemove 0 0
      press Return "the save screen did not open" slot_page 1
      ;;
    "settings")
      page_to "sample: page talk 1"
      press F8 "the settings dialog did not open" dialog_open
      ;;
    "status screen")
      # The first answer's pages lead to the first unit's status screen.
      page_to_choice
      choose 0 "\"Stay inside\" was not taken" logged "sample: page inside 1"
      page_to "sample: status of unit 1 true"
      ;;
    "battle")
      to_garden_choice
      choose 0 "\"Fight\" started no battle" logged "^sample: battle$"
      ;;
    "staff roll")
      to_staff_roll
      ;;
  esac
  end_by_term "$what"
}

first=yes
cases=("system menu" "save screen" "settings" "status screen" "battle" "staff roll")
for what in "${cases[@]}"; do
  # Each run on an X server of its own, as a fresh session: no focus or pointer left by the run before.
  if [ -z "$first" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
    start_display 441 490
  fi
  first=
  run_case "$what"
done
echo "velmo_exit: ok"
