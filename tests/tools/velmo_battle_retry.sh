#!/usr/bin/env bash
# The garden's battle fought again from the system menu's retry, as a player does it: velmo under Xvfb,
# the story from its title to the garden and "Fight". In the party's first turn Escape opens the system
# menu, whose third row (the key 3) asks whether to fight the battle again; Y says yes. The battle closes
# without a result banner, the story brings the party back from the copy the battle script kept before the
# fight and starts the same battle again: its first notice, the party's turn and status panel show anew.
# Alt+F4 and Y then end velmo cleanly in the middle of the second fight. Every key waits for what the screen
# or the log shows before and after it, so a slow machine only takes longer.
set -euo pipefail
exe=$1
sample=$2

name=velmo_battle_retry
source "$(dirname "$0")/headless.sh"
source "$(dirname "$0")/battle_screen.sh"
start_display 691 740

# battles_started N: the story has started N battles or more.
battles_started() { [ "$(log_count '^sample: battle$')" -ge "$1" ]; }
# question_over COUNT: a window has come over the system menu: the battle windows' dark blue over the field
# has grown well beyond COUNT.
question_over() { shows box -ge $(($1 + 3000)) 0 $((80 + menu_rows)) $field_right $((500 + menu_rows)); }

garden_fight retry
press Escape "Escape opened no system menu" menu_open
shot retry-menu
# The question takes the menu's place in a larger box.
asked=$(screen_count box 0 $((80 + menu_rows)) $field_right $((500 + menu_rows)))
press 3 "the key 3 asked nothing" question_over "$asked"
# The question opens on "no"; its shortcut Y says yes at once.
drawn_again "the question opened"
shot retry-question
press y "Y on the question did not end the battle for a retry" logged "^sample: battle retry$"
wait_until "$step_seconds" "the retry started no battle" battles_started 2
logged "sample: no retry copy" && fail "the story found no retry copy"
logged "sample: battle pre_result" && fail "the retried battle showed a result banner"
battle_opened
shot retry-again
errors=$(tr -d '\r' <"$log" | sed -n '/^sample: battle$/,$p' | grep "error:" || true)
[ -z "$errors" ] || fail "errors while the battles ran: $errors"
quit_by_closing
echo "velmo_battle_retry: ok"
