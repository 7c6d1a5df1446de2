// The backlog drawn on the headless OpenGL path: darkened screen, four rows
// with a name line, the highlighted row, scroll buttons and thumb from a
// "frame4" picture, and the voice marks; compared with a kept picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "adv/AdventureServices.h"
#include "adv/D3DMessageFont.h"
#include "adv/MessageTextLayout.h"
#include "adv/MessageWindow.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DFont.h"
#include "app/dx/D3DPlane.h"
#include "app/dx/GDIPLUS.h"
#include "foundation/TextEncoding.h"
#include "tests/adv/ReadingFakes.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/ReferencePicture.h"

namespace {

constexpr uint32_t kWidth = 640, kHeight = 360;

std::string J(const char16_t* text) { return WideToMultiByte(text, -1); }

class FontSeams : public FakeReadingSeams {
 public:
  std::shared_ptr<const MessageFont> BacklogFont(const FontStyle*) override { return font; }
  int MessageFontSize() override { return 16; }
  std::shared_ptr<const MessageFont> BacklogRubyFont() override { return ruby; }
  bool Frame4Size(int& w, int& h) override { return ReadingSeams::Frame4Size(w, h); }
  std::shared_ptr<const MessageFont> font, ruby;
};

class BacklogRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kWidth, kHeight));
    ASSERT_TRUE(GDIPLUS::Initialize());
    Adv() = AdventureState{};
    AdvScreen().width = kWidth;
    AdvScreen().height = kHeight;
    AdvScreen().visual = {0, 0, int32_t(kWidth), int32_t(kHeight)};
    ClearBacklog();
    SetReadingSeams(&seams_);
  }
  void TearDown() override {
    ClearBacklog();
    SetReadingSeams(nullptr);
    seams_.font.reset();
    seams_.ruby.reset();
    ReleaseAllFonts();
    DestroyD3DApplication();
    ShutdownGdiplus();
  }
  // A backlog of one line, opened over a page that waits.
  static void OpenOneLine() {
    BacklogAddLine(J(u"ページの文。"));
    BacklogCommit();
    Adv().pageWait = true;
    OpenBacklog(false);
  }
  // The rows' font: the message font at 16 pixels.
  bool UseMessageFont() {
    seams_.font = MessageFontOf(MessageMetricsFor(16).h);
    return seams_.font != nullptr;
  }
  static std::shared_ptr<const MessageFont> MessageFontOf(int height) {
    FontStyle style = g_fontTable[kFaceMsGothic][kVariantNormal];
    style.LogFont.lfHeight = height;
    D3DFont* font = nullptr;
    GetFont(&font, &style, 0);
    return font ? std::make_shared<D3DMessageFont>(font) : nullptr;
  }
  testkit::ScreenWindow screen_;
  FontSeams seams_;
};

TEST_F(BacklogRenderTest, AnOpenBacklogMatchesTheKeptPicture) {
  IDirect3DDevice9& device = *D3dapp->Device;
  // "frame4": the thumb in the upper left quarter (light caps, grey body), the down and up arrows' cells
  // in the lower half (blue and green).
  testkit::WritePicture(testkit::ProgramFolder() / "bmp" / "frame4.png", device, 32, 64, [](uint32_t x, uint32_t y) {
    if (y < 32) return x < 16 ? (y < 8 || y >= 24 ? 0xFFE0E0E0u : 0xFF808080u) : 0x00000000u;
    return x < 16 ? 0xFF3060F0u : 0xFF30C060u;
  });
  ASSERT_TRUE(UseMessageFont());

  for (int i = 0; i < 7; ++i) {
    if (i % 2) BacklogSetName(J(u"ミオ"));
    if (i == 5) BacklogAddVoice("mi001");
    BacklogAddLine(J(u"ページ") + std::to_string(i) + J(u"の文。[FF8040]色[]も。"));
    BacklogCommit();
  }
  Adv().pageWait = true;
  OpenBacklog(false);
  ASSERT_TRUE(IsBacklogShown());
  ScrollBacklogTo(2);
  Backlog().view->selected = 1;
  ASSERT_TRUE(Backlog().view->thumb.present);

  device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF806040, 1.0f, 0);
  device.SetRenderState(D3DRS_LIGHTING, 0);
  device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device.BeginScene();
  DrawBacklog();
  device.EndScene();
  // The darkened view and the rows went through the page texture, drawn once until the rows change.
  EXPECT_TRUE(Backlog().view->pageRendered);
  EXPECT_TRUE(testkit::MatchesReference(device, testkit::ReadFrame(device), kWidth, kHeight, "backlog_open", 24,
                                        size_t(kWidth) * kHeight / 200));
}

