#!/usr/bin/env bash
# The settings dialog in the real program: the launcher at rest while it waits (no frame drawn, little
# processor time); once the title has started the
# opening, F8 over the running story opens it at the sound tab, Tab reaches the music slider, Right moves it five steps and
# Esc closes the dialog, which writes "MusicVolume" (35 + 5 = 40) into the
# settings file; F7 opens it again at another tab; F9 opens the message tab,
# whose ruby switch and text speed are written when it closes, and again to choose another message
# font in its font chooser, which keeps "MessageFont"; F1 hides the game behind the
# text editor, takes a memo and brings the game back after its question; F10's page makes it a
# black screen, which F1 shows and takes back after its question; F11's voice page turns the female
# cast off and F7's page shows its report; the game goes on
# afterwards and ends cleanly with Alt+F4 and Y.
set -euo pipefail
exe=$1
sample=$2

name=velmo_settings
source "$(dirname "$0")/headless.sh"
start_display 191 240

# The message page moves the text speed from its default.
instant_text=0
game_home settings
registry="$root/home/.config/Feldspire/Velmo/registry.txt"

# A failed run shows the settings file too.
fail_details() { [ -f "$registry" ] && cat "$registry"; }
# stored TEXT: the settings file holds the line.
stored() { grep -q -- "$1" "$registry"; }
# dialog_shown: a dialog stands over the game (a page opened at another tab lays itself out in its first frames,
# and may be hidden for one of them: it is seen across frames drawn and half a second); dialog_closed: no
# dialog there, and the game's picture (not black) in its place, across frames as well.
dialog_shown() { still_seconds=0.5 holds_across dialog_open; }
dialog_closed() { still_seconds=0.5 holds_across game_shows; }
game_shows() { ! dialog_open && [ "$(screen_count drawn)" -gt 200000 ]; }
# The text editor's question ("戻しますか？") dims its white page, and its box stands lit in the middle;
# answered No, the page is white again. Over the black screen the box is lit on black.
page_dimmed() { local r g b; read -r r g b < <(screen_pixel 200 400); [ "$r" -ge 200 ] && [ "$r" -le 245 ]; }
box_lit() { local r g b; read -r r g b < <(screen_pixel 600 300); [ "$r" -ge 245 ] && [ "$g" -ge 245 ]; }
editor_asks() { page_dimmed && box_lit; }
editor_page() { [ "$(screen_pixel 200 400)" = "255 255 255" ] && [ "$(screen_pixel 700 150)" = "255 255 255" ]; }
black_asks() { [ "$(screen_pixel 200 400)" = "0 0 0" ] && box_lit; }
# in_dialog KEY...: each key into the open dialog, each seen to change it (a focus, a slider, a switch).
in_dialog() {
  local key
  for key in "$@"; do press_seen "$key" "the dialog did not take $key"; done
}

"$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
game_pid=$!
# The launcher waiting for the player draws nothing and leaves the processor alone.
wait_until "$step_seconds" "the launcher's start button was never enabled" logged "launcher: ready to start"
wait_until "$step_seconds" "the waiting launcher kept drawing or kept the processor busy" at_rest
pass_launcher
start_from_title
window=$(game_window) || fail "no window"
xdotool mousemove 0 0

stored '"MusicVolume"' && fail "MusicVolume stored before the dialog"
press F8 "F8 opened no settings dialog" dialog_shown
# The focus starts on the master slider; its percent box and mute box come next, then the music slider.
in_dialog Tab Tab Tab Right Right Right Right Right
press Escape "MusicVolume is not 40 after the dialog" stored '"MusicVolume"=dword:00000028'
wait_until "$step_seconds" "Esc did not close the sound page" dialog_closed
ended && fail "velmo ended with the dialog"
# F7 opens the dialog again at its system-information tab; Esc closes it and nothing changes.
press F7 "F7 opened no dialog" dialog_shown
press Escape "Esc did not close the system-information page" dialog_closed
stored '"MusicVolume"=dword:00000028' || fail "MusicVolume changed by a second dialog"
logged "EnableDialogBox" && fail "the device refused dialog-box mode"

# F9 opens the message tab with the focus on its first switch: a Tab reaches the ruby switch, Space
# turns it off, five more Tabs reach the text speed slider and two Rights make it 10; Esc closes the
# page, which writes both.
stored '"TextSpeed"' && fail "TextSpeed stored before the dialog"
press F9 "F9 opened no message page" dialog_shown
in_dialog Tab space Tab Tab Tab Tab Tab Right Right
press Escape "TextSpeed is not 10 after the message page" stored '"TextSpeed"=dword:0000000a'
stored '"MsgUseRuby"=dword:00000000' || fail "MsgUseRuby is not off after the message page"
wait_until "$step_seconds" "Esc did not close the message page" dialog_closed

# The font chooser: ten Tabs from the first switch reach the font's button, Space opens the chooser on the
# face in use, Down chooses the next face and Return keeps it at once.
stored '"MessageFont"' && fail "MessageFont stored before the chooser"
press F9 "F9 opened no message page" dialog_shown
in_dialog Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab space Down
press Return "MessageFont is not stored after the font chooser" stored '"MessageFont"'
press Escape "Esc did not close the message page" dialog_closed
ended && fail "velmo ended with the font chooser"

# F1 hides the game behind the text editor (the window's caption becomes the editor's); what is typed
# goes into the memo; F1 asks "戻しますか？", N keeps the editor, F1 and Y bring the game back and the memo
# is written into the write folder.
memo="$root/home/Documents/Feldspire/Velmo/memo.txt"
caption=$(xdotool getwindowname "$window")
editor="無題 - メモ帳"
press F1 "F1 showed no editor" window_named "$window" "$editor"
in_dialog m e m o
press F1 "F1 in the editor asked nothing" editor_asks
press n "N did not answer the editor's question" editor_page
window_named "$window" "$editor" || fail "No to the question ended the editor"
press F1 "F1 in the editor asked nothing the second time" editor_asks
press y "Y to the question did not bring the game back" window_named "$window" "$caption"
wait_until "$step_seconds" "the memo was not written" test -f "$memo"
[ "$(cat "$memo")" = "memo" ] || fail "the memo holds '$(cat "$memo")'"
ended && fail "velmo ended with the disguise"

# F11 opens the voice page with the focus on the male cast's switch: a Tab reaches the female cast's,
# Space turns that cast off, which is written at once; F7's system information page opens and closes again.
press F11 "F11 opened no voice page" dialog_shown
in_dialog Tab
press space "the female cast switch was not written" stored '"female"=dword:00000000'
press Escape "Esc did not close the voice page" dialog_closed
press F7 "F7 opened no dialog" dialog_shown
press Escape "Esc did not close the system-information page" dialog_closed
ended && fail "velmo ended with the voice or system information page"

# F10 opens the other-settings page with the focus on its first switch; five Tabs reach the window
# disguise kind, Space opens its list, Up and Space choose the black screen and Esc closes the page,
# which writes it. F1 now blanks the game with an empty caption; F1 asks, Y brings the game back.
press F10 "F10 opened no page" dialog_shown
in_dialog Tab Tab Tab Tab Tab space Up space
press Escape "the black screen kind was not written" stored '"WindowDisguiseType"=dword:00000000'
wait_until "$step_seconds" "Esc did not close the other-settings page" dialog_closed
press F1 "F1 showed no black screen" window_named "$window" ""
press F1 "F1 on the black screen asked nothing" black_asks
press y "the black screen did not end" window_named "$window" "$caption"
ended && fail "velmo ended with the black screen"

quit_by_closing
echo "velmo_settings: ok"
