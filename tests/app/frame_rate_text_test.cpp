// The frame-rate text: its figures, its text, where and how it is drawn.

#include <gtest/gtest.h>

#include "app/FrameRateText.h"
#include "app/FrameServices.h"
#include "app/FrameStep.h"
#include "app/dx/D3DFont.h"
#include "app/dx/GDIPLUS.h"
#include "tests/app/dx/DxFixture.h"

namespace {

// Checks the frame-rate overlay in two stages. The plain tests feed the helper functions with
// numbers and compare the rate, the three-line text and the 16:9 rectangle that come back. The
// fixture then runs the drawing service on a device that records its draws, with the frame-step
// globals filled in by hand in place of real frames. Fonts and globals outlive a test, so
// tear-down releases them before the base fixture and GDI+ shut down.
TEST(FrameRateText, ShortWindowsCountAsATenthOfASecond) {
  struct Case {
    int frames;
    double elapsed;
    double fps;
  };
  // An elapsed time below 0.1 s is raised to 0.1 before the division: 5 frames in 0.05 s give 5 /
  // 0.1 = 50, and zero time gives 3 / 0.1 = 30 with no division by zero.
  for (Case c : {Case{60, 1.0, 60.0}, Case{5, 0.05, 50.0}, Case{3, 0.0, 30.0}, Case{30, 0.5, 60.0}})
    EXPECT_DOUBLE_EQ(FramesPerSecond(c.frames, c.elapsed), c.fps) << c.frames << " in " << c.elapsed;
}

TEST(FrameRateText, TextNamesRateSizePresentationAndFormats) {
  EXPECT_EQ(FormatFrameRateText(59.94, 1024, 576, true, 60, "X8R8G8B8", "D24S8"),
            "FPS=59.94\r\n1024x576(Win:60Hz)\r\nX8R8G8B8(D24S8)");
  EXPECT_EQ(FormatFrameRateText(30, 1920, 1080, false, 144, "X8R8G8B8", "Unknown"),
            "FPS=30.00\r\n1920x1080(Full:144Hz)\r\nX8R8G8B8(Unknown)");
}

TEST(FrameRateText, DesignAreaIsCentredAndScaled) {
  struct Case {
    int width, height;
    win32::RECT area;
  };
  // The area is the largest 16:9 rectangle that fits: 800x600 leaves 450 rows, so 75 stay free
  // above and below. For 1366x768 the width 768 * 16 / 9 = 1365.33 is cut to 1365, and the spare
  // column stays on the right.
  for (Case c : {Case{1024, 576, {0, 0, 1024, 576}}, Case{1024, 768, {0, 96, 1024, 672}},
                 Case{1280, 720, {0, 0, 1280, 720}}, Case{800, 600, {0, 75, 800, 525}},
                 Case{1600, 900, {0, 0, 1600, 900}}, Case{1366, 768, {0, 0, 1365, 768}}}) {
    win32::RECT r = DesignArea(c.width, c.height);
    EXPECT_EQ(r.left, c.area.left) << c.width << "x" << c.height;
    EXPECT_EQ(r.top, c.area.top) << c.width << "x" << c.height;
    EXPECT_EQ(r.right, c.area.right) << c.width << "x" << c.height;
    EXPECT_EQ(r.bottom, c.area.bottom) << c.width << "x" << c.height;
  }
}

class FrameRateDrawTest : public DxTest {
 protected:
  void SetUp() override {
    DxTest::SetUp();
    ASSERT_TRUE(GDIPLUS::Initialize());
    ReleaseGlyphSheet();
  }
  void TearDown() override {
    g_showFrameRate = false;
    ReleaseFrameRateFonts();
    ReleaseAllFonts();
    ResetFrameServices();
    DxTest::TearDown();
    ShutdownGdiplus();
  }
};

TEST_F(FrameRateDrawTest, DrawsOnlyWhenShownAndSetsAlphaBlending) {
  ASSERT_EQ(SetDevice(), S_OK);
  IDirect3DDevice9* device = D3dapp->Device.get();
  device->SetRecordDraws(true);
  device->DrawRecords().clear();
  GetFrameServices().frameRate = std::make_shared<FrameRateTextService>();
  GetFrameServices().frameRate->Draw();
  EXPECT_TRUE(device->DrawRecords().empty());

  const size_t texturesBefore = D3DTextureList().Count();
  g_showFrameRate = true;
  g_fpsFrames = 30;
  g_fpsElapsed = 0.5;
  // Blending starts off, so the 1 read back below can only come from Draw.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  device->BeginScene();
  GetFrameServices().frameRate->Draw();
  device->EndScene();
  uint32_t value = 0;
  device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
  EXPECT_EQ(value, 1u);
  device->GetRenderState(D3DRS_SRCBLEND, &value);
  EXPECT_EQ(value, uint32_t(D3DBLEND_SRCALPHA));
  device->GetRenderState(D3DRS_DESTBLEND, &value);
  EXPECT_EQ(value, uint32_t(D3DBLEND_INVSRCALPHA));
  EXPECT_FALSE(device->DrawRecords().empty());
  // The two fonts are made once, not every frame: their textures are all the device gains.
  const size_t textures = D3DTextureList().Count();
  EXPECT_GT(textures, texturesBefore);
  GetFrameServices().frameRate->Draw();
  EXPECT_EQ(D3DTextureList().Count(), textures);
  ResetFrameState();
}

}  // namespace
