#!/usr/bin/env bash
# Damaged save files cost the player nothing else: the sample is played to the garden, whose save point
# writes the automatic slot and the global save; F6, "セーブ" and slot 5 save there. Alt+F4 and Y end the
# program. Then the global save (save980) and a copy of slot 5 put in slot 3 each get one byte of their
# packed data changed so that they still unpack, to data of their own length (without the check value
# behind the block they would read as other games), and the read and choice records get their check values
# changed. A second run takes "つづきから" on the title: the load screen lists slot 3 as unreadable (the log
# names its file and why), slot 5 loads with Y and resumes in the garden, the log says once that the global
# save was set aside, and the read record is kept as it is when the next page shows.
set -euo pipefail
exe=$1
sample=$2

name=velmo_damaged_saves
source "$(dirname "$0")/headless.sh"
start_display "${VELMO_DISPLAY_FIRST:-741}" "${VELMO_DISPLAY_LAST:-790}"

game_home damaged
saves="$write/save"

# A failure also tells the save folder's files with their sizes.
fail_details() {
  echo "$name: the save folder holds:"
  ls -l "$saves" 2>/dev/null || true
}

click_slot() {
  local x y slot=$1; shift
  read -r x y < <(item_centre "$slot")
  click "$x" "$y" "$@"
}

start_opening
eval "$(xdotool getwindowgeometry --shell "$window")"
source "$(dirname "$0")/slot_grid.sh"

# The garden: its save point writes the automatic slot and the global save.
page_to_choice
choose 1 "the garden was never reached" logged "sample: page garden 1"
wait_until "$step_seconds" "the save point wrote no automatic save" test -s "$saves/save101.dat"
wait_until "$step_seconds" "the save point wrote no global save" test -s "$saves/save980.dat"
wait_until "$step_seconds" "the garden's veil did not clear" wall_shows

# F6, "セーブ" and slot 5: an empty slot saves at once; Return closes the notice.
system_menu 1
slot_screen "セーブ"
click_slot 5 "slot 5 was not saved" logged "sample: voice post_save"
wait_until "$step_seconds" "no save file for slot 5" test -s "$saves/save006.dat"
wait_until "$step_seconds" "no notice after the save" notice_shown
press Return "the save's notice did not close" wall_shows
quit_by_closing

# The damage: one byte of the packed data of the global save and of a copy of slot 5 in slot 3, chosen so
# that the block still unpacks whole to data of its length and the save's lengths stay as they were; the
# last byte (of the check value) of each reading record.
cp "$saves/save006.dat" "$saves/save004.dat"
for record in save900.dat save901.dat; do
  [ -s "$saves/$record" ] || fail "the first run wrote no $record"
done
python3 - "$saves/save980.dat" "$saves/save004.dat" "$saves/save900.dat" "$saves/save901.dat" <<'PY' || fail "the saves could not be damaged as planned"
import struct, sys, zlib
def splits(body):
    """The save's lengths fit its body: header, block length and block, replay length and replay."""
    if len(body) < 216:
        return False
    block, = struct.unpack_from("<I", body, 208)
    if 216 + block > len(body):
        return False
    replay, = struct.unpack_from("<I", body, 212 + block)
    return 216 + block + replay == len(body)
def unpacks_alike(data, block):
    unpacked, packed = struct.unpack_from("<II", block, 4)
    d = zlib.decompressobj(-15)
    try:
        out = d.decompress(block[12:12 + packed])
    except zlib.error:
        return False
    # The stream ends where the block does, to other data of the same length and the same header.
    return d.eof and not d.unused_data and len(out) == unpacked and out != data and out[:208] == data[:208] \
        and splits(out)
for path in sys.argv[1:3]:
    block = bytearray(open(path, "rb").read())
    unpacked, packed = struct.unpack_from("<II", block, 4)
    assert len(block) == 12 + packed + 4, f"{path}: no check value behind the block"
    data = zlib.decompressobj(-15).decompress(bytes(block[12:12 + packed]))
    assert zlib.crc32(data) == struct.unpack_from("<I", block, 12 + packed)[0], f"{path}: the check value is not the data's"
    assert splits(data), f"{path}: the save does not split"
    for at in range(12 + packed - 1, 12, -1):
        for bit in range(8):
            block[at] ^= 1 << bit
            if unpacks_alike(data, bytes(block)):
                open(path, "wb").write(block)
                print(f"velmo_damaged_saves: {path}: byte {at} bit {bit} changed; it unpacks to other data")
                break
            block[at] ^= 1 << bit
        else:
            continue
        break
    else:
        raise SystemExit(f"{path}: no byte change that still unpacks")
for path in sys.argv[3:]:
    record = bytearray(open(path, "rb").read())
    record[-1] ^= 0x5A
    open(path, "wb").write(record)
PY
read_record=$(od -An -tx1 "$saves/save900.dat")

# A fresh start (its log a new one): "つづきから" (the second entry of the title) opens the load screen.
continue_from_title

# The slot table read the check values as it listed the slots: slot 3 is shown as unreadable.
logged "saveload:LoadSlotTable: error. .*save004.dat: it is damaged: its check value does not match its data; the slot is shown empty" ||
  fail "the load screen listed damaged slot 3 without saying so"
[ "$(log_count "LoadSlotTable: error")" -eq 1 ] || fail "the slot table refused more than slot 3"

# Slot 5 loads with the global save damaged, and the story resumes at the garden's save point.
gardens=$(log_count "sample: page garden 1")
click_slot 5 "the load screen asked nothing for slot 5" logged "sample: voice pre_load"
answer y "Y did not load slot 5" logged "sample: voice post_load"
wait_until "$step_seconds" "the load of slot 5 did not resume in the garden" logged_more "sample: page garden 1" "$gardens"
# The first reader of the global save in this run says it (a new game's flags, or this load).
logged "saveload:Load[A-Za-z]*: error. .*save980.dat: it is damaged: its check value does not match its data; it is set aside" ||
  fail "the log did not say that the damaged global save was set aside"
[ "$(log_count "save980.dat")" -eq 1 ] || fail "the damaged global save was logged more than once"
logged "LoadGameData: error. .*save006" && fail "slot 5 was refused"

# The next page marks the read record, which is damaged: logged by name and kept as it is.
wait_until "$step_seconds" "the garden's veil did not clear after the load" wall_shows
turn_page "the garden's second page did not show" logged "sample: page garden 2"
wait_until "$step_seconds" "the damaged read record was not logged" \
  logged "read record: .*save900.dat cannot be read: its check value does not match its entries"
[ "$(od -An -tx1 "$saves/save900.dat")" = "$read_record" ] || fail "the damaged read record was written over"

quit_by_closing
echo "velmo_damaged_saves: ok"
