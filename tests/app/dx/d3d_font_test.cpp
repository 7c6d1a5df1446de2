// D3DFont: the font table, style normalisation and cache sizes, sharing of
// equal styles, glyph textures and their coverage, the glyph cache's
// recycling, measuring, the markup of drawn text (colour codes, icons,
// escapes, line breaks, offsets), the glyph sheet, and text drawn on the
// headless OpenGL path.

#include <cstring>
#include <map>
#include <set>

#include "app/dx/D3DFont.h"
#include "app/dx/GDIPLUS.h"
#include "foundation/StringCast.h"
#include "platform/win32/Window.h"
#include "tests/app/dx/DxFixture.h"
#include "tests/testkit/HeadlessDevice.h"

namespace {

// A quad as D3DTexture::DrawRect hands it to the device.
struct QuadVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

class FontTest : public DxTest {
 protected:
  void SetUp() override {
    DxTest::SetUp();
    ASSERT_TRUE(GDIPLUS::Initialize());
    ReleaseGlyphSheet();
  }
  void TearDown() override {
    ReleaseAllFonts();
    DxTest::TearDown();
    ShutdownGdiplus();
  }

  static FontStyle Style(FontTableFace face, FontTableVariant variant, int32_t height, uint32_t flags = 0) {
    FontStyle style = g_fontTable[face][variant];
    style.LogFont.lfHeight = height;
    style.Flags = flags;
    return style;
  }
  static D3DFont* Font(FontStyle style, uint32_t size = 0) {
    D3DFont* font = nullptr;
    EXPECT_EQ(GetFont(&font, &style, size), S_OK);
    return font;
  }
  // The quads drawn since the last call.
  std::vector<const QuadVertex*> Quads() {
    std::vector<const QuadVertex*> quads;
    for (const auto& record : D3dapp->Device->DrawRecords())
      quads.push_back(reinterpret_cast<const QuadVertex*>(record.vertices.data()));
    return quads;
  }
  void ClearDraws() { D3dapp->Device->DrawRecords().clear(); }
  HRESULT DrawText(D3DFont* font, float x, float y, const std::string& text, const float* offsets = nullptr,
                   uint32_t count = 0) {
    ClearDraws();
    D3dapp->Device->BeginScene();
    HRESULT hr = font->Draw(x, y, offsets, count, text.data(), text.data() + text.size());
    D3dapp->Device->EndScene();
    return hr;
  }
};

TEST(FontTableTest, FiveFacesOfFourRecordsEach) {
  const char* faces[] = {"Arial", "ＭＳ ゴシック", "ＭＳ Ｐゴシック", "ＭＳ Ｐ明朝", "メイリオ"};
  for (int face = 0; face < kFontTableFaces; ++face)
    for (int variant = 0; variant < kFontTableVariants; ++variant) {
      const FontStyle& s = g_fontTable[face][variant];
      SCOPED_TRACE(face * 10 + variant);
      EXPECT_EQ(std::string(s.LogFont.lfFaceName), sjis(faces[face]));
      EXPECT_EQ(s.LogFont.lfHeight, 0);
      EXPECT_EQ(s.LogFont.lfWidth, 0);
      EXPECT_EQ(s.LogFont.lfWeight, variant % 2 ? 700 : 400);
      EXPECT_EQ(s.LogFont.lfQuality, variant < 2 ? 4 : 3);
      EXPECT_EQ(s.LogFont.lfCharSet, face == kFaceArial ? 0 : 128);
      EXPECT_EQ(s.LogFont.lfItalic, 0);
      EXPECT_EQ(s.OffsetFactor, 0.0f);
      EXPECT_EQ(s.Flags, 0u);
    }
}

TEST(FontHelpersTest, GreyscaleCoverageTexelsAndStatusNames) {
  EXPECT_EQ(ToGreyscale(0x80FF0000), 0x807F7F7Fu);  // (255 + 0) / 2
  EXPECT_EQ(ToGreyscale(0xFF204060), 0xFF404040u);  // (0x60 + 0x20) / 2
  struct Row {
    D3DFORMAT format;
    uint32_t coverage, texel;
  };
  const Row rows[] = {
      {D3DFMT_A8L8, 63, 0xFFFF},
      {D3DFMT_A8L8, 1, 0x07FF},
      {D3DFMT_A4L4, 63, 0xFF},
      {D3DFMT_A4L4, 8, 0x2F},
      {D3DFMT_A4R4G4B4, 63, 0xFFFF},
      {D3DFMT_A4R4G4B4, 4, 0x1FFF},
      {D3DFMT_A8R8G8B8, 63, 0xFFFFFFFF},
      {D3DFMT_A8R8G8B8, 32, 0x83FFFFFF},
      {D3DFMT_A8L8, 0, 0},
      {D3DFMT_A8R8G8B8, 0, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(CoverageTexel(r.format, r.coverage), r.texel) << r.format << " " << r.coverage;
  EXPECT_STREQ(GdiplusStatusName(0), "Ok");
  EXPECT_STREQ(GdiplusStatusName(14), "Font Family Not Found");
  EXPECT_STREQ(GdiplusStatusName(21), "Profile Not Found");
  EXPECT_STREQ(GdiplusStatusName(22), "Unknown Status");
  EXPECT_STREQ(GdiplusStatusName(-1), "Unknown Status");
}

TEST(GdiplusStartTest, StartsOnceAndAgainAfterShutDown) {
  ASSERT_TRUE(GDIPLUS::Initialize());
  EXPECT_NE(GdiplusWhiteBrush(), nullptr);
  EXPECT_FALSE(GDIPLUS::Initialize());  // already running
  const win32::LOGFONTA lf = g_fontTable[kFaceMsGothic][kVariantNormal].LogFont;
  auto before = GetGdiplusFont(lf);
  ShutdownGdiplus();
  EXPECT_EQ(GdiplusWhiteBrush(), nullptr);
  ASSERT_TRUE(GDIPLUS::Initialize());
  EXPECT_NE(GetGdiplusFont(lf), before) << "shut-down empties the font cache";
  ShutdownGdiplus();
}

TEST(GdiplusStartTest, TheFontCacheKeepsAtMost33FontsDroppingTheLeastRecentlyUsed) {
  ASSERT_TRUE(GDIPLUS::Initialize());
  win32::LOGFONTA lf = g_fontTable[kFaceMsGothic][kVariantNormal].LogFont;
  lf.lfHeight = 10;
  auto first = GetGdiplusFont(lf);
  ASSERT_EQ(first->GetLastStatus(), Gdiplus::Ok);
  EXPECT_FLOAT_EQ(first->GetSize(), 10.0f);  // made with the character height
  EXPECT_EQ(GetGdiplusFont(lf), first);
  // Held here, so a font made anew never takes the address of one dropped.
  std::map<int32_t, std::shared_ptr<Gdiplus::Font>> made;
  auto height = [&](int32_t h) {
    win32::LOGFONTA other = lf;
    other.lfHeight = h;
    return GetGdiplusFont(other);
  };
  for (int32_t h = 11; h < 50; ++h) {
    made[h] = height(h);
    // Keep the first font the most recently used.
    EXPECT_EQ(GetGdiplusFont(lf), first);
  }
  // A look-up finding more than 32 drops the least recently used first: of the 39 others,
  // the 31 newest are kept (a look-up of one kept adds nothing).
  EXPECT_EQ(height(19), made[19]);
  EXPECT_NE(height(18), made[18]) << "dropped, so made anew (the 33rd)";
  EXPECT_EQ(GetGdiplusFont(lf), first) << "20, now the least recently used, made way";
  EXPECT_EQ(height(21), made[21]);
  EXPECT_NE(height(20), made[20]);
  ShutdownGdiplus();
}

TEST_F(FontTest, StylesAreNormalisedAndTheCacheSizeFollowsTheHeight) {
  ASSERT_EQ(SetDevice(), S_OK);
  struct Row {
    int32_t height;
    uint32_t flags;
    uint32_t size;
  };
  const Row rows[] = {{24, 0, 256}, {24, 2, 512}, {40, 0, 512}, {40, 2, 1024}, {-12, 0, 256}, {60, 1, 1024}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.height * 10 + int(row.flags));
    FontStyle style =
        Style(kFaceMsGothic, kVariantNormal, row.height, row.flags | font_flag::kIgnoreColorCodes);
    style.LogFont.lfQuality = 0;
    D3DFont* font = nullptr;
    ASSERT_EQ(GetFont(&font, &style, 0), S_OK);
    // The caller's record is normalised in place.
    EXPECT_EQ(style.LogFont.lfHeight, std::abs(row.height));
    EXPECT_EQ(style.LogFont.lfWidth, std::abs(row.height) / 2);
    EXPECT_EQ(style.LogFont.lfQuality, 4);
    EXPECT_EQ(style.Flags, row.flags);
    EXPECT_EQ(font->DrawFlags, font_flag::kIgnoreColorCodes);
    ASSERT_TRUE(font->GlyphCache);
    EXPECT_EQ(font->GlyphCache->TextureWidth, row.size);
    EXPECT_EQ(font->Release(), 0);
  }
}

TEST_F(FontTest, CoverageBoostAndRenderingHint) {
  ASSERT_EQ(SetDevice(), S_OK);
  struct Row {
    FontTableVariant variant;
    int32_t height;
    int32_t boost, hint;
  };
  const Row rows[] = {{kVariantNormal, 20, 127, 4},
                      {kVariantBold, 20, 0, 4},
                      {kVariantNormal, 30, 0, 4},
                      {kVariantNormal, 12, 149, 4},
                      {kVariantNormalAliased, 20, 0, 1}};
  for (const Row& row : rows) {
    D3DFont* font = Font(Style(kFaceMsGothic, row.variant, row.height));
    SCOPED_TRACE(row.height);
    EXPECT_EQ(font->CoverageBoost, row.boost);
    EXPECT_EQ(font->RenderingHint, row.hint);
    font->Release();
  }
}

TEST_F(FontTest, EqualStylesShareOneFont) {
  ASSERT_EQ(SetDevice(), S_OK);
  const size_t texturesBefore = D3DTextureList().Count();
  D3DFont* a = Font(Style(kFaceMsGothic, kVariantNormal, 20));
  D3DFont* b = Font(Style(kFaceMsGothic, kVariantNormal, 20));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->RefCount, 2);
  // A negative height is the same height once normalised.
  D3DFont* c = Font(Style(kFaceMsGothic, kVariantNormal, -20));
  EXPECT_EQ(c, a);
  D3DFont* other[] = {
      Font(Style(kFaceMsGothic, kVariantNormal, 21)), Font(Style(kFaceMsGothic, kVariantBold, 20)),
      Font(Style(kFaceMsGothic, kVariantNormalAliased, 20)), Font(Style(kFaceMsPGothic, kVariantNormal, 20)),
      Font(Style(kFaceMsGothic, kVariantNormal, 20, font_flag::kAllThroughCache))};
  for (D3DFont* f : other) EXPECT_NE(f, a);
  // A larger cache than the shared font has makes a new font.
  D3DFont* large = Font(Style(kFaceMsGothic, kVariantNormal, 20), 1024);
  EXPECT_NE(large, a);
  std::set<D3DFont*> distinct(std::begin(other), std::end(other));
  distinct.insert({a, large});
  EXPECT_EQ(distinct.size(), 7u);
  a->Release();
  a->Release();
  EXPECT_EQ(a->Release(), 0);
  for (D3DFont* f : other) EXPECT_EQ(f->RefCount, 1);
  ReleaseAllFonts();
  EXPECT_EQ(D3DTextureList().Count(), texturesBefore) << "every font's textures went with it";
}

// A screen that opens again finds its fonts as they were: a font made whole
// stays idle after its last holder, and comes back for its style with its
// sheet and its rendered glyphs but as fresh in its flags and colours. Its
// ANSI sheet serves every font of the logical font. Shut-down destroys them.
TEST_F(FontTest, IdleFontsAndTheirSheetsServeTheNextOpeningAndGoAtShutDown) {
  ASSERT_EQ(SetDevice(), S_OK);
  const size_t texturesBefore = D3DTextureList().Count();
  D3DFont* a = Font(Style(kFaceMsGothic, kVariantNormal, 20));
  ASSERT_TRUE(a->AnsiSheet);
  EXPECT_TRUE(a->Whole);
  D3DTexture* sheet = a->AnsiSheet.get();
  auto drawn = [&](D3DFont* font) {
    std::vector<float> corners;
    EXPECT_EQ(DrawText(font, 10, 20, "Ab~" + sjis("漢")), S_OK);
    for (const QuadVertex* q : Quads())
      for (int k = 0; k < 4; ++k) corners.insert(corners.end(), {float(q[k].color), q[k].x, q[k].y, q[k].u, q[k].v});
    return corners;
  };
  const std::vector<float> fresh = drawn(a);
  ASSERT_EQ(fresh.size(), 4u * 20u);
  const std::string kan = sjis("漢");
  const uint32_t kanCode = uint32_t(uint8_t(kan[0])) | uint32_t(uint8_t(kan[1])) << 8;
  ASSERT_NE(a->FindCell(kanCode), nullptr);
  a->DefaultColor = 0xFF00FF00;
  a->OneShotColor = 0xFF0000FF;
  EXPECT_EQ(a->Release(), 0);

  FontStyle again = Style(kFaceMsGothic, kVariantNormal, 20, font_flag::kIgnoreColorCodes);
  again.Flags = font_flag::kIgnoreColorCodes;
  D3DFont* b = Font(again);
  EXPECT_EQ(b, a);
  EXPECT_EQ(b->RefCount, 1);
  EXPECT_EQ(b->DrawFlags, font_flag::kIgnoreColorCodes);
  EXPECT_EQ(b->DefaultColor, 0xFFFFFFFFu);
  EXPECT_EQ(b->OneShotColor, 0u);
  EXPECT_NE(b->FindCell(kanCode), nullptr);  // not rendered again
  b->DrawFlags = 0;
  EXPECT_EQ(drawn(b), fresh);

  // A larger cache makes another font of the same logical font: the same sheet.
  D3DFont* large = Font(Style(kFaceMsGothic, kVariantNormal, 20), 1024);
  EXPECT_NE(large, b);
  EXPECT_EQ(large->AnsiSheet.get(), sheet);
  for (int i = 0; i < D3DFont::kAnsiCount; ++i) {
    EXPECT_EQ(large->AnsiRects[i].left, b->AnsiRects[i].left) << i;
    EXPECT_EQ(large->AnsiRects[i].bottom, b->AnsiRects[i].bottom) << i;
  }
  EXPECT_EQ(large->TallestGlyph, b->TallestGlyph);
  // Another height, weight or rendering makes a sheet of its own.
  for (D3DFont* other : {Font(Style(kFaceMsGothic, kVariantNormal, 21)), Font(Style(kFaceMsGothic, kVariantBold, 20)),
                         Font(Style(kFaceMsGothic, kVariantNormalAliased, 20))})
    EXPECT_NE(other->AnsiSheet.get(), sheet);

  ReleaseAllFonts();
  EXPECT_EQ(D3DTextureList().Count(), texturesBefore);
}

// A font whose making failed is not kept: the next request makes it anew
// (and fails again here, where an idle font would have come back whole).
TEST_F(FontTest, AFontMadeWithoutItsTexturesIsNotKeptIdle) {
  ASSERT_EQ(SetDevice(), S_OK);
  ShutdownGdiplus();
  FontStyle style = Style(kFaceMsGothic, kVariantNormal, 20);
  for (int attempt = 0; attempt < 2; ++attempt) {
    D3DFont* broken = nullptr;
    EXPECT_NE(GetFont(&broken, &style, 0), S_OK) << attempt;
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE(broken->Whole);
    EXPECT_EQ(broken->RefCount, 1);
    EXPECT_EQ(broken->Release(), 0);
  }
}

TEST_F(FontTest, TheFontDecidesItsFlagsForAProportionalFace) {
  ASSERT_EQ(SetDevice(), S_OK);
  FontStyle fixed = Style(kFaceMsGothic, kVariantNormal, 20, font_flag::kDecideFromFont);
  FontStyle proportional = Style(kFaceMsPGothic, kVariantNormal, 20, font_flag::kDecideFromFont);
  FontStyle kept =
      Style(kFaceMsPGothic, kVariantNormal, 20, font_flag::kDecideFromFont | font_flag::kAllThroughCache);
  D3DFont* f = nullptr;
  GetFont(&f, &fixed, 0);
  EXPECT_EQ(fixed.Flags, 0u);
  EXPECT_TRUE(f->AnsiSheet);
  GetFont(&f, &proportional, 0);
  EXPECT_EQ(proportional.Flags, font_flag::kNoAnsiSheet | font_flag::kAllThroughCache);
  EXPECT_FALSE(f->AnsiSheet);
  GetFont(&f, &kept, 0);
  EXPECT_EQ(kept.Flags, font_flag::kAllThroughCache);
  EXPECT_TRUE(f->AnsiSheet);
}

TEST_F(FontTest, AnsiSheetAndGlyphCacheTextures) {
  ASSERT_EQ(SetDevice(), S_OK);
  D3DFont* arial = Font(Style(kFaceArial, kVariantNormal, 20));
  ASSERT_TRUE(arial->AnsiSheet);
  EXPECT_FALSE(arial->GlyphCache);  // an ANSI font with its sheet needs no cache
  EXPECT_EQ(arial->AnsiSheet->Name, "ANSI:Arial(20)");
  EXPECT_EQ(arial->AnsiSheet->Format, D3DFMT_A8L8);
  EXPECT_EQ(arial->AnsiSheet->TextureWidth, 256u);  // 95 glyphs do not fit 128 × 128 at 20 pixels
  // Rectangles lie inside the sheet, one after the other, without overlap.
  for (int i = 0; i < D3DFont::kAnsiCount; ++i) {
    const RECT& r = arial->AnsiRects[i];
    EXPECT_GE(r.left, 0);
    EXPECT_LE(r.right, 256);
    EXPECT_LE(r.bottom, 256);
    EXPECT_GT(r.right - r.left, 2) << i;
    EXPECT_EQ(r.bottom - r.top, arial->AnsiRects[0].bottom - arial->AnsiRects[0].top);
    if (i > 0 && r.top == arial->AnsiRects[i - 1].top) {
      EXPECT_GT(r.left, arial->AnsiRects[i - 1].right);
    }
  }
  EXPECT_GT(arial->AnsiRects['W' - 0x20].right - arial->AnsiRects['W' - 0x20].left,
            arial->AnsiRects['i' - 0x20].right - arial->AnsiRects['i' - 0x20].left);
  // The texels of a glyph: white with coverage, nothing around it.
  std::shared_ptr<IDirect3DSurface9> level;
  arial->AnsiSheet->Texture2D()->GetSurfaceLevel(0, &level);
  const RECT& m = arial->AnsiRects['M' - 0x20];
  D3DLOCKED_RECT locked;
  ASSERT_EQ(level->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
  int full = 0, other = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      uint16_t t;
      std::memcpy(&t, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 2, 2);
      bool inside = x >= m.left && x < m.right && y >= m.top && y < m.bottom;
      if (inside && t == 0xFFFF) ++full;
      if (t != 0) {
        EXPECT_EQ(t & 0xFF, 0xFF);  // luminance stays white
      }
      if (!inside && t == 0xFFFF) ++other;
    }
  level->UnlockRect();
  EXPECT_GT(full, 10);
  EXPECT_GT(other, 100);  // the other glyphs

  D3DFont* gothic = Font(Style(kFaceMsGothic, kVariantNormalAliased, 20));
  ASSERT_TRUE(gothic->GlyphCache);
  EXPECT_EQ(gothic->GlyphCache->Name, sjis("SJIS:ＭＳ ゴシック(10,20)"));
  EXPECT_EQ(gothic->GlyphCache->Format, D3DFMT_A4L4);  // one bit per pixel: the small format first
  EXPECT_EQ(gothic->CellWidth, 20);
  EXPECT_GE(gothic->CellHeight, 20);
  EXPECT_EQ(gothic->CellCount, (256 / gothic->CellHeight) * (256 / 20));
  D3DFont* bold = Font(Style(kFaceMsGothic, kVariantBold, 20));
  EXPECT_EQ(bold->CellWidth, 21);
}

TEST_F(FontTest, TheCacheRecyclesTheCellRenderedLongestAgo) {
  ASSERT_EQ(SetDevice(), S_OK);
  D3DFont* font = Font(Style(kFaceMsGothic, kVariantNormal, 20), 64);
  ASSERT_TRUE(font->GlyphCache);
  const int32_t cells = font->CellCount;
  ASSERT_EQ(cells, (64 / font->CellHeight) * 3);
  // Distinct double-byte characters fill the cells in order.
  std::vector<uint32_t> codes;
  for (int i = 0; i <= cells; ++i)
    codes.push_back(0x9F88u + (uint32_t(i) << 8));  // lead 0x88, trails 0x9F...
  for (int i = 0; i < cells; ++i) {
    D3DFont::Cell* cell = font->RenderCacheGlyph(codes[size_t(i)]);
    ASSERT_EQ(cell, &font->Cells[i]);
    EXPECT_EQ(cell->Age, D3DFont::kNewCellAge);
    EXPECT_EQ(cell->Rect.left, (i % 3) * 20);
    EXPECT_EQ(cell->Rect.top, (i / 3) * font->CellHeight);
    EXPECT_FLOAT_EQ(cell->Advance, 20.0f);
  }
  EXPECT_EQ(font->Cells[0].Age, D3DFont::kNewCellAge - cells + 1);
  D3DFont::Cell* recycled = font->RenderCacheGlyph(codes.back());
  EXPECT_EQ(recycled, &font->Cells[0]);
  EXPECT_EQ(font->FindCell(codes[0]), nullptr);
  EXPECT_EQ(font->FindCell(codes.back()), recycled);
  // A character drawn again comes from its cell without being rendered again.
  const std::string twice = sjis("漢漢漢");
  DrawText(font, 0, 0, twice);
  D3DFont::Cell* kan = font->FindCell(uint32_t(uint8_t(twice[0])) | uint32_t(uint8_t(twice[1])) << 8);
  ASSERT_NE(kan, nullptr);
  EXPECT_EQ(kan->Age, D3DFont::kNewCellAge);
  EXPECT_EQ(Quads().size(), 3u);
  // Single-byte white space is half a cell and letters their own advance.
  EXPECT_FLOAT_EQ(font->RenderCacheGlyph(' ')->Advance, 10.0f);
  EXPECT_FLOAT_EQ(font->RenderCacheGlyph('A')->Advance, 10.0f);
}

TEST_F(FontTest, MeasureTextTakesTheWidestLineAndCountsLinesWithCharacters) {
  ASSERT_EQ(SetDevice(), S_OK);
  D3DFont* font = Font(Style(kFaceMsGothic, kVariantNormal, 20));
  const int32_t line = font->AnsiRects[0].bottom - font->AnsiRects[0].top;
  ASSERT_GT(line, 0);
  struct Row {
    const char* text;
    int32_t width, lines;
  };
  // A Shift-JIS font advances single bytes by half a cell; the last ANSI-sheet character adds 2.
  const std::string kanji = sjis("漢字");
  const Row rows[] = {
      {"AB\r\nCDE", 32, 2}, {"AB\n\nCD", 22, 2}, {"", 0, 0},   {"[ff0000]AB[]", 22, 2 - 1},
      {"{3}AB", 22, 1},     {"\\[A", 22, 1},     {"\n", 0, 0},
  };
  for (const Row& row : rows) {
    win32::SIZE size;
    ASSERT_EQ(font->MeasureText(&size, row.text), S_OK);
    EXPECT_EQ(size.cx, row.width) << row.text;
    EXPECT_EQ(size.cy, row.lines * line) << row.text;
  }
  win32::SIZE size;
  font->MeasureText(&size, kanji.c_str());
  EXPECT_EQ(size.cx, 40);
  EXPECT_EQ(size.cy, line);
}

TEST_F(FontTest, DrawnQuadsFollowColourCodesLinesOffsetsAndEscapes) {
  ASSERT_EQ(SetDevice(), S_OK);
  D3DFont* font = Font(Style(kFaceMsGothic, kVariantNormal, 20));
  const int32_t line = font->AnsiRects[0].bottom - font->AnsiRects[0].top;
  // Red A with the default alpha, then B in the default colour.
  font->DefaultColor = 0xC0FFFFFF;
  ASSERT_EQ(DrawText(font, 100, 50, "[ff0000]A[]B"), S_OK);
  auto q = Quads();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0][0].color, 0xC0FF0000u);
  EXPECT_EQ(q[1][0].color, 0xC0FFFFFFu);
  EXPECT_FLOAT_EQ(q[0][0].x, 99.5f);
  EXPECT_FLOAT_EQ(q[0][0].y, 49.5f);
  EXPECT_FLOAT_EQ(q[1][0].x, 109.5f);  // half a cell on
  EXPECT_EQ(font->CurrentColor, 0xC0FFFFFFu);
  // An alpha in the code is scaled by the default alpha.
  font->DefaultColor = 0xFFFFFFFF;
  DrawText(font, 0, 0, "[80ff0000]A");
  EXPECT_EQ(Quads()[0][0].color, 0x80FF0000u);
  font->DefaultColor = 0x80FFFFFF;
  DrawText(font, 0, 0, "[80ff0000]A");
  EXPECT_EQ(Quads()[0][0].color, 0x40FF0000u);  // 0x80 × 0x80 / 255
  font->DefaultColor = 0xFFFFFFFF;
  // The one-shot colour serves one draw.
  font->OneShotColor = 0xFF00FF00;
  DrawText(font, 0, 0, "A");
  EXPECT_EQ(Quads()[0][0].color, 0xFF00FF00u);
  EXPECT_EQ(font->OneShotColor, 0u);
  DrawText(font, 0, 0, "A");
  EXPECT_EQ(Quads()[0][0].color, 0xFFFFFFFFu);
  // Line breaks return to the start x one line lower; an escaped bracket is drawn.
  DrawText(font, 10, 0, "A\r\nB\rC\nD\\[E");
  q = Quads();
  ASSERT_EQ(q.size(), 6u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(q[size_t(i)][0].x, 9.5f) << i;
    EXPECT_FLOAT_EQ(q[size_t(i)][0].y, float(i * line) - 0.5f) << i;
  }
  EXPECT_FLOAT_EQ(q[4][0].x, 19.5f);
  // Each offset draws each glyph once more.
  const float offsets[] = {0, 0, 2, 1};
  DrawText(font, 10, 10, "AB", offsets, 2);
  q = Quads();
  ASSERT_EQ(q.size(), 4u);
  EXPECT_FLOAT_EQ(q[1][0].x, 11.5f);
  EXPECT_FLOAT_EQ(q[1][0].y, 10.5f);
  // A start beyond the target draws nothing; a glyph partly outside is cut.
  EXPECT_EQ(DrawText(font, 1024, 10, "A"), S_OK);
  EXPECT_TRUE(Quads().empty());
  DrawText(font, -4, 0, "A");
  q = Quads();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_FLOAT_EQ(q[0][0].x, -0.5f);
  const RECT& a = font->AnsiRects['A' - 0x20];
  EXPECT_FLOAT_EQ(q[0][0].u, float(a.left + 4) / 256.0f);
  // Double-byte characters come from the glyph cache and advance a whole cell.
  DrawText(font, 0, 0, sjis("漢A"));
  q = Quads();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_FLOAT_EQ(q[1][0].x, 19.5f);
  EXPECT_EQ(D3dapp->Device->DrawRecords()[0].texture0, font->GlyphCache->texture_);
  EXPECT_EQ(D3dapp->Device->DrawRecords()[1].texture0, font->AnsiSheet->texture_);
  // Half-width kana are single bytes without a sheet rectangle: the cache draws them.
  DrawText(font, 0, 0, "\xB1");
  ASSERT_EQ(Quads().size(), 1u);
  EXPECT_EQ(D3dapp->Device->DrawRecords()[0].texture0, font->GlyphCache->texture_);
}

