// GDI+ over FreeType: start-up, fonts made from logical fonts (face names
// mapped to installed fonts, a missing face falling back), glyphs drawn into
// a 16-bit bitmap, string and character-range measuring, GDI metrics.

#include "platform/gdiplus/Gdiplus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/StringCast.h"
#include "platform/gdiplus/FontFace.h"
#include "platform/gdiplus/FontList.h"
#include "platform/gdiplus/GdiText.h"

namespace {

using namespace Gdiplus;

win32::LOGFONTA LogFont(const std::string& faceUtf8, int32_t height,
                        uint8_t charSet = win32::SHIFTJIS_CHARSET, int32_t weight = win32::FW_NORMAL) {
  win32::LOGFONTA f;
  f.lfHeight = height;
  f.lfWeight = weight;
  f.lfCharSet = charSet;
  f.lfQuality = win32::ANTIALIASED_QUALITY;
  std::string face = sjis(faceUtf8);
  std::strncpy(f.lfFaceName, face.c_str(), win32::LF_FACESIZE - 1);
  return f;
}

class GdiplusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Ok);
  }
  void TearDown() override { GdiplusShutdown(token_); }

  // The 6-bit green coverage of a pixel of a 5-6-5 bitmap.
  static int Green(Bitmap& bitmap, int x, int y) {
    BitmapData data;
    Rect r{x, y, 1, 1};
    EXPECT_EQ(bitmap.LockBits(&r, ImageLockModeRead, PixelFormat16bppRGB565, &data), Ok);
    int g = (*static_cast<uint16_t*>(data.Scan0) >> 5) & 0x3F;
    bitmap.UnlockBits(&data);
    return g;
  }
  // The box of lit pixels in an area of the bitmap (empty: left > right).
  struct Box {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1, lit = 0;
  };
  static Box LitBox(Bitmap& bitmap, int w, int h) {
    Box box;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (Green(bitmap, x, y) > 0) {
          box.left = std::min(box.left, x);
          box.top = std::min(box.top, y);
          box.right = std::max(box.right, x);
          box.bottom = std::max(box.bottom, y);
          ++box.lit;
        }
    return box;
  }

  uintptr_t token_ = 0;
};

TEST(GdiplusStartupTest, VersionOneStartsAndObjectsNeedAStartedGdiplus) {
  win32::LOGFONTA lf = LogFont("Arial", -20, win32::ANSI_CHARSET);
  Font early(&lf);
  EXPECT_EQ(early.GetLastStatus(), GdiplusNotInitialized);
  GdiplusStartupInput input;
  input.GdiplusVersion = 2;
  uintptr_t token = 0;
  EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), UnsupportedGdiplusVersion);
  input.GdiplusVersion = 1;
  ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
  EXPECT_TRUE(GdiplusRunning());
  Font font(&lf);
  EXPECT_EQ(font.GetLastStatus(), Ok);
  GdiplusShutdown(token);
  EXPECT_FALSE(GdiplusRunning());
}

TEST(GdiplusFaceTest, ProgramFacesMapToInstalledFontsWithAFallback) {
  struct Row {
    const char* face;
    uint8_t charSet;
    const char* family;  // the installed family expected
  };
  const Row rows[] = {
      {"ＭＳ ゴシック", win32::SHIFTJIS_CHARSET, "IPAGothic"},
      {"ＭＳ Ｐゴシック", win32::SHIFTJIS_CHARSET, "IPAPGothic"},
      {"ＭＳ Ｐ明朝", win32::SHIFTJIS_CHARSET, "IPAPGothic"},  // no Mincho installed: the proportional Gothic
      {"メイリオ", win32::SHIFTJIS_CHARSET, "IPAPGothic"},
      {"No Such Face", win32::SHIFTJIS_CHARSET, "IPAGothic"},
  };
  for (const Row& row : rows) {
    auto face = gdiplus_detail::OpenFace(LogFont(row.face, -20, row.charSet));
    ASSERT_NE(face, nullptr) << row.face;
    EXPECT_EQ(face->Family(), row.family) << row.face;
  }
  // Arial and an unknown Latin face still give some installed face with Latin glyphs.
  for (const char* name : {"Arial", "No Such Face"}) {
    auto face = gdiplus_detail::OpenFace(LogFont(name, -20, win32::ANSI_CHARSET));
    ASSERT_NE(face, nullptr) << name;
    EXPECT_FALSE(face->Family().empty());
    EXPECT_GT(face->Advance('A', true), 0.0f);
  }
  // Face names compare without regard to case and in their English spelling too.
  EXPECT_EQ(gdiplus_detail::CandidateFamilies("ms gothic", 128).front(), "IPAGothic");
}

