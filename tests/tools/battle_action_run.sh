#!/bin/bash
# battle_action_run.sh TOOL SKILL KEPT WORK [OPTIONS...]
# The skill's action twice in one process and once in a fresh one, equal to the kept trace;
# with VELMO_WRITE_REFERENCES=1 the kept trace is written instead. Another seed changes it, unless
# the action draws nothing (--any-seed).
set -u
tool=$1 skill=$2 kept=$3 work=$4
shift 4
# --any-seed (first of the options): an action that draws nothing, whose trace no seed can change.
any_seed=0
if [ "${1:-}" = --any-seed ]; then any_seed=1; shift; fi
mkdir -p "$work"
"$tool" --skill "$skill" --seed 62 "$@" --repeat 2 --trace "$work/a.trace" || { echo "two runs failed or differ"; exit 1; }
"$tool" --skill "$skill" --seed 62 "$@" --trace "$work/b.trace" || { echo "the fresh run failed"; exit 1; }
cmp "$work/a.trace" "$work/b.trace" || { echo "a fresh process differs"; exit 1; }
if [ "${VELMO_WRITE_REFERENCES:-}" = 1 ]; then
  cp "$work/a.trace" "$kept"
  echo "wrote $kept"
fi
cmp "$work/a.trace" "$kept" || { echo "differs from $kept"; exit 1; }
"$tool" --skill "$skill" --seed 63 "$@" --trace "$work/c.trace" || { echo "the other seed failed"; exit 1; }
if [ $any_seed = 1 ]; then
  grep -qx "draws 0" "$work/a.trace" || { echo "--any-seed, but the action draws"; exit 1; }
elif cmp -s "$work/a.trace" "$work/c.trace"; then
  echo "another seed changes nothing"; exit 1
fi
exit 0
