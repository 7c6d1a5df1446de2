#!/usr/bin/env bash
# CI's fuzz plan within the budget CI gives it: the readers of outside pages (what a server sends) get
# their larger share, and the plan never spends more than the budget.
set -euo pipefail
root=$1
fail() { echo "ci_plan_test: $*" >&2; exit 1; }

budget=$(sed -n 's/^step bash scripts\/test --fuzz-budget \([0-9]*\)$/\1/p' "$root/.ci/run")
[ -n "$budget" ] || fail "CI's fuzz budget is not found in .ci/run"
plan=$(python3 "$root/scripts/ci-plan" fuzz "$budget" --base HEAD)
total=$(awk '{ s += $2 } END { print s }' <<<"$plan")
[ "$total" -le "$budget" ] || fail "the plan spends $total s of a $budget s budget"
for reader in information_page info_answer update_offer; do
  seconds=$(awk -v n="$reader" '$1 == n { print $2 }' <<<"$plan")
  [ -n "$seconds" ] || fail "$reader is not planned"
  [ "$seconds" -ge 60 ] || fail "$reader gets $seconds s of a $budget s budget"
done
# The other targets keep at least their floor.
awk '$2 < 5 { exit 1 }' <<<"$plan" || fail "a target gets less than its floor"

# CI's sanitized step plays every whole-program run with the sanitized velmo in turn: over as many merges as
# the turns take, each run is played, with the tools it needs built.
runs=$(sed -n 's/^add_test(NAME \(velmo_[a-z_]*\)$/\1/p; s/^foreach(run \(.*\)/\1/p; s/^ *\(velmo_[a-z_]*:[0-9]*.*\)/\1/p' \
  "$root/tests/tools/CMakeLists.txt" | grep -o 'velmo_[a-z_]*' | grep -vx velmo_exit | sort -u)
[ "$(wc -l <<<"$runs")" -ge 20 ] || fail "the whole-program runs are not found: $runs"
played=
for turn in $(seq 0 $(( $(wc -l <<<"$runs") ))); do
  plan=$(python3 "$root/scripts/ci-plan" sanitize --base HEAD --turn "$turn")
  pattern=$(sed -n 2p <<<"$plan")
  played+=$(grep -o 'velmo_[a-z_]*' <<<"$pattern" | grep -vx velmo_exit)$'\n'
  if grep -qw velmo_movie <<<"$pattern"; then
    sed -n 1p <<<"$plan" | grep -qw make_sample_movie || fail "velmo_movie is played without its movie maker"
  fi
done
for run in $runs; do
  grep -qx "$run" <<<"$played" || fail "$run is never played sanitized"
done
echo "ci_plan_test: ok"
