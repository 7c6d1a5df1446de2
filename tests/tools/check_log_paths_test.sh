#!/usr/bin/env bash
# The log-path check refuses what it is there to refuse: a log line that shows a path, a file name or a
# path maker's result as it is; it passes lines whose paths are `LoggedPath`s and lines that only name
# things about a file (its size, a count).
set -euo pipefail
checker=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "check_log_paths_test: $*" >&2; exit 1; }

mkdir -p "$root/frontend" "$root/tests/frontend"
cat >"$root/frontend/Slots.cpp" <<'CPP'
void Keep(const std::string& path, const File& file, const char* fileName, int fileCount) {
  LogPrintf("%s kept as %s.", LoggedPath(path), LoggedPath(path + ".bad"));
  LogPrintf("%s: %u bytes, %d files", "Keep", file.size(), fileCount);  // not a path: "path" in a text
  LogPrintf("Warning: File not found. \"%s\"", LoggedPath(fileName, "(NULL)"));
  LogLine("%s", "path\\to\\file");
}
void LogPrintf(const char* format, ...);
CPP
printf 'void T(const char* path) { LogPrintf("%%s", path); }\n' >"$root/tests/frontend/slots_test.cpp"
python3 "$checker" --root "$root" >/dev/null || fail "lines with their paths shown were refused"

expect_refusal() {
  local what=$1 line=$2 pattern=$3
  cp "$root/frontend/Slots.cpp" "$root/keep"
  printf '%s\n' "$line" >>"$root/frontend/Slots.cpp"
  if out=$(python3 "$checker" --root "$root" 2>&1); then fail "$what passed"; fi
  grep -qF -- "$pattern" <<<"$out" || fail "$what: no line naming it in: $out"
  mv "$root/keep" "$root/frontend/Slots.cpp"
}

expect_refusal "a raw path" 'void A(std::string path) { LogPrintf("%s removed.", path.c_str()); }' \
  'frontend/Slots.cpp:8: LogPrintf shows path.c_str without LoggedPath'
expect_refusal "a file name on a later line" $'void B(const char* fileName) {\n  LogWrite("%s:%s",\n   "B", fileName ? fileName : "");\n}' \
  'frontend/Slots.cpp:10: LogWrite shows fileName without LoggedPath'
expect_refusal "a path maker's result" 'void C() { LogLine("LogPath: %s", GetLogPath()); }' \
  'LogLine shows GetLogPath without LoggedPath'
expect_refusal "a member path" 'void D(const Pack* pack) { LogPrintf("\"%s\"", pack->path.c_str()); }' \
  'LogPrintf shows pack->path.c_str without LoggedPath'
expect_refusal "a shown path composed into the argument" \
  'void E(const std::string& path) { LogPrintf("%s", ("at " + LoggedPath(path).Shown() + path).c_str()); }' \
  'LogPrintf shows path without LoggedPath'
echo "check_log_paths_test: ok"
