#!/usr/bin/env bash
# Plays the sample as a player would, in a real window under Xvfb with its
# own home: on the title Up and Return choose "はじめから", then Return
# pages through the opening, the talk (its own warm band, each speaker's face
# beside the text, the last line in green) and the story until
# the story's choice, Down and Return take the second option, and the save
# point that follows writes the next automatic slot; one page is turned with
# two notches of the wheel. One page later F6, "セーブ", the key 2 and Return save into slot
# 11 on the slot screen. The next page offers a fight: Down and Return walk on to
# the field instead. Then it quits with Alt+F4 and Y and checks the save file (header,
# script variables, replay block) and the read record "save900.dat". A second
# run reads and raises the sample's party through the game data functions,
# then loads the automatic slot from its start script (`_LoadGameData`) and
# must reach the saved page; there F6, "ロード", Return and Y load slot 11 on
# the slot screen, which starts again at its save point and replays its
# pages, the garden's slow fade finished at once (a screenshot shows it,
# where the first run's screen showed it still dark); then F6 opens the system menu, whose "return to
# the title" entry, answered with Y, starts the opening again at "restart";
# then Alt+F4 and Y end it cleanly. A third run on the sample's own start
# script goes through the title as a player would: "ギャラリー" shows its
# first page, whose seen entry shows its picture; Page Down turns to the
# second page, whose entry of two pictures opens its item menu, and the
# first entry shows the room; Escape goes back to the start menu, whose
# "終了" asks (N keeps the title); "つづきから" opens the load screen, which
# loads the newest save; Alt+F4 and Y end it.
set -euo pipefail
exe=$1
sample=$2

name=velmo_story
source "$(dirname "$0")/headless.sh"
# The menu bar has its rows above the game's picture: a point of the picture is this much lower in the window.
# A display of our own.
start_display 141 190

# Screenshots are BMP; the text shows at once, so a Return on a page turns it (at a slower speed the first
# Return would finish the text instead).
game_home story '"CaptureFormat"=dword:00000000\n"TextSpeed"=dword:0000000c\n'


# run N: velmo started again on the same home, its output in stdoutN and stderrN, through the launcher.
run() {
  "$root/game/velmo" >"$root/stdout$1" 2>"$root/stderr$1" &
  game_pid=$!
  pass_launcher
}

