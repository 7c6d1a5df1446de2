#!/usr/bin/env bash
# The display going away under velmo (a logout, a display server that dies): with the field, a battle, the
# slot screen and the staff roll open, the run ends its X server; velmo must end by itself with its own
# exit code for a lost display and a log line that says so, tell of no crash, clear its crash marker and
# leave the saves as they were. Then a hang-up (SIGHUP, a closed terminal or session) on the story ends
# velmo as a quit does: exit 0 and the crash marker cleared.
set -euo pipefail
exe=$1
sample=$2

name=velmo_display
source "$(dirname "$0")/headless.sh"
start_display 741 790

# The exit code of a game whose display went away.
display_lost_code=3

# The save folder's files with their checksums, and the crash marker in the settings file.
saves_stamp() { (cd "$write" && find . -path ./Velmo.log -prune -o -type f -print0 | sort -z | xargs -0r md5sum); }
crash_marker() {
  sed -n 's/^"SafetyQuit"=dword:\([0-9a-f]*\)\r\{0,1\}$/\1/p' "$root/home/.config/Feldspire/Velmo/registry.txt"
}

# ended_as WHAT CODE: velmo ended by itself with CODE, told of no fault, and left no crash marker.
ended_as() {
  local what=$1 code=$2 rc=0
  wait_until "$step_seconds" "velmo did not end when $what" ended
  wait "$game_pid" || rc=$?
  game_pid=
  [ "$rc" -eq "$code" ] || fail "velmo exited with $rc when $what (expected $code)"
  if grep -aqE "AddressSanitizer|LeakSanitizer|runtime error:|Segmentation fault|Aborted|XIO:" "$root/stderr"; then
    fail "velmo reported a fault when $what"
  fi
  [ "$(crash_marker)" = 00000000 ] || fail "the crash marker is \"$(crash_marker)\" after velmo ended when $what"
}

# end_by_display_loss WHAT: the X server ends under the game.
end_by_display_loss() {
  local before
  before=$(saves_stamp)
  [ "$(crash_marker)" = 00000001 ] || fail "the crash marker was not set while $1 was open"
  kill "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
  ended_as "its display went away with $1 open" "$display_lost_code"
  logged "The display has gone away; the game ends." || fail "the log does not tell the display's loss ($1)"
  [ "$(saves_stamp)" = "$before" ] || fail "the saves changed when the display went away with $1 open"
  echo "velmo_display: $1: ended with $display_lost_code"
}

run_case() {
  local what=$1
  game_home "display-${what// /-}"
  pages_turned=0
  start_opening
  case "$what" in
    "field")
      to_garden_choice
      choose 1 "\"Walk on\" did not go on to the field" logged "sample: field"
      logged "sample: field skipped" && fail "the field was skipped: the sample has no 3D data"
      ;;
    "battle")
      to_garden_choice
      choose 0 "\"Fight\" started no battle" logged "^sample: battle$"
      ;;
    "slot screen")
      page_to "sample: page talk 1"
      system_menu 1
      slot_screen "save"
      ;;
    "staff roll")
      to_staff_roll
      ;;
    "hang-up")
      page_to "sample: page talk 1"
      kill -HUP "$game_pid"
      ended_as "it was sent SIGHUP" 0
      echo "velmo_display: hang-up: ended with 0"
      return
      ;;
  esac
  end_by_display_loss "$what"
}

for what in "field" "battle" "slot screen" "staff roll" "hang-up"; do
  # Each run on an X server of its own: the one before was ended under its game.
  if [ -z "$xvfb_pid" ]; then
    start_display 741 790
  fi
  run_case "$what"
done
echo "velmo_display: ok"
