/*
 * Builds the constant table of font records at compile time, one row per face and one column per
 * weight and smoothing variant.
 */
#include "app/dx/FontStyle.h"

namespace {

// One record of the table, filled as the setting helper `MakeLogFont` fills a
// logical font; built at compile time so that no start-up order matters.
constexpr FontStyle Record(int32_t weight, uint8_t charSet, uint8_t quality, const char* face) {
  FontStyle style{};
  style.LogFont.lfWeight = weight;
  style.LogFont.lfCharSet = charSet;
  style.LogFont.lfQuality = quality;
  // Stops one short of the array, so the zero-filled rest always ends the name.
  for (int i = 0; i < win32::LF_FACESIZE - 1 && face[i]; ++i) style.LogFont.lfFaceName[i] = face[i];
  return style;
}

// FaceRecord indexes this by FontTableFace, so both must keep the same order.
constexpr const char* kFaces[kFontTableFaces] = {font_face::kArial, font_face::kMsGothic,
                                                 font_face::kMsPGothic, font_face::kMsPMincho,
                                                 font_face::kMeiryo};

// Variants 0 and 1 are antialiased, 2 and 3 not: Meiryo with variant 3 is bold, aliased,
// Shift-JIS.
constexpr FontStyle FaceRecord(int face, int variant) {
  uint8_t charSet = face == kFaceArial ? win32::ANSI_CHARSET : win32::SHIFTJIS_CHARSET;
  int32_t weight =
      (variant == kVariantBold || variant == kVariantBoldAliased) ? win32::FW_BOLD : win32::FW_NORMAL;
  uint8_t quality =
      variant < kVariantNormalAliased ? win32::ANTIALIASED_QUALITY : win32::NONANTIALIASED_QUALITY;
  return Record(weight, charSet, quality, kFaces[face]);
}

#define FACE_RECORDS(face) \
  { FaceRecord(face, 0), FaceRecord(face, 1), FaceRecord(face, 2), FaceRecord(face, 3) }

}  // namespace

// The rows must follow FontTableFace, too.
constinit const FontStyle g_fontTable[kFontTableFaces][kFontTableVariants] = {
    FACE_RECORDS(kFaceArial), FACE_RECORDS(kFaceMsGothic), FACE_RECORDS(kFaceMsPGothic),
    FACE_RECORDS(kFaceMsPMincho), FACE_RECORDS(kFaceMeiryo)};
