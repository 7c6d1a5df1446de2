#!/usr/bin/env bash
# The sample's battle played as a player plays it, with keyboard and mouse only: velmo under Xvfb, the
# story from its title to the garden, "Fight", and the garden's battle through its menus. Escape opens
# the system menu, whose "status" shows every unit and Escape comes back; Tab puts the grid cursor on
# the lancer, a click decides it and a click on the cell before the sprout walks it there; Return
# takes its thrust, the default action, in the menu after moving, Tab brings the grid cursor (seen on
# its cell) to the sprout and Return strikes it, its damage number shows over it, and the won banner
# comes in the first turn; the result page lists the party's gains. The story goes on with the result;
# Alt+F4 and Y end velmo cleanly. A second fight first aims the mage's fire, whose affinity markers show over
# the monsters, takes it back, then ends the party's turn and sees the camera come to the monster that acts.
# Each step waits for what the screen shows (read from the X server's screen), so a
# slow machine only takes longer. The battle's part of the log names nothing the sample lacks, but for
# the few it lists with their reasons.
set -euo pipefail
exe=$1
sample=$2

name=velmo_battle
source "$(dirname "$0")/headless.sh"
source "$(dirname "$0")/battle_screen.sh"
start_display 391 440

# settled: the pointer, which follows the unit the camera goes to, has stopped (across frames the game drew
# and half a second).
settled() { still_seconds=0.5 pointer_still; }

# cursor_on_sprout: the grid cursor's white band on the sprout's cell (the view centred on the sprout); the
# cell's marks alone show a third of that white.
cursor_on_sprout() { shows white -ge 180 478 $((270 + menu_rows)) 548 $((315 + menu_rows)); }
# sprout_aimed: the camera has settled on the sprout, with the grid cursor on its cell; sprout_left: it has
# settled with the cursor elsewhere, over the field.
sprout_aimed() { view_settled && cursor_on_sprout; }
sprout_left() { view_settled && ! cursor_on_sprout && field_shown; }

