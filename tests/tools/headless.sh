# What the whole-program runs share, sourced by them with `name` set and a `fail MESSAGE` of their own: the
# tools they need, a scratch folder removed at exit with the game and the X server they started (by pid, on
# every path), and a display of their own.
#
# Every step waits on what the screen or the log shows, never on a fixed time, and checks that each key or
# click took effect before the next: `press KEY WHAT CHECK...` and `click X Y WHAT CHECK...` assert that
# CHECK is false, send the input once and wait up to $step_seconds for CHECK; `wait_until SECONDS WHAT
# CHECK...` waits for what the game does by itself. The game reads every tap, however short, so a key is
# sent once and never again; it must only be sent once the screen that takes it is open.
#
# `press_seen KEY WHAT [RECT]` is for keys whose only effect is on the screen: it waits until the window (or
# a rectangle of it) changes.
# Checks: logged TEXT, logged_more TEXT N, log_count TEXT, ended, pointer / pointer_moved_from, window_named,
# window_gone, focused, screen_count KIND (pixels of a kind in the game's window, as a player sees them),
# screen_hash [RECT] / screen_differs HASH [RECT].
# Steps of the sample: pass_launcher (Return on the launcher once its start button is enabled),
# start_from_title (Up and Return on the title), start_opening (the three of them), page_to TEXT and
# page_to_choice (Return page by page until a log line or the story's first choice), turn_page (a page turned
# by a run itself, counted), quit_by_closing (Alt+F4, then Y to its question).
# start_display FIRST LAST starts Xvfb on a free display; game_home DIR [SETTINGS] lays out the game and a
# home of its own.

# Debian's own tools (scripts/setup installs them) come first: a version manager's python3 shim in front of
# them costs a few shell scripts per call, seconds each on a loaded machine, and the probes call python3 on
# every look.
PATH=/usr/bin:/bin:$PATH
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "$name: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
game_pid=
watcher_pid=
# Further steps of the cleanup (commands), run first: a sourced part that starts processes of its own adds
# the step that ends them here, rather than setting a trap of its own over this one.
cleanup_steps=()
cleanup() {
  local rc=$? step
  # Nothing that fails here may end the cleanup before the X server and the game are gone.
  set +e
  trap - EXIT HUP INT TERM
  for step in "${cleanup_steps[@]}"; do "$step"; done
  # A failed run says whether its X server was still there and what the server said.
  if [ "$rc" -ne 0 ] && [ -n "$xvfb_pid" ]; then
    if kill -0 "$xvfb_pid" 2>/dev/null; then echo "$name: Xvfb (${DISPLAY:-}) still runs" >&2
    else echo "$name: Xvfb (${DISPLAY:-}) is gone" >&2; fi
    tail -n 20 "$work/xvfb.log" >&2 2>/dev/null
  fi
  [ -n "$game_pid" ] && kill -9 "$game_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$watcher_pid" ] && kill "$watcher_pid" 2>/dev/null
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT
# A run stopped by a signal cleans up as on any other exit, and says how it ended.
trap 'echo "$name: stopped by SIGHUP" >&2; exit 129' HUP
trap 'echo "$name: stopped by SIGINT" >&2; exit 130' INT
trap 'echo "$name: stopped by SIGTERM" >&2; exit 143' TERM

