#!/usr/bin/env bash
# What velmo costs while it waits for the player, under Xvfb (run by hand, not a test):
#   bench/wait_pace.sh VELMO SAMPLE_DIR BARE_WINDOW [SECONDS]
# (VELMO_BEFORE=<another velmo> measures that build as well, in turn with this one, under the same load)
# - the launcher waiting for its key;
# - a still story page under a box (the notice of a switch to full screen the display cannot make, which
#   waits on its own loop over the paused game);
# - beside them, in turn, the bare window blocked in SDL's own wait on the same display, with and without
#   SDL's pads started (velmo starts them; SDL's wait then looks every millisecond);
# each over SECONDS (5 by default) after a second's settling: processor time a second of the whole process,
# in a share of a core, and its wake-ups a second (the voluntary context switches of all its threads).
set -euo pipefail
exe=$(realpath "$1")
sample=$(realpath "$2")
bare=$(realpath "$3")
seconds=${4:-5}

name=wait_pace
source "$(dirname "$0")/../tests/tools/headless.sh"
start_display 600 650

ticks=$(getconf CLK_TCK)
now() { date +%s.%N; }
# cpu_ticks PID: utime + stime of the process (all its threads).
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# wakeups PID: the voluntary context switches of all its threads so far.
wakeups() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n }'; }
# measure WHAT PID: the process's processor share and wake-ups a second over the measured seconds.
measure() {
  local p0 w0 t0 p1 w1 wall
  sleep 1
  p0=$(cpu_ticks "$2")
  w0=$(wakeups "$2")
  t0=$(now)
  sleep "$seconds"
  p1=$(cpu_ticks "$2")
  w1=$(wakeups "$2")
  wall=$(echo "$(now) - $t0" | bc -l)
  printf '%-58s %5.2f%% of a core, %7.1f wake-ups/s\n' "$1" \
    "$(echo "100 * ($p1 - $p0) / $ticks / $wall" | bc -l)" "$(echo "($w1 - $w0) / $wall" | bc -l)"
}

# bare_wait [--pads]: the bare window blocked in SDL_WaitEvent.
bare_wait() {
  "$bare" --wait "$@" >"$work/bare.out" &
  game_pid=$!
  wait_until "$step_seconds" "the bare window never waited" grep -q waiting "$work/bare.out"
  measure "bare SDL window, SDL_WaitEvent${1:+ (pads started)}" "$game_pid"
  stop_game
}

# launcher_wait: the launcher waiting for its key.
launcher_wait() {
  game_home "launcher-$RANDOM"
  "$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
  game_pid=$!
  wait_until "$step_seconds" "the launcher was never ready" logged "launcher: ready to start"
  wait_until "$step_seconds" "no launcher window" game_window_shown
  measure "launcher waiting: $exe" "$game_pid"
  stop_game
}

# box_wait: a story page standing still under the notice of a failed switch to full screen.
box_wait() {
  game_home "box-$RANDOM"
  start_opening
  page_to "sample: page"
  wait_until "$step_seconds" "the story's first page showed no text" text_shown
  xdotool mousemove --window "$window" 900 11
  press alt+Return "Alt+Enter told nothing of the failed switch" box_shown
  measure "story page under a box: $exe" "$game_pid"
  stop_game
  pages_turned=0
}
box_shown() { [ "$(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | wc -l)" -gt 1 ]; }

builds=("$exe")
[ -z "${VELMO_BEFORE:-}" ] || builds+=("$(realpath "$VELMO_BEFORE")")
bare_wait
bare_wait --pads
for build in "${builds[@]}"; do
  exe=$build
  launcher_wait
done
bare_wait
for build in "${builds[@]}"; do
  exe=$build
  box_wait
done
bare_wait
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
