#!/usr/bin/env bash
# The sample's look over the field before the walk, as a player meets it: velmo under Xvfb, the story to
# the garden and "Walk on". A director list sweeps the field's camera in two legs while the story waits;
# the story logs where the camera stands at the list's start, half way through each leg and at its end, and
# each of the two middle moments must lie on the curves the sample names ("t_sin", "t_pow2", "t_rsin",
# "t_sqrt"; a straight line lies elsewhere), the end on the list's last targets. The walk follows and a
# right click leaves it. A second run in a window of 800 x 600, which is not 16:9, shows the curtain: while
# the camera sweeps, the margins above and below the 16:9 picture are black beside the field, and once the
# curtain has opened they stay black: the field, and the walk after it, draw in the picture only. Before, the
# story's room keeps the margins black under its fireflies. Each step waits for what the log or the screen
# shows, so a slow machine only takes longer. At the story's end there, the save screen opens on the picture,
# its tabs and boxes inside it.
set -euo pipefail
exe=$1
sample=$2

name=velmo_director
source "$(dirname "$0")/headless.sh"
start_display 741 790

# path_on_curves: the camera lines of the log's last sweep lie on the list's curves. The viewer's step is at
# most 0.1 s and the story reads the camera after each, so a middle moment's clock lies within 0.2 s past
# its cue.
path_on_curves() {
  python3 - "$log" <<'PY'
import math, re, sys
lines = {}
for line in open(sys.argv[1], encoding="latin-1"):
    m = re.match(r"sample: camera (\d) at (\S+) (\S+) (\S+) yaw (\S+) pitch (\S+) zoom (\S+)$", line.strip())
    if m:
        lines[int(m.group(1))] = [float(v) for v in m.groups()[1:]]
if sorted(lines) != [0, 1, 2, 3]:
    sys.exit("the sweep logged the cues %s, not 0 to 3" % sorted(lines))
pi = 3.14159265358979
curves = {
    "t_sin": lambda u: math.sin(u * pi / 2),
    "t_pow2": lambda u: u * u,
    "t_rsin": lambda u: math.sin(u * pi),
    "t_sqrt": lambda u: math.sqrt(u),
}
rad = math.radians
base = lines[0]
# Each leg: (from, to, curve) per component x, y, z, yaw, pitch, zoom.
first = [(base[i], t, "t_sin") for i, t in enumerate((20, 0, 20))] + \
        [(base[3], rad(120), "t_pow2"), (base[4], rad(55), "t_pow2"), (base[5], 50, "t_rsin")]
second = [(20, 0, "t_pow2"), (0, 0, "t_pow2"), (20, 0, "t_pow2"), (rad(120), rad(210), "t_sin"),
          (rad(55), rad(25), "t_sin"), (base[5], 110, "t_sqrt")]
names = ("x", "y", "z", "yaw", "pitch", "zoom")
bad = []
for cue, leg in ((1, first), (2, second)):
    for i, (a, b, curve) in enumerate(leg):
        values = [a + (b - a) * curves[curve](0.5 + k * 0.08 / 40) for k in range(41)]
        low, high = min(values) - 2e-3, max(values) + 2e-3
        if not low <= lines[cue][i] <= high:
            bad.append("cue %d %s %.4f off %s (%.4f..%.4f)" % (cue, names[i], lines[cue][i], curve, low, high))
for i, want in enumerate((0, 0, 0, rad(210), rad(25), 110)):
    if abs(lines[3][i] - want) > 2e-3:
        bad.append("end %s %.4f, not %.4f" % (names[i], lines[3][i], want))
if bad:
    sys.exit("; ".join(bad))
PY
}

# to_sweep: the story to the garden's choice, "Walk on" starts the look over the field.
to_sweep() {
  start_opening
  to_garden_choice
  choose 1 "\"Walk on\" started no look over the field" logged "sample: camera 0 at"
}
# leave_field: once the walk has begun, a right click leaves it for the story's end page.
leave_field() {
  wait_until "$step_seconds" "the walk did not follow the look over the field" logged "sample: effect gallery"
  xdotool mousemove --window "$window" 400 300 click 3
  wait_until "$step_seconds" "the field was not left for the story's end page" logged "sample: page garden 4"
}

# The sample's own window, 1024 x 576.
game_home wide
to_sweep
wait_until "$step_seconds" "the sweep did not end" logged "sample: camera 3 at"
out=$(path_on_curves 2>&1) || fail "the camera left the list's path: $out"
leave_field
quit_by_closing

# A window of 800 x 600 on the same display: the 16:9 picture is 800 x 450, with margins of 75 rows above
# and below.
game_home narrow '"ScreenWidth"=dword:00000320\n"ScreenHeight"=dword:00000258\n'
# The pages are counted afresh in the new log.
pages_turned=0
start_opening
# The room under its fireflies: in each of several reads the margins stay black (the particles drift over
# the whole view but are drawn inside the picture only).
wait_until "$step_seconds" "the story's room did not show" room_shown
for look in 1 2 3 4 5 6; do
  read -r top bottom < <(screen_count drawn "${narrow_margins[@]}")
  [ "$top" -eq 0 ] && [ "$bottom" -eq 0 ] || fail "the room lit the margins ($top pixels above, $bottom below)"
done
to_garden_choice
choose 1 "\"Walk on\" started no look over the field" logged "sample: camera 0 at"
wait_until "$step_seconds" "the sweep reached no cue" logged "sample: camera 1 at"
wait_until "$step_seconds" "the curtain did not cover the margins while the camera swept" curtain_closed
wait_until "$step_seconds" "the curtain did not open" logged "sample: director curtain opening"
# The open curtain draws nothing more: the margins stay black while the sweep ends and the walk begins.
wait_until "$step_seconds" "the sweep did not end in the narrow window" logged "sample: camera 3 at"
out=$(path_on_curves 2>&1) || fail "the camera left the list's path in the narrow window: $out"
wait_until "$step_seconds" "the walk did not follow the look over the field" logged "sample: effect gallery"
for look in 1 2 3; do
  picture_only || fail "the field drew in the margins with the curtain open (above, below, picture:" \
    "$(screen_count drawn "${narrow_margins[@]}" "${narrow_picture[@]}"))"
done
leave_field
# The save screen from the system menu (F6, its first entry) lays out on the picture: its first page's tab lit
# where the picture puts it (the 1024 x 576 layout's tab at 306, 69 scaled by 800 / 1024 below the top
# margin), and "SAVE", the セーブ/ロード box and the page tabs leave the margins black.
narrow_tab_lit() {
  local r g b
  read -r r g b < <(screen_pixel 239 $((75 + 54 + menu_rows)))
  [ "$g" -gt 110 ] && [ "$r" -lt 70 ]
}
wait_until "$step_seconds" "the pointer did not stay in the screen's corner" corner_rest
press F6 "the system menu did not open over the story's end" pointer_moved_from "0 0 "
wait_until "$step_seconds" "the pointer did not come to rest on the system menu" pointer_rests
wait_until "$step_seconds" "the pointer did not stay in the screen's corner" corner_rest
press Return "the system menu's first entry opened no save screen" pointer_moved_from "0 0 "
wait_until "$step_seconds" "the save screen's first tab is not lit inside the picture" narrow_tab_lit
wait_until "$step_seconds" "the pointer did not come to rest on the save screen" pointer_rests
read -r top bottom < <(screen_count drawn "${narrow_margins[@]}")
[ "$top" -eq 0 ] && [ "$bottom" -eq 0 ] || fail "the save screen drew in the margins ($top above, $bottom below)"
quit_by_closing
echo "$name: ok"
