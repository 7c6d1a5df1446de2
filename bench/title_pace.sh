#!/usr/bin/env bash
# How velmo keeps the display's pace and how fast it starts, under Xvfb (run by hand, not a test):
#   bench/title_pace.sh VELMO SAMPLE_DIR BARE_WINDOW [SECONDS]
# (VELMO_BEFORE=<another velmo> measures that build's start-up as well, in turn with this one's in the same
# run, so that a change's before and after meet the same load)
# - start-up: from start to the title on screen, less the wait for the launcher's key (launcher ready, then
#   Return to the first frame presented after "sample: title shown"), beside a bare SDL window with its GL
#   context on the same display (the best and the median of VELMO_ROUNDS rounds, 10 by default), and each
#   run's processor time (all its threads) and the pages it touched first by the title, beside what a first
#   touch of a page costs on this machine (a virtual machine may take a hundred times a bare one's);
# - the same with Mesa's shader cache kept from run to run (as a player's home keeps it), after a run that
#   fills it: the runs above start with an empty one (each has a home of its own);
# - the launcher waiting for the player, each build in turn: frames drawn a second and processor time a
#   second of the whole process (over 3 s, after a second's settling);
# - the still title for SECONDS (10 by default) after a second's warm-up, with "Vsync" on and off: frames
#   drawn a second (the X server's damage reports), and processor time a second of the game's own thread
#   (the window thread, where the frames are made) and of the whole process.
# The display's rate is Xvfb's, which tells none: the device takes 60 Hz.
set -euo pipefail
exe=$(realpath "$1")
sample=$(realpath "$2")
bare=$(realpath "$3")
seconds=${4:-10}

name=title_pace
source "$(dirname "$0")/../tests/tools/headless.sh"
start_display 600 650
# The frame counter runs from the start: the title's first frame is told by the count.
frames_drawn >/dev/null

ticks=$(getconf CLK_TCK)
now() { date +%s.%N; }
# seconds_since T: the time since T, in seconds.
seconds_since() { echo "$(now) - $1" | bc -l; }
# What a first touch of a memory page costs here, and a touch of a page already touched, in microseconds.
python3 - <<'PY'
import mmap, time
size = 64 << 20
pages = size // 4096
block = mmap.mmap(-1, size)  # anonymous: each page is mapped as it is first written
costs = []
for _ in range(2):
    start = time.perf_counter()
    for at in range(0, size, 4096):
        block[at] = 1
    costs.append((time.perf_counter() - start) * 1e6 / pages)
print("a page's first touch: %.2f us, a touch of a page already touched: %.2f us" % (costs[0], costs[1]))
PY

# until_logged TEXT: polls the log closely (the start-up figures are read from it).
until_logged() {
  local until=$((SECONDS + step_seconds))
  until [ -f "$log" ] && tr -d '\r' <"$log" | grep -q "$1"; do
    [ "$SECONDS" -lt "$until" ] || fail "never logged: $1"
    sleep 0.01
  done
}
# cpu_ticks FILE: utime + stime of a /proc stat file (the fields after the command's parentheses).
cpu_ticks() { sed 's/.*) //' "$1" | awk '{ print $12 + $13 }'; }
# minor_faults FILE: the minor page faults of a /proc stat file: the pages the process touched first.
minor_faults() { sed 's/.*) //' "$1" | awk '{ print $8 }'; }

# start_to_title VSYNC: starts velmo at the title; prints the start-up seconds (less the launcher's wait).
start_to_title() {
  game_home "run-$RANDOM" "\"Vsync\"=dword:0000000$1\n"
  # Mesa finds the home's cache through the user's entry in the password file, not through $HOME: without
  # XDG_CACHE_HOME every run would share the user's own, filled by every run before it.
  export XDG_CACHE_HOME=${kept_cache:-$root/home/.cache}
  local t0 t1 ready logged title
  t0=$(now)
  "$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
  game_pid=$!
  until_logged "launcher: ready to start"
  ready=$(seconds_since "$t0")
  local window
  window=$(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | head -1) || true
  [ -n "$window" ] || fail "no launcher window"
  wait_until "$step_seconds" "the launcher's window never had the focus" focused "$window"
  t1=$(now)
  tap Return
  until_logged "sample: title shown"
  logged=$(seconds_since "$t1")
  # The title is on screen with the first frame presented after it was made: that frame's drawing
  # compiles (or reads from the shader cache) what the title draws with.
  local frames until=$((SECONDS + step_seconds))
  frames=$(frames_drawn)
  until [ "$(frames_drawn)" -gt "$frames" ]; do
    [ "$SECONDS" -lt "$until" ] || fail "the title was never drawn"
    sleep 0.01
  done
  title=$(seconds_since "$t1")
  # Processor time is told beside: on a loaded machine it moves far less than the wall time.
  local cpu faults
  cpu=$(echo "$(cpu_ticks "/proc/$game_pid/stat") / $ticks" | bc -l)
  faults=$(minor_faults "/proc/$game_pid/stat")
  echo "$faults" >"$work/last-faults"
  printf '%.2f s to the launcher, %.2f s from its key to the title (%.2f s to its log line), %.2f s of processor time and %s pages first touched by then\n' \
    "$ready" "$title" "$logged" "$cpu" "$faults" >>"$work/parts"
  echo "$ready + $title" | bc -l
}

# stop_game: ends velmo by its pid.
stop_game() {
  kill -9 "$game_pid" 2>/dev/null || true
  wait "$game_pid" 2>/dev/null || true
  game_pid=
}

