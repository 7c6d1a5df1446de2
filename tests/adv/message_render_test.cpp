// A message page (name line, three lines with ruby and a colour tag) laid out
// and typed out through the glyph queue with the real font, rendered on the
// headless OpenGL path and compared with a kept reference picture.

#include <gtest/gtest.h>

#include "adv/D3DMessageFont.h"
#include "adv/MessageCanvas.h"
#include "adv/MessageTextLayout.h"
#include "adv/MessageWindow.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DFont.h"
#include "app/dx/FontStyle.h"
#include "app/dx/GDIPLUS.h"
#include "foundation/TextEncoding.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/ReferencePicture.h"
#include "tests/testkit/Sandbox.h"

namespace {

constexpr uint32_t kWidth = 640, kHeight = 360;

// Turns a UTF-16 literal into the multi-byte text that the layout code reads; a length of -1
// converts up to the closing zero.
std::string J(const char16_t* text) { return WideToMultiByte(text, -1); }

// Takes the MS Gothic entry of the font table and changes only its height. The result is null when
// no font could be had, so each test asserts it before drawing.
std::shared_ptr<D3DMessageFont> MakeFont(int height) {
  FontStyle style = g_fontTable[kFaceMsGothic][kVariantNormal];
  style.LogFont.lfHeight = height;
  D3DFont* font = nullptr;
  GetFont(&font, &style, 0);
  return font ? std::make_shared<D3DMessageFont>(font) : nullptr;
}

class MessageRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kWidth, kHeight));
    ASSERT_TRUE(GDIPLUS::Initialize());
  }
  void TearDown() override {
    // The fonts are released while the device they were made on still exists, and GDI+ is shut
    // down last, in the reverse order of the set-up.
    ReleaseAllFonts();
    DestroyD3DApplication();
    ShutdownGdiplus();
  }
  testkit::ScreenWindow screen_;
};

// The frame drawn so far against its kept picture; glyph edges may differ by a
// shade between rasterisers (at most one pixel in 200).
::testing::AssertionResult FrameMatches(IDirect3DDevice9& device, const std::string& name) {
  // A colour difference of up to 24 is let pass, and 640 × 360 / 200 allows 1152 pixels to lie
  // beyond it.
  return testkit::MatchesReference(device, testkit::ReadFrame(device), kWidth, kHeight, name, 24,
                                   size_t(kWidth) * kHeight / 200);
}

TEST_F(MessageRenderTest, ATypedPageMatchesTheKeptPicture) {
  const MessageMetrics m = MessageMetricsFor(16);
  MessageView view{0, 0, int(kWidth), int(kHeight), int(kWidth), int(kHeight), 1.0};
  const MessageGeometry g = ComputeMessageGeometry(kLowerWindow, view, m);
  auto font = MakeFont(m.h);
  auto ruby = MakeFont(RubySize(m.h));
  ASSERT_TRUE(font && ruby);

  IDirect3DDevice9& device = *D3dapp->Device;
  device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
  device.SetRenderState(D3DRS_LIGHTING, 0);
  device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device.SetRenderState(D3DRS_ZENABLE, 0);
  device.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  // Ordinary alpha blending, so that the soft edges of the glyphs mix with the cleared background
  // colour instead of replacing it.
  device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device.BeginScene();

  TextState state;
  state.BeginPage(true, 0);
  // The name line, drawn at once.
  const std::vector<NameRecord> records = ReadNameRecords(nullptr, 0);
  LineRequest name;
  const std::string speaker = FormatNameLine(J(u"【%s】"), J(u"ミオ"));
  name.Source = speaker;
  name.Font = font;
  // The name is taken literally, without ruby or colour tags, and the limit of 1000 bytes is far
  // more than it needs, so it is not cut short.
  name.Escapes = false;
  name.ByteLimit = 1000;
  name.Draw = DrawMessageText;
  name.BaseColour = FindNameRecord(records, "x").Colour;
  LayoutMessageLine(name, g.Points[1].X, g.Points[1].Y, state);

  const std::string text =
      J(u"今日は{晴天/せいてん}だね。") + "[FF8040]" + J(u"散歩") + "[]" +
      J(u"に行こうか。「うん、行こう！」そう言って、二人は坂道をゆっくりと下りていった。");
  size_t position = 0;
  // Each pass lays out one line from where the last one stopped. The layout moves rq.Position on,
  // and this is copied back at the end of the pass; without that, every line would repeat the same
  // text. The loop ends with the text or after three lines.
  for (int line = 1; position < text.size() && line <= 3; ++line) {
    LineRequest rq;
    rq.Source = text;
    rq.Position = position;
    rq.Prefix = LinePrefix(text, position, line == 1);
    rq.Font = font;
    rq.RubyFont = ruby;
    rq.Typing = true;
    rq.PerChar = SecondsPerCharacter(5);
    rq.LineNumber = line;
    rq.ByteLimit = LineByteLimit(FixedColumnLimit(20, m.h, font->CellHeight()), line);
    rq.H = m.h;
    const int y = g.Points[2].Y + state.LineOffset(size_t(line - 1));
    // The ruby line starts its own height above the text line, then 2 pixels lower, so it reaches
    // slightly into it.
    rq.RubyY = y - RubySize(m.h) + 2;
    rq.Draw = DrawMessageText;
    LayoutMessageLine(rq, g.Points[2].X - m.h, y, state);
    // Added only after the line is laid out, because LineOffset for the next line builds on the
    // advances of the lines before it.
    state.AddLineAdvance(font->Height() - m.h + m.r);
    position = rq.Position;
  }
  // Half the page is due: the glyph queue types the rest later.
  state.ElapsedTyping = 0.6;
  // Draws the glyphs whose time has come by 0.6 s and leaves the others queued. The second run at
  // 100 s draws those into the same frame, so the picture shows the whole page.
  state.RunDueGlyphs();
  EXPECT_FALSE(state.AreAllGlyphsDrawn());
  state.ElapsedTyping = 100;
  state.RunDueGlyphs();
  EXPECT_TRUE(state.AreAllGlyphsDrawn());

  EXPECT_TRUE(FrameMatches(device, "message_typed_page"));
}

