// Start-up and shut-down with every device, window and dialog replaced by a
// fake: the order of the steps, each quit path of the failure table, the
// settings read at start and the log header.

#include "app/Startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Cursor.h"
#include "app/DialogBox.h"
#include "app/FrameServices.h"
#include "app/FrameStep.h"
#include "app/MainSettings.h"
#include "app/MainWindow.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "foundation/RegistrySettings.h"
#include "foundation/StringCast.h"
#include "platform/win32/Ending.h"
#include "platform/win32/Message.h"
#include "platform/win32/Shell.h"
#include "platform/win32/Window.h"
#include "platform/win32/WindowEvents.h"
#include "tests/testkit/ChildProcess.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace fs = std::filesystem;

namespace {

using Trace = std::vector<std::string>;

fs::path StoreFile() { return testkit::SandboxRoot() / "config" / "Feldspire" / "Velmo" / "registry.txt"; }

class FakeStartupHost : public StartupHost {
 public:
  Trace trace;
  bool lockOk = true;
  int crashAnswer = kCrashNoticeStart;
  int consentAnswer = win32::IDNO;
  bool d3dOk = true;
  int launcherAnswer = 1;
  bool windowOk = true;
  int32_t deviceResult = 0;
  bool gdiplusOk = true;
  bool scriptsOk = true;
  std::string boxText, boxCaption;
  uint32_t safetyQuitInLoop = 99;
  uint32_t pauseInactiveAtNotice = 99;
  std::string logAtNotice;  ///< the log as the notice's support mail would paste it

  void MeasureDesktop(int* width, int* height) override {
    *width = 1920;
    *height = 1080;
  }
  bool AcquireInstanceLock() override {
    trace.push_back("lock");
    return lockOk;
  }
  int CrashNotice() override {
    trace.push_back("crash notice");
    pauseInactiveAtNotice = RegReadMainDword("PauseInactive", 99);
    logAtNotice = testkit::LogText();
    return crashAnswer;
  }
  int AskNetworkConsent() override {
    trace.push_back("consent");
    return consentAnswer;
  }
  int Launcher() override {
    trace.push_back("launcher");
    return launcherAnswer;
  }
  bool CreateD3D() override {
    trace.push_back("d3d");
    return d3dOk;
  }
  win32::HWND CreateWindow() override {
    trace.push_back("window");
    return windowOk ? reinterpret_cast<win32::HWND>(0x1000) : nullptr;
  }
  void CreateSound(win32::HWND) override { trace.push_back("sound"); }
  int32_t CreateDevice(win32::HWND) override {
    trace.push_back("device");
    return deviceResult;
  }
  bool CanMipMap() override { return false; }
  void AfterDevice() override { trace.push_back("after device"); }
  void MessageBox(win32::HWND, const std::string& text, const std::string& caption, unsigned) override {
    trace.push_back("message box");
    boxText = text;
    boxCaption = caption;
  }
  int CreateInput(win32::HWND) override {
    trace.push_back("input");
    return 1;
  }
  bool StartGdiplus() override {
    trace.push_back("gdiplus");
    return gdiplusOk;
  }
  void InstallFrameServices() override {}
  bool StartScripts() override {
    trace.push_back("scripts");
    return scriptsOk;
  }
  int RunLoop() override {
    trace.push_back("loop");
    safetyQuitInLoop = RegReadMainDword("SafetyQuit", 99);
    return 0;
  }
  void ResetAdventure() override { trace.push_back("reset adventure"); }
  void ReleaseScripts() override { trace.push_back("release scripts"); }
  void ReleaseGraphics() override { trace.push_back("release graphics"); }
  void ReleaseDevices() override { trace.push_back("release devices"); }
};

const Trace kShutDown = {"reset adventure", "release scripts", "release graphics", "release devices"};

Trace Join(Trace a, const Trace& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove(StoreFile());
    OpenRegistrySettings();
    Settings() = MainSettings{};
    ResetMainWindowState();
    ResetFrameServices();
    ResetFrameState();
    g_mainWindow = nullptr;
    // Settled consent, so the question is asked only where a test wants it.
    RegWriteDword(0, kMainKey, "ConnectNetwork");
    testkit::ResetLog();
  }
  void TearDown() override {
    g_mainWindow = nullptr;
    ResetMainWindowState();
    ResetFrameServices();
    ResetFrameState();
    Settings() = MainSettings{};
  }
  FakeStartupHost host;
};

TEST_F(Startup, RunsEveryStepInOrderAndShutsDownAfterTheLoop) {
  EXPECT_EQ(RunProgram(host), 0);
  Trace expected = {"lock",   "d3d",          "launcher", "window", "sound", "device", "after device",
                    "input",  "gdiplus",      "scripts",  "loop"};
  EXPECT_EQ(host.trace, Join(expected, kShutDown));
  EXPECT_EQ(host.safetyQuitInLoop, 1u);
  EXPECT_EQ(RegReadMainDword("SafetyQuit", 99), 0u);
  EXPECT_EQ(g_desktopWidth, 1920);
  EXPECT_EQ(g_padInUse, 1);
  EXPECT_EQ(g_windowReady, 1);
  EXPECT_EQ(g_closing, 1);
  EXPECT_EQ(Settings().MipMap, 0);  // the device cannot mip-map

  std::string log = testkit::LogText();
  size_t header = log.find("Product:       ");
  size_t time = log.find("\r\nTime:          ");
  size_t execute = log.find("\r\nExecutePath:   ");
  size_t write = log.find("\r\nWritePath:     ");
  size_t logPath = log.find("\r\nLogPath:       ");
  size_t sound = log.find("\r\n\r\n[DirectSound]\r\n");
  size_t d3d = log.find("\r\n\r\n[Direct3D]\r\n");
  size_t input = log.find("\r\n\r\n[DirectInput]\r\n");
  ASSERT_NE(header, std::string::npos) << log;
  EXPECT_LT(header, time);
  EXPECT_LT(time, execute);
  EXPECT_LT(execute, write);
  EXPECT_LT(write, logPath);
  EXPECT_LT(logPath, sound);
  EXPECT_LT(sound, d3d);
  EXPECT_LT(d3d, input);
  EXPECT_NE(input, std::string::npos);
  // The three paths as this system writes them.
  const std::string paths = log.substr(execute, sound - execute);
  EXPECT_EQ(paths.find('\\'), std::string::npos) << paths;
  // "[Information]" comes once per process from the system report; the whole-program run checks it.
}

