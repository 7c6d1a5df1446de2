// The census of the settings start-up reads: the program's own start-up host, run up to its message loop,
// reads only values the start-up check has a range for, or records told by their size where they are read. A
// new read of a 32-bit value without a row in the check fails here.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/DialogBox.h"
#include "app/FrameServices.h"
#include "app/MainSettings.h"
#include "app/MainWindow.h"
#include "app/SettingQueries.h"
#include "app/Startup.h"
#include "app/dx/D3DApplication.h"
#include "foundation/RegistrySettings.h"
#include "game/GameProgram.h"
#include "platform/win32/Message.h"
#include "settings/Launcher.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace fs = std::filesystem;

// Values start-up reads as byte records, texts or numbers of another type, not as 32-bit numbers: each is
// told by its size or its form where it is read, and one it cannot use leaves its default. A null name stands
// for every value of its sub-key.
struct CheckedWhereRead {
  const char* subKey;
  const char* name;
};
const CheckedWhereRead kCheckedWhereRead[] = {
    {kMainKey, "WndColorHSV"},  // four 32-bit numbers: only exactly 16 bytes, else "WndColor"
    {kMainKey, "UserAccount"},  // the account block: at most its largest size, else left out with a log line
    {kMainKey, "PadIdentity"},  // a pad's number (4 bytes) or identity (16 bytes); else the first pad
    {kMainKey, "WindowRect"},   // the window's place: a whole rectangle, else the window is centred
    {kMainKey, "MessageFont"},  // the message font's record: a whole one, else the default font
    {kMainKey, "ServerBase"},   // a text: an http or https address, else the built-in servers
    {kCommonFontKey, nullptr},  // a face's float: 4 bytes and a number, else the face's own default
};

bool IsCheckedWhereRead(const std::string& subKey, const std::string& name) {
  for (const CheckedWhereRead& entry : kCheckedWhereRead)
    if (subKey == entry.subKey && (!entry.name || name == entry.name)) return true;
  return false;
}

// Answers every box as its first button would be pressed, and keeps what it was asked.
class AnsweringDialogs : public DialogHost {
 public:
  int MessageBox(win32::HWND, const std::string& text, const std::string&, unsigned) override {
    boxes.push_back(text);
    return win32::IDYES;
  }
  int ModeError(const std::string& text) override {
    boxes.push_back(text);
    return kModeErrorResume;
  }
  int32_t SetDeviceDialogMode(bool) override { return 0; }
  std::vector<std::string> boxes;
};

// The launcher as the player meets it: it waits for the packs, then the start button.
class PressingStart : public launcher_host_t {
 public:
  void Run(launcher_dialog_t& dialog) override {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (dialog.loading() && std::chrono::steady_clock::now() < limit) dialog.Tick();
    dialog.OnCommand(launcher::kStartButton);
  }
};

// The game's own start-up host, every step of it, but for what needs a player, the network or game data:
// the questions are answered, no update is looked for, no start script exists to run, and the loop ends at
// once. The census is the names looked up until the loop begins.
class CensusHost : public StartupHost {
 public:
  std::vector<std::pair<std::string, std::string>> reads;  ///< sub-key, name, in the order looked up
  bool reachedLoop = false;

  CensusHost() {
    // A look-up from another thread (a pack's merge, the settings' saver) is counted as well.
    g_settingReadWatch = [this](const char* subKey, const char* name) {
      std::lock_guard<std::mutex> hold(lock_);
      if (!reachedLoop) reads.push_back({subKey, name});
    };
  }
  ~CensusHost() override { g_settingReadWatch = nullptr; }

  void MeasureDesktop(int* width, int* height) override { game_->MeasureDesktop(width, height); }
  bool AcquireInstanceLock() override { return game_->AcquireInstanceLock(); }
  int CrashNotice() override { return kCrashNoticeStart; }
  int AskNetworkConsent() override { return win32::IDNO; }
  bool CheckForUpdate() override { return false; }
  // The launcher's dialog without the online services the game's launcher starts beside it.
  int Launcher() override { return RunLauncher(); }
  void LoadMessageFont() override { game_->LoadMessageFont(); }
  bool CreateD3D() override { return game_->CreateD3D(); }
  win32::HWND CreateWindow() override { return game_->CreateWindow(); }
  void TellScreenRefused(win32::HWND window, bool windowed) override {
    game_->TellScreenRefused(window, windowed);
  }
  void CreateSound(win32::HWND window) override { game_->CreateSound(window); }
  int32_t CreateDevice(win32::HWND window) override { return game_->CreateDevice(window); }
  bool CanMipMap() override { return game_->CanMipMap(); }
  void AfterDevice() override { game_->AfterDevice(); }
  void MessageBox(win32::HWND owner, const std::string& text, const std::string& caption,
                  unsigned type) override {
    game_->MessageBox(owner, text, caption, type);
  }
  int CreateInput(win32::HWND window) override { return game_->CreateInput(window); }
  bool StartGdiplus() override { return game_->StartGdiplus(); }
  void SetUpListMenus() override { game_->SetUpListMenus(); }
  void InstallFrameServices() override { game_->InstallFrameServices(); }
  void InstallSettingHooks() override { game_->InstallSettingHooks(); }
  bool InstallScriptSeams() override { return game_->InstallScriptSeams(); }
  bool StartScripts() override { return true; }
  int RunLoop() override {
    std::lock_guard<std::mutex> hold(lock_);
    reachedLoop = true;
    return 0;
  }
  void ResetAdventure() override { game_->ResetAdventure(); }
  void ReleaseScripts() override { game_->ReleaseScripts(); }
  void ReleaseGraphics() override { game_->ReleaseGraphics(); }
  void ReleaseDevices() override { game_->ReleaseDevices(); }