start_display() {
  local display= n first=$1 last=$2
  # VELMO_DISPLAYS "FIRST LAST" puts a run by hand on displays of its own.
  [ -z "${VELMO_DISPLAYS:-}" ] || read -r first last <<<"$VELMO_DISPLAYS"
  for n in $(seq "$first" "$last"); do
    [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ] || continue
    # Another server (in another root, say) may hold the number all the same: then the next one is tried.
    rm -f "$work/Xvfb_screen0"
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -fbdir "$work" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    wait_for 60 xvfb_settled "$n" || true
    if xvfb_up "$n"; then display=":$n"; break; fi
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  done
  [ -n "$display" ] || { echo "$name: no display could be started in $first..$last" >&2; exit 1; }
  watch_run
  export DISPLAY=$display SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
}
# watch_run: a run killed outright (SIGKILL, as a test driver's timeout may do) runs no cleanup; a watcher
# ends its X server (the game goes with its display) and removes its folder once the run's shell is gone.
watch_run() {
  local run=$$ xvfb=$xvfb_pid folder=$work
  # A run that starts a display anew (a fresh session per case) needs only the watcher of the last one.
  [ -z "$watcher_pid" ] || kill "$watcher_pid" 2>/dev/null || true
  (
    while kill -0 "$run" 2>/dev/null; do sleep 1; done
    kill "$xvfb" 2>/dev/null
    rm -rf "$folder"
  ) </dev/null >/dev/null 2>&1 &
  watcher_pid=$!
}
# xvfb_up N: the X server just started on :N listens; xvfb_settled N: it listens or has given up. Its screen
# file in the run's folder tells it from a server of another run that took the number a moment before it
# (which would answer on :N while this one is still on its way out).
xvfb_settled() { ! kill -0 "$xvfb_pid" 2>/dev/null || xvfb_up "$1"; }
xvfb_up() {
  [ -e "$work/Xvfb_screen0" ] && [ -e "/tmp/.X11-unix/X$1" ] && xdpyinfo -display ":$1" >/dev/null 2>&1 &&
    kill -0 "$xvfb_pid" 2>/dev/null
}

wait_for() {
  local until=$((SECONDS + $1)); shift
  while :; do
    "$@" && return 0
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.1
  done
}

# The rows of the window's menu bar above the game's picture: window coordinates of the picture's points
# add them.
menu_rows=22

# How long one step may take to show its effect: a loaded 2-core machine runs the game at a few frames a
# second, so this is long; a step that works returns as soon as its effect shows.
step_seconds=${VELMO_STEP_SECONDS:-120}

# wait_until SECONDS WHAT CHECK...: waits for CHECK; else the run fails, saying WHAT did not happen.
wait_until() {
  local seconds=$1 what=$2; shift 2
  wait_for "$seconds" "$@" || fail "$what (waited ${seconds}s for: $*)"
}

# tap KEY...: one press and release of each key, as xdotool types them (the game reads every tap, however
# short, once the screen that takes it is open).
tap() { xdotool key --clearmodifiers "$@"; }

# press KEY WHAT CHECK...: taps KEY once, then waits until CHECK shows that it took effect; else fails with
# WHAT. CHECK must be false before the tap (the step asserts that, so a check that cannot fail is caught).
press() {
  local key=$1 what=$2; shift 2
  ! "$@" || fail "$key: the effect was there before the key ($what; check: $*)"
  tap "$key"
  wait_until "$step_seconds" "$key: $what" "$@"
}

# click X Y WHAT CHECK...: a left click at X Y of the game's window ($window), then as press.
click() {
  local x=$1 y=$2 what=$3; shift 3
  ! "$@" || fail "click at $x,$y: the effect was there before the click ($what; check: $*)"
  xdotool mousemove --window "$window" "$x" "$y" click 1
  wait_until "$step_seconds" "click at $x,$y: $what" "$@"
}

# right_click X Y WHAT CHECK...: a right click at X Y of the game's window, then as press.
right_click() {
  local x=$1 y=$2 what=$3; shift 3
  ! "$@" || fail "right click at $x,$y: the effect was there before the click ($what; check: $*)"
  xdotool mousemove --window "$window" "$x" "$y" click 3
  wait_until "$step_seconds" "right click at $x,$y: $what" "$@"
}

# log_count TEXT: how many lines of the game's log hold TEXT (a grep pattern).
log_count() {
  if [ -f "$log" ]; then tr -d '\r' <"$log" | grep -c -- "$1" || true; else echo 0; fi
}
# logged_more TEXT N: the log holds more than N lines with TEXT.
logged_more() { [ "$(log_count "$1")" -gt "$2" ]; }
# ended: the game has exited.
ended() { ! kill -0 "$game_pid" 2>/dev/null; }
# pointer: where the pointer stands on the screen ("X Y").
pointer() { xdotool getmouselocation --shell | awk -F= '/^[XY]=/{printf "%s ", $2}'; }
# pointer_moved_from "X Y": the pointer stands elsewhere.
pointer_moved_from() { [ "$(pointer)" != "$1" ]; }
# window_named WINDOW NAME: the window's caption is NAME.
window_named() { [ "$(xdotool getwindowname "$1" 2>/dev/null)" = "$2" ]; }
# window_gone WINDOW: the window no longer exists.
window_gone() { ! xdotool getwindowname "$1" >/dev/null 2>&1; }

