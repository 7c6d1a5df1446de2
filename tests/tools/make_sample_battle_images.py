#!/usr/bin/env python3
"""Draws the sample battle's HUD sheet (a 256 x 128 RGBA PNG) with Python's
own zlib, so the picture is the project's own, and beside it the unit shadow
(a soft white blob, 64 x 64) and the ripple ring (a thin white circle, 64 x 64),
each a whole picture of its own since both are addressed over the whole texture:

  make_sample_battle_images.py OUT [SHADOW RING]

  0,0 - 256,40    the caption plate: a dark blue bar, half see-through, with a light edge
  0,48 - 64,112   a cell frame (white)
  64,48 - 128,112 a cell diamond (yellow)
  128,48 - 144,64 and 144,48 - 160,64   the side markers: the party's (blue) and the others' (red)
  160,48 - 172,60, 176,48 - 188,60 and 192,48 - 204,60   a hot spot's pips: plain, gained, lost
  128,64 - 152,88 the backing of the condition icons (a dark disc)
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
    return marks_pixel(x, y)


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


if __name__ == "__main__":
    if len(sys.argv) not in (2, 4):
        sys.exit("usage: make_sample_battle_images.py OUT [SHADOW RING]")
    with open(sys.argv[1], "wb") as f:
        f.write(png_bytes(W, H, pixel, alpha=True))
    if len(sys.argv) == 4:
        for path, draw in ((sys.argv[2], shadow_pixel), (sys.argv[3], ring_pixel)):
            with open(path, "wb") as f:
                f.write(png_bytes(64, 64, draw, alpha=True))