 private:
  std::mutex lock_;
  std::unique_ptr<StartupHost> game_ = MakeGameStartupHost();
};

fs::path StoreFile() { return testkit::SandboxRoot() / "config" / "Feldspire" / "Velmo" / "registry.txt"; }

struct Store {
  const char* what;
  std::vector<std::pair<const char*, uint32_t>> words;  ///< 32-bit values stored before the start
  std::vector<const char*> seen;  ///< values the census must see read: the stretches and branches it covers
};

// Every value start-up reads, with an empty store (every default, the consent asked) and with one
// that takes each stored branch (the crash marker, the pads, the settled consent), has a row in the check
// or is a record checked where it is read.
TEST(StartupReads, EveryValueStartUpReadsHasItsRangeOrIsCheckedWhereItIsRead) {
  // The settings, the launcher, the message font, the window and the texture filters.
  const std::vector<const char*> everyStart = {"TextSpeed", "Fullscreen", "MessageFont", "WindowRect",
                                               "TextureFilterMin"};
  const Store stores[] = {
      {"an empty store", {}, everyStart},
      {"every branch taken",
       {{"SafetyQuit", 1},
        {"SafetyPause", 1},
        {"PadEnable", 1},
        {"PadState", 1},
        {"ConnectNetwork", 0},
        {"AutoUpdate", 0},
        {"AdvNude", 0}},
       {"SafetyPause", "PadIdentity", "AdvNude"}},
  };
  for (const Store& store : stores) {
    SCOPED_TRACE(store.what);
    fs::remove(StoreFile());
    OpenRegistrySettings();
    for (const auto& [name, value] : store.words) RegWriteDword(value, kMainKey, name);
    Settings() = MainSettings{};
    ResetMainWindowState();
    ResetFrameServices();
    g_mainWindow = nullptr;
    win32::ResetMessageQueue();
    testkit::ResetLog();
    auto dialogs = std::make_shared<AnsweringDialogs>();
    SetDialogHost(dialogs);
    SetLauncherHost(std::make_shared<PressingStart>());
    const D3DPRESENT_PARAMETERS savedParameters = g_screenPresentParameters;

    std::vector<std::pair<std::string, std::string>> reads;
    {
      CensusHost host;
      EXPECT_EQ(RunProgram(host), 0);
      EXPECT_TRUE(host.reachedLoop) << testkit::LogText();
      reads = host.reads;  // the loop has begun: no look-up is counted any more
    }
    std::set<std::string> unchecked, main, voice;
    for (const auto& [subKey, name] : reads) {
      if (subKey == kMainKey) main.insert(name);
      if (subKey == kVoiceKey) voice.insert(name);
      bool ranged = false;
      for (const StartRangeKey& k : kStartRangeKeys) ranged = ranged || (k.subKey == subKey && k.name == name);
      if (!ranged && !IsCheckedWhereRead(subKey, name)) unchecked.insert(subKey + "\\" + name);
    }
    std::string list;
    for (const std::string& name : unchecked) list += " \"" + name + "\"";
    EXPECT_TRUE(unchecked.empty()) << "start-up reads these values without a range:" << list;
    // The characters' voice words, read as the script host stands.
    EXPECT_EQ(voice.size(), 11u);
    for (const char* seen : store.seen) EXPECT_TRUE(main.count(seen)) << seen << " was not seen read";

    g_screenPresentParameters = savedParameters;
    SetLauncherHost(nullptr);
    SetDialogHost(nullptr);
    ResetFrameServices();
    win32::ResetMessageQueue();
    g_mainWindow = nullptr;
    Settings() = MainSettings{};
  }
}

}  // namespace
