#!/usr/bin/env bash
# Starts velmo as a player would: in a real window under Xvfb, with its own
# home, settings and documents folders, first on the loose sample data, then
# on the packed sample (the pack, and its movie beside it). On the loose data it starts the opening from the
# title ("はじめから"), presses PrintScreen with xdotool and closes
# the window with Alt+F4 and answers its question with Y; a further run is
# ended with SIGTERM, which asks nothing. Then it checks
# the log, the screenshot and the crash marker in the settings store.
set -euo pipefail
exe=$1
sample=$2
pack=$3
# The packed sample: the folder the build lays the pack out in.
packed=$(dirname "$pack")

name=velmo_run
source "$(dirname "$0")/headless.sh"
# A display of our own.
start_display 90 140


# prepare NAME: a game folder and a fresh home with the settings preset so no question is asked.
prepare() {
  root="$work/$1"
  mkdir -p "$root/game" "$root/home/Documents" "$root/home/.config/Feldspire/Velmo"
  cp "$exe" "$root/game/velmo"
  export HOME="$root/home" XDG_DOCUMENTS_DIR="$root/home/Documents" XDG_CONFIG_HOME="$root/home/.config"
  printf '[HKEY_CURRENT_USER\\Software\\Feldspire\\Velmo\\main]\n"ConnectNetwork"=dword:00000000\n"CaptureFormat"=dword:00000000\n' \
    >"$root/home/.config/Feldspire/Velmo/registry.txt"
  log="$root/home/Documents/Feldspire/Velmo/Velmo.log"
  write="$root/home/Documents/Feldspire/Velmo"
}

# The start script shows the title.
start_game() {
  "$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
  game_pid=$!
  pass_launcher
  wait_until "$step_seconds" "the start script did not show the title" logged "sample: title shown"
}

# end_game: waits for the program to end and checks its exit code.
end_game() {
  local rc=0
  if ! wait_for "$step_seconds" ended; then
    # Where it stands tells a lost quit from a shut-down that hangs.
    echo "velmo_run: velmo's stderr:" >&2
    cat "$root/stderr" >&2 2>/dev/null || true
    command -v gdb >/dev/null && gdb -p "$game_pid" -batch -ex "thread apply all bt" >&2 2>/dev/null || true
    fail "velmo did not end"
  fi
  wait "$game_pid" || rc=$?
  game_pid=
  [ "$rc" -eq 0 ] || fail "velmo exited with $rc"
}

check_log() {
  local text
  text=$(tr -d '\r' <"$log")
  grep -Eq '^Product:       .+ [0-9]+\.[0-9]{2}[a-z ]( with append)?$' <<<"$text" || fail "no Product line"
  grep -Eq '^Time:          [0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{4}$' <<<"$text" || fail "no Time line"
  grep -q "^ExecutePath:   $root/game/$" <<<"$text" || fail "no ExecutePath line"
  grep -q "^WritePath:     .*/Feldspire/Velmo/$" <<<"$text" || fail "no WritePath line"
  grep -q "^LogPath:       .*/Feldspire/Velmo/Velmo.log$" <<<"$text" || fail "no LogPath line"
  # The paths as this system writes them: no "\" between folders.
  if grep -Eq '^(ExecutePath|WritePath|LogPath): .*\\' <<<"$text"; then fail "a header path with a backslash"; fi
  for section in Information DirectSound Direct3D DirectInput; do
    grep -q "^\[$section\]$" <<<"$text" || fail "no [$section] section"
  done
  # The screen settings as the launcher read them: a 1024 x 576 window with the first depth format the
  # adapter takes (24 bits with stencil).
  grep -q "^Back Buffer:  1024x576(" <<<"$text" || fail "the back buffer is not 1024 x 576"
  grep -q "^Depth Buffer: 1024x576(D24S8)$" <<<"$text" || fail "the depth buffer is not D24S8"
  grep -q "^sample: init$" <<<"$text" || fail "the global script's init did not run"
  grep -q "^sample: start at top$" <<<"$text" || fail "the script did not start at top"
  grep -q "^sample: game menus ready$" <<<"$text" || fail "the game menus' data and default names were not there"
  # Every global function the program calls by name is there: a missing one logs a script error.
  ! grep "the function not found" <<<"$text" || fail "the sample's scripts miss a function the program calls"
  grep -q $'\r$' "$log" || fail "log lines do not end in CR LF"
}