TEST(GdiplusFaceTest, TheScalableFaceListHoldsInstalledFacesAndTheProgramsStandIns) {
  const std::vector<InstalledFontFace> faces = ListScalableFaces();
  auto find = [&faces](const std::string& utf8) -> const InstalledFontFace* {
    for (const InstalledFontFace& f : faces)
      if (f.face == sjis(utf8.c_str())) return &f;
    return nullptr;
  };
  const InstalledFontFace* gothic = find("ＭＳ ゴシック");  // drawn with the installed IPAGothic
  ASSERT_NE(gothic, nullptr);
  EXPECT_FALSE(gothic->styles.empty());
  const InstalledFontFace* dejavu = find("DejaVu Sans");
  ASSERT_NE(dejavu, nullptr);
  // Upright styles come first, and the slanted ones are marked.
  ASSERT_GE(dejavu->styles.size(), 2u);
  EXPECT_FALSE(dejavu->styles.front().italic);
  bool slanted = false, bold = false;
  for (const InstalledFontStyle& style : dejavu->styles) {
    slanted |= style.italic;
    bold |= style.weight == 700;
  }
  EXPECT_TRUE(slanted);
  EXPECT_TRUE(bold);
  for (const InstalledFontFace& f : faces) EXPECT_LE(f.face.size(), 31u) << f.face;

  EXPECT_TRUE(IsFaceInstalled(sjis("ＭＳ ゴシック")));
  EXPECT_TRUE(IsFaceInstalled("DejaVu Sans"));
  EXPECT_FALSE(IsFaceInstalled("No Such Face"));
  EXPECT_FALSE(IsFaceInstalled(""));
}

TEST_F(GdiplusTest, FontSizesFollowTheLogicalHeight) {
  win32::LOGFONTA lf = LogFont("ＭＳ ゴシック", -24);
  Font em(&lf);
  ASSERT_EQ(em.GetLastStatus(), Ok);
  EXPECT_EQ(em.GetUnit(), UnitWorld);
  EXPECT_FLOAT_EQ(em.GetSize(), 24.0f);
  auto g = Graphics::FromHWND(nullptr);
  EXPECT_GE(em.GetHeight(g.get()), 24.0f);
  EXPECT_LE(em.GetHeight(g.get()), 36.0f);
  // A positive height is the cell height: the em is smaller.
  lf.lfHeight = 24;
  Font cell(&lf);
  EXPECT_LT(cell.GetSize(), 24.0f);
  EXPECT_NEAR(cell.GetHeight(g.get()), 24.0f, 1.0f);
}

TEST_F(GdiplusTest, AsciiGlyphDrawnWhiteOnBlackBelowTheLayoutOrigin) {
  win32::LOGFONTA lf = LogFont("ＭＳ ゴシック", -20);
  Font font(&lf);
  Bitmap bitmap(64, 32, PixelFormat16bppRGB565);
  auto g = Graphics::FromImage(&bitmap);
  ASSERT_EQ(g->GetLastStatus(), Ok);
  g->SetTextRenderingHint(TextRenderingHintAntiAlias);
  SolidBrush black(Color(0xFF000000)), white(Color(0xFFFFFFFF));
  ASSERT_EQ(g->Clear(Color(0xFF000000)), Ok);
  EXPECT_EQ(LitBox(bitmap, 64, 32).lit, 0);
  StringFormat format(0, 0x400);
  const char16_t text[] = u"I";
  ASSERT_EQ(g->DrawString(text, 1, &font, PointF{10, 4}, &format, &white), Ok);
  Box box = LitBox(bitmap, 64, 32);
  ASSERT_GT(box.lit, 0);
  // A capital I of a 20-pixel em: taller than wide, right of the padding, inside its line.
  EXPECT_GE(box.left, 10 + 3);
  EXPECT_LE(box.right, 10 + 3 + 10);
  EXPECT_GE(box.top, 4);
  EXPECT_LE(box.bottom, 4 + int(font.GetHeight(g.get())));
  EXPECT_GE(box.bottom - box.top, 10);
  EXPECT_EQ(Green(bitmap, 0, 0), 0);
  // Full coverage somewhere in the stem.
  int brightest = 0;
  for (int y = box.top; y <= box.bottom; ++y)
    for (int x = box.left; x <= box.right; ++x) brightest = std::max(brightest, Green(bitmap, x, y));
  EXPECT_EQ(brightest, 0x3F);
  // Filling black again clears it.
  g->FillRectangle(&black, 0, 0, 64, 32);
  EXPECT_EQ(LitBox(bitmap, 64, 32).lit, 0);
}

