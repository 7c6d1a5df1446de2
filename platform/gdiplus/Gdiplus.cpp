/*
 * Draws and measures text on in-memory bitmaps after the manner of GDI+. A count of startups gates
 * the rest: a Font or Graphics made while it is zero carries an error status, and drawing or
 * measuring through such a Graphics returns it. DrawString decodes UTF-16, has the font's face
 * render each character and blends the coverage into the target; the measuring calls add up the
 * same advances and padding without drawing. A Graphics holds a plain pointer to its bitmap, which
 * must outlive it.
 */
#include "platform/gdiplus/Gdiplus.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "platform/gdiplus/FontFace.h"

namespace Gdiplus {

namespace {

// Startups not yet matched by a shutdown; above zero counts as running.
std::atomic<int> g_running{0};

// UTF-16 code units to code points (a lone surrogate stands for itself).
std::u32string Decode(const WCHAR* string, int32_t length) {
  std::u32string out;
  if (!string) return out;
  // A negative length means the string ends at its first zero unit.
  if (length < 0) {
    length = 0;
    while (string[length]) ++length;
  }
  for (int32_t i = 0; i < length; ++i) {
    char32_t c = string[i];
    // A high and a low surrogate join into one code point, and the low one is skipped: D842 DFB7
    // gives 0x10000 + (0x42 << 10) + 0x3B7 = 0x20BB7.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && string[i + 1] >= 0xDC00 && string[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(string[++i]) - 0xDC00);
    out.push_back(c);
  }
  return out;
}

// Characters with nothing to draw, the ideographic and no-break spaces among them. DrawString
// steps over them, and MeasureString drops them from the end of a text.
bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000 || c == 0xA0; }

// The padding a default string format puts before and after a line.
float Padding(const Font& font) { return font.GetSize() / 6.0f; }

}  // namespace

Status GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, void* /*output*/) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  *token = uintptr_t(++g_running);
  return Ok;
}

void GdiplusShutdown(uintptr_t token) {
  // Startup hands out the count after raising it, so its tokens are not zero. A zero token, or a
  // shutdown with nothing running, changes nothing.
  if (token && g_running > 0) --g_running;
}

bool GdiplusRunning() { return g_running > 0; }

// ---- Font ----

Font::Font(const win32::LOGFONTA* logfont) {
  if (!logfont) {
    status_ = InvalidParameter;
    return;
  }
  logfont_ = *logfont;
  if (!GdiplusRunning()) {
    status_ = GdiplusNotInitialized;
    return;
  }
  // A Font that fails here or above has no face: its size and height read 0, and drawing or
  // measuring with it is refused.
  face_ = gdiplus_detail::OpenFace(logfont_);
  if (!face_) status_ = FontFamilyNotFound;
}

Font::~Font() = default;

float Font::GetSize() const { return face_ ? face_->EmSize() : 0.0f; }

float Font::GetHeight(const Graphics* /*graphics*/) const { return face_ ? face_->LineSpacing() : 0.0f; }

// ---- StringFormat, Region ----

Status StringFormat::SetMeasurableCharacterRanges(int32_t count, const CharacterRange* ranges) {
  // A count of 0 may come with a null pointer, and clears the ranges set before.
  if (count < 0 || count > 32 || (count && !ranges)) return InvalidParameter;
  ranges_.assign(ranges, ranges + count);
  return Ok;
}

Status Region::GetBounds(RectF* rect, const Graphics* /*graphics*/) const {
  if (!rect) return InvalidParameter;
  *rect = empty_ ? RectF{} : bounds_;
  return Ok;
}

bool Region::IsEmpty(const Graphics* /*graphics*/) const { return empty_; }

// ---- Bitmap ----

