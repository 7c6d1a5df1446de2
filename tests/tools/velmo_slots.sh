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

fail() {
  echo "velmo_slots: $*" >&2
  [ -f "$log" ] && tr -d '\r' <"$log" | tail -60 >&2
  [ -s "$root/stderr" ] && { echo "velmo_slots: stderr ends:" >&2; tail -40 "$root/stderr" >&2; }
  echo "velmo_slots: the write folder holds:" >&2
  find "$write" -type f >&2 2>/dev/null || true
  [ -n "${VELMO_FRONTEND_KEEP:-}" ] && cp -r "$write" "$VELMO_FRONTEND_KEEP" 2>/dev/null
  exit 1
}

# Each key is one xdotool call, pressed and let go inside it: two calls on a busy machine can hold a key past
# the game's half-second repeat, and a repeated F6 or Return acts twice.
press() {
  xdotool keydown "$1" sleep 0.15 keyup "$1"
}

# Held for several frames: the menus read the keyboard's state once a frame.
hold() {
  xdotool keydown "$1" sleep 0.3 keyup "$1"
  sleep 0.3
}

# An arrow or F6 is let go well before the repeat, so one press is one step.
step() {
  xdotool keydown "$1" sleep 0.15 keyup "$1"
  sleep 0.4
}

start_opening

# Page the story to its choice and take the garden, whose save point follows.
page_to_choice
sleep 1
press Down
sleep 0.3
press Return
wait_for 30 logged "sample: garden" || fail "the garden was never reached"
# The save point's automatic save is written and its picture taken before the system menu is opened.
wait_for 30 test -s "$saves/save101.dat" || fail "the save point wrote no automatic save"
sleep 2

# The slot grid's items in window pixels.
eval "$(xdotool getwindowgeometry --shell "$window")"
source "$(dirname "$0")/slot_grid.sh"

# F6, "セーブ" (the first entry) and slot 5: the empty slot asks nothing; the notice follows and Return
# closes it.
# F6 is let go before the keyboard repeats it: a repeated F6 closes the system menu again.
open_screen() {
  step F6
  sleep 0.5
  [ "$1" = load ] && step Down
  xdotool mousemove 0 0
  sleep 0.3
  hold Return
  # The screen fades in and puts the pointer on its cursor within a few frames; keys wait for that.
  sleep 1.5
}
# A slot is chosen with the mouse: the pointer on its item moves the cursor there, a click chooses it.
click_slot() {
  local x y
  read -r x y < <(item_centre "$1")
  xdotool mousemove --window "$window" "$x" "$y" sleep 0.6 mousedown 1 sleep 0.15 mouseup 1
  sleep 0.3
}
save_slot_5() {
  open_screen save
  click_slot 5
}
save_slot_5
ss_before=$( (find "$write/ss" -type f 2>/dev/null || true) | wc -l)
# A key lost to a slow frame is given one more try, from closed menus.
if ! wait_for 5 logged "sample: voice post_save"; then
  hold Escape
  hold Escape
  sleep 1
  save_slot_5
fi
wait_for 10 logged "sample: voice post_save" || fail "the slot screen saved nothing"
wait_for 10 test -s "$saves/save006.dat" || fail "no save file for slot 5"
sleep 1
hold Return
sleep 1
# The save screen's picture: the separator lines between the rows.
open_screen save
xdotool mousemove 0 0
sleep 0.5
hold Print
wait_for 10 bash -c "[ \$( (find '$write/ss' -type f 2>/dev/null || true) | wc -l) -gt $ss_before ]" || fail "PrintScreen kept no picture"
hold Escape
sleep 1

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
load_slot_5() {
  open_screen load
  click_slot 5
}
load_slot_5
# A key lost to a slow frame is given one more try, from closed menus.
if ! wait_for 5 logged "sample: voice pre_load"; then
  hold Escape
  hold Escape
  sleep 1
  logged "sample: voice pre_load" || load_slot_5
fi
wait_for 10 logged "sample: voice pre_load" || fail "the load screen asked nothing"
sleep 0.5
hold y
wait_for 10 logged "sample: voice post_load" || fail "Y did not load slot 5"
wait_for 10 bash -c "[ \$(tr -d '\r' <'$log' | grep -c 'sample: garden') -ge 2 ]" ||
  fail "the load of slot 5 did not resume at its save point"
sleep 1

# On the save screen, slot 5 dragged onto slot 7 with Ctrl held: a copy, at once onto an empty slot.
read -r fx fy < <(item_centre 5)
read -r tx ty < <(item_centre 7)
drag_5_to_7() {
  open_screen save
  # One xdotool call for the whole gesture, so that no pause of the machine between calls lets Ctrl or the
  # button go: along the item first, so the drag starts inside it, then down to the destination in steps.
  local moves=() step
  for step in 1 2; do moves+=(mousemove --window "$window" $((fx + 12 * step)) "$fy" sleep 0.25); done
  for step in 1 2 3 4 5 6; do
    moves+=(mousemove --window "$window" $((fx + 24)) $((fy + (ty - fy) * step / 6)) sleep 0.25)
  done
  xdotool mousemove --window "$window" "$fx" "$fy" sleep 0.3 keydown ctrl sleep 0.2 mousedown 1 sleep 0.3 \
    "${moves[@]}" sleep 0.3 mouseup 1 sleep 0.2 keyup ctrl
}
sleep 1
drag_5_to_7
# A key lost to a slow frame is given one more try, from closed menus.
if ! wait_for 5 test -s "$saves/save008.dat"; then
  hold Escape
  hold Escape
  sleep 1
  drag_5_to_7
fi
wait_for 10 test -s "$saves/save008.dat" || fail "the drag with Ctrl copied nothing onto slot 7"
cmp -s "$saves/save006.dat" "$saves/save008.dat" || fail "slot 7 is no copy of slot 5"

# The Delete key on slot 5 and Y. The drop left the cursor on slot 7, two rows below slot 5 in its column;
# the arrows move it, since Xvfb's global pointer state does not follow a move made with no button held.
had_picture=0
[ -e "$saves/save006.bmp" ] && had_picture=1
sleep 0.5
step Up
step Up
hold Delete
sleep 0.5
hold y
wait_for 10 bash -c "[ ! -e '$saves/save006.dat' ]" || fail "Delete and Y left slot 5's save"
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
hold Escape
sleep 0.5
hold Escape
sleep 0.5

quit_by_closing
echo "velmo_slots: ok"
