#!/usr/bin/env bash
# The window as a desktop player meets it, played under Xvfb on the sample's story: the menu bar has rows of
# its own above the picture; a click on its "クイックセーブ" saves and does not turn the story's page, and
# its "クイックロード" brings that page back;
# Escape closes an open bar menu and the story goes on; Alt+Enter on a display without the full-screen mode
# tells it once and the story goes on in the window (the keyboard back on the game's window by itself), and a
# click that answers the notice does not turn the page under it; on the
# launcher, a box over it (its manual button's: the sample has no manual) leaves it the keyboard, and Return
# starts the game, whose title reads the pointer where it was left, not over the window; a start in full
# screen at a mode the display lacks comes up in the window with one notice; the wheel opens the backlog over
# the darkened page
# and leaves none of the page's text in the message area (a probe of its rows), and Escape closes it with the
# text back; a right click hides the message window with its text, and a left click only brings it back; so do
# Escape and Escape again.
set -euo pipefail
exe=$1
sample=$2

name=velmo_window
source "$(dirname "$0")/headless.sh"
# The menu bar has its rows above the game's picture: a point of the picture is this much lower in the window.
menu_rows=22
start_display 491 540


# dark_count X0 Y0 X1 Y1: the dark pixels (every channel below 90) in a rectangle of the game's window, as a
# player sees them: the outline and shadow of the story's text over the light floor of the sample's room.
# white_count X0 Y0 X1 Y1: the white ones (every channel above 200): the text's own glyphs, which nothing of
# the picture matches once the backlog has darkened it.
dark_count() { screen_count dark "$@"; }
white_count() { screen_count light "$@"; }
# The room's wall above the message window: its red is over 130 in full light, about half under the backlog's
# veil (the wall still seen through it, not black).
wall_red() { screen_pixel 500 $((100 + menu_rows)) | cut -d' ' -f1; }
backlog_shown() { local red; red=$(wall_red); [ "$red" -lt 100 ] && [ "$red" -gt 30 ]; }
backlog_closed() { [ "$(wall_red)" -gt 130 ]; }
# A bar menu is open: its pop-up, dark grey, stands over the picture below the bar; closed, the picture shows
# there again (the room's light wall).
bar_menu_rect=(20 $((menu_rows + 4)) 240 $((menu_rows + 90)))
bar_menu_open() { [ "$(dark_count "${bar_menu_rect[@]}")" -gt 8000 ]; }
bar_menu_closed() { ! bar_menu_open && [ "$(screen_count drawn "${bar_menu_rect[@]}")" -gt 12000 ]; }

# box_shown: a box stands over the program's window, in a window of its own; box_gone: the program's window
# alone is left.
box_shown() { [ "$(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | wc -l)" -gt 1 ]; }
box_gone() { [ "$(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | wc -l)" -eq 1 ]; }
# box_window: the window of the box over the game's or the launcher's ($window).
box_window() { xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | grep -vx "$window" | head -1; }

game_home window
saves="$write/save"
start_opening
# The bar has its own rows: the window is the picture and the bar's strip.
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$HEIGHT" -eq $((576 + menu_rows)) ] || fail "the window is $WIDTH x $HEIGHT, not the picture with the bar's rows above it"
page_to "sample: page"
wait_until "$step_seconds" "the story's first page showed no text" text_shown

# "ファイル" and its "クイックセーブ": a save, and no page turned by the click.
pages=$(log_count "sample: page")
click 30 11 "\"ファイル\" opened no menu" bar_menu_open
click 80 $((menu_rows + 84)) "\"クイックセーブ\" saved nothing" test -s "$saves/save001.dat"
wait_until "$step_seconds" "the bar's menu stayed open" bar_menu_closed
[ "$(log_count "sample: page")" -eq "$pages" ] || fail "the click on the bar's menu turned the story's page"

# "クイックロード" brings that save back: Y answers its question, and the story comes
# back to the same page from the opening's save point (a save made before any save point held no script to
# start, and its load left a black screen).
talks=$(log_count "sample: page talk 1")
openings=$(log_count "sample: start at opening")
click 30 11 "\"ファイル\" opened no menu" bar_menu_open
# (The question's veil darkens the picture, so the bar's menu is not looked for here.)
click 80 $((menu_rows + 62)) "\"クイックロード\" asked nothing" logged "sample: voice pre_load"
answer y "Y to the quick load's question did not load" logged_more "sample: start at opening" "$openings"
wait_until "$step_seconds" "the quick load did not come back to the talk's first page" \
  logged_more "sample: page talk 1" "$talks"
if logged "LoadScript: script is not found"; then fail "the quick load had no script to start"; fi
wait_until "$step_seconds" "the loaded page showed no text" text_shown
pages=$(log_count "sample: page")

