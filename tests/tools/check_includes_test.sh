#!/usr/bin/env bash
# The floor check refuses what it is there to refuse: an include that runs up,
# one that runs sideways, a system header above the platform layer, a folder
# the table does not place, and libraries that link in a cycle; it passes a
# tree that only looks down.
set -euo pipefail
checker=$1
floors=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "check_includes_test: $*" >&2; exit 1; }

mkdir -p "$root/scripts" "$root/foundation" "$root/app" "$root/menu" "$root/effect" "$root/tests/app"
cp "$floors" "$root/scripts/floors.txt"
printf '#pragma once\n' >"$root/foundation/Log.h"
printf '#include "foundation/Log.h"\n#include <vector>\n' >"$root/app/Frame.h"
printf '#include "app/Frame.h"\n' >"$root/menu/Menu.h"
printf '#include "effect/Effect.h"\n' >"$root/effect/Effect.cpp"
printf '#include "menu/Menu.h"\n' >"$root/tests/app/frame_test.cpp"
python3 "$checker" --root "$root" >/dev/null || fail "a tree that only looks down was refused"

expect_refusal() {
  local what=$1 pattern=$2
  if out=$(python3 "$checker" --root "$root" 2>&1); then fail "$what passed"; fi
  grep -qF -- "$pattern" <<<"$out" || fail "$what: no line naming it in: $out"
}

printf '#pragma once\n\n#include "app/Frame.h"\n' >"$root/foundation/Log.h"
expect_refusal "an upward include" 'foundation/Log.h:3: includes "app/Frame.h", which runs up'
printf '#pragma once\n' >"$root/foundation/Log.h"

printf '#include "effect/Effect.h"\n' >"$root/menu/Menu.cpp"
expect_refusal "a sideways include" 'menu/Menu.cpp:1: includes "effect/Effect.h", which runs sideways'
rm "$root/menu/Menu.cpp"

printf '#include <SDL2/SDL.h>\n' >"$root/app/Window.cpp"
expect_refusal "a system header above the platform" 'app/Window.cpp:1: system header <SDL2/SDL.h>'
rm "$root/app/Window.cpp"

mkdir -p "$root/attic"
printf 'int x;\n' >"$root/attic/Old.cpp"
expect_refusal "a folder outside the table" 'attic/Old.cpp: its folder is not in the floor table'
rm -r "$root/attic"

cat >"$root/libs.dot" <<'DOT'
digraph "Velmo" {
"node0" [ label = "app", shape = octagon ];
"node1" [ label = "engine", shape = octagon ];
"node2" [ label = "foundation", shape = octagon ];
"node1" -> "node0"  // engine -> app
"node0" -> "node2"  // app -> foundation
}
DOT
python3 "$checker" --root "$root" --graph "$root/libs.dot" >/dev/null || fail "a graph without a cycle was refused"
printf '"node0" -> "node1"\n' >>"$root/libs.dot"
sed -i 's/^}$//' "$root/libs.dot"
expect_refusal_graph() {
  if out=$(python3 "$checker" --root "$root" --graph "$root/libs.dot" 2>&1); then fail "a cycle passed"; fi
  grep -qF "libraries link in a cycle: app -> engine -> app" <<<"$out" || fail "the cycle is not named: $out"
}
expect_refusal_graph
echo "check_includes_test: ok"