logged() { [ -f "$log" ] && tr -d '\r' <"$log" | grep -q "$1"; }
# screen_count KIND [X0 Y0 X1 Y1]...: the pixels of kind KIND in the game window's rectangle (the whole
# window by default; with several rectangles, their counts on one line, from one reading of the screen,
# which a loaded machine makes far cheaper than one reading each), read from the X server's screen: "box" the dark blue of the battle's windows and
# panels, "bar" the bright blue bar on a menu's chosen row, "move" the bright green of the cells a unit
# may walk to, "name" the green of the names in the battle's status panels, "dialog" the near black of a dialog's
# face over the game, "title" the blue of the title bar of a dialog that has the focus, "lit" the blue of a
# pulsing cursor bar in all but the darkest part of its pulse, "white" near white (the grid cursor's band,
# texts on the battle's pages), "yellow" the word of the battle's result banner, "emblem" the staff roll's
# emblem, "gain" the green figures of an affinity marker that tells a gain, "face" the cream face of the
# sample's text balloons. With SCREEN_WATCH=FILE it goes on
# reading, a line of counts per reading appended to FILE, until the run's folder goes or the shell that
# started it ends (see count_watch).
screen_count() {
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null) || { echo 0; return; }
  python3 - "$work/Xvfb_screen0" "$1" "$geometry" "${@:2}" <<'PY'
