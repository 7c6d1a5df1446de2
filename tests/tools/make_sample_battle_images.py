#!/usr/bin/env python3
"""Draws the sample battle's HUD sheet (a 256 x 256 RGBA PNG) with Python's
own zlib, so the picture is the project's own, and beside it the unit shadow
(a soft white blob, 64 x 64) and the ripple ring (a thin white circle, 64 x 64),
each a whole picture of its own since both are addressed over the whole texture:

  make_sample_battle_images.py OUT [SHADOW RING [BALLOON [BANNER]]]

  0,0 - 256,40    the caption plate: a dark blue bar, half see-through, with a light edge
  0,48 - 64,112   a cell frame: a broad white band between dark lines (the grid cursor's picture)
  64,48 - 128,112 a cell diamond (yellow): the cells of a unit that can act
  128,48 - 144,64 and 144,48 - 160,64   the side markers: the party's (blue) and the others' (red)
  160,48 - 172,60, 176,48 - 188,60 and 192,48 - 204,60   a hot spot's pips: plain, gained, lost
  128,64 - 152,88 the backing of the condition icons (a dark disc)
  0,112 - 192,128 the height display's glyphs, 16 x 16 each: the digits 0 to 9, the decimal mark, the
                  unit mark ("m")
  0,128 - 64,192  a grey cell diamond crossed out in red: the cells of a unit that cannot act
  64,128 - 112,176   the status panel's corner: a light bracket along the top and left edges
  112,128 - 208,152 and 112,152 - 208,176   the status panel's figure plates (96 x 24): the party's
                  cost (a white crest at the left) and the spirit gained (a blue orb at the left, a
                  green arrow up at the right)
  208,128 - 248,168  the element icons, 20 x 20, two by two: 0 a grey ring, 1 a red disc, 2 a blue
                  drop, 3 a green diamond
  64,176 - 184,192   the small digits 0 to 9, 12 x 16 each (white)
  0,192 - 156,224 the affinity display's two fonts, 12 x 16 each: the digits 0 to 9, plus, minus and
                  percent, green for a gain (upper row), red for a loss (lower row)
  0,224 - 208,256 the condition icons 1 to 26, 16 x 16, thirteen to a row: a light disc in a colour of
                  its own with the condition's number

and, with a fifth name, the balloon frame (64 x 64, a 4 x 4 grid of 16 x 16 cells: the top-left 3 x 3
cells are the box's corners, edges and middle, the fourth column's upper two cells the tail, pointing
down); with a sixth, the banner sheet (256 x 512):

  0,0 - 256,112   the player's turn: a blue band fading out to the left, "PLAYER" above and "TURN"
                  below right, the turn number going left of it
  0,112 - 256,168 the computer's turn: a red band fading out to the right, "ENEMY TURN"
  0,168 - 256,232 "VICTORY" (gold)          0,232 - 256,296 "DEFEAT" (grey blue)
  0,296 - 96,376  the won banner's turn count badge: a dark plate with a gold edge, "TURNS" along its top
  0,376 - 240,408 the banners' digits 0 to 9, 24 x 32 each (white)
"""
import math
import sys
from png_file import png_bytes

W, H = 256, 256


def pixel(x, y):
    if y >= 128:
        return lower_pixel(x, y)
    if y < 40:
        edge = x in (0, W - 1) or y in (0, 39)
        inner = x in (1, W - 2) or y in (1, 38)
        if edge:
            return 190, 200, 255, 255
        if inner:
            return 20, 30, 70, 230
        return 24, 40, 96, 192
    if 48 <= y < 112 and x < 64:
        # A broad white band between two dark lines: a cell shrinks to some twenty pixels on the
        # screen, where a thinner frame breaks up, and the dark lines keep it apart from a light panel.
        cx, cy = x, y - 48
        edge = min(cx, cy, 63 - cx, 63 - cy)
        if edge < 2 or 10 <= edge < 12:
            return 16, 20, 40, 230
        if edge < 10:
            return 255, 255, 255, 240
        return 0, 0, 0, 0
    if 48 <= y < 112 and 64 <= x < 128:
        cx, cy = x - 64 - 31.5, y - 48 - 31.5
        d = abs(cx) + abs(cy)
        if 24 <= d <= 30:
            return 255, 220, 60, 230
        return 0, 0, 0, 0
    if y >= 112:
        return glyph_pixel(x, y - 112)
    return marks_pixel(x, y)


