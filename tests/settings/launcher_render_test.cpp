// The launcher's two tabs and the posting dialog drawn by their views on the
// headless OpenGL path, compared with kept pictures.

#include "tests/settings/SettingsFixture.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "foundation/StringCast.h"
#include "platform/win32/ImGuiDialog.h"
#include "settings/LauncherView.h"
#include "settings/ScreenshotPostView.h"
#include "settings/online/Account.h"
#include "settings/online/InfoServer.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/DialogShot.h"
#include "tests/testkit/ReferencePicture.h"

using namespace settings_test;

namespace {

constexpr int kShotFrame = 3;

class MountedLauncherServices : public launcher_services_t {
 public:
  bool PacksMounted() override { return mounted; }
  bool mounted = false;
};

class LauncherRenderTest : public SettingsTest {
 protected:
  void TearDown() override {
    if (D3dapp) DestroyD3DApplication();
    for (const char* name : {"Fullscreen", "ScreenWidth", "ScreenHeight", "PadEnable", "PadState", "AutoUpdate"})
      RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
    g_connectNetwork = savedNetwork_;
    online::SetOnlineServices(nullptr);
    SettingsTest::TearDown();
  }
  // Draws the view in the window and compares the shot with the kept picture.
  void Expect(win32::ImGuiDialogContent& view, uint32_t width, uint32_t height, const char* name) {
    testkit::DialogShot counted(view, width, height, kShotFrame);
    std::vector<uint32_t> shot;
    ASSERT_TRUE(win32::RunImGuiDialog(screen_.window, name, counted, [&] {
      D3dapp->Present();
      if (shot.empty()) shot = counted.TakeIfSettled();
    }));
    EXPECT_TRUE(testkit::MatchesReference(*D3dapp->Device, shot, width, height, name, 8, 200));
  }
  testkit::ScreenWindow screen_;
  int savedNetwork_ = g_connectNetwork;
};

TEST_F(LauncherRenderTest, BothTabsWhileLoadingAndReady) {
  ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kLauncherWidth, kLauncherHeight));
  for (const char* name : {"Fullscreen", "ScreenWidth", "ScreenHeight", "PadEnable", "PadState", "AutoUpdate"})
    RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
  online::SetSecretStore(nullptr);
  online::ClearAccount();
  g_connectNetwork = 0;
  IDirect3D9& d3d = *D3dapp->D3D;
  d3d.desktop_ = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
  d3d.modes_ = std::vector<D3DDISPLAYMODE>{{800, 600, 60, D3DFMT_X8R8G8B8}, {1280, 720, 60, D3DFMT_X8R8G8B8}};
  D3DPRESENT_PARAMETERS parameters{};
  auto services = std::make_shared<MountedLauncherServices>();
  launcher_dialog_t dialog(&d3d, &parameters, services);
  {
    // The information tab with the start button still waiting, the key tool offered.
    launcher_dialog_view_t view(dialog, true);
    Expect(view, kLauncherWidth, kLauncherHeight, "launcher_information_tab");
  }
  services->mounted = true;
  // The button follows the packs on its 100 ms timer: a tick past it, so fast frames shoot it ready.
  dialog.Tick(std::chrono::steady_clock::now() + std::chrono::seconds(1));
  dialog.SelectTab(launcher::kSettingsTab);
  {
    // The settings tab, ready to start, without the key tool.
    launcher_dialog_view_t view(dialog, false);
    Expect(view, kLauncherWidth, kLauncherHeight, "launcher_settings_tab");
  }
  EXPECT_TRUE(dialog.start_enabled());
  EXPECT_FALSE(dialog.ended());
}

TEST_F(LauncherRenderTest, ThePostingDialog) {
  constexpr uint32_t kWidth = 640, kHeight = 480;
  ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kWidth, kHeight));
  class RulesServer : public online::OnlineServices {
   public:
    bool RequestInfo(const char*, const char*, char* answer) override {
      std::strcpy(answer, sjis("*投稿のルール\r\n・ネタバレはタイトルに書かないでください。\r\n").c_str());
      return true;
    }
  };
  online::SetOnlineServices(std::make_shared<RulesServer>());
  screenshot_post_t dialog("/nowhere/shot.bmp");
  ASSERT_FALSE(dialog.ended());
  dialog.title = "harbour";
  dialog.spoiler = true;
  screenshot_post_view_t view(dialog);
  Expect(view, kWidth, kHeight, "screenshot_post_dialog");
  EXPECT_FALSE(dialog.ended());
}

}  // namespace
