/*
 * Draws and measures ANSI and Shift-JIS text with GDI+ glyphs copied into Direct3D textures.
 * GetFont finds a matching font in a shared list or makes one with Create, which prepares a fixed
 * sheet of single-byte glyphs, a grid of cells filled on demand, or both. Draw and MeasureText
 * walk the bytes alike: line breaks, "[...]" colours, "{...}" icons, then characters, which LookUp
 * turns into a texture, a source rectangle and an advance. Glyph pixels pass through a scratch
 * bitmap, from which CopyCoverage writes the texture. Draw, MeasureText and the list functions
 * hold the font lock, and their helpers rely on it.
 */
#include "app/dx/D3DFont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "app/dx/D3DApplication.h"
#include "app/dx/GDIPLUS.h"
#include "foundation/Log.h"
#include "platform/win32/CodePage.h"

namespace {

// ---- font list and caches ----

// The font list and the kept sheets are never destroyed: fonts outlive their holders, and
// shut-down releases them (`ReleaseAllFonts`) at whatever point of the exit it comes, even
// after the statics made later than its caller are gone.
std::list<std::shared_ptr<D3DFont>>& FontList() {
  static auto* fonts = new std::list<std::shared_ptr<D3DFont>>;
  return *fonts;
}

// ANSI sheets by logical font and rendering: a screen that opens again gets
// its fonts' sheets without rendering them anew. They outlive their fonts
// and go at shut-down with the fonts (and with the device they were made on).
struct AnsiSheetEntry {
  // Weak, so that a kept sheet does not hold an old device alive; Create compares it to throw out
  // the sheets of another device.
  std::weak_ptr<IDirect3DDevice9> device;
  win32::LOGFONTA logfont;
  int32_t renderingHint = 0, coverageBoost = 0;
  D3DTextureHolder texture;
  RECT rects[D3DFont::kAnsiCount]{};
  int32_t tallest = 0;
};
std::list<AnsiSheetEntry>& AnsiSheetCache() {
  static auto* sheets = new std::list<AnsiSheetEntry>;
  return *sheets;
}

// Reference ascents by logical font: the reference face at each style's height.
struct BaselineEntry {
  win32::LOGFONTA logfont;
  // 0 also records that the metrics could not be read: the query is not repeated and the offset
  // stays 0.
  int32_t referenceAscent = 0;
};
std::vector<BaselineEntry>& BaselineCache() {
  static std::vector<BaselineEntry> cache;
  return cache;
}

constexpr uint16_t kUserDefaultLanguage = 0x400;
constexpr uint32_t kLargestSheet = 4096;

// Face names compared as multibyte strings without regard to the case of single-byte letters.
bool SameFaceIgnoringCase(const char* a, const char* b) {
  size_t i = 0;
  while (i < win32::LF_FACESIZE) {
    unsigned char ca = uint8_t(a[i]), cb = uint8_t(b[i]);
    // A double-byte character must match exactly in both bytes: its trail byte can have the value
    // of an ASCII letter and must not be case-folded. Moving by two keeps i on character
    // boundaries.
    if (win32::IsDBCSLeadByte(ca)) {
      if (ca != cb || i + 1 >= win32::LF_FACESIZE || a[i + 1] != b[i + 1]) return false;
      if (a[i + 1] == 0) return true;
      i += 2;
      continue;
    }
    if (std::tolower(ca) != std::tolower(cb)) return false;
    if (ca == 0) return true;
    ++i;
  }
  return true;
}

std::string FaceName(const win32::LOGFONTA& f) {
  // lfFaceName can fill its whole field without a terminator, hence the bounded length.
  return std::string(f.lfFaceName, strnlen(f.lfFaceName, win32::LF_FACESIZE));
}

// The bytes of a character code: the lead byte low, the trail byte next.
std::string CodeBytes(uint32_t code) {
  // Undoes the packing of ReadCharacter: the bytes 82 60 arrive as code 0x6082 and leave as 82 60
  // again.
  std::string bytes(1, char(code & 0xFF));
  if (code > 0xFF) bytes.push_back(char((code >> 8) & 0xFF));
  return bytes;
}

bool IsWhiteSpace(const std::u16string& wide) {
  return wide.size() == 1 && (wide[0] == u' ' || wide[0] == u'\t' || wide[0] == u'\r' || wide[0] == u'\n' ||
                              wide[0] == 0x3000 || wide[0] == 0xA0);
}

uint32_t HexDigit(unsigned char c) {
  // For hex digits of either case: 'F' is lowered to 'f', which is 102, and 102 - 87 gives 15.
  return c >= '0' && c <= '9' ? uint32_t(c - '0') : uint32_t(std::tolower(c) - 87);
}

// Reads hex digits after an opening bracket up to the closing one; p ends behind it.
uint32_t ReadCode(const char*& p, const char* end, char close, bool* empty) {
  // p must stand on the opening bracket. "[ff8000]" gives 0xFF8000; "[]" gives 0 with empty set,
  // which Draw takes as a return to the default colour. Without a closing bracket the rest of the
  // text is read and p stops at end. Beyond eight digits the leading ones are shifted out.
  uint32_t v = 0;
  ++p;
  *empty = p < end && *p == close;
  while (p < end && *p != close) v = v * 16 + HexDigit(uint8_t(*p++));
  if (p < end) ++p;
  return v;
}

IDirect3DDevice9* Device() { return D3dapp ? D3dapp->Device.get() : nullptr; }

// Steps over a line break at p ("\r\n", "\r" alone or "\n"); false when there is none.
bool SkipLineBreak(const char*& p, const char* end) {
  if (*p != '\r' && *p != '\n') return false;
  p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
  return true;
}

// Reads the character at p, the one after a "\\" taken literally; a lead byte pairs with the next byte only
// when that lies inside the text and is not zero. p ends behind it; false when an escape ends the text.
bool ReadCharacter(const char*& p, const char* end, uint32_t* code, bool* single) {
  // The callers test for brackets before they come here, so a backslash in front is how a literal
  // "[" or "{" gets into the text.
  unsigned char c = uint8_t(*p);
  if (c == '\\') {
    if (++p >= end) return false;
    c = uint8_t(*p);
  }
  // Taking both bytes at once keeps a Shift-JIS trail byte that equals "[" or a backslash from
  // being read as markup.
  const bool twoBytes = win32::IsDBCSLeadByte(c) && p + 1 < end && p[1] != 0;
  *code = twoBytes ? (c | uint32_t(uint8_t(p[1])) << 8) : c;
  *single = !twoBytes;
  p += twoBytes ? 2 : 1;
  return true;
}

}  // namespace