Bitmap::Bitmap(int32_t width, int32_t height, PixelFormat format) : format_(format) {
  if (width <= 0 || height <= 0 || width > 32768 || height > 32768 ||
      (format != PixelFormat16bppRGB565 && format != PixelFormat32bppARGB)) {
    status_ = InvalidParameter;
    return;
  }
  width_ = uint32_t(width);
  height_ = uint32_t(height);
  int32_t bytesPerPixel = format == PixelFormat16bppRGB565 ? 2 : 4;
  // Rows are padded to a multiple of four bytes: three 16-bit pixels take 6 bytes, so the stride
  // is 8.
  stride_ = (width * bytesPerPixel + 3) & ~3;
  bytes_.assign(size_t(stride_) * size_t(height), 0);
}

// Hands out a pointer straight into the pixel storage, with no copy, so writes land at once and
// UnlockBits only clears the flag. The format must be the bitmap's own, since nothing is
// converted, and one lock can be held at a time.
Status Bitmap::LockBits(const Rect* rect, uint32_t /*flags*/, PixelFormat format, BitmapData* data) {
  if (status_ != Ok) return status_;
  if (!data || format != format_) return InvalidParameter;
  if (locked_) return WrongState;
  Rect r = rect ? *rect : Rect{0, 0, int32_t(width_), int32_t(height_)};
  if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || uint32_t(r.X + r.Width) > width_ ||
      uint32_t(r.Y + r.Height) > height_)
    return InvalidParameter;
  int32_t bytesPerPixel = format_ == PixelFormat16bppRGB565 ? 2 : 4;
  data->Width = uint32_t(r.Width);
  data->Height = uint32_t(r.Height);
  // The stride of the whole bitmap, even for a part of it; rows must be stepped by this and not by
  // the locked width.
  data->Stride = stride_;
  data->Format = format_;
  // In a 16-bit bitmap 100 pixels wide, a rectangle at (3, 2) starts at byte 2 * 200 + 3 * 2 =
  // 406.
  data->Scan0 = bytes_.data() + size_t(r.Y) * size_t(stride_) + size_t(r.X) * size_t(bytesPerPixel);
  locked_ = true;
  return Ok;
}

Status Bitmap::UnlockBits(BitmapData* data) {
  if (!data || !locked_) return WrongState;
  locked_ = false;
  return Ok;
}

void Bitmap::Blend(int32_t x, int32_t y, ARGB color, uint8_t coverage) {
  // Clips pixel by pixel, so a glyph may hang over any edge of the bitmap.
  if (x < 0 || y < 0 || uint32_t(x) >= width_ || uint32_t(y) >= height_ || coverage == 0) return;
  // The colour's alpha scaled by the coverage: 128 with coverage 128 gives 64. The mix adds 127
  // before dividing to round to the nearest.
  uint32_t a = (color >> 24) * coverage / 255;
  auto mix = [a](uint32_t dst, uint32_t src) { return (dst * (255 - a) + src * a + 127) / 255; };
  uint32_t sr = (color >> 16) & 0xFF, sg = (color >> 8) & 0xFF, sb = color & 0xFF;
  uint8_t* p = bytes_.data() + size_t(y) * size_t(stride_);
  if (format_ == PixelFormat16bppRGB565) {
    uint16_t* px = reinterpret_cast<uint16_t*>(p) + x;
    uint32_t r = (*px >> 11) & 0x1F, g = (*px >> 5) & 0x3F, b = *px & 0x1F;
    // Widens 5 and 6 bits to 8 by repeating the top bits, so full red 31 becomes 255 and not 248.
    // Packing back drops the added bits, so a blend of weight 0 leaves the pixel as it was.
    uint32_t r8 = (r << 3) | (r >> 2), g8 = (g << 2) | (g >> 4), b8 = (b << 3) | (b >> 2);
    r8 = mix(r8, sr);
    g8 = mix(g8, sg);
    b8 = mix(b8, sb);
    *px = uint16_t(((r8 >> 3) << 11) | ((g8 >> 2) << 5) | (b8 >> 3));
  } else {
    uint32_t* px = reinterpret_cast<uint32_t*>(p) + x;
    uint32_t d = *px;
    // Alpha grows by the share still open: 128 under a weight of 128 gives 128 + 63 = 191.
    uint32_t da = d >> 24;
    *px = (std::min<uint32_t>(255, da + a * (255 - da) / 255) << 24) | (mix((d >> 16) & 0xFF, sr) << 16) |
          (mix((d >> 8) & 0xFF, sg) << 8) | mix(d & 0xFF, sb);
  }
}