TEST_F(GdiplusTest, DoubleByteGlyphsAreFullWidthAndOneBitModeHasNoGreys) {
  win32::LOGFONTA lf = LogFont("ＭＳ ゴシック", -20);
  Font font(&lf);
  Bitmap bitmap(64, 32, PixelFormat16bppRGB565);
  auto g = Graphics::FromImage(&bitmap);
  SolidBrush white(Color(0xFFFFFFFF));
  StringFormat format;
  for (TextRenderingHint hint : {TextRenderingHintAntiAlias, TextRenderingHintSingleBitPerPixelGridFit}) {
    g->Clear(Color(0xFF000000));
    g->SetTextRenderingHint(hint);
    // 漢 (U+6F22) at the origin, pulled left by the padding as the font code does.
    const char16_t kan[] = u"\u6F22";
    ASSERT_EQ(g->DrawString(kan, 1, &font, PointF{-20.0f / 6, 0}, &format, &white), Ok);
    Box box = LitBox(bitmap, 64, 32);
    ASSERT_GT(box.lit, 20) << hint;
    EXPECT_GE(box.right - box.left, 12) << hint;
    EXPECT_LT(box.right, 21) << hint;
    bool onlyFull = true;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        int c = Green(bitmap, x, y);
        if (c != 0 && c != 0x3F) onlyFull = false;
      }
    EXPECT_EQ(onlyFull, hint == TextRenderingHintSingleBitPerPixelGridFit) << hint;
  }
}

TEST_F(GdiplusTest, CharacterRangesAndStringsMeasureAdvancesWithPadding) {
  win32::LOGFONTA lf = LogFont("ＭＳ ゴシック", -20);
  Font font(&lf);
  auto g = Graphics::FromHWND(nullptr);
  StringFormat format(0, 0x400);
  CharacterRange range{0, 1};
  ASSERT_EQ(format.SetMeasurableCharacterRanges(1, &range), Ok);
  Region region;
  // Half-width letters of a fixed-pitch face are half an em wide; a full-width character a whole em.
  const char16_t a[] = u"A";
  ASSERT_EQ(g->MeasureCharacterRanges(a, 1, &font, RectF{0, 0, 1000, 1000}, &format, 1, &region), Ok);
  RectF r;
  region.GetBounds(&r, g.get());
  EXPECT_FALSE(region.IsEmpty(g.get()));
  EXPECT_NEAR(r.X, 20.0f / 6, 0.01f);
  EXPECT_FLOAT_EQ(r.Width, 10.0f);
  EXPECT_FLOAT_EQ(r.Height, font.GetHeight(g.get()));
  const char16_t kan[] = u"\u6F22";
  g->MeasureCharacterRanges(kan, 1, &font, RectF{5, 7, 1000, 1000}, &format, 1, &region);
  region.GetBounds(&r, g.get());
  EXPECT_FLOAT_EQ(r.Width, 20.0f);
  EXPECT_FLOAT_EQ(r.Y, 7.0f);
  // MeasureString: advances plus a sixth of an em on each side; trailing spaces only on request.
  RectF s;
  const char16_t ab[] = u"AB ";
  ASSERT_EQ(g->MeasureString(ab, 3, &font, PointF{0, 0}, &format, &s), Ok);
  EXPECT_NEAR(s.Width, 20.0f + 20.0f / 3, 0.01f);
  StringFormat trailing(StringFormatFlagsMeasureTrailingSpaces);
  g->MeasureString(ab, 3, &font, PointF{0, 0}, &trailing, &s);
  EXPECT_NEAR(s.Width, 30.0f + 20.0f / 3, 0.01f);
  // Too few regions for the ranges is refused.
  EXPECT_EQ(g->MeasureCharacterRanges(a, 1, &font, RectF{}, &format, 0, nullptr), InvalidParameter);
}