import os, struct, sys, time
path, kind, geometry = sys.argv[1:4]
g = dict(line.split("=", 1) for line in geometry.split())
left, top, width, height = (int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
numbers = [int(v) for v in sys.argv[4:]]
rects = [numbers[i:i + 4] for i in range(0, len(numbers) - 3, 4)] or [[0, 0, width, height]]
tests = {
    "box": lambda r, g, b: 30 <= r <= 75 and 48 <= g <= 95 and 65 <= b <= 120 and b > r + 15,
    "bar": lambda r, g, b: b >= 180 and r <= 110 and g <= 130,
    "lit": lambda r, g, b: b >= 100 and b >= g + 45 and b >= r + 55,
    "move": lambda r, g, b: g >= 200 and r <= 150 and b <= 150,
    "name": lambda r, g, b: g > 180 and r < 120 and 90 < b < 200,
    "dialog": lambda r, g, b: max(r, g, b) <= 40 and max(r, g, b) - min(r, g, b) <= 10,
    "title": lambda r, g, b: 36 <= r <= 46 and 69 <= g <= 79 and 117 <= b <= 127,
    "white": lambda r, g, b: min(r, g, b) >= 235,
    "yellow": lambda r, g, b: r >= 200 and g >= 170 and b <= 110,
    "emblem": lambda r, g, b: 65 <= r <= 95 and 130 <= g <= 160 and b >= 215,
    "gain": lambda r, g, b: 100 <= r <= 140 and g >= 245 and 115 <= b <= 160,
    "face": lambda r, g, b: 246 <= r <= 254 and 246 <= g <= 254 and 236 <= b <= 244,
}
test = tests[kind]
def counts(data):
    # An XWD file: a big-endian header, the colour table, then the pixels (32 bits, blue first).
    header = struct.unpack_from(">25I", data, 0)
    offset, line = header[0] + header[19] * 12, header[12]
    def count(x0, y0, x1, y1):
        n = 0
        for y in range(max(0, y0), min(height, y1), 2):
            row = offset + (top + y) * line
            for x in range(max(0, x0), min(width, x1), 2):
                p = row + (left + x) * 4
                if test(data[p + 2], data[p + 1], data[p]):
                    n += 1
        return n * 4
    return " ".join(str(count(*r)) for r in rects)
watch = os.environ.get("SCREEN_WATCH")
if not watch:
    print(counts(open(path, "rb").read()))
    sys.exit(0)
parent = os.getppid()
with open(watch, "a", buffering=1) as f:
    while os.path.isdir(os.path.dirname(path)) and os.getppid() == parent:
        try:
            f.write(counts(open(path, "rb").read()) + "\n")
        except OSError:
            break
        time.sleep(0.05)
PY
}
# count_watch FILE KIND X0 Y0 X1 Y1: for what shows too briefly for wait_until's looks (each a program start,
# seconds apart on a loaded machine) to be sure to meet it: screen_count goes on reading in the background
# and appends its counts to FILE; count_seen FILE N: some reading counted at least N.
count_watch() {
  SCREEN_WATCH=$1 screen_count "${@:2}" &
}
count_seen() { awk -v n="$2" '$1 >= n { found = 1 } END { exit !found }' "$1" 2>/dev/null; }
# corner_rest: the pointer, put in the screen's corner off the window, stays there a moment (a screen that
# closes may still put it back on its cursor).
corner_rest() {
  xdotool mousemove 0 0
  sleep 0.3
  [ "$(pointer)" = "0 0 " ]
}
# system_menu N: F6 opens the system menu over the story (it puts the pointer on its cursor); Down or Up,
# each seen on the bar, take its cursor to the Nth entry.
system_menu() {
  local item
  wait_until "$step_seconds" "the pointer did not stay in the screen's corner" corner_rest
  press F6 "the system menu did not open" pointer_moved_from "0 0 "
  while :; do
    # A frame of the menu's fade may show no bar: the cursor is looked for again until it shows.
    wait_until "$step_seconds" "the system menu showed no cursor" system_item_shown
    item=$(system_item)
    [ "$item" -eq 0 ] && continue
    [ "$item" -eq "$1" ] && break
    if [ "$item" -lt "$1" ]; then
      press Down "Down did not move the system menu's cursor" system_item_not "$item"
    else
      press Up "Up did not move the system menu's cursor" system_item_not "$item"
    fi
  done
}
system_item_shown() { [ "$(system_item)" -ne 0 ]; }
system_item_not() { local item; item=$(system_item); [ "$item" -ne 0 ] && [ "$item" -ne "$1" ]; }
# slot_screen WHAT: Return on the system menu's entry, with the pointer off the window first (over the
# screen that opens, it would choose what it hovers over); the slot screen opens on its first page, the
# pointer put on its cursor.
slot_screen() {
  wait_until "$step_seconds" "the pointer did not stay in the screen's corner" corner_rest
  press Return "\"$1\" did not open its slot screen" pointer_moved_from "0 0 "
  wait_until "$step_seconds" "the $1 screen did not show its first page" slot_page 1
}
# slot_page N: the slot screen shows its Nth page (its tab lit).
slot_page() {
  local r g b
  read -r r g b < <(screen_pixel $((234 + 60 * $1)) $((75 + menu_rows)))
  [ "$g" -gt 110 ] && [ "$r" -lt 70 ]
}
# wall_shows: the sample garden's wall shows in full (no veil, no dimming under a menu or a notice).
wall_shows() { [ "$(screen_pixel 500 $((100 + menu_rows)) | cut -d' ' -f1)" -gt 130 ]; }
# notice_shown: a notice over the dimmed garden, the slot screen gone.
notice_shown() { ! slot_page 1 && ! wall_shows; }
# first_over LIMIT COUNTS...: the 1-based place of the first count above LIMIT, 0 with none.
first_over() {
  local limit=$1 place=0 n; shift
  for n in "$@"; do
    place=$((place + 1))
    [ "$n" -gt "$limit" ] && { echo "$place"; return; }
  done
  echo 0
}
# system_item: the system menu's entry on its blue bar, 1 "セーブ" to 6 "ゲーム終了", 24 pixels apart; 0 with
# no bar.
system_item() {
  local rects=() row
  for row in 0 1 2 3 4 5; do rects+=(430 $((220 + 24 * row + menu_rows)) 600 $((236 + 24 * row + menu_rows))); done
  # shellcheck disable=SC2046
  first_over 600 $(screen_count bar "${rects[@]}")
}

