#pragma once
// The program's text font: characters rendered by GDI+ white on black, turned
// into alpha coverage in textures (a sheet of the printable ASCII characters,
// made once per logical font and kept until shut-down, and a cache of cells
// for every other character), and drawn as quads tinted with the text colour.
// Texts are CP932 with colour codes in square brackets, glyph-sheet icons in
// braces and "\\" as the escape.
// Fonts of equal style are shared through `GetFont`.

#include <cstdint>
#include <memory>

#include "app/dx/D3DTexture.h"
#include "app/dx/FontStyle.h"
#include "app/dx/GlyphSheet.h"
#include "platform/gdiplus/GdiText.h"

namespace Gdiplus {
class Graphics;
class StringFormat;
class SolidBrush;
}  // namespace Gdiplus

/// A font with its glyph textures.
class D3DFont {
 public:
  /// The first and count of the characters on the ANSI sheet.
  static constexpr int kAnsiFirst = 0x20, kAnsiCount = 95;
  /// The age a freshly rendered cell gets.
  static constexpr int32_t kNewCellAge = 32766;

  /// One cell of the glyph cache.
  struct Cell {
    int32_t Age = 0;    ///< 0: free
    uint32_t Code = 0;  ///< lead byte in bits 0-7, trail byte in bits 8-15
    RECT Rect{};        ///< its place in the cache texture
    float Advance = 0;  ///< pixels
  };

  D3DFont();
  ~D3DFont();
  D3DFont(const D3DFont&) = delete;
  D3DFont& operator=(const D3DFont&) = delete;

  /// One more reference; the new count.
  int AddRef();
  /// One reference less; at 0 a font made whole stays in the font list, idle, for the next
  /// `GetFont` of its style (a screen that opens again finds its glyphs rendered), and one
  /// whose making failed is destroyed and leaves the list.
  int Release();

  /// Fills the font for a normalised style: textures, rectangles, cells.
  HRESULT Create(const FontStyle& style, uint32_t size, uint32_t drawFlags);
  /// Draws CP932 text with its markup at (x, y), once at each (x, y) offset pair given.
  HRESULT Draw(float x, float y, const float* offsets, uint32_t offsetCount, const char* begin,
               const char* end);
  /// The size of a text as drawn: the widest line and the height of its lines.
  HRESULT MeasureText(win32::SIZE* size, const char* begin, const char* end);
  /// The same for a NUL-terminated text.
  HRESULT MeasureText(win32::SIZE* size, const char* text);
  /// Draws a NUL-terminated text at (x, y) in the font's current colour, with default options.
  static HRESULT DrawString(D3DFont* font, int x, int y, const char* text);
  /// The baseline's distance from the reference face's, pixels.
  int32_t GetBaselineOffset() const;
  /// Lays out (and with a brush draws) the ANSI sheet; D3DERR_MOREDATA when it does not fit.
  HRESULT BuildAnsiSheet(uint32_t sheetSize, const Gdiplus::SolidBrush* brush);
  /// Renders a character into a cell of the cache (recycling the oldest); the cell.
  Cell* RenderCacheGlyph(uint32_t code);
  /// The cell holding a character, or null.
  Cell* FindCell(uint32_t code);

  int32_t RefCount = 1;
  /// `Create` made every texture it set out to make.
  bool Whole = false;
  D3DTextureHolder AnsiSheet;
  D3DTextureHolder GlyphCache;
  win32::LOGFONTA LogFont;
  float OffsetFactor = 0;
  uint32_t StyleFlags = 0;
  D3DCOLOR DefaultColor = 0xFFFFFFFF;
  D3DCOLOR OneShotColor = 0;  ///< 0: none
  D3DCOLOR CurrentColor = 0xFFFFFFFF;
  int32_t TallestGlyph = 0;
  int32_t BaselineOffset = 0;
  int32_t RenderingHint = 0;  ///< 1 one bit per pixel, 4 antialiased
  int32_t CoverageBoost = 0;  ///< percent; 0 none
  uint32_t DrawFlags = 0;
  RECT AnsiRects[kAnsiCount]{};
  int32_t CellWidth = 0, CellHeight = 0;
  int32_t CellCount = 0;
  std::unique_ptr<Cell[]> Cells;
  std::shared_ptr<GlyphSheet> PrivateSheet;  ///< null: the global sheet

 private:
  bool ShiftJis() const { return LogFont.lfCharSet == win32::SHIFTJIS_CHARSET; }
  // Copies coverage of the scratch bitmap's top-left w × h into a texture rectangle.
  HRESULT CopyCoverage(D3DTexture* texture, const RECT& place);
  std::unique_ptr<Gdiplus::Graphics> graphics_;
  std::unique_ptr<Gdiplus::StringFormat> format_;
};

/// Owns one reference to a font and drops it when destroyed.
class D3DFontHolder {
 public:
  D3DFontHolder() = default;
  /// Takes over the caller's reference.
  explicit D3DFontHolder(D3DFont* font) : font_(font) {}
  D3DFontHolder(const D3DFontHolder&) = delete;
  D3DFontHolder& operator=(const D3DFontHolder&) = delete;
  D3DFontHolder(D3DFontHolder&& other) noexcept : font_(other.font_) { other.font_ = nullptr; }
  D3DFontHolder& operator=(D3DFontHolder&& other) noexcept {
    if (this != &other) {
      reset();
      font_ = other.font_;
      other.font_ = nullptr;
    }
    return *this;
  }
  ~D3DFontHolder() { reset(); }
  /// Drops the reference held and takes over another.
  void reset(D3DFont* font = nullptr) {
    if (font_) font_->Release();
    font_ = font;
  }
  D3DFont* get() const { return font_; }
  D3DFont* operator->() const { return font_; }
  explicit operator bool() const { return font_ != nullptr; }

 private:
  D3DFont* font_ = nullptr;
};

/// A font for a style (normalised in place), shared with an earlier one of
/// the same style; a cache texture size of 0 chooses one. The font is given
/// out even when making its textures failed (it still measures).
HRESULT GetFont(D3DFont** out, FontStyle* style, uint32_t size);
/// `GetFont` for a logical font, flags and no offset factor.
HRESULT GetFontFromLogFont(D3DFont** out, const win32::LOGFONTA* logfont, uint32_t size, uint32_t flags);
/// Destroys every listed font, held or idle, front first, then the kept ANSI sheets, then
/// releases the glyph sheet.
void ReleaseAllFonts();
/// An empty texture for glyphs, in the first format (by antialiasing) the device really gives.
HRESULT CreateFontTexture(D3DTexture** out, uint32_t size, bool antialiased);
/// A colour with its alpha kept and red, green and blue the mean of its largest and smallest.
D3DCOLOR ToGreyscale(D3DCOLOR color);
/// The texel of a 6-bit coverage (after the boost) in a glyph texture format.
uint32_t CoverageTexel(D3DFORMAT format, uint32_t coverage);
