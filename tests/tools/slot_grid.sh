# item_centre SLOT: the window pixels of the centre of a slot's item on the slot screen, from the screen's
# layout at the game window's size (WIDTH and HEIGHT, as `xdotool getwindowgeometry --shell` sets them).
# The menu bar has its rows above the game's picture: the layout is the client area's, below them.
menu_rows=22
item_centre() {
  python3 - "$WIDTH" "$((HEIGHT - menu_rows))" "$1" "$menu_rows" <<'PY'
import sys
w, h, slot, bar = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
s = min(h / 576, w / 1024)
ox, oy = (w - 1024 * s) / 2, (h - 576 * s) / 2
L = lambda v: round(v * s)
grid_x = ox + L((1024 - 720) * 0.67)
block_top = (576 - (440 + 24)) * 0.5 + 12
grid_y = oy + L(block_top + 24)
column, row = (slot % 10) // 5, slot % 5
print(int(grid_x + L(360) * column + L(360) / 2), int(grid_y + L(88) * row + L(88) / 2) + bar)
PY
}