TEST_F(Startup, NoDeviceShowsTheErrorBoxAndQuits) {
  host.deviceResult = static_cast<int32_t>(0x8876086Cu);
  RunProgram(host);
  Trace expected = {"lock", "d3d", "launcher", "window", "sound", "device", "message box"};
  EXPECT_EQ(host.trace, Join(expected, kShutDown));
  EXPECT_EQ(host.boxText, DeviceErrorText());
  EXPECT_EQ(host.boxCaption, sjis("エラー"));
}

// A start refused with its reason told is an orderly ending: the next start shows no crash notice.
TEST_F(Startup, EveryRefusedStartClearsTheCrashMarker) {
  struct Case {
    const char* name;
    void (*arrange)(FakeStartupHost&);
  };
  const Case cases[] = {
      {"no window", [](FakeStartupHost& h) { h.windowOk = false; }},
      {"no device", [](FakeStartupHost& h) { h.deviceResult = static_cast<int32_t>(0x8876086Cu); }},
      {"no GDI+", [](FakeStartupHost& h) { h.gdiplusOk = false; }},
      {"no start script", [](FakeStartupHost& h) { h.scriptsOk = false; }},
      {"the loop's end", [](FakeStartupHost&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStartupHost h;
    c.arrange(h);
    RunProgram(h);
    EXPECT_EQ(RegReadMainDword("SafetyQuit", 99), 0u);
    // The start went past the point where the marker is set.
    EXPECT_NE(std::find(h.trace.begin(), h.trace.end(), "window"), h.trace.end());
    FakeStartupHost next;
    RunProgram(next);
    EXPECT_EQ(std::find(next.trace.begin(), next.trace.end(), "crash notice"), next.trace.end());
  }
}

// The display going away in play is an ending, not a crash: the next start shows no crash notice. The loss
// ends its process at once, so the run is a child of the test's own.
TEST_F(Startup, TheDisplaysLossInPlayLeavesNoCrashMarker) {
  struct LosingHost : FakeStartupHost {
    int RunLoop() override {
      FakeStartupHost::RunLoop();
      win32::EndForLostDisplay();
    }
  };
  if (testkit::ChildTask()) {
    LosingHost losing;
    RunProgram(losing);
    return;  // not reached: the loss ends the process
  }
  FlushRegistrySettings();  // nothing waits to be saved over the child's file
  const testkit::ChildEnd end = testkit::RunChild("lose the display");
  ASSERT_TRUE(end.ExitedWith(win32::kDisplayLostExitCode)) << end.output;
  EXPECT_NE(testkit::LogText().find("The display has gone away; the game ends."), std::string::npos);
  OpenRegistrySettings();  // read again from the file, as the next start does
  EXPECT_EQ(RegReadMainDword("SafetyQuit", 99), 0u);
  FakeStartupHost next;
  RunProgram(next);
  EXPECT_EQ(std::find(next.trace.begin(), next.trace.end(), "crash notice"), next.trace.end());
}

// The settings store is read for the crash check, before the log is emptied: the crash notice's mail still
// finds the last run's report whole, and what the store could not read is told once, in the run's own log.
TEST_F(Startup, ADamagedSettingsStoreIsToldInTheRunsLog) {
  FlushRegistrySettings();  // nothing waits to be saved over the file below
  testkit::WriteBytes(StoreFile(),
                      "[HKEY_CURRENT_USER\\Software\\Feldspire\\Velmo\\main]\n"
                      "\"ConnectNetwork\"=dword:00000000\n"
                      "\"SafetyQuit\"=dword:00000001\n"
                      "\"TextSpeed\"=dword:nonsense\n");
  const std::string lastRun = "Product:       the last run\r\n";
  AppendLog(lastRun.c_str());
  OpenRegistrySettings();
  RunProgram(host);
  ASSERT_NE(std::find(host.trace.begin(), host.trace.end(), "crash notice"), host.trace.end());
  EXPECT_EQ(host.logAtNotice, lastRun);
  const std::string log = testkit::LogText();
  const std::string line = "1 unreadable line(s) ignored";
  const size_t header = log.find("LogPath:       "), told = log.find(line);
  ASSERT_NE(told, std::string::npos) << log;
  EXPECT_LT(header, told) << "told after the log was emptied, with the header";
  EXPECT_EQ(log.find(line, told + line.size()), std::string::npos) << "told once";
}

TEST_F(Startup, AStartScriptThatCannotRunTellsThePlayerAndQuits) {
  host.scriptsOk = false;
  RunProgram(host);
  Trace expected = {"lock", "d3d", "launcher", "window", "sound", "device", "after device", "input", "gdiplus",
                    "scripts", "message box"};
  EXPECT_EQ(host.trace, Join(expected, kShutDown));
  EXPECT_EQ(host.boxText, StartScriptErrorText());
  EXPECT_EQ(host.boxCaption, sjis("エラー"));
  EXPECT_NE(testkit::LogText().find("error: the start script cannot be run; the game ends."), std::string::npos);
}

// Quit paths without a message: each ends in shut-down, none shows a box.
TEST_F(Startup, SilentQuitPaths) {
  struct Case {
    const char* name;
    void (*arrange)(FakeStartupHost&);
    Trace before;
  };
  const Case cases[] = {
      {"no Direct3D object", [](FakeStartupHost& h) { h.d3dOk = false; }, {"lock", "d3d"}},
      {"launcher says no", [](FakeStartupHost& h) { h.launcherAnswer = 2; }, {"lock", "d3d", "launcher"}},
      {"no window", [](FakeStartupHost& h) { h.windowOk = false; }, {"lock", "d3d", "launcher", "window"}},
      {"no GDI+",
       [](FakeStartupHost& h) { h.gdiplusOk = false; },
       {"lock", "d3d", "launcher", "window", "sound", "device", "after device", "input", "gdiplus"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegWriteDword(0, kMainKey, "SafetyQuit");  // each case starts after a clean end
    FakeStartupHost h;
    c.arrange(h);
    RunProgram(h);
    EXPECT_EQ(h.trace, Join(c.before, kShutDown));
  }
}

TEST_F(Startup, CrashNoticeAnsweredReturnEndsAtOnceWithoutShutDownOrTouchingTheLog) {
  RegWriteDword(1, kMainKey, "SafetyQuit");
  RegWriteDword(1, kMainKey, "SafetyPause");
  RegWriteDword(0, kMainKey, "PauseInactive");
  LogPrintf("the last run");
  host.crashAnswer = kCrashNoticeReturn;
  EXPECT_EQ(RunProgram(host), 0);
  EXPECT_EQ(host.trace, (Trace{"lock", "crash notice"}));
  EXPECT_EQ(host.pauseInactiveAtNotice, 1u);  // written before the notice
  EXPECT_NE(testkit::LogText().find("the last run"), std::string::npos);
}

TEST_F(Startup, CrashNoticeAnsweredStartGoesOn) {
  RegWriteDword(1, kMainKey, "SafetyQuit");
  RunProgram(host);
  ASSERT_GE(host.trace.size(), 3u);
  EXPECT_EQ(host.trace[1], "crash notice");
  EXPECT_NE(std::find(host.trace.begin(), host.trace.end(), "loop"), host.trace.end());
}

TEST_F(Startup, SecondInstanceQuitsSilentlyBeforeTheCrashCheckAndTheLog) {
  RegWriteDword(1, kMainKey, "SafetyQuit");  // the first copy is running
  LogPrintf("the first copy");
  host.lockOk = false;
  EXPECT_EQ(RunProgram(host), 0);
  EXPECT_EQ(host.trace, (Trace{"lock"}));
  EXPECT_NE(testkit::LogText().find("the first copy"), std::string::npos);
  EXPECT_EQ(RegReadMainDword("SafetyQuit", 99), 1u);
}

// The lock is an flock(2) lock, so the system's flock(1) tool sees it.
TEST_F(Startup, InstanceLockKeepsOutAnotherProcessUntilItIsFreed) {
  std::string path = (testkit::MakeTempFolder("lock") / "Velmo.lock").string();
  auto heldElsewhere = [&] { return std::system(("flock -n -E 7 '" + path + "' true").c_str()) != 0; };
  EXPECT_FALSE(heldElsewhere());
  ASSERT_TRUE(win32::AcquireInstanceLock(path));
  EXPECT_TRUE(heldElsewhere());
  win32::ReleaseInstanceLock();
  EXPECT_FALSE(heldElsewhere());

  // A lock file that cannot be made is not another copy.
  EXPECT_EQ(win32::TryInstanceLock((testkit::MakeTempFolder("lock") / "missing" / "Velmo.lock").string()),
            win32::InstanceLockResult::kUnavailable);

  // Another process holding it keeps this one out.
  std::string held = (testkit::MakeTempFolder("lock") / "started").string();
  ASSERT_EQ(std::system(("flock '" + path + "' sh -c 'touch " + held + "; sleep 2' &").c_str()), 0);
  for (int i = 0; i < 100 && !fs::exists(held); ++i) usleep(20000);
  EXPECT_EQ(win32::TryInstanceLock(path), win32::InstanceLockResult::kHeld);
}

TEST_F(Startup, NetworkConsentIsAskedOnceAndAutoUpdateFollowsIt) {
  ASSERT_EQ(RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, "ConnectNetwork"), 1);
  host.consentAnswer = win32::IDYES;
  RunProgram(host);
  EXPECT_EQ(std::count(host.trace.begin(), host.trace.end(), "consent"), 1);
  EXPECT_EQ(RegReadMainDword("ConnectNetwork", 99), 1u);
  EXPECT_EQ(RegReadMainDword("AutoUpdate", 99), 1u);
  FakeStartupHost again;
  RunProgram(again);
  EXPECT_EQ(std::count(again.trace.begin(), again.trace.end(), "consent"), 0);
}

// "UserAccount" is read at its stored size: a block longer than a short buffer keeps its account, one
// beyond any account's size is left out with one log line.
TEST_F(Startup, TheStoredAccountIsReadAtItsStoredSize) {
  struct Case {
    const char* name;
    size_t size;
    bool kept;
  } cases[] = {
      {"short", 40, true},
      {"longer than 260 bytes", 1100, true},
      {"beyond any account", kMostUserAccountBytes + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> value(c.size);
    for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, "UserAccount", win32::REG_BINARY, value.data(),
                            static_cast<uint32_t>(value.size())),
              1);
    testkit::ResetLog();
    FakeStartupHost run;
    RunProgram(run);
    EXPECT_EQ(g_userAccount, c.kept ? value : std::vector<uint8_t>{});
    EXPECT_EQ(testkit::LogText().find("\"UserAccount\" could not be read") == std::string::npos, c.kept);
  }
  g_userAccount.clear();
}

// Out-of-range volumes fall back to their own defaults (not each other's).
TEST_F(Startup, VolumesOutOfRangeTakeTheirOwnDefaults) {
  struct Case {
    uint32_t sound, music, voice;
    int wantSound, wantMusic, wantVoice;
  };
  const Case cases[] = {{150, 150, 150, 95, 35, 100}, {100, 100, 100, 100, 100, 100}, {0, 0, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    RegWriteDword(c.sound, kMainKey, "SoundVolume");
    RegWriteDword(c.music, kMainKey, "MusicVolume");
    RegWriteDword(c.voice, kMainKey, "VoiceVolume");
    MainSettings s;
    ReadMainSettings(s);
    CheckStartSettings(s);
    EXPECT_EQ(s.SoundVolume, c.wantSound);
    EXPECT_EQ(s.MusicVolume, c.wantMusic);
    EXPECT_EQ(s.VoiceVolume, c.wantVoice);
  }
}

TEST_F(Startup, SoundLevelsFollowVolumesAndMutes) {
  MainSettings s;
  ComputeSoundLevels(s);
  EXPECT_EQ(g_musicVolume, 3500);
  EXPECT_EQ(g_soundLevel, LinearToAttenuation(0.95));
  EXPECT_EQ(g_voiceLevel, 10000);
  EXPECT_EQ(g_voiceLevel2, g_voiceLevel);
  s.MasterMute = 1;
  ComputeSoundLevels(s);
  EXPECT_EQ(g_musicVolume, 0);
  EXPECT_EQ(g_soundLevel, LinearToAttenuation(0.0));
  s = MainSettings{};
  s.MusicMute = 1;
  s.MasterVolume = 50;
  ComputeSoundLevels(s);
  EXPECT_EQ(g_musicVolume, 0);
  EXPECT_EQ(g_soundLevel, LinearToAttenuation(0.475));
}

TEST_F(Startup, SettingsKeepTheirDefaultsWhenAbsentOrOfTheWrongType) {
  ASSERT_EQ(RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, "TextSpeed", win32::REG_SZ, "fast", 5), 1);
  RegWriteDword(3, kMainKey, "MusicDevice");
  MainSettings s;
  ReadMainSettings(s);
  EXPECT_EQ(s.TextSpeed, 8);
  EXPECT_EQ(s.MusicDevice, 3);
  EXPECT_EQ(s.MsgAutoInterval, 1000);
  EXPECT_EQ(s.CursorImage, 2);
  EXPECT_NE(testkit::LogText().find("\"TextSpeed\""), std::string::npos);
}

TEST_F(Startup, WindowColourHsvOfOtherThanSixteenBytesGivesWayToWndColor) {
  uint8_t twelve[12] = {};
  RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, "WndColorHSV", win32::REG_BINARY, twelve, sizeof twelve);
  RegWriteDword(0x80FF0000u, kMainKey, "WndColor");
  MainSettings s;
  ReadMainSettings(s);
  EXPECT_EQ(s.WndColor, 0x80FF0000u);
  EXPECT_EQ(g_wndColorHSV.hue, 0);
  EXPECT_EQ(g_wndColorHSV.saturation, 255);
  EXPECT_EQ(g_wndColorHSV.alpha, 128);

  // A colour that is not a 32-bit value leaves the default: none of its bytes is taken.
  RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, "WndColorHSV");
  ASSERT_EQ(RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, "WndColor", win32::REG_SZ, "9", 2), 1);
  s = MainSettings{};
  ReadMainSettings(s);
  EXPECT_EQ(s.WndColor, 0xC8FFFFFFu);

  uint8_t sixteen[16] = {120, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 200, 0, 0, 0};
  RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, "WndColorHSV", win32::REG_BINARY, sixteen, sizeof sixteen);
  ReadMainSettings(s);
  EXPECT_EQ(s.WndColor, 0xC800FF00u);
  g_wndColorHSV = kDefaultHsvColor;
  EXPECT_EQ(HsvToArgb(kDefaultHsvColor), 0xC8FFFFFFu);
}