# screen_hash [X0 Y0 X1 Y1]: a digest of the pixels of the game's window (or of a rectangle of it).
screen_hash() {
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null) || { echo none; return; }
  python3 - "$work/Xvfb_screen0" "$geometry" "$@" <<'PY'
import hashlib, struct, sys
path, geometry = sys.argv[1:3]
g = dict(line.split("=", 1) for line in geometry.split())
left, top, width, height = (int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
x0, y0, x1, y1 = (int(v) for v in sys.argv[3:7]) if len(sys.argv) >= 7 else (0, 0, width, height)
data = open(path, "rb").read()
header = struct.unpack_from(">25I", data, 0)
offset, line = header[0] + header[19] * 12, header[12]
digest = hashlib.md5()
for y in range(max(0, y0), min(height, y1)):
    row = offset + (top + y) * line
    digest.update(data[row + (left + max(0, x0)) * 4: row + (left + min(width, x1)) * 4])
print(digest.hexdigest())
PY
}
# screen_still [X0 Y0 X1 Y1]: the window (or the rectangle) shows the same twice a moment apart.
screen_still() {
  local a
  a=$(screen_hash "$@")
  sleep 0.3
  [ "$(screen_hash "$@")" = "$a" ]
}
# answer KEY WHAT CHECK...: as press, for the answer to a question whose opening only the log showed: its box
# takes a key only from its first frame on (a key already down then is one held from before), so the key
# waits until the game has drawn a further frame.
answer() {
  drawn_again "the question opened"
  press "$@"
}
# drawn_again WHAT: the game draws a further frame (a menu just opened ignores keys until it has read a frame
# without any; a pulsing cursor or the scene's sparkles show the next one).
drawn_again() {
  local before
  before=$(screen_hash)
  wait_until "$step_seconds" "the game drew nothing more after $1" screen_differs "$before"
}
# screen_differs HASH [X0 Y0 X1 Y1]: the window (or the rectangle) no longer shows what HASH was taken of.
screen_differs() { [ "$(screen_hash "${@:2}")" != "$1" ]; }
# dialog_open: a dialog is drawn over the game's picture.
dialog_open() { [ "$(screen_count dialog)" -gt 80000 ]; }
# press_seen KEY WHAT [X0 Y0 X1 Y1]: taps KEY and waits until the window (or the rectangle) changes, for keys
# whose only effect is on the screen (a cursor that moves, a page that turns).
press_seen() {
  local key=$1 what=$2 before; shift 2
  before=$(screen_hash "$@")
  tap "$key"
  wait_until "$step_seconds" "$key: $what" screen_differs "$before" "$@"
}

game_window() {
  local w=
  wait_for "$step_seconds" game_window_shown || return 1
  w=$(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | head -1)
  wait_for "$step_seconds" focused "$w" || return 1
  echo "$w"
}
# focused WINDOW: the window has the keyboard focus (asked for once more when it has not).
focused() {
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0
  xdotool windowfocus "$1" 2>/dev/null || true
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]
}
game_window_shown() { [ -n "$(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | head -1)" ]; }

# start_from_title: on the title the start script has shown, Up puts the key cursor (and the pointer) on
# "はじめから" and Return starts the opening. (A fresh title keeps its key cursor on the first item without
# showing it, so Down would take the second; Up takes the first from there and from no cursor alike.)
start_from_title() {
  local at w
  wait_until "$step_seconds" "the start script did not show the title" logged "sample: title shown"
  game_window >/dev/null || fail "no window"
  # Off the window, so the pointer hovers over no item and the key cursor's move shows as the pointer's.
  xdotool mousemove 0 0
  at=$(pointer)
  press Up "the title's key cursor took no item" pointer_moved_from "$at"
  press Return "the title's first button did not start the opening" logged "sample: running"
}

pass_launcher() {
  local window=
  # The game's first window is the launcher's (or the crash notice's, already answered): from then on the
  # log is this run's own.
  wait_until "$step_seconds" "the launcher's start button was never enabled" logged "launcher: ready to start"
  window=$(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | head -1) || true
  [ -n "$window" ] || fail "no launcher window"
  # Keys go to the window with the focus: the launcher's must have it first.
  wait_until "$step_seconds" "the launcher's window never had the focus" focused "$window"
  # Start closes the launcher's window.
  press Return "Return did not start the game from the launcher" window_gone "$window"
}