// Overwrites without blending: a 32-bit bitmap takes the colour with its alpha, a 16-bit one loses
// the alpha. The rectangle is clipped first, and one wholly outside leaves the loops empty.
void Bitmap::Fill(int32_t x, int32_t y, int32_t w, int32_t h, ARGB color) {
  int32_t x0 = std::max(0, x), y0 = std::max(0, y);
  int32_t x1 = std::min(int32_t(width_), x + w), y1 = std::min(int32_t(height_), y + h);
  // Keeps the top 5, 6 and 5 bits: red FF, green 80, blue 00 packs to 0xFC00.
  uint16_t packed = uint16_t((((color >> 16) & 0xFF) >> 3) << 11 | (((color >> 8) & 0xFF) >> 2) << 5 |
                             ((color & 0xFF) >> 3));
  for (int32_t yy = y0; yy < y1; ++yy) {
    uint8_t* row = bytes_.data() + size_t(yy) * size_t(stride_);
    for (int32_t xx = x0; xx < x1; ++xx) {
      if (format_ == PixelFormat16bppRGB565)
        reinterpret_cast<uint16_t*>(row)[xx] = packed;
      else
        reinterpret_cast<uint32_t*>(row)[xx] = color;
    }
  }
}

// ---- Graphics ----

std::unique_ptr<Graphics> Graphics::FromHWND(win32::HWND /*window*/) {
  // No target is set, so drawing calls succeed without effect while measuring works in full.
  std::unique_ptr<Graphics> g(new Graphics);
  if (!GdiplusRunning()) g->status_ = GdiplusNotInitialized;
  return g;
}

std::unique_ptr<Graphics> Graphics::FromImage(Bitmap* bitmap) {
  std::unique_ptr<Graphics> g(new Graphics);
  g->target_ = bitmap;
  if (!GdiplusRunning())
    g->status_ = GdiplusNotInitialized;
  else if (!bitmap || bitmap->GetLastStatus() != Ok)
    g->status_ = InvalidParameter;
  return g;
}

Status Graphics::SetTextRenderingHint(TextRenderingHint hint) {
  hint_ = hint;
  return status_;
}

Status Graphics::SetPageUnit(Unit unit) {
  unit_ = unit;
  return status_;
}

Status Graphics::SetPageScale(float scale) {
  // Written as a negation so that NaN is refused along with zero and negatives.
  if (!(scale > 0)) return InvalidParameter;
  scale_ = scale;
  return status_;
}

Status Graphics::Clear(const Color& color) {
  if (status_ != Ok) return status_;
  if (target_)
    target_->Fill(0, 0, int32_t(target_->GetWidth()), int32_t(target_->GetHeight()), color.GetValue());
  return Ok;
}

Status Graphics::FillRectangle(const SolidBrush* brush, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (status_ != Ok) return status_;
  if (!brush) return InvalidParameter;
  Color c;
  brush->GetColor(&c);
  if (target_) target_->Fill(x, y, width, height, c.GetValue());
  return Ok;
}

