/*
 * Converts the message font between its 60 stored bytes and a LOGFONTA, and decides which font is
 * used at load. LoadMessageFontSetting asks ReadMessageFontRecord for the style, which takes the
 * stored font if it is complete and its face is installed, and the default otherwise. Either way
 * the face's offset and the style code are worked out last, from the font chosen.
 */
#include "adv/MessageFontStyle.h"

#include <cstdlib>
#include <cstring>

#include "foundation/Log.h"
#include "foundation/RegistrySettings.h"
#include "platform/gdiplus/FontList.h"

namespace {
// Low byte first, whatever the host's byte order or the pointer's alignment: E8 FF FF FF gives
// -24.
int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
}  // namespace

// The layout is five 32-bit fields at 0 to 19, eight single bytes at 20 to 27 and the face name at
// 28 to 59. More than 60 bytes are accepted and the surplus is ignored.
bool ReadLogFont(const uint8_t* bytes, size_t size, win32::LOGFONTA* out) {
  if (!bytes || size < kMessageFontBytes || !out) return false;
  win32::LOGFONTA lf;
  lf.lfHeight = Le32(bytes);
  lf.lfWidth = Le32(bytes + 4);
  lf.lfEscapement = Le32(bytes + 8);
  lf.lfOrientation = Le32(bytes + 12);
  lf.lfWeight = Le32(bytes + 16);
  lf.lfItalic = bytes[20];
  lf.lfUnderline = bytes[21];
  lf.lfStrikeOut = bytes[22];
  lf.lfCharSet = bytes[23];
  lf.lfOutPrecision = bytes[24];
  lf.lfClipPrecision = bytes[25];
  lf.lfQuality = bytes[26];
  lf.lfPitchAndFamily = bytes[27];
  // The face name is kept within its 32 bytes even without a terminating zero.
  std::memcpy(lf.lfFaceName, bytes + 28, sizeof lf.lfFaceName);
  lf.lfFaceName[sizeof lf.lfFaceName - 1] = '\0';
  *out = lf;
  return true;
}

void WriteLogFont(const win32::LOGFONTA& lf, uint8_t (&out)[kMessageFontBytes]) {
  auto put = [&out](size_t at, int32_t v) {
    for (int b = 0; b < 4; ++b) out[at + size_t(b)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b));
  };
  put(0, lf.lfHeight);
  put(4, lf.lfWidth);
  put(8, lf.lfEscapement);
  put(12, lf.lfOrientation);
  put(16, lf.lfWeight);
  out[20] = lf.lfItalic;
  out[21] = lf.lfUnderline;
  out[22] = lf.lfStrikeOut;
  out[23] = lf.lfCharSet;
  out[24] = lf.lfOutPrecision;
  out[25] = lf.lfClipPrecision;
  out[26] = lf.lfQuality;
  out[27] = lf.lfPitchAndFamily;
  // The field is zeroed first and at most 31 bytes are copied, so the name always ends in a zero
  // and nothing behind its terminator is stored.
  std::memset(out + 28, 0, sizeof lf.lfFaceName);
  std::memcpy(out + 28, lf.lfFaceName, strnlen(lf.lfFaceName, sizeof lf.lfFaceName - 1));
}

namespace {
// The face's offset (stored first, built-in second) and the style code against the default weight.
FontStyle WithFaceSettings(FontStyle font, const FontStyle& defaultFont) {
  font.OffsetFactor = ReadCommonFontSetting(font.LogFont.lfFaceName, true);
  // With a default weight of 400, a stored 400 gives code 4 and a stored 700 gives 3. The default
  // compared with itself gives 4.
  const uint32_t code = font.LogFont.lfWeight == defaultFont.LogFont.lfWeight ? 4u : 3u;
  font.Flags = (font.Flags & ~font_flag::kStyleMask) | code;
  return font;
}
}  // namespace

FontStyle ReadMessageFontRecord(const FontStyle& defaultFont) {
  uint8_t bytes[kMessageFontBytes] = {};
  uint32_t size = 0;
  // Only decides whether a fallback is logged; a value that was never stored falls back silently.
  const bool stored = RegValueExists(kMainKey, kMessageFontValue) != 0;
  if (!RegReadBinary(win32::HKEY_CURRENT_USER, kMainKey, kMessageFontValue, bytes, sizeof bytes, &size)) size = 0;
  FontStyle font = defaultFont;
  // The size must match exactly here, although ReadLogFont would take more.
  if (size == kMessageFontBytes && ReadLogFont(bytes, size, &font.LogFont)) {
    if (Gdiplus::IsFaceInstalled(font.LogFont.lfFaceName)) return WithFaceSettings(font, defaultFont);
    LogPrintf("\"%s\": the face \"%s\" is not installed, the default message font is used", kMessageFontValue,
              font.LogFont.lfFaceName);
  } else if (stored) {
    LogPrintf("\"%s\": %u bytes, the default message font is used", kMessageFontValue, size);
  }
  // Starts again from defaultFont, because font may already hold the logical font whose face is
  // missing.
  return WithFaceSettings(defaultFont, defaultFont);
}

MessageFontStyle LoadMessageFontSetting(const FontStyle& fallback) {
  MessageFontStyle result;
  result.Style = ReadMessageFontRecord(fallback);
  // GDI heights may be negative, so -24 and 24 both give size 24. A height of 0 names no size and
  // takes 24 as well.
  const int height = std::abs(result.Style.LogFont.lfHeight);
  result.Size = height > 0 ? height : 24;
  return result;
}

// Weight, character set and Flags are not compared, so styles that differ only there share one
// entry in StyleFontCache.
bool SameMessageStyle(const FontStyle& a, const FontStyle& b) {
  const win32::LOGFONTA &x = a.LogFont, &y = b.LogFont;
  return a.OffsetFactor == b.OffsetFactor && x.lfHeight == y.lfHeight && x.lfItalic == y.lfItalic &&
         x.lfUnderline == y.lfUnderline && x.lfStrikeOut == y.lfStrikeOut &&
         std::strncmp(x.lfFaceName, y.lfFaceName, sizeof x.lfFaceName) == 0;
}
