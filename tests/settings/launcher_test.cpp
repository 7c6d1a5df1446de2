// The launcher over made-up display modes and a made-up pack state: the
// start button that waits for the packs, the start checks (no usable mode,
// a refused start login) and their questions, Esc and the close box, the
// tabs that remake their pages, the manual and the key tool started
// with its argument vector and watched until it ends.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/DialogBox.h"
#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "foundation/FileKind.h"
#include "foundation/RegistrySettings.h"
#include "foundation/StringCast.h"
#include "foundation/VersionInfo.h"
#include "platform/win32/Files.h"
#include "platform/win32/Shell.h"
#include "settings/Launcher.h"
#include "settings/online/Account.h"
#include "settings/online/InfoServer.h"
#include "settings/online/Login.h"
#include "tests/settings/SettingsFixture.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

using namespace launcher;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kLauncherValues[] = {"Fullscreen", "Fullcolor", "ScreenWidth", "ScreenHeight", "RefreshRate",
                                           "Vsync",      "PadEnable", "PadState",    "AutoUpdate"};

// Answers every message box from a list (then the last answer) and records it and every opened target.
class LauncherDialogHost : public DialogHost {
 public:
  struct Shown {
    std::string text, caption;
    unsigned type;
  };
  int MessageBox(win32::HWND, const std::string& text, const std::string& caption, unsigned type) override {
    shown.push_back({text, caption, type});
    return answer;
  }
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return opens;
  }
  int answer = win32::IDNO;
  bool opens = true;
  std::vector<Shown> shown;
  std::vector<std::string> opened;
};

// The packs, the login and the tool as the test says.
class FakeLauncherServices : public launcher_services_t {
 public:
  bool PacksMounted() override { return mounted; }
  bool StartLogin() override {
    ++logins;
    return loginAnswer;
  }
  std::string KeyToolPath() override { return toolPath.empty() ? launcher_services_t::KeyToolPath() : toolPath; }
  int StartTool(const std::string& path, const std::vector<std::string>& arguments) override {
    started.push_back(arguments);
    return fakeTool ? 4711 : launcher_services_t::StartTool(path, arguments);
  }
  bool ToolEnded(int pid) override { return fakeTool ? fakeToolEnded : launcher_services_t::ToolEnded(pid); }
  unsigned long WindowId() override { return 0x2a0005; }

  bool mounted = false;
  bool loginAnswer = true;
  int logins = 0;
  std::string toolPath;
  bool fakeTool = true;
  bool fakeToolEnded = false;
  std::vector<std::vector<std::string>> started;
};

D3DDISPLAYMODE LauncherMode(uint32_t w, uint32_t h) { return D3DDISPLAYMODE{w, h, 60, D3DFMT_X8R8G8B8}; }

class LauncherTest : public settings_test::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    for (const char* name : kLauncherValues) RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    d3d_->desktop_ = LauncherMode(1920, 1080);
    d3d_->modes_ = std::vector<D3DDISPLAYMODE>{LauncherMode(800, 600), LauncherMode(1280, 720),
                                               LauncherMode(1920, 1080)};
    parameters_ = D3DPRESENT_PARAMETERS{};
    services_ = std::make_shared<FakeLauncherServices>();
    host_ = std::make_shared<LauncherDialogHost>();
    SetDialogHost(host_);
    savedNetwork_ = g_connectNetwork;
    online::SetSecretStore(nullptr);
    testkit::ResetLog();
  }
  void TearDown() override {
    for (const char* name : kLauncherValues) RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
    online::ClearAccount();
    SetDialogHost(nullptr);
    SetLauncherHost(nullptr);
    g_connectNetwork = savedNetwork_;
    SettingsTest::TearDown();
  }
  std::unique_ptr<launcher_dialog_t> Open() {
    return std::make_unique<launcher_dialog_t>(d3d_.get(), &parameters_, services_);
  }
  // Mounts the packs and lets the loading timer see it.
  static void Ready(launcher_dialog_t& dialog, FakeLauncherServices& services) {
    services.mounted = true;
    dialog.Tick(Clock::now() + 1s);
  }

  std::shared_ptr<IDirect3D9> d3d_;
  D3DPRESENT_PARAMETERS parameters_;
  std::shared_ptr<FakeLauncherServices> services_;
  std::shared_ptr<LauncherDialogHost> host_;
  int savedNetwork_ = 0;
};