Status Graphics::DrawString(const WCHAR* string, int32_t length, const Font* font, const PointF& origin,
                            const StringFormat* /*format*/, const SolidBrush* brush) {
  if (status_ != Ok) return status_;
  if (!string || !font || !brush || !font->face_) return InvalidParameter;
  if (!target_) return Ok;
  Color color;
  brush->GetColor(&color);
  auto& face = *font->face_;
  bool antialias = hint_ != TextRenderingHintSingleBitPerPixelGridFit;
  // The padding is a sixth of the em: a 24 pixel font starts 4 pixels right of the origin.
  float pen = origin.X + Padding(*font);
  // The origin is the top of the line, so the baseline lies one ascent below: y = 10 with an
  // ascent of 18 gives 28.
  int baseline = int(std::lround(origin.Y)) + face.Ascent();
  gdiplus_detail::GlyphImage glyph;
  for (char32_t c : Decode(string, length)) {
    if (!IsSpace(c) && face.Render(c, antialias, &glyph)) {
      // The pen is rounded to a whole pixel. A glyph's top counts upwards from the baseline, so it
      // is subtracted: baseline 28 and top 15 put the first row at 13.
      int left = int(std::floor(pen + 0.5f)) + glyph.left, top = baseline - glyph.top;
      for (int y = 0; y < glyph.height; ++y)
        for (int x = 0; x < glyph.width; ++x)
          target_->Blend(left + x, top + y, color.GetValue(), glyph.coverage[size_t(y) * glyph.width + x]);
    }
    // Runs for spaces and for glyphs that failed to render too, so the text after them stays where
    // it was measured.
    pen += face.Advance(c, true);
  }
  return Ok;
}

Status Graphics::MeasureString(const WCHAR* string, int32_t length, const Font* font, const PointF& origin,
                               const StringFormat* format, RectF* bounds) {
  if (status_ != Ok) return status_;
  if (!string || !font || !bounds || !font->face_) return InvalidParameter;
  std::u32string text = Decode(string, length);
  bool trailing = format && (format->GetFormatFlags() & StringFormatFlagsMeasureTrailingSpaces);
  if (!trailing)
    while (!text.empty() && IsSpace(text.back())) text.pop_back();
  // Three characters of 10 pixels in a 24 pixel font measure 30 + 2 * 4 = 38. A text left empty is
  // 0 wide but keeps the line height.
  float width = 0;
  for (char32_t c : text) width += font->face_->Advance(c, true);
  *bounds =
      RectF{origin.X, origin.Y, text.empty() ? 0.0f : width + 2 * Padding(*font), font->face_->LineSpacing()};
  return Ok;
}

Status Graphics::MeasureCharacterRanges(const WCHAR* string, int32_t length, const Font* font,
                                        const RectF& layout, const StringFormat* format, int32_t regionCount,
                                        Region* regions) {
  if (status_ != Ok) return status_;
  if (!string || !font || !format || !font->face_ ||
      regionCount < format->GetMeasurableCharacterRangeCount() || (regionCount && !regions))
    return InvalidParameter;
  std::u32string text = Decode(string, length);
  // Entry i is the pen before character i, and the extra last entry is the full width. Advances of
  // 10, 10 and 20 give 0, 10, 20, 40, so a range of two from index 1 starts at 10 and is 30 wide.
  std::vector<float> penBefore(text.size() + 1, 0.0f);
  for (size_t i = 0; i < text.size(); ++i)
    penBefore[i + 1] = penBefore[i] + font->face_->Advance(text[i], true);
  float x0 = layout.X + Padding(*font);
  for (int32_t r = 0; r < format->GetMeasurableCharacterRangeCount(); ++r) {
    const CharacterRange& range = format->ranges_[size_t(r)];
    Region& region = regions[r];
    // Clears what a reused region held, as the ranges skipped below must come out empty.
    region = Region{};
    // Cuts the range to the text: first -1 with length 3 covers characters 0 and 1.
    int32_t first = std::max(0, range.First),
            last = std::min(int32_t(text.size()), range.First + range.Length);
    if (last <= first || penBefore[size_t(last)] <= penBefore[size_t(first)]) continue;
    region.empty_ = false;
    region.bounds_ = RectF{x0 + penBefore[size_t(first)], layout.Y,
                           penBefore[size_t(last)] - penBefore[size_t(first)], font->face_->LineSpacing()};
  }
  return Ok;
}

}  // namespace Gdiplus
