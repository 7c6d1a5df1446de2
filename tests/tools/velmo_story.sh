#!/usr/bin/env bash
# Plays the sample as a player would, in a real window under Xvfb with its
# own home: on the title Down and Return choose "はじめから", then Return
# pages through the opening, the talk and the story until
# the story's choice, Down and Return take the second option, and the save
# point that follows writes the next automatic slot; one page is turned with
# the wheel. One page later F6, "セーブ", the key 2 and Return save into slot
# 11 on the slot screen. The next page offers a fight: Down and Return walk on to
# the field instead. Then it quits with Alt+F4 and Y and checks the save file (header,
# script variables, replay block) and the read record "save900.dat". A second
# run reads and raises the sample's party through the game data functions,
# then loads the automatic slot from its start script (`_LoadGameData`) and
# must reach the saved page; there F6, "ロード", Return and Y load slot 11 on
# the slot screen, which starts again at its save point and replays its
# pages, the garden's slow fade finished at once (a screenshot shows it,
# where the first run's showed it still dark); then F6 opens the system menu, whose "return to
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
menu_rows=22
# A display of our own.
start_display 141 190

root="$work/story"
mkdir -p "$root/game" "$root/home/Documents" "$root/home/.config/Feldspire/Velmo"
cp "$exe" "$root/game/velmo"
cp -r "$sample"/. "$root/game/"
export HOME="$root/home" XDG_DOCUMENTS_DIR="$root/home/Documents" XDG_CONFIG_HOME="$root/home/.config"
# No question at start; reading goes on while another window has the focus; screenshots are BMP.
printf '[HKEY_CURRENT_USER\\Software\\Feldspire\\Velmo\\main]\n"ConnectNetwork"=dword:00000000\n"PauseInactive"=dword:00000000\n"CaptureFormat"=dword:00000000\n' \
  >"$root/home/.config/Feldspire/Velmo/registry.txt"
log="$root/home/Documents/Feldspire/Velmo/Velmo.log"
write="$root/home/Documents/Feldspire/Velmo"

fail() {
  echo "velmo_story: $*" >&2
  [ -f "$log" ] && tr -d '\r' <"$log" | tail -60 >&2
  for err in "$root/stderr" "$root/stderr2" "$root/stderr3"; do
    [ -s "$err" ] && { echo "velmo_story: $err ends:" >&2; tail -40 "$err" >&2; }
  done
  echo "velmo_story: the write folder holds:" >&2
  find "$write" -type f >&2 2>/dev/null || true
  exit 1
}

# A key held long enough for a frame to see it. One xdotool call presses and releases: a second call
# started on a busy machine could hold the key past the game's half-second repeat delay.
press() {
  xdotool keydown "$1" sleep 0.15 keyup "$1"
}

# Each key is held for several frames: the menus read the keyboard's state once a frame.
hold() {
  xdotool keydown "$1" sleep 0.3 keyup "$1"
  sleep 0.3
}