# Escape closes an open bar menu, and the story goes on.
click 150 11 "\"表示\" opened no menu" bar_menu_open
press Escape "Escape did not close the bar's menu" bar_menu_closed
[ "$(log_count "sample: page")" -eq "$pages" ] || fail "Escape on the bar's menu turned the story's page"
turn_page "the story did not go on after the bar's menu closed" page_after_or "$pages" "sample: choice"

# The room's page: the wheel turned away from the player opens the backlog, whose one entry (the title page)
# stands in its first row; the message window is hidden with its text, so none of the page's white glyphs
# are left in the message area under the veil. Escape closes it, and the page's text is back.
wait_until "$step_seconds" "the room's page showed no text" text_shown
wait_until "$step_seconds" "the room did not show in full light" backlog_closed
[ "$(white_count "${text_rows[@]}")" -gt 300 ] || fail "the probe sees no white glyphs of the page's text"
xdotool mousemove --window "$window" 500 $((150 + menu_rows)) click --repeat 2 --delay 50 4 mousemove 0 0
wait_until "$step_seconds" "the wheel did not open the backlog" backlog_shown
# The backlog's veil comes over a few frames: the old text is looked for once it is fully down.
text_cleared() { [ "$(white_count "${text_rows[@]}")" -lt 20 ] && backlog_shown; }
wait_until "$step_seconds" "the page's text stayed in the message area under the backlog" text_cleared
left=$(white_count "${text_rows[@]}")
echo "velmo_window: white pixels in the message area under the backlog: $left"
[ "$left" -lt 20 ] || fail "the page's text stayed in the message area under the backlog ($left white pixels)"
[ "$(log_count "sample: page")" -eq "$((pages + 1))" ] || fail "the wheel turned the story's page"
press Escape "Escape did not close the backlog" backlog_closed
wait_until "$step_seconds" "the page's text did not come back after the backlog" text_shown

# Alt+Enter: Xvfb has no 1024 x 576 mode, so full screen fails; the notice comes once, Return on it resumes
# the game in its window, and the story goes on.
# The notice is a window of its own over the game's.
notice_shown() { box_shown; }
notice_gone() { box_gone; }
# The pointer rests over the game's window (on the menu bar's strip, off its items), as a player's does:
# without a window manager, where it stands has a say in where the keyboard goes as the notice comes and goes.
xdotool mousemove --window "$window" 900 11
press alt+Return "Alt+Enter told nothing of the failed switch" notice_shown
press Return "the notice did not close" notice_gone
# The keyboard goes back to the game's window by itself, as a desktop gives it back to a box's owner.
window=$(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | head -1) || true
[ -n "$window" ] || fail "no window after the notice"
wait_until "$step_seconds" "the keyboard did not come back to the game's window after the notice" focused "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$HEIGHT" -eq $((576 + menu_rows)) ] || fail "after the failed switch the window is $WIDTH x $HEIGHT"
pages=$(log_count "sample: page")
turn_page "the story did not go on after the failed switch" page_after_or "$pages" "sample: choice"
notice_shown && fail "a second notice of the failed switch came"
# Once more, answered by a click on the notice's first button (resume): the click is the notice's, and the
# page under it stays.
pages=$(log_count "sample: page")
press alt+Return "the second Alt+Enter told nothing of the failed switch" notice_shown
box=$(box_window) || true
[ -n "$box" ] || fail "the notice has no window of its own"
eval "$(xdotool getwindowgeometry --shell "$box" | sed 's/^/box_/')"
xdotool mousemove --window "$box" $((box_WIDTH / 4)) $((box_HEIGHT - 22)) click 1
wait_until "$step_seconds" "the click on the notice's first button did not close it" notice_gone
wait_until "$step_seconds" "the keyboard did not come back to the game's window after the clicked notice" \
  focused "$window"
same_across log_count "sample: page" || fail "the click that answered the notice turned the story's page"
[ "$(log_count "sample: page")" -eq "$pages" ] || fail "the click that answered the notice turned the story's page"
xdotool mousemove 0 0

# A right click hides the message window with its text; a click shows it again.
wait_until "$step_seconds" "the page showed no text" text_shown
click_right() { xdotool mousemove --window "$window" 500 $((300 + menu_rows)) click 3; }
! text_gone || fail "no text to hide"
click_right
wait_until "$step_seconds" "a right click left the message window's text on the picture" text_gone
# A left click only shows the window again: the page stays.
pages=$(log_count "sample: page")
click 500 $((300 + menu_rows)) "a left click did not bring the message window back" text_shown
xdotool mousemove 0 0
[ "$(log_count "sample: page")" -eq "$pages" ] || fail "the click that showed the window again turned the page"
# Escape hides it as well, and Escape brings it back, on the same page.
press Escape "Escape left the message window's text on the picture" text_gone
press Escape "a second Escape did not bring the message window back" text_shown
[ "$(log_count "sample: page")" -eq "$pages" ] || fail "the Escape that showed the window again turned the page"

