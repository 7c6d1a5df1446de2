#pragma once
// The message font setting: the style record kept as the 60-byte value
// "MessageFont" under "main", and the font size F the windows derive from it.

#include <cstddef>
#include <cstdint>

#include "app/dx/FontStyle.h"

/// Bytes of the stored logical font.
inline constexpr size_t kMessageFontBytes = 60;
/// The value under "main" that holds it.
inline constexpr const char* kMessageFontValue = "MessageFont";

/// The message style record and its size F in pixels.
struct MessageFontStyle {
  FontStyle Style;
  int Size = 24;
};

/// Reads a stored logical font field by field; false (and `out` untouched) unless all 60 bytes are there.
bool ReadLogFont(const uint8_t* bytes, size_t size, win32::LOGFONTA* out);
/// The message style from a stored value, or the fallback style when there is none.
MessageFontStyle MessageFontStyleFrom(const uint8_t* bytes, size_t size, const FontStyle& fallback);
/// `LoadMessageFontSetting`: reads "MessageFont" of "main" (the fallback when absent).
MessageFontStyle LoadMessageFontSetting(const FontStyle& fallback);