screenshot_saved() { ls "$write"/ss/*.bmp >/dev/null 2>&1; }

# markers_shown, markers_gone: the affinity markers' green figures over the field, left of the status panel.
field=(0 $menu_rows 840 $((576 + menu_rows)))
markers_shown() { shows gain -ge 60 "${field[@]}"; }
markers_gone() { hidden gain 20 "${field[@]}"; }

# decide_member LOW HIGH WHO: Tab puts the grid cursor, and the pointer with it, on the next party member, on
# whom the camera settles; a click there decides it and shows where it may walk, the camera centred on it. The
# status panel names the unit decided, told by the pixels of its name's green (LOW to HIGH for WHO); another
# unit is let go with Escape and Tab goes on.
decide_member() {
  local low=$1 high=$2 who=$3 at shown_name
  for _ in $(seq 6); do
    at=$(pointer)
    press Tab "Tab put the cursor on no party member" pointer_moved_from "$at"
    wait_until "$step_seconds" "the camera never settled on the unit Tab chose" settled
    xdotool click 1
    wait_until "$step_seconds" "the click decided no unit" shows move -ge 5000
    wait_until "$step_seconds" "the status panel named no unit" shows name -ge 300 "${status_rect[@]}"
    shown_name=$(status_name)
    echo "velmo_battle: the decided unit's name: $shown_name" >&2
    if [ "$shown_name" -ge "$low" ] && [ "$shown_name" -le "$high" ]; then return 0; fi
    press Escape "Escape did not let the unit go" hidden move 1000
  done
  fail "Tab never came to $who"
}

# Screenshots are BMP.
game_home battle '"CaptureFormat"=dword:00000000\n'
start_opening

# The opening's pages and its choice (the second answer: the first opens a unit's status), then the
# garden's pages up to the fight, which is the first answer.
page_to_choice
choose 1 "the second answer did not lead to the garden" logged "sample: garden"
page_to "sample: battle choice"
# The pointer off the window: it hovers over no cell, and the menus open where the battle puts them.
xdotool mousemove 0 0
press Return "\"Fight\" started no battle" logged "^sample: battle$"

# The turn banner, then the party's first turn says that monsters appeared; Return closes the notice. The
# turn's banner passes, and the camera comes to the first unit, before the field takes the keys.
battle_opened

# Escape opens the system menu ("turn end", "status" and, as the story keeps the retry copy, "retry");
# its number key 2 opens the status list whichever row the pointer lies over, Escape goes back to the
# menu on "status" and Escape closes it.
press Escape "Escape opened no system menu" menu_open
shot menu
press 2 "the key 2 opened no status list" shows box -ge 100000 0 $menu_rows $field_right $((576 + menu_rows))
shot status_list
press Escape "Escape did not leave the status list" hidden box 30000 0 $menu_rows $field_right $((576 + menu_rows))
wait_until "$step_seconds" "the system menu did not come back" menu_open
shot menu2
press Escape "Escape did not close the system menu" menu_closed

# The lancer's name is the shortest of the party's (about 650 pixels of the names' green against 800 and 1000).
decide_member 500 720 "the lancer"
# The cell between the lancer and the sprout, from the view centred on the lancer: it walks there, and
# the menu after moving offers its thrust first. The view is centred once the ground there stops moving.
wait_until "$step_seconds" "the camera never settled on the lancer" view_settled
click 473 $((249 + menu_rows)) "the lancer did not walk to the cell before the sprout" menu_open
wait_until "$step_seconds" "the move area stayed after the walk" hidden move 1000
shot moved
xdotool mousemove 0 0
press Return "Return did not take the thrust" menu_closed
# Target selection puts the cursor on the nearest target and turns the camera; the pointer is out of the
# window, so it takes no cell. Once the view has settled, Tab brings the cursor to the only target, the
# sprout, and the camera centres on it: the cursor's white band is seen on the sprout's cell, just below
# the middle of the picture. Return strikes it.
wait_until "$step_seconds" "the camera never settled on the target" view_settled
shot aiming
# The choice opens on the sprout already: Left takes the cursor off it first, so that Tab has somewhere to
# bring it back from.
press Left "Left did not take the grid cursor off the sprout" sprout_left
press Tab "Tab in the target choice did not bring the grid cursor to the sprout" sprout_aimed
shot aiming2
# The thrust has no kind: it shows no affinity marker over the sprout.
markers_gone || fail "affinity markers while the thrust aims: $(screen_count gain "${field[@]}")"
# The damage number shows over the sprout for under a second from the hit: a watcher reads the screen from
# before the key until the won banner comes, over the sprout and above it (the view is centred on its cell),
# for white figures in their black outline. Nothing there has that outline before the hit or after it: the
# hit's sparkles and the banner's light are white without one, and the banner's turn count lies to the right.
figures="$work/figures"
screen_watch "$figures" digits 400 $((128 + menu_rows)) 600 $((258 + menu_rows))
wait_until "$step_seconds" "the screen's watcher never read the screen" screen_watched "$figures"
[ "$(head -1 "$figures")" -lt 8 ] || fail "figures over the sprout before the hit: $(head -1 "$figures")"
press Return "the thrust did not strike the sprout" logged "sample: battle low_life stage 1 unit 536936451"
wait_until "$step_seconds" "no won banner after the sprout fell" logged "sample: battle pre_result 1"
screen_watch_end "$figures"
echo "velmo_battle: the damage number's outlined pixels: at most $(watched_most "$figures")" \
  "in $(wc -l <"$figures") readings" >&2
[ "$(watched_most "$figures")" -ge 16 ] || fail "no damage number was seen over the sprout"

# The won banner closes with Return onto the result page, which lists what each of the three party
# members gained: three lines of white text in its box. The pages close with Return; the story goes on
# with the result.
close_result_pages
logged "sample: battle post_result 1" || fail "the won banner was never fully shown"
logged "sample: battle result 1 (battles 1)" ||
  fail "the story did not go on with the won battle: $(tr -d '\r' <"$log" | grep 'sample: battle result' || true)"
if logged "sample: battle record says"; then fail "the battle record disagrees with the result"; fi
# The story's page lies over the battle's last frame, which the battle left in a story layer: a screenshot
# is far from one flat colour.
press Print "Print took no screenshot" screenshot_saved
shot=$(ls -t "$write"/ss/*.bmp | head -1)
python3 - "$shot" <<'PY' || fail "the screenshot after the battle is one flat colour"
import struct, sys
data = open(sys.argv[1], "rb").read()
offset = struct.unpack_from("<I", data, 10)[0]
width, height = struct.unpack_from("<ii", data, 18)
step = struct.unpack_from("<H", data, 28)[0] // 8
row = (width * step + 3) & ~3
colours = set()
for y in range(0, abs(height), 8):
    for x in range(0, width, 8):
        p = offset + y * row + x * step
        colours.add(bytes(data[p:p + 3]))
print("velmo_battle: colours in the shot:", len(colours))
assert len(colours) > 16, len(colours)
PY
errors=$(tr -d '\r' <"$log" | sed -n '/^sample: battle$/,$p' | grep "error:" || true)
[ -z "$errors" ] || fail "errors while the battle ran: $errors"
# Everything the battle names is in the sample, but for these, each with its reason:
#   btlSkin, btlSkin2, btlVoice: the sample's units have no skin variants and no voices of their own, so
#     those tables are left out and the battle reads none;
#   btlMode: the sample's battles have no mode, and the battle's defaults stand for mode 0;
#   mainFrame, mainCursor: the sample's menus keep the built-in frame metrics and the pointer its own look.
allowed='data/btl\(Skin\|Skin2\|Voice\|Mode\)\.dat is not found'
allowed="$allowed"'\|data/main\(Frame\|Cursor\)\.dat is not found'
missing=$(tr -d '\r' <"$log" | sed -n '/^sample: battle$/,/^sample: battle result/p' |
  grep "is not found\|not found:\|E_FAIL" |
  grep -v "$allowed" || true)
[ -z "$missing" ] || fail "the battle looked for what the sample lacks: $missing"

# Closing asks first; Y ends the program.
quit_by_closing

# The computer's turn, in a fight of its own: the party's turn ends at once through the system menu (its
# key 1, "turn end", whose question opens on yes). The computer's turn first tells the bats' poison in a
# message wider than the question (its edge shows where the question had none); Return closes it, and the
# monsters act one after the other: the camera goes to the one acting, whose walk area (the bright green
# cells it may walk to) then lies around the middle of the picture for a few seconds. From the party's view
# the monsters stand at the field's far edge, and no such green comes near the middle. A watcher reads the
# screen on from the message's Return until the party's next turn shows its status panel.
garden_fight npc
# Before it, the affinity markers while a skill aims: the mage decided, Return on its own cell (the grid cursor's,
# the pointer off the window) keeps it there and opens its menu after moving on its attack, whose kind is none,
# so no marker shows. Down takes its fire, of a kind the mage does not share: every monster it may strike shows
# over its head the gain it would take, "+10%" in the sample's green figures, and the sprout near the party
# stands in the view centred on the mage. Return aims the fire and the markers stay; Escape goes back to the
# menu, Escape again takes the mage's stay back to its move area (whose green the markers' kind also counts), and
# Escape lets it go: the markers are gone. The mage's status panel reaches further left than the other
# members', into the rectangle where the battle's menus are looked for: these menus are looked for left of it.
mage_menu_open() { shows box -ge 6000 0 $((80 + menu_rows)) 780 $((500 + menu_rows)); }
mage_menu_closed() { hidden box 2000 0 $((80 + menu_rows)) 780 $((500 + menu_rows)); }
# The mage's name gives about 860 pixels of the names' green, the apprentice's about 780.
decide_member 825 1000 "the mage"
wait_until "$step_seconds" "the camera never settled on the mage" view_settled
xdotool mousemove 0 0
press Return "Return on the mage's cell opened no menu after moving" mage_menu_open
wait_until "$step_seconds" "the pointer never came to rest on the menu" pointer_rests
markers_gone || fail "affinity markers for the mage's attack: $(screen_count gain "${field[@]}")"
press Down "Down to the fire showed no affinity markers" markers_shown
wait_until "$step_seconds" "the pointer never came to rest on the fire's row" pointer_rests
shot fire
xdotool mousemove 0 0
press Return "Return did not aim the fire" mage_menu_closed
wait_until "$step_seconds" "the camera never settled on the fire's aim" view_settled
wait_until "$step_seconds" "no affinity markers while the fire aims" markers_shown
shot fire-aiming
echo "velmo_battle: the affinity markers' pixels while the fire aims: $(screen_count gain "${field[@]}")" >&2
press Escape "Escape did not leave the fire's aim for the menu" mage_menu_open
press Escape "Escape did not close the menu after moving" mage_menu_closed
wait_until "$step_seconds" "the mage's move area did not come back" shows move -ge 5000
press Escape "Escape did not let the mage go" hidden move 1000
wait_until "$step_seconds" "the affinity markers stayed after the mage was let go" markers_gone
xdotool mousemove 0 0
question_over() { shows box -ge $(($1 + 3000)) 0 $((80 + menu_rows)) $field_right $((500 + menu_rows)); }
yes_chosen() { shows bar -ge 2000 387 300 637 318; }
poison_told() { shows box -ge 400 366 $((268 + menu_rows)) 388 $((308 + menu_rows)); }
middle=(412 $((150 + menu_rows)) 612 $((350 + menu_rows)))
[ "$(screen_count move "${middle[@]}")" -lt 1000 ] ||
  fail "a walk area lay in the middle of the picture before the computer's turn"
press Escape "Escape opened no system menu" menu_open
asked=$(screen_count box 0 $((80 + menu_rows)) $field_right $((500 + menu_rows)))
press 1 "the key 1 asked nothing" question_over "$asked"
wait_until "$step_seconds" "the turn's end was not asked with yes chosen" yes_chosen
press Return "yes on the turn's end did not bring the computer's turn" poison_told
shot npc-poison
walks="$work/walks"
screen_watch "$walks" move "${middle[@]}"
wait_until "$step_seconds" "the screen's watcher never read the screen" screen_watched "$walks"
press Return "Return did not close the poison's message" menu_closed
wait_until $((step_seconds * 3)) "the party's turn did not come back" shows name -ge 300 "${status_rect[@]}"
screen_watch_end "$walks"
echo "velmo_battle: the walk area's pixels in the middle: at most $(watched_most "$walks")" \
  "in $(wc -l <"$walks") readings" >&2
[ "$(watched_most "$walks")" -ge 6000 ] || fail "the camera never came to the acting monster"
quit_by_closing
echo "velmo_battle: ok"