# shots, shot_saved N: the screenshots in "ss"; more than N of them, the newest written whole (its size is
# the one its header gives).
shots() { (find "$write/ss" -name '*.bmp' 2>/dev/null || true) | wc -l; }
shot_saved() {
  local shot
  [ "$(shots)" -gt "$1" ] || return 1
  shot=$(ls -t "$write"/ss/*.bmp | head -1)
  python3 - "$shot" <<'PY'
import os, struct, sys
data = open(sys.argv[1], "rb").read()
sys.exit(0 if len(data) >= 6 and struct.unpack_from("<I", data, 2)[0] == os.path.getsize(sys.argv[1]) else 1)
PY
}
# shot_wall: Print takes a screenshot; prints the red of the room's wall above the message window in it (150
# on the picture itself), read from the 1024 x 576 BMP.
shot_wall() {
  local before shot
  before=$(shots)
  press Print "no screenshot was taken" shot_saved "$before" >&2
  shot=$(ls -t "$write"/ss/*.bmp | head -1)
  python3 - "$shot" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
offset = struct.unpack_from("<I", data, 10)[0]
width, height = struct.unpack_from("<ii", data, 18)
step = struct.unpack_from("<H", data, 28)[0] // 8
row = (width * step + 3) & ~3
x, y = 500, 100
yy = (abs(height) - 1 - y) if height > 0 else y
print(data[offset + yy * row + x * step + 2])
PY
}

# Where the pointer stands in the screen's corner, off the window.
corner="0 0 "

# moved_key KEY WHAT: KEY on a menu that keeps the pointer on its cursor; the pointer's move shows it took.
moved_key() {
  local at
  at=$(pointer)
  press "$1" "$2" pointer_moved_from "$at"
}
# window_y: the pointer's height in the window.
window_y() {
  local px py left top
  read -r px py < <(pointer)
  window_origin
  echo $((py - top))
}
# cursor_to N ITEM: Down or Up, each seen as ITEM's change, until ITEM (a command that tells the menu's item
# under its cursor, 0 while it sees none) says N.
cursor_to() {
  local item
  while :; do
    # A menu that tells its item by the pointer glides it there: the item is read once it rests.
    wait_until "$step_seconds" "the pointer never came to rest on the menu ($2)" pointer_rests
    # item_of fails in its own subshell: the run ends here then, with what it said.
    item=$(item_of "$2") || exit 1
    [ "$item" -ne "$1" ] || break
    if [ "$item" -lt "$1" ]; then
      press Down "Down did not move the cursor towards item $1 ($2)" item_moved "$2" "$item"
    else
      press Up "Up did not move the cursor towards item $1 ($2)" item_moved "$2" "$item"
    fi
  done
}
# item_of ITEM: what ITEM says once it sees a cursor; item_moved ITEM OLD: it sees the cursor elsewhere.
item_of() {
  local until=$((SECONDS + step_seconds)) item
  while item=$("$1"); [ "$item" -eq 0 ]; do
    [ "$SECONDS" -lt "$until" ] || fail "no cursor on the menu ($1)"
    sleep 0.1
  done
  echo "$item"
}
item_moved() { local item; item=$("$1"); [ "$item" -ne 0 ] && [ "$item" -ne "$2" ]; }
# menu_entry WHAT CHECK...: Return on the system menu's entry, with the pointer off the window first (over
# the screen that opens, it would choose what it hovers over).
menu_entry() {
  local what=$1; shift
  wait_until "$step_seconds" "the pointer did not stay in the screen's corner" corner_rest
  press Return "$what" "$@"
}
# A screen of slots opens with the pointer put on its cursor.
slot_screen_open() { pointer_moved_from "$corner"; }
# slot_item: the slot screen's item (0 to 9: five rows of the left column, then of the right) under the
# pointer, which the screen keeps on its cursor; -1 off the grid. The grid at the window's 1024 x 576.
slot_item() {
  local px py top left
  read -r px py < <(pointer)
  window_origin
  local x=$((px - left - 204)) y=$((py - top - 92))
  if [ "$x" -lt 0 ] || [ "$x" -ge 720 ] || [ "$y" -lt 0 ] || [ "$y" -ge 440 ]; then echo -1; return; fi
  echo $((x / 360 * 5 + y / 88))
}
# slot_cursor_first: the arrows take the slot screen's cursor to the page's first slot.
slot_cursor_first() {
  local item
  while wait_until "$step_seconds" "the pointer never came to rest on the slot screen" pointer_rests
    item=$(slot_item); [ "$item" -ne 0 ]; do
    [ "$item" -ge 0 ] || fail "the slot screen's cursor is off its grid"
    if [ "$item" -ge 5 ]; then
      moved_key Left "Left did not move the slot screen's cursor"
    else
      moved_key Up "Up did not move the slot screen's cursor"
    fi
  done
}
# slot_lit: the page's first slot shows the lit bar of the screen's cursor (the screen takes keys).
slot_lit() { [ "$(screen_count bar 210 $((96 + menu_rows)) 560 $((176 + menu_rows)))" -gt 3000 ]; }
# mio_stands: Mio's pink dress shows left of the middle, where the talk placed her.
mio_stands() {
  local r g b
  read -r r g b < <(screen_pixel 256 $((300 + menu_rows)))
  [ "$r" -gt 170 ] && [ "$g" -lt 115 ] && [ "$b" -gt 105 ]
}
# talk_band: the talk's own message band, warm where the plain one is a pale grey (a point right of the text).
talk_band() {
  local r g b
  read -r r g b < <(screen_pixel 900 $((527 + menu_rows)))
  [ "$r" -gt 190 ] && [ $((r - b)) -gt 60 ]
}
# face_shows pink|blue: the corner of Mio's (pink) or Ken's (blue) face picture beside the text, at the band's
# left end.
face_shows() {
  local r g b
  read -r r g b < <(screen_pixel 6 $((502 + menu_rows)))
  case "$1" in
    pink) [ "$r" -gt 180 ] && [ "$g" -lt 120 ] && [ "$b" -gt 100 ] && [ "$b" -lt 160 ] ;;
    blue) [ "$r" -lt 100 ] && [ "$b" -gt 160 ] ;;
  esac
}
# green_line: the talk's last line is written in the light green its font asks for.
green_line() { [ "$(screen_count heading 200 $((452 + menu_rows)) 600 $((512 + menu_rows)))" -gt 150 ]; }
# garden_more N: the garden has begun more than N times.
garden_more() { logged_more "sample: garden" "$1"; }

run ""
start_from_title
window=$(game_window) || fail "no window"
# The pointer away from the window, so it hovers over no choice.
xdotool mousemove 0 0

# The talk has its own warm band under the text and no frame; each speaker's face shows beside the text, and
# Mio's last line is written in green.
wait_until $((step_seconds * 3)) "the talk showed no first page" logged "sample: page talk 1"
wait_until "$step_seconds" "the talk's band is not its own" talk_band
wait_until "$step_seconds" "Mio's face did not show beside her line" face_shows pink
press Return "the talk's first page did not turn" face_shows blue
wait_until "$step_seconds" "the talk's second page was not Ken's" logged "sample: page talk 2"
press Return "the talk's second page did not turn" green_line
wait_until "$step_seconds" "Mio's face did not show beside her last line" face_shows pink

# The opening runs by itself; each page waits for Return until the choice is shown. The story's first page
# is turned by the wheel towards the player instead: two notches, since the page turns once the wheel has
# gone further than one notch.
wheeled=0
while ! logged "sample: choice"; do
  ended && fail "velmo ended before the choice"
  # The opening runs by itself before the first page: on a loaded machine that takes a while.
  [ "$(log_count "sample: page")" -gt 0 ] ||
    wait_until $((step_seconds * 3)) "the story showed no page" logged "sample: page"
  pages=$(log_count "sample: page")
  if [ "$wheeled" -eq 0 ] && logged "sample: page top 1"; then
    page_turned "$pages" && fail "the story's first page turned by itself"
    xdotool mousemove --window "$window" 500 $((150 + menu_rows)) click --repeat 2 --delay 50 5 mousemove 0 0
    wait_until "$step_seconds" "the wheel did not turn the story's first page" page_turned "$pages"
    wheeled=1
  else
    press Return "page $pages did not turn" page_turned "$pages"
  fi
done
[ "$wheeled" -eq 1 ] || fail "the wheel was never used"

# The garden comes out of a black veil over three seconds of real time: a watch of the wall's pixel from the
# choice on sees it dark. (One look taken after the choice, a screenshot once the save is written, or a loop of
# looks that each started programs came too late on a loaded machine, with the veil already gone.)
wall_watch=
stop_wall_watch() { [ -z "$wall_watch" ] || kill "$wall_watch" 2>/dev/null || true; wall_watch=; }
cleanup_steps+=(stop_wall_watch)
: >"$work/wall_reds"
pixel_watch 500 $((100 + menu_rows)) "$work/wall_reds" &
wall_watch=$!
choose 1 "the second option did not go to the garden" logged "sample: garden"
wall_veiled() { awk '$1 >= 0 && $1 < 120 { found = 1 } END { exit !found }' "$work/wall_reds"; }
wait_until "$step_seconds" "the garden showed at once when played (no dark wall under its veil)" wall_veiled
stop_wall_watch
echo "velmo_story: the wall's red from the choice on: $(awk '$1 >= 0' "$work/wall_reds" | sort -n | head -1) at its darkest"
save="$write/save/save101.dat"
wait_until "$step_seconds" "no save file in $write/save" test -s "$save"
wait_until "$step_seconds" "the garden's veil did not clear" wall_shows

# One page further the player saves from the system menu: F6, "セーブ", the key 2 for the second page
# and Return on its first slot, slot 11; the slot is empty, so nothing is asked and the notice follows,
# closed with Return. The keys leave the pointer where the screen put it, on the cursor.
pages=$(log_count "sample: page")
press Return "the garden's first page did not turn" logged_more "sample: page" "$pages"
slot_save="$write/save/save011.dat"
system_menu 1
menu_entry "\"セーブ\" did not open the save screen" slot_screen_open
press 2 "the key 2 did not turn the save screen to its second page" slot_page 2
slot_cursor_first
wait_until "$step_seconds" "the save screen's cursor was never lit" slot_lit
press Return "the slot screen saved nothing" logged "sample: voice post_save"
wait_until "$step_seconds" "no save file for slot 11" test -s "$slot_save"
# The notice takes the slot screen's place over the dimmed story; Return closes it.
wait_until "$step_seconds" "no notice after the save" notice_shown 2
press Return "Return did not close the save's notice" wall_shows

# The next page offers the fight: Down and Return take "Walk on" (velmo_battle fights the sample's
# battle), and the story goes on to the field without a battle.
press Return "the garden's second page did not lead to the fight" logged "sample: battle choice"
choose 1 "\"Walk on\" did not go on to the field" logged "sample: field"
if logged "^sample: battle$"; then fail "\"Walk on\" started a battle"; fi

quit_by_closing

python3 - "$save" "$log" <<'PY' || fail "the save is wrong"
import struct, sys, zlib
save, log = sys.argv[1:3]
data = open(save, "rb").read()
assert data[:2] == b"ZF", "not a ZF block"
body = zlib.decompress(data[12:], -15)
size, version = struct.unpack_from("<II", body, 0)
assert size == len(body), f"header size {size} for a body of {len(body)}"
assert version == 5, f"version {version}"
text = lambda at, n: body[at:at + n].split(b"\0")[0].decode()
assert text(16, 48) == "Velmo" and text(64, 16) == "release", "product or build tag"
assert text(80, 64) == "The garden", f"caption {text(80, 64)!r}"
assert text(144, 32) == "story" and text(176, 32) == "garden", f"resume point {text(144, 32)}:{text(176, 32)}"
at = 208
(length,) = struct.unpack_from("<I", body, at)
block = body[at + 4:at + 4 + length]
at += 4 + length
assert block[:4] == b"SCR ", "no script variables"
(total,) = struct.unpack_from("<I", block, 8)
names, pos = {}, 12
while pos < total:
    end = block.index(b"\0", pos)
    names[block[pos:end].decode()] = struct.unpack_from("<q", block, end + 1)[0]
    pos = end + 9
assert names.get("Result") == 1, f"Result {names.get('Result')} (the second option is 1)"
assert names.get("MusicNo") == 1, f"MusicNo {names.get('MusicNo')} (the room's music at the save point)"
(length,) = struct.unpack_from("<I", body, at)
replay = body[at + 4:at + 4 + length]
assert at + 4 + length == len(body), "bytes after the replay block"
rversion, pages, count = struct.unpack_from("<III", replay, 0)
assert pages == 0, f"{pages} pages to replay for a save made at its save point"
assert len(replay) == 12 + 8 * count, "the replay block's count"
lines = open(log, "rb").read().decode("cp932", "replace")
assert "sample: choice" in lines
print("velmo_story: save", save.rsplit("/", 1)[-1], "caption", text(80, 64), "Result", names["Result"],
      "variables", len(names), "replay pages", pages)
PY
# The slot saved from the slot screen carries for its replay the two pages shown since the save point.
python3 - "$slot_save" <<'PY' || fail "the slot screen's save is wrong"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:2] == b"ZF", "not a ZF block"
body = zlib.decompress(data[12:], -15)
text = lambda at, n: body[at:at + n].split(b"\0")[0].decode()
assert text(80, 64) == "The garden", f"caption {text(80, 64)!r}"
at = 208
(length,) = struct.unpack_from("<I", body, at)
at += 4 + length
(length,) = struct.unpack_from("<I", body, at)
replay = body[at + 4:at + 4 + length]
rversion, pages, count = struct.unpack_from("<III", replay, 0)
assert pages == 2, f"{pages} pages to replay (two pages were shown after the save point)"
print("velmo_story: slot 11 caption", text(80, 64), "replay pages", pages)
PY
# The music, voices and sounds the story names are the sample's own: none is missing.
missing=$(tr -d '\r' <"$log" | grep "is not found" | grep -Ei 'bgm0[12]a|mio00[12]|rain' || true)
[ -z "$missing" ] || fail "the sample misses files its story names: $missing"

# The pages read in this run are kept for the next one.
read_record="$write/save/save900.dat"
[ -s "$read_record" ] || fail "no read record $read_record"

# The pictures the opening showed are marked seen in the title's flag file, scrambled with the sample's key.
flags="$write/save/save990.dat"
[ -s "$flags" ] || fail "no seen-flag file $flags"
logged "sample: title data true" || fail "the title's data did not load"
python3 - "$flags" "$sample/data/TitleKey.dat" <<'PY' || fail "the seen-flag file is wrong"
import struct, sys
data = open(sys.argv[1], "rb").read()
key = struct.unpack("<I", open(sys.argv[2], "rb").read(4))[0]
mode, seed = struct.unpack_from("<II", data)
assert mode == 2, f"mode {mode}"
payload = bytearray(data[8:])
v = seed
for i in range(len(payload) // 4):
    if i % 256 == 0:
        v = ~v & 0xFFFFFFFF
    v = (v + key) & 0xFFFFFFFF
    struct.pack_into("<I", payload, 4 * i, struct.unpack_from("<I", payload, 4 * i)[0] ^ v)
parts = [p.decode() for p in bytes(payload).split(b"\0")[:-1]]
assert {"title", "bird", "room"} <= set(parts), f"seen: {parts}"
print("velmo_story: seen", parts)
PY

# A second run whose start script loads the newest automatic slot at once: the load runs after the script
# call that asked for it, and the story goes on at the saved page.
mv "$log" "$log.first"
cat >"$root/game/script/start.scb" <<'LUA'
print("story test: start")
local frame, entered = 0, "top"
function _start_exist_(label) return label == "top" or label == "restart" end
function _start_jump_(label)
  frame, entered = 0, label
  print("story test: start at " .. label)
end
function _start_loop_(label)
  frame = frame + 1
  if frame == 2 and entered == "top" then
    -- A battle built and ended again: no stage gave it a field to show yet, and it never ran.
    print("story test: battle " .. tostring(create_battle_("battle")) .. " " .. tostring(show_battle_()))
    -- Then the sample's first stage: the sample field with its grid and camera, the party, the
    -- monsters and the hot spot.
    print("story test: stage " .. tostring(load_battle_stage_(1, false)))
    -- Shown and started: the camera on the first party member, the entrances, the record opened.
    print("story test: shown " .. tostring(show_battle_()) .. " " .. tostring(run_battle_()))
    terminate_battle_()
    -- The party of the sample's tables, read and changed through the game data functions.
    local before = get_mk_data_i_(MKD_UnitInfo, 1, UINF_Level, 0, 0)
    local status = set_mk_data_i_(MKD_UnitInfo, 25, 1, UINF_Exp, 0, 0)
    print("story test: party " .. get_mk_data_i_(MKD_UnitCount, 0, 0, 0, 0) .. " " ..
          get_mk_data_s_(MKD_RaceInfo, 2, RINF_Specter, 0, 0) .. " " .. get_mk_data_s_(MKD_RaceInfo, 4, RINF_Specter, 0, 0) ..
          " level " .. before .. " " .. status .. " " ..
          get_mk_data_i_(MKD_UnitInfo, 1, UINF_Level, 0, 0) .. " of " .. get_mk_data_i_(MKD_LevelLimit, 0, 0, 0, 0) ..
          " result " .. get_mk_data_i_(MKD_LatestBattle, 0, 0, 0, 0))
    print("story test: loading")
    _LoadGameData(-1, false)
  end
  return nil
end
LUA
run 2
# A start, a stage built and a load each take a while on a loaded machine (longer still sanitized).
wait_until $((step_seconds * 3)) "the second run's start script did not run" logged "story test: loading"
# The apprentice, the mage, the lancer and the monk in the party with the water and earth spirits as its monster
# companions (the slime, the bat and the sprout monsters), the apprentice from level 1 to 3 by 25 experience points.
logged "story test: party 6 1 1 level 1 1 3 of 50 result -2" || fail "the game data functions gave other answers"
logged "story test: battle true false" || fail "the story's battle functions gave other answers"
logged "story test: stage true" || fail "the sample's first stage did not load"
logged "story test: shown true true" || fail "the sample's first stage was not shown and run"
# Nothing went wrong while the stage loaded, was shown and started: its map, grid, units and spots.
stage_errors=$(tr -d '\r' <"$log" | sed -n '/^story test: battle /,/^story test: shown /p' | grep "error:" || true)
[ -z "$stage_errors" ] || fail "errors while the sample's first stage loaded: $stage_errors"
wait_until $((step_seconds * 3)) "the load did not reach the saved page" logged "sample: garden"
window=$(game_window) || fail "no window"
# The garden's veil, played again from the save point, clears first; Mio stands in the garden as she did
# when the slot was saved.
wait_until "$step_seconds" "the loaded garden's veil did not clear" wall_shows
wait_until "$step_seconds" "Mio does not stand in the loaded garden" mio_stands

# F6, "ロード", Return and Y load the slot the first run saved from the slot screen (the load screen opens
# on the page of the newest save, its cursor on slot 11): the story starts again at its save point and
# replays the pages shown after it.
gardens=$(log_count "sample: garden")
system_menu 2
menu_entry "\"ロード\" did not open the load screen" slot_screen_open
wait_until "$step_seconds" "the load screen's cursor was never lit" slot_lit
press Return "the load screen asked nothing" logged "sample: voice pre_load"
answer y "Y did not load slot 11" logged "sample: voice post_load"
wait_until $((step_seconds * 3)) "the load of slot 11 did not start at its save point" garden_more "$gardens"
# The replay finished the garden's fade at once: the wall shows in full on the first look.
loaded=$(shot_wall)
echo "velmo_story: the wall's red after the load: $loaded"
[ "$loaded" -gt 130 ] || fail "the loaded page still fades in (red $loaded)"
mio_stands || fail "Mio does not stand in the garden of slot 11"
if tr -d '\r' <"$log" | grep -q "the replay ends here\|the script ended before the replay"; then
  fail "the replay of slot 11 did not reach its page"
fi
ended && fail "velmo ended after loading slot 11"

# F6 opens the system menu over the loaded page; its fifth entry returns to the title after a question,
# and Y answers it: the start script begins again at "restart", with the story's hooks around the command.
system_menu 5
press Return "the system menu's title entry asked nothing" logged "sample: voice pre_restart"
answer y "Y to the question did not restart at \"restart\"" logged "story test: start at restart"
wait_until "$step_seconds" "the restart's hook did not run" logged "sample: voice post_restart"
quit_by_closing

# 3. The sample's own start script again: the title.
cp "$sample/script/start.scb" "$root/game/script/start.scb"
mv "$log" "$log.second"
run 3
wait_until $((step_seconds * 3)) "the third run did not show the title" logged "sample: title shown"
window=$(game_window) || fail "no window"

# title_item: which of the title's four items (1 to 4, 52 pixels apart) the key cursor is on, from the
# pointer the title keeps on it.
title_item() { echo $((($(window_y) - 289 + 26) / 52 + 1)); }
# gallery_balloon: the balloon of the gallery's entry (the same place on both pages) shows; sky_shows: the
# title's sky, not the room's wall, shows above.
gallery_balloon() { local r g b; read -r r g b < <(screen_pixel 592 $((178 + menu_rows))); [ "$r" -gt 200 ] && [ "$g" -gt 200 ] && [ "$b" -gt 200 ]; }
no_gallery_balloon() { ! gallery_balloon && [ "$(screen_count drawn)" -gt 200000 ]; }
sky_shows() { local r g b; read -r r g b < <(screen_pixel 500 $((100 + menu_rows))); [ "$b" -gt $((r + 30)) ]; }
# picture_sky: the title's sky in full, a gallery picture (the gallery dims it to half); room_shows: the room's
# wall in full.
picture_sky() { local r g b; read -r r g b < <(screen_pixel 500 $((100 + menu_rows))); [ "$b" -gt 160 ] && [ "$b" -gt $((r + 60)) ]; }
room_shows() { local r g b; read -r r g b < <(screen_pixel 500 $((100 + menu_rows))); [ "$r" -gt 130 ] && [ "$r" -gt "$b" ]; }
# The title drops keys and left presses for a tenth of a second of its own time each time a script wakes it
# (`ActiveMouse`, after every label and picture): a key is sent only once the title shows that more of its
# time has gone by since.
# gallery_awake: the pointer on the gallery's background, then on its entry until the entry's balloon shows,
# which the gallery does after half a second of hovering. (Off the entry first: a balloon that shows at once
# was due before the gallery woke.) It leaves the pointer on the entry.
gallery_awake() {
  xdotool mousemove --window "$window" 900 300
  wait_until "$step_seconds" "the gallery's balloon stayed with the pointer off its entry" no_gallery_balloon
  xdotool mousemove --window "$window" 512 $((267 + menu_rows))
  wait_until "$step_seconds" "the gallery showed no balloon over its entry ($1)" gallery_balloon
}
# menu_at_rest: the start menu's first button has slid in (its shadow where it comes to rest, beside the
# full sky, not the gallery's dimmed one), which takes it over half a second from its rebuilding.
menu_at_rest() {
  local r g b
  read -r r g b < <(screen_pixel 229 $((280 + menu_rows)))
  [ "$r" -ge 45 ] && [ "$r" -le 80 ] && [ "$b" -ge 95 ] && [ "$b" -le 130 ] || return 1
  read -r r g b < <(screen_pixel 300 $((280 + menu_rows)))
  [ "$b" -gt 150 ]
}
# title_to N: the key cursor on the title's Nth item. Up first, from the pointer on the title's sky: it
# takes an item whether the title has a cursor yet or not.
title_to() {
  # Back from a label the title takes the pointer afresh: on its sky, over no item.
  xdotool mousemove --window "$window" 900 60
  moved_key Up "the title's key cursor took no item"
  cursor_to "$1" title_item
}

# labels_shown: each of the start menu's four buttons shows its label beside its mark: light ink over the
# button's blue where a mark alone never reaches (the right half of the three long labels, the first
# character of "終了").
labels_shown() {
  local counts=() row n
  for row in 0 1 2; do counts+=(164 $((256 + 52 * row + menu_rows)) 212 $((280 + 52 * row + menu_rows))); done
  counts+=(114 $((256 + 156 + menu_rows)) 130 $((280 + 156 + menu_rows)))
  for n in $(screen_count light "${counts[@]}"); do [ "$n" -gt 8 ] || return 1; done
}
# caption_rect: where the gallery's page caption stands; its look tells the pages apart.
caption_rect=(64 $((40 + menu_rows)) 320 $((80 + menu_rows)))

# "ギャラリー": its first page shows the title picture, seen in the first run; Up reaches it, Return shows it.
wait_until "$step_seconds" "the title's buttons did not come to rest" menu_at_rest
labels_shown || fail "the title's buttons show no labels"
title_to 3
backs=$(log_count "sample: title back")
press Return "the gallery did not open on its first page" logged "sample: title mode 1 page 1"
wait_until "$step_seconds" "the gallery's first page did not wake" logged_more "sample: title back" "$backs"
gallery_awake "first page"
# From the background below the entry (over no item), Up takes the entry.
xdotool mousemove --window "$window" 512 $((420 + menu_rows))
moved_key Up "the gallery's key cursor took no entry"
wait_until "$step_seconds" "the pointer never came to rest on the gallery's entry" pointer_rests
backs=$(log_count "sample: title back")
first_caption=$(screen_hash "${caption_rect[@]}")
press Return "the gallery's first entry was not chosen" logged "sample: title entry 0"
wait_until "$step_seconds" "the gallery's first entry showed no picture" logged "sample: gallery shows title"
# The picture stays, whole and undimmed, until the player goes on: still there after three seconds of
# frames, then Return takes the gallery back; Page Down turns to the second page.
wait_until "$step_seconds" "the gallery's picture did not show in full" picture_sky
start=$(frames_drawn)
sleep 3
wait_until "$step_seconds" "the game drew no frames under the gallery's picture" frames_since "$start" 3
logged "sample: gallery done" && fail "the gallery's picture went by itself"
picture_sky || fail "the gallery's picture did not stay"
press Return "the gallery did not come back after its picture" logged_more "sample: title back" "$backs"
gallery_awake "back from the title picture"
backs=$(log_count "sample: title back")
press Next "Page Down did not turn the gallery's page" logged "sample: title mode 1 page 2"
wait_until "$step_seconds" "the gallery's second page did not wake" logged_more "sample: title back" "$backs"
gallery_awake "second page"
[ "$(screen_hash "${caption_rect[@]}")" != "$first_caption" ] || fail "the gallery's pages look alike"
xdotool mousemove --window "$window" 512 $((420 + menu_rows))
moved_key Up "the gallery's second page took no entry"
wait_until "$step_seconds" "the pointer never came to rest on the gallery's entry" pointer_rests
at=$(pointer)
press Return "the gallery's second page entry was not chosen" logged "sample: title entry 1"
# Its item menu (it puts the pointer on its cursor): the room, then the bird, both seen; Return takes the room.
wait_until "$step_seconds" "the entry's item menu did not open" pointer_moved_from "$at"
wait_until "$step_seconds" "the pointer never came to rest on the item menu's cursor" pointer_rests
backs=$(log_count "sample: title back")
press Return "the item menu's first entry was not chosen" logged "sample: title part 0"
wait_until "$step_seconds" "the item menu's entry showed no picture" logged "sample: gallery shows room"
wait_until "$step_seconds" "the room's picture did not show" room_shows
dones=$(log_count "sample: gallery done")
press Return "the room's picture did not end" logged_more "sample: gallery done" "$dones"
wait_until "$step_seconds" "the gallery did not come back after the room" logged_more "sample: title back" "$backs"
wait_until "$step_seconds" "the gallery did not show again after the room" sky_shows
gallery_awake "back from the room"
# Escape: back to the start menu.
menus=$(log_count "sample: title mode 0")
press Escape "Escape did not leave the gallery" logged_more "sample: title mode 0" "$menus"

# "終了" asks; N keeps the title, whose start menu comes in again.
wait_until "$step_seconds" "the title's buttons did not come to rest after the gallery" menu_at_rest
title_to 4
menus=$(log_count "sample: title mode 0")
press Return "the title's quit asked nothing" logged "sample: voice pre_quit"
logged "sample: title quit" || fail "the title's fourth button did not quit"
press n "N did not keep the title" logged_more "sample: title mode 0" "$menus"
ended && fail "velmo ended although the quit was refused"
# The question was a window of its own: the keys go to the game's window again.
wait_until "$step_seconds" "the game's window did not take the focus back" focused "$window"
wait_until "$step_seconds" "the title's buttons did not come to rest after the question" menu_at_rest

# "つづきから" opens the load screen, on the newest save; Return chooses it and Y loads it.
# Return clicks where the key cursor put the pointer; the load screen then puts it on its own cursor.
title_to 2
at=$(pointer)
press Return "the title's second button did not open the load screen" logged "sample: title continue"
wait_until "$step_seconds" "the load screen did not open over the title" pointer_moved_from "$at"
wait_until "$step_seconds" "the load screen's cursor was never lit" slot_lit
press Return "the load screen opened from the title asked nothing" logged "sample: voice pre_load"
answer y "the load from the title did not reach the saved page" logged "sample: garden"

quit_by_closing
echo "velmo_story: ok"
