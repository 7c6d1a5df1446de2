#!/usr/bin/env bash
# battle_sim_lines.sh TOOL TRACE KEPT OPTIONS... -- EXPECTED...
# One stage played by battle_sim with OPTIONS, its trace written to TRACE and, unless KEPT is "-", equal
# to the kept trace; then each EXPECTED line is in it: "=REGEX" a whole line, "~REGEX" part of a line.
# Every missing line is named, not only the first.
set -u
tool=$1 trace=$2 kept=$3
shift 3
options=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
[ $# -gt 0 ] || { echo "battle_sim_lines: no -- before the expected lines" >&2; exit 2; }
shift
"$tool" "${options[@]}" --trace "$trace" || { echo "battle_sim failed (${options[*]})" >&2; exit 1; }
if [ "$kept" != - ]; then
  cmp "$trace" "$kept" || { echo "the trace differs from $kept" >&2; exit 1; }
fi
missing=0
for expected in "$@"; do
  case $expected in
    =*) grep -qx -- "${expected#=}" "$trace" ;;
    ~*) grep -q -- "${expected#\~}" "$trace" ;;
    *) echo "battle_sim_lines: \"$expected\" starts with neither = nor ~" >&2; exit 2 ;;
  esac || { echo "missing from the trace: ${expected:1}" >&2; missing=1; }
done
exit "$missing"
