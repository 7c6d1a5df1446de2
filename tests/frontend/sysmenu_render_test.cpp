// The "SystemMenu" process on the headless OpenGL path: the frozen frame
// drawn blurred at about half brightness on black, and black alone when
// there is no device to copy from; a Yes/No box over the sample room and
// over black compared with kept pictures; the frozen frame after a device
// reset.

#include <gtest/gtest.h>

#include <cmath>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DFont.h"
#include "app/dx/D3DPlane.h"
#include "app/dx/GDIPLUS.h"
#include "foundation/StringCast.h"
#include "frontend/sysmenu/MessageBox.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "frontend/sysmenu/Toplevel.h"
#include "menu/Menu2Font.h"
#include "menu/Menu2Widgets.h"
#include "menu/MenuSettings.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/HeadlessDevice.h"
#include "tests/testkit/ReferencePicture.h"
#include "tests/testkit/Sandbox.h"

using namespace sysmenu;

namespace {

constexpr uint32_t kRenderWidth = 64, kRenderHeight = 48;

/// Services with every flag on and no movie: the box is drawn in the game.
class RenderServices : public SysMenuServices {
 public:
  bool SystemFlag(int n) override { return n != 7; }
  bool MoviePlaying() override { return false; }
  void PlaySound(const char*) override {}
  void ResetMouseButtons() override {}
  win32::HWND MainWindow() override { return nullptr; }
};

class SysMenuRenderTest : public ::testing::Test {
 protected:
  void SetUp() override { SetSysMenuServices(std::make_shared<RenderServices>()); }
  void TearDown() override {
    CloseAllMenus();
    SetSysMenuServices(nullptr);
    if (D3dapp) DestroyD3DApplication();
  }
  testkit::ScreenWindow screen_;
};

int Channel(uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); }

TEST_F(SysMenuRenderTest, AYesNoBoxFreezesTheSceneAtHalfBrightness) {
  ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kRenderWidth, kRenderHeight));
  IDirect3DDevice9& device = *D3dapp->Device;
  device.BeginScene();
  // The scene: a flat colour, so the blur leaves only the darkening.
  device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFC08040u, 1.0f, 0);
  PushToplevelMenu(std::make_shared<messagebox_t>(false, "Q", nullptr, 4, nullptr));
  auto process = FindToplevelProcess();
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->HasBackground());
  process->Draw();
  const std::vector<uint32_t> frame = testkit::ReadFrame(device);
  device.EndScene();
  ASSERT_EQ(frame.size(), size_t(kRenderWidth * kRenderHeight));
  const double kept = 1.0 - std::pow(223.0 / 255.0, 5);
  // The middle, away from the edges the spread lets in black at.
  const uint32_t pixel = frame[(kRenderHeight / 2) * kRenderWidth + kRenderWidth / 2];
  EXPECT_NEAR(Channel(pixel, 16), 0xC0 * kept, 6);
  EXPECT_NEAR(Channel(pixel, 8), 0x80 * kept, 6);
  EXPECT_NEAR(Channel(pixel, 0), 0x40 * kept, 6);
}

TEST_F(SysMenuRenderTest, WithoutACopyTheMenusStandOnBlack) {
  // No device at all: no background, and drawing fails nothing.
  PushToplevelMenu(std::make_shared<messagebox_t>(false, "Q", nullptr, 4, nullptr));
  auto process = FindToplevelProcess();
  ASSERT_TRUE(process);
  EXPECT_FALSE(process->HasBackground());
  EXPECT_EQ(process->Draw(), 1);
}

// The frame's plane and texture are kept between openings; each opening still copies the frame it opens on.
TEST_F(SysMenuRenderTest, ReopeningCopiesTheNewFrameIntoTheKeptPlane) {
  ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kRenderWidth, kRenderHeight));
  IDirect3DDevice9& device = *D3dapp->Device;
  const double kept = 1.0 - std::pow(223.0 / 255.0, 5);
  const D3DPlane* first = nullptr;
  size_t textures = 0;
  for (const uint32_t scene : {0xFFC08040u, 0xFF20A0E0u, 0xFFC08040u}) {
    device.BeginScene();
    device.Clear(0, nullptr, D3DCLEAR_TARGET, scene, 1.0f, 0);
    PushToplevelMenu(std::make_shared<messagebox_t>(false, "Q", nullptr, 4, nullptr));
    auto process = FindToplevelProcess();
    ASSERT_TRUE(process);
    ASSERT_TRUE(process->HasBackground());
    if (!first) first = process->background.get(), textures = D3DTextureList().Count();
    EXPECT_EQ(process->background.get(), first);
    EXPECT_EQ(D3DTextureList().Count(), textures);
    process->Draw();
    const std::vector<uint32_t> frame = testkit::ReadFrame(device);
    device.EndScene();
    const uint32_t pixel = frame[(kRenderHeight / 2) * kRenderWidth + kRenderWidth / 2];
    for (int shift : {16, 8, 0}) EXPECT_NEAR(Channel(pixel, shift), Channel(scene, shift) * kept, 6) << shift;
    process.reset();
    CloseAllMenus();
    ASSERT_FALSE(FindToplevelProcess());
  }
}