# game_home DIR [SETTINGS]: the game (velmo and the sample) in a home of the run's own under $work/DIR,
# with the network off, the game running while unfocused and the text shown at once (so that one Return
# turns a page: while a page is still typing out, Return only completes it; a run that sets instant_text=0
# keeps the default speed), plus any further settings lines; sets root, log and write.
game_home() {
  root="$work/$1"
  mkdir -p "$root/game" "$root/home/Documents" "$root/home/.config/Feldspire/Velmo"
  cp "$exe" "$root/game/velmo"
  cp -r "$sample"/. "$root/game/"
  export HOME="$root/home" XDG_DOCUMENTS_DIR="$root/home/Documents" XDG_CONFIG_HOME="$root/home/.config"
  local text=
  [ "${instant_text:-1}" = 1 ] && text='"TextSpeed"=dword:0000000c\n'
  printf '[HKEY_CURRENT_USER\\Software\\Feldspire\\Velmo\\main]\n"ConnectNetwork"=dword:00000000\n"PauseInactive"=dword:00000000\n%b%b' \
    "$text" "${2:-}" >"$root/home/.config/Feldspire/Velmo/registry.txt"
  log="$root/home/Documents/Feldspire/Velmo/Velmo.log"
  write="$root/home/Documents/Feldspire/Velmo"
}

# start_opening: starts velmo, passes the launcher and starts the opening from the title; sets game_pid
# and window, and leaves the pointer in the corner.
start_opening() {
  "$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
  game_pid=$!
  pass_launcher
  start_from_title
  window=$(game_window) || fail "no window"
  xdotool mousemove 0 0
}

# page_to TEXT: Return on each page of the story as it shows (the sample logs each page as it shows it),
# until the log holds TEXT; page_to_choice: until the story's first choice shows. pages_turned counts the
# pages the run has turned: a run that turns a page itself does it with turn_page, so the count stays true.
pages_turned=0
page_to() {
  local until=$1
  while :; do
    # The first page of a scene may take a while: the opening runs by itself.
    wait_until $((step_seconds * 3)) "the story showed no page before \"$until\"" page_waits_or "$until"
    logged "$until" && return 0
    turn_page "the story's page $((pages_turned + 1)) did not turn" page_after_or "$((pages_turned + 1))" "$until"
  done
}
page_to_choice() { page_to "sample: choice"; }
# turn_page WHAT CHECK...: Return on the page that waits, then as press.
turn_page() {
  press Return "$@"
  pages_turned=$((pages_turned + 1))
}
# page_waits_or TEXT: a page the run has not turned shows, or the log holds TEXT.
page_waits_or() { logged_more "sample: page" "$pages_turned" || logged "$1"; }
# page_turned N: a page after the story's Nth, or its first choice, shows.
page_turned() { page_after_or "$1" "sample: choice"; }
# page_after_or N TEXT: a page after the Nth shows, or the log holds TEXT.
page_after_or() { logged_more "sample: page" "$1" || logged "$2"; }

# quit_by_closing: Alt+F4 asks first (the sample's "pre_quit" voice); Y ends velmo, which exits with 0.
quit_by_closing() {
  local asked
  asked=$(log_count "sample: voice pre_quit")
  press alt+F4 "closing asked nothing" logged_more "sample: voice pre_quit" "$asked"
  answer y "velmo did not end after Y" ended
  local rc=0
  wait "$game_pid" || rc=$?
  game_pid=
  [ "$rc" -eq 0 ] || fail "velmo exited with $rc"
}

# screen_pixel X Y: the colour ("R G B") of the game window's pixel at X Y, as the X server shows it.
# pixel_watch X Y FILE: until the run's folder goes, the red of the window's pixel X Y appended to FILE at each
# change. One process that reads the screen's file in a loop: a look that starts programs each time can miss a
# moment of a few seconds on a loaded machine.
pixel_watch() {
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null) || return 0
  python3 - "$work" "$geometry" "$1" "$2" "$3" <<'PY'
