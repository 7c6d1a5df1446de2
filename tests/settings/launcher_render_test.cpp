// The launcher's two tabs and the posting dialog drawn by their views on the
// headless OpenGL path, compared with kept pictures.

#include "tests/settings/SettingsFixture.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "foundation/FileKind.h"
#include "foundation/StringCast.h"
#include "platform/win32/Files.h"
#include "platform/win32/ImGuiDialog.h"
#include "settings/LauncherView.h"
#include "settings/ScreenshotPostView.h"
#include "settings/online/Account.h"
#include "settings/online/InfoServer.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/DialogShot.h"
#include "tests/testkit/HttpTestServer.h"
#include "tests/testkit/ReferencePicture.h"
#include "tests/testkit/SnapshotWriter.h"

using namespace settings_test;

namespace {

constexpr int kShotFrame = 3;

// Launcher services whose packs are mounted by a flag. A test keeps its own shared pointer and can
// flip the flag after the dialog has been built, to take the start button from waiting to ready.
class MountedLauncherServices : public launcher_services_t {
 public:
  bool PacksMounted() override { return mounted; }
  bool mounted = false;
};

class LauncherRenderTest : public SettingsTest {
 protected:
  void TearDown() override {
    // Destroyed while screen_ still exists, because members of the fixture are destructed after
    // TearDown. The check covers a test that stopped before the application started.
    if (D3dapp) DestroyD3DApplication();
    for (const char* name : {"Fullscreen", "ScreenWidth", "ScreenHeight", "PadEnable", "PadState", "AutoUpdate"})
      RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
    g_connectNetwork = savedNetwork_;
    // Tests install services that live in a global, and one of them points at a local HTTP server
    // that is gone by now, so they are dropped here.
    online::SetOnlineServices(nullptr);
    SettingsTest::TearDown();
  }
  // Draws the view in the window and compares the shot with the kept picture.
  void Expect(win32::ImGuiDialogContent& view, uint32_t width, uint32_t height, const char* name) {
    // The wrapper and the comparison below must get the same width and height, as the shot is a
    // bare array of pixels that carries no size of its own.
    testkit::DialogShot counted(view, width, height, kShotFrame);
    std::vector<uint32_t> shot;
    // A failed assertion here leaves this helper but not the test that called it. The name goes
    // both to the dialog run and to the reference picture.
    ASSERT_TRUE(win32::RunImGuiDialog(screen_.window, name, counted, [&] {
      D3dapp->Present();
      // Once a shot has been taken it is left alone, so the comparison is made on the first
      // settled frame.
      if (shot.empty()) shot = counted.TakeIfSettled();
    }));
    EXPECT_TRUE(testkit::MatchesReference(*D3dapp->Device, shot, width, height, name, 8, 200));
  }
  // Lets the information page's loader finish, as the frames would, so the shot shows it whole.
  static void SettlePage(launcher_dialog_t& dialog) {
    information_page_t* page = dialog.information_page();
    ASSERT_NE(page, nullptr);
    // The page gets the launcher's size before the first poll, the same size the shots of the tabs
    // are taken at.
    page->Layout(kLauncherWidth, kLauncherHeight);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls at least once, then every 5 ms until both the page and its pictures have arrived. The
    // deadline keeps a stuck loader from hanging the test run.
    do {
      page->Poll();
      if (!page->loading() && !page->pictures_pending()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    // One more poll after the loop; the two assertions then turn a wait that ran out of time into
    // a failure instead of a picture of a half-loaded page.
    page->Poll();
    ASSERT_FALSE(page->loading());
    ASSERT_FALSE(page->pictures_pending());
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
  // Set before the dialog is built, so its information page finds the network off from the start.
  g_connectNetwork = 0;
  IDirect3D9& d3d = *D3dapp->D3D;
  d3d.desktop_ = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
  d3d.modes_ = std::vector<D3DDISPLAYMODE>{{800, 600, 60, D3DFMT_X8R8G8B8}, {1280, 720, 60, D3DFMT_X8R8G8B8}};
  D3DPRESENT_PARAMETERS parameters{};
  auto services = std::make_shared<MountedLauncherServices>();
  launcher_dialog_t dialog(&d3d, &parameters, services);
  // No local page in the documents and the network off: the tab says it has nothing to show.
  SettlePage(dialog);
  {
    // The information tab with the start button still waiting, the key tool offered.
    launcher_dialog_view_t view(dialog, true);
    // The view lives in its own block, so it is gone before a second view is made over the same
    // dialog with the other key tool choice.
    Expect(view, kLauncherWidth, kLauncherHeight, "launcher_information_tab");
  }
  // Changing the flag alone does not move the dialog; the tick that follows is what makes it look
  // at the packs again.
  services->mounted = true;
  // The button follows the packs on its 100 ms timer: a tick past it, so fast frames shoot it ready.
  dialog.Tick(std::chrono::steady_clock::now() + std::chrono::seconds(1));
  dialog.SelectTab(launcher::kSettingsTab);
  {
    // The settings tab, ready to start, without the key tool.
    launcher_dialog_view_t view(dialog, false);
    Expect(view, kLauncherWidth, kLauncherHeight, "launcher_settings_tab");
  }
  // Drawing both tabs must leave the dialog's state alone: the button stays enabled and nothing
  // has started or closed the launcher.
  EXPECT_TRUE(dialog.start_enabled());
  EXPECT_FALSE(dialog.ended());
}

// A 24-bit BMP of bands of colour, one band per colour given, top to bottom.
std::string BandedBitmap(int width, const std::vector<uint32_t>& bands, int bandHeight) {
  // Three bands of 30 rows give a height of 90.
  const int height = int(bands.size()) * bandHeight;
  std::vector<uint32_t> pixels(size_t(width) * height);
  // The integer division picks the band: with 30 rows to a band, row 29 gives 0, row 30 gives 1
  // and row 89 gives 2, the last of three. The cast makes the row offset a size_t product.
  for (int y = 0; y < height; ++y)
    std::fill_n(pixels.begin() + size_t(y) * width, width, bands[size_t(y / bandHeight)]);
  return testkit::PlainBitmap24(uint32_t(width), uint32_t(height), pixels);
}

TEST_F(LauncherRenderTest, TheInformationTabShowsTheServersPage) {
  ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kLauncherWidth, kLauncherHeight));
  online::SetSecretStore(nullptr);
  online::ClearAccount();
  testkit::HttpTestServer server;
  testkit::HttpTestReply page;
  // The body mixes styles, a floated picture, a list, a table, Japanese text and an English line,
  // so one picture covers many parts of the layout. The picture's address is relative and resolves
  // to /banner.bmp on the server.
  page.body = R"(<html><head><meta charset="utf-8"><style>
body { background: #f4efe4; color: #332; margin: 12px; }
h1 { color: #7a2f1d; border-bottom: 2px solid #7a2f1d; font-size: 26px; }
.box { background: #ffffff; border: 1px solid #b8a888; padding: 8px; margin-bottom: 10px; }
.date { color: #886; font-size: 12px; }
</style></head><body>
<h1>ヴェルモ 最新情報</h1>
<div class="box"><span class="date">2026.12.15</span><br>
<b>第三章を公開しました。</b> 港町の物語が続きます。<a href="news/3.html">詳しくはこちら</a></div>
<img src="banner.bmp" style="float:right; margin-left: 8px">
<ul><li>セーブデータの読み込みを速くしました。</li><li>設定画面の文字を直しました。</li></ul>
<table border="1" cellpadding="4"><tr><th>版</th><th>日付</th></tr><tr><td>1.02</td><td>12月15日</td></tr></table>
<p>This page is laid out at the tab's width.</p>
</body></html>)";
  // Both replies are in place before the dialog is built, so the loader can't ask for an address
  // that has no answer yet.
  server.SetReplyFor("/", page);
  testkit::HttpTestReply banner;
  banner.body = BandedBitmap(120, {0x2050a0, 0xe0c040, 0x30a050}, 30);
  server.SetReplyFor("/banner.bmp", banner);
  online::SetOnlineServices(std::make_shared<online::InfoServer>(server.Url("/")));
  // Must come before the dialog is constructed; with the network off the page would not come from
  // the server.
  g_connectNetwork = 1;
  IDirect3D9& d3d = *D3dapp->D3D;
  d3d.desktop_ = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
  d3d.modes_ = std::vector<D3DDISPLAYMODE>{{800, 600, 60, D3DFMT_X8R8G8B8}};
  D3DPRESENT_PARAMETERS parameters{};
  auto services = std::make_shared<MountedLauncherServices>();
  services->mounted = true;
  launcher_dialog_t dialog(&d3d, &parameters, services);
  dialog.Tick(std::chrono::steady_clock::now() + std::chrono::seconds(1));
  SettlePage(dialog);
  // Makes sure the picture shows the server's page and not a local one or an empty one.
  ASSERT_EQ(dialog.information_page()->source(), information_page_t::source_t::kServer);
  launcher_dialog_view_t view(dialog, false);
  Expect(view, kLauncherWidth, kLauncherHeight, "launcher_information_page");
  // One request for the page and one for the banner. The link to news/3.html is not fetched, and
  // drawing the frames does not load anything again.
  EXPECT_EQ(server.Requests().size(), 2u);
}

// The information page alone, laid out at one width on the page's white canvas, as the tab draws it.
class PageAtWidth : public win32::ImGuiDialogContent {
 public:
  // Keeps a reference, so the page must outlive this view.
  PageAtWidth(information_page_t& page, int width, int height) : page_(page), width_(width), height_(height) {}
  std::vector<std::string> Texts() const override { return {}; }
  bool Frame() override {
    // The order matters: the page is laid out at the wanted width, then its textures are uploaded,
    // and both must be ready before Draw puts them in the list.
    page_.Layout(width_, height_);
    page_.UploadTextures();
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    // A draw list paints in the order things are added, so the white canvas goes in before the
    // page or it would cover the text.
    list->AddRectFilled(ImVec2(0, 0), ImVec2(float(width_), float(height_)), IM_COL32(255, 255, 255, 255));
    page_.Draw(list, ImVec2(0, 0), 0, float(height_));
    return true;
  }

 private:
  information_page_t& page_;
  int width_, height_;
};

// A paragraph of kana alone breaks into lines that fill the page at any width; no line starts with a
// closing mark or a small kana.
TEST_F(LauncherRenderTest, AParagraphOfKanaAtTwoWidths) {
  // The window holds both cases, 150 and 300 wide, so one canvas size serves the two pictures and
  // the space to the right of the page stays empty.
  constexpr uint32_t kWidth = 320, kHeight = 240;
  ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kWidth, kHeight));
  online::SetSecretStore(nullptr);
  online::ClearAccount();
  g_connectNetwork = 0;
  const std::string index = win32::ToNativePath(GetFilePath(file_kind::kDoc, "index.html"));
  // Written before the pages are made, since each of them loads this file as its local page.
  testkit::WriteBytes(index, "<html><body style=\"margin:6px\"><p>きょうは、とてもいいてんきですね。「ちょっと」"
                             "さんぽにいきましょう。みなとのほうへ、ゆっくりあるいていきます。</p></body></html>");
  struct Case {
    const char* name;
    int width;
  } cases[] = {{"information_page_kana_narrow", 150}, {"information_page_kana_wide", 300}};
  for (const Case& c : cases) {
    // Both cases run through the same lines; the trace tells which width failed.
    SCOPED_TRACE(c.name);
    information_page_t page;
    page.Layout(c.width, int(kHeight));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waiting for loading alone is enough here, because this document has no pictures.
    while (page.loading() && std::chrono::steady_clock::now() < deadline) {
      page.Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    page.Poll();
    ASSERT_EQ(page.source(), information_page_t::source_t::kLocal);
    PageAtWidth view(page, c.width, int(kHeight));
    Expect(view, kWidth, kHeight, c.name);
  }
  // Other tests need the documents without a local page: BothTabsWhileLoadingAndReady draws the
  // tab with nothing to show.
  std::filesystem::remove(index);
}

TEST_F(LauncherRenderTest, ThePostingDialog) {
  constexpr uint32_t kWidth = 640, kHeight = 480;
  ASSERT_TRUE(testkit::StartDrawingApplication(screen_, kWidth, kHeight));
  class RulesServer : public online::OnlineServices {
   public:
    bool RequestInfo(const char*, const char*, char* answer) override {
      // The answer is written in Shift-JIS with CRLF line ends. The temporary string lives until
      // the end of the statement, so its pointer is good for the whole copy.
      std::strcpy(answer, sjis("*投稿のルール\r\n・ネタバレはタイトルに書かないでください。\r\n").c_str());
      return true;
    }
  };
  // Installed before the dialog is constructed, so a request for the rules gets this fixed text
  // and no real server is asked.
  online::SetOnlineServices(std::make_shared<RulesServer>());
  screenshot_post_t dialog("/nowhere/shot.bmp");
  ASSERT_FALSE(dialog.ended());
  // The fields are filled directly, as if typed and ticked, so the picture shows a dialog in use.
  dialog.title = "harbour";
  dialog.spoiler = true;
  screenshot_post_view_t view(dialog);
  Expect(view, kWidth, kHeight, "screenshot_post_dialog");
  // Drawing alone must not post or close: the dialog is still open after the run.
  EXPECT_FALSE(dialog.ended());
}

}  // namespace
