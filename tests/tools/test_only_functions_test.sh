#!/usr/bin/env bash
# The test-only check refuses what it is there to refuse: a function only tests call that its kept list
# lacks, and a name the list keeps that has found a caller in the program; it passes a tree whose
# test-only functions are each on the list.
set -euo pipefail
checker=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "test_only_functions_test: $*" >&2; exit 1; }

mkdir -p "$root/app" "$root/tests/app"
printf '#pragma once\nint Lonely();\nint Used();\n' >"$root/app/Parts.h"
printf '#include "app/Parts.h"\nint Lonely() { return 1; }\nint Used() { return 2; }\nint Caller() { return Used(); }\n' \
  >"$root/app/Parts.cpp"
printf '#include "app/Parts.h"\nint main() { return Lonely() + Used(); }\n' >"$root/tests/app/parts_test.cpp"
list="$root/kept.txt"

printf '# kept\nLonely  # named by the design\n' >"$list"
python3 "$checker" --root "$root" --check "$list" >/dev/null || fail "a tree whose test-only function is kept was refused"

expect_refusal() {
  local what=$1 pattern=$2 out
  if out=$(python3 "$checker" --root "$root" --check "$list" 2>&1); then fail "$what passed"; fi
  grep -qF -- "$pattern" <<<"$out" || fail "$what: no line naming it in: $out"
}

printf '# nothing kept\n' >"$list"
expect_refusal "a test-only function the list lacks" "Lonely (app/Parts.cpp app/Parts.h) is called only by tests"

printf 'Lonely\nUsed\n' >"$list"
expect_refusal "a kept name that has a caller" "Used is no longer a function only tests call"

echo "test_only_functions_test: ok"
