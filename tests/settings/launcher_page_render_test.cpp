// The launcher's settings page drawn by its view on the headless OpenGL
// path over made-up display modes, compared with a kept picture.

#include "tests/settings/SettingsFixture.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "platform/win32/ImGuiDialog.h"
#include "settings/LauncherSettingsView.h"
#include "settings/online/Account.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/DialogShot.h"
#include "tests/testkit/DrawnGlyphs.h"
#include "tests/testkit/ReferencePicture.h"

using namespace settings_test;

namespace {

constexpr uint32_t kPageShotWidth = 640, kPageShotHeight = 560;
// Passed to DialogShot along with the page's size; the shot itself is read back through
// TakeIfSettled in the per-frame callback of the dialog run.
constexpr int kPageShotFrame = 3;

// The view, counting the "&" glyphs each frame draws with the launcher's own font.
class MarkCount : public win32::ImGuiDialogContent {
 public:
  explicit MarkCount(win32::ImGuiDialogContent& view) : view_(view) {}
  std::vector<std::string> Texts() const override { return view_.Texts(); }
  bool Frame() override {
    // The view has to draw first, since the counts below are read from the glyphs of the frame it
    // has just drawn.
    bool more = view_.Frame();
    marks += testkit::DrawnGlyphCount('&');
    parens += testkit::DrawnGlyphCount('(');
    return more;
  }
  // Both are totals over all frames of the run, so a single "&" in any frame leaves marks above
  // zero.
  int marks = 0, parens = 0;

 private:
  win32::ImGuiDialogContent& view_;
};

class LauncherPageRenderTest : public SettingsTest {
 protected:
  void TearDown() override {
    // The application may never have come up if the first assertion of the test failed, hence the
    // check. It goes before the window, which is a member and so outlives TearDown.
    if (D3dapp) DestroyD3DApplication();
    for (const char* name : {"Fullscreen", "ScreenWidth", "ScreenHeight", "PadEnable", "PadState", "AutoUpdate"})
      RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
    g_connectNetwork = savedNetwork_;
    SettingsTest::TearDown();
  }
  testkit::ScreenWindow screen_;
  // Taken when the fixture is constructed, before the test body switches the network off, so
  // TearDown can put the old value back.
  int savedNetwork_ = g_connectNetwork;
};

TEST_F(LauncherPageRenderTest, TheScreenPadAndNetworkSections) {
  ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kPageShotWidth, kPageShotHeight));
  // Leftover values would change what the page shows, so they go before the page is constructed
  // and it draws its defaults.
  for (const char* name : {"Fullscreen", "ScreenWidth", "ScreenHeight", "PadEnable", "PadState", "AutoUpdate"})
    RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
  online::SetSecretStore(nullptr);
  online::ClearAccount();
  g_connectNetwork = 0;
  IDirect3D9& d3d = *D3dapp->D3D;
  d3d.desktop_ = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
  d3d.modes_ = std::vector<D3DDISPLAYMODE>{{800, 600, 60, D3DFMT_X8R8G8B8},
                                           {1280, 720, 60, D3DFMT_X8R8G8B8},
                                           {1920, 1080, 60, D3DFMT_X8R8G8B8}};
  D3DPRESENT_PARAMETERS parameters;
  launcher_settings_page_t page(d3d, parameters);
  launcher_settings_view_t view(page);
  // The wrappers nest: the dialog run calls DialogShot, which holds MarkCount, which passes each
  // frame on to the view.
  MarkCount marks(view);
  testkit::DialogShot counted(marks, kPageShotWidth, kPageShotHeight, kPageShotFrame);
  std::vector<uint32_t> shot;
  ASSERT_TRUE(win32::RunImGuiDialog(screen_.window, "launcher", counted, [&] {
    D3dapp->Present();
    // The first settled picture is kept; later frames of the run don't replace it.
    if (shot.empty()) shot = counted.TakeIfSettled();
  }));
  EXPECT_TRUE(testkit::MatchesReference(*D3dapp->Device, shot, kPageShotWidth, kPageShotHeight,
                                        "launcher_settings_page", 8, 200));
  // The access keys show as "(F)", never "(&F)".
  EXPECT_EQ(marks.marks, 0);
  // Guards the check above: if no glyphs were drawn or counted at all, zero "&" would prove
  // nothing.
  EXPECT_GT(marks.parens, 0);
}

}  // namespace
