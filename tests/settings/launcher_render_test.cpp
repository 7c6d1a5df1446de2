// The launcher's two tabs and the posting dialog drawn by their views on the
// headless OpenGL path, compared with kept pictures.

#include "tests/settings/SettingsFixture.h"

#include <epoxy/gl.h>

#include <algorithm>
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
#include "tests/testkit/ReferencePicture.h"

using namespace settings_test;

namespace {

constexpr int kShotFrame = 3;

// Runs a view for a few frames and keeps the picture of one of them.
class ShotView : public win32::ImGuiDialogContent {
 public:
  explicit ShotView(win32::ImGuiDialogContent& view) : view_(view) {}
  std::vector<std::string> Texts() const override { return view_.Texts(); }
  bool Frame() override {
    view_.Frame();
    return ++frames < kShotFrame + 1;
  }
  int frames = 0;

 private:
  win32::ImGuiDialogContent& view_;
};

std::vector<uint32_t> ReadShot(uint32_t width, uint32_t height) {
  std::vector<uint32_t> rows(size_t(width) * height);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
  std::vector<uint32_t> top(rows.size());
  for (uint32_t y = 0; y < height; ++y)
    std::copy_n(rows.begin() + ptrdiff_t(y * width), width, top.begin() + ptrdiff_t((height - 1 - y) * width));
  return top;
}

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
    ShotView counted(view);
    std::vector<uint32_t> shot;
    ASSERT_TRUE(win32::RunImGuiDialog(screen_.window, name, counted, [&] {
      D3dapp->Present();
      if (counted.frames == kShotFrame && shot.empty()) shot = ReadShot(width, height);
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