// ---- helpers ----

D3DCOLOR ToGreyscale(D3DCOLOR color) {
  // Grey is the middle between the strongest and the weakest channel, with alpha kept: 0xFFFF8000
  // gives (255 + 0) / 2 = 127, so 0xFF7F7F7F.
  uint32_t r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
  uint32_t grey = (std::max({r, g, b}) + std::min({r, g, b})) / 2;
  return (color & 0xFF000000u) | (grey << 16) | (grey << 8) | grey;
}

// Turns a coverage of 0 to 63 into a white texel whose alpha carries it. 32 becomes 0x83FF in A8L8
// (alpha 131 of 255) and 0x8F in A4L4 (8 of 15); 63 reaches full alpha in each format. Zero gives
// an all-zero texel, without the white.
uint32_t CoverageTexel(D3DFORMAT format, uint32_t c) {
  if (c == 0) return 0;
  switch (format) {
    case D3DFMT_A8L8:
      return ((c << 2 | 3) << 8) | 0xFF;
    case D3DFMT_A4L4:
      return ((c >> 2) << 4) | 0x0F;
    case D3DFMT_A4R4G4B4:
      return ((c >> 2) << 12) | 0x0FFF;
    default:
      return ((c << 2 | 3) << 24) | 0xFFFFFF;
  }
}

// Tries the formats in order and takes one only if the level made really has it, because
// CopyCoverage writes one, two or four bytes per texel by format and would garble a substitute.
// Antialiased text starts with A8L8 for its eight alpha bits, hard-edged text with A4L4 at half
// the memory. When none works, the last error is returned.
HRESULT CreateFontTexture(D3DTexture** out, uint32_t size, bool antialiased) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const D3DFORMAT smooth[] = {D3DFMT_A8L8, D3DFMT_A4L4, D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8};
  const D3DFORMAT sharp[] = {D3DFMT_A4L4, D3DFMT_A8L8, D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8};
  HRESULT hr = E_FAIL;
  for (D3DFORMAT format : antialiased ? smooth : sharp) {
    D3DTexture* texture = nullptr;
    hr = CreateTexture(&texture, size, size, 0, format, D3DPOOL_MANAGED);
    if (FAILED(hr)) continue;
    D3DSURFACE_DESC desc;
    auto level = texture->Texture2D();
    if (level && SUCCEEDED(level->GetLevelDesc(0, &desc)) && desc.Format == format) {
      *out = texture;
      return S_OK;
    }
    texture->Release();
    hr = D3DERR_WRONGTEXTUREFORMAT;
  }
  return hr;
}

// ---- D3DFont ----

D3DFont::D3DFont() = default;
D3DFont::~D3DFont() = default;

int D3DFont::AddRef() {
  FontLockScope lock;
  return ++RefCount;
}

// A font whose Create succeeded stays in the list at count 0, idle, for GetFont to hand out again.
// One that failed is erased, which destroys this object, so the count is kept in a local and no
// member is touched afterwards.
int D3DFont::Release() {
  FontLockScope lock;
  int left = --RefCount;
  if (left == 0 && !Whole) {
    auto& fonts = FontList();
    auto it = std::find_if(fonts.begin(), fonts.end(), [this](const auto& f) { return f.get() == this; });
    if (it != fonts.end()) fonts.erase(it);  // destroys this font
  }
  return left;
}

// The shift in pixels that Draw adds to y: with a reference ascent of 21 and an own ascent of 19
// the text moves down by 2. The reference face itself, a zero height and unreadable metrics give
// 0.
int32_t D3DFont::GetBaselineOffset() const {
  const win32::LOGFONTA& reference = g_fontTable[kFaceMsGothic][kVariantNormal].LogFont;
  if (LogFont.lfHeight == 0 || SameFaceIgnoringCase(LogFont.lfFaceName, reference.lfFaceName)) return 0;
  auto& cache = BaselineCache();
  auto found = std::find_if(cache.begin(), cache.end(),
                            [this](const BaselineEntry& e) { return SameLogFont(e.logfont, LogFont); });
  if (found == cache.end()) {
    win32::LOGFONTA scaled = reference;
    scaled.lfHeight = LogFont.lfHeight;
    scaled.lfWidth = std::max(LogFont.lfHeight / 2, 1);
    win32::OUTLINETEXTMETRICA m;
    cache.push_back(BaselineEntry{LogFont, GetOutlineMetrics(scaled, &m) ? m.otmTextMetrics.tmAscent : 0});
    found = std::prev(cache.end());
  }
  win32::OUTLINETEXTMETRICA own;
  if (found->referenceAscent == 0 || !GetOutlineMetrics(LogFont, &own)) return 0;
  // The ascent GDI+ puts the baseline at, so that faces share one baseline.
  return found->referenceAscent - own.otmTextMetrics.tmAscent;
}

