#!/usr/bin/env bash
# A screenshot posted to a loopback copy of the maker's site (tests/tools/game_test_server) named by the
# setting "ServerBase", with the network on and an account stored: the story allows posting, Ctrl+PrintScreen
# saves the picture and opens the posting dialog with the site's rules, a title is typed, the spoiler switch
# ticked and the post sent and confirmed; the site receives the title, the switch and the picture, and its
# answer is shown to the player; the story goes on.
set -euo pipefail
exe=$1
sample=$2
server=$3

name=velmo_post
source "$(dirname "$0")/headless.sh"
source "$(dirname "$0")/online_run.sh"
start_display 291 340

start_server site
account=$(account_block)
game_home post "\"ConnectNetwork\"=dword:00000001\n\"AutoUpdate\"=dword:00000000\n\"ServerBase\"=\"http://127.0.0.1:$port/\"\n\"UserAccount\"=hex:$account\n"
unset DBUS_SESSION_BUS_ADDRESS

# dialog_drawn: the posting dialog's title bar (the blue of a focused one) is drawn over the picture.
dialog_drawn() { [ "$(screen_count title 213 90 811 110)" -gt 4000 ]; }

start_opening
# The story allows posting from its start on. The post is made at its first choice: held Ctrl skips the
# story's pages, but not a choice.
page_to "sample: posting allowed"
page_to_choice
wait_until "$step_seconds" "the choice was not shown" choice_shown

# Ctrl held while PrintScreen is tapped, as a player does: the picture is saved and the posting dialog
# asks the site for its rules.
xdotool keydown ctrl
xdotool key Print
wait_until "$step_seconds" "Ctrl+PrintScreen did not open the posting dialog" requested "ss_regulation.php"
xdotool keyup ctrl
shot=$(ls "$write"/ss/* 2>/dev/null | head -1)
[ -n "$shot" ] || fail "no screenshot was saved"

# The dialog over the picture (window points, below the menu bar): its title box has the focus.
title_box="292 420 802 440"
spoiler_box="220 446 242 468"
wait_until "$step_seconds" "the posting dialog did not show the rules" dialog_drawn
for key in s h o t 1; do
  press_seen "$key" "the title box did not take \"$key\"" $title_box
done
# The spoiler switch, then the send button: a question over the dialog.
before=$(screen_hash $spoiler_box)
click 230 456 "the spoiler switch was not ticked" screen_differs "$before" $spoiler_box
click 255 482 "the send button asked nothing" box_open "確認"
# No is the question's default button (first, on the left): Yes is clicked, on the right.
wait_until "$step_seconds" "the question never had the focus" box_focused "確認"
asked=$box
# The box is as large as its text: its two buttons share the bottom row, Yes in the right half.
read -r box_width box_height < <(xdotool getwindowgeometry --shell "$asked" |
  awk -F= '$1 == "WIDTH" { w = $2 } $1 == "HEIGHT" { h = $2 } END { print w, h }')
window=$asked click $((box_width * 3 / 4)) $((box_height - 22)) "Yes did not post the screenshot" \
  box_closed_and "$asked" requested "ss_upload.php"
# The site's answer shows in a notice; OK closes it.
answer_box "お知らせ" "OK did not close the site's answer" true

# What the site received: the title, the spoiler switch and the picture just saved.
grep -q "^POST /ss_upload.php" "$requests" || grep -q "^POST /Velmo/../ss_upload.php" "$requests" ||
  fail "the screenshot was not posted"
grep -qx "field comment=shot1" "$requests" || fail "the site did not receive the title"
grep -qx "field secret=1" "$requests" || fail "the site did not receive the spoiler switch"
grep -qx "file ss $(stat -c %s "$shot")" "$requests" || fail "the site did not receive the screenshot"
[ -f "$shot" ] || fail "the screenshot is gone after the post"

# The story goes on: its choice takes the first option.
wait_until "$step_seconds" "the game window did not take the focus back" focused "$window"
choose 0 "the story did not go on after the post" logged "sample: page inside 1"
quit_by_closing
echo "velmo_post: passed"
