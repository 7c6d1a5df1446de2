#!/usr/bin/env bash
# The studio of the game menus in the real program: Return pages through
# the opening, the talk and the story to its choice, Down, Down and Return
# take its third option ("Visit the studio"), and the story opens the studio
# with `GM_Studio(true)`. The party's two monster companions (the water and
# earth spirits, levels 4 and 9 once the studio's scene trained them) are
# listed on every screen, and each screen is used to its end by keys:
# "合成する" picks the water spirit as the main and the earth spirit as the
# sub, inherits the first skill, confirms and shows the cocoon message, and
# the list is back at the choice of a main; "パーティ編成" toggles a
# companion and the list stays; "名前の変更" takes one character off the
# name and confirms it; "お別れする" answers yes and shows the goodbye;
# "召喚レベル" sets one companion's level and then everyone's (the "なるべく"
# message, as one is below level 9). On "準備する" Return on the first unit
# opens its equipment menu, whose help balloon hides the unit list's own
# beneath it in full. Then the fusion again by mouse, clicks on the lines.
# Escape on the studio leaves it; the sample logs the record's companions
# (the screens change none of them: both stay, at their levels) and the name
# the entry took; the script goes back to the title, and Alt+F4 and Y end
# the program cleanly.
# With VELMO_STUDIO_SHOT=<file> the fusion's unit list is also saved there (PrintScreen).
set -euo pipefail
exe=$1
sample=$2

name=velmo_studio
source "$(dirname "$0")/headless.sh"
start_display 441 490

game_home studio


shots_more() { [ "$( (find "$write/ss" -type f 2>/dev/null || true) | wc -l)" -gt "$1" ]; }
# studio_menu: the studio's menu panel shows; list_open: a unit list's panels show right of it (over a
# background whose sparkles never hold still, so the panels' own colour is looked for); party_lit: the bar of
# the menu's cursor stands on its second row, "パーティ編成".
studio_menu() { [ "$(screen_count box 72 $((88 + menu_rows)) 208 $((272 + menu_rows)))" -gt 5000 ]; }
list_open() { [ "$(screen_count box 250 $((100 + menu_rows)) 1000 $((400 + menu_rows)))" -gt 20000 ]; }
list_closed() { ! list_open && studio_menu; }
party_lit() { studio_lit 1; }
# studio_lit N: the bar of the menu's cursor stands on its row N (from 0).
studio_lit() { [ "$(screen_count bar 80 $((100 + 24 * $1 + menu_rows)) 200 $((118 + 24 * $1 + menu_rows)))" -gt 600 ]; }
# The help balloons' first line (the equipment menu's "装備する" in place of the list's "準備する"), and a
# stretch of their second line that only the list's longer help reaches: the upper balloon's face alone
# covers it, all 240 x 24 pixels of it (screen_count reads every other pixel of every other line, times 4).
help_head=(190 $((468 + menu_rows)) 290 $((496 + menu_rows)))
balloon_covers() { [ "$(screen_count face 542 $((497 + menu_rows)) 782 $((521 + menu_rows)))" -eq 5760 ]; }

# Window coordinates of the unit list "UnitSelect" (rows from 0, "　整列する" first) and of the windows over it.
# unit_bar N: the cursor bar on the list's row N; unit_yellow: the yellow of a chosen main or sub in the list.
unit_bar() { [ "$(screen_count bar 60 $((174 + 24 * $1)) 210 $((190 + 24 * $1)))" -gt 600 ]; }
unit_yellow() { [ "$(screen_count yellow 60 196 210 244)" -gt 150 ]; }
no_unit_yellow() { ! unit_yellow; }
# skill_bar: the bar on the first skill of "SkillSelect"; ok_bar: on the fusion confirmation's "-ＯＫ-". The
# bars pulse: a check that they are gone would pass in their dark phase, so none is made.
skill_bar() { [ "$(screen_count bar 180 248 380 264)" -gt 600 ]; }
ok_bar() { [ "$(screen_count bar 320 368 740 384)" -gt 600 ]; }
# The cocoon message over the list and the status: its text left of the fusion confirmation and the status.
cocoon_shown() { [ "$(screen_count white 190 300 265 326)" -gt 40 ]; }
no_cocoon() { ! cocoon_shown; }
# The name entry's command column: the bar on "決定" or on "１文字消す"; the name's confirmation box: the bar
# on "いいえ" or on "はい".
decide_bar() { [ "$(screen_count bar 870 266 970 282)" -gt 600 ]; }
erase_bar() { [ "$(screen_count bar 870 218 970 234)" -gt 600 ]; }
# name_white: the white of the name in the name window ("精" has more of it than the "＊" of an empty place);
# name_changed N: it is no longer N by more than a little.
name_white() { screen_count white 334 87 527 125; }
name_changed() { local now; now=$(name_white); [ $((now - $1)) -gt 30 ] || [ $(($1 - now)) -gt 30 ]; }
name_no_bar() { [ "$(screen_count bar 360 333 670 347)" -gt 600 ]; }
name_yes_bar() { [ "$(screen_count bar 360 309 670 323)" -gt 600 ]; }
# The farewell box: the bar on "いいえ" or on "はい", wide across the box; the goodbye message's text, where the
# box had its bar on "はい" left of the word.
farewell_no_bar() { [ "$(screen_count bar 200 330 820 346)" -gt 3000 ]; }
farewell_yes_bar() { [ "$(screen_count bar 200 306 820 322)" -gt 3000 ]; }
goodbye_shown() { [ "$(screen_count white 380 298 480 322)" -gt 100 ]; }
no_goodbye() { ! goodbye_shown && unit_bar 1; }
# The summon level window "FixLevel": the bar on its row N (from 0, "設定しない") for one unit, under the list;
# for everyone it opens higher, over the list, and its message's text lies where the status window beneath has
# an empty row.
level_bar() { [ "$(screen_count bar 150 $((318 + 24 * $1)) 420 $((334 + 24 * $1)))" -gt 1500 ]; }
all_level_bar() { [ "$(screen_count bar 150 $((198 + 24 * $1)) 420 $((214 + 24 * $1)))" -gt 1500 ]; }
all_message() { [ "$(screen_count white 440 190 700 212)" -gt 300 ]; }