TEST_F(FontTest, MarkupBytesInsideDoubleByteCharactersAndAtTheEndOfTheText) {
  ASSERT_EQ(SetDevice(), S_OK);
  D3DFont* font = Font(Style(kFaceMsGothic, kVariantNormal, 20));
  struct Row {
    std::string text;
    size_t length;  // bytes given; what follows must not be read
    size_t quads;
    D3DCOLOR lastColor;
  };
  const std::string hyou = sjis("表"), bar = sjis("ー");  // trail bytes "\\" and "["
  ASSERT_EQ(hyou[1], '\\');
  ASSERT_EQ(bar[1], '[');
  const Row rows[] = {
      {hyou + "[ff0000]A", hyou.size() + 9, 2, 0xFFFF0000},  // the trail "\\" escapes nothing
      {bar + "A", bar.size() + 1, 2, 0xFFFFFFFF},            // the trail "[" opens no colour code
      {"A\\", 2, 1, 0xFFFFFFFF},                             // an escape that ends the text
      {"A[ff0000", 8, 1, 0xFFFFFFFF},                        // an open code runs to the end
      {"A{1", 3, 1, 0xFFFFFFFF},
      {"A\x88\x9F", 2, 2, 0xFFFFFFFF},  // a lead byte ending the text stands alone
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    ClearDraws();
    D3dapp->Device->BeginScene();
    ASSERT_EQ(font->Draw(0, 0, nullptr, 0, row.text.data(), row.text.data() + row.length), S_OK);
    D3dapp->Device->EndScene();
    auto q = Quads();
    ASSERT_EQ(q.size(), row.quads);
    EXPECT_EQ(q.back()[0].color, row.lastColor);
  }
  EXPECT_EQ(font->FindCell(0x9F88u), nullptr);
  EXPECT_NE(font->FindCell(0x88u), nullptr);
  win32::SIZE size;
  const std::string lone = "A\x88\x9F";
  ASSERT_EQ(font->MeasureText(&size, lone.data(), lone.data() + 2), S_OK);
  EXPECT_EQ(size.cx, 20);  // two half cells
}