# Print takes a screenshot into "ss"; shot_wall waits for the next one and prints the red of the room's
# wall above the message window (150 on the picture itself), read from the 1024 x 576 BMP.
shot_wall() {
  local before shot
  before=$(ls "$write"/ss/*.bmp 2>/dev/null | wc -l)
  xdotool key --clearmodifiers Print
  wait_for 20 bash -c "[ \$(ls '$write'/ss/*.bmp 2>/dev/null | wc -l) -gt $before ]" || fail "Print took no screenshot"
  shot=$(ls -t "$write"/ss/*.bmp | head -1)
  sleep 0.3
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

"$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
game_pid=$!
pass_launcher
wait_for 60 logged "sample: title shown" || fail "the start script did not show the title"
start_from_title || fail "the title's first button did not start the opening"
window=$(game_window) || fail "no window"
# The pointer away from the window, so it hovers over no choice.
xdotool mousemove 0 0

# The opening runs by itself; pages wait for Return until the choice is shown. Once the story has begun,
# one page is turned by a wheel notch towards the player instead.
wheeled=0
for _ in $(seq 400); do
  logged "sample: choice" && break
  kill -0 "$game_pid" 2>/dev/null || fail "velmo ended before the choice"
  if [ "$wheeled" -eq 0 ] && logged "sample: story"; then
    xdotool mousemove --window "$window" 4 $((4 + menu_rows)) click 5 mousemove 0 0
    wheeled=1
  else
    press Return
  fi
  sleep 0.35
done
[ "$wheeled" -eq 1 ] || fail "the wheel was never used"
logged "sample: choice" || fail "the story's choice was never reached"
sleep 1
press Down
sleep 0.3
press Return

save="$write/save/save101.dat"
wait_for 30 test -s "$save" || fail "no save file in $write/save"
# The garden comes out of a black veil over three seconds: just after the save point it is still dark.
live=$(shot_wall)
echo "velmo_story: the wall's red while the garden fades in: $live"
[ "$live" -lt 120 ] || fail "the garden showed at once when played (red $live)"
sleep 3

# One page further the player saves from the system menu: F6, "セーブ", the key 2 for the second page
# and Return on its first slot, slot 11; the slot is empty, so nothing is asked and the notice follows,
# closed with Return. The keys leave the pointer where it is, off the slot grid.
hold Return
sleep 1
slot_save="$write/save/save011.dat"
hold F6
sleep 0.5
# The menus put the pointer on their cursor, and a pointer over the slot grid would choose its cell.
xdotool mousemove 0 0
sleep 0.3
hold Return
sleep 0.5
hold 2
hold Return
wait_for 10 logged "sample: voice post_save" || fail "the slot screen saved nothing"
wait_for 10 test -s "$slot_save" || fail "no save file for slot 11"
sleep 0.5
hold Return
sleep 0.5

# The next page offers the fight: Down and Return take "Walk on" (velmo_battle fights the sample's
# battle), and the story goes on to the field without a battle.
for _ in $(seq 20); do
  logged "sample: battle choice" && break
  press Return
  sleep 0.5
done
logged "sample: battle choice" || fail "the garden offered no fight"
sleep 1
press Down
sleep 0.3
press Return
wait_for 30 logged "sample: field" || fail "\"Walk on\" did not go on to the field"
if logged "^sample: battle$"; then fail "\"Walk on\" started a battle"; fi
sleep 1

# Closing asks first; Y ends the program.
xdotool key --clearmodifiers alt+F4
wait_for 10 logged "sample: voice pre_quit" || fail "closing asked nothing"
sleep 0.5
press y
if ! wait_for 30 bash -c "! kill -0 $game_pid 2>/dev/null"; then
  cat "$root/stderr" >&2 2>/dev/null || true
  fail "velmo did not end"
fi
rc=0
wait "$game_pid" || rc=$?
game_pid=
[ "$rc" -eq 0 ] || fail "velmo exited with $rc"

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
    print("story test: stage " .. tostring(load_battle_stage_(1)))
    -- Shown and started: the camera on the first party member, the entrances, the record opened.
    print("story test: shown " .. tostring(show_battle_()) .. " " .. tostring(run_battle_()))
    terminate_battle_()
    -- The party of the sample's tables, read and changed through the game data functions.
    local before = get_mk_data_i_(MKD_UnitInfo, 1, UINF_Level, 0)
    local status = set_mk_data_i_(MKD_UnitInfo, 25, 1, UINF_Exp)
    print("story test: party " .. get_mk_data_i_(MKD_UnitCount, 0, 0, 0) .. " " ..
          get_mk_data_s_(MKD_RaceInfo, 2, RINF_Specter, 0) .. " " .. get_mk_data_s_(MKD_RaceInfo, 4, RINF_Specter, 0) ..
          " level " .. before .. " " .. status .. " " ..
          get_mk_data_i_(MKD_UnitInfo, 1, UINF_Level, 0) .. " of " .. get_mk_data_i_(MKD_LevelLimit, 0, 0, 0) ..
          " result " .. get_mk_data_i_(MKD_LatestBattle, 0, 0, 0))
    print("story test: loading")
    _LoadGameData(-1, false)
  end
  return nil
end
LUA
"$root/game/velmo" >"$root/stdout2" 2>"$root/stderr2" &
game_pid=$!
pass_launcher
wait_for 60 logged "story test: loading" || fail "the second run's start script did not run"
# The apprentice, the mage and the lancer in the party (the slime, the bat and the sprout monsters), the apprentice from level 1
# to 3 by 25 experience points.
logged "story test: party 3 1 1 level 1 1 3 of 50 result -2" || fail "the game data functions gave other answers"
logged "story test: battle true false" || fail "the story's battle functions gave other answers"
logged "story test: stage true" || fail "the sample's first stage did not load"
logged "story test: shown true true" || fail "the sample's first stage was not shown and run"
# Nothing went wrong while the stage loaded, was shown and started: its map, grid, units and spots.
stage_errors=$(tr -d '\r' <"$log" | sed -n '/^story test: battle /,/^story test: shown /p' | grep "error:" || true)
[ -z "$stage_errors" ] || fail "errors while the sample's first stage loaded: $stage_errors"
wait_for 30 logged "sample: garden" || fail "the load did not reach the saved page"
# The garden's veil, played again from the save point, clears first.
sleep 4
kill -0 "$game_pid" 2>/dev/null || fail "velmo ended after the load"
window=$(xdotool search --sync --onlyvisible --pid "$game_pid" 2>/dev/null | head -1) || true
[ -n "$window" ] || window=$(xdotool search --onlyvisible --name . | head -1)
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window" 2>/dev/null || true
xdotool mousemove 0 0

# F6, "ロード", Return and Y load the slot the first run saved from the slot screen (the load screen opens
# on the page of the newest save, its cursor on slot 11): the story starts again at its save point and
# replays the pages shown after it.
load_from_menu() {
  hold F6
  sleep 0.5
  hold Down
  xdotool mousemove 0 0
  sleep 0.3
  hold Return
  sleep 0.5
  hold Return
}
sleep 1
load_from_menu
# A key lost to a slow frame is given one more try, from closed menus.
if ! wait_for 5 logged "sample: voice pre_load"; then
  hold Escape
  hold Escape
  sleep 1
  logged "sample: voice pre_load" || load_from_menu
fi
wait_for 10 logged "sample: voice pre_load" || fail "the load screen asked nothing"
sleep 0.5
hold y
wait_for 10 logged "sample: voice post_load" || fail "Y did not load slot 11"
wait_for 10 bash -c "[ \$(tr -d '\r' <'$log' | grep -c 'sample: garden') -ge 2 ]" ||
  fail "the load of slot 11 did not start at its save point"
# The replay finished the garden's fade at once: the wall shows in full on the first look.
loaded=$(shot_wall)
echo "velmo_story: the wall's red after the load: $loaded"
[ "$loaded" -gt 130 ] || fail "the loaded page still fades in (red $loaded)"
sleep 1
if tr -d '\r' <"$log" | grep -q "the replay ends here\|the script ended before the replay"; then
  fail "the replay of slot 11 did not reach its page"
fi
kill -0 "$game_pid" 2>/dev/null || fail "velmo ended after loading slot 11"

# F6 opens the system menu over the loaded page; its fifth entry returns to the title after a question,
# and Y answers it: the start script begins again at "restart", with the story's hooks around the command.
title_from_menu() {
  hold F6
  sleep 0.5
  # The menu puts the pointer on its cursor; off the menu it chooses nothing by hovering.
  xdotool mousemove 0 0
  sleep 0.3
  for _ in 1 2 3 4; do hold Down; done
  hold Return
}
# The question's answer left the pointer over where the system menu opens: it goes back to the corner.
xdotool mousemove 0 0
sleep 1
title_from_menu
# A key lost to a slow frame is given one more try, from a closed menu.
if ! wait_for 5 logged "sample: voice pre_restart"; then
  hold Escape
  sleep 1
  logged "sample: voice pre_restart" || title_from_menu
fi
wait_for 10 logged "sample: voice pre_restart" || fail "the system menu's title entry asked nothing"
sleep 0.5
hold y
wait_for 10 logged "story test: start at restart" || fail "Y to the question did not restart at \"restart\""
wait_for 10 logged "sample: voice post_restart" || fail "the restart's hook did not run"
sleep 0.5

xdotool key --clearmodifiers alt+F4
sleep 0.5
press y
if ! wait_for 30 bash -c "! kill -0 $game_pid 2>/dev/null"; then
  cat "$root/stderr2" >&2 2>/dev/null || true
  fail "velmo did not end after the load"
fi
rc=0
wait "$game_pid" || rc=$?
game_pid=
[ "$rc" -eq 0 ] || fail "velmo exited with $rc after the load"

# 3. The sample's own start script again: the title.
cp "$sample/script/start.scb" "$root/game/script/start.scb"
mv "$log" "$log.second"
"$root/game/velmo" >"$root/stdout3" 2>"$root/stderr3" &
game_pid=$!
pass_launcher
wait_for 60 logged "sample: title shown" || fail "the third run did not show the title"
window=$(game_window) || fail "no window"

# "ギャラリー": its first page shows the title picture, seen in the first run; Up reaches it, Return shows it.
title_pointer "$window"
for _ in 1 2 3; do xdotool key Down; sleep 0.3; done
xdotool key Return
wait_for 10 logged "sample: title mode 1 page 1" || fail "the gallery did not open on its first page"
sleep 0.5
xdotool key Up
sleep 0.3
xdotool key Return
wait_for 10 logged "sample: title entry 0" || fail "the gallery's first entry was not chosen"
wait_for 10 logged "sample: gallery shows title" || fail "the gallery's first entry showed no picture"
# Back on the gallery after two seconds; Page Down turns to the second page.
sleep 3
xdotool key Next
wait_for 10 logged "sample: title mode 1 page 2" || fail "Page Down did not turn the gallery's page"
sleep 0.5
xdotool key Up
sleep 0.3
xdotool key Return
wait_for 10 logged "sample: title entry 1" || fail "the gallery's second page entry was not chosen"
# Its item menu: the room, then the bird, both seen; Return takes the room.
sleep 1
hold Return
wait_for 5 logged "sample: title part 0" || hold Return
wait_for 10 logged "sample: title part 0" || fail "the item menu's first entry was not chosen"
wait_for 10 logged "sample: gallery shows room" || fail "the item menu's entry showed no picture"
sleep 3
# Escape: back to the start menu.
xdotool key Escape
wait_for 10 logged "sample: title mode 0" || fail "Escape did not leave the gallery"

# "終了" asks; N keeps the title.
title_pointer "$window"
for _ in 1 2 3 4; do xdotool key Down; sleep 0.3; done
xdotool key Return
wait_for 10 logged "sample: title quit" || fail "the title's fourth button did nothing"
wait_for 10 logged "sample: voice pre_quit" || fail "the title's quit asked nothing"
sleep 0.5
hold n
sleep 1
kill -0 "$game_pid" 2>/dev/null || fail "velmo ended although the quit was refused"

# "つづきから" opens the load screen, on the newest save; Return chooses it and Y loads it.
title_pointer "$window"
xdotool key Down
sleep 0.3
xdotool key Down
sleep 0.3
xdotool key Return
wait_for 10 logged "sample: title continue" || fail "the title's second button did not open the load screen"
sleep 1
xdotool mousemove 0 0
sleep 0.3
hold Return
# The screen reads the keyboard once a frame: a key lost to a slow frame is given one more try.
wait_for 5 logged "sample: voice pre_load" || hold Return
wait_for 10 logged "sample: voice pre_load" || fail "the load screen opened from the title asked nothing"
sleep 0.5
hold y
wait_for 10 logged "sample: garden" || fail "the load from the title did not reach the saved page"
sleep 1

xdotool key --clearmodifiers alt+F4
sleep 0.5
press y
if ! wait_for 30 bash -c "! kill -0 $game_pid 2>/dev/null"; then
  cat "$root/stderr3" >&2 2>/dev/null || true
  fail "velmo did not end after the load from the title"
fi
rc=0
wait "$game_pid" || rc=$?
game_pid=
[ "$rc" -eq 0 ] || fail "velmo exited with $rc after the load from the title"
echo "velmo_story: ok"