// Expects the glyphs drawn white on black in the scratch bitmap, asked for with exactly the size
// of place; bitmap pixel (0, 0) lands on the place's top left corner.
HRESULT D3DFont::CopyCoverage(D3DTexture* texture, const RECT& place) {
  int32_t w = place.right - place.left, h = place.bottom - place.top;
  Gdiplus::Bitmap* bitmap = GetScratchBitmap(uint32_t(w), uint32_t(h));
  auto level = texture ? texture->Texture2D() : nullptr;
  if (!bitmap || !level) return E_FAIL;
  D3DSURFACE_DESC desc;
  level->GetLevelDesc(0, &desc);
  Gdiplus::BitmapData bits;
  Gdiplus::Rect area{0, 0, w, h};
  if (bitmap->LockBits(&area, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat16bppRGB565, &bits) !=
      Gdiplus::Ok)
    return E_FAIL;
  D3DLOCKED_RECT locked;
  HRESULT hr = level->LockRect(0, &locked, &place, 0);
  if (SUCCEEDED(hr)) {
    for (int32_t y = 0; y < h; ++y) {
      const uint16_t* src =
          reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(bits.Scan0) + y * bits.Stride);
      uint8_t* row = static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch;
      for (int32_t x = 0; x < w; ++x) {
        // In white on black the channels carry the same information, so green alone is read: with
        // six bits it is the finest of RGB565.
        uint32_t g = src[x] & 0x7E0u;
        // The boost is a percentage, capped at full coverage. Coverage 32 is 1024 in place; 1024 *
        // 149 / 100 is 1525, and the shift by 5 makes it 47.
        if (CoverageBoost) g = std::min(g * uint32_t(CoverageBoost) / 100, 0x7E0u);
        uint32_t texel = CoverageTexel(desc.Format, g >> 5);
        switch (desc.Format) {
          case D3DFMT_A4L4:
            row[x] = uint8_t(texel);
            break;
          case D3DFMT_A8L8:
          case D3DFMT_A4R4G4B4: {
            uint16_t v = uint16_t(texel);
            std::memcpy(row + x * 2, &v, 2);
            break;
          }
          default:
            std::memcpy(row + x * 4, &texel, 4);
            break;
        }
      }
    }
    level->UnlockRect(0);
  }
  bitmap->UnlockBits(&bits);
  return hr;
}

// Lays the glyphs out in rows from the top left. Without a brush it only measures, so that Create
// can find a sheet size before making a texture; with a brush it draws and fills AnsiRects. Both
// runs take the same steps for the same size, so the second finds the room that the first did.
// D3DERR_MOREDATA means that a glyph did not fit.
HRESULT D3DFont::BuildAnsiSheet(uint32_t sheetSize, const Gdiplus::SolidBrush* brush) {
  auto font = GetGdiplusFont(LogFont);
  if (!font || font->GetLastStatus() != Gdiplus::Ok || !graphics_) return E_FAIL;
  std::unique_ptr<Gdiplus::Graphics> target;
  if (brush) {
    target = Gdiplus::Graphics::FromImage(GetScratchBitmap(sheetSize, sheetSize));
    target->SetTextRenderingHint(Gdiplus::TextRenderingHint(RenderingHint));
  }
  // The gap leaves unused columns between neighbours, 256 / 40 + 2 = 8 in a sheet of 256, so
  // filtering at the edge of one rectangle does not pick up the next glyph.
  const int32_t size = int32_t(sheetSize), gap = size / 40 + 2;
  int32_t x = 0, y = 0, tallest = 0;
  for (int i = 0; i < kAnsiCount; ++i) {
    const Gdiplus::WCHAR ch = Gdiplus::WCHAR(kAnsiFirst + i);
    Gdiplus::Region region;
    Gdiplus::RectF bounds;
    graphics_->MeasureCharacterRanges(&ch, 1, font.get(), Gdiplus::RectF{0, 0, 4096, 4096}, format_.get(), 1,
                                      &region);
    if (!region.IsEmpty(graphics_.get()))
      region.GetBounds(&bounds, graphics_.get());
    else
      graphics_->MeasureString(&ch, 1, font.get(), Gdiplus::PointF{0, 0}, format_.get(), &bounds);
    int32_t w = int32_t(std::ceil(bounds.Width)), h = int32_t(std::ceil(bounds.Height));
    if (x + w + 2 > size) {
      x = 0;
      // tallest is not cleared for the new row: every row steps down by the tallest glyph so far,
      // which is enough to clear the row above.
      y += tallest;
    }
    if (y + h > size || w + 2 > size) return D3DERR_MOREDATA;
    tallest = std::max(tallest, h);
    if (brush) {
      // Subtracting the measured corner puts the glyph's bounds, not its layout origin, at (x, y):
      // with x 40 and bounds.X 4 the string starts at 36.
      target->DrawString(&ch, 1, font.get(), Gdiplus::PointF{float(x) - bounds.X, float(y) - bounds.Y},
                         format_.get(), brush);
      // The rectangle is two texels wider than the glyph; LookUp takes them off again for the
      // advance.
      AnsiRects[i] = RECT{x, y, x + w + 2, y + h};
    }
    x += w + 2 + gap;
  }
  TallestGlyph = std::max(TallestGlyph, tallest);
  return S_OK;
}

