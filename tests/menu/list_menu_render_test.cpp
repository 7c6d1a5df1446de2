// A list menu with its hint balloon rendered on the headless OpenGL path and
// compared with a kept reference picture.


#include "platform/dinput/KeyCodes.h"
#include "tests/menu/MenuFixture.h"
#include "tests/testkit/HeadlessDevice.h"
#include "tests/testkit/ReferencePicture.h"

namespace {

constexpr uint32_t kWidth = 320, kHeight = 200;

class ListMenuRenderTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    DestroyD3DApplication();
    ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kWidth, kHeight));
    MenuSettings& settings = GetMenuSettings();
    settings.logicalWidth = int(kWidth);
    settings.logicalHeight = int(kHeight);
    settings.screenArea = win32::RECT{0, 0, int(kWidth), int(kHeight)};
    settings.standardFontHeight = 16;
  }
  void TearDown() override {
    ResetModules();
    ReleaseAllFonts();
    MenuTest::TearDown();
  }

  // A frame with visible structure: a checker background, grey edges, light corners with a dark rim, and a
  // scroll sheet whose quadrants differ.
  static std::string WriteLookingFrame() {
    WriteImage("bmp/frame0.png", 16, 16,
               [](uint32_t x, uint32_t y) { return ((x / 4 + y / 4) % 2) ? 0xFF283850u : 0xFF203048u; });
    WriteImage("bmp/frame1.png", 16, 16,
               [](uint32_t x, uint32_t) { return x % 8 < 2 ? 0xFF606880u : 0xFFA0A8C0u; });
    WriteImage("bmp/frame2.png", 16, 16,
               [](uint32_t, uint32_t y) { return y % 8 < 2 ? 0xFF606880u : 0xFFA0A8C0u; });
    WriteImage("bmp/frame3.png", 16, 16, [](uint32_t x, uint32_t y) {
      return (x == 0 || y == 0 || x == 15 || y == 15) ? 0xFF404860u : 0xFFD0D8F0u;
    });
    WriteImage("bmp/frame4.png", 32, 32, [](uint32_t x, uint32_t y) {
      if (y < 16) return x < 16 ? 0xFFF0C040u : 0xFFC09030u;  // caps, thumb body
      return x < 16 ? 0xFF40F0C0u : 0xFF40C0F0u;              // down mark, up mark
    });
    return (testkit::ProgramFolder() / "bmp" / "frame.png").string();
  }
  // 4 × 4 cells of 8 × 8: a rounded-looking white box with a dark rim and a tail in column 3.
  static void WriteLookingBalloon() {
    WriteImage("bmp/balloon.png", 32, 32, [](uint32_t x, uint32_t y) -> uint32_t {
      if (x >= 24) {
        if (y >= 16) return 0;
        const int half = int(16 - y) / 4;  // the tail narrows downwards
        return std::abs(int(x) - 28) <= half ? 0xFFFFFFF0u : 0u;
      }
      if (y >= 24) return 0;
      const bool rim = x == 0 || y == 0 || x == 23 || y == 23;
      return rim ? 0xFF303030u : 0xFFFFFFF0u;
    });
  }

  testkit::ScreenWindow screen_;
};

TEST_F(ListMenuRenderTest, AMenuWithItsHintBalloonMatchesTheKeptPicture) {
  CListMenu::SetDefaultFrame(WriteLookingFrame().c_str());
  WriteLookingBalloon();
  Recorder r;
  auto menu = CListMenu::Create(40, 30, 150, 96, 24, r.Callback(), nullptr, list_style::kNoInputBlock);
  ASSERT_NE(menu, nullptr);
  const char* texts[] = {"New game", "Continue", "[ff8080]Options", "Gallery", "Quit"};
  for (const char* text : texts) {
    CListMenuItem item;
    item.text = text;
    item.annotation = "Start over/from the top";
    item.flags = text[0] == 'Q' ? list_item_flag::kRightAligned : 0;
    menu->AddItem(item);
  }
  menu->Activate();
  menu->MoveCursor(1);
  for (int i = 0; i < 6; ++i) Step(0.1);
  ASSERT_NE(ListMenus().hint, nullptr);
  ListMenus().sinceCursorMoved = 0;  // the bar at full strength

  IDirect3DDevice9& device = *D3dapp->Device;
  device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
  device.SetRenderState(D3DRS_LIGHTING, 0);
  device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device.BeginScene();
  CBalloon::ClearDrawnMarks();
  CListMenu::DrawAll();
  CBalloon::DrawAll();
  std::vector<uint32_t> pixels = testkit::ReadFrame(device);
  ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
  for (uint32_t& p : pixels) p |= 0xFF000000u;

  // Antialiased glyph edges may differ by a little between rasteriser builds; the picture must not.
  EXPECT_TRUE(testkit::MatchesReference(device, pixels, kWidth, kHeight, "list_menu_with_balloon", 24,
                                        pixels.size() / 200));
}

}  // namespace