TEST_F(LauncherTest, TheStartButtonWaitsForThePacks) {
  auto dialog = Open();
  EXPECT_EQ(dialog->tab(), kInformationTab);
  EXPECT_NE(dialog->information_page(), nullptr);
  EXPECT_FALSE(dialog->start_enabled());
  EXPECT_EQ(dialog->start_text(), sjis("データを読み込んでいます..."));
  // Pressed before the packs are in (Enter reaches it all the same): nothing starts.
  dialog->OnCommand(kStartButton);
  dialog->Tick(Clock::now() + 1s);
  EXPECT_FALSE(dialog->start_enabled());
  EXPECT_FALSE(dialog->ended());
  EXPECT_EQ(services_->logins, 0);

  services_->mounted = true;
  const Clock::time_point now = Clock::now() + 2s;
  dialog->Tick(now);
  EXPECT_TRUE(dialog->start_enabled());
  EXPECT_EQ(dialog->start_text(), sjis("ゲームを開始します"));
  EXPECT_NE(testkit::LogText().find("launcher: ready to start"), std::string::npos);

  dialog->OnCommand(kStartButton);
  EXPECT_EQ(services_->logins, 1);
  EXPECT_TRUE(dialog->ended());
  EXPECT_EQ(dialog->result(), kStart);
  EXPECT_TRUE(host_->shown.empty());
}

TEST_F(LauncherTest, EscAndTheCloseBoxQuit) {
  auto dialog = Open();
  Ready(*dialog, *services_);
  dialog->OnCommand(kCloseButton);
  EXPECT_TRUE(dialog->ended());
  EXPECT_EQ(dialog->result(), kQuit);
  EXPECT_EQ(services_->logins, 0);

  // A window closed without any button (the close box) leaves the dialog running: the launcher quits.
  class ClosingHost : public launcher_host_t {
   public:
    void Run(launcher_dialog_t&) override {}
  };
  SetLauncherHost(std::make_shared<ClosingHost>());
  EXPECT_EQ(RunLauncher(services_), kQuit);
}

TEST_F(LauncherTest, NoUsableModeShowsTheSettingsAndAsks) {
  // Full screen over an adapter whose every mode is below 800 x 600.
  RegWriteDword(1, kMainKey, "Fullscreen");
  d3d_->modes_ = std::vector<D3DDISPLAYMODE>{LauncherMode(640, 480), LauncherMode(720, 400)};
  auto dialog = Open();
  Ready(*dialog, *services_);
  host_->answer = win32::IDNO;
  dialog->OnCommand(kStartButton);
  EXPECT_EQ(dialog->tab(), kSettingsTab);
  ASSERT_NE(dialog->settings_page(), nullptr);
  EXPECT_TRUE(dialog->settings_page()->UsableModes().empty());
  ASSERT_EQ(host_->shown.size(), 1u);
  EXPECT_EQ(host_->shown[0].text.rfind(sjis("対応している解像度がないので"), 0), 0u);
  EXPECT_EQ(host_->shown[0].type, win32::MB_YESNO | win32::MB_ICONEXCLAMATION | win32::MB_DEFBUTTON2);
  // No keeps the launcher, and no login is made.
  EXPECT_FALSE(dialog->ended());
  EXPECT_EQ(services_->logins, 0);

  // Yes starts anyway; already on the settings tab, it stays there.
  host_->answer = win32::IDYES;
  dialog->OnCommand(kStartButton);
  EXPECT_EQ(host_->shown.size(), 2u);
  EXPECT_EQ(services_->logins, 1);
  EXPECT_EQ(dialog->result(), kStart);
}

// The game starts with the screen the launcher shows as it is left: a size chosen on its page, and a full
// screen ticked at a size the display lacks, which the page has turned into one of the display's modes.
TEST_F(LauncherTest, TheGameStartsWithTheScreenTheLauncherShows) {
  struct Case {
    const char* what;
    bool fullscreen;
    bool choose;  // the size is chosen in the resolution box
    uint32_t width, height;
  };
  const Case cases[] = {
      {"a window at the size chosen", false, true, 1280, 720},
      {"full screen ticked at 1024 x 576, which the display lacks", true, false, 1280, 720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : kLauncherValues) RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
    // As start-up read them before the launcher.
    Settings().ScreenWidth = 1024;
    Settings().ScreenHeight = 576;
    parameters_ = D3DPRESENT_PARAMETERS{};
    auto dialog = Open();
    Ready(*dialog, *services_);
    dialog->SelectTab(kSettingsTab);
    launcher_settings_page_t* page = dialog->settings_page();
    ASSERT_NE(page, nullptr);
    if (c.fullscreen) {
      page->SetBox(launcher_page::kFullscreenBox, true);
      page->OnCommand(launcher_page::kFullscreenBox, launcher_page::kClicked);
    }
    if (c.choose) {
      const std::vector<D3DDISPLAYMODE>& modes = page->UsableModes();
      auto chosen = std::find_if(modes.begin(), modes.end(),
                                 [&](const D3DDISPLAYMODE& m) { return m.Width == c.width && m.Height == c.height; });
      ASSERT_NE(chosen, modes.end());
      page->SelectMode(int(chosen - modes.begin()));
      page->OnCommand(launcher_page::kModeBox, launcher_page::kSelectionChanged);
    }
    ASSERT_EQ(page->width(), c.width);
    ASSERT_EQ(page->height(), c.height);
    // The page is left for the other tab before the start.
    dialog->SelectTab(kInformationTab);
    dialog->OnCommand(kStartButton);
    ASSERT_TRUE(dialog->ended());
    EXPECT_EQ(Settings().ScreenWidth, int(c.width));
    EXPECT_EQ(Settings().ScreenHeight, int(c.height));
    EXPECT_EQ(parameters_.Windowed, c.fullscreen ? 0 : 1);
  }
}