TEST(StartupHeader, ProductAndTimeZoneFormats) {
  EXPECT_EQ(FormatProductLine("Velmo", 1, 2, 0, false), "Product:       Velmo 1.02 ");
  EXPECT_EQ(FormatProductLine("Velmo", 1, 2, 3, true), "Product:       Velmo 1.02c with append");
  EXPECT_EQ(TimeZoneField(-540), 900);  // UTC+9
  EXPECT_EQ(TimeZoneField(-330), 550);  // UTC+5:30
  EXPECT_EQ(TimeZoneField(300), -500);  // UTC-5
  EXPECT_EQ(TimeZoneField(0), 0);
}

TEST(StartupScreen, DesignAreaScaleAndFontHeight) {
  ComputeScreenValues(1024, 576);
  EXPECT_DOUBLE_EQ(g_screenScale, 1.0);
  EXPECT_EQ(g_baseFontHeight, 20);
  ComputeScreenValues(1280, 1024);
  EXPECT_DOUBLE_EQ(g_screenScale, 1.25);
  EXPECT_EQ(g_screenRect.left, 0);
  EXPECT_EQ(g_screenRect.top, (1024 - 720) / 2);
  EXPECT_EQ(g_screenRect.bottom - g_screenRect.top, 720);
  EXPECT_EQ(g_baseFontHeight, 25);
  ComputeScreenValues(800, 600);
  EXPECT_EQ(g_screenRect.right - g_screenRect.left, 800);
  EXPECT_EQ(g_screenRect.bottom - g_screenRect.top, 450);
  EXPECT_EQ(g_baseFontHeight, 15);
  ComputeScreenValues(1024, 576);
}

