"""The battle status panel's side frames: frame0_friend ... frame3_friend and frame0_enemy ...
frame3_enemy, the four pieces of the sample's standard window frame (frame0 ... frame3: background,
upright edges, lying edges, corners) tinted blue for the party's units and red for the others, the
edges and corners at twice their size.

    python3 make_sample_side_frames.py BMP_FOLDER
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_file import png_bytes  # noqa: E402


def read_rgba(path):
    """An 8-bit RGBA PNG without interlace: width, height and rows of (r, g, b, a)."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, header = 8, b"", None
    while pos + 8 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        raise ValueError(f"{path}: only 8-bit RGBA without interlace")
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        previous = line
    return width, height, rows


# What each side's colour keeps of the piece's own: the party blue, the others red.
TINTS = {"friend": (0.55, 0.75, 1.15), "enemy": (1.2, 0.6, 0.55)}


# The status panel lays its frame 16 pixels past its content, and a frame's border is half its
# edge and corner pieces: those pieces are drawn twice the standard's size (the background tiles).
SCALES = {0: 1, 1: 2, 2: 2, 3: 2}


def main():
    folder = sys.argv[1]
    for piece in range(4):
        width, height, rows = read_rgba(os.path.join(folder, f"frame{piece}.png"))
        k = SCALES[piece]
        for side, tint in TINTS.items():
            def pixel(x, y, tint=tint):
                r, g, b, a = rows[y // k][x // k]
                return tuple(min(255, int(v * t)) for v, t in zip((r, g, b), tint)) + (a,)
            with open(os.path.join(folder, f"frame{piece}_{side}.png"), "wb") as out:
                out.write(png_bytes(width * k, height * k, pixel, alpha=True))


if __name__ == "__main__":
    main()
