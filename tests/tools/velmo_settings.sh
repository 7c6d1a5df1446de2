#!/usr/bin/env bash
# The settings dialog in the real program: once the title has started the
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

game_home settings
registry="$root/home/.config/Feldspire/Velmo/registry.txt"

fail() {
  echo "velmo_settings: $*" >&2
  [ -f "$log" ] && tr -d '\r' <"$log" | tail -40 >&2
  [ -s "$root/stderr" ] && tail -40 "$root/stderr" >&2
  [ -f "$registry" ] && cat "$registry" >&2
  exit 1
}
# One quick press (the dialog holds a release back to the next frame, so none is lost), then time for a frame.
press() {
  xdotool key "$1"
  sleep 0.3
}

"$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
game_pid=$!
pass_launcher
wait_for 60 logged "sample: title shown" || fail "the start script did not show the title"
start_from_title || fail "the title's first button did not start the opening"
window=$(game_window) || fail "no window"
xdotool mousemove 0 0
sleep 1

grep -q '"MusicVolume"' "$registry" && fail "MusicVolume stored before the dialog"
press F8
sleep 0.5
# The focus starts on the master slider; its percent box and mute box come next, then the music slider.
for _ in 1 2 3; do press Tab; done
for _ in 1 2 3 4 5; do press Right; done
press Escape
wait_for 10 grep -q '"MusicVolume"=dword:00000028' "$registry" || fail "MusicVolume is not 40 after the dialog"
kill -0 "$game_pid" 2>/dev/null || fail "velmo ended with the dialog"
# F7 opens the dialog again at its system-information tab; Esc closes it and nothing changes.
press F7
sleep 0.5
press Escape
sleep 0.5
grep -q '"MusicVolume"=dword:00000028' "$registry" || fail "MusicVolume changed by a second dialog"
logged "EnableDialogBox" && fail "the device refused dialog-box mode"

# F9 opens the message tab with the focus on its first switch: a Tab reaches the ruby switch, Space
# turns it off, five more Tabs reach the text speed slider and two Rights make it 10; Esc closes the
# page, which writes both.
grep -q '"TextSpeed"' "$registry" && fail "TextSpeed stored before the dialog"
press F9
sleep 0.5
press Tab
press space
for _ in 1 2 3 4 5; do press Tab; done
press Right
press Right
press Escape
wait_for 10 grep -q '"TextSpeed"=dword:0000000a' "$registry" || fail "TextSpeed is not 10 after the message page"
grep -q '"MsgUseRuby"=dword:00000000' "$registry" || fail "MsgUseRuby is not off after the message page"

# The font chooser: ten Tabs from the first switch reach the font's button, Space opens the chooser on the
# face in use, Down chooses the next face and Return keeps it at once.
grep -q '"MessageFont"' "$registry" && fail "MessageFont stored before the chooser"
press F9
sleep 0.5
for _ in 1 2 3 4 5 6 7 8 9 10; do press Tab; done
press space
sleep 0.5
press Down
press Return
wait_for 10 grep -q '"MessageFont"' "$registry" || fail "MessageFont is not stored after the font chooser"
press Escape
sleep 0.5
kill -0 "$game_pid" 2>/dev/null || fail "velmo ended with the font chooser"

# F1 hides the game behind the text editor (the window's caption becomes the editor's); what is typed
# goes into the memo; F1 asks "戻しますか？", N keeps the editor, F1 and Y bring the game back and the memo
# is written into the write folder.
memo="$root/home/Documents/Feldspire/Velmo/memo.txt"
caption=$(xdotool getwindowname "$window")
press F1
sleep 0.5
[ "$(xdotool getwindowname "$window")" = "無題 - メモ帳" ] || fail "F1 showed no editor"
xdotool type --delay 80 memo
sleep 0.3
press F1
press n
sleep 0.3
[ "$(xdotool getwindowname "$window")" = "無題 - メモ帳" ] || fail "No to the question ended the editor"
press F1
press y
wait_for 10 test -f "$memo" || fail "the memo was not written"
[ "$(cat "$memo")" = "memo" ] || fail "the memo holds '$(cat "$memo")'"
[ "$(xdotool getwindowname "$window")" = "$caption" ] || fail "the caption did not come back"
kill -0 "$game_pid" 2>/dev/null || fail "velmo ended with the disguise"

# F11 opens the voice page with the focus on the male cast's switch: a Tab reaches the female cast's,
# Space turns that cast off, which is written at once; F7's system information page shows its detail view with Space on its switch.
press F11
sleep 0.5
press Tab
press space
press Escape
wait_for 10 grep -q '"female"=dword:00000000' "$registry" || fail "the female cast switch was not written"
press F7
sleep 0.5
press space
sleep 0.3
press Escape
sleep 0.5
kill -0 "$game_pid" 2>/dev/null || fail "velmo ended with the voice or system information page"

# F10 opens the other-settings page with the focus on its first switch; five Tabs reach the window
# disguise kind, Space opens its list, Up and Space choose the black screen and Esc closes the page,
# which writes it. F1 now blanks the game with an empty caption; F1 asks, Y brings the game back.
press F10
sleep 0.5
for _ in 1 2 3 4 5; do press Tab; done
press space
press Up
press space
press Escape
wait_for 10 grep -q '"WindowDisguiseType"=dword:00000000' "$registry" || fail "the black screen kind was not written"
press F1
sleep 0.5
[ -z "$(xdotool getwindowname "$window")" ] || fail "F1 showed no black screen"
press F1
press y
sleep 0.5
[ "$(xdotool getwindowname "$window")" = "$caption" ] || fail "the black screen did not end"
kill -0 "$game_pid" 2>/dev/null || fail "velmo ended with the black screen"

# Closing asks first; Y, held long enough for a frame to see it, answers.
xdotool key --clearmodifiers alt+F4
sleep 0.5
xdotool keydown y
sleep 0.15
xdotool keyup y
wait_for 30 bash -c "! kill -0 $game_pid 2>/dev/null" || fail "velmo did not end"
rc=0
wait "$game_pid" || rc=$?
game_pid=
[ "$rc" -eq 0 ] || fail "velmo exited with $rc"
echo "velmo_settings: ok"