TEST_F(FontTest, IgnoredColourCodesKeepTheDefaultColour) {
  ASSERT_EQ(SetDevice(), S_OK);
  D3DFont* font = Font(Style(kFaceMsGothic, kVariantNormal, 20, font_flag::kIgnoreColorCodes));
  DrawText(font, 0, 0, "[ff0000]A");
  auto q = Quads();
  ASSERT_EQ(q.size(), 1u);  // the code itself is not drawn
  EXPECT_EQ(q[0][0].color, 0xFFFFFFFFu);
}

TEST_F(FontTest, IconsComeFromTheGlyphSheet) {
  ASSERT_EQ(SetDevice(), S_OK);
  D3DFont* font = Font(Style(kFaceMsGothic, kVariantNormal, 20));
  // Without a sheet an icon is skipped without advancing.
  DrawText(font, 0, 0, "{1}A");
  auto q = Quads();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_FLOAT_EQ(q[0][0].x, -0.5f);
  EXPECT_EQ(GetGlyphSheetInfo(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(DrawGlyphSheetCell(nullptr, 0, 0xFFFFFFFF), S_FALSE);

  std::string path = WriteImage("icon.png", 16 * 24, 8 * 24);
  ASSERT_TRUE(LoadGlyphSheet(path.c_str(), 16, 8, 24));
  int32_t columns = 0, rows = 0, cell = 0;
  EXPECT_STREQ(GetGlyphSheetInfo(&columns, &rows, &cell), "icon.png");
  EXPECT_EQ(columns, 16);
  EXPECT_EQ(rows, 8);
  EXPECT_EQ(cell, 24);
  // Icon 0x11: column 1, row 1; a square of min(cell width, cell height) centred in the cell; then x moves a
  // cell.
  font->DefaultColor = 0x80FFFFFF;
  DrawText(font, 10, 20, "[ff8040]{11}A");
  q = Quads();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0][0].color, 0x80FFFFFFu);  // white with the text's alpha
  const int32_t size = std::min(font->CellWidth, font->CellHeight);
  EXPECT_FLOAT_EQ(q[0][0].x, float(10 + (font->CellWidth - size) / 2) - 0.5f);
  EXPECT_FLOAT_EQ(q[0][3].x - q[0][0].x, float(size));
  EXPECT_FLOAT_EQ(q[0][0].u, 24.0f / 512.0f);
  EXPECT_FLOAT_EQ(q[0][0].v, 24.0f / 512.0f);  // the 384 × 192 image sits in a 512 square
  EXPECT_FLOAT_EQ(q[1][0].x, float(10 + font->CellWidth) - 0.5f);
  uint32_t filter = 0;
  D3dapp->Device->GetSamplerState(0, D3DSAMP_MINFILTER, &filter);
  EXPECT_EQ(filter, uint32_t(D3DTEXF_LINEAR));  // drawn at 20, not at the sheet's 24
  font->Release();

  // Grey icons, icons only advancing, icons at every offset.
  D3DFont* grey =
      Font(Style(kFaceMsGothic, kVariantNormal, 20, font_flag::kGreyIcons | font_flag::kIconsAtEveryOffset));
  const float offsets[] = {0, 0, 1, 1};
  DrawText(grey, 0, 0, "[ff0000]{0}", offsets, 2);
  q = Quads();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0][0].color, 0xFF7F7F7Fu);
  grey->Release();  // draw flags are not part of a shared font's style
  D3DFont* skip =
      Font(Style(kFaceMsGothic, kVariantNormal, 20, font_flag::kIconsAdvanceOnly | font_flag::kMeasureIcons));
  DrawText(skip, 0, 0, "{0}A");
  q = Quads();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_FLOAT_EQ(q[0][0].x, float(skip->CellWidth) - 0.5f);
  win32::SIZE measured;
  skip->MeasureText(&measured, "{0}A");
  EXPECT_EQ(measured.cx, skip->CellWidth + 12);

  // DrawGlyphSheetCell keeps the filters it found.
  D3dapp->Device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
  ClearDraws();
  RECT r{0, 0, 24, 24};
  D3dapp->Device->BeginScene();
  EXPECT_EQ(DrawGlyphSheetCell(&r, 5, 0xFFFFFFFF), S_OK);
  D3dapp->Device->EndScene();
  EXPECT_EQ(Quads().size(), 1u);
  D3dapp->Device->GetSamplerState(0, D3DSAMP_MINFILTER, &filter);
  EXPECT_EQ(filter, uint32_t(D3DTEXF_ANISOTROPIC));

  // A sheet without cells is refused; releasing resets the sizes.
  EXPECT_FALSE(LoadGlyphSheet(path.c_str(), 0, 8, 24));
  EXPECT_NE(testkit::LogText().find("LoadGlyphSheet: bad sheet size"), std::string::npos);
  ReleaseGlyphSheet();
  EXPECT_EQ(GetGlyphSheetInfo(&columns, &rows, &cell), nullptr);
  EXPECT_EQ(columns, 16);
  EXPECT_EQ(rows, 16);
  EXPECT_EQ(cell, 16);
  EXPECT_FALSE(LoadGlyphSheet("no such file.png", 16, 8, 24));
}

