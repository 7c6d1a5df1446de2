#!/usr/bin/env bash
# A start with the network on and an account stored, against a loopback copy
# of the maker's information site named by the setting "ServerBase": the
# launcher's information tab shows the site's page, asked for with the
# program's query; the launcher's start logs in without asking anything and
# the title shows; the site received one login request carrying the account.
set -euo pipefail
exe=$1
sample=$2
server=$3

name=velmo_online
source "$(dirname "$0")/headless.sh"
source "$(dirname "$0")/online_run.sh"
start_display 141 190

# The site, bounded in time, ended by pid with the run; the stored account of the old form.
start_server site
account=$(account_block)
online_home() {
  game_home "$1" "\"ConnectNetwork\"=dword:00000001\n\"AutoUpdate\"=dword:00000000\n\"ServerBase\"=\"http://127.0.0.1:$port/\"\n\"UserAccount\"=hex:$account\n"
}
unset DBUS_SESSION_BUS_ADDRESS
online_home logintest

# The launcher's login test: its settings tab, then the login test button; the site's welcome shows in a
# message over the page.
"$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
game_pid=$!
wait_until "$step_seconds" "the launcher's start button was never enabled" logged "launcher: ready to start"
window=$(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | head -1) || true
[ -n "$window" ] || fail "no launcher window"
# The information tab shows the site's page (yellow over most of the tab), fetched with the program's query.
page_shown() { [ "$(screen_count yellow)" -gt 150000 ] && requested "GET /?product=Velmo&type=release&"; }
wait_until "$step_seconds" "the information tab did not show the site's page" page_shown
! logged "the local one is shown" || fail "the information page fell back to the local one"
# The launcher's first frames lay its page out: it is at rest before the click is looked for.
wait_until "$step_seconds" "the launcher's page never came to rest" at_rest
# The tab row alone tells the tabs apart: the page's scroll bar may take a late frame to follow its length.
information=$(screen_hash 0 0 300 32)
click 121 19 "the settings tab did not open" screen_differs "$information" 0 0 300 32
# Without a secret service the page tells once that the password is kept for this run only.
# notice_open: a message box over the launcher's page, seen by its title bar, which has the focus.
notice_open() { [ "$(screen_count title)" -gt 2000 ]; }
wait_until "$step_seconds" "the page did not tell that the password is not kept" notice_open
# no_dialog: the notice gone, and the launcher's page drawn where it stood (not a black window).
no_dialog() { ! notice_open && [ "$(screen_count drawn)" -gt 50000 ]; }
click 95 369 "the notice's OK did not close it" no_dialog
login_tested() { [ "$(grep -c 'login.html' "$requests" 2>/dev/null)" = 1 ] && notice_open; }
click 131 547 "the login test reached no site or showed no message" login_tested
kill "$game_pid"
wait_for "$step_seconds" ended || fail "velmo did not end after the login test"
game_pid=
: >"$requests"

online_home start

"$root/game/velmo" >"$root/stdout" 2>"$root/stderr" &
game_pid=$!
# Start runs the start login; a refused one would ask and keep the launcher open.
pass_launcher
wait_until "$step_seconds" "the start script did not show the title" logged "sample: title shown"
# The test server writes down the requests it took every 50 ms.
wait_until "$step_seconds" "the site received no login request" requested 'login.html'
[ "$(grep -c 'login.html' "$requests")" -eq 1 ] || fail "the site did not receive exactly one login request"
grep 'login.html' "$requests" | grep -q 'account=' || fail "the login request carried no account"
! logged "a request to the information server failed" || fail "a request failed"
kill "$game_pid"
wait_for "$step_seconds" ended || fail "velmo did not end"
game_pid=
echo "velmo_online: passed"
