#!/usr/bin/env python3
"""Draws the sample battle's HUD sheet (a 256 x 128 RGBA PNG) with Python's
own zlib, so the picture is the project's own, and beside it the unit shadow
(a soft white blob, 64 x 64) and the ripple ring (a thin white circle, 64 x 64),
each a whole picture of its own since both are addressed over the whole texture:

  make_sample_battle_images.py OUT [SHADOW RING [BALLOON]]

  0,0 - 256,40    the caption plate: a dark blue bar, half see-through, with a light edge
  0,48 - 64,112   a cell frame (white)
  64,48 - 128,112 a cell diamond (yellow)
  128,48 - 144,64 and 144,48 - 160,64   the side markers: the party's (blue) and the others' (red)
  160,48 - 172,60, 176,48 - 188,60 and 192,48 - 204,60   a hot spot's pips: plain, gained, lost
  128,64 - 152,88 the backing of the condition icons (a dark disc)
  0,112 - 192,128 the height display's glyphs, 16 x 16 each: the digits 0 to 9, the decimal mark, the
                  unit mark ("m")

and, with a fifth name, the balloon frame (64 x 64, a 4 x 4 grid of 16 x 16 cells: the top-left 3 x 3
cells are the box's corners, edges and middle, the fourth column's upper two cells the tail, pointing down).
"""
import math
import sys
from png_file import png_bytes

W, H = 256, 128


def pixel(x, y):
    if y < 40:
        edge = x in (0, W - 1) or y in (0, 39)
        inner = x in (1, W - 2) or y in (1, 38)
        if edge:
            return 190, 200, 255, 255
        if inner:
            return 20, 30, 70, 230
        return 24, 40, 96, 192
    if 48 <= y < 112 and x < 64:
        cx, cy = x, y - 48
        if cx < 3 or cx > 60 or cy < 3 or cy > 60:
            return 255, 255, 255, 220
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



def shadow_pixel(x, y):
    d = math.hypot(x - 31.5, y - 31.5) / 32.0
    a = max(0.0, 1.0 - d) ** 0.7
    return 255, 255, 255, int(round(255 * a))


def ring_pixel(x, y):
    d = math.hypot(x - 31.5, y - 31.5) / 32.0
    a = max(0.0, 1.0 - abs(d - 0.8) / 0.12)
    return 255, 255, 255, int(round(255 * a))


def balloon_pixel(x, y):
    border, fill = (40, 40, 64, 255), (250, 250, 240, 235)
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
    if len(sys.argv) not in (2, 4, 5):
        sys.exit("usage: make_sample_battle_images.py OUT [SHADOW RING [BALLOON]]")
    with open(sys.argv[1], "wb") as f:
        f.write(png_bytes(W, H, pixel, alpha=True))
    if len(sys.argv) >= 4:
        pictures = [(sys.argv[2], shadow_pixel), (sys.argv[3], ring_pixel)]
        if len(sys.argv) == 5:
            pictures.append((sys.argv[4], balloon_pixel))
        for path, draw in pictures:
            with open(path, "wb") as f:
                f.write(png_bytes(64, 64, draw, alpha=True))