TEST(GlyphSheetTest, CellRectanglesOfFarOffCellNumbersStayInRange) {
  GlyphSheet sheet;
  sheet.Columns = 16;
  sheet.CellSize = 24;
  RECT r = sheet.CellRect(0x11);
  EXPECT_EQ(r.left, 24);
  EXPECT_EQ(r.top, 24);
  EXPECT_EQ(r.right, 48);
  EXPECT_EQ(r.bottom, 48);
  // "{7fffffff}" in a text: rows far below the sheet, without wrapping round to negative numbers.
  r = sheet.CellRect(0x7FFFFFFF);
  EXPECT_EQ(r.left, 15 * 24);
  EXPECT_GT(r.top, 0);
  EXPECT_GE(r.bottom, r.top);
}

TEST_F(FontTest, BaselinesOfOtherFacesMeetTheReferenceFace) {
  ASSERT_EQ(SetDevice(), S_OK);
  D3DFont* gothic = Font(Style(kFaceMsGothic, kVariantNormal, 20));
  EXPECT_EQ(gothic->BaselineOffset, 0);
  D3DFont* arial = Font(Style(kFaceArial, kVariantNormal, 20));
  win32::OUTLINETEXTMETRICA ref, own;
  win32::LOGFONTA scaled = g_fontTable[kFaceMsGothic][kVariantNormal].LogFont;
  scaled.lfHeight = 20;
  scaled.lfWidth = 10;
  ASSERT_TRUE(GetOutlineMetrics(scaled, &ref));
  ASSERT_TRUE(GetOutlineMetrics(arial->LogFont, &own));
  EXPECT_EQ(arial->BaselineOffset, ref.otmTextMetrics.tmAscent - own.otmTextMetrics.tmAscent);
  // The offset and the offset factor move drawn text down.
  FontStyle shifted = Style(kFaceMsGothic, kVariantNormal, 20);
  shifted.OffsetFactor = 0.5f;
  D3DFont* down = Font(shifted);
  DrawText(down, 0, 0, "A");
  EXPECT_FLOAT_EQ(Quads()[0][0].y, 9.5f);
}

