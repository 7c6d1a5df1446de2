#!/usr/bin/env python3
"""Draws the sample battle's HUD sheet (a 256 x 128 RGBA PNG) with Python's
own zlib, so the picture is the project's own, and beside it the unit shadow
(a soft white blob, 64 x 64) and the ripple ring (a thin white circle, 64 x 64),
each a whole picture of its own since both are addressed over the whole texture:

  make_sample_battle_images.py OUT [SHADOW RING]

  0,0 - 256,40    the caption plate: a dark blue bar, half see-through, with a light edge
  0,48 - 64,112   a cell frame (white)
  64,48 - 128,112 a cell diamond (yellow)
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