start_opening

page_to_choice
choose 2 "the third option did not open the studio" logged "sample: studio true"
wait_until "$step_seconds" "the studio showed no menu" studio_menu

# "合成する": the fusion's unit list over the studio; Escape steps back to the studio, not out of it.
press Return "\"合成する\" did not open the fusion's unit list" list_open
if [ -n "${VELMO_STUDIO_SHOT:-}" ]; then
  shots=$( (find "$write/ss" -type f 2>/dev/null || true) | wc -l)
  press Print "PrintScreen kept no picture of the fusion's unit list" shots_more "$shots"
  cp "$(find "$write/ss" -type f | sort | tail -1)" "$VELMO_STUDIO_SHOT"
fi
# The fusion by keys: the water spirit (the cursor's first unit) as the main, the earth spirit as the sub, the
# first skill, "-ＯＫ-"; the cocoon message, and the list back at the main's choice with nobody chosen.
wait_until "$step_seconds" "the fusion's list did not put its cursor on the first companion" unit_bar 1
press Return "choosing the main marked no line" unit_yellow
press Down "Down did not move to the second companion" unit_bar 2
# The preview shows the sub under the cursor (its element glyph after the "×"), and keeps it while the skill is
# asked.
preview_sub() { [ "$(screen_count element 500 86 560 110)" -gt 60 ]; }
wait_until "$step_seconds" "the preview did not show the sub under the cursor" preview_sub
press Return "choosing the sub opened no skill choice" skill_bar
preview_sub || fail "the preview lost the sub while the skill is asked"
press Return "choosing the skill opened no confirmation" ok_bar
press Return "\"-ＯＫ-\" did not end the fusion with the cocoon message" cocoon_shown
press Return "the cocoon message did not close" no_cocoon
wait_until "$step_seconds" "the fusion did not go back to the choice of a main" no_unit_yellow
press Escape "Escape did not close the fusion's unit list" list_closed
logged "sample: studio left" && fail "Escape on the fusion's unit list left the studio"
# "パーティ編成": a companion toggled; the list stays, with no refusal over it.
press Down "Down did not move the studio's cursor" party_lit
press Return "\"パーティ編成\" did not open the party's unit list" list_open
wait_until "$step_seconds" "the party's list did not put its cursor on the first companion" unit_bar 1
tap Return
press Down "the party's list did not take Down after the toggle" unit_bar 2
list_open || fail "toggling a companion closed the party's list"
press Escape "Escape did not close the party's unit list" list_closed
logged "sample: studio left" && fail "Escape on the party's unit list left the studio"
# "名前の変更": the water spirit's name entry, one character off, "決定", and "はい" to its question.
press Down "Down did not take the studio's cursor to \"名前の変更\"" studio_lit 2
press Return "\"名前の変更\" did not open its unit list" list_open
wait_until "$step_seconds" "the rename list did not put its cursor on the first companion" unit_bar 1
press Return "the first companion opened no name entry" decide_bar
tap Up
press Up "the name entry's commands did not reach \"１文字消す\"" erase_bar
name_before=$(name_white)
tap Return
wait_until "$step_seconds" "\"１文字消す\" took no character off the name" name_changed "$name_before"
tap Down
press Down "the name entry's commands did not go back to \"決定\"" decide_bar
press Return "\"決定\" asked nothing" name_no_bar
press Up "the name's question did not take Up" name_yes_bar
press Return "\"はい\" did not end the name entry" unit_bar 1
press Escape "Escape did not close the rename list" list_closed
# "お別れする": the box's "はい" and the goodbye.
press Down "Down did not take the studio's cursor to \"お別れする\"" studio_lit 3
press Return "\"お別れする\" did not open its unit list" list_open
wait_until "$step_seconds" "the farewell list did not put its cursor on the first companion" unit_bar 1
# The box opens on "いいえ", and the pointer (left on the list's first row) glides there across "はい": the
# glide is the program's, not the player's, so it lights no row on its way.
count_watch "$work/farewell_yes" bar 200 306 820 322
wait_until "$step_seconds" "the screen's watch never read the farewell box's rows" count_watched "$work/farewell_yes"
press Return "the first companion asked no farewell question" farewell_no_bar
wait_until "$step_seconds" "the pointer's glide to \"いいえ\" did not come to rest" pointer_rests
count_watch_end "$work/farewell_yes"
count_seen "$work/farewell_yes" 3000 && fail "the pointer's glide to \"いいえ\" lit \"はい\" on its way"
press Up "the farewell question did not take Up" farewell_yes_bar
press Return "\"はい\" showed no goodbye" goodbye_shown
press Return "the goodbye did not close" no_goodbye
press Escape "Escape did not close the farewell list" list_closed
# "召喚レベル": the first companion to Lv 4 (the row under "設定しない"), then everyone to Lv 9 by the line
# "　全員まとめて", whose message says that one of them is below it; closing the message closes its window.
press Down "Down did not take the studio's cursor to \"召喚レベル\"" studio_lit 4
press Return "\"召喚レベル\" did not open its unit list" list_open
wait_until "$step_seconds" "the summon level list did not put its cursor on the first companion" unit_bar 2
press Return "the first companion opened no summon level window" level_bar 0
press Down "the summon level window did not take Down" level_bar 1
tap Return
press Escape "Escape did not close the summon level window" unit_bar 2
press Up "the list did not take Up to \"　全員まとめて\"" unit_bar 1
press Return "\"　全員まとめて\" opened no summon level window" all_level_bar 0
press Down "the window for everyone did not take Down" all_level_bar 1
press Return "setting everyone's level showed no message" all_message
press Return "the message did not close" unit_bar 1
press Escape "Escape did not close the summon level list" list_closed
# "準備する", one row further down: its unit list, then the first unit's equipment menu over it.
press Down "Down did not take the studio's cursor to row 5" studio_lit 5
press Return "\"準備する\" did not open its unit list" list_open
press_seen Return "the first unit's equipment menu did not change the help" "${help_head[@]}"
wait_until "$step_seconds" "the equipment menu's help balloon let the unit list's help show through" balloon_covers
press_seen Escape "Escape did not close the equipment menu" "${help_head[@]}"
press Escape "Escape did not close the unit list of \"準備する\"" list_closed
logged "sample: studio left" && fail "Escape on the equipment's unit list left the studio"
ended && fail "velmo ended in the studio"

