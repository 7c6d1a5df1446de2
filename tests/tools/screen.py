#!/usr/bin/env python3
"""The game window's pixels as the X server shows them, read from Xvfb's screen file (an XWD image).

screen.py SCREEN GEOMETRY OP ARGS...   (GEOMETRY as `xdotool getwindowgeometry --shell` prints it)
  count KIND [X0 Y0 X1 Y1]...   pixels of KIND in each rectangle of the window (all of it by default)
  hash [X0 Y0 X1 Y1]            a digest of the window's pixels (or a rectangle's)
  pixel X Y                     "R G B" of one pixel
  png FILE                      the window's picture as a PNG file
  patch FILE X0 Y0 X1 Y1        keeps a rectangle's pixels in FILE
  moved FILE X0 Y0 X1 Y1        how many of them differ from the kept ones by more than a shade
  watch FILE KIND X0 Y0 X1 Y1...  a line of counts appended to FILE per reading, until FILE.stop exists,
                                the screen's folder goes or the process that started it ends
  pixelwatch X Y FILE           the pixel's red appended to FILE at each change, until the same

A window that cannot be read (no screen file, a window outside the screen) is an error (exit status 3),
never a count of nothing: a check of what is absent must not hold on a window it cannot see.
"""
import hashlib, os, struct, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# Kinds of pixel, by their colour (red, green, blue).
KINDS = {
    # the dark blue of the battle's windows and panels
    "box": lambda r, g, b: 30 <= r <= 75 and 48 <= g <= 95 and 65 <= b <= 120 and b > r + 15,
    # the bright blue bar on a menu's chosen row
    "bar": lambda r, g, b: b >= 180 and r <= 110 and g <= 130,
    # the blue of a pulsing cursor bar in all but the darkest part of its pulse
    "lit": lambda r, g, b: b >= 100 and b >= g + 45 and b >= r + 55,
    # the bright green of the cells a unit may walk to
    "move": lambda r, g, b: g >= 200 and r <= 150 and b <= 150,
    # the green of the names in the battle's status panels
    "name": lambda r, g, b: g > 180 and r < 120 and 90 < b < 200,
    # the near black of a dialog's face over the game
    "dialog": lambda r, g, b: max(r, g, b) <= 40 and max(r, g, b) - min(r, g, b) <= 10,
    # the blue of the title bar of a dialog that has the focus
    "title": lambda r, g, b: 36 <= r <= 46 and 69 <= g <= 79 and 117 <= b <= 127,
    # near white: the grid cursor's band, texts on the battle's pages
    "white": lambda r, g, b: min(r, g, b) >= 235,
    # the word of the battle's result banner
    "yellow": lambda r, g, b: r >= 200 and g >= 170 and b <= 110,
    # the staff roll's emblem
    "emblem": lambda r, g, b: 65 <= r <= 95 and 130 <= g <= 160 and b >= 215,
    # the green figures of an affinity marker that tells a gain
    "gain": lambda r, g, b: 100 <= r <= 140 and g >= 245 and 115 <= b <= 160,
    # the cream face of the sample's text balloons
    "face": lambda r, g, b: 246 <= r <= 254 and 246 <= g <= 254 and 236 <= b <= 244,
    # the grey outline of the story's text over the light message window
    "outline": lambda r, g, b: max(r, g, b) <= 100 and max(r, g, b) - min(r, g, b) <= 12,
    # the light green of the game menus' headers
    "heading": lambda r, g, b: 100 <= r <= 150 and g >= 220 and 100 <= b <= 150,
    # the outline and shadow of the story's text (every channel below 90)
    "dark": lambda r, g, b: r < 90 and g < 90 and b < 90,
    # the story text's glyphs (every channel above 200)
    "light": lambda r, g, b: min(r, g, b) > 200,
    # the red of the shrine's gull under the pointer
    "red": lambda r, g, b: r >= 200 and g <= 70 and b <= 70,
    # anything but black: a picture is drawn there at all
    "drawn": lambda r, g, b: max(r, g, b) > 24,
    # the light purple disc of an element glyph in the game menus' texts
    "element": lambda r, g, b: 160 <= r <= 185 and 115 <= g <= 140 and b >= 220,
    # the violet sky of the sample's opening movie before day breaks
    "movie": lambda r, g, b: r >= 140 and b >= 120 and g <= 100 and r - g >= 60 and b - g >= 50,
}