TEST_F(MessageRenderTest, CanvasGlyphsDrawAGreyOutlineAboveTheColouredWord) {
  auto font = MakeFont(26);
  ASSERT_TRUE(font);
  IDirect3DDevice9& device = *D3dapp->Device;
  device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  device.SetRenderState(D3DRS_LIGHTING, 0);
  device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device.SetRenderState(D3DRS_ZENABLE, 0);
  device.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device.BeginScene();
  // The last argument is the distance between the two halves: the grey outline is drawn at y = 20
  // and the coloured word 120 lower, at y = 140.
  DrawMessageGlyph(20, 20, font.get(), 0xFFFF8040, J(u"　散歩に行こう。"), 120);
  EXPECT_TRUE(FrameMatches(device, "message_canvas_halves"));
}

TEST_F(MessageRenderTest, TheCanvasPlanesShowOutlinedShadowedText) {
  auto font = MakeFont(26);
  ASSERT_TRUE(font);
  IDirect3DDevice9& device = *D3dapp->Device;
  device.SetRenderState(D3DRS_LIGHTING, 0);
  device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device.BeginScene();
  const MessageView view{0, 0, int(kWidth), int(kHeight), int(kWidth), int(kHeight), 1.0};
  const int top = 240;
  MessageCanvas canvas;
  ASSERT_TRUE(canvas.Begin(kLowerWindow, view, top));
  EXPECT_EQ(canvas.Texture()->Name, "MSG");
  // The view is 360 high and the text area starts at 240, so the coloured words lie 120 below
  // their outlines in the canvas texture.
  EXPECT_EQ(canvas.WordOffset(), int(kHeight) - top);
  DrawMessageGlyph(40, 20, font.get(), 0xFFFFFFFF, J(u"　散歩に行こう。"), canvas.WordOffset());
  DrawMessageGlyph(40, 60, font.get(), 0xFFFF8040, J(u"　") + "[40C0FF]" + J(u"夕焼け"), canvas.WordOffset());
  // Ends drawing into the canvas texture, so that the clears that follow paint the screen and
  // leave the text in the canvas alone.
  canvas.End();

  // A light band behind the text, as the window's background would be.
  device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
  D3DRECT band{0, top, int(kWidth), int(kHeight)};
  device.Clear(1, &band, D3DCLEAR_TARGET, 0xFF8090A0, 1.0f, 0);
  device.SetRenderState(D3DRS_ZENABLE, 0);
  canvas.Draw(FadeColours(0xFF8090A0, 0));
  EXPECT_TRUE(FrameMatches(device, "message_canvas_planes"));
}

}  // namespace
