#!/usr/bin/env bash
# Ending velmo with SIGTERM (as a session's end or a service manager does) with each screen open: the
# system menu, the save screen, the settings dialog, a game menu (the status screen), the battle and
# the staff roll. Each run starts afresh, opens its screen as a player does and sends SIGTERM; velmo
# must end by itself with 0, and nothing in its output may tell of a crash or, in the sanitized build,
# of a memory fault or a leak. Screens close before the fonts and devices they were made on go.
set -euo pipefail
exe=$1
sample=$2

name=velmo_exit
source "$(dirname "$0")/headless.sh"
start_display 441 490

fail() {
  echo "velmo_exit: $*" >&2
  [ -n "${log:-}" ] && [ -f "$log" ] && tr -d '\r' <"$log" | tail -30 | iconv -f CP932 -t UTF-8 -c >&2
  [ -s "${root:-}/stderr" ] && { echo "velmo_exit: stderr ends:" >&2; tail -60 "$root/stderr" >&2; }
  exit 1
}

# page_until TEXT: Return on each page of the story until the log holds TEXT.
page_until() {
  local pages
  while ! logged "$1"; do
    ended && fail "velmo ended before \"$1\""
    pages=$(log_count "sample: page")
    press Return "the story's page $pages did not turn on the way to \"$1\"" page_or "$pages" "$1"
  done
}
# page_or N TEXT: a page after the story's Nth shows, or the log holds TEXT.
page_or() { logged_more "sample: page" "$1" || logged "$2"; }

# The opening's choice, then the garden (its second answer) up to the garden's own choice.
to_garden_choice() {
  page_to_choice
  press_seen Down "the choice's cursor did not move to the garden"
  press Return "the garden was not chosen" logged "sample: garden"
  page_until "sample: battle choice"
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
  echo "velmo_exit: $1: ended with 0"
}

run_case() {
  local what=$1
  game_home "exit-${what// /-}"
  start_opening
  case "$what" in
    "system menu")
      press_seen F6 "the system menu did not open"
      ;;
    "save screen")
      press_seen F6 "the system menu did not open"
      # Its first entry opens the save screen.
      press_seen Return "the save screen did not open"
      ;;
    "settings")
      press_seen F8 "the settings dialog did not open"
      ;;
    "status screen")
      page_to_choice
      # The first answer opens a unit's status.
      press Return "the status screen did not open" logged "sample: status of unit 1 true"
      ;;
    "battle")
      to_garden_choice
      xdotool mousemove 0 0
      press Return "\"Fight\" started no battle" logged "^sample: battle$"
      ;;
    "staff roll")
      to_garden_choice
      press_seen Down "the choice's cursor did not move to \"Walk on\""
      # Return takes "Walk on", and the pages after it lead to the ending.
      page_until "sample: staff roll true"
      ;;
  esac
  end_by_term "$what"
}

for what in "system menu" "save screen" "settings" "status screen" "battle" "staff roll"; do
  run_case "$what"
done
echo "velmo_exit: ok"
