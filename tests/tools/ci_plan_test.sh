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
echo "ci_plan_test: ok"