TEST_F(FontTest, WithoutADeviceAFontStillMeasures) {
  testkit::ResetLog();
  FontStyle style = Style(kFaceMsGothic, kVariantNormal, 20);
  D3DFont* font = nullptr;
  EXPECT_EQ(GetFont(&font, &style, 0), E_FAIL);
  ASSERT_NE(font, nullptr);
  EXPECT_FALSE(font->AnsiSheet);
  EXPECT_FALSE(font->GlyphCache);
  EXPECT_NE(testkit::LogText().find("D3DFont::Create: E_FAIL"), std::string::npos) << testkit::LogText();
  win32::SIZE size;
  ASSERT_EQ(font->MeasureText(&size, "AB"), S_OK);
  EXPECT_EQ(size.cx, 20);
  EXPECT_GT(size.cy, 0);
  D3DFont* again = nullptr;
  GetFont(&again, &style, 0);
  EXPECT_EQ(again, font) << "kept and shared while held";
}

TEST_F(FontTest, DestroyingTheApplicationReleasesTheFonts) {
  ASSERT_EQ(SetDevice(), S_OK);
  Font(Style(kFaceMsGothic, kVariantNormal, 20));
  std::string path = WriteImage("icons.png", 48, 48);
  ASSERT_TRUE(LoadGlyphSheet(path.c_str(), 2, 2, 24));
  DestroyD3DApplication();
  EXPECT_EQ(GetGlyphSheetInfo(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(D3DTextureList().Count(), 0u);
}

// ---- on the headless OpenGL path ----

class FontRenderTest : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    win32::WindowOptions options;
    options.hidden = true;
    window_ = win32::CreateGameWindow("fonts", 96, 48, options);
    ASSERT_NE(window_, nullptr) << win32::LastVideoError();
    g_screenPresentParameters.BackBufferWidth = 96;
    g_screenPresentParameters.BackBufferHeight = 48;
    g_screenPresentParameters.hDeviceWindow = window_;
    ASSERT_EQ(SetDevice(), S_OK);
    device_ = D3dapp->Device.get();
    device_->SetRenderState(D3DRS_LIGHTING, 0);
    device_->SetRenderState(D3DRS_ZENABLE, 0);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  }
  void TearDown() override {
    FontTest::TearDown();
    if (window_) win32::DestroyWindow(window_);
  }
  std::vector<uint32_t> Render(D3DFont* font, float x, float y, const std::string& text) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device_->BeginScene();
    EXPECT_EQ(font->Draw(x, y, nullptr, 0, text.data(), text.data() + text.size()), S_OK);
    device_->EndScene();
    std::vector<uint32_t> pixels;
    device_->ReadBackBuffer(&pixels);
    return pixels;
  }
  // The box of pixels brighter than black, and the brightest colour there.
  struct Lit {
    int left = 1000, top = 1000, right = -1, bottom = -1;
  };
  static Lit LitBox(const std::vector<uint32_t>& p, int x0, int x1) {
    Lit box;
    for (int y = 0; y < 48; ++y)
      for (int x = x0; x < x1; ++x)
        if ((p[size_t(y * 96 + x)] & 0xFFFFFF) != 0) {
          box.left = std::min(box.left, x);
          box.top = std::min(box.top, y);
          box.right = std::max(box.right, x);
          box.bottom = std::max(box.bottom, y);
        }
    return box;
  }

  win32::HWND window_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
};

