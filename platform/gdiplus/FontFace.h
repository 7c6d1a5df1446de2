#pragma once
// Faces behind logical fonts: a Windows face name (CP932) is mapped to an
// installed font through fontconfig, opened with FreeType, and its glyphs are
// rendered as coverage. Internal to the GDI+ and GDI text code.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/Gdi.h"

namespace gdiplus_detail {

/// One rendered glyph: coverage rows (0-255) and where they sit against the pen.
struct GlyphImage {
  int width = 0, height = 0;
  int left = 0;  ///< pixels from the pen to the first column
  int top = 0;   ///< pixels from the baseline up to the first row
  std::vector<uint8_t> coverage;
};

/// An opened face at one pixel size with its synthesised style.
class SizedFace {
 public:
  ~SizedFace();
  /// Pixels per em.
  float EmSize() const { return em_; }
  /// Baseline from the top of a line, pixels.
  int Ascent() const { return ascent_; }
  /// Below the baseline, pixels.
  int Descent() const { return descent_; }
  /// Distance between two lines, pixels.
  float LineSpacing() const { return lineSpacing_; }
  /// Ascent and descent of the typographic metrics, pixels.
  int TypoAscent() const { return typoAscent_; }
  int TypoDescent() const { return typoDescent_; }
  /// The average width of a lower-case letter, pixels.
  int AverageWidth() const { return averageWidth_; }
  /// The widest advance, pixels.
  int MaxWidth() const { return maxWidth_; }
  /// Whether the face has glyphs of different widths (apart from the half/full widths of a CJK face).
  bool Proportional() const { return proportional_; }
  /// The family name of the installed font used (UTF-8).
  const std::string& Family() const { return family_; }
  /// Pen advance of a character in pixels (grid-fitted: whole pixels).
  float Advance(char32_t c, bool gridFit);
  /// Renders a character; antialiased or one bit per pixel (0 or 255).
  bool Render(char32_t c, bool antialias, GlyphImage* out);

 private:
  friend std::shared_ptr<SizedFace> OpenFace(const win32::LOGFONTA& font);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  float em_ = 0, lineSpacing_ = 0;
  int ascent_ = 0, descent_ = 0, typoAscent_ = 0, typoDescent_ = 0, averageWidth_ = 0, maxWidth_ = 0;
  bool proportional_ = false;
  std::string family_;
};

/// The face for a logical font (never null while any font is installed).
std::shared_ptr<SizedFace> OpenFace(const win32::LOGFONTA& font);

/// The installed families tried for a face name (UTF-8), most wanted first.
std::vector<std::string> CandidateFamilies(const std::string& faceUtf8, uint8_t charSet);

/// Whether fontconfig has that family itself rather than a substitute for it.
bool FamilyInstalled(const std::string& familyUtf8);

}  // namespace gdiplus_detail
