// The seams start-up installs, answering from the real state, and the main
// window's events taken through the platform layer as the program reads
// them: the function keys with their exact modifiers, the click that
// activates the window, and the wheel in the story.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "adv/AdventureProcess.h"
#include "adv/AdventureServices.h"
#include "adv/AdventureState.h"
#include "adv/AutoSkip.h"
#include "adv/MessageTextLayout.h"
#include "adv/MessageButtons.h"
#include "adv/MessageFontStyle.h"
#include "app/dx/FontStyle.h"
#include "adv/ReadRecord.h"
#include "adv/ReadingSeams.h"
#include "adv/SaveReplay.h"
#include "adv/SaveThumbnail.h"
#include "app/FrameRateText.h"
#include "app/FrameServices.h"
#include "app/FrameStep.h"
#include "app/MainSettings.h"
#include "app/MainWindow.h"
#include "app/Process.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "adv/ScriptCommands.h"
#include "engine/SystemRoot.h"
#include "foundation/FileKind.h"
#include "frontend/title/TitleData.h"
#include "script_api/GameScriptApi.h"
#include "game/GameSeams.h"
#include "game/GameStartup.h"
#include "adv/CommandSeams.h"
#include "settings/ConfigDialog.h"
#include "settings/MessagePage.h"
#include "settings/VolumeBinding.h"
#include "platform/win32/Files.h"
#include "platform/win32/Message.h"
#include "platform/win32/Window.h"
#include "platform/win32/WindowEvents.h"
#include "script/ScriptProcess.h"
#include "script/ScriptRunner.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

// Every test here starts from a running application with the settings, story state and replay
// state back at their defaults and the seams installed last, over that clean state. The seams read
// globals, so a test sets a global and then asks the seam. GoogleTest calls TearDown even when
// SetUp stops at an ASSERT, so the releases there also run after a half-finished start.
class GameSeamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ResetLog();
    // A fatal failure here leaves SetUp at once, and the test body is then skipped.
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    ReleaseAllProcesses();
    ResetMainWindowState();
    ResetFrameState();
    Settings() = MainSettings{};
    Adv() = AdventureState{};
    ResetReplayState();
    InstallAdventureProcess();
    InstallGameSeams();
  }
  // The installs leave pointers in the globals of several modules, so each has its own reset here;
  // a leftover one would answer in the next test. Processes go first, while the seams they may
  // call are still in place, and the Direct3D application goes last.
  void TearDown() override {
    ReleaseAllProcesses();
    ReleaseScriptRunner();
    ReleaseGameSeams();
    SetWindowCommands(nullptr);
    kestrin::system::set_services(nullptr);
    SetScriptProcessBehaviour(nullptr);
    ReleaseAdventureServices();
    ResetReplayState();
    Adv() = AdventureState{};
    ResetMainWindowState();
    ResetFrameState();
    DestroyD3DApplication();
  }
};

TEST_F(GameSeamsTest, TheInstalledSeamsAnswerFromTheRealState) {
  // Both values are tried, so a seam with a constant answer fails one of the rounds. The three
  // seams are separate tables that must all read the same replay flag.
  for (const bool replaying : {true, false}) {
    Replay().replaying = replaying;
    EXPECT_EQ(AdvSeams().ReplayRunning(), replaying) << "effects and stands";
    EXPECT_EQ(SnapshotServices().ReplayRunning(), replaying) << "snapshots";
    EXPECT_EQ(MessageBoxServices().ReplayRunning(), replaying) << "message boxes";
  }
  // Two seams give the message font size; they have to agree, whatever the size is.
  EXPECT_EQ(MessageBoxServices().FontSize(), ReadingServices().MessageFontSize());
  EXPECT_EQ(MessageBoxServices().ExpandWords("plain text"), "plain text");

  WindowCommands& commands = GetWindowCommands();
  // Auto and skip are set to opposite values in each round, so two commands wired to each other's
  // flag would be caught.
  for (const bool on : {true, false}) {
    Adv().autoMode = on;
    Adv().skipMode = !on;
    EXPECT_EQ(commands.AutoModeOn(), on);
    EXPECT_EQ(commands.FastForwardOn(), !on);
  }
  // The toggle changes a global, so the test compares with the value it found and puts that value
  // back.
  const bool shown = g_showFrameRate;
  commands.ToggleFrameRateText();
  EXPECT_NE(g_showFrameRate, shown);
  g_showFrameRate = shown;

  // The engine roots start scripts through the runner and name the current one.
  EXPECT_EQ(kestrin::system::services().current_script_name(), "");
  // A script that cannot be started comes back as false through the runner.
  EXPECT_FALSE(kestrin::system::services().call_script("script\\none.scb", "top"));
}

