#!/usr/bin/env bash
# The game's window always stands wholly on its screen, and a click lands where the player sees it, played
# under Xvfb (a 1280 x 800 screen whose only mode is its own) on the sample:
# - at 1024 x 576, Alt+Enter cannot go full screen: the notice comes, and the window comes back at the size it
#   had, wholly on the screen;
# - at 1280 x 800, the screen's own size, the game starts in full screen; Alt+Enter brings it back to a window
#   that would be taller than the screen with its menu bar: it is made smaller, wholly on the screen, its
#   picture scaled, and a click on the title's first button (drawn smaller) starts the story;
# - a window the desktop resized from outside is fitted back.
set -euo pipefail
exe=$1
sample=$2

name=velmo_window_fit
source "$(dirname "$0")/headless.sh"
start_display "${VELMO_DISPLAY_FIRST:-741}" "${VELMO_DISPLAY_LAST:-790}"
screen_width=1280
screen_height=800

# A failure also tells the game window's geometry.
fail_details() {
  [ -n "${window:-}" ] && xdotool getwindowgeometry "$window" 2>/dev/null
  return 0
}

# geometry: the game window's place and size as X, Y, WIDTH and HEIGHT.
geometry() { eval "$(xdotool getwindowgeometry --shell "$window")"; }
# on_screen: the whole window lies on the screen.
on_screen() {
  geometry
  [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le "$screen_width" ] && [ $((Y + HEIGHT)) -le "$screen_height" ]
}
# sized WIDTH HEIGHT: the window has that size.
sized() { geometry; [ "$WIDTH" -eq "$1" ] && [ "$HEIGHT" -eq "$2" ]; }
# The notice is a window of its own over the game's.
notice_shown() { [ "$(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | wc -l)" -gt 1 ]; }
notice_gone() { ! notice_shown; }
# full_screen: the window covers the screen, without its menu bar's strip; framed: back in a window.
full_screen() { sized "$screen_width" "$screen_height"; }
framed() { ! full_screen && on_screen; }
# started: velmo started (its log anew) and past its launcher.
started() {
  rm -f "$log"
  "$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
  game_pid=$!
  pass_launcher
  wait_until "$step_seconds" "the start script did not show the title" logged "sample: title shown"
  window=$(game_window) || fail "no window"
}
# alt_enter: Alt+Enter with the pointer resting on the window's top row, off the menu bar's items.
alt_enter() {
  xdotool mousemove --window "$window" 900 5
  tap alt+Return
}

# ---- at 1024 x 576: full screen cannot be had ----
game_home small
started
wait_until "$step_seconds" "the window did not come on the screen" on_screen
geometry
width=$WIDTH height=$HEIGHT
[ "$height" -eq $((576 + menu_rows)) ] || fail "the window is $width x $height, not the picture with the bar's rows"
for turn in 1 2; do
  alt_enter
  wait_until "$step_seconds" "Alt+Enter ($turn) told nothing of the failed switch" notice_shown
  press Return "the notice ($turn) did not close" notice_gone
  window=$(game_window) || fail "no window after the notice"
  wait_until "$step_seconds" "after the failed switch ($turn) the window did not come back at its size" sized "$width" "$height"
  on_screen || fail "after the failed switch ($turn) the window stands off the screen at $X,$Y"
done
quit_by_closing

# ---- at 1280 x 800: full screen, then back to a window that has to fit ----
game_home large '"ScreenWidth"=dword:00000500\n"ScreenHeight"=dword:00000320\n"Fullscreen"=dword:00000001\n'
started
wait_until "$step_seconds" "the game did not start in full screen" full_screen
alt_enter
wait_until "$step_seconds" "Alt+Enter did not bring the window back, wholly on the screen" framed
sized "$screen_width" $((screen_height + menu_rows)) && fail "the window is the picture's size and off the screen"
geometry
fitted_width=$WIDTH fitted_height=$HEIGHT
echo "velmo_window_fit: the 1280 x 800 picture in a window of $fitted_width x $fitted_height at $X,$Y"

# The title's first button stands at 82-277 x 354-400 of the 1280 x 800 picture (its middle at 180, 377): in
# the smaller window the picture is scaled, and so is the point a player clicks.
click_first_button() {
  local picture_width=$((fitted_width)) picture_height=$((fitted_height - menu_rows))
  xdotool mousemove --window "$window" $((180 * picture_width / screen_width)) \
    $((menu_rows + 377 * picture_height / screen_height)) click 1
}
opened=$(log_count "sample: running")
click_first_button
wait_until "$step_seconds" "a click on the title's first button in the smaller window did not start the story" \
  opening_begun "$opened"
pass_movie "$opened"
quit_by_closing

# ---- a window the desktop resized from outside is fitted back ----
started
wait_until "$step_seconds" "the game did not start in full screen" full_screen
alt_enter
wait_until "$step_seconds" "Alt+Enter did not bring the window back" sized "$fitted_width" "$fitted_height"
xdotool windowsize "$window" 700 500
wait_until "$step_seconds" "the window resized from outside was not fitted back" sized "$fitted_width" "$fitted_height"
on_screen || fail "the window fitted back stands off the screen at $X,$Y"
quit_by_closing
echo "velmo_window_fit: ok"