// The idle plane goes with a device reset and with the device; a new back buffer size gets a plane of its own.
TEST_F(SysMenuRenderTest, TheKeptPlaneGoesWithAResetAndWithTheDevice) {
  for (int round = 0; round < 2; ++round) {
    testkit::ScreenWindow screen;
    ASSERT_TRUE(testkit::StartDrawingApplication(screen, kRenderWidth, kRenderHeight));
    const size_t planes = D3DPlaneList().Count(), textures = D3DTextureList().Count();
    PushToplevelMenu(std::make_shared<messagebox_t>(false, "Q", nullptr, 4, nullptr));
    CloseAllMenus();
    EXPECT_EQ(D3DPlaneList().Count(), planes + 1);
    EXPECT_EQ(D3DTextureList().Count(), textures + 1);
    ASSERT_EQ(D3dapp->Reset(nullptr), S_OK);
    EXPECT_EQ(D3DPlaneList().Count(), planes);
    EXPECT_EQ(D3DTextureList().Count(), textures);

    // A smaller back buffer: the kept plane of the old size is not used.
    PushToplevelMenu(std::make_shared<messagebox_t>(false, "Q", nullptr, 4, nullptr));
    CloseAllMenus();
    D3dapp->PresentParameters.BackBufferWidth = kRenderWidth / 2;
    PushToplevelMenu(std::make_shared<messagebox_t>(false, "Q", nullptr, 4, nullptr));
    D3dapp->PresentParameters.BackBufferWidth = kRenderWidth;
    auto process = FindToplevelProcess();
    ASSERT_TRUE(process && process->HasBackground());
    EXPECT_EQ(process->background->Width, int32_t(kRenderWidth / 4));
    EXPECT_EQ(process->background->ScaleX, 2.0f);
    EXPECT_EQ(D3DPlaneList().Count(), planes + 1);
    process.reset();
    CloseAllMenus();
    // The device's end takes the kept plane with it; the next device's first opening makes one afresh.
    DestroyD3DApplication();
    EXPECT_EQ(D3DPlaneList().Count(), 0u);
  }
}

// ---- the box itself, over the sample room and over black ----

constexpr uint32_t kPictureWidth = 320, kPictureHeight = 180;

class SysMenuPictureTest : public SysMenuRenderTest {
 protected:
  void SetUp() override {
    SysMenuRenderTest::SetUp();
    ASSERT_TRUE(GDIPLUS::Initialize());
    // The sample's frame pictures give the box its look; the room is the scene below it.
    for (int i = 0; i < 6; ++i) {
      const std::string name = "frame" + std::to_string(i) + ".png";
      testkit::WriteBytes(testkit::ProgramFolder() / "bmp" / name,
                          testkit::ReadBytes(testkit::SourceDir() / "sample" / "bmp" / name));
    }
    ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kPictureWidth, kPictureHeight));
    MenuSettings& settings = GetMenuSettings();
    saved_ = settings;
    settings.logicalWidth = int(kPictureWidth);
    settings.logicalHeight = int(kPictureHeight);
    settings.screenArea = win32::RECT{0, 0, int(kPictureWidth), int(kPictureHeight)};
    settings.screenScale = double(kPictureWidth) / 1024.0;
    D3dapp->Device->BeginScene();
  }
  void TearDown() override {
    CloseAllMenus();
    room_.reset();
    GetMenuSettings() = saved_;
    ReleaseAllFonts();
    SysMenuRenderTest::TearDown();
    ShutdownGdiplus();
  }
  /// The sample room drawn over the whole back buffer.
  void DrawRoom() {
    IDirect3DDevice9& device = *D3dapp->Device;
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    if (!room_) {
      room_ = std::make_shared<D3DPlane>();
      const std::string path = (testkit::SourceDir() / "sample" / "bmp" / "visual" / "room.png").string();
      ASSERT_EQ(room_->LoadTexture(path.c_str(), 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), S_OK);
      room_->ScaleX = float(kPictureWidth) / float(room_->Width);
      room_->ScaleY = float(kPictureHeight) / float(room_->Height);
      room_->Flags |= D3DPlane::kPositionDirty;
    }
    device.SetRenderState(D3DRS_LIGHTING, 0);
    device.SetRenderState(D3DRS_ZENABLE, 0);
    room_->Draw(false);
  }
  /// The frame as the frame step draws it with a menu open: the process, then the widgets.
  std::vector<uint32_t> DrawMenus() {
    auto process = FindToplevelProcess();
    EXPECT_TRUE(process);
    if (process) process->Draw();
    menu2::CWidgets::Instance().Update(1.0 / 60);
    menu2::CWidgets::Instance().DrawAll();
    std::vector<uint32_t> pixels = testkit::ReadFrame(*D3dapp->Device);
    for (uint32_t& p : pixels) p |= 0xFF000000u;
    return pixels;
  }
  static std::string Question() { return sjis("タイトルに戻りますか？"); }
  static double Brightness(const std::vector<uint32_t>& pixels, int x0, int y0, int x1, int y1) {
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x, ++n) {
        const uint32_t p = pixels[size_t(y) * kPictureWidth + size_t(x)];
        sum += Channel(p, 16) + Channel(p, 8) + Channel(p, 0);
      }
    return n ? sum / n : 0;
  }

  std::shared_ptr<D3DPlane> room_;
  MenuSettings saved_;
};

