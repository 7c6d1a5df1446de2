"""The battle status panel's side frames: frame0_friend ... frame3_friend and frame0_enemy ...
frame3_enemy (background, upright edges, lying edges, corners), blue for the party's units and red
for the others: the sample's standard background tinted, and edges and corners of a thin rim in the
standard frame's colours on the outer edge of a see-through band wide enough to hold the panel's
texts inside the rim.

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


# What each side's colour keeps of the standard frame's own: the party blue, the others red.
TINTS = {"friend": (0.55, 0.75, 1.15), "enemy": (1.2, 0.6, 0.55)}

# The status panel lays its texts from its left edge to its right one and from its top to its bottom,
# and its frame's content 16 pixels inside them (and, at the bottom, a further fifth of a text line), so
# the frame's edge band (half a piece, times the frame value of 0.9 to 1.0) must reach past the texts
# for its rim to stand clear of them: 32 pixels, the rim on its outer pixels. The background reaches
# as far (half the corner piece), to the rim. It reaches no further: the panel's two figures stand
# 16 pixels above the panel (times the layout scale), and the band's outer edge meets them there.
# Pieces are square and a power of two wide (a texture is made so, and wraps there).
BAND = 32

# The rim from the band's outer pixel inwards: the standard frame's bright edge and its shade; then
# see-through.
RIM = ((0xE8, 0xE8, 0xF0, 0xFF), (0x70, 0x78, 0x90, 0xFF))
CLEAR = (0, 0, 0, 0)


def rim_at(depth):
    """The rim's pixel at a depth from the band's outer edge."""
    return RIM[depth] if depth < len(RIM) else CLEAR


def edge_pixel(piece, x, y):
    """A pixel of an edge or corner piece, 2 BAND square: each half of it is the band of one side."""
    across = min(x, 2 * BAND - 1 - x)  # depth from the left or right outer edge
    down = min(y, 2 * BAND - 1 - y)    # depth from the top or bottom outer edge
    if piece == 1:
        return rim_at(across)
    if piece == 2:
        return rim_at(down)
    # A corner: the rim turns square, its very corner pixel left out so that it does not read as a point.
    if across == 0 and down == 0:
        return CLEAR
    return rim_at(min(across, down))


def tinted(pixel, tint):
    r, g, b, a = pixel
    return tuple(min(255, int(v * t)) for v, t in zip((r, g, b), tint)) + (a,)


def main():
    folder = sys.argv[1]
    width, height, background = read_rgba(os.path.join(folder, "frame0.png"))
    for side, tint in TINTS.items():
        with open(os.path.join(folder, f"frame0_{side}.png"), "wb") as out:
            out.write(png_bytes(width, height, lambda x, y, t=tint: tinted(background[y][x], t), alpha=True))
        for piece in (1, 2, 3):
            with open(os.path.join(folder, f"frame{piece}_{side}.png"), "wb") as out:
                out.write(png_bytes(2 * BAND, 2 * BAND,
                                    lambda x, y, p=piece, t=tint: tinted(edge_pixel(p, x, y), t), alpha=True))


if __name__ == "__main__":
    main()