TEST_F(LauncherTest, AFailedStartLoginAsksAndNoKeepsTheLauncher) {
  // The real start login against a server that never answers: the login fails, the question comes.
  class SilentServer : public online::OnlineServices {
   public:
    bool RequestInfo(const char*, const char*, char*) override { return false; }
  };
  online::SetOnlineServices(std::make_shared<SilentServer>());
  online::SetAccount("tester", "secret-word");
  g_connectNetwork = 1;
  g_accountLoggedIn = false;
  class MountedServices : public launcher_services_t {
   public:
    bool PacksMounted() override { return true; }
  };
  launcher_dialog_t dialog(d3d_.get(), &parameters_, std::make_shared<MountedServices>());
  dialog.Tick();
  host_->answer = win32::IDNO;
  dialog.OnCommand(kStartButton);
  online::JoinLogin();
  ASSERT_EQ(host_->shown.size(), 1u);
  EXPECT_EQ(host_->shown[0].text.rfind(sjis("ログインに失敗しました。"), 0), 0u);
  EXPECT_EQ(host_->shown[0].caption, sjis("エラー"));
  EXPECT_FALSE(dialog.ended());

  host_->answer = win32::IDYES;
  dialog.OnCommand(kStartButton);
  online::JoinLogin();
  EXPECT_TRUE(dialog.ended());
  EXPECT_EQ(dialog.result(), kStart);
  online::SetOnlineServices(nullptr);
}

TEST_F(LauncherTest, TabsRemakeTheirPagesWhichShowTheStoredSettings) {
  auto dialog = Open();
  EXPECT_EQ(dialog->settings_page(), nullptr);
  dialog->SelectTab(kSettingsTab);
  ASSERT_NE(dialog->settings_page(), nullptr);
  EXPECT_EQ(dialog->information_page(), nullptr);
  EXPECT_TRUE(dialog->settings_page()->Box(launcher_page::kVsyncBox).checked);
  dialog->settings_page()->SetBox(launcher_page::kVsyncBox, false);
  dialog->settings_page()->OnCommand(launcher_page::kVsyncBox, launcher_page::kClicked);

  dialog->SelectTab(kInformationTab);
  EXPECT_EQ(dialog->settings_page(), nullptr);
  EXPECT_NE(dialog->information_page(), nullptr);
  dialog->SelectTab(kSettingsTab);
  ASSERT_NE(dialog->settings_page(), nullptr);
  EXPECT_FALSE(dialog->settings_page()->Box(launcher_page::kVsyncBox).checked);
  // Pages opened before the packs are mounted work all the same.
  EXPECT_FALSE(dialog->start_enabled());
}

TEST(LauncherFileUrl, EscapesEveryByteThatIsNotPlain) {
  EXPECT_EQ(FileUrl("/home/a b/doc/index.html"), "file:///home/a%20b/doc/index.html");
  EXPECT_EQ(FileUrl("/x/%?#&"), "file:///x/%25%3F%23%26");
  EXPECT_EQ(FileUrl("/\xE3\x81\x82"), "file:///%E3%81%82");
  // What the desktop's opener decodes is the path that was encoded.
  EXPECT_EQ(win32::FileUrlPath(FileUrl("/x/a b?%#.html") + "?q=1#top"), "/x/a b?%#.html");
}

TEST_F(LauncherTest, TheManualOpensThroughTheDesktop) {
  auto dialog = Open();
  dialog->OnCommand(kManualLink);
  ASSERT_EQ(host_->opened.size(), 1u);
  EXPECT_EQ(host_->opened[0], win32::ToNativePath(GetFilePath(file_kind::kDoc, "manual.pdf")));
}

