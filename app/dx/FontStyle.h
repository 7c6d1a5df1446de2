#pragma once
// What a font is asked for by: a logical font, a vertical offset factor and
// a flags word; the flag values; and the program's table of font records.

#include <cstdint>

#include "platform/win32/Gdi.h"

/// A font's style as callers pass it to `GetFont`.
struct FontStyle {
  win32::LOGFONTA LogFont;
  float OffsetFactor = 0;  ///< the text moves down by height × factor
  uint32_t Flags = 0;      ///< style flags (bits 0-2) and draw flags
};

/// Style and draw flags of a `FontStyle`.
namespace font_flag {
inline constexpr uint32_t kNoAnsiSheet = 0x1;           ///< no sheet of the characters 0x20-0x7E
inline constexpr uint32_t kAllThroughCache = 0x2;       ///< all but the ANSI sheet's characters use the cache
inline constexpr uint32_t kDecideFromFont = 0x4;        ///< set 1 and 2 for a proportional font
inline constexpr uint32_t kStyleMask = 0x7;             ///< the style flags
inline constexpr uint32_t kIgnoreColorCodes = 0x100;    ///< colour codes keep the default colour
inline constexpr uint32_t kIconsAdvanceOnly = 0x200;    ///< icons advance without being drawn
inline constexpr uint32_t kIconsAtEveryOffset = 0x400;  ///< icons are drawn at every draw offset
inline constexpr uint32_t kMeasureIcons = 0x10000;      ///< icons count when measuring
inline constexpr uint32_t kGreyIcons = 0x1000000;       ///< icons drawn in grey
}  // namespace font_flag

/// The faces of the font table, in its order.
enum FontTableFace {
  kFaceArial = 0,
  kFaceMsGothic,
  kFaceMsPGothic,
  kFaceMsPMincho,
  kFaceMeiryo,
  kFontTableFaces
};
/// The four records of each face, in their order.
enum FontTableVariant {
  kVariantNormal = 0,     ///< weight 400, antialiased
  kVariantBold,           ///< weight 700, antialiased
  kVariantNormalAliased,  ///< weight 400, not antialiased
  kVariantBoldAliased,    ///< weight 700, not antialiased
  kFontTableVariants
};

/// The font table: five faces, four records each (height 0: the caller sets it).
extern const FontStyle g_fontTable[kFontTableFaces][kFontTableVariants];

/// Face names of the table in code page 932.
namespace font_face {
inline constexpr const char* kArial = "Arial";
inline constexpr const char* kMsGothic =
    "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";  ///< ＭＳ ゴシック
inline constexpr const char* kMsPGothic =
    "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";  ///< ＭＳ Ｐゴシック
inline constexpr const char* kMsPMincho = "\x82\x6C\x82\x72\x20\x82\x6F\x96\xBE\x92\xA9";  ///< ＭＳ Ｐ明朝
inline constexpr const char* kMeiryo = "\x83\x81\x83\x43\x83\x8A\x83\x49";                 ///< メイリオ
}  // namespace font_face
