# The battle's screen as the whole-program battle runs read it; sourced after headless.sh, with $name set.

fail() {
  echo "$name: $*" >&2
  if [ -n "${window:-}" ] && [ -f "$work/Xvfb_screen0" ]; then
    [ -n "${VELMO_BATTLE_SHOTS:-}" ] && import -display "$DISPLAY" -window root "$VELMO_BATTLE_SHOTS/fail.png"
    echo "$name: on the screen: box $(screen_count box 0 $menu_rows 840 $((576 + menu_rows))) bar $(screen_count bar)" \
      "move $(screen_count move)" >&2
  fi
  [ -n "${log:-}" ] && [ -f "$log" ] && tr -d '\r' <"$log" | grep -v "^$" | tail -40 >&2
  [ -s "${root:-}/stderr" ] && { echo "$name: stderr ends:" >&2; tail -40 "$root/stderr" >&2; }
  exit 1
}

# shows KIND OP COUNT [X0 Y0 X1 Y1]: the screen shows that much of the kind now.
shows() {
  local kind=$1 op=$2 count=$3
  [ "$(screen_count "$kind" "${@:4}")" "$op" "$count" ]
}
# view_settled: the camera has stopped: a patch of the picture far from the units shows nearly the same
# twice half a second apart. The field's sparkles drift through it even then (up to about 700 of its 20,800
# pixels change; a camera on the move changes thousands); where the patch shows only sky, they alone kept
# an exact comparison from ever agreeing on a slow machine.
view_settled() {
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null) || return 1
  python3 - "$work/Xvfb_screen0" "$geometry" 20 430 180 560 <<'PY'
import struct, sys, time
path, geometry = sys.argv[1:3]
x0, y0, x1, y1 = (int(v) for v in sys.argv[3:7])
g = dict(line.split("=", 1) for line in geometry.split())
left, top = int(g["X"]), int(g["Y"])
def patch():
    data = open(path, "rb").read()
    header = struct.unpack_from(">25I", data, 0)
    offset, line = header[0] + header[19] * 12, header[12]
    return [data[offset + (top + y) * line + (left + x0) * 4:offset + (top + y) * line + (left + x1) * 4]
            for y in range(y0, y1)]
a = patch()
time.sleep(0.5)
b = patch()
moved = sum(1 for ra, rb in zip(a, b) for p in range(0, len(ra), 4)
            if max(abs(ra[p + k] - rb[p + k]) for k in range(3)) > 8)
sys.exit(0 if moved < 1000 else 1)
PY
}
shot() { [ -n "${VELMO_BATTLE_SHOTS:-}" ] && import -display "$DISPLAY" -window "$window" "$VELMO_BATTLE_SHOTS/$1.png" || true; }

# menu_open, menu_closed: a battle menu's window (its dark blue; the bar on its chosen row pulses, so it
# tells nothing) stands over the field, away from the caption at the top and the status panel at the right.
menu_open() { shows box -ge 6000 0 $((80 + menu_rows)) 840 $((500 + menu_rows)); }
menu_closed() { shows box -lt 2000 0 $((80 + menu_rows)) 840 $((500 + menu_rows)); }
# The status panel at the lower right names the unit under the grid cursor (its green); the party's turn
# shows it from the moment its main phase takes the field.
status_rect=(850 $((380 + menu_rows)) 1010 $((576 + menu_rows)))
status_name() { screen_count name "${status_rect[@]}"; }

# result_lines: the result page's box in the middle of the picture holds three lines of white text (a line
# alone shows about a third of that); victory_shown: the won banner's yellow word in the middle.
result_lines() { shows white -ge 2200 340 $((240 + menu_rows)) 690 $((340 + menu_rows)); }
victory_shown() { shows yellow -ge 1500 300 $((200 + menu_rows)) 720 $((380 + menu_rows)); }
# close_result_pages: the won banner fully shown, Return on it opens the result page's lines (the banner
# stays drawn behind them), and Return on the only page ends the battle: the story goes on with its result.
# (A third Return raced the battle's end: on a loaded machine the battle had ended before it.)
close_result_pages() {
  wait_until "$step_seconds" "the won banner was never fully shown" logged "sample: battle post_result 1"
  wait_until "$step_seconds" "the won banner showed no word" victory_shown
  shot won
  press Return "the result page listed no lines for the party" result_lines
  shot result
  press Return "Return on the result page did not end the battle" logged "sample: battle result"
}