# bare_run: the bare window's seconds; the pages it touched go to last-faults.
bare_run() {
  local t0
  t0=$(now)
  "$bare" >"$work/last-faults"
  seconds_since "$t0"
}
velmo_run() {
  start_to_title 1
  stop_game
}

# Rounds of one run each, in turn, so that every build meets the same load; the best and the median of each.
builds=("$exe")
[ -z "${VELMO_BEFORE:-}" ] || builds+=("$(realpath "$VELMO_BEFORE")")
rounds=${VELMO_ROUNDS:-10}
# best_median FILE: the least and the median of the figures in FILE, one a line.
best_median() { sort -g "$1" | awk '{ v[NR] = $1 } END { printf "%s %s", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
# start_up_rounds WHAT: the rounds, and their figures under the heading WHAT.
start_up_rounds() {
  local i v b m bare_b bare_m
  : >"$work/parts"
  : >"$work/bare"
  : >"$work/bare-faults"
  for i in "${!builds[@]}"; do : >"$work/velmo-$i"; : >"$work/velmo-faults-$i"; done
  for _ in $(seq "$rounds"); do
    v=$(bare_run) && echo "$v" >>"$work/bare" && cat "$work/last-faults" >>"$work/bare-faults"
    for i in "${!builds[@]}"; do
      exe=${builds[$i]}
      echo "${exe}:" >>"$work/parts"
      v=$(velmo_run) && echo "$v" >>"$work/velmo-$i" && cat "$work/last-faults" >>"$work/velmo-faults-$i"
    done
  done
  read -r bare_b bare_m <<<"$(best_median "$work/bare")"
  read -r _ bare_f <<<"$(best_median "$work/bare-faults")"
  echo "$1 ($rounds rounds):"
  for i in "${!builds[@]}"; do
    read -r b m <<<"$(best_median "$work/velmo-$i")"
    read -r _ f <<<"$(best_median "$work/velmo-faults-$i")"
    printf 'start-up to title: %s best %.2f s, bare window %.2f s, ratio %.2f; median %.2f s, bare %.2f s, ratio %.2f (aim: at most 2)\n' \
      "${builds[$i]}" "$b" "$bare_b" "$(echo "$b / $bare_b" | bc -l)" "$m" "$bare_m" "$(echo "$m / $bare_m" | bc -l)"
    printf '  pages first touched by then (median): %s, bare window %s, ratio %.2f\n' \
      "$f" "$bare_f" "$(echo "$f / $bare_f" | bc -l)"
  done
  sed 's/^/  velmo run: /' "$work/parts"
}
kept_cache=
start_up_rounds "a shader cache of each run's own (empty)"
kept_cache="$work/kept-cache"
mkdir -p "$kept_cache"
# The filling run shows the title for a second of frames first: Mesa writes what it compiled to the cache
# on a thread of its own, which a run stopped at the title's first frame would cut short.
fill_cache() {
  start_to_title 1 >/dev/null
  local frames until=$((SECONDS + step_seconds))
  frames=$(frames_drawn)
  until [ "$(frames_drawn)" -gt $((frames + 60)) ]; do
    [ "$SECONDS" -lt "$until" ] || fail "the title stopped drawing"
    sleep 0.05
  done
  stop_game
}
for build in "${builds[@]}"; do
  exe=$build
  fill_cache
done
start_up_rounds "a kept shader cache (filled by a run of each build first)"
kept_cache=

# launcher_wait: the launcher waiting for the player: frames and processor time a second.
launcher_wait() {
  game_home "wait-$RANDOM"
  unset XDG_CACHE_HOME
  "$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
  game_pid=$!
  until_logged "launcher: ready to start"
  frames_drawn >/dev/null
  sleep 1
  local f0 p0 t0 f1 p1 wall
  f0=$(frames_drawn)
  p0=$(cpu_ticks "/proc/$game_pid/stat")
  t0=$(now)
  sleep 3
  f1=$(frames_drawn)
  p1=$(cpu_ticks "/proc/$game_pid/stat")
  wall=$(seconds_since "$t0")
  stop_game
  printf 'launcher waiting: %s %6.1f frames/s, process %5.1f%% of a core\n' "$exe" \
    "$(echo "($f1 - $f0) / $wall" | bc -l)" "$(echo "100 * ($p1 - $p0) / $ticks / $wall" | bc -l)"
}
for build in "${builds[@]}"; do
  exe=$build
  launcher_wait
done
exe=${builds[0]}

# pace VSYNC: the title's frames and processor time a second.
pace() {
  start_to_title "$1" >/dev/null
  # A second's warm-up: the title's first frames load what it shows.
  frames_drawn >/dev/null
  sleep 1
  local f0 p0 m0 t0 f1 p1 m1 wall
  f0=$(frames_drawn)
  p0=$(cpu_ticks "/proc/$game_pid/stat")
  m0=$(cpu_ticks "/proc/$game_pid/task/$game_pid/stat")
  t0=$(now)
  sleep "$seconds"
  f1=$(frames_drawn)
  p1=$(cpu_ticks "/proc/$game_pid/stat")
  m1=$(cpu_ticks "/proc/$game_pid/task/$game_pid/stat")
  wall=$(seconds_since "$t0")
  stop_game
  printf 'title, Vsync %-3s: %6.1f frames/s, game thread %5.1f%% of a core, process %5.1f%% of a core (%.1f s)\n' \
    "$([ "$1" = 1 ] && echo on || echo off)" \
    "$(echo "($f1 - $f0) / $wall" | bc -l)" \
    "$(echo "100 * ($m1 - $m0) / $ticks / $wall" | bc -l)" \
    "$(echo "100 * ($p1 - $p0) / $ticks / $wall" | bc -l)" "$wall"
}

pace 1
pace 0
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
