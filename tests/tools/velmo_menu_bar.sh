#!/usr/bin/env bash
# The window's menu bar over a page of the story, played as a player plays it: velmo under Xvfb, the story to
# Mio's first page in the room. "ファイル" and its "クイックセーブ" save; its "クイックロード", answered with Y,
# loads the page again from outside the frame, and the page shows its speaker's name as a load through the
# system menu does (nothing of it refused). Then "表示" is opened and Escape closes it with Return typed right
# behind it: that Return is the game's and turns the page. Then the menus are played by their access keys
# (Alt+V, S; Alt alone, F, W), and Alt+F4 still closes. Each step waits for what the screen or the log
# shows, so a slow machine only takes longer.
set -euo pipefail
exe=$1
sample=$2

name=velmo_menu_bar
source "$(dirname "$0")/headless.sh"
start_display 591 640

# The speaker's name above the page's text: its glyphs' dark outline, left in the message window.
name_rect=(85 445 175 481)
name_shown() { [ "$(screen_count outline "${name_rect[@]}")" -gt 60 ]; }
# A bar menu is open: its pop-up, dark grey, stands over the picture below the bar.
bar_menu_open() { [ "$(screen_count dialog 20 $((menu_rows + 4)) 240 $((menu_rows + 90)))" -gt 2000 ]; }
bar_menu_closed() { ! bar_menu_open; }  # (a look that cannot read the window fails the run)

game_home menu_bar
start_opening
page_to "sample: page top 2"
wait_until "$step_seconds" "Mio's page showed no speaker's name" name_shown

saves="$write/save"
click 30 11 "\"ファイル\" opened no menu" bar_menu_open
click 80 $((menu_rows + 84)) "\"クイックセーブ\" saved nothing" test -s "$saves/save001.dat"

pages=$(log_count "sample: page top 2")
click 30 11 "\"ファイル\" opened no menu" bar_menu_open
click 80 $((menu_rows + 62)) "\"クイックロード\" asked nothing" logged "sample: voice pre_load"
answer y "Y to the quick load's question did not load Mio's page" logged_more "sample: page top 2" "$pages"
wait_until "$step_seconds" "the loaded page showed no speaker's name" name_shown
if logged "D3DFont::Draw"; then fail "the loaded page's text was refused: $(tr -d '\r' <"$log" | grep -m1 D3DFont)"; fi

# Escape with Return right behind it, as a quick player types them.
click 150 11 "\"表示\" opened no menu" bar_menu_open
xdotool key --delay 1 Escape Return
wait_until "$step_seconds" "the Return typed right after Escape closed the bar's menu was lost" logged "sample: choice"
bar_menu_open && fail "the bar's menu stayed open after Escape"

# The access keys, typed as a player types them: Alt+V opens "表示" and its S chooses "画像を保存する"; Alt
# alone marks the bar, then F opens "ファイル" and its W chooses "クイックセーブ". Alt+F4 then still closes.
xdotool mousemove --window "$window" 400 300
shot_taken() { compgen -G "$write/ss/*" >/dev/null; }
press alt+v "Alt+V opened no menu" bar_menu_open
press s "S in \"表示\" saved no picture" shot_taken
wait_until "$step_seconds" "\"表示\" stayed open after S chose its item" bar_menu_closed
bar=(0 0 300 "$menu_rows")
bar_look=$(screen_hash "${bar[@]}")
press alt "Alt alone marked no menu of the bar" screen_differs "$bar_look" "${bar[@]}"
press f "F after Alt alone opened no menu" bar_menu_open
touch "$work/before_quick_save"
press w "W in \"ファイル\" saved nothing" test "$saves/save001.dat" -nt "$work/before_quick_save"
wait_until "$step_seconds" "\"ファイル\" stayed open after W chose its item" bar_menu_closed
quit_by_closing
echo "$name: passed"