// The order matters: rendering mode, GDI+ objects, ANSI sheet, then the cells, whose height
// depends on the tallest glyph of the sheet. A sheet or cell texture that fails is logged and the
// remaining steps still run, but the error is returned and Whole becomes false, which stops
// Release from keeping the font idle.
HRESULT D3DFont::Create(const FontStyle& style, uint32_t size, uint32_t drawFlags) {
  LogFont = style.LogFont;
  OffsetFactor = style.OffsetFactor;
  StyleFlags = style.Flags;
  if (LogFont.lfQuality == win32::NONANTIALIASED_QUALITY) {
    RenderingHint = Gdiplus::TextRenderingHintSingleBitPerPixelGridFit;
    CoverageBoost = 0;
  } else {
    LogFont.lfQuality = win32::ANTIALIASED_QUALITY;
    RenderingHint = Gdiplus::TextRenderingHintAntiAlias;
    // Small thin glyphs are faint once antialiased; their coverage is raised.
    int32_t f = int32_t((25 - std::max(LogFont.lfHeight - 5, 0)) * 2.75 + 100);
    // Height 12 gives (25 - 7) * 2.75 + 100 = 149 percent. From height 30 on f is at most 100;
    // there, and for bold weights, 0 tells CopyCoverage to leave the coverage as it is.
    CoverageBoost = LogFont.lfWeight > 599 || f < 101 ? 0 : f;
  }
  const bool antialiased = RenderingHint != Gdiplus::TextRenderingHintSingleBitPerPixelGridFit;
  DrawFlags = drawFlags;
  BaselineOffset = GetBaselineOffset();
  auto font = GetGdiplusFont(LogFont);
  graphics_ = Gdiplus::Graphics::FromHWND(nullptr);
  format_ = std::make_unique<Gdiplus::StringFormat>(0, kUserDefaultLanguage);
  // One range over the first character, because the measuring loops pass one character per call
  // and read back one region.
  Gdiplus::CharacterRange range{0, 1};
  format_->SetMeasurableCharacterRanges(1, &range);
  graphics_->SetTextRenderingHint(Gdiplus::TextRenderingHint(RenderingHint));
  graphics_->SetPageUnit(Gdiplus::UnitPixel);
  graphics_->SetPageScale(1.0f);
  Gdiplus::Status status = font ? font->GetLastStatus() : Gdiplus::OutOfMemory;
  if (status == Gdiplus::Ok) status = graphics_->GetLastStatus();
  if (status != Gdiplus::Ok) {
    LogPrintf("%s: %s", "D3DFont::Create", GdiplusStatusName(status));
    return E_FAIL;
  }

  HRESULT result = S_OK;
  AnsiSheetEntry* kept = nullptr;
  AnsiSheetCache().remove_if([](const AnsiSheetEntry& e) { return !D3dapp || e.device.lock() != D3dapp->Device; });
  for (AnsiSheetEntry& e : AnsiSheetCache())
    if (SameLogFont(e.logfont, LogFont) && e.renderingHint == RenderingHint && e.coverageBoost == CoverageBoost)
      kept = &e;
  if (!(StyleFlags & font_flag::kNoAnsiSheet) && kept) {
    // The kept entry and this font each own a reference; reset takes one over without adding its
    // own, so it is added first.
    kept->texture->AddRef();
    AnsiSheet.reset(kept->texture.get());
    std::copy(std::begin(kept->rects), std::end(kept->rects), AnsiRects);
    TallestGlyph = std::max(TallestGlyph, kept->tallest);
  } else if (!(StyleFlags & font_flag::kNoAnsiSheet)) {
    // Measuring runs at 128, 256, 512 and so on until the glyphs fit. If they overflow even the
    // largest sheet, D3DERR_MOREDATA stays in hr and the font goes without a sheet.
    uint32_t sheet = 128;
    HRESULT hr;
    while ((hr = BuildAnsiSheet(sheet, nullptr)) == D3DERR_MOREDATA && sheet < kLargestSheet) sheet *= 2;
    D3DTexture* texture = nullptr;
    if (SUCCEEDED(hr)) hr = CreateFontTexture(&texture, sheet, antialiased);
    AnsiSheet.reset(texture);
    if (SUCCEEDED(hr)) {
      char name[96];
      std::snprintf(name, sizeof name, "ANSI:%s(%d)", FaceName(LogFont).c_str(), LogFont.lfHeight);
      AnsiSheet->SetName(name);
      Gdiplus::Bitmap* bitmap = GetScratchBitmap(sheet, sheet);
      auto target = Gdiplus::Graphics::FromImage(bitmap);
      if (!bitmap ||
          target->FillRectangle(GdiplusBlackBrush(), 0, 0, int32_t(sheet), int32_t(sheet)) != Gdiplus::Ok)
        hr = E_FAIL;
      if (SUCCEEDED(hr)) hr = BuildAnsiSheet(sheet, GdiplusWhiteBrush());
      // GDI+ may still hold drawing back; it has to reach the bitmap before CopyCoverage locks it.
      target->Flush();
      if (SUCCEEDED(hr)) hr = CopyCoverage(AnsiSheet.get(), RECT{0, 0, int32_t(sheet), int32_t(sheet)});
    }
    if (FAILED(hr)) {
      LogPrintf("%s: %s", "D3DFont::Create", DXGetErrorString(hr));
      AnsiSheet.reset();
      result = hr;
    } else if (D3dapp) {
      AnsiSheetEntry& e = AnsiSheetCache().emplace_back();
      e.device = D3dapp->Device;
      e.logfont = LogFont;
      e.renderingHint = RenderingHint;
      e.coverageBoost = CoverageBoost;
      AnsiSheet->AddRef();
      e.texture.reset(AnsiSheet.get());
      std::copy(std::begin(AnsiRects), std::end(AnsiRects), e.rects);
      e.tallest = TallestGlyph;
    }
  }
  if (!AnsiSheet) {
    // Without a sheet the rectangles still give the advances.
    for (int i = 0; i < kAnsiCount; ++i) {
      const Gdiplus::WCHAR ch = Gdiplus::WCHAR(kAnsiFirst + i);
      Gdiplus::Region region;
      Gdiplus::RectF bounds;
      graphics_->MeasureCharacterRanges(&ch, 1, font.get(), Gdiplus::RectF{0, 0, 4096, 4096}, format_.get(),
                                        1, &region);
      if (!region.IsEmpty(graphics_.get()))
        region.GetBounds(&bounds, graphics_.get());
      else
        graphics_->MeasureString(&ch, 1, font.get(), Gdiplus::PointF{0, 0}, format_.get(), &bounds);
      // The two extra texels match the sheet's rectangles, since LookUp subtracts them in either
      // case. The origin stays 0 because nothing is drawn from these rectangles.
      AnsiRects[i] = RECT{0, 0, int32_t(bounds.Width) + 2, int32_t(bounds.Height)};
      TallestGlyph = std::max(TallestGlyph, int32_t(bounds.Height));
    }
  }

  // Shift-JIS fonts need cells for their two-byte characters, and a font without a sheet needs
  // them for single bytes too.
  if (ShiftJis() || !AnsiSheet) {
    if (font->GetUnit() != Gdiplus::UnitWorld) {
      // lfWidth is the width of a half-width character, so a full cell is twice that: 12 at height
      // 24 gives 24.
      CellWidth = LogFont.lfWidth ? LogFont.lfWidth * 2 : LogFont.lfHeight;
      CellHeight = std::max(TallestGlyph, LogFont.lfHeight);
    } else {
      // Adding 0.99 before the cut rounds up in effect: 20.3 gives 21.
      CellWidth = int32_t(font->GetSize() + 0.99f);
      CellHeight = std::max(TallestGlyph, int32_t(font->GetHeight(graphics_.get()) + 0.99f));
    }
    if (LogFont.lfWeight > 599) CellWidth += 1;
    if (LogFont.lfItalic) {
      const Gdiplus::WCHAR space = 0x3000;
      // Slanted glyphs lean out of an upright cell, so it grows by a quarter of the full-width
      // space, 6 for one of 24. GDI+ leaves trailing spaces out of a measure unless this flag is
      // set.
      Gdiplus::StringFormat trailing(Gdiplus::StringFormatFlagsMeasureTrailingSpaces, kUserDefaultLanguage);
      Gdiplus::RectF bounds;
      graphics_->MeasureString(&space, 1, font.get(), Gdiplus::PointF{0, 0}, &trailing, &bounds);
      CellWidth += int32_t(bounds.Width / 4);
    }
    // Both sizes divide the texture size below, so neither may be 0.
    CellWidth = std::max(CellWidth, 1);
    CellHeight = std::max(CellHeight, 1);
    D3DTexture* texture = nullptr;
    HRESULT hr = CreateFontTexture(&texture, size, antialiased);
    GlyphCache.reset(texture);
    if (SUCCEEDED(hr)) {
      char name[96];
      std::snprintf(name, sizeof name, "SJIS:%s(%d,%d)", FaceName(LogFont).c_str(), LogFont.lfWidth,
                    LogFont.lfHeight);
      GlyphCache->SetName(name);
      // Only whole cells count: a texture of 512 with cells of 24 x 24 holds 21 * 21 = 441.
      CellCount = int32_t(size / uint32_t(CellHeight)) * int32_t(size / uint32_t(CellWidth));
      Cells = std::make_unique<Cell[]>(size_t(std::max(CellCount, 0)));
    } else {
      LogPrintf("%s: %s", "D3DFont::Create", DXGetErrorString(hr));
      result = hr;
    }
    TallestGlyph = std::max(TallestGlyph, CellHeight);
  }
  Whole = SUCCEEDED(result);
  return result;
}