// A start in full screen through start-up's own window and device, the frames and the window procedure as
// the loop runs them. A size the display cannot show: the device refuses it, the game comes up in its
// window and the player is told once, by the notice of a failed switch to full screen. A size the display
// has: full screen, and nothing to tell.
class ModeErrorCount : public DialogHost {
 public:
  int ModeError(const std::string& text) override {
    texts.push_back(text);
    return kModeErrorResume;
  }
  int32_t SetDeviceDialogMode(bool) override { return 0; }
  std::vector<std::string> texts;
};

TEST(StartupDisplayMode, AFullScreenTheDisplayCannotShowStartsInTheWindowWithOneNotice) {
  struct Case {
    const char* what;
    uint32_t width, height;
    bool windowed;
    size_t notices;
  };
  const Case cases[] = {{"a size the display lacks", 1024, 576, true, 1},
                        {"the display's own size", 1280, 800, false, 0}};
  const D3DPRESENT_PARAMETERS savedParameters = g_screenPresentParameters;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(StoreFile());
    OpenRegistrySettings();
    Settings() = MainSettings{};
    Settings().ScreenWidth = int(c.width);
    Settings().ScreenHeight = int(c.height);
    ResetMainWindowState();
    ResetFrameServices();
    ResetFrameState();
    win32::ResetMessageQueue();
    auto dialogs = std::make_shared<ModeErrorCount>();
    SetDialogHost(dialogs);
    ASSERT_TRUE(CreateD3DApplication());
    D3dapp->D3D->desktop_ = D3DDISPLAYMODE{1280, 800, 60, D3DFMT_X8R8G8B8};
    D3dapp->D3D->modes_ = std::vector<D3DDISPLAYMODE>{D3dapp->D3D->desktop_};
    // As the launcher leaves them for full screen.
    g_screenPresentParameters = D3DPRESENT_PARAMETERS{};
    g_screenPresentParameters.Windowed = 0;
    g_screenPresentParameters.BackBufferWidth = c.width;
    g_screenPresentParameters.BackBufferHeight = c.height;
    g_screenPresentParameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    g_screenPresentParameters.FullScreen_RefreshRateInHz = 60;
    g_screenPresentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    g_screenPresentParameters.EnableAutoDepthStencil = 1;
    g_screenPresentParameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    testkit::ResetLog();

    StartupHost host;
    win32::HWND window = host.CreateWindow();
    ASSERT_NE(window, nullptr) << win32::LastVideoError();
    g_mainWindow = window;
    struct Unwire {
      win32::HWND window;
      ~Unwire() {
        win32::SetEventTranslator(nullptr);
        win32::SetWindowProcedure(nullptr);
        ResetFrameServices();
        // As shut-down does: the cursor's pictures go before the device that made them.
        ReleaseCursor();
        DestroyD3DApplication();
        win32::DestroyWindow(window);
        g_mainWindow = nullptr;
        SetDialogHost(nullptr);
        win32::ResetMessageQueue();
      }
    } unwire{window};
    ASSERT_GE(host.CreateDevice(window), 0) << testkit::LogText();
    host.InstallFrameServices();
    g_windowReady = 1;
    // The loop: every message in turn, and a frame when the queue is empty.
    for (int frame = 0; frame < 8; ++frame) {
      win32::MSG msg;
      while (win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE)) {
        win32::TranslateMessage(&msg);
        win32::DispatchMessage(&msg);
      }
      RunFrame(1);
    }
    EXPECT_EQ(D3dapp->PresentParameters.Windowed, c.windowed ? 1 : 0);
    EXPECT_EQ(g_windowed, c.windowed ? 1 : 0);
    EXPECT_EQ(D3dapp->PresentParameters.BackBufferWidth, c.width);
    EXPECT_EQ(D3dapp->PresentParameters.BackBufferHeight, c.height);
    ASSERT_EQ(dialogs->texts.size(), c.notices);
    if (c.notices) {
      EXPECT_NE(dialogs->texts[0].find(sjis("フルスクリーンモードへの切り替えに失敗しました。")), std::string::npos);
    }
    if (c.windowed) {
      // The window has its frame and menu bar again, at the game's size.
      int w = 0, h = 0;
      ASSERT_TRUE(win32::GetClientSize(window, &w, &h));
      EXPECT_EQ(w, int(c.width));
      EXPECT_EQ(h, int(c.height));
      EXPECT_GT(win32::GetClientTop(window), 0);
    }
  }
  g_screenPresentParameters = savedParameters;
  g_windowReady = 0;
  Settings() = MainSettings{};
  ResetMainWindowState();
  ResetFrameState();
}