// Three ways of showing a picture are tried: the memory command, a layer and a patch. Each one has
// to set its flag in memory and also add its name to the flag file.
TEST_F(GameSeamsTest, WhatTheStoryShowsIsMarkedSeenInTheTitleFlagsAndTheirFile) {
  ResetTitleData();
  TitleData& title = GetTitleData();
  // One entry can join several names with a plus sign, and each part has its own bit in that
  // entry's flag word. The second entry has ev02 as bit 0 and bg_room as bit 1.
  title.names = {"ev01", "ev02+bg_room", "ev03"};
  // One flag word for each entry of names, all unseen.
  title.flags.assign(3, 0);
  title.key = 0x1234567u;
  // The path and the key belong to the title data, so both are set before the first command that
  // marks something.
  title.flagPath = GetFilePath(file_kind::kSave, 990);
  const std::filesystem::path file = win32::ToNativePath(title.flagPath);
  // Removed first, so that finding the file later proves that this test wrote it.
  std::filesystem::remove(file);

  // Upper case on purpose: the list has ev01, and the lookup has to match without regard to case.
  SetMemoryCommand("EV01");  // _SetMemory
  GameScriptApi api;
  api.layer("bg_room", "BG", 255, 255, 255, 255, -1, 0, 0);  // _layer
  PatchCommand("ev03", "BG", 0, 0);                          // _patch
  EXPECT_TRUE(FindFlag("ev01"));
  EXPECT_TRUE(FindFlag("bg_room"));
  EXPECT_FALSE(FindFlag("ev02"));
  EXPECT_TRUE(FindFlag("ev03"));
  // Only bg_room of the second entry was shown, so bit 0 stays clear and bit 1 is set: 0x2.
  EXPECT_EQ(GetSave99Flag(1), 0x2);
  ASSERT_TRUE(std::filesystem::exists(file)) << "marked with the flag file written";
  const std::string bytes = testkit::ReadBytes(file);
  std::vector<std::string> parts;
  // The file is read back with the key it was written under; the parser fills parts with the
  // names.
  ASSERT_TRUE(ParseTitleFlagFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), title.key, parts));
  // Names stand in the order in which they were shown and in the spelling the command used, so
  // EV01 keeps its capitals although the list has it in small letters.
  EXPECT_EQ(parts, (std::vector<std::string>{"EV01", "bg_room", "ev03"}));

  // Once the seams are released the story marks nothing.
  ReleaseGameSeams();
  // ev02 is the one part still unmarked, so a mark made after the release would show. TearDown
  // releases the seams a second time, so the release has to bear being repeated.
  SetMemoryCommand("ev02");
  EXPECT_FALSE(FindFlag("ev02"));
  ResetTitleData();
}