# garden_fight ROUND: the garden's fight as a round of its own: the game in a home of the round's own
# (screenshots as BMP), the opening's pages and its choice (the second answer), the garden's pages and
# "Fight"; the first notice closed with Return, the party's status panel shown and the camera come to rest
# on the party.
garden_fight() {
  game_home "$1" '"CaptureFormat"=dword:00000000\n'
  pages_turned=0
  start_opening
  page_to_choice
  choose 1 "the second answer did not lead to the garden" logged "sample: garden"
  page_to "sample: battle choice"
  press Return "\"Fight\" started no battle" logged "^sample: battle$"
  battle_opened
  shot "$1-party"
}
# battle_notice_up: the battle's first notice is shown. The story's choice box, of the same dark blue and
# in the same middle of the picture, stays for some frames after the log says that the battle began; the
# notice is wider and shorter: its right end lies where the choice box has none.
battle_notice_up() { shows box -ge 3000 0 $menu_rows 840 $((576 + menu_rows)) && shows box -ge 600 560 280 620 340; }
# battle_opened: the battle's first notice shows and Return closes it; the party's turn shows its status
# panel, its banner has passed and the camera has come to rest on the party.
battle_opened() {
  wait_until $((step_seconds * 2)) "the battle's first notice never showed" battle_notice_up
  press Return "Return did not close the notice" shows box -lt 1000 0 $menu_rows 840 $((576 + menu_rows))
  wait_until "$step_seconds" "the party's turn showed no status panel" shows name -ge 300 "${status_rect[@]}"
  wait_until "$step_seconds" "the turn's banner stayed" menu_closed
  wait_until "$step_seconds" "the camera never settled on the party" view_settled
}

# screen_watch FILE KIND X0 Y0 X1 Y1: for what shows too briefly for wait_until's looks (each a program
# start apart) to be sure to meet it: one program in the background reads the screen on and on, until
# screen_watch_end, and writes a line per reading to FILE: the count of the kind in the rectangle. Kinds:
# "digits", the battle's popup figures (near white beside near black within two pixels of the row: their
# outline; a hit's sparkles and the light of the won banner are white without one), and "move" as screen_count
# counts it.
screen_watch_pid=
screen_watch() {
  local file=$1 kind=$2 geometry
  geometry=$(xdotool getwindowgeometry --shell "$window") || fail "no window to watch"
  rm -f "$file" "$file.stop"
  [ -n "$screen_watch_pid" ] || cleanup_steps+=(screen_watch_stop)
  python3 - "$work/Xvfb_screen0" "$geometry" "$file" "$kind" "${@:3:4}" <<'PY' &
import os, struct, sys
path, geometry, out, kind = sys.argv[1:5]
x0, y0, x1, y1 = (int(v) for v in sys.argv[5:9])
g = dict(line.split("=", 1) for line in geometry.split())
left, top = int(g["X"]), int(g["Y"])
def dark(data, q):
    return data[q] <= 50 and data[q + 1] <= 50 and data[q + 2] <= 50
def count(data, offset, line):
    n = 0
    for y in range(y0, y1, 2):
        row = offset + (top + y) * line + left * 4
        if kind == "digits":
            for x in range(x0 + 2, x1 - 2):
                p = row + x * 4
                if data[p] >= 230 and data[p + 1] >= 230 and data[p + 2] >= 230 and any(
                        dark(data, q) for q in (p - 8, p - 4, p + 4, p + 8)):
                    n += 1
        else:
            for x in range(x0, x1, 2):
                p = row + x * 4
                b, g_, r = data[p], data[p + 1], data[p + 2]
                if g_ >= 200 and r <= 150 and b <= 150:
                    n += 4
    return n
with open(out, "w", buffering=1) as f:
    while not os.path.exists(out + ".stop"):
        try:
            data = open(path, "rb").read()
        except OSError:
            break
        header = struct.unpack_from(">25I", data, 0)
        f.write("%d\n" % count(data, header[0] + header[19] * 12, header[12]))
PY
  screen_watch_pid=$!
}
# screen_watched FILE: the watcher has read the screen at least once.
screen_watched() { [ -s "$1" ]; }
# screen_watch_end FILE: stops the watcher and waits for it.
screen_watch_end() {
  touch "$1.stop"
  [ -z "$screen_watch_pid" ] || wait "$screen_watch_pid" 2>/dev/null || true
  screen_watch_pid=
}
# screen_watch_stop: the cleanup's step: ends a watcher still reading, by its pid.
screen_watch_stop() { [ -z "$screen_watch_pid" ] || kill "$screen_watch_pid" 2>/dev/null; }
# watched_most FILE: the greatest count the watcher wrote.
watched_most() { awk 'BEGIN { m = 0 } $1 > m { m = $1 } END { print m }' "$1" 2>/dev/null || echo 0; }
