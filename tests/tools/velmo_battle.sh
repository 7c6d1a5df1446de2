#!/usr/bin/env bash
# The sample's battle played as a player plays it, with keyboard and mouse in
# a real window under Xvfb: from the title ("はじめから") Return pages
# through the story to the garden, where Return takes "Fight". In the
# battle's first player turn the cancel key opens the system menu, Down and
# Return its "status" (the list of every unit), and the cancel key twice
# goes back through the menu to the field. A click on the lancer and one on
# the cell before the sprout (points from the stage's first view) walk it
# there; Return on its thrust, which the menu after moving offers first, and
# Return on the sprout, where the target choice puts the cursor, strike the
# sprout of life 1 down, and the battle is won with its marked enemy gone.
# The run checks the sprout's script call, the won banner's script calls
# with result 1, the story going on with the result, a screenshot that is
# not one flat colour, no error in the log, and a clean end on Alt+F4 and Y.
set -euo pipefail
exe=$1
sample=$2

name=velmo_battle
source "$(dirname "$0")/headless.sh"
start_display 391 440

fail() {
  echo "velmo_battle: $*" >&2
  [ -n "${log:-}" ] && [ -f "$log" ] && tr -d '\r' <"$log" | tail -60 >&2
  [ -s "${root:-}/stderr" ] && { echo "velmo_battle: stderr ends:" >&2; tail -40 "$root/stderr" >&2; }
  exit 1
}

# Keys are held for several frames: the battle's menus read the keyboard's state once a frame.
hold() {
  xdotool keydown "$1" sleep 0.3 keyup "$1"
  sleep 0.5
}
# A click held for several frames at a point of the window.
click_at() {
  xdotool mousemove --window "$window" "$1" "$2"
  sleep 0.4
  xdotool mousedown 1 sleep 0.25 mouseup 1
  sleep 0.5
}

# The window points of the lancer's cell and of the cell before the sprout in the stage's first view
# (the in-process test on the sample stage pins that they pick those cells).
lancer_point=(644 272)
before_sprout_point=(596 232)
# The sprout is the fourth computer unit the stage places.
sprout_id=536936451

# Screenshots are BMP.
game_home battle '"CaptureFormat"=dword:00000000\n'
start_opening

# Return pages through the story (taking the first option of its choice) until the garden offers the
# fight, and takes "Fight".
for _ in $(seq 400); do
  logged "sample: battle choice" && break
  kill -0 "$game_pid" 2>/dev/null || fail "velmo ended before the garden"
  xdotool keydown Return sleep 0.15 keyup Return
  sleep 0.35
done
logged "sample: battle choice" || fail "the story never offered the fight"
sleep 1
hold Return
wait_for 20 logged "^sample: battle$" || fail "\"Fight\" started no battle"

# The units come in and the player's first turn is announced; then the field waits for the player.
sleep 12
kill -0 "$game_pid" 2>/dev/null || fail "velmo ended as the battle began"
xdotool mousemove 0 0
# The cancel key opens the system menu on "turn end"; its second row, "status", lists every unit; the
# cancel key goes back to the menu on "status", and once more to the field.
hold Escape
hold Down
hold Return
sleep 1
hold Escape
hold Escape
sleep 0.5

# The lancer walks to the cell before the sprout; its menu after moving opens on the thrust.
click_at "${lancer_point[@]}"
sleep 0.5
click_at "${before_sprout_point[@]}"
xdotool mousemove 0 0
sleep 4
hold Return
sleep 1
hold Return
wait_for 20 logged "sample: battle low_life stage 1 unit $sprout_id" || fail "the thrust did not strike the sprout"
close_until 60 "sample: battle post_result" || fail "the battle did not end after the sprout fell"
logged "sample: battle pre_result 1" || fail "the won banner did not come: $(tr -d '\r' <"$log" | grep 'sample: battle')"
logged "sample: battle post_result 1" || fail "the won banner's script calls say otherwise"
close_until 30 "sample: battle result" || fail "the story did not go on after the battle"
logged "sample: battle result 1 (battles 1)" || fail "the battle's result is wrong: $(tr -d '\r' <"$log" | grep 'sample: battle')"
if logged "sample: battle record says"; then fail "the battle record and \"BtlResult\" disagree"; fi

# The story's page over the battle's last frame: the picture is taken.
sleep 1
kill -0 "$game_pid" 2>/dev/null || fail "velmo ended after the battle"
xdotool key --clearmodifiers Print
wait_for 20 bash -c "ls '$write'/ss/*.bmp >/dev/null 2>&1" || fail "Print took no screenshot"
sleep 0.5
shot=$(ls -t "$write"/ss/*.bmp | head -1)
python3 - "$shot" <<'PY' || fail "the screenshot after the battle is one flat colour"
import struct, sys
data = open(sys.argv[1], "rb").read()
offset = struct.unpack_from("<I", data, 10)[0]
width, height = struct.unpack_from("<ii", data, 18)
step = struct.unpack_from("<H", data, 28)[0] // 8
row = (width * step + 3) & ~3
colours = set()
for y in range(0, abs(height), 8):
    for x in range(0, width, 8):
        p = offset + y * row + x * step
        colours.add(bytes(data[p:p + 3]))
print("velmo_battle: colours in the shot:", len(colours))
assert len(colours) > 16, len(colours)
PY
# Nothing went wrong from the fight's choice on.
errors=$(tr -d '\r' <"$log" | sed -n '/^sample: battle choice/,$p' | grep "error:" || true)
[ -z "$errors" ] || fail "errors while the battle ran: $errors"

# Closing asks first; Y ends the program.
xdotool key --clearmodifiers alt+F4
wait_for 10 logged "sample: voice pre_quit" || fail "closing asked nothing"
sleep 0.5
hold y
wait_for 30 bash -c "! kill -0 $game_pid 2>/dev/null" || fail "velmo did not end"
rc=0
wait "$game_pid" || rc=$?
game_pid=
[ "$rc" -eq 0 ] || fail "velmo exited with $rc"
echo "velmo_battle: ok"