// Age 0 marks a cell as free, whatever code it still holds. Finding a glyph does not renew its
// age.
D3DFont::Cell* D3DFont::FindCell(uint32_t code) {
  for (int32_t i = 0; i < CellCount; ++i)
    if (Cells[i].Age > 0 && Cells[i].Code == code) return &Cells[i];
  return nullptr;
}

// Each render first ages every live cell by one, then takes the first free cell or, when none is
// free, the one with the lowest age, which was rendered longest ago. A glyph thus expires after
// kNewCellAge further renders, however often it is drawn in between, and LookUp then renders it
// again.
D3DFont::Cell* D3DFont::RenderCacheGlyph(uint32_t code) {
  if (!GlyphCache || CellCount <= 0) return nullptr;
  int32_t chosen = -1;
  for (int32_t i = 0; i < CellCount; ++i) {
    if (Cells[i].Age > 0) --Cells[i].Age;
  }
  for (int32_t i = 0; i < CellCount && chosen < 0; ++i)
    if (Cells[i].Age == 0) chosen = i;
  if (chosen < 0) {
    chosen = 0;
    for (int32_t i = 1; i < CellCount; ++i)
      if (Cells[i].Age < Cells[chosen].Age) chosen = i;
  }
  Cell& cell = Cells[chosen];
  cell.Advance = float(CellWidth);
  const bool single = code <= 0xFF;
  std::u16string wide = win32::MultiByteToWide(932, CodeBytes(code));
  auto font = GetGdiplusFont(LogFont);
  // GDI+ pads a string by about a sixth of the height on the left; at height 24 drawing from -4
  // brings the glyph to the edge of its cell.
  const float left = -float(LogFont.lfHeight) / 6.0f;
  // Blanks get their advance by rule, since a measure leaves trailing blanks out: a full cell for
  // a two-byte space, half a cell for a single byte.
  if (IsWhiteSpace(wide)) {
    if (single) cell.Advance /= 2;
  } else if (!wide.empty() && font && font->GetLastStatus() == Gdiplus::Ok) {
    Gdiplus::RectF bounds;
    graphics_->MeasureString(wide.data(), int32_t(wide.size()), font.get(), Gdiplus::PointF{left, 0},
                             format_.get(), &bounds);
    // The measure holds a sixth of the height of padding on each side; a 64th absorbs float noise before
    // flooring.
    const float advance = std::floor(bounds.Width - float(LogFont.lfHeight) / 3.0f + 1.0f / 64);
    // At height 24 a measured width of 20 leaves 20 - 8 = 12. The clamp keeps the advance within
    // the cell that the glyph is drawn into.
    cell.Advance = std::clamp(advance, 0.0f, float(CellWidth));
  }
  // Cells are numbered row by row: with 21 columns, cell 45 is column 3 of row 2, at (72, 48) for
  // cells of 24 x 24.
  const int32_t columns = int32_t(GlyphCache->TextureWidth) / CellWidth;
  const RECT place{(chosen % columns) * CellWidth, (chosen / columns) * CellHeight,
                   (chosen % columns + 1) * CellWidth, (chosen / columns + 1) * CellHeight};
  Gdiplus::Bitmap* bitmap = GetScratchBitmap(uint32_t(CellWidth), uint32_t(CellHeight));
  HRESULT hr = E_FAIL;
  if (bitmap && font && font->GetLastStatus() == Gdiplus::Ok) {
    auto target = Gdiplus::Graphics::FromImage(bitmap);
    target->SetTextRenderingHint(Gdiplus::TextRenderingHint(RenderingHint));
    // The scratch bitmap is used again and again, so what was drawn before has to be painted over.
    target->FillRectangle(GdiplusBlackBrush(), 0, 0, CellWidth, CellHeight);
    if (!wide.empty())
      target->DrawString(wide.data(), int32_t(wide.size()), font.get(), Gdiplus::PointF{left, 0},
                         format_.get(), GdiplusWhiteBrush());
    target->Flush();
    hr = CopyCoverage(GlyphCache.get(), place);
  }
  if (SUCCEEDED(hr)) cell.Rect = place;
  cell.Age = kNewCellAge;
  cell.Code = code;
  return &cell;
}