check_safety_quit() {
  grep -q '"SafetyQuit"=dword:00000000' "$root/home/.config/Feldspire/Velmo/registry.txt" ||
    fail "SafetyQuit is not back at 0"
}

# A screenshot in "ss" of the write folder: a 1024 x 576 BMP showing the title picture.
check_screenshot() {
  local shot
  shot=$(ls "$write"/ss/*.bmp | head -1)
  python3 - "$shot" <<'PY' || fail "the screenshot is wrong"
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:2] == b"BM", "not a BMP"
offset = struct.unpack_from("<I", data, 10)[0]
width, height = struct.unpack_from("<ii", data, 18)
bits = struct.unpack_from("<H", data, 28)[0]
assert (width, abs(height)) == (1024, 576), f"size {width}x{height}"
step = bits // 8
row = (width * step + 3) & ~3
def at(x, y):
    yy = (abs(height) - 1 - y) if height > 0 else y
    b, g, r = data[offset + yy * row + x * step: offset + yy * row + x * step + 3]
    return r, g, b
# The title picture: a blue sky at the top, the sun, green hills at the bottom.
sky, sun, hill = at(100, 20), at(760, 150), at(500, 560)
assert sky[2] > 150 and sky[2] > sky[0], f"sky {sky}"
assert sun[0] > 200 and sun[1] > 180, f"sun {sun}"
assert hill[1] > hill[0] and hill[1] > hill[2], f"hill {hill}"
print("velmo_run: screenshot", width, "x", abs(height), "sky", sky, "sun", sun, "hill", hill)
PY
}

screenshot_saved() { ls "$write"/ss/*.bmp >/dev/null 2>&1; }

press_and_close() {
  window=$(game_window) || fail "no window"
  press Print "no screenshot in $write/ss" screenshot_saved
  check_screenshot
  quit_by_closing
}

# 1. The loose sample data: the opening from the title, PrintScreen, then Alt+F4.
prepare loose
cp -r "$sample"/. "$root/game/"
start_game
start_from_title
press_and_close
check_log
check_safety_quit

# 2. The packed sample as the build lays it out, the pack with the movie beside it (movies open as loose
#    files only): the opening plays its movie; then SIGTERM (SDL makes it a quit event).
prepare packed
cp -r "$packed"/. "$root/game/"
start_game
start_from_title
if tr -d '\r' <"$log" | grep -q "OpenVMR9"; then fail "the packed sample's opening did not open its movie"; fi
kill -TERM "$game_pid"
end_game
check_log
check_safety_quit

# 3. A second copy while the first runs quits at once and leaves the first copy's log alone.
prepare second
cp -r "$packed"/. "$root/game/"
start_game
before=$(wc -c <"$log")
"$root/game/velmo" >/dev/null 2>&1 || fail "the second copy exited with $?"
[ "$(wc -c <"$log")" -ge "$before" ] || fail "the second copy emptied the log"
grep -q "^sample: start at top$" <(tr -d '\r' <"$log") || fail "the first copy's log was lost"
kill -TERM "$game_pid"
end_game
check_safety_quit

# 4. After a run that did not end properly the crash notice comes first; Enter starts the game.
prepare notice
cp -r "$packed"/. "$root/game/"
printf '"SafetyQuit"=dword:00000001\n' >>"$root/home/.config/Feldspire/Velmo/registry.txt"
"$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
game_pid=$!
wait_until "$step_seconds" "no crash notice" game_window_shown
notice=$(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | head -1)
[ "$(xdotool getwindowname "$notice")" = "お知らせ" ] || fail "the first window is not the crash notice"
# The notice takes the keyboard itself, as the player's Enter must reach it.
wait_until "$step_seconds" "the crash notice never had the keyboard" focused "$notice"
press Return "Return did not answer the crash notice" window_gone "$notice"
pass_launcher
wait_until "$step_seconds" "the game did not start after the crash notice" logged "sample: title shown"
kill -TERM "$game_pid"
end_game
check_safety_quit

echo "velmo_run: ok"
