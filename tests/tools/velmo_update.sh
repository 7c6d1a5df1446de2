#!/usr/bin/env bash
# The update check at start, against a loopback update server (tests/tools/game_test_server) named by
# the setting "ServerBase", with the network and the update check on:
# - a good offer signed by the tests' key, taken by the tests' build of the program: the question is
#   answered Yes, the file is downloaded and verified, its program starts and the game ends;
# - a bad signature, a wrong hash and a dropped download: the player is told in an error box, nothing
#   runs, the update folder keeps nothing, the game folder is as it was and the launcher opens;
# - the program itself (velmo, which trusts only the maker's key) meets the good offer as a forged one.
set -euo pipefail
exe_tests=$1
exe_release=$2
sample=$3
server=$4

name=velmo_update
source "$(dirname "$0")/headless.sh"
source "$(dirname "$0")/online_run.sh"
start_display 191 240

# said TEXT: the game's log holds TEXT (UTF-8; the log is in code page 932).
said() { [ -f "$log" ] && iconv -f CP932 -t UTF-8 "$log" | grep -qF -- "$1"; }
# What a player has installed: every file of the game's folder and its bytes.
installed() { (cd "$root/game" && find . -type f -print0 | sort -z | xargs -0 md5sum | md5sum); }
# The private cache folder of the game (the update folder is below it): what it holds.
cached_files() { find "$XDG_CACHE_HOME/Velmo" -type f 2>/dev/null | sort; }
started_update() { [ -s "$HOME/update-started" ]; }

# start_case NAME SERVER_CASE EXE: a home of its own, the server answering in the given way, the game
# started with the network and the update check on.
start_case() {
  case_name=$1
  start_server "$2"
  exe=$3
  game_home "$1" "\"ConnectNetwork\"=dword:00000001\n\"AutoUpdate\"=dword:00000001\n\"ServerBase\"=\"http://127.0.0.1:$port/\"\n"
  export XDG_CACHE_HOME="$root/home/.cache"
  unset DBUS_SESSION_BUS_ADDRESS
  before=$(installed)
  "$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
  game_pid=$!
}
# refused: the launcher opens after the refusal, nothing ran, nothing stays, the game is as it was; then
# the game and the server are ended.
refused() {
  wait_until "$step_seconds" "the launcher did not open after the refusal" logged "launcher: ready to start"
  ! started_update || fail "the update's program ran"
  [ -z "$(cached_files)" ] || fail "the update folder kept: $(cached_files)"
  [ "$(installed)" = "$before" ] || fail "the game's folder changed"
  end_case
}
end_case() {
  kill "$game_pid" 2>/dev/null || true
  wait_for "$step_seconds" ended || fail "velmo did not end"
  game_pid=
  stop_server
}

# A good update: asked, downloaded, verified, started; the game ends for it.
start_case good update "$exe_tests"
answer_box "確認" "Yes did not start the download of the update" requested " /files/velmo-update.sh "
wait_until "$step_seconds" "the update's program was not started" started_update
grep -q "update started in $XDG_CACHE_HOME/" "$HOME/update-started" ||
  fail "the update's program ran outside the private update folder: $(cat "$HOME/update-started")"
wait_until "$step_seconds" "velmo did not end for the update" ended
game_pid=
! logged "launcher: ready to start" || fail "the launcher opened although the update started"
[ "$(installed)" = "$before" ] || fail "the game's folder changed"
end_case

# A bad signature: no question, nothing fetched, the player told.
start_case bad-signature bad-signature "$exe_tests"
answer_box "エラー" "OK did not close the error" logged "launcher: ready to start"
said "the offer is not signed by the maker's key" || fail "the refusal was not logged"
said "配布元の署名と一致しないため、アップデートは行いません。" || fail "the forged offer was not told"
! requested " /files/" || fail "a file of a forged offer was fetched"
refused

# A wrong hash: asked, downloaded, refused before anything runs.
start_case wrong-hash wrong-hash "$exe_tests"
answer_box "確認" "Yes did not start the download of the update" requested " /files/velmo-update.sh "
answer_box "エラー" "OK did not close the error" logged "launcher: ready to start"
said "velmo-update.sh does not match its SHA-256" || fail "the mismatch was not logged"
said "のダウンロードでエラーが発生しました。" || fail "the download error was not told"
refused

# A dropped download: asked, the connection closes, refused.
start_case dropped dropped "$exe_tests"
answer_box "確認" "Yes did not start the download of the update" requested " /files/velmo-update.sh "
answer_box "エラー" "OK did not close the error" logged "launcher: ready to start"
said "のダウンロードでエラーが発生しました。" || fail "the download error was not told"
refused

# The program as shipped trusts only the maker's key: the tests' offer is forged to it.
start_case release update "$exe_release"
answer_box "エラー" "OK did not close the error" logged "launcher: ready to start"
said "the offer is not signed by the maker's key" || fail "the refusal was not logged"
said "配布元の署名と一致しないため、アップデートは行いません。" || fail "the forged offer was not told"
! requested " /files/" || fail "a file of an offer the maker did not sign was fetched"
refused

echo "velmo_update: passed"
