#!/usr/bin/env bash
# The game menus' name entry in the real program: the sample is played to the
# story's choice, "Stay inside" is chosen, the status screen it shows is left
# with Escape, and the story asks the hero's name,
# starting from "あきら". The keys delete one character ("１文字消す"), go to
# the grid with Tab, pick two cells with Return and Right, go back with Tab to
# "決定", and answer its question with Up and Return ("はい"); the next page
# greets the name spelled, which the story writes to the log. Then the story
# opens the shop: Return on "買う" opens the buy list, Escape leaves it and a
# second Escape the shop. The story ends with the staff roll, which Escape
# does not skip the first time; after it the title comes back and
# "StaffSkip" allows skipping the next showing.
set -euo pipefail
exe=$1
sample=$2

name=velmo_frontend
source "$(dirname "$0")/headless.sh"
start_display 241 290

game_home frontend

fail() {
  echo "velmo_frontend: $*" >&2
  [ -f "$log" ] && tr -d '\r' <"$log" | tail -40 | iconv -f CP932 -t UTF-8 -c >&2
  [ -s "$root/stderr" ] && tail -40 "$root/stderr" >&2
  exit 1
}
# The menus read the keyboard's state once a frame: each key is held for several frames, long enough for a
# frame of a busy machine to see it, and shorter than the menus' key repeat.
# Return and Tab do not repeat in the menus and are held longer; the arrows stay below their repeat delay.
hold() {
  case "$1" in Up | Down | Left | Right) xdotool keydown "$1" sleep 0.4 keyup "$1" ;; *) xdotool keydown "$1" sleep 0.8 keyup "$1" ;; esac
  sleep 0.6
}

start_opening

# Pages wait for Return until the choice; its first option stays inside, whose page leads to the entry.
for _ in $(seq 400); do
  logged "sample: choice" && break
  kill -0 "$game_pid" 2>/dev/null || fail "velmo ended before the choice"
  xdotool keydown Return sleep 0.15 keyup Return
  sleep 0.35
done
logged "sample: choice" || fail "the story's choice was never reached"
sleep 1
hold Return
# Staying inside opens the status screen first; Escape leaves it and the next page leads to the entry.
for _ in $(seq 20); do
  logged "sample: status of unit" && break
  hold Return
done
logged "sample: status of unit 1 true" || fail "the status screen did not open"
sleep 1
hold Escape
wait_for 10 logged "sample: status left" || fail "Escape did not leave the status screen"
for _ in $(seq 20); do
  logged "sample: name entry" && break
  hold Return
done
logged "sample: name entry true" || fail "the name entry did not open"
# The entry's first frames make the fonts of its 37 lists: keys wait for them.
sleep 3

# The cursor starts on "決定": two steps up is "１文字消す".
hold Up
hold Up
hold Return
hold Tab
hold Return
hold Right
hold Return
hold Tab
hold Down
hold Down
hold Return
sleep 0.3
hold Up
hold Return
sleep 0.5
# "あきあい" in code page 932.
expected=$(printf 'sample: hello \x82\xa0\x82\xab\x82\xa0\x82\xa2')
wait_for 10 bash -c "tr -d '\r' <'$log' | grep -aqF '$expected'" || fail "the story did not greet the name spelled"

# The greeting's page leads to the shop. Return on "買う" hands buying to the story, which opens the buy list
# over the shop; Escape leaves the list with the shop still open, a second Escape the shop. Escape repeats in
# the menus when held, so it is pressed briefly.
hold Return
wait_for 20 logged "sample: shop true" || fail "the shop did not open"
sleep 1
hold Return
wait_for 10 logged "sample: shop buy list true" || fail "buying did not open the buy list"
sleep 1
xdotool keydown Escape sleep 0.3 keyup Escape
sleep 1
logged "sample: shop left" && fail "Escape on the buy list left the shop"
kill -0 "$game_pid" 2>/dev/null || fail "velmo ended in the shop"
xdotool keydown Escape sleep 0.3 keyup Escape
wait_for 10 logged "sample: shop left" || fail "Escape did not leave the shop"

# After the shop, the staff roll over the ending music. It is the first showing: Escape does not skip it (a
# skip would end it 4 s later), and the roll plays to its end, fades and the title comes back.
wait_for 20 logged "sample: staff roll true" || fail "the story's end did not start the staff roll"
sleep 1
hold Escape
sleep 6
logged "sample: staff roll over" && fail "Escape skipped the first staff roll"
wait_for 40 logged "sample: staff roll over" || fail "the staff roll did not end"
wait_for 20 bash -c "[ \$(tr -d '\r' <'$log' | grep -c 'sample: title shown') -ge 2 ]" ||
  fail "the title did not come back after the staff roll"
grep -q '"StaffSkip"=dword:00000001' "$root/home/.config/Feldspire/Velmo/registry.txt" ||
  fail "the staff roll did not allow skipping the next showing"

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
echo "velmo_frontend: ok"
