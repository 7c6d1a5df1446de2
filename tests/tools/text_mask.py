"""Text drawn as a coverage mask for the sample's pictures: the system's
Japanese gothic face (the one scripts/setup installs, found through
fontconfig) rasterised by FreeType through ctypes, so that the picture makers
need nothing beyond Python and the Debian libraries the game itself uses.

  mask = text_mask("はじめから", 20)   # mask.width, mask.height, mask.at(x, y) in 0..255
"""
import ctypes
import ctypes.util
import subprocess

FT_LOAD_RENDER = 1 << 2


class _Bitmap(ctypes.Structure):
    _fields_ = [("rows", ctypes.c_uint), ("width", ctypes.c_uint), ("pitch", ctypes.c_int),
                ("buffer", ctypes.POINTER(ctypes.c_ubyte)), ("num_grays", ctypes.c_ushort),
                ("pixel_mode", ctypes.c_ubyte), ("palette_mode", ctypes.c_ubyte), ("palette", ctypes.c_void_p)]


class _Generic(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("finalizer", ctypes.c_void_p)]


class _Metrics(ctypes.Structure):
    _fields_ = [(name, ctypes.c_long) for name in ("width", "height", "horiBearingX", "horiBearingY",
                                                   "horiAdvance", "vertBearingX", "vertBearingY", "vertAdvance")]


class _Vector(ctypes.Structure):
    _fields_ = [("x", ctypes.c_long), ("y", ctypes.c_long)]


class _GlyphSlot(ctypes.Structure):
    _fields_ = [("library", ctypes.c_void_p), ("face", ctypes.c_void_p), ("next", ctypes.c_void_p),
                ("glyph_index", ctypes.c_uint), ("generic", _Generic), ("metrics", _Metrics),
                ("linearHoriAdvance", ctypes.c_long), ("linearVertAdvance", ctypes.c_long),
                ("advance", _Vector), ("format", ctypes.c_uint), ("bitmap", _Bitmap),
                ("bitmap_left", ctypes.c_int), ("bitmap_top", ctypes.c_int)]


class _BBox(ctypes.Structure):
    _fields_ = [("xMin", ctypes.c_long), ("yMin", ctypes.c_long), ("xMax", ctypes.c_long), ("yMax", ctypes.c_long)]


class _Face(ctypes.Structure):
    _fields_ = [("num_faces", ctypes.c_long), ("face_index", ctypes.c_long), ("face_flags", ctypes.c_long),
                ("style_flags", ctypes.c_long), ("num_glyphs", ctypes.c_long), ("family_name", ctypes.c_char_p),
                ("style_name", ctypes.c_char_p), ("num_fixed_sizes", ctypes.c_int),
                ("available_sizes", ctypes.c_void_p), ("num_charmaps", ctypes.c_int), ("charmaps", ctypes.c_void_p),
                ("generic", _Generic), ("bbox", _BBox), ("units_per_EM", ctypes.c_ushort),
                ("ascender", ctypes.c_short), ("descender", ctypes.c_short), ("height", ctypes.c_short),
                ("max_advance_width", ctypes.c_short), ("max_advance_height", ctypes.c_short),
                ("underline_position", ctypes.c_short), ("underline_thickness", ctypes.c_short),
                ("glyph", ctypes.POINTER(_GlyphSlot))]


class Mask:
    """A text's coverage, 0 to 255 a pixel, row by row."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = bytearray(width * height)

    def at(self, x, y):
        if 0 <= x < self.width and 0 <= y < self.height:
            return self.pixels[y * self.width + x]
        return 0


def _face_file():
    return subprocess.run(["fc-match", "-f", "%{file}", "IPAGothic:lang=ja"], check=True, capture_output=True,
                          text=True).stdout


def text_mask(text, pixel_height):
    """The text in one line at the face's pixel height, cut to the ink's width and the face's line."""
    lib = ctypes.CDLL(ctypes.util.find_library("freetype") or "libfreetype.so.6")
    library, face_ptr = ctypes.c_void_p(), ctypes.POINTER(_Face)()
    if lib.FT_Init_FreeType(ctypes.byref(library)):
        raise RuntimeError("FreeType could not start")
    try:
        if lib.FT_New_Face(library, _face_file().encode(), ctypes.c_long(0), ctypes.byref(face_ptr)):
            raise RuntimeError("the Japanese face could not be opened")
        lib.FT_Set_Pixel_Sizes(face_ptr, ctypes.c_uint(0), ctypes.c_uint(pixel_height))
        ascent = pixel_height * 7 // 8
        glyphs, pen = [], 0
        for ch in text:
            if lib.FT_Load_Char(face_ptr, ctypes.c_ulong(ord(ch)), ctypes.c_int(FT_LOAD_RENDER)):
                raise RuntimeError("no glyph for %r" % ch)
            slot = face_ptr.contents.glyph.contents
            bm = slot.bitmap
            rows = [bytes(bm.buffer[r * bm.pitch + c] for c in range(bm.width)) for r in range(bm.rows)]
            glyphs.append((pen + slot.bitmap_left, ascent - slot.bitmap_top, bm.width, rows))
            pen += slot.advance.x >> 6
        mask = Mask(max(1, pen), pixel_height + pixel_height // 4)
        for left, top, width, rows in glyphs:
            for r, row in enumerate(rows):
                for c in range(width):
                    x, y = left + c, top + r
                    if 0 <= x < mask.width and 0 <= y < mask.height:
                        i = y * mask.width + x
                        mask.pixels[i] = max(mask.pixels[i], row[c])
        lib.FT_Done_Face(face_ptr)
        return mask
    finally:
        lib.FT_Done_FreeType(library)
