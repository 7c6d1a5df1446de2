#include "adv/MessageFontStyle.h"

#include <cstdlib>
#include <cstring>

#include "foundation/RegistrySettings.h"

namespace {
int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
}  // namespace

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

MessageFontStyle MessageFontStyleFrom(const uint8_t* bytes, size_t size, const FontStyle& fallback) {
  MessageFontStyle result;
  result.Style = fallback;
  ReadLogFont(bytes, size, &result.Style.LogFont);
  const int height = std::abs(result.Style.LogFont.lfHeight);
  result.Size = height > 0 ? height : 24;
  return result;
}

MessageFontStyle LoadMessageFontSetting(const FontStyle& fallback) {
  uint8_t bytes[kMessageFontBytes] = {};
  uint32_t size = 0;
  if (!RegReadBinary(win32::HKEY_CURRENT_USER, kMainKey, kMessageFontValue, bytes, sizeof bytes, &size)) size = 0;
  return MessageFontStyleFrom(bytes, size, fallback);
}

bool SameMessageStyle(const FontStyle& a, const FontStyle& b) {
  const win32::LOGFONTA &x = a.LogFont, &y = b.LogFont;
  return a.OffsetFactor == b.OffsetFactor && x.lfHeight == y.lfHeight && x.lfItalic == y.lfItalic &&
         x.lfUnderline == y.lfUnderline && x.lfStrikeOut == y.lfStrikeOut &&
         std::strncmp(x.lfFaceName, y.lfFaceName, sizeof x.lfFaceName) == 0;
}
