#!/usr/bin/env bash
# The slot screen and its slot commands as a player uses them, in a real
# window under Xvfb with its own home: the story is paged to the garden's
# save point; F6, "セーブ" and a click on slot 5 save there (an empty slot
# asks nothing) and the notice follows; PrintScreen at the save screen keeps
# a picture whose grid lines carry the save screen's separator colour. F6,
# "ロード", a click on slot 5 and Y load it, and the story resumes at its save
# point. On the save screen again, slot 5 is dragged with Ctrl held
# onto slot 7 (an empty slot: copied at once), then the Delete key on slot 5
# and Y delete it; the files of both slots are checked on disk.
set -euo pipefail
exe=$1
sample=$2

name=velmo_slots
source "$(dirname "$0")/headless.sh"
start_display 341 390

# PNG pictures, so the PrintScreen's colours can be read exactly.
game_home frontend '"CaptureFormat"=dword:00000003\n'
saves="$write/save"


# moved_key KEY WHAT: KEY on a menu that keeps the pointer on its cursor; the pointer's move shows it took.
moved_key() {
  local at
  at=$(pointer)
  press "$1" "$2" pointer_moved_from "$at"
}
# slot_rect SLOT: the slot's item on the first page (five rows of the left column, then of the right) at the
# window's 1024 x 576, inside its border.
slot_rect() {
  local x=$((204 + 360 * ($1 / 5))) y=$((92 + 88 * ($1 % 5) + menu_rows))
  echo $((x + 6)) $((y + 4)) $((x + 356)) $((y + 84))
}
# lit_slot: the slot whose item shows the cursor's lit bar (it pulses: caught in all but its darkest
# moment), -1 with none.
lit_slot() {
  local rects=() slot
  for slot in 0 1 2 3 4 5 6 7 8 9; do
    # shellcheck disable=SC2207
    rects+=($(slot_rect "$slot"))
  done
  # shellcheck disable=SC2046
  echo $(($(first_over 3000 $(screen_count lit "${rects[@]}")) - 1))
}
lit_slot_not() { local slot; slot=$(lit_slot); [ "$slot" -ge 0 ] && [ "$slot" -ne "$1" ]; }
# slot_to SLOT: the arrows, each seen on the lit bar, take the screen's cursor to the slot (the pointer the
# screen keeps on its cursor follows it: a pointer moved by itself does not move the cursor).
slot_to() {
  local slot
  local key
  while :; do
    wait_until "$step_seconds" "the slot screen showed no cursor" lit_slot_not -1
    slot=$(lit_slot)
    [ "$slot" -lt 0 ] && continue
    [ "$slot" -eq "$1" ] && break
    if [ $((slot / 5)) -lt $(($1 / 5)) ]; then key=Right
    elif [ $((slot / 5)) -gt $(($1 / 5)) ]; then key=Left
    elif [ "$slot" -lt "$1" ]; then key=Down
    else key=Up
    fi
    press "$key" "$key did not move the slot screen's cursor from slot $slot" lit_slot_not "$slot"
  done
}
# click_slot SLOT WHAT CHECK...: the cursor on the slot, then a click on it, which must bring CHECK.
click_slot() {
  local slot=$1 x y; shift
  slot_to "$slot"
  read -r x y < <(item_centre "$slot")
  click "$x" "$y" "$@"
}
# leave_save_screen: Escape goes back from the save screen to the system menu, and Escape closes that.
leave_save_screen() {
  press Escape "Escape did not go back from the save screen to the system menu" system_menu_back
  press Escape "Escape did not close the system menu" wall_shows
}
system_menu_back() { ! slot_page 1 && system_item_shown; }
# shots N: more than N pictures in "ss".
shots() { (find "$write/ss" -type f 2>/dev/null || true) | wc -l; }
shots_more() { [ "$(shots)" -gt "$1" ]; }

start_opening
# The slot grid's items in window pixels.
eval "$(xdotool getwindowgeometry --shell "$window")"
source "$(dirname "$0")/slot_grid.sh"

# Page the story to its choice and take the garden, whose save point writes the automatic slot.
page_to_choice
choose 1 "the second option did not go to the garden" logged "sample: garden"
wait_until "$step_seconds" "the save point wrote no automatic save" test -s "$saves/save101.dat"
wait_until "$step_seconds" "the garden's veil did not clear" wall_shows

# F6, "セーブ" (the first entry) and slot 5: the empty slot asks nothing; the notice follows and Return
# closes it.
system_menu 1
slot_screen "セーブ"
click_slot 5 "the slot screen saved nothing" logged "sample: voice post_save"
wait_until "$step_seconds" "no save file for slot 5" test -s "$saves/save006.dat"
wait_until "$step_seconds" "no notice after the save" notice_shown
press Return "Return did not close the save's notice" wall_shows