// The record is written only when it has changed, and there are two moments for it: before a
// script step and when the seams are released. The file is deleted between the checks so that each
// write, or its absence, can be seen.
TEST_F(GameSeamsTest, TheReadRecordIsWrittenBeforeAScriptStepAndAtShutDown) {
  namespace fs = std::filesystem;
  const fs::path file = win32::ToNativePath(ReadRecordPath());
  // Checks that the path names the save900 file before the test deletes what it points to.
  ASSERT_NE(file.filename().string().find("save900"), std::string::npos) << file;
  fs::remove(file);
  // Clears the records in memory, so that page 3 counts as newly read.
  ResetReadingRecords();
  ASSERT_TRUE(MarkPageRead("script\\story.scb", 3)) << testkit::LogText();
  AdvSeams().BeforeScriptStep();
  EXPECT_TRUE(fs::exists(file)) << "written before the script step";
  // With the file gone, a second step that wrote an unchanged record would bring it back.
  fs::remove(file);
  AdvSeams().BeforeScriptStep();
  EXPECT_FALSE(fs::exists(file)) << "nothing changed, nothing written";
  // Another page than before: marking page 3 again would not change the record, and the release
  // would have nothing to write.
  ASSERT_TRUE(MarkPageRead("script\\story.scb", 4));
  ReleaseGameSeams();
  EXPECT_TRUE(fs::exists(file)) << "written at shut-down";
  // Installed again so that TearDown releases a full set. The records are cleared afterwards, so
  // the marked pages do not reach later tests.
  InstallGameSeams();
  ResetReadingRecords();
}

// ---- the main window's events through the platform layer ----

/// Records the messages that reach the top of the process stack.
class MessageTrace : public CProcess {
 public:
  MessageTrace() : CProcess("Trace") {}
  // Answers 1 to each message and keeps only the number and wParam, which is enough for counting
  // presses and reading wheel distances.
  int OnMessage(win32::HWND, win32::UINT message, win32::WPARAM wParam, win32::LPARAM) override {
    seen.emplace_back(message, wParam);
    return 1;
  }
  std::vector<std::pair<win32::UINT, win32::WPARAM>> seen;
};