quit_by_closing

# launcher_started: velmo started again (its log anew), its launcher ready, shown and with the keyboard.
launcher_started() {
  rm -f "$log"
  "$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
  game_pid=$!
  wait_until "$step_seconds" "the launcher's start button was never enabled" logged "launcher: ready to start"
  window=$(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | head -1) || true
  [ -n "$window" ] || fail "no launcher window"
  wait_until "$step_seconds" "the launcher's window never had the keyboard" focused "$window"
}

# Started again (its log anew): the launcher's manual button. The sample has no manual, so a box says it cannot
# be opened; Return closes the box, the keyboard is the launcher's again without a click, and Return starts the
# game.
launcher_started
eval "$(xdotool getwindowgeometry --shell "$window")"
click 75 $((HEIGHT - 25)) "the launcher's manual button showed no box" box_shown
box=$(box_window)
wait_until "$step_seconds" "the box did not have the keyboard" focused "$box"
logged "manual.pdf\" could not be opened" || fail "the box came without the manual's failure logged"
xdotool mousemove 0 0
press Return "Return did not close the box" box_gone
wait_until "$step_seconds" "the keyboard did not come back to the launcher after the box" focused "$window"
# Its one button, OK, stands in the middle of the box's foot, where a player clicks it.
click 75 $((HEIGHT - 25)) "the launcher's manual button showed no box the second time" box_shown
box=$(box_window)
eval "$(xdotool getwindowgeometry --shell "$box" | sed 's/^/box_/')"
xdotool mousemove --window "$box" $((box_WIDTH / 2)) $((box_HEIGHT - 16)) click 1
wait_until "$step_seconds" "a click in the middle of the box's foot did not close it" box_gone
xdotool mousemove 0 0
wait_until "$step_seconds" "the keyboard did not come back to the launcher after the click" focused "$window"
press Return "Return did not start the game from the launcher after the box" window_gone "$window"
# The pointer left the program's windows while the box was up (it rests in the screen's corner): the title
# reads it there and does not put it back where the launcher was clicked, so Up takes the first item and
# Return starts the opening.
start_from_title
window=$(game_window) || fail "no window after the launcher"
quit_by_closing

# set_main NAME VALUE...: DWORD settings of the "main" key, for the next start.
set_main() {
  python3 - "$root/home/.config/Feldspire/Velmo/registry.txt" "$@" <<'PY'
import sys
path, pairs = sys.argv[1], sys.argv[2:]
values = {pairs[i]: int(pairs[i + 1]) for i in range(0, len(pairs), 2)}
section = "[HKEY_CURRENT_USER\\Software\\Feldspire\\Velmo\\main]"
lines = open(path, encoding="latin-1").read().splitlines()
lines = [l for l in lines if not any(l.startswith('"%s"=' % n) for n in values)]
at = next(i for i, l in enumerate(lines) if l.strip().lower() == section.lower()) + 1
lines[at:at] = ['"%s"=dword:%08x' % (n, v) for n, v in values.items()]
open(path, "w", encoding="latin-1").write("\n".join(lines) + "\n")
PY
}

# Started again in full screen in 16-bit colour, for which the display has no mode: the launcher finds no
# usable mode and asks; started all the same (its "はい"), the game comes up in its window and tells the
# failed switch once; Return on the notice resumes it, and the title shows.
set_main Fullscreen 1 Fullcolor 0
launcher_started
press Return "the start with no usable mode asked nothing" box_shown
box=$(box_window)
eval "$(xdotool getwindowgeometry --shell "$box")"
# Its buttons: "いいえ" (the default) on the left, "はい" on the right of the bottom row.
xdotool mousemove --window "$box" $((WIDTH * 3 / 4)) $((HEIGHT - 20)) click 1
wait_until "$step_seconds" "\"はい\" did not start the game" window_gone "$window"
wait_until "$step_seconds" "the refused full screen was not logged" logged "D3DApp::SetDevice: D3DERR_INVALIDCALL"
wait_until "$step_seconds" "the game in its window told nothing of the failed full screen" notice_shown
logged "Changed windowed mode" || fail "the game did not come up in its window"
press Return "the notice did not close" notice_gone
window=$(game_window) || fail "no window after the notice"
wait_until "$step_seconds" "the title did not show after the notice" logged "sample: title shown"
notice_shown && fail "a second notice of the failed full screen came"
quit_by_closing
