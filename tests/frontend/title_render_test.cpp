// The sample's title items drawn on the headless OpenGL path at half scale
// and compared with kept pictures: the normal looks with their shadows and
// the greyed gallery, the hovered button pulsing at a fixed clock with its
// overlay, the pressed button, and an effect drawn between the item layers;
// the start menu the game shows with a hovered button; the item menu of a
// gallery entry of two parts, its unseen part greyed and refused.

#include <gtest/gtest.h>

#include <filesystem>

#include "adv/AdventureState.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DFont.h"
#include "app/dx/D3DPlane.h"
#include "app/dx/GDIPLUS.h"
#include "effect/Effect.h"
#include "frontend/title/TitleData.h"
#include "frontend/title/TitleItem.h"
#include "frontend/title/TitleProcess.h"
#include "menu/ListMenu.h"
#include "menu/MenuSettings.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/ReferencePicture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/TitleDataWriter.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kTitleFrameWidth = 512, kTitleFrameHeight = 288;

// A band across the frame, added onto what is below it.
class TitleBandEffect : public CEffect {
 public:
  TitleBandEffect() : CEffect(2) {}
  bool Update(double) override { return true; }
  bool Draw() override {
    IDirect3DDevice9& device = *D3dapp->Device;
    const D3DCOLOR c = 0xFF503010u;
    const PlaneVertex band[4] = {{0, 130, 0, 1, c, 0, 0},
                                 {float(kTitleFrameWidth), 130, 0, 1, c, 1, 0},
                                 {0, 170, 0, 1, c, 0, 1},
                                 {float(kTitleFrameWidth), 170, 0, 1, c, 1, 1}};
    D3D_SetTexture(0, nullptr);
    device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device.SetFVF(D3DPlane::kFVF1);
    device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, band, sizeof(PlaneVertex));
    return true;
  }
};

class TitleRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    const fs::path sample = testkit::SourceDir() / "sample";
    fs::create_directories(testkit::ProgramFolder() / "data");
    fs::create_directories(testkit::ProgramFolder() / "bmp");
    for (const char* name : {"TitleName.dat", "TitleBalloon.dat", "TitleKey.dat", "TitleItem00.dat",
                             "TitleAnim00.dat", "TitleStart.dat", "TitleStartAnim.dat"})
      fs::copy_file(sample / "data" / name, testkit::ProgramFolder() / "data" / name,
                    fs::copy_options::overwrite_existing);
    for (int i = 0; i < 5; ++i) {
      const std::string frame = "frame" + std::to_string(i) + ".png";
      fs::copy_file(sample / "bmp" / frame, testkit::ProgramFolder() / "bmp" / frame,
                    fs::copy_options::overwrite_existing);
    }
    fs::copy(sample / "bmp" / "title", testkit::ProgramFolder() / "bmp" / "title",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kTitleFrameWidth, kTitleFrameHeight));
    // The glyphs of the item menu's entries.
    ASSERT_TRUE(GDIPLUS::Initialize());
    AdvScreen().baseScale = 0.5;
    AdvScreen().visual = win32::RECT{0, 0, int(kTitleFrameWidth), int(kTitleFrameHeight)};
    GetTitleView().shadowColorTaken = false;
    ResetTitleData();
    TitleData& data = GetTitleData();
    data.names = {"title", "room+bird", "*later"};
    data.flags = {1, 0, 0};  // the title picture seen, the room not yet
    NewTitleScreen();
  }
  void TearDown() override {
    CEffect::DeleteAll();
    ResetTitleRunState();
    CListMenu::DestroyAll();
    ReleaseTitleScreen();
    ResetTitleData();
    AdvScreen() = AdventureScreen{};
    ReleaseAllFonts();
    DestroyD3DApplication();
    ShutdownGdiplus();
  }
  // The sample's items built and their animations run out.
  static void Build() {
    ASSERT_TRUE(LoadTitleItems("TitleItem00", "TitleAnim00"));
    AdvanceTitle(2.0);
  }
  // One frame drawn over a dusky background.
  std::vector<uint32_t> Draw(int32_t hovered, int32_t decided, double clock) {
    CTitleScreen& title = *TitleScreen();
    title.hovered = hovered, title.decided = decided, title.clock = clock;
    IDirect3DDevice9& device = *D3dapp->Device;
    device.BeginScene();
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF486078u, 1.0f, 0);
    DrawTitle();
    std::vector<uint32_t> frame = testkit::ReadFrame(device);
    device.EndScene();
    return frame;
  }
  ::testing::AssertionResult Matches(const std::vector<uint32_t>& frame, const char* name) {
    return testkit::MatchesReference(*D3dapp->Device, frame, kTitleFrameWidth, kTitleFrameHeight, name, 8,
                                     40);
  }
  testkit::ScreenWindow screen_;
};

TEST_F(TitleRenderTest, TheSampleItemsInTheirNormalLooks) {
  Build();
  const std::vector<uint32_t> frame = Draw(-1, -1, 0);
  // Two buttons, the seen thumbnail and the locked cell of the unseen room.
  ASSERT_EQ(TitleScreen()->items.size(), 4u);
  EXPECT_TRUE(Matches(frame, "title_items_normal"));
}

TEST_F(TitleRenderTest, TheHoveredButtonPulsesAtAFixedClockAndThePressedOneSinks) {
  Build();
  EXPECT_TRUE(Matches(Draw(0, -1, 0.2), "title_items_hovered"));
  EXPECT_TRUE(Matches(Draw(0, 1, 0.2), "title_items_pressed"));
}