TEST_F(GdiplusTest, OutlineMetricsTellPitchAndAscent) {
  win32::OUTLINETEXTMETRICA fixed, proportional;
  win32::LOGFONTA gothic = LogFont("ＭＳ ゴシック", -20), pgothic = LogFont("ＭＳ Ｐゴシック", -20);
  ASSERT_EQ(win32::GetOutlineTextMetrics(&gothic, sizeof fixed, &fixed), sizeof fixed);
  ASSERT_EQ(win32::GetOutlineTextMetrics(&pgothic, sizeof proportional, &proportional), sizeof proportional);
  // GDI's bit is set for a proportional font.
  EXPECT_EQ(fixed.otmTextMetrics.tmPitchAndFamily & win32::TMPF_FIXED_PITCH, 0);
  EXPECT_NE(proportional.otmTextMetrics.tmPitchAndFamily & win32::TMPF_FIXED_PITCH, 0);
  EXPECT_GT(fixed.otmAscent, 10);
  EXPECT_LE(fixed.otmAscent, 20);
  EXPECT_GT(fixed.otmTextMetrics.tmAscent, 10);
  EXPECT_EQ(fixed.otmTextMetrics.tmHeight, fixed.otmTextMetrics.tmAscent + fixed.otmTextMetrics.tmDescent);
  // A larger font has a larger ascent; a short record is refused.
  win32::LOGFONTA big = LogFont("ＭＳ ゴシック", -40);
  win32::OUTLINETEXTMETRICA bigMetrics;
  win32::GetOutlineTextMetrics(&big, sizeof bigMetrics, &bigMetrics);
  EXPECT_NEAR(bigMetrics.otmAscent, 2 * fixed.otmAscent, 1);
  EXPECT_EQ(win32::GetOutlineTextMetrics(&big, 4, &bigMetrics), 0u);
}

TEST_F(GdiplusTest, BoldIsWiderAndBitmapLocksAreChecked) {
  win32::LOGFONTA normal = LogFont("ＭＳ ゴシック", -20),
                  bold = LogFont("ＭＳ ゴシック", -20, 128, win32::FW_BOLD);
  Font n(&normal), b(&bold);
  Bitmap bitmap(32, 32, PixelFormat16bppRGB565);
  auto g = Graphics::FromImage(&bitmap);
  SolidBrush white(Color(0xFFFFFFFF));
  StringFormat format;
  const char16_t text[] = u"H";
  g->Clear(Color(0xFF000000));
  g->DrawString(text, 1, &n, PointF{0, 0}, &format, &white);
  int normalLit = LitBox(bitmap, 32, 32).lit;
  g->Clear(Color(0xFF000000));
  g->DrawString(text, 1, &b, PointF{0, 0}, &format, &white);
  EXPECT_GT(LitBox(bitmap, 32, 32).lit, normalLit);

  BitmapData data;
  Rect outside{30, 30, 4, 4};
  EXPECT_EQ(bitmap.LockBits(&outside, ImageLockModeRead, PixelFormat16bppRGB565, &data), InvalidParameter);
  EXPECT_EQ(bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), InvalidParameter);
  ASSERT_EQ(bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat16bppRGB565, &data), Ok);
  EXPECT_EQ(data.Width, 32u);
  EXPECT_EQ(data.Stride, 64);
  EXPECT_EQ(bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat16bppRGB565, &data), WrongState);
  EXPECT_EQ(bitmap.UnlockBits(&data), Ok);
  Bitmap bad(0, 10, PixelFormat16bppRGB565);
  EXPECT_EQ(bad.GetLastStatus(), InvalidParameter);
}

}  // namespace