def condition_discs():
    """The kind of the discs of the sample's condition icons 3 to 8 (the poison's and the guard's among them:
    blue the least of their three, the other two light), exactly: the field's sparkles over the orange crates
    pass through colours near them. Drawn from the sample's own palette, when a look asks for it."""
    from make_sample_battle_images import condition_colour
    discs = {condition_colour(c) for c in range(3, 9)}
    return lambda r, g, b: (r, g, b) in discs


# Kinds whose test is made when first asked for.
MADE_KINDS = {"condition": condition_discs}

# Kinds of marks a few pixels across, which every other pixel of every other row would meet or miss by where
# they fall: counted at every pixel, once.
EXACT_KINDS = {"condition"}


class Unreadable(Exception):
    pass


class Screen:
    def __init__(self, path, geometry):
        try:
            g = dict(line.split("=", 1) for line in geometry.split())
            self.left, self.top, self.width, self.height = (int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        except (ValueError, KeyError):
            raise Unreadable("no geometry of the window (%r)" % geometry)
        self.path = path
        self.fd = None

    def read(self):
        try:
            data = open(self.path, "rb").read()
        except OSError as e:
            raise Unreadable("the screen file: %s" % e)
        if len(data) < 100:
            raise Unreadable("the screen file is cut short")
        # An XWD file: a big-endian header, the colour table, then the pixels (32 bits, blue first).
        header = struct.unpack_from(">25I", data, 0)
        self.offset, self.line = header[0] + header[19] * 12, header[12]
        screen_w, screen_h, bits = header[4], header[5], header[11]
        if bits != 32:
            raise Unreadable("the screen has %d bits a pixel" % bits)
        if (self.left < 0 or self.top < 0 or self.width <= 0 or self.height <= 0
                or self.left + self.width > screen_w or self.top + self.height > screen_h):
            raise Unreadable("the window (%d,%d %dx%d) lies outside the screen (%dx%d)"
                             % (self.left, self.top, self.width, self.height, screen_w, screen_h))
        if len(data) < self.offset + screen_h * self.line:
            raise Unreadable("the screen file is cut short")
        self.data = data
        return data

    def clip(self, x0, y0, x1, y1):
        return max(0, x0), max(0, y0), min(self.width, x1), min(self.height, y1)

    def at(self, x, y):
        return self.offset + (self.top + y) * self.line + (self.left + x) * 4

    def rgb(self, x, y):
        p = self.at(x, y)
        return self.data[p + 2], self.data[p + 1], self.data[p]

    def count(self, kind, rect):
        x0, y0, x1, y1 = self.clip(*rect)
        data = self.data
        if kind == "digits":
            # The battle's popup figures: near white beside near black within two pixels of the row (their
            # outline); a hit's sparkles and the light of the won banner are white without one.
            def dark(q):
                return data[q] <= 50 and data[q + 1] <= 50 and data[q + 2] <= 50
            n = 0
            for y in range(y0, y1, 2):
                for x in range(x0 + 2, x1 - 2):
                    p = self.at(x, y)
                    if data[p] >= 230 and data[p + 1] >= 230 and data[p + 2] >= 230 and any(
                            dark(q) for q in (p - 8, p - 4, p + 4, p + 8)):
                        n += 1
            return n
        test = KINDS[kind] if kind in KINDS else MADE_KINDS[kind]()
        n = 0
        if kind in EXACT_KINDS:
            for y in range(y0, y1):
                row = self.at(0, y)
                for x in range(x0, x1):
                    p = row + x * 4
                    if test(data[p + 2], data[p + 1], data[p]):
                        n += 1
            return n
        # Every other pixel of every other row, counted four times: a quarter of the work, and what the
        # thresholds of the runs were set against.
        for y in range(y0, y1, 2):
            row = self.at(0, y)
            for x in range(x0, x1, 2):
                p = row + x * 4
                if test(data[p + 2], data[p + 1], data[p]):
                    n += 1
        return n * 4

    def rows(self, rect):
        x0, y0, x1, y1 = self.clip(*rect)
        return [self.data[self.at(x0, y):self.at(x1, y)] for y in range(y0, y1)]


def rects(numbers, screen):
    numbers = [int(v) for v in numbers]
    if len(numbers) % 4:
        raise SystemExit("screen.py: rectangles come as X0 Y0 X1 Y1")
    return [numbers[i:i + 4] for i in range(0, len(numbers), 4)] or [[0, 0, screen.width, screen.height]]


def watching(path, parent):
    return os.path.isdir(os.path.dirname(path) or ".") and os.getppid() == parent and not os.path.exists(path + ".stop")


def main(argv):
    path, geometry, op = argv[1:4]
    args = argv[4:]
    screen = Screen(path, geometry)
    if op == "count":
        screen.read()
        print(" ".join(str(screen.count(args[0], r)) for r in rects(args[1:], screen)))
    elif op == "hash":
        screen.read()
        digest = hashlib.md5()
        for row in screen.rows(rects(args, screen)[0]):
            digest.update(row)
        print(digest.hexdigest())
    elif op == "pixel":
        screen.read()
        x, y = int(args[0]), int(args[1])
        if not (0 <= x < screen.width and 0 <= y < screen.height):
            raise Unreadable("the point %d,%d lies outside the window" % (x, y))
        print("%d %d %d" % screen.rgb(x, y))
    elif op == "png":
        from png_file import png_bytes
        screen.read()
        with open(args[0], "wb") as f:
            f.write(png_bytes(screen.width, screen.height, screen.rgb))
    elif op == "patch":
        screen.read()
        with open(args[0], "wb") as f:
            f.write(b"".join(screen.rows(rects(args[1:5], screen)[0])))
    elif op == "moved":
        screen.read()
        kept = open(args[0], "rb").read()
        now = b"".join(screen.rows(rects(args[1:5], screen)[0]))
        if len(kept) != len(now):
            raise Unreadable("the kept patch has another size")
        print(sum(1 for p in range(0, len(now), 4) if max(abs(now[p + k] - kept[p + k]) for k in range(3)) > 8))
    elif op == "watch":
        out, kind = args[0], args[1]
        parent = os.getppid()
        with open(out, "a", buffering=1) as f:
            while watching(out, parent):
                screen.read()
                f.write(" ".join(str(screen.count(kind, r)) for r in rects(args[2:], screen)) + "\n")
                time.sleep(0.05)
    elif op == "pixelwatch":
        x, y, out = int(args[0]), int(args[1]), args[2]
        screen.read()
        if not (0 <= x < screen.width and 0 <= y < screen.height):
            raise Unreadable("the point %d,%d lies outside the window" % (x, y))
        # One pixel read where it lies, not the whole screen each time: a change of a few frames is met.
        fd, p = os.open(path, os.O_RDONLY), screen.at(x, y)
        parent, last = os.getppid(), None
        with open(out, "a", buffering=1) as f:
            while watching(out, parent):
                pixel = os.pread(fd, 4, p)
                if len(pixel) < 4:
                    raise Unreadable("the screen file is cut short")
                red = pixel[2]
                if red != last:
                    f.write("%d\n" % red)
                    last = red
                time.sleep(0.02)
    else:
        raise SystemExit("screen.py: no operation %r" % op)


if __name__ == "__main__":
    try:
        main(sys.argv)
    except Unreadable as e:
        print("the window cannot be read: %s" % e, file=sys.stderr)
        sys.exit(3)
