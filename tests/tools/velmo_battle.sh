#!/usr/bin/env bash
# The sample's first stage living in the running program: a start script of
# the run's own builds the battle, loads the stage, shows and runs it; the
# battle then lives frame by frame on top of the story until its turns decide
# it (the player ends each of its turns with Escape, Return on "turn end" and Return on "End turn ?"), and the script goes on with "BtlResult" and the battle record. The run
# checks that velmo stays up, that the battle's last frame stays on the screen
# (a Print screenshot is not one flat colour), that nothing logs an error, and
# ends velmo with SIGTERM.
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

# Screenshots are BMP.
game_home battle '"CaptureFormat"=dword:00000000\n'
cat >"$root/game/script/start.scb" <<'LUA'
print("battle test: start")
local frame = 0
function _start_exist_(label) return label == "top" end
function _start_jump_(label) frame = 0 end
function _start_loop_(label)
  frame = frame + 1
  if frame == 2 then
    local made = create_battle_("battle")
    local loaded = load_battle_stage_(1)
    local shown = show_battle_()
    local ran = run_battle_()
    print("battle test: running " .. tostring(made) .. " " .. tostring(loaded) .. " " .. tostring(shown) ..
          " " .. tostring(ran))
  elseif frame == 3 then
    -- The script goes on once the battle has ended.
    print("battle test: result " .. GetVar("BtlResult") .. " battles " .. get_mk_data_i_(MKD_CumulativeBattle, 0, 0, 0))
  end
  return nil
end
LUA

"$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
game_pid=$!
pass_launcher
wait_for 60 logged "battle test: running" || fail "the start script did not run the battle"
logged "battle test: running true true true true" || fail "the sample's first stage did not start"
game_window >/dev/null || fail "no window"
play_until 300 "battle test: result" || fail "the script did not go on after the battle"
logged "battle test: result 1 battles 1" || fail "the battle ended otherwise: $(tr -d '\r' <"$log" | grep 'battle test: result')"
window=$(game_window) || fail "no window"
xdotool mousemove --window "$window" 400 300

# The battle's last frame, captured into the story's layer "battle", stays on the screen: the picture is
# taken.
sleep 2
xdotool mousemove --window "$window" 500 320
sleep 1
# A drag on the ground and turns of the wheel reach the battle's grid cursor and camera control each
# frame; with no phase voting for them they take nothing, and the battle lives on undisturbed.
xdotool mousedown 1
sleep 0.2
xdotool mousemove --window "$window" 540 350
sleep 0.2
xdotool mousemove --window "$window" 580 380
sleep 0.2
xdotool mouseup 1
xdotool click 4
sleep 0.2
xdotool click 5
sleep 0.5
kill -0 "$game_pid" 2>/dev/null || fail "velmo ended while the battle ran"
xdotool key --clearmodifiers Print
wait_for 20 bash -c "ls '$write'/ss/*.bmp >/dev/null 2>&1" || fail "Print took no screenshot"
sleep 0.5
shot=$(ls -t "$write"/ss/*.bmp | head -1)
python3 - "$shot" <<'PY' || fail "the battle's screenshot is one flat colour"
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
# Nothing went wrong from the stage's load on, frame after frame.
errors=$(tr -d '\r' <"$log" | sed -n '/^battle test: running/,$p' | grep "error:" || true)
[ -z "$errors" ] || fail "errors while the battle ran: $errors"

kill -TERM "$game_pid"
wait_for 30 bash -c "! kill -0 $game_pid 2>/dev/null" || fail "velmo did not end on SIGTERM"
game_pid=
echo "velmo_battle: ok"