TEST_F(FontRenderTest, TextLandsWhereItIsDrawnInItsColours) {
  D3DFont* font = Font(Style(kFaceMsGothic, kVariantNormalAliased, 20));
  auto p = Render(font, 20, 10, "[ff0000]H[]H");
  Lit red = LitBox(p, 0, 30), white = LitBox(p, 30, 96);
  // The first H inside its half cell from (20, 10), the second half a cell on.
  ASSERT_GE(red.right, 0);
  EXPECT_GE(red.left, 20);
  EXPECT_LE(red.right, 29);
  EXPECT_GE(red.top, 10);
  EXPECT_LE(red.bottom, 10 + font->CellHeight);
  ASSERT_GE(white.right, 0);
  EXPECT_GE(white.left, 30);
  EXPECT_LE(white.right, 39);
  EXPECT_EQ(white.top, red.top);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 96; ++x) {
      uint32_t c = p[size_t(y * 96 + x)];
      if ((c & 0xFFFFFF) == 0) continue;
      // One bit per pixel: every lit pixel is the full text colour.
      if (x < 30)
        EXPECT_TRUE(testkit::ColorNear(c, 0xFFFF0000, 8)) << std::hex << c << " at " << x << "," << y;
      else
        EXPECT_TRUE(testkit::ColorNear(c, 0xFFFFFFFF, 8)) << std::hex << c << " at " << x << "," << y;
    }
  // Nothing outside the two glyphs.
  EXPECT_EQ(p[0], 0xFF000000u);
}

TEST_F(FontRenderTest, DoubleByteGlyphsAndAntialiasedEdges) {
  D3DFont* font = Font(Style(kFaceMsGothic, kVariantNormal, 20));
  auto p = Render(font, 30, 5, sjis("[00ff00]漢"));
  Lit box = LitBox(p, 0, 96);
  ASSERT_GE(box.right, 0);
  EXPECT_GE(box.left, 30);
  EXPECT_LE(box.right, 50);
  EXPECT_GE(box.right - box.left, 12);
  EXPECT_GE(box.bottom - box.top, 12);
  int full = 0, partial = 0;
  for (uint32_t c : p) {
    if ((c & 0xFF00FF) != 0) ADD_FAILURE() << std::hex << c;  // green only
    uint32_t g = (c >> 8) & 0xFF;
    if (g >= 0xF0)
      ++full;
    else if (g > 0)
      ++partial;
  }
  EXPECT_GT(full, 20);
  EXPECT_GT(partial, 0);
}

}  // namespace
