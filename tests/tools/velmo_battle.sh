#!/usr/bin/env bash
# The sample's battle played as a player plays it, with keyboard and mouse only: velmo under Xvfb, the
# story from its title to the garden, "Fight", and the garden's battle through its menus. Escape opens
# the system menu, whose "status" shows every unit and Escape comes back; Tab puts the grid cursor on
# the lancer, a click decides it and a click on the cell before the sprout walks it there; Return
# takes its thrust, the default action, in the menu after moving, Tab and Return strike the sprout,
# and the won banner comes in the first turn. The story goes on with the result; Alt+F4 and Y end
# velmo cleanly. Each step waits for what the screen shows (read from the X server's screen), so a
# slow machine only takes longer.
set -euo pipefail
exe=$1
sample=$2

name=velmo_battle
source "$(dirname "$0")/headless.sh"
# The menu bar has its rows above the game's picture: a point of the picture is this much lower in the window.
menu_rows=22
start_display 391 440

fail() {
  echo "velmo_battle: $*" >&2
  if [ -n "${window:-}" ] && [ -f "$work/Xvfb_screen0" ]; then
    echo "velmo_battle: on the screen: box $(screen_count box 0 $menu_rows 840 $((576 + menu_rows))) bar $(screen_count bar)" \
      "move $(screen_count move)" >&2
  fi
  [ -n "${log:-}" ] && [ -f "$log" ] && tr -d '\r' <"$log" | grep -v "is not found\|E_FAIL\|^$" | tail -40 >&2
  [ -s "${root:-}/stderr" ] && { echo "velmo_battle: stderr ends:" >&2; tail -40 "$root/stderr" >&2; }
  exit 1
}

# A key held for several frames: the battle reads the keyboard's state once a frame.
hold() {
  xdotool keydown "$1" sleep 0.3 keyup "$1"
}
# screen_is SECONDS KIND -ge|-lt COUNT [X0 Y0 X1 Y1]: true once the screen shows that much of the kind.
screen_is() {
  local tries=$(($1 * 4)) kind=$2 op=$3 count=$4
  shift 4
  local seen=0
  for _ in $(seq "$tries"); do
    seen=$(screen_count "$kind" "$@")
    [ "$seen" "$op" "$count" ] && { echo "velmo_battle: $kind $seen" >&2; return 0; }
    sleep 0.25
  done
  echo "velmo_battle: $kind $seen, not $op $count" >&2
  return 1
}

# Screenshots are BMP.
game_home battle '"CaptureFormat"=dword:00000000\n'
start_opening

# The opening's pages and its choice (the second answer: the first opens a unit's status), then the
# garden's pages up to the fight, which is the first answer.
page_to_choice
sleep 1
hold Down
sleep 0.3
hold Return
for _ in $(seq 60); do
  logged "sample: battle choice" && break
  hold Return
  sleep 0.5
done
logged "sample: battle choice" || fail "the garden offered no fight"
sleep 1
# The pointer off the window: it hovers over no cell, and the menus open where the battle puts them.
xdotool mousemove 0 0
hold Return
wait_for 30 logged "^sample: battle$" || fail "\"Fight\" started no battle"

# The turn banner, then the party's first turn says that monsters appeared; Return closes the notice.
screen_is 60 box -ge 3000 0 $menu_rows 840 $((576 + menu_rows)) || fail "the battle's first notice never showed"
hold Return
screen_is 20 box -lt 1000 0 $menu_rows 840 $((576 + menu_rows)) || fail "Return did not close the notice"
sleep 0.5

# Escape opens the system menu on "turn end"; Down and Return open the status list, Escape goes back
# to the menu on "status" and Escape closes it.
hold Escape
screen_is 20 bar -ge 1200 || fail "Escape opened no system menu"
sleep 0.3
hold Down
sleep 0.5
hold Return
screen_is 20 box -ge 100000 0 $menu_rows 840 $((576 + menu_rows)) || fail "\"status\" opened no status list"
sleep 0.5
hold Escape
screen_is 20 box -lt 30000 0 $menu_rows 840 $((576 + menu_rows)) || fail "Escape did not leave the status list"
screen_is 20 bar -ge 1200 || fail "the system menu did not come back"
sleep 0.3
hold Escape
screen_is 20 bar -lt 600 || fail "Escape did not close the system menu"
sleep 0.5

# Tab puts the grid cursor, and the pointer with it, on the next party member, on whom the camera
# settles; a click there decides it and shows where it may walk, the camera centred on it. The status
# panel names the unit decided: the lancer's name is the shortest of the party's (about 650 pixels of
# the names' green against 800 and 1000); another unit is let go with Escape and Tab goes on.
decided=
for _ in $(seq 6); do
  hold Tab
  sleep 2
  xdotool click 1
  screen_is 20 move -ge 5000 || fail "the click decided no unit"
  sleep 1
  name=$(screen_count name 850 $((380 + menu_rows)) 1010 $((576 + menu_rows)))
  echo "velmo_battle: the decided unit's name: $name" >&2
  if [ "$name" -ge 500 ] && [ "$name" -le 720 ]; then decided=1; break; fi
  hold Escape
  screen_is 20 move -lt 1000 || fail "Escape did not let the unit go"
  sleep 0.5
done
[ -n "$decided" ] || fail "Tab never came to the lancer"
sleep 1
# The cell between the lancer and the sprout, from the view centred on the lancer: it walks there, and
# the menu after moving offers its thrust first.
xdotool mousemove --window "$window" 473 $((249 + menu_rows))
sleep 0.5
xdotool click 1
screen_is 30 bar -ge 1200 || fail "the lancer did not walk to the cell before the sprout"
screen_is 10 move -lt 1000 || fail "the move area stayed after the walk"
sleep 0.5
hold Return
screen_is 20 bar -lt 600 || fail "Return did not take the thrust"
# Target selection puts the cursor on the nearest target, but a pointer over the field takes the cursor to
# its own cell once the camera moves under it: the pointer leaves the window, Tab brings the cursor to
# the only target, the sprout, and Return strikes it. A Return refused while the choice was still
# opening leaves it open for the next try.
xdotool mousemove 0 0
for _ in $(seq 10); do
  sleep 1
  hold Tab
  sleep 1
  hold Return
  wait_for 4 logged "sample: battle low_life stage 1 unit 536936451" && break
done
logged "sample: battle low_life stage 1 unit 536936451" || fail "the thrust did not strike the sprout"
wait_for 60 logged "sample: battle pre_result 1" || fail "no won banner after the sprout fell"

# The won banner and the result pages close with Return; the story goes on with the result.
for _ in $(seq 60); do
  logged "sample: battle result" && break
  hold Return
  sleep 0.7
done
logged "sample: battle post_result 1" || fail "the won banner was never fully shown"
logged "sample: battle result 1 (battles 1)" ||
  fail "the story did not go on with the won battle: $(tr -d '\r' <"$log" | grep 'sample: battle result' || true)"
if logged "sample: battle record says"; then fail "the battle record disagrees with the result"; fi
# The story's page lies over the battle's last frame, which the battle left in a story layer: a screenshot
# is far from one flat colour.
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
errors=$(tr -d '\r' <"$log" | sed -n '/^sample: battle$/,$p' | grep "error:" || true)
[ -z "$errors" ] || fail "errors while the battle ran: $errors"

# Closing asks first; Y ends the program.
sleep 1
quit_by_closing
echo "velmo_battle: ok"