TEST_F(TitleRenderTest, ALetterboxedVisualAreaClearsTheWholeTargetToBlackFirst) {
  IDirect3DDevice9& device = *D3dapp->Device;
  for (const bool letterbox : {false, true}) {
    SCOPED_TRACE(letterbox ? "letterbox" : "visual area at the origin");
    AdvScreen().visual = letterbox ? win32::RECT{16, 0, 496, 288} : win32::RECT{0, 0, 512, 288};
    device.BeginScene();
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    DrawTitle();
    const std::vector<uint32_t> frame = testkit::ReadFrame(device);
    device.EndScene();
    ASSERT_EQ(frame.size(), size_t(kTitleFrameWidth * kTitleFrameHeight));
    EXPECT_EQ(frame[kTitleFrameWidth * 100 + 4] & 0xFFFFFFu, letterbox ? 0u : 0xFFFFFFu);
  }
}

TEST_F(TitleRenderTest, EffectsAreDrawnBetweenTheLowerAndTheUpperLayers) {
  Build();
  // One more gallery cell on layer 9, above the effects.
  testkit::TitleItemSpec upper;
  upper.id = 7, upper.layer = 9, upper.flags = 1, upper.pictures[0] = "thumbs";
  upper.cellWidth = 96, upper.cellHeight = 54, upper.sourceX[0] = 96, upper.x = 300, upper.y = 270;
  testkit::WriteBytes(testkit::ProgramFolder() / "data" / "TitleItemUp.dat",
                      testkit::TitleItemBytes({upper}));
  ASSERT_TRUE(LoadTitleItems("TitleItemUp", ""));
  new TitleBandEffect();  // the table owns it
  AdvanceTitle(0.01);     // an effect draws once it has been updated
  EXPECT_TRUE(Matches(Draw(-1, -1, 0), "title_items_effect"));
}

TEST_F(TitleRenderTest, TheStartMenuWithItsSecondButtonHovered) {
  ASSERT_TRUE(LoadTitleItems("TitleStart", "TitleStartAnim"));
  AdvanceTitle(2.0);
  // The background and four buttons.
  ASSERT_EQ(TitleScreen()->items.size(), 5u);
  EXPECT_TRUE(Matches(Draw(2, -1, 0.2), "title_start_hovered"));
}

TEST_F(TitleRenderTest, TheItemMenuGreysAndRefusesAnUnseenPart) {
  GetTitleData().flags = {1, 1, 0};  // of "room+bird" only the room was seen
  OpenItemMenu(1, {"Room", "Bird"});
  ASSERT_TRUE(TitleItemMenuOpen());
  CListMenu* menu = CListMenu::Active();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->items.size(), 2u);
  EXPECT_EQ(menu->items[0].color, 0xFFFFFFFFu);
  EXPECT_EQ(menu->items[1].color, kTitleItemMenuGrey);
  EXPECT_NE(menu->items[1].flags & list_item_flag::kUnselectable, 0u);
  // The unseen part stays refused; the seen one closes the menu and is the choice.
  EXPECT_EQ(menu->Notify(list_notify::kDecide, 1), 1);
  EXPECT_TRUE(TitleItemMenuOpen());
  EXPECT_EQ(menu->Notify(list_notify::kDecide, 0), 1);
  EXPECT_FALSE(TitleItemMenuOpen());
  EXPECT_EQ(TitleItemMenuChoice(), 0);
  // Cancelled, the menu latches the right button so the same release opens nothing else.
  OpenItemMenu(1, {"Room", "Bird"});
  ASSERT_NE(CListMenu::Active(), nullptr);
  CListMenu::Active()->Notify(list_notify::kCancel, 0);
  EXPECT_FALSE(TitleItemMenuOpen());
  EXPECT_TRUE(TitleScreen()->rightLatch);
}

// The gallery entry of two pictures opens its item menu framed by the picture folder's frame: its
// pictures were looked for beside the program, so the list stood as bare text over the entry.
TEST_F(TitleRenderTest, TheItemMenuStandsInItsFrame) {
  Build();
  // The menus centre themselves on this picture, half the design size.
  MenuSettings& settings = GetMenuSettings();
  const MenuSettings saved = settings;
  settings.logicalWidth = int(kTitleFrameWidth);
  settings.logicalHeight = int(kTitleFrameHeight);
  settings.screenArea = win32::RECT{0, 0, int(kTitleFrameWidth), int(kTitleFrameHeight)};
  settings.screenScale = double(kTitleFrameWidth) / 1024.0;
  GetTitleData().flags = {1, 3, 0};
  OpenItemMenu(1, {"The room", "The bird"});
  ASSERT_TRUE(TitleItemMenuOpen());
  ASSERT_NE(CListMenu::Active(), nullptr);
  EXPECT_TRUE(CListMenu::Active()->frame[0]) << "the item menu has no frame";
  CTitleScreen& title = *TitleScreen();
  title.hovered = -1, title.decided = -1, title.clock = 0;
  IDirect3DDevice9& device = *D3dapp->Device;
  device.BeginScene();
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF486078u, 1.0f, 0);
  DrawTitle();
  CListMenu::DrawAll();
  const std::vector<uint32_t> frame = testkit::ReadFrame(device);
  device.EndScene();
  settings = saved;
  EXPECT_TRUE(Matches(frame, "title_item_menu"));
}

}  // namespace