// Without a manual file or a program to show it, the launcher says so in a box, not only in the log.
TEST_F(LauncherTest, AManualThatCannotBeOpenedIsToldInABox) {
  auto dialog = Open();
  host_->opens = false;
  dialog->OnCommand(kManualLink);
  ASSERT_EQ(host_->shown.size(), 1u);
  EXPECT_EQ(host_->shown[0].text.rfind(sjis("マニュアルを開けませんでした。"), 0), 0u);
  EXPECT_EQ(host_->shown[0].type, win32::MB_OK | win32::MB_ICONEXCLAMATION);
}

TEST_F(LauncherTest, TheKeyToolGetsItsPathAndTheWindowIdAndIsWatched) {
  services_->toolPath = "/opt/game/padconfig";
  auto dialog = Open();
  dialog->OnCommand(kKeyToolButton);
  ASSERT_EQ(services_->started.size(), 1u);
  EXPECT_EQ(services_->started[0], (std::vector<std::string>{"/opt/game/padconfig", std::to_string(0x2a0005)}));
  EXPECT_TRUE(dialog->tool_running());
  // One at a time: a second press starts nothing while it runs.
  dialog->OnCommand(kKeyToolButton);
  EXPECT_EQ(services_->started.size(), 1u);
  services_->fakeToolEnded = true;
  dialog->Tick(Clock::now() + 1s);
  EXPECT_FALSE(dialog->tool_running());
  EXPECT_TRUE(host_->shown.empty());
}

TEST_F(LauncherTest, TheRealToolRunsWithoutAShellAndItsEndIsNoticedSoon) {
  const std::filesystem::path folder = testkit::MakeTempFolder("key tool") / "a b;c";
  std::filesystem::create_directories(folder);
  const std::filesystem::path tool = folder / "padconfig";
  const std::filesystem::path out = folder / "argv.txt";
  testkit::WriteBytes(tool, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/argv.txt\"\n");
  ::chmod(tool.c_str(), 0755);
  services_->fakeTool = false;
  services_->toolPath = tool.string();
  // The sanitized suite preloads its runtime into every child; the shell's own start-up under it would
  // be timed here instead of the watch.
  const char* preload = std::getenv("LD_PRELOAD");
  const std::string keptPreload = preload ? preload : "";
  ::unsetenv("LD_PRELOAD");
  auto dialog = Open();
  const Clock::time_point start = Clock::now();
  dialog->OnCommand(kKeyToolButton);
  if (preload) ::setenv("LD_PRELOAD", keptPreload.c_str(), 1);
  ASSERT_TRUE(dialog->tool_running());
  // Timed from the tool's last act, not from its start: a loaded machine may take long to start a shell.
  std::optional<Clock::time_point> wrote;
  while (dialog->tool_running() && Clock::now() - start < 10s) {
    dialog->Tick();
    if (!wrote && std::filesystem::exists(out)) wrote = Clock::now();
    std::this_thread::sleep_for(5ms);
  }
  // The tool ends at once; the 100 ms watch notices it at its first or second look (with room for load).
  EXPECT_FALSE(dialog->tool_running());
  ASSERT_TRUE(wrote.has_value() || std::filesystem::exists(out));
  EXPECT_LT(Clock::now() - wrote.value_or(Clock::now()), 1s);
  // Each argument arrived whole: the folder's blank and ";" meant nothing to anyone.
  EXPECT_EQ(testkit::ReadBytes(out), tool.string() + "\n" + std::to_string(0x2a0005) + "\n");
}

TEST_F(LauncherTest, AToolThatCannotStartIsReported) {
  const std::filesystem::path folder = testkit::MakeTempFolder("no tool");
  const std::filesystem::path plain = folder / "padconfig";
  testkit::WriteBytes(plain, "#!/bin/sh\nexit 0\n");
  ::chmod(plain.c_str(), 0644);
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing", (folder / "none").string()},
      {"not executable", plain.string()},
      {"a folder", folder.string()},
      {"a relative path, which PATH would have found", "sh"},
  };
  services_->fakeTool = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_->shown.clear();
    services_->toolPath = c.path;
    auto dialog = Open();
    dialog->OnCommand(kKeyToolButton);
    EXPECT_FALSE(dialog->tool_running());
    ASSERT_EQ(host_->shown.size(), 1u);
    EXPECT_EQ(host_->shown[0].text, sjis("キーカスタマイズを起動できませんでした。"));
    EXPECT_EQ(host_->shown[0].caption, sjis("エラー"));
    EXPECT_EQ(host_->shown[0].type, win32::MB_OK | win32::MB_ICONEXCLAMATION);
    EXPECT_FALSE(dialog->ended());
  }
}

}  // namespace
