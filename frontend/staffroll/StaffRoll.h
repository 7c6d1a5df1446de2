#pragma once
// The staff roll's data: the fixed records of its file, and one loaded roll
// with its fonts, its entries timed on the music clock and its step, which
// moves entries from pending to active to gone and draws the active ones.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/dx/D3DFont.h"
#include "app/dx/D3DTexture.h"
#include "platform/win32/Window.h"

/// Bytes of one record: type, value, align character and the text.
inline constexpr size_t kStaffRecordBytes = 265;
/// Bytes of a record's text field (NUL-terminated inside).
inline constexpr size_t kStaffRecordTextBytes = 256;

/// Record types.
namespace staff_record {
inline constexpr int32_t kStart = 0;          ///< the roll begins at the music time of value ms
inline constexpr int32_t kDuration = 1;       ///< the whole roll passes in value ms
inline constexpr int32_t kTextFirst = 10;     ///< text lines in font 0..4: 10..14
inline constexpr int32_t kTextLast = 14;
inline constexpr int32_t kScrollCentre = 20;  ///< scrolling pictures: centred, left, right
inline constexpr int32_t kScrollLeft = 21;
inline constexpr int32_t kScrollRight = 22;
inline constexpr int32_t kFixedCentre = 23;   ///< fixed pictures at the top; value = fade-in ms
inline constexpr int32_t kFixedLeft = 24;
inline constexpr int32_t kFixedRight = 25;
inline constexpr int32_t kFixedEnd = 26;      ///< ends the fixed picture named; value = fade-out ms
inline constexpr int32_t kGap = 100;          ///< value × scale pixels
inline constexpr int32_t kEnd = 101;          ///< value × scale pixels, then the roll ends
}  // namespace staff_record

/// One record of the file.
struct SSRDataRecord {
  int32_t type = 0;
  int32_t value = 0;
  char align = 0;
  std::string text;  ///< up to the first NUL of the 256 bytes
};

/// The records of a file's bytes; false with "SSRData load error(size:%lu %lu)" when the size is 0 or not
/// a multiple of the record size.
bool ParseStaffRecords(const uint8_t* data, size_t size, std::vector<SSRDataRecord>& out);

/// The five fonts: heights at scale 1 and glyph sheet sizes.
inline constexpr int kStaffFontCount = 5;
inline constexpr int32_t kStaffFontHeights[kStaffFontCount] = {60, 48, 28, 20, 16};
inline constexpr uint32_t kStaffFontSheetSizes[kStaffFontCount] = {256, 256, 256, 128, 128};
/// The side margin at scale 1.
inline constexpr double kStaffMargin = 10.0;
/// Texts stop being drawn this far above the top at scale 1.
inline constexpr double kStaffTextTopLimit = -100.0;
/// The grey of a text's shadow; the text's own colour when dark and when light.
inline constexpr uint32_t kStaffShadowColour = 0xFF808080u;
inline constexpr uint32_t kStaffDarkTextColour = 0xFFFFFFFFu;
inline constexpr uint32_t kStaffLightTextColour = 0xFF000000u;
/// "Not set" for the end time.
inline constexpr double kStaffNoEnd = std::numeric_limits<double>::max();

/// Where the roll is laid out: the visual area, the display scale and the screen height H.
struct StaffGeometry {
  win32::RECT visual{0, 0, 1024, 576};
  double scale = 1.0;
  int32_t screenHeight = 576;
};

/// A text line of the roll.
struct StaffTextEntry {
  double start = 0, end = 0;  ///< ms on the roll's clock
  int font = 0;
  int32_t x = 0;
  std::string text;
};

/// A picture of the roll: scrolling (20-22) or fixed at the top (23-25).
struct StaffPictureEntry {
  double start = 0, end = kStaffNoEnd, fadeIn = 0, fadeOut = 0;
  int32_t type = 0;
  int32_t x = 0;
  std::string name;  ///< as the record named it, for its type 26 record
  std::shared_ptr<D3DTextureHolder> picture;
  uint32_t width = 0, height = 0;  ///< the picture's pixels
};

/// One loaded roll (`CStaffRoll`).
class CStaffRoll {
 public:
  /// Makes the five fonts of the message style at the geometry's scale.
  explicit CStaffRoll(const StaffGeometry& geometry, uint32_t musicStart);
  /// Loads "data\<name>.dat"; false (logged) when the file is missing or of a bad size.
  bool Load(const std::string& name);
  /// Loads the records of a file's bytes.
  bool LoadBytes(const uint8_t* data, size_t size);
  /// Moves the clock on by a frame and returns it: to the music time since the music start plus the extra
  /// time while that is ahead; without music (a time of 0) or with music behind, by the frame's own
  /// milliseconds. It never runs backwards and stops at the end time.
  double Advance(uint32_t musicNow, double frameMilliseconds);
  /// Moves entries on at the clock, draws the active ones with the dark flag; whether the roll is finished.
  bool Step(double clock, bool dark);

  /// The font's line height (0 without the font) and its width of a text (0 without the font).
  double LineHeight(int font) const;
  int32_t TextWidth(int font, const std::string& text) const;
  /// Replaces a font's measures (tests): its line height and a fixed width per byte.
  void SetFontMeasures(int font, double lineHeight, int32_t widthPerByte);

  uint32_t musicStart = 0;
  double endTime = kStaffNoEnd;
  double extraTime = 0;
  double clock = 0;  ///< ms, as the last frame left it
  /// The roll length B, the start offset G and the duration D of the last load.
  double length = 0, startOffset = 0, duration = 0;
  std::deque<StaffTextEntry> pendingTexts, activeTexts;
  std::deque<StaffPictureEntry> pendingPictures, activePictures;

 private:
  double TimeAt(double position) const;
  void DrawPicture(const StaffPictureEntry& picture, double clock) const;
  void DrawText(const StaffTextEntry& text, double clock, bool dark) const;
  StaffGeometry geometry_;
  std::array<D3DFontHolder, kStaffFontCount> fonts_;
  std::array<double, kStaffFontCount> lineHeights_{};
  std::array<int32_t, kStaffFontCount> fixedWidths_{};  ///< per byte, tests only; 0: measure with the font
};

/// A picture's draw rectangle and alpha at a clock, as the step draws it (for the tests).
struct StaffPicturePlacement {
  float left = 0, top = 0, right = 0, bottom = 0;
  int32_t alpha = 255;
};
StaffPicturePlacement PlaceStaffPicture(const StaffPictureEntry& picture, double clock,
                                        const StaffGeometry& geometry);
/// A text's y at a clock (scrolls from H to -H between its start and end).
double StaffScrollY(double start, double end, double clock, int32_t screenHeight);
