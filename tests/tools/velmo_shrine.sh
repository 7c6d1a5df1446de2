#!/usr/bin/env bash
# The story's fifth option, the shrine, visited twice on one home. The first
# visit with the network on, an account stored and the loopback copy of the
# maker's site (tests/tools/game_test_server): the priest greets by the
# window's size under the shrine's name, which a key takes away; a gull
# glides in under a pointer that stands still and glows as it lands there
# (its hover follows the moving link); a click catches it and the lot is
# drawn; the lot is tied to the tree; logged in, the shrine asks the site for
# a note, shown on the next page, and the player opens the shrine's page (a
# stand-in for the desktop's opener records the address); the bell page is
# left with a cancel. The shrine's own choice stands in a vermilion frame,
# the story's in the standard one. The second visit, offline: the registry
# remembers the visit and the answer, the choice starts on it, and the site is
# not asked.
# With VELMO_SHRINE_SHOTS=<folder> the gull under the pointer and the note
# are saved there.
set -euo pipefail
exe=$1
sample=$2
server=$3

name=velmo_shrine
source "$(dirname "$0")/headless.sh"
source "$(dirname "$0")/online_run.sh"
start_display 841 890

start_server site
account=$(account_block)
# The pointer stays where the run puts it: the pages do not carry it to their click-wait mark.
settings="\"AutoUpdate\"=dword:00000000\n\"CursorAutoMove\"=dword:00000000\n\"ServerBase\"=\"http://127.0.0.1:$port/\"\n\"UserAccount\"=hex:$account\n"
game_home shrine "\"ConnectNetwork\"=dword:00000001\n$settings"
unset DBUS_SESSION_BUS_ADDRESS
# The desktop's opener: a stand-in first on the path that only writes down what it was asked to open.
mkdir -p "$root/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/opened"\n' "$root" >"$root/bin/xdg-open"
chmod +x "$root/bin/xdg-open"
export PATH="$root/bin:$PATH"

# The gull lands at the picture's middle, 45% down (client 512, 259).
gull_x=512 gull_y=$((259 + menu_rows))
# gull_glows: the gull at its landing place plays its hover, red.
gull_glows() { [ "$(screen_count red $((gull_x - 30)) $((gull_y - 15)) $((gull_x + 30)) $((gull_y + 15)))" -gt 20 ]; }
# name_box: the shrine's name in its dark blue box a quarter down the picture, over the room's brown wall.
name_box() { [ "$(screen_count box 392 $((136 + menu_rows)) 632 $((210 + menu_rows)))" -gt 5000 ]; }
name_gone() { ! name_box; }
shots=${VELMO_SHRINE_SHOTS:-}
shot() { [ -z "$shots" ] || { mkdir -p "$shots"; import -window "$window" "$shots/$1.png" 2>/dev/null || true; }; }
opened() { [ -f "$root/opened" ] && grep -qxF "$1" "$root/opened"; }
# vermilion_choice: the shrine's choice in its vermilion frame, 60% down the picture; plain_choice: the
# story's choice in the standard frame, with nothing red round it.
vermilion_choice() { [ "$(screen_count red 300 $((250 + menu_rows)) 724 $((450 + menu_rows)))" -gt 3000 ]; }
plain_choice() { choice_shown && [ "$(screen_count red 300 $((150 + menu_rows)) 724 $((450 + menu_rows)))" -lt 50 ]; }

# visit_shrine: from the story's first choice to the shrine's first page.
visit_shrine() {
  page_to_choice
  choose 4 "the shrine was not chosen" logged "sample: shrine visit"
  wait_until "$step_seconds" "the shrine's first page did not show" logged "sample: page shrine 1"
}