// The backlog's frame and page are device objects held by statics: the device's end empties them, and the
// next device makes them anew (no holder draws with, or frees again, what the old device freed), its page
// showing the darkened view again though the rows did not change.
TEST_F(BacklogRenderTest, TheDevicesEndTakesBackTheBacklogsPicturesAndTheNextMakesThemAnew) {
  testkit::WritePicture(testkit::ProgramFolder() / "bmp" / "frame4.png", *D3dapp->Device, 32, 64,
                        [](uint32_t, uint32_t) { return 0xFF808080u; });
  size_t made[2] = {};
  for (size_t& count : made) {
    const bool first = &count == made;
    SCOPED_TRACE(first ? "the first device" : "the next device");
    ASSERT_TRUE(UseMessageFont());
    const size_t before = D3DTextureList().Count();
    if (first) OpenOneLine();
    IDirect3DDevice9& device = *D3dapp->Device;
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF806040, 1.0f, 0);
    device.SetRenderState(D3DRS_LIGHTING, 0);
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device.BeginScene();
    DrawBacklog();
    const std::vector<uint32_t> frame = testkit::ReadFrame(device);
    device.EndScene();
    ASSERT_TRUE(Backlog().view->pageRendered);
    count = D3DTextureList().Count() - before;
    // Left of the rows, half way down: the view darkened by half, not an empty page.
    const uint32_t red = frame[size_t(kHeight / 2) * kWidth + 2] >> 16 & 0xFF;
    EXPECT_NEAR(int(red), 0x40, 0x10);
    // The font goes with the device; the backlog's pictures are left to the device's end.
    seams_.font.reset();
    DestroyD3DApplication();
    ASSERT_TRUE(testkit::StartApplication(kWidth, kHeight, screen_.window));
  }
  EXPECT_GT(made[0], 0u) << "the frame and the page were made";
  EXPECT_EQ(made[1], made[0]) << "the next device made them again";
}

// The page is drawn with the backlog's visibility as its alpha, the rest of its colour kept: its plane's
// vertices carry it as the view fades in.
TEST_F(BacklogRenderTest, ThePageCarriesTheVisibilityAsItsAlpha) {
  IDirect3DDevice9& device = *D3dapp->Device;
  ASSERT_TRUE(UseMessageFont());
  OpenOneLine();
  ASSERT_TRUE(IsBacklogShown());
  // The first vertex's colour of the page's plane.
  auto pageColour = [] {
    uint32_t colour = 0;
    D3DPlaneList().ForEach([&](D3DResettable& r) {
      auto* plane = dynamic_cast<D3DPlane*>(&r);
      if (!plane || plane->Name != "BACK MSG PAGE" || !plane->VertexBuffer) return true;
      void* vertices = nullptr;
      if (SUCCEEDED(plane->VertexBuffer->Lock(0, 0, &vertices, 0))) {
        std::memcpy(&colour, static_cast<const uint8_t*>(vertices) + 16, 4);
        plane->VertexBuffer->Unlock();
      }
      return false;
    });
    return colour;
  };
  for (const double left : {0.15, 0.05, 0.0}) {
    Backlog().view->fadeLeft = left;
    device.BeginScene();
    DrawBacklog();
    device.EndScene();
    ASSERT_TRUE(Backlog().view->pageRendered);
    EXPECT_EQ(pageColour(), uint32_t(Backlog().visibility) << 24 | 0xFFFFFFu) << left;
  }
}

