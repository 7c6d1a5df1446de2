#!/usr/bin/env bash
# The story to its end and New Game, on a machine without a sound device (SDL is
# given an audio driver that does not exist, so no music plays and the music
# clock reads 0): the sample is played to the garden, "Walk on" leads to the
# field, which a right click leaves; the end's page leads to the staff roll,
# whose first showing cannot be skipped and must end by itself; the title
# comes back, and "はじめから" plays the opening again up to the talk's first
# page. Alt+F4 and Y end the program.
set -euo pipefail
exe=$1
sample=$2

name=velmo_ending
source "$(dirname "$0")/headless.sh"
start_display 541 590

# Text shows whole at once, so one Return turns each page.
game_home ending '"TextSpeed"=dword:0000000c\n'
export SDL_AUDIODRIVER=no-such-driver


start_opening
page_to_choice
choose 1 "the garden was never reached" logged "sample: page garden 1"
press Return "the garden's second page did not show" logged "sample: page garden 2"
press Return "the garden offered no fight" logged "sample: battle choice"
choose 1 "\"Walk on\" did not go on to the field" logged "sample: field"
if logged "^sample: battle$"; then fail "\"Walk on\" started a battle"; fi
# The field is left with a right click (a copy without the 3D data skips it); the end's page follows.
if ! logged "sample: field skipped"; then
  xdotool mousemove --window "$window" 512 300 click 3
fi
wait_until "$step_seconds" "the field was not left for the story's end page" logged "sample: page garden 4"
press Return "the story's end did not start the staff roll" logged "sample: staff roll true"
wait_until "$step_seconds" "the staff roll did not show" roll_shown

# No music: the roll runs by its own clock to its emblem and its end, fades, and the title comes back.
titles=$(log_count "sample: title shown")
count_watch "$work/emblems" emblem 508 $((40 + menu_rows)) 517 $((576 + menu_rows))
wait_until 300 "the staff roll did not end without a sound device" logged "sample: staff roll over"
count_seen "$work/emblems" 20 || fail "the staff roll's emblem never rose"
wait_until "$step_seconds" "the title did not come back after the staff roll" logged_more "sample: title shown" "$titles"

# New Game in the same run: the opening plays again up to the talk's first page.
openings=$(log_count "sample: running")
talks=$(log_count "sample: page talk 1")
# The pointer on the background above the title's buttons (as start_from_title puts it).
xdotool mousemove --window "$window" 900 60
at=$(pointer)
press Down "the title's key cursor took no item" pointer_moved_from "$at"
press Return "New Game did not start the opening" opening_begun "$openings"
pass_movie "$openings"
wait_until "$step_seconds" "New Game did not reach the talk's first page" logged_more "sample: page talk 1" "$talks"
wait_until "$step_seconds" "the talk's first page showed no text" text_shown
quit_by_closing
# What the program found of the sound device, for the record.
tr -d '\r' <"$log" | sed -n '/^\[DirectSound\]/,/^$/p' | sed 's/^/velmo_ending: /'
echo "velmo_ending: ok"
