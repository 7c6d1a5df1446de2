#!/usr/bin/env bash
# Starts velmo headless from a folder holding the program and the sample
# data, with its own home, and checks what it wrote.
set -euo pipefail
exe=$1
sample=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/game" "$work/home/Documents"
cp "$exe" "$work/game/velmo"
cp -r "$sample"/. "$work/game/"

export HOME="$work/home" XDG_DOCUMENTS_DIR="$work/home/Documents" XDG_CONFIG_HOME="$work/home/.config"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

log="$work/home/Documents/Feldspire/Velmo/Velmo.log"
fail() { echo "velmo_run: $*" >&2; [ -f "$log" ] && cat "$log" >&2; exit 1; }

"$work/game/velmo" 2>"$work/stderr" || fail "velmo exited with $?"
[ -f "$log" ] || fail "no log file at $log"
grep -q "^ExecutePath:   $work/game/" "$log" || fail "no ExecutePath line"
grep -q "^WritePath:     $work/home/Documents\\\\Feldspire\\\\Velmo\\\\" "$log" || fail "no WritePath line"
grep -q "^LogPath:       .*Velmo.log" "$log" || fail "no LogPath line"
grep -q $'\r$' "$log" || fail "log lines do not end in CR LF"

# A second run starts its log afresh.
"$work/game/velmo" 2>>"$work/stderr" || fail "second run exited with $?"
[ "$(grep -c '^LogPath:' "$log")" -eq 1 ] || fail "the log was not emptied at start"
echo "velmo_run: ok"