import os, struct, sys, time
work, geometry, x, y, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
g = dict(line.split("=", 1) for line in geometry.split())
fd = os.open(os.path.join(work, "Xvfb_screen0"), os.O_RDONLY)
header = struct.unpack(">25I", os.pread(fd, 100, 0))
p = header[0] + header[19] * 12 + (int(g["Y"]) + y) * header[12] + (int(g["X"]) + x) * 4
last, parent = None, os.getppid()
with open(out, "a") as f:
    # Also ends with the (sub)shell that started it, when that is killed.
    while os.path.isdir(work) and os.getppid() == parent:
        red = os.pread(fd, 4, p)[2]
        if red != last:
            f.write("%d\n" % red)
            f.flush()
            last = red
        time.sleep(0.02)
PY
}

screen_pixel() {
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null) || { echo "-1 -1 -1"; return; }
  python3 - "$work/Xvfb_screen0" "$geometry" "$1" "$2" <<'PY'
import struct, sys
path, geometry, x, y = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
g = dict(line.split("=", 1) for line in geometry.split())
data = open(path, "rb").read()
header = struct.unpack_from(">25I", data, 0)
offset, line = header[0] + header[19] * 12, header[12]
p = offset + (int(g["Y"]) + y) * line + (int(g["X"]) + x) * 4
print(data[p + 2], data[p + 1], data[p])
PY
}

# choose N WHAT CHECK...: on the story's choice (its box in the middle of the window, its chosen row on a
# blue bar), once it shows, N Downs, each seen as the pointer's move (the choice keeps the pointer on its
# chosen row), then Return, which must bring CHECK.
choose() {
  local downs=$1 what=$2 at; shift 2
  wait_until "$step_seconds" "no choice showed ($what)" choice_shown
  for ((; downs > 0; downs--)); do
    # The choice puts the pointer on its chosen row as it opens and after each move: it has come to rest first.
    wait_until "$step_seconds" "the pointer never came to rest on the choice ($what)" pointer_still
    at=$(pointer)
    press Down "the choice's cursor did not move ($what)" pointer_moved_from "$at"
  done
  press Return "$what" "$@"
}
# pointer_still: the pointer stands where it stood a moment ago.
pointer_still() {
  local a
  a=$(pointer)
  sleep 0.3
  [ "$(pointer)" = "$a" ]
}
# pointer_rests: the pointer stands where it stood across two frames the game drew since, or over three
# seconds in which the game drew nothing new. The menus glide the pointer onto a cursor a step each frame,
# however slowly the frames come, and a list under the gliding pointer takes the row it passes: a key or a
# reading of the pointer's place waits for its rest. (The game draws the pointer itself, so a glide shows as a
# new frame.)
pointer_rests() {
  local at before now frames=0 until=$((SECONDS + 3))
  at=$(pointer)
  before=$(screen_hash)
  while [ "$frames" -lt 2 ]; do
    sleep 0.2
    [ "$(pointer)" = "$at" ] || return 1
    now=$(screen_hash)
    if [ "$now" != "$before" ]; then
      frames=$((frames + 1))
      before=$now
    elif [ "$SECONDS" -ge "$until" ]; then
      break
    fi
  done
  [ "$(pointer)" = "$at" ]
}
choice_shown() { [ "$(screen_count bar 380 $((200 + menu_rows)) 650 $((360 + menu_rows)))" -gt 500 ]; }
# to_garden_choice: the opening's choice, then the garden (its second answer) up to the garden's own choice.
to_garden_choice() {
  page_to_choice
  choose 1 "the garden was not chosen" logged "sample: garden"
  page_to "sample: battle choice"
}
# to_staff_roll: from the garden's choice, "Walk on" to the field, which is left with a right click (a copy
# without the 3D data skips it); the end's page and the staff roll follow.
to_staff_roll() {
  to_garden_choice
  choose 1 "\"Walk on\" did not go on to the field" logged "sample: field"
  if ! logged "sample: field skipped"; then
    xdotool mousemove --window "$window" 512 300 click 3
  fi
  page_to "sample: staff roll true"
}
