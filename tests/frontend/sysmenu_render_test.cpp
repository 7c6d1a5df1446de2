// The "SystemMenu" process on the headless OpenGL path: the frozen frame
// drawn blurred at about half brightness on black, and black alone when
// there is no device to copy from.

#include <gtest/gtest.h>

#include <cmath>

#include "app/dx/D3DApplication.h"
#include "frontend/sysmenu/MessageBox.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "frontend/sysmenu/Toplevel.h"
#include "tests/testkit/AppDevice.h"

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

}  // namespace