start_opening
visit_shrine
logged "sample: shrine visit 1 window 1024x576" || fail "the first visit did not read the window's size"
logged "sample: shrine columns 28 " || fail "the shrine's line length was not set"
shot greeting
# The shrine's name stands over the page: the first Return takes it away and leaves the page waiting.
wait_until "$step_seconds" "the shrine's name was not shown" name_box
press Return "the shrine's name did not go" name_gone
logged "sample: page shrine 2" && fail "the Return that took the shrine's name away turned the page too"
# The pointer stands where the gull will land before the gull comes (the page waits for its Return).
turn_page "the priest's greeting did not turn" logged "sample: page shrine 2"
xdotool mousemove --window "$window" "$gull_x" "$gull_y"
wait_until "$step_seconds" "the pointer did not come to rest" pointer_rests
turn_page "the gull did not come" logged "sample: shrine gull"
wait_until "$step_seconds" "the gull that landed under the still pointer did not glow" gull_glows
shot gull
xdotool click 1
wait_until "$step_seconds" "a click on the glowing gull did not catch it" logged "sample: shrine gull caught 1"
wait_until "$step_seconds" "no lot was drawn" logged "sample: shrine lot [123] of 10 number [1-9] luck "
logged "sample: shrine choice remembered keep" && fail "the choice was asked before the lot's page was read"
turn_page "the lot's page did not lead to the choice" logged "sample: shrine choice remembered keep"
wait_until "$step_seconds" "the shrine's choice did not stand in its vermilion frame" vermilion_choice
shot choice
# Its blue bar does not show as such on the vermilion frame.
choose_shown 1 "tying the lot did not answer" logged "sample: shrine answer tie"
# Logged in: the site is asked with the lot and the player's name, and its note shows.
wait_until "$step_seconds" "the site was not asked" logged "sample: shrine online tester more nil status 100"
# The test server writes down the requests it took every 50 ms: the game may log the answer first.
lot_requested() {
  grep 'shrine.php' "$requests" | grep -Eq '&lot=(Great%20blessing|Blessing|Small%20blessing)&name=tester( |$)'
}
wait_until "$step_seconds" "the site's request did not carry the lot and the name, URL-encoded" lot_requested
wait_until "$step_seconds" "the note's page did not show" logged "sample: page shrine 4"
shot note
turn_page "the site's page was not offered" choice_shown
choose 0 "the shrine's page was not opened" logged "sample: shrine page opened"
wait_until "$step_seconds" "the desktop was not asked to open the shrine's page" \
  opened "https://www.example.org/velmo/shrine.html"
wait_until "$step_seconds" "the bell page did not show" logged "sample: page shrine 5"
# Back Space is a cancel while the page has a cancel label: the page goes without the bell.
press BackSpace "a cancel did not leave the bell page" logged "sample: shrine cancel leave true"
wait_until "$step_seconds" "the shrine was not left early" logged "sample: shrine left early"
logged "sample: page shrine 6" && fail "the bell rang after a cancel"
wait_until "$step_seconds" "the story did not go back to the title" logged_more "sample: title shown" 1
quit_by_closing
requests_online=$(grep -c 'shrine.php' "$requests")

# The second visit, offline, on the same home.
sed -i 's/"ConnectNetwork"=dword:00000001/"ConnectNetwork"=dword:00000000/' "$root/home/.config/Feldspire/Velmo/registry.txt"
pages_turned=0
restart_at_title
# The title now holds saves: from the background above its buttons the first Down takes its first item.
at=$(pointer)
press Down "the title's key cursor took no item" pointer_moved_from "$at"
press Return "the title's first item did not start the opening" opening_begun 0
pass_movie 0
xdotool mousemove 0 0
page_to_choice
# The shrine gave the list menus their standard frame back as it went on.
wait_until "$step_seconds" "the story's choice did not stand in the standard frame" plain_choice
choose 4 "the shrine was not chosen" logged "sample: shrine visit"
wait_until "$step_seconds" "the shrine's first page did not show" logged "sample: page shrine 1"
logged "sample: shrine visit 2 window 1024x576" || fail "the registry did not remember the first visit"
wait_until "$step_seconds" "the shrine's name was not shown" name_box
press Return "the shrine's name did not go" name_gone
turn_page "the priest's greeting did not turn" logged "sample: page shrine 2"
# The gull comes to the pointer again; this time the pointer goes to it.
turn_page "the gull did not come" logged "sample: shrine gull"
xdotool mousemove --window "$window" "$gull_x" "$gull_y"
wait_until "$step_seconds" "the gull did not glow under the pointer" gull_glows
xdotool click 1
wait_until "$step_seconds" "no lot was drawn" logged "sample: shrine lot "
turn_page "the lot's page did not lead to the choice" logged "sample: shrine choice remembered tie"
# The choice starts on the last answer: Return alone ties the lot again.
wait_until "$step_seconds" "the shrine's choice did not stand in its vermilion frame" vermilion_choice
choose_shown 0 "the remembered answer was not taken" logged "sample: shrine answer tie"
wait_until "$step_seconds" "offline, the shrine did not say so" logged "sample: shrine offline"
[ "$(grep -c 'shrine.php' "$requests")" -eq "$requests_online" ] || fail "the site was asked while offline"
wait_until "$step_seconds" "the notice page did not show" logged "sample: page shrine 4"
turn_page "the bell page did not show" logged "sample: page shrine 5"
turn_page "the bell did not ring" logged "sample: page shrine 6"
logged "sample: shrine cancel leave false" || fail "the bell page reported a cancel without one"
quit_by_closing
echo "velmo_shrine: two visits, online and offline"
