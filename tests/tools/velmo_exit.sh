#!/usr/bin/env bash
# Ending velmo with SIGTERM (as a session's end or a service manager does) with each screen open: the
# system menu, the save screen, the settings dialog and, with "all", a game menu (the status screen), the
# battle and the staff roll. Each run starts afresh, opens its screen as a player does and sends SIGTERM; velmo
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

# held KEY WHAT CHECK...: as press, with the key held for a few frames (once): the story and its menus
# read the keyboard's state once a frame, which on a loaded machine can be longer than a tap.
held() {
  local key=$1 what=$2; shift 2
  ! "$@" || fail "$key: the effect was there before the key ($what; check: $*)"
  xdotool keydown "$key" sleep 0.3 keyup "$key"
  wait_until "$step_seconds" "$key: $what" "$@"
}
# held_seen KEY WHAT: held, for keys whose only effect is on the screen (as press_seen).
held_seen() {
  local before
  before=$(screen_hash)
  xdotool keydown "$1" sleep 0.3 keyup "$1"
  wait_until "$step_seconds" "$1: $2" screen_differs "$before"
}

# page_until TEXT: Return on each page of the story until the log holds TEXT.
page_until() {
  local pages
  while ! logged "$1"; do
    ended && fail "velmo ended before \"$1\""
    pages=$(log_count "sample: page")
    [ "$pages" -gt 0 ] || wait_until "$step_seconds" "the story showed no page" logged "sample: page"
    pages=$(log_count "sample: page")
    held Return "the story's page $pages did not turn on the way to \"$1\"" page_or "$pages" "$1"
  done
}
# page_or N TEXT: a page after the story's Nth shows, or the log holds TEXT.
page_or() { logged_more "sample: page" "$1" || logged "$2"; }

# The opening's choice, then the garden (its second answer) up to the garden's own choice.
to_garden_choice() {
  page_until "sample: choice"
  held_seen Down "the choice's cursor did not move to the garden"
  held Return "the garden was not chosen" logged "sample: garden"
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

# The opening started by a click on the title's first button ("はじめから", 160 x 40 at 64, 250 of the
# 1024 x 576 design, which the window shows at scale 1).
start_by_click() {
  "$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
  game_pid=$!
  # The launcher's dialog reads the keyboard's state once a frame, which on a loaded machine can be longer
  # than a tap: its Return is held for a few frames (once), with the pointer over it, as an X server
  # without a window manager gives the keys to the window under the pointer.
  wait_until "$step_seconds" "the launcher's start button was never enabled" logged "launcher: ready to start"
  local launcher
  launcher=$(xdotool search --onlyvisible --pid "$game_pid" | head -1)
  xdotool mousemove --window "$launcher" 40 40 windowfocus "$launcher" 2>/dev/null || true
  xdotool keydown Return sleep 0.5 keyup Return
  wait_until "$step_seconds" "Return did not start the game from the launcher" window_gone "$launcher"
  wait_until "$step_seconds" "the start script did not show the title" logged "sample: title shown"
  window=$(game_window) || fail "no window"
  click 144 $((270 + menu_rows)) "the title's first button did not start the opening" logged "sample: running"
  xdotool mousemove 0 0
}

run_case() {
  local what=$1
  game_home "exit-${what// /-}"
  start_by_click
  case "$what" in
    "system menu")
      held_seen F6 "the system menu did not open"
      ;;
    "save screen")
      held_seen F6 "the system menu did not open"
      # Its first entry opens the save screen.
      held_seen Return "the save screen did not open"
      ;;
    "settings")
      held_seen F8 "the settings dialog did not open"
      ;;
    "status screen")
      page_until "sample: choice"
      # The first answer's page leads to a unit's status.
      page_until "sample: status of unit 1 true"
      ;;
    "battle")
      to_garden_choice
      xdotool mousemove 0 0
      held Return "\"Fight\" started no battle" logged "^sample: battle$"
      ;;
    "staff roll")
      to_garden_choice
      held_seen Down "the choice's cursor did not move to \"Walk on\""
      # Return takes "Walk on", and the pages after it lead to the ending.
      page_until "sample: staff roll true"
      ;;
  esac
  end_by_term "$what"
}

first=yes
# The story's screens (the status screen, the battle, the staff roll) are reached through many pages, whose
# keys a loaded machine still loses now and then: "velmo_exit.sh EXE SAMPLE all" takes them too.
cases=("system menu" "save screen" "settings")
[ "${3:-}" = all ] && cases+=("status screen" "battle" "staff roll")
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