// The darkened screen behind the rows is the screen as it was, unstretched: the page texture is larger
// than the view (a power-of-two square), and the view was stretched over all of it, so the top third of the
// screen filled the whole backlog.
TEST_F(BacklogRenderTest, TheScreenBehindTheRowsKeepsItsPlace) {
  IDirect3DDevice9& device = *D3dapp->Device;
  ASSERT_TRUE(UseMessageFont());
  OpenOneLine();
  ASSERT_TRUE(IsBacklogShown());
  // The screen as the backlog finds it: red above its middle, green below.
  device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFC00000, 1.0f, 0);
  const D3DRECT lower{0, int32_t(kHeight / 2), int32_t(kWidth), int32_t(kHeight)};
  device.Clear(1, &lower, D3DCLEAR_TARGET, 0xFF00C000, 1.0f, 0);
  device.BeginScene();
  DrawBacklog();
  device.EndScene();
  const std::vector<uint32_t> frame = testkit::ReadFrame(device);
  ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight);
  // The left edge, clear of the rows' text and of the scroll parts on the right.
  auto red = [&](uint32_t y) { return int(frame[size_t(y) * kWidth + 2] >> 16 & 0xFF); };
  auto green = [&](uint32_t y) { return int(frame[size_t(y) * kWidth + 2] >> 8 & 0xFF); };
  for (uint32_t y : {4u, kHeight / 2 - 4}) {
    EXPECT_GT(red(y), 30) << "row " << y;
    EXPECT_EQ(green(y), 0) << "row " << y;
  }
  for (uint32_t y : {kHeight / 2 + 4, kHeight - 4}) {
    EXPECT_EQ(red(y), 0) << "row " << y;
    EXPECT_GT(green(y), 30) << "row " << y;
  }
}

// The ruby of a row stands over that row's own line, in the window's small ruby font: a ruby group in the
// third row changes nothing but a strip of the third row's band as tall as the ruby (the ruby of every row
// was drawn at the top of the view, over the first row's name, in the rows' own font).
TEST_F(BacklogRenderTest, ARowsRubyStandsOverItsOwnLine) {
  IDirect3DDevice9& device = *D3dapp->Device;
  ASSERT_TRUE(UseMessageFont());
  const int h = MessageMetricsFor(16).h;
  seams_.ruby = MessageFontOf(RubySize(h));
  ASSERT_TRUE(seams_.ruby);
  auto draw = [&](const std::string& third) {
    ClearBacklog();
    for (int i = 0; i < 3; ++i) {
      BacklogSetName(J(u"ミオ"));
      BacklogAddLine(i == 2 ? third : J(u"ページの文。"));
      BacklogCommit();
    }
    Adv().pageWait = true;
    OpenBacklog(false);
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF806040, 1.0f, 0);
    device.BeginScene();
    DrawBacklog();
    device.EndScene();
    return testkit::ReadFrame(device);
  };
  const std::vector<uint32_t> plain = draw(J(u"今日は晴天だね。"));
  const std::vector<uint32_t> ruby = draw(J(u"今日は{晴天/せいてん}だね。"));
  ASSERT_EQ(plain.size(), ruby.size());
  const uint32_t rowHeight = kHeight / 4;
  size_t inRow = 0, elsewhere = 0;
  uint32_t top = kHeight, bottom = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] == ruby[i]) continue;
    const uint32_t y = uint32_t(i / kWidth);
    (y >= 2 * rowHeight && y < 3 * rowHeight ? inRow : elsewhere) += 1;
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  EXPECT_GT(inRow, 20u) << "no ruby drawn in its row";
  EXPECT_EQ(elsewhere, 0u) << "ruby pixels outside its row";
  // The glyphs with their shadow and outline: a few rows more than the ruby's size.
  EXPECT_LE(int(bottom - top), RubySize(h) + 6) << "the ruby is not drawn in the small ruby font";
}

}  // namespace