// Events take the program's own path: a test pushes an SDL event, the translator turns it into a
// Win32 style message, and Pump hands that to the accelerators and then to MainWindowProc. The
// tests therefore check the outcome of the whole chain and not of a single translation.
class GameWindowEventsTest : public GameSeamsTest {
 protected:
  void SetUp() override {
    GameSeamsTest::SetUp();
    win32::ResetMessageQueue();
    ASSERT_TRUE(win32::InitMessageQueue());
    win32::WindowOptions options;
    // Hidden, so the tests put no window on the screen; the events are pushed by hand and need no
    // real input.
    options.hidden = true;
    window = win32::CreateGameWindow("events", 64, 64, options);
    ASSERT_NE(window, nullptr) << win32::LastVideoError();
    g_mainWindow = window;
    win32::SetWindowProcedure(MainWindowProc);
    // The lambda holds this and reads window at each call, so it must be removed before the
    // fixture goes away. TearDown does that first among the hooks.
    win32::SetEventTranslator(
        [this](const SDL_Event& e, win32::MSG& m) { return win32::TranslateWindowEvent(e, m, window); });
  }
  void TearDown() override {
    // SDL keeps the modifier state globally; a Shift left over from PushKey would change the keys
    // of the next test.
    SDL_SetModState(KMOD_NONE);
    win32::SetEventTranslator(nullptr);
    win32::SetWindowProcedure(nullptr);
    g_mainWindow = nullptr;
    // window is still null if SetUp failed before creating it.
    if (window) win32::DestroyWindow(window);
    win32::ResetMessageQueue();
    GameSeamsTest::TearDown();
  }
  /// Takes every message as the message loop does: accelerators first, then the window procedure.
  void Pump() {
    // The limit of 64 rounds keeps a message that is posted again and again from hanging the test.
    // A message the accelerators take is not dispatched as well.
    MainFrameWindow frame;
    win32::MSG msg;
    for (int i = 0; i < 64 && win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE); ++i)
      if (!frame.TranslateAccelerator(msg)) win32::DispatchMessage(&msg);
  }
  // The modifiers go both into SDL's global state and into the event, so the result is the same
  // whichever of the two the code under test reads.
  void PushKey(SDL_Keycode key, uint16_t mod) {
    SDL_SetModState(SDL_Keymod(mod));
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  void PushWindowEvent(uint8_t kind) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = kind;
    // The event carries the id of the test's own window, as a real focus change would.
    e.window.windowID = SDL_GetWindowID(win32::GetSdlWindow(window));
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  void PushLeftPress() {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  win32::HWND window = nullptr;
};

TEST_F(GameWindowEventsTest, TheFunctionKeysMatchTheirModifiersExactly) {
  struct Case {
    const char* what;
    SDL_Keycode key;
    uint16_t mod;
    bool autoAfter, skipAfter;
  };
  // The rows run in order on one shared state, and each begins where the last one ended. Auto goes
  // on in the first row, must survive Shift+F4 and Ctrl+F4, and goes off in the fourth; then skip
  // goes on and must survive Shift+F3.
  const Case cases[] = {
      {"F4 switches auto on", SDLK_F4, KMOD_NONE, true, false},
      {"Shift+F4 is not F4", SDLK_F4, KMOD_LSHIFT, true, false},
      {"Ctrl+F4 is not F4", SDLK_F4, KMOD_LCTRL, true, false},
      {"F4 switches auto off", SDLK_F4, KMOD_NONE, false, false},
      {"F3 switches skip on", SDLK_F3, KMOD_NONE, false, true},
      {"Shift+F3 is not F3", SDLK_F3, KMOD_LSHIFT, false, true},
  };
  AdvReadingSettings().msgSkipUnseen = true;  // skip may run on an unread page
  for (const Case& c : cases) {
    PushKey(c.key, c.mod);
    Pump();
    EXPECT_EQ(Adv().autoMode, c.autoAfter) << c.what;
    EXPECT_EQ(Adv().skipMode, c.skipAfter) << c.what;
  }
  // Shift+I switches the frame-rate text; I alone does not.
  const bool shown = g_showFrameRate;
  PushKey(SDLK_i, KMOD_NONE);
  Pump();
  EXPECT_EQ(g_showFrameRate, shown);
  PushKey(SDLK_i, KMOD_LSHIFT);
  Pump();
  EXPECT_NE(g_showFrameRate, shown);
  g_showFrameRate = shown;
}

// What matters is whether the press follows the focus change directly or after the queue has been
// emptied. The first case stands for a click on an inactive window, the last for a switch by
// keyboard.
TEST_F(GameWindowEventsTest, TheClickThatActivatesTheWindowDoesNotReachTheGame) {
  auto* trace = CreateProcess<MessageTrace>();
  // Counts over the whole trace, so the expected numbers add up: 0, then 1, then 2.
  auto presses = [&] {
    int n = 0;
    for (const auto& [message, wParam] : trace->seen) n += message == win32::WM_LBUTTONDOWN;
    return n;
  };
  // Both events are queued before a single Pump, so the press is handled right after the
  // activation.
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  PushLeftPress();
  Pump();
  EXPECT_EQ(presses(), 0) << "the activating click is swallowed";
  // The mark for an activating click is used up by the click it swallows, so the next press gets
  // through.
  EXPECT_EQ(g_clickActivated, 0);
  PushLeftPress();
  Pump();
  EXPECT_EQ(presses(), 1) << "the next click is the game's";
  // Activation by the keyboard swallows nothing.
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  // Emptying the queue here ends the activation before the press is pushed; without this Pump the
  // click would look like the activating one.
  Pump();
  PushLeftPress();
  Pump();
  EXPECT_EQ(presses(), 2);
}

TEST_F(GameWindowEventsTest, AWheelNotchInTheStoryIsOneMessageOf120) {
  auto* trace = CreateProcess<MessageTrace>();
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = -1;  // towards the player
  wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  ASSERT_EQ(SDL_PushEvent(&wheel), 1);
  Pump();
  std::vector<int16_t> distances;
  // The distance is the signed high word of wParam. One notch towards the player is 0xFF88 there,
  // which is -120 once it is cast to int16_t; without that cast it would read 65416.
  for (const auto& [message, wParam] : trace->seen)
    if (message == win32::WM_MOUSEWHEEL) distances.push_back(int16_t(uint16_t(wParam >> 16)));
  EXPECT_EQ(distances, std::vector<int16_t>{-120});
  // The trace answers every message it gets, so it leaves the stack before the story process is
  // put on it.
  DeleteProcess(trace);

  // The story turns the notch into one Down key for the page.
  CScriptProcess* story = CreateProcess<CScriptProcess>();
  // SDL copies an event when it is pushed, so the same structure serves again.
  ASSERT_EQ(SDL_PushEvent(&wheel), 1);
  win32::MSG msg;
  std::vector<win32::MSG> after;
  MainFrameWindow frame;
  // Not Pump, because the key that the wheel produces must stay undispatched to be examined. Only
  // the wheel message is sent on; whatever else the queue yields is collected.
  while (win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE)) {
    if (msg.message == win32::WM_MOUSEWHEEL) {
      win32::DispatchMessage(&msg);
      continue;
    }
    after.push_back(msg);
  }
  // Exactly one message: a second key, or a key-up, would fail here. It also guards the index
  // below.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].message, win32::WM_KEYDOWN);
  EXPECT_EQ(after[0].wParam, win32::WPARAM(win32::VK_DOWN));
  story->Release();
}

}  // namespace