// A stored screen the game cannot show never ends the start: it gives way to the launcher's default mode,
// a window of 1024 x 576 (written back, so that the next start does not meet it again), the log says why,
// and the notice of a failed switch of the display mode tells the player once the loop runs. The window is
// start-up's own: a size out of every range is caught before it is asked for; one in range that the
// display refuses is caught by the window's refusal.
class RealWindowHost : public FakeStartupHost {
 public:
  bool refuseAllButDefault = false;
  win32::HWND CreateWindow() override {
    trace.push_back("window");
    if (refuseAllButDefault && !InDefaultScreenMode(Settings())) return nullptr;
    return StartupHost::CreateWindow();
  }
  int RunLoop() override {
    trace.push_back("loop");
    win32::MSG msg;
    while (win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE))
      if (msg.message == user_message::kModeError) modeErrors.push_back(int(msg.lParam));
    int w = 0, h = 0;
    if (g_mainWindow && win32::GetClientSize(g_mainWindow, &w, &h)) client = {w, h};
    return 0;
  }
  std::vector<int> modeErrors;  ///< each notice's parameter (1: the window failed)
  std::pair<int, int> client{0, 0};
};

TEST_F(Startup, AScreenTheDisplayCannotShowStartsTheGameInTheDefaultWindow) {
  struct Case {
    const char* what;
    uint32_t width, height;
    bool refusedByTheDisplay;  ///< in range, but the window is refused
    bool fallsBack;
  };
  const Case cases[] = {
      {"a width beyond any window", 0x7fffffff, 576, false, true},
      {"a height beyond any window", 1024, 0x20000, false, true},
      {"no width", 0, 576, false, true},
      {"a negative height", 1024, 0xfffffff6, false, true},
      {"a size the display refuses", 800, 600, true, true},
      {"a size the display shows", 800, 600, false, false},
  };
  const D3DPRESENT_PARAMETERS savedParameters = g_screenPresentParameters;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    win32::ResetMessageQueue();
    g_screenPresentParameters = savedParameters;
    g_screenPresentParameters.Windowed = 1;
    RegWriteDword(c.width, kMainKey, "ScreenWidth");
    RegWriteDword(c.height, kMainKey, "ScreenHeight");
    RealWindowHost real;
    real.refuseAllButDefault = c.refusedByTheDisplay;
    EXPECT_EQ(RunProgram(real), 0);
    const std::string log = testkit::LogText();
    EXPECT_NE(std::find(real.trace.begin(), real.trace.end(), "loop"), real.trace.end()) << log;
    const std::pair<int, int> size = c.fallsBack ? std::pair{1024, 576} : std::pair{int(c.width), int(c.height)};
    EXPECT_EQ((std::pair{Settings().ScreenWidth, Settings().ScreenHeight}), size);
    EXPECT_EQ((std::pair{int(g_screenPresentParameters.BackBufferWidth), int(g_screenPresentParameters.BackBufferHeight)}),
              size);
    EXPECT_EQ(real.client, size);
    EXPECT_EQ(real.modeErrors, c.fallsBack ? std::vector<int>{1} : std::vector<int>{});
    EXPECT_EQ(log.find("the game starts in a window of 1024 x 576") != std::string::npos, c.fallsBack) << log;
    EXPECT_EQ(RegReadMainDword("ScreenWidth", 0), c.fallsBack ? 1024u : c.width);
    EXPECT_EQ(RegReadMainDword("ScreenHeight", 0), c.fallsBack ? 576u : c.height);
    win32::SetEventTranslator(nullptr);
    win32::SetWindowProcedure(nullptr);
    if (g_mainWindow) win32::DestroyWindow(g_mainWindow);
    g_mainWindow = nullptr;
    win32::ResetMessageQueue();
  }
  g_screenPresentParameters = savedParameters;
}

