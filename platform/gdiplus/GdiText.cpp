/*
 * Answers a logical font's outline metrics by opening its face and filling a local record, copied
 * out only when complete, so a refused call leaves the caller's record untouched.
 */
#include "platform/gdiplus/GdiText.h"

#include <cmath>

#include "platform/gdiplus/FontFace.h"

namespace win32 {

uint32_t GetOutlineTextMetrics(const LOGFONTA* font, uint32_t size, OUTLINETEXTMETRICA* metrics) {
  if (!font || !metrics || size < sizeof(OUTLINETEXTMETRICA)) return 0;
  auto face = gdiplus_detail::OpenFace(*font);
  if (!face) return 0;
  OUTLINETEXTMETRICA m;
  TEXTMETRICA& tm = m.otmTextMetrics;
  tm.tmAscent = face->Ascent();
  tm.tmDescent = face->Descent();
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  // The part of the cell height beyond the em: a 24 pixel cell with a 20 pixel em leaves 4.
  tm.tmInternalLeading = tm.tmHeight - int32_t(std::lround(face->EmSize()));
  tm.tmAveCharWidth = face->AverageWidth();
  tm.tmMaxCharWidth = face->MaxWidth();
  tm.tmWeight = font->lfWeight ? font->lfWeight : FW_NORMAL;
  tm.tmItalic = font->lfItalic;
  tm.tmPitchAndFamily = uint8_t(TMPF_TRUETYPE | (face->Proportional() ? TMPF_FIXED_PITCH : 0));
  tm.tmCharSet = font->lfCharSet;
  m.otmEMSquare = uint32_t(std::lround(face->EmSize()));
  m.otmAscent = face->TypoAscent();
  m.otmDescent = -face->TypoDescent();
  *metrics = m;
  return m.otmSize;
}

}  // namespace win32
