#pragma once
// The GDI+ calls the font code makes: start and shut-down, fonts made from
// logical fonts, solid brushes, 16-bit bitmaps with locked bits, and a
// graphics object that measures and draws strings. Glyphs come from
// FreeType through fontconfig; texts are UTF-16.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win32/Gdi.h"
#include "platform/win32/Window.h"

namespace gdiplus_detail {
class SizedFace;
}

namespace Gdiplus {

/// Result of a GDI+ call.
enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
  ProfileNotFound = 21,
};

using ARGB = uint32_t;
using WCHAR = char16_t;

/// What GdiplusStartup is given.
struct GdiplusStartupInput {
  uint32_t GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  int32_t SuppressBackgroundThread = 0;
  int32_t SuppressExternalCodecs = 0;
};

/// Starts GDI+; the token ends it again.
Status GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, void* output);
/// Ends GDI+.
void GdiplusShutdown(uintptr_t token);
/// Whether GDI+ runs (for tests).
bool GdiplusRunning();

/// Units of the page and of font sizes.
enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4 };

/// How text is rasterised: 1 one bit per pixel on the pixel grid, 4 antialiased.
enum TextRenderingHint {
  TextRenderingHintSystemDefault = 0,
  TextRenderingHintSingleBitPerPixelGridFit = 1,
  TextRenderingHintAntiAlias = 4,
};

/// Bitmap pixel formats in use.
enum PixelFormat : int32_t { PixelFormat16bppRGB565 = 0x00021005, PixelFormat32bppARGB = 0x0026200A };

/// LockBits modes.
enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2 };

/// String format flags in use.
enum StringFormatFlags { StringFormatFlagsMeasureTrailingSpaces = 0x800, StringFormatFlagsNoWrap = 0x1000 };

struct Color {
  ARGB Argb = 0xFF000000;
  Color() = default;
  explicit Color(ARGB argb) : Argb(argb) {}
  ARGB GetValue() const { return Argb; }
};

struct PointF {
  float X = 0, Y = 0;
};
struct RectF {
  float X = 0, Y = 0, Width = 0, Height = 0;
};
struct Rect {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};
/// A span of characters of a string to measure.
struct CharacterRange {
  int32_t First = 0, Length = 0;
};

/// The memory of locked bitmap pixels.
struct BitmapData {
  uint32_t Width = 0, Height = 0;
  int32_t Stride = 0;
  PixelFormat Format = PixelFormat16bppRGB565;
  void* Scan0 = nullptr;
};

class Graphics;

/// A font made from a logical font as the screen's device context makes it.
class Font {
 public:
  /// The height is a character (em) height when negative, a cell height when positive.
  explicit Font(const win32::LOGFONTA* logfont);
  ~Font();
  Status GetLastStatus() const { return status_; }
  /// The unit of GetSize (the world unit: pixels of the page).
  Unit GetUnit() const { return UnitWorld; }
  /// The em size in the font's unit.
  float GetSize() const;
  /// The line spacing in pixels of a graphics object.
  float GetHeight(const Graphics* graphics) const;
  /// The logical font it was made from.
  const win32::LOGFONTA& GetLogFont() const { return logfont_; }

  // ---- backend side ----
  std::shared_ptr<gdiplus_detail::SizedFace> face_;

 private:
  win32::LOGFONTA logfont_;
  Status status_ = Ok;
};

/// A brush of one colour.
class SolidBrush {
 public:
  explicit SolidBrush(const Color& color) : color_(color) {}
  Status GetColor(Color* color) const {
    *color = color_;
    return Ok;
  }
  Status GetLastStatus() const { return Ok; }

 private:
  Color color_;
};

/// Layout settings of measured and drawn strings.
class StringFormat {
 public:
  explicit StringFormat(int32_t formatFlags = 0, uint16_t language = 0)
      : flags_(formatFlags), language_(language) {}
  Status SetMeasurableCharacterRanges(int32_t count, const CharacterRange* ranges);
  int32_t GetMeasurableCharacterRangeCount() const { return int32_t(ranges_.size()); }
  int32_t GetFormatFlags() const { return flags_; }
  Status GetLastStatus() const { return Ok; }

  // ---- backend side ----
  std::vector<CharacterRange> ranges_;

 private:
  int32_t flags_ = 0;
  uint16_t language_ = 0;
};

/// The area a measured character range covers (its bounding rectangle).
class Region {
 public:
  Status GetBounds(RectF* rect, const Graphics* graphics) const;
  bool IsEmpty(const Graphics* graphics) const;

  // ---- backend side ----
  RectF bounds_;
  bool empty_ = true;
};

/// A bitmap in memory.
class Bitmap {
 public:
  Bitmap(int32_t width, int32_t height, PixelFormat format);
  Status GetLastStatus() const { return status_; }
  uint32_t GetWidth() const { return width_; }
  uint32_t GetHeight() const { return height_; }
  PixelFormat GetPixelFormat() const { return format_; }
  /// Gives the pixels of a rectangle (null: all) in the bitmap's own format.
  Status LockBits(const Rect* rect, uint32_t flags, PixelFormat format, BitmapData* data);
  Status UnlockBits(BitmapData* data);

  // ---- backend side ----
  /// Blends a colour into a pixel with a coverage of 0-255.
  void Blend(int32_t x, int32_t y, ARGB color, uint8_t coverage);
  void Fill(int32_t x, int32_t y, int32_t w, int32_t h, ARGB color);

 private:
  uint32_t width_ = 0, height_ = 0;
  PixelFormat format_;
  int32_t stride_ = 0;
  std::vector<uint8_t> bytes_;
  bool locked_ = false;
  Status status_ = Ok;
};

/// A drawing surface: a window (measuring only) or a bitmap.
class Graphics {
 public:
  /// Graphics of a window: measures at 96 dots per inch; drawing does nothing.
  static std::unique_ptr<Graphics> FromHWND(win32::HWND window);
  /// Graphics that draw into a bitmap.
  static std::unique_ptr<Graphics> FromImage(Bitmap* bitmap);
  Status GetLastStatus() const { return status_; }

  Status SetTextRenderingHint(TextRenderingHint hint);
  TextRenderingHint GetTextRenderingHint() const { return hint_; }
  Status SetPageUnit(Unit unit);
  Status SetPageScale(float scale);
  /// Fills the whole target.
  Status Clear(const Color& color);
  Status FillRectangle(const SolidBrush* brush, int32_t x, int32_t y, int32_t width, int32_t height);
  /// Draws a string whose layout box starts at the origin (a sixth of an em of padding before the first
  /// glyph).
  Status DrawString(const WCHAR* string, int32_t length, const Font* font, const PointF& origin,
                    const StringFormat* format, const SolidBrush* brush);
  /// The layout box of a string: its advances with the padding on both sides, one line high.
  Status MeasureString(const WCHAR* string, int32_t length, const Font* font, const PointF& origin,
                       const StringFormat* format, RectF* bounds);
  /// The boxes of the format's character ranges (a character's box: its advance, one line high).
  Status MeasureCharacterRanges(const WCHAR* string, int32_t length, const Font* font, const RectF& layout,
                                const StringFormat* format, int32_t regionCount, Region* regions);
  /// Finishes pending drawing (drawing is immediate here).
  void Flush() {}

 private:
  Graphics() = default;
  Bitmap* target_ = nullptr;
  TextRenderingHint hint_ = TextRenderingHintSystemDefault;
  Unit unit_ = UnitDisplay;
  float scale_ = 1.0f;
  Status status_ = Ok;
};

}  // namespace Gdiplus
