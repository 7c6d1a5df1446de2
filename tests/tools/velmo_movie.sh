#!/usr/bin/env bash
# The opening's movie as a player meets it. New Game on the title plays it over the whole window (its violet
# sky on the screen); Return stops it at once, and the opening goes on with its own pictures. A Return while
# the game is paused (the Pause key) leaves it playing. A third start of the game stops it with a left click, a
# fourth with a right click. With "MovieSkip" on, New Game goes straight to the opening and the movie never
# shows.
# The run plays a long cut of the sample's movie, made by its maker (the third argument): a loaded machine
# looks at the screen seconds apart, and the cut cannot end by itself while the run looks and stops it.
set -euo pipefail
exe=$1
sample=$2
maker=$3
# The cut's length, and the time the opening may take after the stop, far below it.
cut_seconds=240
stop_seconds=120

name=velmo_movie
source "$(dirname "$0")/headless.sh"
start_display 1041 1090

# The movie's sky over the upper left of the picture, below the menu bar (a small rectangle, so that the
# watch looks often).
sky=(0 "$menu_rows" 500 $((300 + menu_rows)))

# new_game N: New Game from the title (its first item taken by the key cursor), with the screen watched for
# the movie's sky from before the key (into "$work/night.N").
new_game() {
  local at
  count_watch "$work/night.$1" movie "${sky[@]}"
  at=$(pointer)
  press Up "the title's key cursor took no item" pointer_moved_from "$at"
  openings=$(log_count "sample: opening")
  runs=$(log_count "sample: running")
  press Return "the title's first item did not start the opening" logged_more "sample: opening" "$openings"
}

# stopped_by WHAT INPUT...: the movie shows and the opening waits for it; INPUT (a command sending a key or a
# click) stops it: the opening runs long before the cut could have ended by itself, and shows its own
# picture.
stopped_by() {
  local what=$1 sent; shift
  wait_until "$step_seconds" "New Game did not show the opening's movie" movie_shown
  ! logged_more "sample: running" "$runs" || fail "the opening ran under its movie"
  logged "sample: movie" || fail "the start script did not say the movie started"
  "$@"
  sent=$SECONDS
  wait_until "$stop_seconds" "$what did not stop the movie" logged_more "sample: running" "$runs"
  [ $((SECONDS - sent)) -lt "$stop_seconds" ] || fail "$what did not stop the movie"
  wait_until "$step_seconds" "the opening's picture did not follow the movie stopped by $what" opening_shows
}

# movie_home DIR [SETTINGS]: game_home with the long cut in place of the sample's movie.
movie_home() {
  game_home "$@"
  "$maker" "$root/game/movie/opening.avi" "$cut_seconds" >/dev/null || fail "the long cut was not made"
}

# start_at_title: velmo started on the home, past the launcher, on its title; the pointer in the corner.
start_at_title() {
  launch_to_title
  xdotool mousemove 0 0
}

# 1. Return stops the movie.
movie_home movie
start_at_title
new_game 1
stopped_by Return tap Return
count_watch_end "$work/night.1"
quit_by_closing

# 2. While the game is paused (the Pause key) it draws no frame, and a Return leaves the movie playing: once
# the Pause key lets the game go on, its first frames still show the movie; then Return stops it.
restart_at_title
new_game 2
wait_until "$step_seconds" "New Game did not show the opening's movie" movie_shown
tap Pause
wait_until "$step_seconds" "the Pause key did not pause the game" at_rest 100
paused_at=$(frames_drawn)
tap Return
tap Pause
wait_until "$step_seconds" "the game drew nothing once the Pause key let it go on" frames_since "$paused_at" 3
movie_shown || fail "Return while the game was paused stopped the movie"
! logged_more "sample: running" "$runs" || fail "Return while the game was paused ran the opening"
stopped_by "Return after the pause" tap Return
count_watch_end "$work/night.2"
quit_by_closing

# 3. A left click stops it, on the same home.
restart_at_title
new_game 3
stopped_by "a left click" xdotool mousemove --window "$window" 512 $((288 + menu_rows)) click 1
count_watch_end "$work/night.3"
quit_by_closing

# 4. A right click stops it.
restart_at_title
new_game 4
stopped_by "a right click" xdotool mousemove --window "$window" 512 $((288 + menu_rows)) click 3
count_watch_end "$work/night.4"
quit_by_closing

# 5. With "MovieSkip" on, New Game goes straight to the opening: the movie never shows.
movie_home skip '"MovieSkip"=dword:00000001\n'
start_at_title
new_game 5
wait_until "$step_seconds" "with movies off New Game did not run the opening" logged_more "sample: running" "$runs"
wait_until "$step_seconds" "with movies off the opening's picture did not show" opening_shows
count_watch_end "$work/night.5"
! logged "sample: movie" || fail "with movies off the opening's movie started"
! count_seen "$work/night.5" 50000 || fail "with movies off the opening's movie showed"
quit_by_closing

echo "velmo_movie: ok"