namespace {

/// Notes the tab each settings dialog opens at instead of showing it.
class TabRecordingHost : public config_dialog_host_t {
 public:
  void Run(config_dialog_t& dialog) override { tabs.push_back(dialog.tab()); }
  std::vector<int> tabs;
};

TEST_F(GameSeamsTest, TheMenuCommandsAndTheFunctionKeysOpenTheSettingsAtTheirTabs) {
  auto host = std::make_shared<TabRecordingHost>();
  SetConfigDialogHost(host);
  // Keeps the tabs expected below independent of a dialog opened by an earlier test.
  ResetLastConfigTab();
  // 41012 of the menus and the system menu, then F7's 41011, through the window procedure.
  MainWindowProc(g_mainWindow, win32::WM_COMMAND, 41012, 0);
  MainWindowProc(g_mainWindow, win32::WM_COMMAND, 41011, 0);
  // Command 41012 opens tab 0 and 41011 opens tab 4, in the order sent.
  EXPECT_EQ(host->tabs, (std::vector<int>{0, 4}));
  // Back at zero, so each dialog that was entered was also left.
  EXPECT_EQ(g_dialogBoxDepth, 0);
  SetConfigDialogHost(nullptr);
}

TEST_F(GameSeamsTest, TheCopiesOfTheSettingsFollowAChange) {
  Settings().MusicVolume = 50;
  Settings().VoiceMute = 1;
  // The order counts: levels are derived from the settings first, and then copied for the script
  // commands.
  ComputeSoundLevels(Settings());
  RefreshSettingCopies();
  // A music volume of 50 with the other volumes at their defaults gives level 5000, that is 100
  // steps for each percent. A muted voice is 0 whatever its volume.
  EXPECT_EQ(CmdSettings().musicLevel, 5000);
  EXPECT_EQ(CmdSettings().voiceLevel, 0);
  // The defaults go through the same two steps; otherwise the levels and copies would keep this
  // test's values.
  Settings() = MainSettings{};
  ComputeSoundLevels(Settings());
  RefreshSettingCopies();
}

}  // namespace