# Seven segments in a 16 x 16 cell: (left, top, right, bottom), inclusive.
SEGMENTS = {
    "a": (4, 1, 11, 2), "b": (11, 2, 12, 7), "c": (11, 8, 12, 13), "d": (4, 13, 11, 14),
    "e": (3, 8, 4, 13), "f": (3, 2, 4, 7), "g": (4, 7, 11, 8),
}
DIGIT_SEGMENTS = ["abcdef", "bc", "abged", "abgcd", "fgbc", "afgcd", "afgedc", "abc", "abcdefg", "abcdfg"]


def glyph_on(index, x, y):
    """Whether a glyph (0-9 the digits, 10 the decimal mark, 11 the unit mark) covers a cell pixel."""
    if not (0 <= x < 16 and 0 <= y < 16):
        return False
    if index < 10:
        return any(l <= x <= r and t <= y <= b
                   for l, t, r, b in (SEGMENTS[s] for s in DIGIT_SEGMENTS[index]))
    if index == 10:
        return 6 <= x <= 9 and 11 <= y <= 14
    # "m": a top bar over three legs, in the lower part of the cell.
    return (2 <= x <= 13 and 6 <= y <= 7) or (y >= 6 and y <= 14 and x in (2, 3, 7, 8, 12, 13))


def glyph_pixel(x, y):
    index, gx = divmod(x, 16)
    if index >= 12:
        return 0, 0, 0, 0
    if glyph_on(index, gx, y):
        return 255, 255, 255, 255
    if any(glyph_on(index, gx + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
        return 0, 0, 0, 200  # a dark edge keeps the glyphs readable over a light field
    return 0, 0, 0, 0


MARKER_COLOURS = {128: (60, 120, 255), 144: (255, 70, 60)}
PIP_COLOURS = {160: (200, 200, 200), 176: (80, 170, 255), 192: (255, 90, 70)}


def marks_pixel(x, y):
    """The side markers, the pips and the condition backing."""
    for left, (r, g, b) in MARKER_COLOURS.items():
        if left <= x < left + 16 and 48 <= y < 64:
            d = abs(x - left - 7.5) + abs(y - 48 - 7.5)
            if d <= 5.5:
                return r, g, b, 255
            if d <= 7.5:
                return 255, 255, 255, 255
            return 0, 0, 0, 0
    for left, (r, g, b) in PIP_COLOURS.items():
        if left <= x < left + 12 and 48 <= y < 60:
            d = ((x - left - 5.5) ** 2 + (y - 48 - 5.5) ** 2) ** 0.5
            if d <= 4.0:
                return r, g, b, 255
            if d <= 5.5:
                return 0, 0, 0, 255
            return 0, 0, 0, 0
    if 128 <= x < 152 and 64 <= y < 88:
        d = ((x - 128 - 11.5) ** 2 + (y - 64 - 11.5) ** 2) ** 0.5
        if d <= 11.5:
            return 16, 16, 32, 200
    return 0, 0, 0, 0

# A small pixel font: 3 x 5 for the figures, 5 x 7 for the banners' words; "#" is ink.
SMALL = {
    "0": ["###", "#.#", "#.#", "#.#", "###"], "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["###", "..#", "###", "#..", "###"], "3": ["###", "..#", ".##", "..#", "###"],
    "4": ["#.#", "#.#", "###", "..#", "..#"], "5": ["###", "#..", "###", "..#", "###"],
    "6": ["###", "#..", "###", "#.#", "###"], "7": ["###", "..#", ".#.", ".#.", ".#."],
    "8": ["###", "#.#", "###", "#.#", "###"], "9": ["###", "#.#", "###", "..#", "###"],
    "+": ["...", ".#.", "###", ".#.", "..."], "-": ["...", "...", "###", "...", "..."],
    "%": ["#.#", "..#", ".#.", "#..", "#.#"],
}
LETTERS = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "Y": ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}


def text_on(text, scale, x, y, font=None):
    """Whether a text drawn from (0, 0) at a whole scale, one column apart, covers a pixel."""
    font = font or (LETTERS if text[0] in LETTERS else SMALL)
    if x < 0 or y < 0:
        return False
    col, row = x // scale, y // scale
    width = len(font[text[0]][0]) + 1
    index, cx = divmod(col, width)
    if index >= len(text) or cx >= width - 1:
        return False
    rows = font[text[index]]
    return row < len(rows) and rows[row][cx] == "#"


def text_width(text, scale, font=None):
    font = font or (LETTERS if text[0] in LETTERS else SMALL)
    return (len(text) * (len(font[text[0]][0]) + 1) - 1) * scale


def text_height(text, scale, font=None):
    font = font or (LETTERS if text[0] in LETTERS else SMALL)
    return len(font[text[0]]) * scale


def inked(text, scale, x, y, colour, edge=(0, 0, 0, 220)):
    """The text's colour on its ink, a dark edge one pixel round it, else None."""
    if text_on(text, scale, x, y):
        return colour
    if any(text_on(text, scale, x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
        return edge
    return None


def centred_text(text, scale, x, y, w, h, colour, edge=(0, 0, 0, 220)):
    """A text centred in a w x h cell, at (x, y) within the cell."""
    left = (w - text_width(text, scale)) // 2
    top = (h - text_height(text, scale)) // 2
    return inked(text, scale, x - left, y - top, colour, edge)


def glyph_cells(x, y, glyphs, w, h, scale, colour):
    """A row of w x h cells, one glyph each, centred; the glyph's pixel or clear."""
    index, cx = divmod(x, w)
    if index >= len(glyphs):
        return 0, 0, 0, 0
    return centred_text(glyphs[index], scale, cx, y, w, h, colour) or (0, 0, 0, 0)


def disc(x, y, cx, cy, radius):
    return math.hypot(x - cx, y - cy) <= radius


ELEMENT_COLOURS = [(150, 150, 150), (240, 80, 50), (60, 140, 255), (90, 210, 90)]
AFFINITY_GLYPHS = [str(d) for d in range(10)] + ["+", "-", "%"]


def element_icon(element, x, y):
    """Element 0 a grey ring, 1 a red disc, 2 a blue drop, 3 a green diamond, each with a dark edge."""
    r, g, b = ELEMENT_COLOURS[element]
    cx = cy = 9.5
    if element == 0:
        d = math.hypot(x - cx, y - cy)
        inside, edge = 5.0 <= d <= 7.5, 4.0 <= d <= 8.5
    elif element == 1:
        d = math.hypot(x - cx, y - cy)
        inside, edge = d <= 7.5, d <= 8.5
    elif element == 2:
        # A drop: a disc below with a point above.
        d = math.hypot(x - cx, y - 12.0)
        point = y >= 1.5 and abs(x - cx) <= (y - 1.5) * 0.55 and y <= 12.0
        inside, edge = d <= 6.0 or point, d <= 7.0 or (y >= 0.5 and abs(x - cx) <= (y - 0.5) * 0.6 + 1 and y <= 12.0)
    else:
        d = abs(x - cx) + abs(y - cy)
        inside, edge = d <= 8.0, d <= 9.5
    if inside:
        return r, g, b, 255
    if edge:
        return 0, 0, 0, 220
    return 0, 0, 0, 0


def condition_colour(condition):
    """The light colour of a condition's disc, one of 26 hues round the wheel."""
    hue = (condition - 1) / 26.0
    return tuple(int(round(255 * (0.6 + 0.4 * max(0.0, min(1.0, abs((hue * 6 + k) % 6 - 3) - 1)))))
                 for k in (0, 4, 2))


def condition_icon(condition, x, y):
    """A condition's icon: a light disc in a colour of its own with its number on it in dark ink."""
    r, g, b = condition_colour(condition)
    if not disc(x, y, 7.5, 7.5, 7.5):
        return 0, 0, 0, 0
    text = str(condition)
    left, top = (16 - text_width(text, 2)) // 2, (16 - text_height(text, 2)) // 2
    ink = (16, 16, 24, 255) if text_on(text, 2, x - left, y - top) else None
    return ink or (r, g, b, 255)


def plate(x, y, w, h, fill, edge):
    """A rounded plate filling a w x h cell, a light edge round it."""
    qx, qy = min(x, w - 1 - x), min(y, h - 1 - y)
    if qx < 3 and qy < 3 and math.hypot(3 - qx, 3 - qy) > 3.5:
        return None
    if qx < 1 or qy < 1 or (qx < 3 and qy < 3 and math.hypot(3 - qx, 3 - qy) > 2.5):
        return edge
    return fill


def lower_pixel(x, y):
    """The sheet's lower half (y 128 on)."""
    y0 = y - 128
    if y0 < 64 and x < 64:
        # The cell mark of a unit that cannot act: a grey diamond crossed out.
        cx, cy = x - 31.5, y0 - 31.5
        d = abs(cx) + abs(cy)
        if 24 <= d <= 30:
            return 170, 170, 170, 230
        if d < 24 and (abs(cx - cy) <= 2.5 or abs(cx + cy) <= 2.5) and d < 16:
            return 230, 70, 60, 230
        return 0, 0, 0, 0
    if y0 < 48 and 64 <= x < 112:
        # The status panel's corner: a light bracket along the top and the left edge.
        cx, cy = x - 64, y0
        if (cx < 4 and cy < 44) or (cy < 4 and cx < 44):
            return 190, 220, 255, 230
        if (cx < 6 and cy < 46) or (cy < 6 and cx < 46):
            return 20, 30, 70, 200
        return 0, 0, 0, 0
    if y0 < 48 and 112 <= x < 208:
        # The two figure plates: the party's cost (a white crest) and the spirit gained (a blue orb
        # and an arrow up at the right end, where the digits leave room).
        cx, cy = x - 112, y0 % 24
        colour = plate(cx, cy, 96, 24, (16, 24, 56, 200), (190, 200, 255, 255))
        if colour is None:
            return 0, 0, 0, 0
        if y0 < 24:
            if 6 <= cx <= 17 and 5 <= cy <= 18 and abs(cx - 11.5) <= 6 - max(0, cy - 12):
                return 240, 240, 240, 255
        else:
            if disc(cx, cy, 11.5, 11.5, 6.5):
                return 90, 160, 255, 255
            if 79 <= cx <= 90 and 5 <= cy <= 18 and (abs(cx - 84.5) <= (cy - 5) * 0.6 or 82 <= cx <= 87 and cy >= 11):
                return 120, 230, 120, 255
        return colour
    if y0 < 40 and 208 <= x < 248:
        # The element icons 0 to 3 in a 2 x 2 block of 20 x 20 cells.
        col, row = divmod(x - 208, 20)[0], y0 // 20
        return element_icon(row * 2 + col, (x - 208) % 20, y0 % 20)
    if 48 <= y0 < 64 and 64 <= x < 184:
        # The small digit font: 0 to 9, 12 x 16 each.
        return glyph_cells(x - 64, y0 - 48, [str(d) for d in range(10)], 12, 16, 3, (255, 255, 255, 255))
    if 64 <= y0 < 96 and x < 156:
        # The affinity display's two fonts: digits, plus, minus and percent, green for a gain (above) and
        # red for a loss (below).
        colour = (120, 255, 140, 255) if y0 < 80 else (255, 110, 90, 255)
        return glyph_cells(x, (y0 - 64) % 16, AFFINITY_GLYPHS, 12, 16, 3, colour)
    if y0 >= 96 and x < 208:
        # The condition icons 1 to 26, 16 x 16 each, thirteen to a row.
        col, row = x // 16, (y0 - 96) // 16
        return condition_icon(row * 13 + col + 1, x % 16, (y0 - 96) % 16)
    return 0, 0, 0, 0


# The banner sheet (256 x 512): the turn, won and lost banners and their digits.
BANNER_W, BANNER_H = 256, 512


def band(x, y, w, h, colour, fade_left):
    """A translucent band that fades out towards one end, a light line along its top and foot."""
    t = x / (w - 1)
    a = min(1.0, (t if fade_left else 1.0 - t) * 3.0)
    if y in (0, h - 1):
        return 230, 230, 255, int(round(255 * a))
    return colour[0], colour[1], colour[2], int(round(200 * a))


def over(ink, under):
    return ink if ink is not None else under


def banner_pixel(x, y):
    if y < 112:
        # The player's turn: "PLAYER" above, and "TURN" below right of where the turn number goes.
        under = band(x, y, 256, 112, (20, 50, 140), True)
        ink = inked("PLAYER", 4, x - 100, y - 10, (255, 255, 255, 255))
        ink = ink or inked("TURN", 3, x - 168, y - 70, (200, 220, 255, 255))
        return over(ink, under)
    if y < 168:
        under = band(x, y - 112, 256, 56, (140, 30, 30), False)
        return over(inked("ENEMY TURN", 3, x - 16, y - 112 - 17, (255, 255, 255, 255)), under)
    if y < 232:
        ink = centred_text("VICTORY", 5, x, y - 168, 256, 64, (255, 215, 80, 255), (60, 30, 0, 255))
        return ink or (0, 0, 0, 0)
    if y < 296:
        ink = centred_text("DEFEAT", 5, x, y - 232, 256, 64, (170, 180, 210, 255), (10, 10, 30, 255))
        return ink or (0, 0, 0, 0)
    if y < 376:
        # The won banner's turn count badge: a plate, "TURNS" along its top, room for the digits below.
        if x >= 96:
            return 0, 0, 0, 0
        colour = plate(x, y - 296, 96, 80, (40, 24, 8, 210), (255, 215, 80, 255))
        if colour is None:
            return 0, 0, 0, 0
        return over(centred_text("TURNS", 2, x, y - 296 - 4, 96, 14, (255, 215, 80, 255)), colour)
    if y < 408 and x < 240:
        # The banners' digits 0 to 9, 24 x 32 each.
        return glyph_cells(x, y - 376, [str(d) for d in range(10)], 24, 32, 6, (255, 255, 255, 255))
    return 0, 0, 0, 0


def shadow_pixel(x, y):
    d = math.hypot(x - 31.5, y - 31.5) / 32.0
    a = max(0.0, 1.0 - d) ** 0.7
    return 255, 255, 255, int(round(255 * a))


def ring_pixel(x, y):
    d = math.hypot(x - 31.5, y - 31.5) / 32.0
    a = max(0.0, 1.0 - abs(d - 0.8) / 0.12)
    return 255, 255, 255, int(round(255 * a))


def balloon_pixel(x, y):
    border, fill = (40, 40, 64, 255), (250, 250, 240, 255)
    if x < 48 and y < 48:
        # A rounded box whose corners stay inside the corner cells, so the edges stretch evenly.
        qx, qy = x + 0.5, y + 0.5
        d = math.hypot(qx - min(max(qx, 15.0), 33.0), qy - min(max(qy, 15.0), 33.0))
        if d > 14.0:
            return 0, 0, 0, 0
        return fill if d < 11.5 else border
    if x >= 48 and y < 32:
        # The tail: its upper cell lies over the box's lower edge, so there it is all fill.
        if y < 10:
            return 0, 0, 0, 0
        d = 7.5 * (32.0 - (y + 0.5)) / 22.0 - abs(x + 0.5 - 56.0)
        if d < 0:
            return 0, 0, 0, 0
        return fill if (y < 16 or d >= 2.0) else border
    return 0, 0, 0, 0


if __name__ == "__main__":
    if len(sys.argv) not in (2, 4, 5, 6):
        sys.exit("usage: make_sample_battle_images.py OUT [SHADOW RING [BALLOON [BANNER]]]")
    with open(sys.argv[1], "wb") as f:
        f.write(png_bytes(W, H, pixel, alpha=True))
    if len(sys.argv) >= 4:
        pictures = [(sys.argv[2], shadow_pixel), (sys.argv[3], ring_pixel)]
        if len(sys.argv) >= 5:
            pictures.append((sys.argv[4], balloon_pixel))
        for path, draw in pictures:
            with open(path, "wb") as f:
                f.write(png_bytes(64, 64, draw, alpha=True))
    if len(sys.argv) == 6:
        with open(sys.argv[5], "wb") as f:
            f.write(png_bytes(BANNER_W, BANNER_H, banner_pixel, alpha=True))