# The fusion by mouse: a click on "合成する", on each companion's line, on the skill and on "-ＯＫ-".
click 140 131 "a click on \"合成する\" did not open the fusion's unit list" list_open
wait_until "$step_seconds" "the fusion's list did not put its cursor on the first companion" unit_bar 1
click 130 206 "a click on the first companion chose no main" unit_yellow
click 130 230 "a click on the second companion opened no skill choice" skill_bar
click 280 256 "a click on the skill opened no confirmation" ok_bar
click 530 376 "a click on \"-ＯＫ-\" did not end the fusion with the cocoon message" cocoon_shown
press Return "the cocoon message did not close" no_cocoon
press Escape "Escape did not close the fusion's unit list" list_closed

titles=$(log_count "sample: title shown")
press Escape "leaving the studio did not reach the script" logged "sample: studio left"
# The record afterwards: the screens changed no companion (both there, at their levels), and the name entry
# kept the name it took (CP932 in the log).
for line in "before companions 2" "after companions 2" "after companion 268500992 Lv4" "after companion 268500993 Lv9"; do
  logged "sample: studio $line" || fail "the log does not say \"sample: studio $line\""
done
name_line=$(tr -d '\r' <"$log" | grep -a "sample: studio name " | tail -1 | iconv -f CP932 -t UTF-8)
[ "$name_line" = "sample: studio name みずの" ] || fail "the name entry took another name: $name_line"
wait_until "$step_seconds" "the story did not go back to the title after the studio" logged_more "sample: title shown" "$titles"

quit_by_closing
echo "velmo_studio: the studio opened its unit lists and was left"