namespace {

TEST_F(GameSeamsTest, TheMessagePagesSpeedsAndOpacityReachTheStoryInTheSameFrame) {
  // What start-up installs: the copies follow every change of the settings.
  ClearSettingsChangedListeners();
  // With this listener the page only has to change the settings; no check below refreshes the
  // copies itself.
  AddSettingsChangedListener(RefreshSettingCopies);
  InstallAdventureServices();
  RefreshSettingCopies();
  // The starting speed has to differ from the slider's result, or the change could not be seen.
  ASSERT_EQ(SecondsPerCharacter(CmdSettings().textSpeed), 0.015);
  {
    // The page lives in its own block and is destroyed before the listeners and settings are
    // reset.
    message_page_t page;
    page.OnScroll(message_page::kTextSpeedSlider, kScrollThumbTrack, 0);
    // The page wait of the script commands and the window's typing both take the new speed at once.
    EXPECT_EQ(SecondsPerCharacter(CmdSettings().textSpeed), 0.115);
    EXPECT_EQ(SecondsPerCharacter(Settings().TextSpeed), 0.115);
    page.OnScroll(message_page::kAutoSlider, kScrollThumbTrack, 0);
    EXPECT_EQ(CmdSettings().msgAutoInterval, 2000);
    page.OnScroll(message_page::kOpacitySlider, kScrollThumbTrack, 64);
    // The slider's position becomes the top byte of the colour: 64 is 0x40, above the white
    // 0xFFFFFF.
    EXPECT_EQ(AdvServices()->WindowColour, 0x40FFFFFFu);
  }
  ClearSettingsChangedListeners();
  Settings() = MainSettings{};
  g_wndColorHSV = kDefaultHsvColor;
  // The page also stores its changes in the registry, so resetting Settings() alone would leave
  // them for a later load.
  for (const char* name : {"TextSpeed", "MsgAutoUnit", "MsgAutoInterval", "WndColor", "WndColorHSV"})
    RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
}

}  // namespace

namespace {

// The message font and its face's offset reach the story's message window from start-up on, and a font
// chosen on the message page reaches it again.
TEST_F(GameSeamsTest, TheMessageFontWithItsFacesOffsetReachesTheStoryFromStartUp) {
  // The font is stored as raw bytes in the registry, just as the program reads it, so loading is
  // tested along with the hand-over.
  uint8_t bytes[kMessageFontBytes];
  win32::LOGFONTA font = g_fontTable[kFaceArial][kVariantNormal].LogFont;
  font.lfHeight = 22;
  WriteLogFont(font, bytes);
  RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, kMessageFontValue, win32::REG_BINARY, bytes, sizeof bytes);
  // The offset is kept per face, under the face's name and apart from the font itself. Both have
  // to arrive together in the message style.
  WriteCommonFontSetting(font.lfFaceName, 0.2f);
  // Services installed before now may hold the earlier font, so they are released; the new ones
  // then take the font loaded in between.
  ReleaseAdventureServices();
  LoadMessageFont();  // as start-up does before the window opens
  InstallAdventureServices();
  ASSERT_NE(AdvServices(), nullptr);
  EXPECT_STREQ(AdvServices()->MessageStyle.Style.LogFont.lfFaceName, font.lfFaceName);
  EXPECT_EQ(AdvServices()->MessageStyle.Style.OffsetFactor, 0.2f);

  // The chooser keeps the default face: the window takes it with that face's offset.
  std::vector<Gdiplus::InstalledFontFace> faces = {
      {g_fontTable[kFaceMsGothic][kVariantNormal].LogFont.lfFaceName, {{"Regular", 400, false}}}};
  // The chooser gets a list of one face, so the test does not depend on the fonts installed on the
  // machine.
  message_font_chooser_t chooser(faces);
  chooser.SelectFace(0);
  ASSERT_TRUE(chooser.Ok());
  EXPECT_STREQ(AdvServices()->MessageStyle.Style.LogFont.lfFaceName,
               g_fontTable[kFaceMsGothic][kVariantNormal].LogFont.lfFaceName);
  // The expected offset is read from the store by face name, not written out here, because it
  // belongs to the face and not to this test.
  EXPECT_EQ(AdvServices()->MessageStyle.Style.OffsetFactor,
            ReadCommonFontSetting(g_fontTable[kFaceMsGothic][kVariantNormal].LogFont.lfFaceName, true));
  RegDeleteSetting(kCommonRoot, kCommonFontKey, font.lfFaceName);
  RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, kMessageFontValue);
  // Loaded again after the stored values are deleted, so that the font in memory no longer comes
  // from this test.
  LoadMessageFont();
}

}  // namespace
