#pragma once
// The GDI text metrics the font code asks of a logical font.

#include <cstdint>

#include "platform/win32/Gdi.h"

namespace win32 {

/// The pitch-and-family bit GDI sets for a font of varying widths (despite its name).
constexpr uint8_t TMPF_FIXED_PITCH = 0x01;
/// The pitch-and-family bit of an outline (TrueType) font.
constexpr uint8_t TMPF_TRUETYPE = 0x04;

/// A width and a height.
struct SIZE {
  int32_t cx = 0;
  int32_t cy = 0;
};

/// The basic metrics of a font, pixels.
struct TEXTMETRICA {
  int32_t tmHeight = 0;
  int32_t tmAscent = 0;
  int32_t tmDescent = 0;
  int32_t tmInternalLeading = 0;
  int32_t tmExternalLeading = 0;
  int32_t tmAveCharWidth = 0;
  int32_t tmMaxCharWidth = 0;
  int32_t tmWeight = 0;
  uint8_t tmItalic = 0;
  uint8_t tmPitchAndFamily = 0;
  uint8_t tmCharSet = 0;
};

/// The metrics of an outline font, pixels.
struct OUTLINETEXTMETRICA {
  uint32_t otmSize = sizeof(OUTLINETEXTMETRICA);
  TEXTMETRICA otmTextMetrics;
  uint32_t otmEMSquare = 0;
  int32_t otmAscent = 0;   ///< typographic ascent
  int32_t otmDescent = 0;  ///< typographic descent (negative: below the baseline)
};

/// Fills the outline metrics of a logical font as the screen's device
/// context selects it; the size of the record, or 0 when no font is there.
uint32_t GetOutlineTextMetrics(const LOGFONTA* font, uint32_t size, OUTLINETEXTMETRICA* metrics);

}  // namespace win32
