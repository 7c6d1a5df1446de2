#!/usr/bin/env python3
"""Draws the sample game's title picture (a 1024 x 576 PNG: a sky gradient,
hills and a sun) with Python's own zlib, so the picture is the project's own.

  make_sample_picture.py OUT
"""
import math
import sys
from png_file import png_bytes

W, H = 1024, 576


def pixel(x, y):
    # sky
    t = y / H
    r, g, b = int(40 + 120 * t), int(80 + 110 * t), int(200 - 40 * t)
    # sun
    if (x - 760) ** 2 + (y - 150) ** 2 < 70 ** 2:
        r, g, b = 250, 220, 90
    # two hills
    h1 = 420 + 40 * math.sin(x / 140.0)
    h2 = 470 + 30 * math.sin(x / 90.0 + 1.3)
    if y > h2:
        r, g, b = 40, 120, 50
    elif y > h1:
        r, g, b = 70, 150, 70
    return r, g, b



if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(png_bytes(W, H, pixel))