// Takes what the launcher, the first user of the settings, is handed: the value start-up keeps, or the
// stored one for a value read where it is used.
class RangeHost : public FakeStartupHost {
 public:
  const char* name = nullptr;
  int MainSettings::*kept = nullptr;
  int fallback = 0;
  int atLauncher = 0;
  int Launcher() override {
    atLauncher = kept ? Settings().*kept : int(RegReadMainDword(name, uint32_t(fallback)));
    return FakeStartupHost::Launcher();
  }
};

struct Key {
  const char* name;
  int MainSettings::*kept;  ///< where start-up keeps it; null: read from the store where it is used
  int fallback;             ///< its default
  std::vector<std::pair<uint32_t, int>> cases;  ///< stored, then in force
};

constexpr uint32_t kLeast = 0x80000000u, kMost = 0x7fffffffu;

// A value any number is a meaning of (a switch, a choice whose unknown values mean none) stands.
Key Any(const char* name, int MainSettings::*kept, int fallback) {
  return {name, kept, fallback, {{kLeast, int(kLeast)}, {kMost, int(kMost)}}};
}

// Every 32-bit value start-up reads, at each end of its range and past it: one its use cannot take gives way
// to its default (or the nearer end where its rule says so) with a log line naming it, before the launcher
// sees it, every later reader finds the same in the store, and the game starts. A value of another type
// gives its default.
TEST_F(Startup, EverySettingOutOfItsRangeGivesWayAndTheGameStarts) {
  using M = MainSettings;
  const Key keys[] = {
      Any("SafetyQuit", &M::SafetyQuit, 0),
      Any("SafetyPause", &M::SafetyPause, 0),
      Any("MsgSkipUnseen", &M::MsgSkipUnseen, 0),
      Any("MsgSkipLowCancel", &M::MsgSkipLowCancel, 0),
      {"TextSpeed", &M::TextSpeed, 8, {{0xffffffffu, 8}, {0, 0}, {13, 13}, {kMost, int(kMost)}}},
      {"MsgAutoInterval", &M::MsgAutoInterval, 1000, {{0xffffffffu, 1000}, {0, 0}, {kMost, int(kMost)}}},
      {"MsgAutoUnit", &M::MsgAutoUnit, 60, {{kLeast, 60}, {0, 0}, {kMost, int(kMost)}}},
      Any("MsgAutoNoVoiceToSkip", &M::MsgAutoNoVoiceToSkip, 0),
      Any("MsgUseRuby", &M::MsgUseRuby, 1),
      Any("MsgAlreadyColor", &M::MsgAlreadyColor, 0),
      Any("MsgBtnAutoHide", &M::MsgBtnAutoHide, 0),
      Any("VoiceSkip", &M::VoiceSkip, 0),
      {"MasterVolume", &M::MasterVolume, 100, {{0xffffffffu, 0}, {0, 0}, {100, 100}, {101, 100}}},
      {"SoundVolume", &M::SoundVolume, 95, {{0xffffffffu, 95}, {0, 0}, {100, 100}, {150, 95}}},
      {"MusicVolume", &M::MusicVolume, 35, {{0xffffffffu, 35}, {0, 0}, {100, 100}, {150, 35}}},
      {"VoiceVolume", &M::VoiceVolume, 100, {{0xffffffffu, 100}, {0, 0}, {101, 100}}},
      Any("MasterMute", &M::MasterMute, 0),
      Any("SoundMute", &M::SoundMute, 0),
      Any("MusicMute", &M::MusicMute, 0),
      Any("VoiceMute", &M::VoiceMute, 0),
      Any("VoicePower", &M::VoicePower, 0),
      Any("MusicDevice", &M::MusicDevice, 1),
      Any("AdvEffectEnable", &M::AdvEffectEnable, 1),
      Any("LimitDifferenceCG", &M::LimitDifferenceCG, 0),
      Any("PauseInactive", &M::PauseInactive, 1),
      Any("MipMap", &M::MipMap, 1),
      Any("DwmComposition", &M::DwmComposition, 1),
      Any("MovieSkip", &M::MovieSkip, 0),
      Any("EvrMode2", &M::EvrMode2, 0),
      Any("HSceneSkip", &M::HSceneSkip, 1),
      Any("ShadowEnable", &M::ShadowEnable, 1),
      Any("GlareEnable", &M::GlareEnable, 1),
      Any("BumpEnable", &M::BumpEnable, 1),
      Any("ReflectLevel", &M::ReflectLevel, 1),
      Any("WndColor", nullptr, int(0xC8FFFFFFu)),
      Any("BalloonEnable", &M::BalloonEnable, 1),
      {"BalloonTime", &M::BalloonTime, 500, {{0xffffffffu, 500}, {0, 0}, {kMost, int(kMost)}}},
      Any("CursorAutoMove", &M::CursorAutoMove, 1),
      {"CursorSpeed", &M::CursorSpeed, 4, {{0, 4}, {1, 1}, {4, 4}, {5, 4}}},
      {"CursorImage", &M::CursorImage, 2, {{0xffffffffu, 0}, {0, 0}, {kMost, int(kMost)}}},
      {"WindowDisguiseType", &M::WindowDisguiseType, 1, {{0xffffffffu, 1}, {0, 0}, {2, 2}, {3, 1}}},
      {"FullScreenDisguiseType", &M::FullScreenDisguiseType, 1, {{0xffffffffu, 1}, {0, 0}, {2, 2}, {3, 1}}},
      {"CaptureFormat",
       &M::CaptureFormat,
       1,
       {{0xffffffffu, 1}, {0, 0}, {2, 1}, {3, 3}, {5, 1}, {6, 6}, {7, 1}}},
      {"BattleDifficulty", &M::BattleDifficulty, 0, {{kLeast, -2}, {0xfffffffeu, -2}, {1, 1}, {2, 1}}},
      {"BattleAutoNext", &M::BattleAutoNext, 1, {{0xffffffffu, 1}, {0, 0}, {2, 2}, {3, 1}}},
      {"BattleGridLine3", &M::BattleGridLine3, 0, {{0xffffffffu, 0}, {3, 3}, {4, 0}}},
      Any("PadEnable", &M::PadEnable, 1),
      Any("PadState", &M::PadState, 0),
      {"ScreenWidth", &M::ScreenWidth, 1024, {{0, 1024}, {1, 1}, {16384, 16384}, {16385, 1024}}},
      {"ScreenHeight", &M::ScreenHeight, 576, {{0xffffffffu, 576}, {1, 1}, {16384, 16384}, {16385, 576}}},
      Any("HWCursor", &M::HWCursor, 0),
      Any("ConnectNetwork", nullptr, 0),
      Any("AutoUpdate", nullptr, 0),
      Any("Fullscreen", nullptr, 0),
      Any("Fullcolor", nullptr, 1),
      Any("RefreshRate", nullptr, 0),
      Any("DepthFormat", nullptr, 0),
      Any("Vsync", nullptr, 1),
      Any("ShaderEnable", nullptr, 1),
      Any("WheelEnable", nullptr, 1),
      Any("AdvNude", nullptr, 0),
      {"TextureFilterMin", nullptr, 1, {{0xffffffffu, 1}, {0, 0}, {5, 5}, {6, 1}}},
      {"TextureFilterMag", nullptr, 1, {{0xffffffffu, 1}, {0, 0}, {5, 5}, {6, 1}}},
      {"FieldReduce", nullptr, 0, {{0xffffffffu, 0}, {8, 8}, {9, 0}}},
      {"CharReduce", nullptr, 0, {{0xffffffffu, 0}, {8, 8}, {9, 0}}},
  };
  const D3DPRESENT_PARAMETERS savedParameters = g_screenPresentParameters;
  for (const Key& key : keys) {
    // Each value as a number, then as a text too long to be one, then as one too short.
    std::vector<std::pair<std::string, int>> stored;
    for (const auto& [value, inForce] : key.cases) stored.push_back({"", inForce});
    stored.push_back({"fast", key.fallback});
    stored.push_back({"9", key.fallback});
    for (size_t i = 0; i < stored.size(); ++i) {
      const bool number = i < key.cases.size();
      const uint32_t value = number ? key.cases[i].first : 0;
      SCOPED_TRACE(std::string(key.name) + " " +
                   (number ? std::to_string(int(value)) : "\"" + stored[i].first + "\""));
      SetUp();
      g_screenPresentParameters = savedParameters;
      g_screenPresentParameters.Windowed = 1;
      if (number) {
        RegWriteDword(value, kMainKey, key.name);
      } else {
        const std::string& text = stored[i].first;
        RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, key.name, win32::REG_SZ, text.c_str(),
                      uint32_t(text.size() + 1));
      }
      RangeHost run;
      run.name = key.name;
      run.kept = key.kept;
      run.fallback = key.fallback;
      EXPECT_EQ(RunProgram(run), 0);
      const std::string log = testkit::LogText();
      EXPECT_NE(std::find(run.trace.begin(), run.trace.end(), "loop"), run.trace.end()) << log;
      const int inForce = stored[i].second;
      EXPECT_EQ(run.atLauncher, inForce) << log;
      const bool replaced = !number || int(value) != inForce;
      // A screen size out of range is told as the screen the game cannot show.
      const bool screen =
          number && (std::string(key.name) == "ScreenWidth" || std::string(key.name) == "ScreenHeight");
      const std::string told = screen ? "the screen size " : "Settings: \"" + std::string(key.name) + "\"";
      EXPECT_EQ(log.find(told) != std::string::npos, replaced) << log;
      // The store tells every later reader, and the next start, the same.
      if (replaced && std::string(key.name) != "SafetyQuit") {
        const bool kept = RegValueExists(kMainKey, key.name) && number;
        EXPECT_EQ(kept ? int(RegReadMainDword(key.name, 0)) : key.fallback, inForce);
      }
      if (g_mainWindow) win32::DestroyWindow(g_mainWindow);
      g_mainWindow = nullptr;
    }
  }
  g_screenPresentParameters = savedParameters;
}