// ---- drawing and measuring ----

namespace {

// One character as drawing and measuring see it.
struct Glyph {
  D3DTexture* texture = nullptr;  // null: nothing to draw
  RECT source{};
  float advance = 0;
  bool fromAnsiSheet = false;
};

}  // namespace

static Glyph LookUp(D3DFont& font, uint32_t code, bool single) {
  // Picture and advance are chosen separately. Without kAllThroughCache a Shift-JIS font moves on
  // by half a cell for any single byte, which keeps columns in line with two-byte characters,
  // while other fonts use the measured width; a two-byte character in such another font draws
  // nothing but still takes a full cell. With kAllThroughCache the measured advance counts for
  // both kinds.
  Glyph g;
  const bool inAnsi = single && code >= uint32_t(D3DFont::kAnsiFirst) &&
                      code < uint32_t(D3DFont::kAnsiFirst + D3DFont::kAnsiCount);
  const bool shiftJis = font.LogFont.lfCharSet == win32::SHIFTJIS_CHARSET;
  auto fromCache = [&]() -> D3DFont::Cell* {
    D3DFont::Cell* cell = font.FindCell(code);
    if (!cell) cell = font.RenderCacheGlyph(code);
    if (cell) {
      g.texture = font.GlyphCache.get();
      g.source = cell->Rect;
    }
    return cell;
  };
  auto fromSheet = [&] {
    const RECT& r = font.AnsiRects[code - D3DFont::kAnsiFirst];
    g.texture = font.AnsiSheet.get();
    g.source = r;
    g.fromAnsiSheet = true;
    return float(r.right - r.left - 2);
  };
  // Single bytes outside the sheet's range (half-width kana, controls) have no sheet rectangle: they use the
  // cache.
  if (font.StyleFlags & font_flag::kAllThroughCache) {
    if (inAnsi && font.AnsiSheet) {
      g.advance = fromSheet();
    } else {
      D3DFont::Cell* cell = fromCache();
      g.advance = cell ? cell->Advance : float(single ? font.CellWidth / 2 : font.CellWidth);
    }
  } else if (single) {
    D3DFont::Cell* cell = nullptr;
    if (inAnsi && font.AnsiSheet)
      fromSheet();
    else
      cell = fromCache();
    if (shiftJis)
      g.advance = float(font.CellWidth / 2);
    else if (inAnsi)
      g.advance = float(font.AnsiRects[code - D3DFont::kAnsiFirst].right -
                        font.AnsiRects[code - D3DFont::kAnsiFirst].left - 2);
    else
      g.advance = cell ? cell->Advance : 0.0f;
  } else {
    if (shiftJis) fromCache();
    g.advance = float(font.CellWidth);
  }
  return g;
}