TEST_F(SysMenuPictureTest, AYesNoBoxOverTheSampleRoomMatchesTheKeptPicture) {
  DrawRoom();
  const std::vector<uint32_t> room = testkit::ReadFrame(*D3dapp->Device);
  DrawRoom();
  PushToplevelMenu(std::make_shared<messagebox_t>(false, Question().c_str(), nullptr, 4, nullptr));
  ASSERT_TRUE(FindToplevelProcess()->HasBackground());
  const std::vector<uint32_t> pixels = DrawMenus();
  // A strip along the top, away from the box: the room at about half its brightness.
  const double kept = 1.0 - std::pow(223.0 / 255.0, 5);
  EXPECT_NEAR(Brightness(pixels, 8, 4, 312, 24) / Brightness(room, 8, 4, 312, 24), kept, 0.06);
  EXPECT_TRUE(testkit::MatchesReference(*D3dapp->Device, pixels, kPictureWidth, kPictureHeight,
                                        "sysmenu_yes_no_box_over_room", 24, pixels.size() / 200));
}

TEST_F(SysMenuPictureTest, WhenTheCaptureFailsTheBoxStandsOnBlack) {
  DrawRoom();
  // A back buffer too small to halve: nothing is copied.
  const uint32_t width = D3dapp->PresentParameters.BackBufferWidth;
  D3dapp->PresentParameters.BackBufferWidth = 1;
  PushToplevelMenu(std::make_shared<messagebox_t>(false, Question().c_str(), nullptr, 4, nullptr));
  D3dapp->PresentParameters.BackBufferWidth = width;
  ASSERT_FALSE(FindToplevelProcess()->HasBackground());
  const std::vector<uint32_t> pixels = DrawMenus();
  EXPECT_EQ(Brightness(pixels, 8, 4, 312, 24), 0.0);
  EXPECT_TRUE(testkit::MatchesReference(*D3dapp->Device, pixels, kPictureWidth, kPictureHeight,
                                        "sysmenu_yes_no_box_over_black", 24, pixels.size() / 200));
}

TEST_F(SysMenuPictureTest, TheFrozenFrameOutlivesADeviceReset) {
  DrawRoom();
  const std::vector<uint32_t> room = testkit::ReadFrame(*D3dapp->Device);
  DrawRoom();
  PushToplevelMenu(std::make_shared<messagebox_t>(false, "Q", nullptr, 4, nullptr));
  D3dapp->Device->EndScene();
  // A display-mode switch resets the device; the captured frame is restored with it.
  ASSERT_EQ(D3dapp->Reset(nullptr), S_OK);
  D3dapp->Device->BeginScene();
  D3dapp->Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
  const std::vector<uint32_t> pixels = DrawMenus();
  const double kept = 1.0 - std::pow(223.0 / 255.0, 5);
  EXPECT_NEAR(Brightness(pixels, 8, 4, 312, 24) / Brightness(room, 8, 4, 312, 24), kept, 0.06);
}

}  // namespace
