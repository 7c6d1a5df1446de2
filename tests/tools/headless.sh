# What the whole-program runs share, sourced by them with `name` set: the tools they need, a scratch folder
# removed at exit with the game and the X server they started (by pid, on every path), a display of their
# own, and `fail MESSAGE`, which ends the run from any check, even one run in a subshell (a run adds what it
# wants said on failure with a function `fail_details`).
#
# Every step waits on what the screen or the log shows, never on a fixed time, and checks that each key or
# click took effect before the next; stillness is judged across frames the game drew (`frames_drawn`), never
# across a pause alone, in which a loaded machine may draw none. A look at the screen that cannot read the
# window fails the run (it never counts nothing), and a check that something is gone also checks what must
# show instead, so no check holds on a black or unreadable window: `press KEY WHAT CHECK...` and
# `click X Y WHAT CHECK...` assert that
# CHECK is false, send the input once and wait up to $step_seconds for CHECK; `wait_until SECONDS WHAT
# CHECK...` waits for what the game does by itself. The game reads every tap, however short, so a key is
# sent once and never again; it must only be sent once the screen that takes it is open.
#
# `press_seen KEY WHAT [RECT]` is for keys whose only effect is on a screen that is otherwise still: it waits
# until the window (or a rectangle of it) changes; where the screen changes by itself (sparkles, a blinking
# caret, a pulsing bar) a run checks the key's own effect instead.
# Checks: logged TEXT, logged_more TEXT N, log_count TEXT, ended, pointer / pointer_moved_from, window_named,
# window_gone, focused, screen_count KIND (pixels of a kind in the game's window, as a player sees them),
# screen_pixel X Y, screen_hash [RECT] / screen_differs HASH [RECT], screen_still [RECT], pointer_still.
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
# A program of the run that dies by a signal leaves its core where the system writes cores (as a file named
# "core" in the working folder on most setups): a failed run reads the game's backtrace there (core_report).
ulimit -c unlimited 2>/dev/null || true
touch "$work/started"
# This folder's tools: screen.py reads the screen, frames.py counts the frames drawn.
tools=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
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
  # A failed run says whether its X server had failed under it, and what the server said.
  if [ "$rc" -ne 0 ] && [ -n "$xvfb_pid" ]; then
    kill -0 "$xvfb_pid" 2>/dev/null || echo "$name: Xvfb (${DISPLAY:-}) had ended before the run failed" >&2
    tail -n 20 "$work/xvfb.log" >&2 2>/dev/null
  fi
  [ -n "$game_pid" ] && kill -9 "$game_pid" 2>/dev/null
  [ "$rc" -ne 0 ] && core_report
  frames_stop
  # The X server is ended and waited for on every path: a run leaves none behind.
  if [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; then
    wait_for 10 xvfb_ended || { kill -9 "$xvfb_pid" 2>/dev/null; wait_for 5 xvfb_ended; } ||
      echo "$name: Xvfb (${DISPLAY:-}, pid $xvfb_pid) did not end" >&2
    wait "$xvfb_pid" 2>/dev/null
  fi
  [ -n "$watcher_pid" ] && kill "$watcher_pid" 2>/dev/null
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT
# A run stopped by a signal cleans up as on any other exit, and says how it ended.
trap 'echo "$name: stopped by SIGHUP" >&2; exit 129' HUP
trap 'echo "$name: stopped by SIGINT" >&2; exit 130' INT
trap 'echo "$name: stopped by SIGTERM" >&2; exit 143' TERM
# fail, called in a subshell, has ended that subshell and sends this: the run's own shell ends as well.
trap 'exit 1' USR1

# fail MESSAGE: the run fails, saying MESSAGE and what it saw: the game's window (VELMO_FAIL_SHOT=<file.png>
# keeps a picture of it), the pointer and the focus, the end of the game's log and of its error output, and what the
# run's own fail_details says.
fail() {
  echo "$name: $*" >&2
  # A look that fails while the report is made ends only itself.
  if [ -z "${failing:-}" ]; then
    failing=1
    fail_report >&2 || true
    # A check run in a subshell ($(...)) ends the run, not only the subshell.
    [ "$BASHPID" = "$$" ] || kill -USR1 "$$" 2>/dev/null || true
  fi
  exit 1
}
fail_report() {
  local err
  set +e
  if [ -n "${DISPLAY:-}" ] && [ -n "$xvfb_pid" ]; then
    # In a subshell: a window that cannot be read ends only the picture.
    [ -n "${VELMO_FAIL_SHOT:-}" ] && (screen_look png "$VELMO_FAIL_SHOT")
    echo "$name: the pointer at $(pointer), the focus on $(xdotool getwindowfocus 2>/dev/null), the game's" \
      "windows $(xdotool search --onlyvisible --pid "${game_pid:-0}" 2>/dev/null | tr '\n' ' ')" \
      "(its main window ${window:-})"
  fi
  if [ -n "${log:-}" ] && [ -f "$log" ]; then
    echo "$name: the log ends:"
    tr -d '\r' <"$log" | grep -a -v '^$' | tail -60 | iconv -f CP932 -t UTF-8 -c
  fi
  for err in "${root:-/nonexistent}"/stderr*; do
    [ -s "$err" ] && { echo "$name: $err ends:"; tail -40 "$err"; }
  done
  if [ -n "${write:-}" ] && [ -d "$write" ]; then
    echo "$name: the write folder holds:"
    find "$write" -type f
    # VELMO_FAIL_KEEP=<folder> keeps a copy of it.
    [ -n "${VELMO_FAIL_KEEP:-}" ] && cp -r "$write" "$VELMO_FAIL_KEEP"
  fi
  declare -F fail_details >/dev/null && fail_details
  return 0
}

# core_report: a core left since the run began by a program under the run's folder (the game's copy, so a
# core of another run's game is not taken) is told with each thread's backtrace; the core is then removed, or
# kept in VELMO_FAIL_KEEP=<folder>. Without gdb the core stays where it is, and the report says where.
core_report() {
  local core program
  for core in core core.[0-9]*; do
    [ -f "$core" ] && [ "$core" -nt "$work/started" ] || continue
    if ! command -v gdb >/dev/null; then
      echo "$name: a program died and left the core $PWD/$core (no gdb to read it)" >&2
      continue
    fi
    program=$(gdb -batch -nx -c "$core" 2>/dev/null | sed -n "s/^Core was generated by \`\([^ ']*\).*/\1/p")
    case "$program" in "$work"/*) ;; *) continue ;; esac
    echo "$name: $program died; the backtrace of each thread in its core:" >&2
    timeout 120 gdb -batch -nx -ex 'info threads' -ex 'thread apply all bt 40' "$program" "$core" 2>&1 |
      grep -v '^\[New LWP\|^warning: ' >&2
    if [ -n "${VELMO_FAIL_KEEP:-}" ]; then
      mkdir -p "$VELMO_FAIL_KEEP" && mv "$core" "$VELMO_FAIL_KEEP/" && cp "$program" "$VELMO_FAIL_KEEP/"
    else
      rm -f "$core"
    fi
  done
}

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
# xvfb_ended: the X server has exited (a child not yet reaped shows as a zombie).
xvfb_ended() { ! kill -0 "$xvfb_pid" 2>/dev/null || [ "$(cut -d' ' -f3 "/proc/$xvfb_pid/stat" 2>/dev/null)" = Z ]; }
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
# stop_game: the case is over; the game is ended and waited for before the next one starts.
stop_game() {
  kill "$game_pid" 2>/dev/null || true
  wait "$game_pid" 2>/dev/null || true
  game_pid=
}
# pointer: where the pointer stands on the screen ("X Y").
pointer() { xdotool getmouselocation --shell | awk -F= '/^[XY]=/{printf "%s ", $2}'; }
# window_origin: sets left and top (declared by the caller) to where the game's window stands on the screen; a
# window that cannot be read fails the run with its report, not the shell on an unset name.
window_origin() {
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "${window:-}" 2>/dev/null) ||
    fail "the window cannot be read: no window ${window:-}"
  left=$(sed -n 's/^X=//p' <<<"$geometry")
  top=$(sed -n 's/^Y=//p' <<<"$geometry")
}
# pointer_moved_from "X Y": the pointer stands elsewhere.
pointer_moved_from() { [ "$(pointer)" != "$1" ]; }
# window_named WINDOW NAME: the window's caption is NAME.
window_named() { [ "$(xdotool getwindowname "$1" 2>/dev/null)" = "$2" ]; }
# window_gone WINDOW: the window no longer exists.
window_gone() { ! xdotool getwindowname "$1" >/dev/null 2>&1; }

logged() { [ -f "$log" ] && tr -d '\r' <"$log" | grep -q "$1"; }
# screen_count KIND [X0 Y0 X1 Y1]...: the pixels of kind KIND in the game window's rectangle (the whole
# window by default; with several rectangles, their counts on one line, from one reading of the screen,
# which a loaded machine makes far cheaper than one reading each), read from the X server's screen. The
# kinds (screen.py names each): "box" the dark blue of the battle's windows and panels, "bar" a menu's
# chosen row, "lit" a pulsing cursor bar, "move" the cells a unit may walk to, "name" the names in the
# battle's status panels, "dialog" a dialog's near black face, "title" a focused dialog's title bar, "white"
# near white, "heading" the light green of the game menus' headers, "yellow" the result banner's word, "emblem" the staff roll's emblem, "gain" an affinity
# marker's gain, "movie" the opening movie's violet sky, "face" the text balloons' cream, "dark" and "light" the story text's outline and glyphs,
# "element" an element glyph of the game menus, "drawn" anything but black.
screen_count() { screen_look count "$@"; }
# screen_count_kinds KIND... : the counts of several kinds in the whole window, on one line.
screen_count_kinds() { local kind out=(); for kind in "$@"; do out+=("$(screen_count "$kind")"); done; echo "${out[*]}"; }
# screen_look OP ARGS...: one reading of the game window's pixels by screen.py; a window it cannot read (gone,
# outside the screen, no screen file) fails the run.
screen_look() {
  local geometry out
  geometry=$(xdotool getwindowgeometry --shell "${window:-}" 2>/dev/null) ||
    fail "the window cannot be read: no window ${window:-} (screen $1)"
  out=$(python3 "$tools/screen.py" "$work/Xvfb_screen0" "$geometry" "$@" 2>&1) || fail "${out:-screen.py $1 failed}"
  [ -z "$out" ] || echo "$out"
}
# screen_look_watch OP ARGS...: screen.py's watch and pixelwatch, in the background; on a window it cannot
# read they end, writing nothing more.
screen_look_watch() {
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "${window:-}" 2>/dev/null) || fail "no window ${window:-} to watch"
  python3 "$tools/screen.py" "$work/Xvfb_screen0" "$geometry" "$@" </dev/null >/dev/null 2>>"$work/watch.err" &
}
# count_watch FILE KIND X0 Y0 X1 Y1: for what shows too briefly for wait_until's looks (each a program start,
# seconds apart on a loaded machine) to be sure to meet it: screen_count goes on reading in the background
# and appends its counts to FILE; count_seen FILE N: some reading counted at least N.
count_watch() { screen_look_watch watch "$@"; }
count_seen() { awk -v n="$2" '$1 >= n { found = 1 } END { exit !found }' "$1" 2>/dev/null; }
# count_watched FILE: the watch has read the screen at least once; count_watch_end FILE: the watch stops, and
# one that read nothing fails the run (a check that something never showed must have looked).
count_watched() { [ -s "$1" ]; }
count_watch_end() {
  touch "$1.stop"
  count_watched "$1" || fail "the screen's watch read nothing ($1)"
}
# corner_rest: the pointer, put in the screen's corner off the window, stays there across frames the game
# drew (a screen that closes may still put it back on its cursor).
corner_rest() {
  xdotool mousemove 0 0
  same_across pointer && [ "$(pointer)" = "0 0 " ]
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
# pointer put on its cursor. The run takes the pointer at once: a move of its own during the screen's glide
# onto the cursor stops the glide, as a player's does.
slot_screen() {
  wait_until "$step_seconds" "the pointer did not stay in the screen's corner" corner_rest
  press Return "\"$1\" did not open its slot screen" pointer_moved_from "0 0 "
  wait_until "$step_seconds" "the $1 screen did not show its first page" slot_page 1
}
# slot_page N: the slot screen shows its Nth page (its tab lit; 11 "AUTO"). Read up and right of the tab's
# middle: clear of its text, and of a pointer resting on the middle (Xvfb draws the pointer into the screen's
# picture, the arrow's tip on the middle and its body below and right of it).
slot_page() {
  local r g b
  read -r r g b < <(screen_pixel $((234 + 60 * $1 + 12)) $((69 + menu_rows)))
  [ "$g" -gt 110 ] && [ "$r" -lt 70 ]
}
# wall_shows: the sample garden's wall shows in full (no veil, no dimming under a menu or a notice).
wall_shows() { [ "$(screen_pixel 500 $((100 + menu_rows)) | cut -d' ' -f1)" -gt 130 ]; }
# wall_dimmed: the wall shows, dimmed (under a menu, a notice or the backlog's veil), not black.
wall_dimmed() { local red; red=$(screen_pixel 500 $((100 + menu_rows)) | cut -d' ' -f1); [ "$red" -gt 30 ] && [ "$red" -le 130 ]; }
# notice_shown [PAGE]: a notice over the dimmed garden, the slot screen (open on PAGE, the first by default)
# gone: its box in the middle of the picture.
notice_shown() { ! slot_page "${1:-1}" && wall_dimmed && notice_box; }
# The message window's text rows, in window pixels (the picture's rows 440-510 at 1024 x 576): text_shown,
# the outline and shadow of a page's text there; text_gone: no text there, and the room's floor drawn in its
# place (most of the rows lit).
text_rows=(60 $((440 + menu_rows)) 960 $((510 + menu_rows)))
text_shown() { [ "$(screen_count dark "${text_rows[@]}")" -gt 300 ] && [ "$(screen_count light "${text_rows[@]}")" -gt 100 ]; }
text_gone() { [ "$(screen_count dark "${text_rows[@]}")" -lt 40 ] && [ "$(screen_count drawn "${text_rows[@]}")" -gt 40000 ]; }
# roll_shown: the staff roll's black covers the room, and its lines of white text show on it.
roll_shown() {
  [ "$(screen_pixel 500 $((100 + menu_rows)))" = "0 0 0" ] && [ "$(screen_pixel 200 $((400 + menu_rows)))" = "0 0 0" ] &&
    [ "$(screen_count white)" -gt 100 ]
}
# notice_box: the notice's dark blue box in the middle of the picture.
notice_box() { [ "$(screen_count box 300 240 724 360)" -gt 4000 ]; }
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
screen_hash() { screen_look hash "$@"; }
# screen_still [X0 Y0 X1 Y1]: the window (or the rectangle) shows the same across frames the game drew.
screen_still() { same_across screen_hash "$@"; }

# frames_drawn: how many times the screen has been drawn into (the game's frames, and those of its boxes in
# windows of their own) since the run began to count: frames.py counts the X server's damage reports; the
# first call on a display starts it.
frames_drawn() {
  # One counter an X server: a run that starts one anew (on the same display number, perhaps) counts afresh.
  local file="$work/frames.$xvfb_pid" n
  if [ ! -e "$file.pid" ]; then
    python3 "$tools/frames.py" "$DISPLAY" root "$file" </dev/null >/dev/null 2>>"$work/frames.err" &
    echo $! >"$file.pid"
  fi
  wait_for 30 test -s "$file" || fail "the frames drawn cannot be counted: $(cat "$work/frames.err" 2>/dev/null)"
  n=$(<"$file")
  echo $((n))
}
# frames_stop: the cleanup's step: ends the frame counters by their pids.
frames_stop() {
  local pidfile
  for pidfile in "$work"/frames.*.pid; do
    [ -f "$pidfile" ] && kill "$(<"$pidfile")" 2>/dev/null
  done
  return 0
}
# holds_across CHECK...: CHECK holds now and again after three frames the game drew and $still_seconds.
holds_across() {
  local start
  "$@" || return 1
  start=$(frames_drawn)
  sleep "$still_seconds"
  wait_until "$step_seconds" "the game drew no frames" frames_since "$start" 3
  "$@"
}
# frames_since N COUNT: at least COUNT frames have been drawn since frames_drawn said N.
frames_since() { [ "$(frames_drawn)" -ge $(($1 + $2)) ]; }
# at_rest [PERCENT]: a window that draws only what changed (the launcher's) draws no frame for two seconds,
# and the game takes less than PERCENT (25 by default) of a core meanwhile. A loaded machine gives the game
# less time, never more: neither can hold by chance while it draws.
at_rest() {
  local start ticks0 ticks1
  start=$(frames_drawn)
  ticks0=$(sed 's/.*) //' "/proc/$game_pid/stat" | awk '{ print $12 + $13 }')
  sleep 2
  ticks1=$(sed 's/.*) //' "/proc/$game_pid/stat" | awk '{ print $12 + $13 }')
  [ "$(frames_drawn)" -eq "$start" ] && [ $((100 * (ticks1 - ticks0))) -lt $((${1:-25} * 2 * $(getconf CLK_TCK))) ]
}
# same_across READING...: READING (a command) says the same before and after three frames the game drew and
# at least $still_seconds; a game that draws nothing for $step_seconds fails the run.
still_seconds=0.3
same_across() {
  local start before
  start=$(frames_drawn)
  before=$("$@")
  sleep "$still_seconds"
  wait_until "$step_seconds" "the game drew no frames" frames_since "$start" 3
  [ "$("$@")" = "$before" ]
}
# answer KEY WHAT CHECK...: as press, for the answer to a question whose opening only the log showed: its box
# takes a key only from its first frame on (a key already down then is one held from before), so the key
# waits until the game has drawn a further frame.
answer() {
  drawn_again "the question opened"
  press "$@"
}
# drawn_again WHAT: the game draws further frames (a menu just opened ignores keys until it has read a frame
# without any): two, as the first may have been under way already.
drawn_again() {
  local start
  start=$(frames_drawn)
  wait_until "$step_seconds" "the game drew nothing more after $1" frames_since "$start" 2
}
# screen_differs HASH [X0 Y0 X1 Y1]: the window (or the rectangle) no longer shows what HASH was taken of.
screen_differs() { [ "$(screen_hash "${@:2}")" != "$1" ]; }
# dialog_open: a dialog is drawn over the game's picture: its near black face, and more than black (its
# text and frame, the picture around it).
dialog_open() { local dialog drawn; read -r dialog drawn < <(screen_count_kinds dialog drawn); [ "$dialog" -gt 80000 ] && [ "$drawn" -gt 20000 ]; }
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
# focused WINDOW: the window has the keyboard focus. Only looked at: with no window manager, a window that
# does not take the keyboard itself never gets it, as a player's keys would never reach it.
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
game_window_shown() { [ -n "$(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | head -1)" ]; }

# start_from_title: on the title the start script has shown, Up puts the key cursor (and the pointer) on
# "はじめから" and Return starts the opening. (A fresh title keeps its key cursor on the first item without
# showing it, so Down would take the second; Up takes the first from there and from no cursor alike.)
start_from_title() {
  local at w runs
  wait_until "$step_seconds" "the start script did not show the title" logged "sample: title shown"
  window=$(game_window) || fail "no window"
  # Off the window, so the pointer hovers over no item and the key cursor's move shows as the pointer's.
  xdotool mousemove 0 0
  at=$(pointer)
  press Up "the title's key cursor took no item" pointer_moved_from "$at"
  runs=$(log_count "sample: running")
  press Return "the title's first button did not start the opening" opening_begun "$runs"
  pass_movie "$runs"
}

# movie_shown: the opening's movie fills the window: its violet sky over the upper left of the picture.
movie_shown() { [ "$(screen_count movie 0 "$menu_rows" 500 $((300 + menu_rows)))" -gt 50000 ]; }
# opening_shows: the opening's own first picture (the title picture, a blue sky) fills the window, the
# movie's is gone.
opening_shows() {
  local movie drawn
  read -r movie drawn < <(screen_count_kinds movie drawn)
  [ "$movie" -lt 1000 ] && [ "$drawn" -gt 200000 ]
}
# opening_begun RUNS: the opening's movie shows, or the opening itself runs (more than RUNS lines
# "sample: running"), as it does at once when movies are off.
opening_begun() { logged_more "sample: running" "$1" || movie_shown; }
# pass_movie RUNS: after opening_begun, Return stops the opening's movie as a player would, and the opening
# runs. A movie that ended by itself before a loaded machine looked again needs no key.
pass_movie() {
  if ! logged_more "sample: running" "$1"; then
    tap Return
    wait_until "$step_seconds" "Return did not stop the opening's movie" logged_more "sample: running" "$1"
  fi
}

pass_launcher() {
  local window=
  # The game's first window is the launcher's (or the crash notice's, already answered): from then on the
  # log is this run's own.
  wait_until "$step_seconds" "the launcher's start button was never enabled" logged "launcher: ready to start"
  # The window is mapped a moment after the line on a loaded machine: look until the screen shows it.
  wait_until "$step_seconds" "no launcher window" game_window_shown
  window=$(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | head -1) || true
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

# restart_at_title: starts velmo anew on the same home (the log so far kept as "$log.first"), passes the
# launcher and waits for the title; sets game_pid and window, and puts the pointer on the background above
# the title's buttons (as start_from_title puts it), where the first Down takes the first entry.
restart_at_title() {
  mv "$log" "$log.first"
  launch_to_title
  xdotool mousemove --window "$window" 900 60
}

# launch_to_title: velmo started on the home, past the launcher, on the title the start script shows; sets
# game_pid and window.
launch_to_title() {
  "$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
  game_pid=$!
  pass_launcher
  wait_until "$step_seconds" "the start script did not show the title" logged "sample: title shown"
  window=$(game_window) || fail "no window"
}

# continue_from_title: restart_at_title, then "つづきから", the title's second entry, which opens the load
# screen on its first page; leaves the pointer in the corner.
continue_from_title() {
  local at
  restart_at_title
  at=$(pointer)
  press Down "the title's key cursor took no item" pointer_moved_from "$at"
  at=$(pointer)
  press Down "the title's key cursor did not reach its second item" pointer_moved_from "$at"
  press Return "the title's second item did not open the load screen" logged "sample: title continue"
  # The screen glides the pointer onto its cursor as it opens: a click before it shows, or a move the glide
  # overtakes, would be lost (as in slot_screen).
  wait_until "$step_seconds" "the load screen did not show its first page" slot_page 1
  wait_until "$step_seconds" "the pointer did not come to rest on the load screen" pointer_rests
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
screen_pixel() { screen_look pixel "$@"; }
# pixel_watch X Y FILE: until the run's folder goes, the red of the window's pixel X Y appended to FILE at each
# change. One process that reads the screen's file in a loop: a look that starts programs each time can miss a
# moment of a few seconds on a loaded machine.
pixel_watch() { screen_look_watch pixelwatch "$@"; }

# choose N WHAT CHECK...: on the story's choice (its box in the middle of the window, its chosen row on a
# blue bar), once it shows, N Downs, each seen as the pointer's move (the choice keeps the pointer on its
# chosen row), then Return, which must bring CHECK.
choose() {
  wait_until "$step_seconds" "no choice showed ($2)" choice_shown
  choose_shown "$@"
}
# choose_shown N WHAT CHECK...: choose's keys on a choice that shows (one that choice_shown cannot see).
choose_shown() {
  local downs=$1 what=$2 at; shift 2
  for ((; downs > 0; downs--)); do
    # The choice puts the pointer on its chosen row as it opens and after each move: it has come to rest first.
    wait_until "$step_seconds" "the pointer never came to rest on the choice ($what)" pointer_still
    at=$(pointer)
    press Down "the choice's cursor did not move ($what)" pointer_moved_from "$at"
  done
  press Return "$what" "$@"
}
# pointer_still: the pointer stands where it stood across frames the game drew.
pointer_still() { same_across pointer; }
# pointer_rests: the pointer stands where it stood across frames the game drew. The menus glide the pointer
# onto a cursor a step each frame, however slowly the frames come, and a list under the gliding pointer takes
# the row it passes: a key or a reading of the pointer's place waits for its rest.
pointer_rests() { same_across pointer; }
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

# The narrow runs' window of 800 x 600: the 16:9 picture is 800 x 450, with margins of 75 rows above and
# below.
narrow_margins=(0 $((menu_rows + 4)) 800 $((menu_rows + 70)) 0 $((menu_rows + 530)) 800 $((menu_rows + 596)))
narrow_picture=(100 $((menu_rows + 120)) 700 $((menu_rows + 420)))
# curtain_closed: the margins black and the field drawn between them, read while the curtain is still closed
# (before the story opens it again); a look that comes too late for that fails.
curtain_closed() {
  local top bottom middle
  read -r top bottom middle < <(screen_count drawn "${narrow_margins[@]}" "${narrow_picture[@]}")
  logged "sample: director curtain opening" &&
    fail "the sweep was over before the curtain was seen (margins $top $bottom, picture $middle)"
  [ "$top" -eq 0 ] && [ "$bottom" -eq 0 ] && [ "$middle" -gt 100000 ]
}
# picture_only: the margins black and a scene drawn between them, with the curtain open as well as closed.
picture_only() {
  local top bottom middle
  read -r top bottom middle < <(screen_count drawn "${narrow_margins[@]}" "${narrow_picture[@]}")
  [ "$top" -eq 0 ] && [ "$bottom" -eq 0 ] && [ "$middle" -gt 100000 ]
}
# room_shown: the story's room drawn in the picture.
room_shown() { [ "$(screen_count drawn "${narrow_picture[@]}")" -gt 100000 ]; }