// offsets holds offsetCount pairs of x and y, and each glyph is drawn once per pair, in order, as
// an outline or shadow needs; null or 0 means a single draw in place. A null end stands for the
// terminator, while zero bytes inside a given range are skipped.
HRESULT D3DFont::Draw(float x, float y, const float* offsets, uint32_t offsetCount, const char* begin,
                      const char* end) {
  FontLockScope lock;
  if (!begin) return E_POINTER;
  if (!end) end = begin + std::strlen(begin);
  // A one-shot colour of 0 means none. It is used up by this call even when the draw is refused
  // below, and a colour code that resets goes back to DefaultColor, not to it.
  CurrentColor = OneShotColor ? OneShotColor : DefaultColor;
  OneShotColor = 0;
  y += float(BaselineOffset);
  // Whole pixels only: a factor of 0.15 at height 24 is 3.6 and moves the text by 3.
  if (OffsetFactor != 0) y += std::trunc(float(LogFont.lfHeight) * OffsetFactor);

  IDirect3DDevice9* device = Device();
  std::shared_ptr<IDirect3DSurface9> target;
  D3DSURFACE_DESC desc;
  if (!device || FAILED(device->GetRenderTarget(0, &target)) || !target || FAILED(target->GetDesc(&desc))) {
    LogPrintf("%s: %s", "D3DFont::Draw", DXGetErrorString(E_FAIL));
    NoteRefusedDraw();
    return E_FAIL;
  }
  const float clipRight = float(desc.Width), clipBottom = float(desc.Height);
  // Later lines start at the same x and only go further down, so none of them could come back into
  // the target.
  if (x >= clipRight || y >= clipBottom) return S_OK;

  static const float kZero[2] = {0, 0};
  if (!offsets || offsetCount == 0) {
    offsets = kZero;
    offsetCount = 1;
  }
  auto iconColorOf = [this](D3DCOLOR c) {
    // Icons follow the text colour only in alpha and are otherwise tinted white, unless kGreyIcons
    // asks for the grey of the text colour.
    return (DrawFlags & font_flag::kGreyIcons) ? ToGreyscale(c) : ((c & 0xFF000000u) | 0xFFFFFFu);
  };
  D3DCOLOR iconColor = iconColorOf(CurrentColor);
  // The height of the first rectangle serves as the step for every line; Create fills it with or
  // without a sheet.
  const float lineHeight = float(AnsiRects[0].bottom - AnsiRects[0].top);
  const float startX = x;

  auto drawGlyph = [&](const Glyph& g) -> HRESULT {
    if (!g.texture) return S_OK;
    float l = x, t = y, r = x + float(g.source.right - g.source.left),
          b = y + float(g.source.bottom - g.source.top);
    if (r <= 0 || b <= 0 || l >= clipRight || t >= clipBottom || r <= l || b <= t) return S_OK;
    RECT source = g.source;
    // Source and destination lose the same amount, so a cut glyph is not stretched: at l = -3
    // three columns go from both.
    if (l < 0) {
      source.left += int32_t(-l);
      l = 0;
    }
    if (t < 0) {
      source.top += int32_t(-t);
      t = 0;
    }
    if (r > clipRight) {
      source.right -= int32_t(r - clipRight);
      r = clipRight;
    }
    if (b > clipBottom) {
      source.bottom -= int32_t(b - clipBottom);
      b = clipBottom;
    }
    const RECT dest{int32_t(l), int32_t(t), int32_t(r), int32_t(b)};
    for (uint32_t i = 0; i < offsetCount; ++i) {
      const float ox = offsets[2 * i], oy = offsets[2 * i + 1];
      RECT at{int32_t(float(dest.left) + ox), int32_t(float(dest.top) + oy), int32_t(float(dest.right) + ox),
              int32_t(float(dest.bottom) + oy)};
      HRESULT hr = g.texture->DrawRect(&at, &source, CurrentColor);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  };

  const char* p = begin;
  while (p < end) {
    unsigned char c = uint8_t(*p);
    if (c == 0) {
      ++p;
      continue;
    }
    if (SkipLineBreak(p, end)) {
      x = startX;
      y += lineHeight;
      continue;
    }
    if (c == '[') {
      bool empty = false;
      uint32_t v = ReadCode(p, end, ']', &empty);
      if (empty || v == 0 || (DrawFlags & font_flag::kIgnoreColorCodes)) {
        CurrentColor = DefaultColor;
      } else {
        // Codes whose top byte is 0, six-digit ones among them, count as opaque. The alpha is then
        // scaled by that of DefaultColor, so fading the default fades coded text too: "[80FF0000]"
        // with a default alpha of 128 gives 128 * 128 / 255 = 64.
        uint32_t alpha = v < 0x1000000u ? 0xFFu : v >> 24;
        alpha = (DefaultColor >> 24) * alpha / 255;
        CurrentColor = (alpha << 24) | (v & 0xFFFFFFu);
      }
      iconColor = iconColorOf(CurrentColor);
      continue;
    }
    if (c == '{') {
      bool empty = false;
      uint32_t n = ReadCode(p, end, '}', &empty);
      const GlyphSheet& sheet = PrivateSheet ? *PrivateSheet : GlobalGlyphSheet();
      // Without an icon sheet the code takes no room; MeasureText keeps to the same rule.
      if (!sheet.Texture) continue;
      if (DrawFlags & font_flag::kIconsAdvanceOnly) {
        x += float(CellWidth);
        continue;
      }
      // The icon is a square centred in the cell: in a cell of 24 x 30 it is 24 wide and starts 3
      // below y.
      const int32_t size = std::min(CellWidth, CellHeight);
      const bool everyOffset = (DrawFlags & font_flag::kIconsAtEveryOffset) != 0;
      // Unless asked otherwise, an icon is drawn once and in place, so the text's outline passes
      // do not repeat it.
      const float* iconOffsets = everyOffset ? offsets : kZero;
      const uint32_t iconCount = everyOffset ? offsetCount : 1;
      SetIconFilters(size, sheet.CellSize);
      const RECT source = sheet.CellRect(int32_t(n));
      for (uint32_t i = 0; i < iconCount; ++i) {
        // Floor after adding 0.5 rounds to the nearest pixel below zero as well, where a plain
        // cast would go towards zero.
        int32_t left = int32_t(std::floor(float((CellWidth - size) / 2) + x + iconOffsets[2 * i] + 0.5f));
        int32_t top = int32_t(std::floor(float((CellHeight - size) / 2) + y + iconOffsets[2 * i + 1] + 0.5f));
        RECT dest{left, top, left + size, top + size};
        HRESULT hr = sheet.Texture->DrawRect(&dest, &source, iconColor);
        if (FAILED(hr)) {
          LogPrintf("%s: %s", "D3DFont::Draw", DXGetErrorString(hr));
          return hr;
        }
      }
      x += float(CellWidth);
      continue;
    }
    uint32_t code = 0;
    bool single = true;
    // False means a lone backslash at the end of the text, which draws nothing.
    if (!ReadCharacter(p, end, &code, &single)) break;
    Glyph g = LookUp(*this, code, single);
    HRESULT hr = drawGlyph(g);
    if (FAILED(hr)) {
      LogPrintf("%s: %s", "D3DFont::Draw", DXGetErrorString(hr));
      return hr;
    }
    x += g.advance;
  }
  return S_OK;
}

// Measuring is not free of side effects: LookUp gives the advances, so glyphs missing from the
// cells are rendered and older ones may lose their place.
HRESULT D3DFont::MeasureText(win32::SIZE* size, const char* begin, const char* end) {
  FontLockScope lock;
  if (!size || !begin) return E_POINTER;
  if (!end) end = begin + std::strlen(begin);
  const float lineHeight = float(AnsiRects[0].bottom - AnsiRects[0].top);
  float width = 0, height = 0, running = 0;
  bool lineHasCharacter = false;
  const char* p = begin;
  while (p < end) {
    unsigned char c = uint8_t(*p);
    if (c == 0) {
      ++p;
      continue;
    }
    if (SkipLineBreak(p, end)) {
      // Only a line that held a character or a measured icon adds its height: "a\n\nb" at a line
      // height of 20 measures 40.
      if (lineHasCharacter) height += lineHeight;
      running = 0;
      lineHasCharacter = false;
      continue;
    }
    if (c == '[' || c == '{') {
      bool empty = false;
      ReadCode(p, end, c == '[' ? ']' : '}', &empty);
      const GlyphSheet& sheet = PrivateSheet ? *PrivateSheet : GlobalGlyphSheet();
      // Colour codes take no width, and icons count only under kMeasureIcons.
      if (c == '{' && (DrawFlags & font_flag::kMeasureIcons) && sheet.Texture) {
        running += float(CellWidth);
        width = std::max(width, running);
        lineHasCharacter = true;
      }
      continue;
    }
    uint32_t code = 0;
    bool single = true;
    if (!ReadCharacter(p, end, &code, &single)) break;
    Glyph g = LookUp(*this, code, single);
    running += g.advance;
    // A sheet glyph's rectangle reaches two pixels past its advance, and the widest point reached
    // counts: measured advances of 10 and 8 give 20, not 18.
    width = std::max(width, running + (g.fromAnsiSheet ? 2.0f : 0.0f));
    lineHasCharacter = true;
  }
  if (lineHasCharacter) height += lineHeight;
  size->cx = int32_t(width);
  size->cy = int32_t(height);
  return S_OK;
}

HRESULT D3DFont::MeasureText(win32::SIZE* size, const char* text) {
  // A null text goes on as a null begin, which the other overload answers with E_POINTER.
  return MeasureText(size, text, text ? text + std::strlen(text) : nullptr);
}

HRESULT D3DFont::DrawString(D3DFont* font, int x, int y, const char* text) {
  if (!font || !text) return E_POINTER;
  return font->Draw(float(x), float(y), nullptr, 0, text, text + std::strlen(text));
}

// ---- the font list ----

HRESULT GetFont(D3DFont** out, FontStyle* style, uint32_t size) {
  if (!out || !style) return E_POINTER;
  *out = nullptr;
  // The caller's style is normalised in place, so that equal requests compare equal with the
  // listed fonts: draw flags split off, height positive, an unset width half the height (24 gives
  // 12), quality one of two values.
  win32::LOGFONTA& lf = style->LogFont;
  const uint32_t drawFlags = style->Flags & ~font_flag::kStyleMask;
  style->Flags &= font_flag::kStyleMask;
  lf.lfHeight = std::abs(lf.lfHeight);
  if (lf.lfWidth == 0) lf.lfWidth = std::max(lf.lfHeight / 2, 1);
  if (lf.lfQuality != win32::NONANTIALIASED_QUALITY) lf.lfQuality = win32::ANTIALIASED_QUALITY;
  if (style->Flags & font_flag::kDecideFromFont) {
    style->Flags &= ~font_flag::kDecideFromFont;
    win32::OUTLINETEXTMETRICA metrics;
    // TMPF_FIXED_PITCH is set for fonts of variable pitch, the reverse of its name, so it is the
    // proportional faces that go through the cache.
    if (!(style->Flags & font_flag::kAllThroughCache) && GetOutlineMetrics(lf, &metrics) &&
        (metrics.otmTextMetrics.tmPitchAndFamily & win32::TMPF_FIXED_PITCH))
      style->Flags |= font_flag::kNoAnsiSheet | font_flag::kAllThroughCache;
  }
  // This is the side of the cell texture; the ANSI sheet finds its own. Fonts that lean on the
  // cache get 512 or 1024: height 24 gives int(1.46) = 1 and 512, height 40 gives int(2.1) = 2 and
  // 1024. The others get 256 or 512: height 24 gives int(1.8) = 1 and 256.
  if (size == 0) {
    const float h = float(lf.lfHeight);
    if (style->Flags & (font_flag::kNoAnsiSheet | font_flag::kAllThroughCache)) {
      int q = int(h / 25.0f + 0.5f);
      size = uint32_t(std::clamp(q, 1, 2)) * 512;
    } else {
      int q = int(h / 20.0f + 0.6f);
      size = uint32_t(std::clamp(q, 1, 2)) * 256;
    }
  }
  // AddRef takes this lock again further down, so it has to be one that a thread can take twice.
  FontLockScope lock;
  // Idle fonts were made on the device they were made on: with another, they go.
  static std::weak_ptr<IDirect3DDevice9> madeOn;
  const std::shared_ptr<IDirect3DDevice9> device = D3dapp ? D3dapp->Device : nullptr;
  // Fonts still held are left alone, because their holders keep plain pointers to them.
  if (madeOn.lock() != device) FontList().remove_if([](const auto& f) { return f->RefCount <= 0; });
  madeOn = device;
  for (const auto& font : FontList()) {
    // A larger cell texture than asked for will do, a smaller one will not.
    if (font->GlyphCache && font->GlyphCache->TextureWidth < size) continue;
    if (font->PrivateSheet || font->StyleFlags != style->Flags || font->OffsetFactor != style->OffsetFactor)
      continue;
    if (!SameLogFont(font->LogFont, lf)) continue;
    // A font with other holders is shared as it stands: its draw flags and colours stay, and the
    // caller's draw flags are not applied.
    if (font->RefCount <= 0) {
      // An idle font comes back as a fresh one would be made: the new holder's flags, no colours.
      font->DrawFlags = drawFlags;
      font->DefaultColor = font->CurrentColor = 0xFFFFFFFF;
      font->OneShotColor = 0;
    }
    font->AddRef();
    *out = font.get();
    return S_OK;
  }
  auto font = std::make_shared<D3DFont>();
  font->DefaultColor = font->CurrentColor = 0xFFFFFFFF;
  // The list owns the font, so it goes in before its pointer goes out. After a failed Create the
  // caller still holds the font, and Release can find it here.
  FontList().push_back(font);
  *out = font.get();
  return font->Create(*style, size, drawFlags);
}

HRESULT GetFontFromLogFont(D3DFont** out, const win32::LOGFONTA* logfont, uint32_t size, uint32_t flags) {
  if (!logfont) return E_POINTER;
  FontStyle style;
  // GetFont changes the style it is given; the copy leaves the caller's LOGFONT as it was.
  style.LogFont = *logfont;
  style.OffsetFactor = 0;
  style.Flags = flags;
  return GetFont(out, &style, size);
}

// Fonts are destroyed whatever their counts, so a pointer still held afterwards is dead and must
// not even be released.
void ReleaseAllFonts() {
  FontLockScope lock;
  auto& fonts = FontList();
  while (!fonts.empty()) fonts.pop_front();
  AnsiSheetCache().clear();
  ReleaseGlyphSheet();
}