# The save screen's picture: the separator lines between the rows, with the pointer off the window.
system_menu 1
slot_screen "セーブ"
xdotool mousemove 0 0
press Print "PrintScreen kept no picture" shots_more "$(shots)"
leave_save_screen
picture=$(find "$write/ss" -type f | sort | tail -1)
read -r sep_x sep_y < <(python3 - "$WIDTH" "$((HEIGHT - menu_rows))" <<'PY'
import sys
w, h = int(sys.argv[1]), int(sys.argv[2])
s = min(h / 576, w / 1024)
ox, oy = (w - 1024 * s) / 2, (h - 576 * s) / 2
L = lambda v: round(v * s)
# The line under the first row, a quarter of the way into the right column.
print(int(ox + L(204) + L(360) + L(360) // 4), int(oy + L(92) + L(88) - 1))
PY
)
python3 - "$picture" "$sep_x" "$sep_y" <<'PY' || fail "the save screen's separators are not in its picture"
import struct, sys, zlib
path, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = open(path, "rb").read()
def pixel_bmp(x, y):
    off, = struct.unpack_from("<I", data, 10)
    w, h = struct.unpack_from("<ii", data, 18)
    bpp, = struct.unpack_from("<H", data, 28)
    stride = (w * bpp // 8 + 3) & ~3
    row = (h - 1 - y) if h > 0 else y
    b, g, r = data[off + row * stride + x * bpp // 8: off + row * stride + x * bpp // 8 + 3]
    return r, g, b
def pixel_png(x, y):
    w, h, depth, kind = struct.unpack_from(">IIBB", data, 16)
    at, idat = 8, b""
    while at < len(data):
        n, = struct.unpack_from(">I", data, at)
        if data[at + 4:at + 8] == b"IDAT":
            idat += data[at + 8:at + 8 + n]
        at += 12 + n
    raw = zlib.decompress(idat)
    bpp = {2: 3, 6: 4}[kind]
    stride = w * bpp
    prev = bytearray(stride)
    rows = []
    for r in range(h):
        f = raw[r * (stride + 1)]
        line = bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return tuple(rows[y][x * bpp:x * bpp + 3])
get = pixel_png if data[:4] == b"\x89PNG" else pixel_bmp
want = (0x72, 0x86, 0x9e)
near = [get(x, y + d) for d in (-1, 0, 1)]
assert any(all(abs(a - b) <= 12 for a, b in zip(p, want)) for p in near), f"{near} at {x},{y}, not {want}"
print("velmo_slots: separator", near, "at", x, y)
PY

# F6, "ロード", slot 5 and Y: the story starts again at the save point.
gardens=$(log_count "sample: garden")
system_menu 2
slot_screen "ロード"
click_slot 5 "the load screen asked nothing" logged "sample: voice pre_load"
answer y "Y did not load slot 5" logged "sample: voice post_load"
wait_until "$step_seconds" "the load of slot 5 did not resume at its save point" logged_more "sample: garden" "$gardens"
wait_until "$step_seconds" "the loaded garden did not show" wall_shows

# On the save screen, slot 5 dragged onto slot 7 with Ctrl held: a copy, at once onto an empty slot. The
# screen reads the button, the pointer and Ctrl once a frame, and a drag starts once the pointer has gone a
# few pixels from where a frame first saw the button down, still inside the item: so with the button held,
# the pointer walks along slot 5 to its right end and back, until the screen's command menu changes (the drag
# has started, in copy mode). The dragged slot is drawn under the pointer, over slot 7 once it is there; the release drops the copy there.
system_menu 1
slot_screen "セーブ"
slot_to 5
read -r x0 y0 x1 y1 < <(slot_rect 5)
read -r tx ty < <(item_centre 7)
commands="60 $((432 + menu_rows)) 128 $((512 + menu_rows))"
shown=$(screen_hash $commands)
dragging() { screen_differs "$shown" $commands; }
xdotool mousemove --window "$window" $((x0 + 20)) $((y0 + 40)) keydown ctrl mousedown 1
for x in $(seq $((x0 + 40)) 20 $((x1 - 20))) $(seq $((x1 - 40)) -20 $((x0 + 20))); do
  dragging && break
  xdotool mousemove --window "$window" "$x" $((y0 + 40))
done
wait_until "$step_seconds" "the press and the walk along slot 5 started no drag" dragging
target=$(screen_hash $(slot_rect 7))
xdotool mousemove --window "$window" "$tx" "$ty"
wait_until "$step_seconds" "the dragged slot was not drawn over slot 7" screen_differs "$target" $(slot_rect 7)
xdotool mouseup 1
wait_until "$step_seconds" "the drag with Ctrl copied nothing onto slot 7" test -s "$saves/save008.dat"
xdotool keyup ctrl
cmp -s "$saves/save006.dat" "$saves/save008.dat" || fail "slot 7 is no copy of slot 5"

# The Delete key on slot 5 asks, and Y deletes it. The pointer, left on slot 7 by the drag, goes off the list
# first: a list under the pointer takes the row it hovers (on a loaded machine, after the keys had moved on).
xdotool mousemove 0 0
had_picture=0
[ -e "$saves/save006.bmp" ] && had_picture=1
slot_to 5
press_seen Delete "the Delete key on slot 5 asked nothing"
answer y "Delete and Y left slot 5's save" test ! -e "$saves/save006.dat"
[ ! -e "$saves/save006.bmp" ] || fail "slot 5's snapshot outlived its save"
[ -s "$saves/save008.dat" ] || fail "deleting slot 5 took slot 7 too"
if [ "$had_picture" -eq 1 ]; then
  python3 - "$saves/save008.bmp" <<'PY' || fail "slot 7's snapshot does not name slot 7"
import struct, sys
data = open(sys.argv[1], "rb").read()
bi, = struct.unpack_from("<I", data, 14)
bits, = struct.unpack_from("<H", data, 28)
at = 14 + bi + ((4 << bits) if bits <= 8 else 0)
assert data[at:at + 4] == b"KRSN", "no snapshot block"
slot, = struct.unpack_from("<I", data, at + 12)
assert slot == 7, f"the snapshot names slot {slot}"
print("velmo_slots: slot 7's snapshot names slot", slot)
PY
fi
leave_save_screen

quit_by_closing
echo "velmo_slots: ok"
