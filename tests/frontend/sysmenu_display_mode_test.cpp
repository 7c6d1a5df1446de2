// The system menu's display-mode entry on the program's own window, device
// and frame: it names the mode the display is in each time the frame draws
// the menu, after a switch made any way, and after a switch that failed and
// fell back to the mode it left.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/DialogBox.h"
#include "app/FrameServices.h"
#include "app/FrameStep.h"
#include "app/MainSettings.h"
#include "app/MainWindow.h"
#include "app/SettingQueries.h"
#include "app/StartupServices.h"
#include "app/dx/D3DApplication.h"
#include "foundation/StringCast.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "frontend/sysmenu/SystemMenu.h"
#include "frontend/sysmenu/Toplevel.h"
#include "menu/Menu2FrameService.h"
#include "platform/win32/Message.h"
#include "platform/win32/Shell.h"
#include "platform/win32/Window.h"
#include "tests/testkit/AppDevice.h"

using namespace sysmenu;

namespace {

constexpr uint32_t kWidth = 640, kHeight = 360;

// The questions a switch may ask: leaving full screen is agreed to, and a failed switch goes on.
class AgreeingDialogs : public DialogHost {
 public:
  int MessageBox(win32::HWND, const std::string&, const std::string&, unsigned) override { return win32::IDYES; }
  int ModeError(const std::string&) override { return kModeErrorResume; }
  int32_t SetDeviceDialogMode(bool) override { return 0; }
  bool Open(const std::string&) override { return true; }
};

class DisplayModeEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMainWindowState();
    ResetFrameServices();
    ResetFrameState();
    Settings() = MainSettings{};
    Settings().ScreenWidth = kWidth;
    Settings().ScreenHeight = kHeight;
    SetDialogHost(std::make_shared<AgreeingDialogs>());
    window_ = CreateMainWindow();
    ASSERT_NE(window_, nullptr) << win32::LastVideoError();
    ASSERT_TRUE(testkit::StartApplication(kWidth, kHeight, window_));
    // A display that has the game's full-screen mode.
    D3dapp->D3D->modes_ = std::vector<D3DDISPLAYMODE>{{kWidth, kHeight, 60, D3DFMT_X8R8G8B8}};
    // The frame's seams as start-up installs them, the menus' drawing among them.
    InstallStartupFrameServices();
    menu2::InstallFrameService();
    SetSysMenuServices(nullptr);
    menu_ = std::make_shared<system_menu_t>();
    PushToplevelMenu(menu_);
  }
  void TearDown() override {
    CloseAllMenus();
    menu_.reset();
    ResetFrameServices();
    if (D3dapp) DestroyD3DApplication();
    if (window_) {
      win32::SetEventTranslator(nullptr);
      win32::SetWindowProcedure(nullptr);
      win32::DestroyWindow(window_);
      g_mainWindow = nullptr;
    }
    win32::ResetMessageQueue();
    SetDialogHost(nullptr);
    ResetMainWindowState();
    ResetFrameState();
    Settings() = MainSettings{};
  }

  /// Every message waiting, keys through the accelerators first, as the game's loop takes them.
  static void Dispatch() {
    win32::MSG msg;
    while (win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE)) {
      if (GetFrameServices().window->TranslateAccelerator(msg)) continue;
      win32::TranslateMessage(&msg);
      win32::DispatchMessage(&msg);
    }
  }
  /// The game's loop: the messages, then one frame, which draws the menu.
  static void Frame() {
    Dispatch();
    FrameStep(1);
  }
  /// Alt+Enter as the keyboard gives it to the window.
  void AltEnter() { win32::PostMessage(window_, win32::WM_SYSKEYDOWN, win32::VK_RETURN, 1 << 29); }
  std::string EntryText() { return menu_->widget->current_items()[2].text; }
  static bool DeviceFullScreen() { return !D3dapp->PresentParameters.Windowed; }

  win32::HWND window_ = nullptr;
  std::shared_ptr<system_menu_t> menu_;
};

const std::string kToFullScreen = sjis("フルスクリーン表示"), kToWindow = sjis("　ウィンドウ表示　");

TEST_F(DisplayModeEntryTest, TheEntryFollowsEverySwitchOfTheDisplay) {
  Frame();
  ASSERT_FALSE(DeviceFullScreen());
  EXPECT_EQ(EntryText(), kToFullScreen);

  // Alt+Enter, both ways.
  AltEnter();
  Frame();
  ASSERT_TRUE(DeviceFullScreen());
  EXPECT_EQ(EntryText(), kToWindow);
  AltEnter();
  Frame();
  ASSERT_FALSE(DeviceFullScreen());
  EXPECT_EQ(EntryText(), kToFullScreen);

  // The entry itself, which posts the menu command.
  const menu2::Cell entry{0, 2};
  menu_->decide(*menu_->widget, true, &entry);
  Frame();
  ASSERT_TRUE(DeviceFullScreen());
  EXPECT_EQ(EntryText(), kToWindow);

  // A menu-bar command that leaves full screen first, without the display-mode command: the manual.
  win32::PostMessage(window_, win32::WM_COMMAND, command::kManual, 0);
  Frame();
  ASSERT_FALSE(DeviceFullScreen());
  EXPECT_EQ(EntryText(), kToFullScreen);

  // A switch made by the program itself, as a script's settings screen makes it.
  ASSERT_TRUE(SwitchDisplayMode(1));
  Frame();
  ASSERT_TRUE(DeviceFullScreen());
  EXPECT_EQ(EntryText(), kToWindow);
  ASSERT_TRUE(SwitchDisplayMode(0));
  Frame();
  EXPECT_EQ(EntryText(), kToFullScreen);
}

// On a display without the game's full-screen mode the switch fails and the next frame falls back to the
// window before it draws: the entry goes on offering full screen.
TEST_F(DisplayModeEntryTest, AFailedSwitchLeavesTheEntryNamingTheModeFallenBackTo) {
  D3dapp->D3D->modes_ = std::vector<D3DDISPLAYMODE>{};
  Frame();
  AltEnter();
  Dispatch();
  // The window went to the mode the switch aimed at; the device could not follow.
  ASSERT_EQ(g_windowed, 0);
  Frame();
  EXPECT_FALSE(DeviceFullScreen());
  EXPECT_NE(g_windowed, 0);
  EXPECT_EQ(EntryText(), kToFullScreen);
  Frame();  // the notice of the fall-back
  EXPECT_EQ(EntryText(), kToFullScreen);
}

}  // namespace