// A character's voice word holds its volume 0-100 (bits 0-15) and two switches (bits 16 and 17); one with a
// volume outside that range or a bit of no meaning gives way to the character's default before the adventure
// reads it: the check tells it by name and takes it out of the store. The groups' switches take any value.
TEST_F(Startup, AVoiceWordItsCharacterCannotUseGivesWayToItsDefault) {
  struct Case {
    const char* name;
    uint32_t stored;
    bool stands;
  };
  const Case cases[] = {
      {"MIKIYA", 0, true},           {"MIKIYA", 100, true},
      {"LADIES", 0x10064, true},     {"KEIKA", 0x20000, true},
      {"VELMO", 0x30064, true},      {"MIKIYA_H", 101, false},
      {"MENS", 0xFFFF, false},       {"HATSUKA", 0x40064, false},
      {"YOUKO", 0x80000000u, false}, {"NINETAIL", 0xFFFFFFFFu, false},
      {"male", 0x80000000u, true},   {"female", 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.stored));
    SetUp();
    RegWriteDword(c.stored, kVoiceKey, c.name);
    FakeStartupHost run;
    EXPECT_EQ(RunProgram(run), 0);
    const std::string log = testkit::LogText();
    EXPECT_NE(std::find(run.trace.begin(), run.trace.end(), "loop"), run.trace.end()) << log;
    EXPECT_EQ(RegValueExists(kVoiceKey, c.name) != 0, c.stands);
    if (c.stands) {
      EXPECT_EQ(RegReadDword(kVoiceKey, c.name), c.stored);
    }
    EXPECT_EQ(log.find("Settings: \"" + std::string(c.name) + "\" of \"voice\"") != std::string::npos,
              !c.stands)
        << log;
  }
  // A value that is not a 32-bit one is told and taken out too.
  SetUp();
  RegWriteValue(win32::HKEY_CURRENT_USER, kVoiceKey, "KEIKA", win32::REG_SZ, "9", 2);
  FakeStartupHost run;
  EXPECT_EQ(RunProgram(run), 0);
  EXPECT_FALSE(RegValueExists(kVoiceKey, "KEIKA"));
  EXPECT_NE(testkit::LogText().find("Settings: \"KEIKA\" of \"voice\" is not a 32-bit value"),
            std::string::npos);
}

}  // namespace
