// The window procedure driven by posting its messages: save and load
// commands reaching their seam, blocked and confirmed commands, activation
// and pause, the typed-key buffer, dialog-box mode nesting, accelerators and
// the window placement rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/DialogBox.h"
#include "app/FrameServices.h"
#include "app/FrameStep.h"
#include "app/MainMenu.h"
#include "app/Screenshot.h"
#include "app/MainSettings.h"
#include "app/MainWindow.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "foundation/RegistrySettings.h"
#include "foundation/StringCast.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Shell.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace fs = std::filesystem;
using namespace win32;

namespace {

using Trace = std::vector<std::string>;

// Calls the window procedure with hand-made messages and checks what it does to the game's
// globals, the registry settings and the message queue. Fakes for the commands and dialogs append
// to one shared trace, so a test can compare the order of calls across both, and they note the
// dialog-box depth at the time of the call. Slot commands show up in the trace only after
// UpdateSceneStep has run the deferred work, while the other commands tried here act at once.
// Follow-up messages are only queued, so a test drains them and sends the next one itself. The
// later tests call the placement and menu functions directly, without the fixture.
class FakeCommands : public WindowCommands {
 public:
  explicit FakeCommands(Trace& trace) : trace_(trace) {}
  void ConfirmQuit() override { trace_.push_back("confirm quit"); }
  void SaveOrLoadByCommand(int id, int mode, int option) override {
    trace_.push_back("by command " + std::to_string(id) + " " + std::to_string(mode) + " " + std::to_string(option));
  }
  void ReturnToTitle() override { trace_.push_back("title"); }
  void ToggleFastForward() override { trace_.push_back("fast"); }
  bool AllowsSystemMenu() override { return true; }
  bool ToggleSystemMenu() override { return false; }
  void PlaySound(const char* name) override { trace_.push_back(std::string("sound ") + name); }
  std::string TakeScreenshot() override {
    trace_.push_back("screenshot");
    return "shot";
  }
  // The depth is written into the entry because the call itself cannot show whether it was made
  // inside dialog-box mode; "depth 1" proves that it was.
  void OfferPosting(const std::string& path) override {
    trace_.push_back("post " + path + " depth " + std::to_string(g_dialogBoxDepth));
  }
  bool AllowsPosting() override { return allowsPosting; }
  // Off by default, so a test that says nothing about the story's consent never reaches
  // OfferPosting.
  bool allowsPosting = false;

 private:
  // The log belongs to the fixture and is only referred to here, so the fake must not be called
  // after the fixture has gone.
  Trace& trace_;
};

class FakeDialogs : public DialogHost {
 public:
  explicit FakeDialogs(Trace& trace) : trace_(trace) {}
  int MessageBox(HWND, const std::string& text, const std::string&, unsigned) override {
    trace_.push_back("box depth " + std::to_string(g_dialogBoxDepth));
    lastText = text;
    return answer;
  }
  int ModeError(const std::string& text) override {
    trace_.push_back("mode error depth " + std::to_string(g_dialogBoxDepth));
    lastText = text;
    return answer;
  }
  int32_t SetDeviceDialogMode(bool on) override {
    trace_.push_back(on ? "device dialog on" : "device dialog off");
    return 0;
  }
  bool Open(const std::string& target) override {
    trace_.push_back("open " + target);
    return opens;
  }
  // Both MessageBox and ModeError return this value, so a test sets an ID such as IDNO or a
  // kModeError constant according to the box it is about to raise.
  int answer = IDYES;
  bool opens = true;  // false: nothing can open a target here
  std::string lastText;

 private:
  Trace& trace_;
};

class FakeDisguise : public FrameDisguise {
 public:
  bool Active() override { return active; }
  bool active = false;
};

// Fixture that puts the window, frame and settings globals back to a known state on both sides of
// a test, since the procedure under test keeps its state in them.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings file must go before OpenRegistrySettings reads it, or values stored by an
    // earlier test, such as CaptureFormat, would still be there.
    fs::remove(testkit::SandboxRoot() / "config" / "Feldspire" / "Velmo" / "registry.txt");
    OpenRegistrySettings();
    ResetMainWindowState();
    ResetFrameServices();
    ResetFrameState();
    Settings() = MainSettings{};
    SetWindowCommands(std::make_shared<FakeCommands>(trace));
    dialogs = std::make_shared<FakeDialogs>(trace);
    SetDialogHost(dialogs);
    disguise = std::make_shared<FakeDisguise>();
    // Installed after ResetFrameServices, which would otherwise put the default disguise back in
    // its place.
    GetFrameServices().disguise = disguise;
    ASSERT_TRUE(CreateD3DApplication());
    // Empties the queue last, so that Posted returns only what the test itself caused.
    ResetMessageQueue();
    SetWindowProcedure(MainWindowProc);
  }
  void TearDown() override {
    SetWindowProcedure(nullptr);
    DestroyD3DApplication();
    SetDialogHost(nullptr);
    ResetMainWindowState();
    ResetFrameServices();
    ResetFrameState();
    ResetMessageQueue();
    Settings() = MainSettings{};
  }
  // Calls the procedure directly instead of posting, so its effects on globals and trace can be
  // checked as soon as this returns.
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return MainWindowProc(nullptr, message, wParam, lParam);
  }
  LRESULT Command(int id) { return Send(WM_COMMAND, static_cast<WPARAM>(id)); }
  // The messages posted so far, as "id wParam lParam".
  std::vector<MSG> Posted() {
    // PM_REMOVE takes the messages out of the queue, so a second call returns only those posted
    // since the first. Tests that check two steps in a row depend on this.
    std::vector<MSG> out;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) out.push_back(msg);
    return out;
  }

  Trace trace;
  std::shared_ptr<FakeDialogs> dialogs;
  std::shared_ptr<FakeDisguise> disguise;
};

// The low word of wParam is the command id and the high word picks the mode: 0x7F00 gives 1,
// 0x7F01 gives -1 and 0 gives 0. Commands 41000 and 41001 are translated on the way: they arrive
// as the first load id 40200 with mode 1 and the first save id 40400 with mode -1, both with
// option -1.
TEST_F(MainWindow, SlotCommandsReachTheirSeam) {
  Command(40200);
  Command(40200 + 109);
  Command(40400);
  Command(40400 + 99);
  Command(41000);
  Command(41001);
  Send(WM_COMMAND, 41020 | (0x7F00u << 16));
  Send(WM_COMMAND, 41020 | (0x7F01u << 16));
  Command(41020);
  // A script's slot command carries its question mode in the high word.
  Send(WM_COMMAND, 40403 | (0x7F00u << 16));
  Send(WM_COMMAND, 40203 | (0x7F01u << 16));
  // A save or load resets the scene and prints its page: it waits for the frame's update, inside its scene.
  EXPECT_EQ(trace, Trace{});
  // Runs the queued work in the order in which it was asked for, which is why the expected list
  // follows the sends above one for one.
  UpdateSceneStep(0.0);
  EXPECT_EQ(trace, (Trace{"by command 40200 0 0", "by command 40309 0 0", "by command 40400 0 0",
                          "by command 40499 0 0", "by command 40200 1 -1", "by command 40400 -1 -1",
                          "by command 41020 1 0", "by command 41020 -1 0", "by command 41020 0 0",
                          "by command 40403 1 0", "by command 40203 -1 0"}));
}

// 40400 + 100 lies one past the hundred save ids in the menu. The procedure still passes it on
// unchanged as 40500, so any refusal has to come from behind the seam.
TEST_F(MainWindow, AutoSaveSlotsCannotBeSavedFromTheMenu) {
  Command(40400 + 100);
  UpdateSceneStep(0.0);
  EXPECT_EQ(trace, (Trace{"by command 40500 0 0"}));
}

// A blocked command is dropped, not kept for later: once the disguise ends, the trace gains only
// the entries of the two commands sent anew.
TEST_F(MainWindow, BlockedCommandsWaitWhileTheDisguiseIsActive) {
  disguise->active = true;
  Command(40205);
  Command(41002);
  Command(41021);
  Command(41005);  // not blocked
  // Without this update the missing entry for 40205 would prove nothing, because a slot command
  // leaves no trace before the deferred work runs.
  UpdateSceneStep(0.0);
  EXPECT_EQ(trace, (Trace{"sound se005", "screenshot"}));
  disguise->active = false;
  Command(41002);
  Command(41021);
  EXPECT_EQ(trace, (Trace{"sound se005", "screenshot", "title", "fast"}));
}

TEST_F(MainWindow, PostingNeedsTheNetworkAnAccountAndTheStorysConsent) {
  struct Case {
    const char* name;
    int network;
    bool account, allowed, offered;
  } cases[] = {
      {"all three", 1, true, true, true},
      {"the story does not allow it", 1, true, false, false},
      {"no account", 1, false, true, false},
      {"the network off", 0, true, true, false},
  };
  // The loop overwrites this global, so its value is kept and put back at the end. The checks in
  // the loop are EXPECTs, which carry on after a failure, so the restoring line is still reached.
  const std::vector<uint8_t> savedAccount = g_userAccount;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto commands = std::make_shared<FakeCommands>(trace);
    commands->allowsPosting = c.allowed;
    SetWindowCommands(commands);
    Settings().ConnectNetwork = c.network;
    // An empty buffer stands for having no account and twenty bytes for having one; the content
    // does not matter to this test.
    g_userAccount.assign(c.account ? 20 : 0, 'a');
    trace.clear();
    Command(41006);
    Trace expected{"sound se005", "screenshot"};
    if (c.offered) {
      // Inside dialog-box mode, which pauses the game.
      expected = {"sound se005", "screenshot", "device dialog on", "post shot depth 1", "device dialog off"};
    }
    EXPECT_EQ(trace, expected);
  }
  g_userAccount = savedAccount;
}

// In window mode the page opens straight away. In full screen the player is asked first, and the
// answer IDNO ends the command, so the trace holds the box and no "open" entry.
TEST_F(MainWindow, ConfirmedCommandsAskOnlyOutsideTheWindowMode) {
  Command(41025);
  EXPECT_EQ(trace, (Trace{"open https://feldspire.example/"}));
  trace.clear();
  g_windowed = 0;
  dialogs->answer = IDNO;
  Command(41025);
  EXPECT_EQ(trace, (Trace{"box depth 0"}));  // the confirmation is not in dialog-box mode
  EXPECT_EQ(dialogs->lastText,
            sjis("フルスクリーンモードが解除されますがよろしいですか？\n動作が不安定になることがありますのでセーブをお奨めします。"));
}

// A command whose target cannot be opened here (no file, no program for it) tells the player in a box,
// inside dialog-box mode, not only in the log.
TEST_F(MainWindow, ACommandThatCannotOpenItsTargetSaysSo) {
  dialogs->opens = false;
  g_windowReady = 1;
  const std::pair<int, const char*> cases[] = {{41034, "マニュアル"}, {41025, "ウェブページ"}, {41010, "画像フォルダ"}};
  for (const auto& [id, what] : cases) {
    trace.clear();
    dialogs->lastText.clear();
    Command(id);
    ASSERT_FALSE(trace.empty()) << id;
    EXPECT_EQ(trace[0].rfind("open ", 0), 0u) << id;
    // Counts this one entry instead of comparing the whole trace, because entering and leaving
    // dialog-box mode adds entries of its own around the box.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "box depth 1"), 1) << id;
    EXPECT_EQ(dialogs->lastText.rfind(sjis(what) + sjis("を開けませんでした。"), 0), 0u) << id;
  }
  // What opens says nothing.
  dialogs->opens = true;
  trace.clear();
  Command(41034);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "box depth 1"), 0);
  g_windowReady = 0;
}

// Closing takes three steps: WM_CLOSE posts kCloseNow, kCloseNow sets g_closing and posts WM_QUIT,
// and WM_QUIT ends the message loop. Nothing pumps the queue here, so the test sends the second
// message by hand.
TEST_F(MainWindow, ExitAndCloseEndWithoutAQuestionByDefault) {
  Command(41003);
  EXPECT_EQ(trace, (Trace{"confirm quit"}));
  SetWindowCommands(nullptr);
  Send(WM_CLOSE);
  std::vector<MSG> posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, user_message::kCloseNow);
  Send(user_message::kCloseNow);
  EXPECT_EQ(g_closing, 1);
  posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, WM_QUIT);
}

TEST_F(MainWindow, ScreenshotKeyPostsTheCommandAndCaptureFormatsAreStored) {
  // Windows reports Print Screen with WM_KEYUP and no ordinary WM_KEYDOWN, so the release is the
  // event to handle.
  Send(WM_KEYUP, VK_SNAPSHOT);
  std::vector<MSG> posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, WM_COMMAND);
  EXPECT_EQ(posted[0].wParam, 41005u);
  Command(41008);
  // 99 is not a format that these commands store, so getting it back would show that nothing was
  // written.
  EXPECT_EQ(RegReadMainDword("CaptureFormat", 99), 3u);
  Command(41009);
  EXPECT_EQ(RegReadMainDword("CaptureFormat", 99), 0u);
}

// Space works only while paused: it sets g_stepOnce and lifts the pause so that the next frame can
// run. If the pause key comes before that frame, it cancels the waiting step and pauses again,
// instead of toggling twice.
TEST_F(MainWindow, PauseKeyTogglesAndSpaceStepsOnceWhilePaused) {
  Send(WM_KEYDOWN, VK_SPACE);
  EXPECT_EQ(g_stepOnce, 0);  // unpaused: default handling
  Send(WM_KEYDOWN, VK_PAUSE);
  EXPECT_EQ(g_pause, 1);
  Send(WM_KEYDOWN, VK_SPACE);
  EXPECT_EQ(g_stepOnce, 1);
  EXPECT_EQ(g_pause, 0);
  Send(WM_KEYDOWN, VK_PAUSE);
  EXPECT_EQ(g_pause, 1);
  EXPECT_EQ(g_stepOnce, 0);
  Send(WM_KEYDOWN, VK_PAUSE);
  EXPECT_EQ(g_pause, 0);
}

// Activation in window mode: "PauseInactive" decides whether the game runs on.
TEST_F(MainWindow, ActivationPausesOrRunsOnInTheBackground) {
  Settings().PauseInactive = 1;
  Send(WM_ACTIVATEAPP, 0);
  EXPECT_EQ(g_windowActive, 0);
  EXPECT_EQ(g_pause, 1);
  EXPECT_EQ(RegReadMainDword("SafetyPause", 99), 0u);
  Send(WM_ACTIVATEAPP, 1);
  EXPECT_EQ(g_windowActive, 1);
  EXPECT_EQ(g_pause, 0);

  // With the setting at 0 the window counts as active even after it loses the focus. SafetyPause
  // is 1 only during that time and returns to 0 on activation.
  Settings().PauseInactive = 0;
  Send(WM_ACTIVATEAPP, 0);
  EXPECT_EQ(g_windowActive, 1);
  EXPECT_EQ(g_pause, 0);
  EXPECT_EQ(RegReadMainDword("SafetyPause", 99), 1u);
  Send(WM_ACTIVATEAPP, 1);
  EXPECT_EQ(RegReadMainDword("SafetyPause", 99), 0u);

  // Full screen never runs on.
  g_windowed = 0;
  // PauseInactive is still 0 here, so this shows that full screen overrides the setting.
  Send(WM_ACTIVATEAPP, 0);
  EXPECT_EQ(g_windowActive, 0);
  EXPECT_EQ(g_pause, 1);

  // With the disguise active, activation leaves the pause alone.
  g_windowed = 1;
  disguise->active = true;
  Send(WM_ACTIVATEAPP, 1);
  EXPECT_EQ(g_windowActive, 1);
  EXPECT_EQ(g_pause, 1);
}

// Both values checked are the ones set-up leaves, so the message must have been ignored. Tear-down
// destroys the application a second time, so that call has to cope with finding none.
TEST_F(MainWindow, ActivationNeedsTheDirect3DObject) {
  DestroyD3DApplication();
  Send(WM_ACTIVATEAPP, 0);
  EXPECT_EQ(g_windowActive, 1);
  EXPECT_EQ(g_pause, 0);
}

// Revealing the bar enters dialog-box mode and hiding it leaves again, so the two must stay
// paired; a missed exit would leave the depth at 1 and the game paused.
TEST_F(MainWindow, TopRowRevealsTheMenuBarInFullScreenInsideDialogBoxMode) {
  g_windowed = 0;
  Send(WM_MOUSEMOVE, MK_LBUTTON, MakePointParam(100, 0));
  EXPECT_FALSE(g_menuBarRevealed);  // a held button keeps it hidden
  Send(WM_MOUSEMOVE, 0, MakePointParam(100, 0));
  EXPECT_TRUE(g_menuBarRevealed);
  EXPECT_EQ(g_dialogBoxDepth, 1);
  EXPECT_EQ(g_pause, 1);
  Send(WM_MOUSEMOVE, 0, MakePointParam(100, 300));
  EXPECT_FALSE(g_menuBarRevealed);
  EXPECT_EQ(g_dialogBoxDepth, 0);
  EXPECT_EQ(g_pause, 0);
  g_windowed = 1;
  Send(WM_MOUSEMOVE, 0, MakePointParam(100, 0));
  EXPECT_FALSE(g_menuBarRevealed);  // framed: the bar is always there
}

// The flag set by WA_CLICKACTIVE lasts for one button press: the first WM_LBUTTONDOWN clears it,
// so a second click would count as a normal one.
TEST_F(MainWindow, ClickThatActivatesIsSwallowed) {
  Send(WM_ACTIVATE, WA_CLICKACTIVE);
  EXPECT_EQ(g_clickActivated, 1);
  Send(WM_LBUTTONDOWN);
  EXPECT_EQ(g_clickActivated, 0);
}

// 100 letters go in and the oldest 21 fall out, leaving 79 that end in 'a' + 21 = 'v'. A null word
// just empties the buffer. Words are compared with the end of the buffer, so the leading "xx" does
// not matter; a failed match keeps the keys, or TONDREL could not match after "tondrex", and a
// successful one clears them.
TEST_F(MainWindow, TypedKeysKeepTheLast79AndMatchWordsIgnoringCase) {
  for (int i = 0; i < 100; ++i) Send(WM_CHAR, static_cast<WPARAM>('a' + i % 26));
  ASSERT_EQ(TypedKeys().size(), 79u);
  EXPECT_EQ(TypedKeys().back(), 'a' + 99 % 26);
  MatchTypedWord(nullptr);
  EXPECT_TRUE(TypedKeys().empty());
  // The cast through unsigned char keeps a byte above 0x7F from turning into a huge WPARAM by sign
  // extension.
  for (char c : std::string("xxTonDrel")) Send(WM_CHAR, static_cast<unsigned char>(c));
  EXPECT_FALSE(MatchTypedWord("xxxtondrel"));  // longer than what was typed
  EXPECT_FALSE(MatchTypedWord("tondrex"));
  EXPECT_TRUE(MatchTypedWord("TONDREL"));
  EXPECT_TRUE(TypedKeys().empty());
}

// Only the change from depth 0 to 1 and the one back to 0 switch the device and the pause, so two
// nested calls leave a single on and off pair in the trace.
TEST_F(MainWindow, DialogBoxModeNestsAndOnlyTheOuterLevelActs) {
  g_pause = 0;
  EnableDialogBox(true);
  EnableDialogBox(true);
  EXPECT_EQ(g_dialogBoxDepth, 2);
  EXPECT_EQ(g_dialogBoxMode, 1);
  EXPECT_EQ(g_pause, 1);
  EnableDialogBox(false);
  EXPECT_EQ(g_dialogBoxMode, 1);
  EnableDialogBox(false);
  EXPECT_EQ(g_dialogBoxMode, 0);
  EXPECT_EQ(g_pause, 0);
  EXPECT_EQ(trace, (Trace{"device dialog on", "device dialog off"}));

  // Closing while the disguise is active leaves the pause as it was.
  disguise->active = true;
  g_pause = 1;
  EnableDialogBox(true);
  EnableDialogBox(false);
  EXPECT_EQ(g_pause, 1);
  // An off without its on changes nothing.
  EnableDialogBox(false);
  EXPECT_EQ(g_dialogBoxDepth, 0);
}

// The fake answers IDYES, the same value as the request's last field, and the result is a posted
// kCloseNow. For a mode error, lParam 1 selects the window text and 0 the full-screen text;
// resuming posts nothing, while quitting posts kCloseNow.
TEST_F(MainWindow, MessageBoxRequestAndModeErrorRunInsideDialogBoxMode) {
  auto* request = new MessageBoxRequest{nullptr, "text", "caption", MB_YESNO, IDYES};
  Send(user_message::kMessageBox, 0, reinterpret_cast<LPARAM>(request));
  EXPECT_EQ(trace, (Trace{"device dialog on", "box depth 1", "device dialog off"}));
  std::vector<MSG> posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, user_message::kCloseNow);

  trace.clear();
  dialogs->answer = kModeErrorResume;
  Send(user_message::kModeError, 0, 1);
  EXPECT_EQ(trace, (Trace{"device dialog on", "mode error depth 1", "device dialog off"}));
  EXPECT_EQ(dialogs->lastText.find(sjis("フルスクリーン")), std::string::npos);  // only the window text
  EXPECT_TRUE(Posted().empty());
  dialogs->answer = kModeErrorQuit;
  Send(user_message::kModeError, 0, 0);
  EXPECT_NE(dialogs->lastText.find(sjis("フルスクリーンモードへの切り替えに失敗しました。")), std::string::npos);
  EXPECT_NE(dialogs->lastText.find(sjis("解像度で試してみてください。")), std::string::npos);
  posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, user_message::kCloseNow);
}

// Function keys have consecutive codes, so VK_F1 + 5 is F6. Windows sends WM_SYSKEYDOWN for a key
// pressed with Alt, which is why those cases also set the second flag. A result of 0 means that
// the key is no accelerator, as for the key release below.
TEST_F(MainWindow, AcceleratorsAreTable104) {
  auto key = [](UINT message, int vk) { return MSG{nullptr, message, static_cast<WPARAM>(vk), 0}; };
  EXPECT_EQ(AcceleratorCommand(key(WM_KEYDOWN, VK_F1), false, false), 41033);
  EXPECT_EQ(AcceleratorCommand(key(WM_KEYDOWN, VK_F1 + 1), false, false), 41020);
  EXPECT_EQ(AcceleratorCommand(key(WM_KEYDOWN, VK_F1 + 5), false, false), 41024);
  EXPECT_EQ(AcceleratorCommand(key(WM_KEYDOWN, VK_F1 + 10), false, false), 41015);
  EXPECT_EQ(AcceleratorCommand(key(WM_KEYDOWN, 'I'), true, false), 41016);
  EXPECT_EQ(AcceleratorCommand(key(WM_KEYDOWN, 'I'), false, false), 0);
  EXPECT_EQ(AcceleratorCommand(key(WM_SYSKEYDOWN, VK_F1 + 3), false, true), 41003);
  EXPECT_EQ(AcceleratorCommand(key(WM_SYSKEYDOWN, static_cast<int>(VK_RETURN)), false, true), 41004);
  EXPECT_EQ(AcceleratorCommand(key(WM_KEYUP, VK_F1), false, false), 0);
  // The modifiers are exact: a key with one more is not the table's key.
  EXPECT_EQ(AcceleratorCommand(key(WM_KEYDOWN, VK_F1 + 3), false, false), 41022);
  EXPECT_EQ(AcceleratorCommand(key(WM_KEYDOWN, VK_F1 + 3), true, false), 0);
  EXPECT_EQ(AcceleratorCommand(key(WM_KEYDOWN, VK_F1 + 3), false, false, true), 0);
  EXPECT_EQ(AcceleratorCommand(key(WM_KEYDOWN, 'I'), true, false, true), 0);
  EXPECT_EQ(AcceleratorCommand(key(WM_SYSKEYDOWN, VK_F1 + 3), true, true), 0);
  EXPECT_EQ(AcceleratorCommand(key(WM_SYSKEYDOWN, VK_F1 + 3), false, true, true), 0);
}

TEST(WindowPlacement, RulesClampIntoTheMonitor) {
  RECT primary{0, 0, 1920, 1080};
  RECT second{1920, 0, 3200, 1024};
  // Centred without a saved place.
  POINT p = PlaceWindow(primary, primary, 1040, 620, nullptr, false);
  EXPECT_EQ(p.x, (1920 - 1040) / 2);
  EXPECT_EQ(p.y, (1080 - 620) / 2);
  // A saved place partly off the monitor is pulled back inside.
  RECT saved{3000, 900, 4040, 1520};
  // The saved right edge 3000 + 1040 = 4040 lies past 3200, so x moves back to 2160. The bottom
  // edge 1520 lies past 1024, so y becomes 404.
  p = PlaceWindow(primary, second, 1040, 620, &saved, true);
  EXPECT_EQ(p.x, 3200 - 1040);
  EXPECT_EQ(p.y, 1024 - 620);
  // A window larger than the monitor: RestoreWindowPosition keeps the left and top edges on it ...
  p = PlaceWindow(primary, second, 1400, 1100, &saved, true);
  EXPECT_EQ(p.x, 1920);
  EXPECT_EQ(p.y, 0);
  // ... CreateMainWindow lets the far edges win.
  p = PlaceWindow(primary, second, 1400, 1100, &saved, false);
  // Here x is 1800, left of the monitor's edge at 1920, and y is -76, so the title bar is above
  // the top of the screen.
  EXPECT_EQ(p.x, 3200 - 1400);
  EXPECT_EQ(p.y, 1024 - 1100);
  // SetWindowMode clamps to the primary screen with 0 winning.
  p = PlaceFramedWindow(1920, 1080, 2000, 700, &saved);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 1080 - 700);
}

// The first two rectangles touch no monitor, so distance decides. The third covers 120 columns of
// the first monitor and 880 of the second, so the larger share decides, not the position of its
// left edge.
TEST(WindowPlacement, SavedRectOnAMissingMonitorGoesToTheNearest) {
  std::vector<RECT> monitors = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
  EXPECT_EQ(NearestMonitor(monitors, RECT{5000, 100, 6000, 700}).left, 1920);
  EXPECT_EQ(NearestMonitor(monitors, RECT{-3000, 100, -2000, 700}).left, 0);
  EXPECT_EQ(NearestMonitor(monitors, RECT{1800, 100, 2800, 700}).left, 1920);  // most area
}

TEST_F(MainWindow, WindowRectOfOtherThanSixteenBytesIsIgnored) {
  RECT r;
  uint8_t twelve[12] = {};
  RegWriteValue(HKEY_CURRENT_USER, kMainKey, "WindowRect", REG_BINARY, twelve, sizeof twelve);
  EXPECT_FALSE(ReadWindowRect(&r));
  // Four little-endian 32-bit values in the order left, top, right, bottom: the bytes 0x2A, 4, 0,
  // 0 read as 0x42A.
  uint8_t sixteen[16] = {10, 0, 0, 0, 20, 0, 0, 0, 0x2A, 4, 0, 0, 0x5C, 2, 0, 0};
  RegWriteValue(HKEY_CURRENT_USER, kMainKey, "WindowRect", REG_BINARY, sixteen, sizeof sixteen);
  ASSERT_TRUE(ReadWindowRect(&r));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 0x42A);
  EXPECT_EQ(r.bottom, 0x25C);
}

// The body starts with an encoded line break, %0D%0A. Spaces must be encoded too, as a raw one is
// not valid in a link.
TEST(SupportMail, LinkIsPercentEncodedUtf8) {
  std::string link = SupportMailLink();
  EXPECT_EQ(link.rfind("mailto:", 0), 0u);
  EXPECT_NE(link.find("?subject="), std::string::npos);
  EXPECT_NE(link.find("&body=%0D%0ACtrl"), std::string::npos);
  EXPECT_EQ(link.find(' '), std::string::npos);
}

}  // namespace

namespace {

// Walks the tree depth first, parent before children, so the ids come out in menu order. Entries
// with id 0 are skipped.
void Collect(const win32::MenuItem& item, std::vector<int>& ids) {
  if (item.id) ids.push_back(item.id);
  for (const auto& child : item.children) Collect(child, ids);
}

// The file menu must list 110 load ids, then 100 save ids, then four commands, in exactly this
// order. Id 41027 appears in the help menu only when the builder is given true. The last load
// group is the eleventh, and its tenth entry is slot 10 * 10 + 9 = 109.
TEST(MainMenu, Menu102CarriesTheSlotAndCommandIds) {
  std::vector<win32::MenuItem> menus = BuildMainMenu(false);
  ASSERT_EQ(menus.size(), 4u);
  EXPECT_EQ(menus[0].text, sjis("ファイル(&F)"));
  std::vector<int> file;
  Collect(menus[0], file);
  std::vector<int> expected;
  for (int slot = 0; slot < 110; ++slot) expected.push_back(40200 + slot);
  for (int slot = 0; slot < 100; ++slot) expected.push_back(40400 + slot);
  for (int id : {41000, 41001, 41002, 41003}) expected.push_back(id);
  EXPECT_EQ(file, expected);
  std::vector<int> help;
  Collect(menus[3], help);
  EXPECT_EQ(std::count(help.begin(), help.end(), 41027), 0);
  help.clear();
  Collect(BuildMainMenu(true)[3], help);
  EXPECT_EQ(std::count(help.begin(), help.end(), 41027), 1);
  EXPECT_EQ(menus[0].children[0].children[10].text, sjis("ロード項目 &Auto"));
  EXPECT_EQ(menus[0].children[0].children[10].children[9].text, "109");
}

TEST(MainMenu, PopupStatesFollowTheSettings) {
  ResetFrameServices();
  std::vector<win32::MenuItem> menus = BuildMainMenu(false);
  g_captureFormat = 3;
  g_windowed = 1;
  UpdateMenuPopup(1, menus[1]);
  // Returns a pointer into menus[1], or null when the id is absent, so the checks below work only
  // for ids that the popup really holds.
  auto find = [&](int id) {
    const win32::MenuItem* found = nullptr;
    std::function<void(const win32::MenuItem&)> walk = [&](const win32::MenuItem& item) {
      if (item.id == id) found = &item;
      for (const auto& child : item.children) walk(child);
    };
    walk(menus[1]);
    return found;
  };
  EXPECT_TRUE(find(41008)->checked);
  EXPECT_FALSE(find(41007)->checked);
  EXPECT_FALSE(find(41004)->checked);
  EXPECT_FALSE(find(41006)->enabled);  // no network, no account
  // There is no fixture here to restore globals, so the test sets the format again itself.
  g_captureFormat = 1;
}

// Overrides just what the file menu tests need; other questions, such as whether returning to the
// title is allowed, get the base class's answers.
class MenuCommands : public WindowCommands {
 public:
  bool AllowsLoad() override { return true; }
  bool AllowsSave() override { return save; }
  bool QuickSaveExists() override { return false; }
  bool FileCommandsBlocked() override { return blocked; }
  bool save = true;
  bool blocked = false;
};

// The bar holds its texts in UTF-8 while the saves write their slot lines in CP932: the refresher reads
// and writes CP932, and the bar gets UTF-8 back.
TEST(MainMenu, SlotLinesReachTheBarInItsOwnEncoding) {
  ResetFrameServices();
  SetWindowCommands(std::make_shared<MenuCommands>());
  std::vector<win32::MenuItem> menus = BuildMainMenu(false);
  win32::MenuItem& file = menus[0];
  // Held in a std::function because a lambda has no name by which to call itself for the children.
  std::function<void(win32::MenuItem&)> toUtf8 = [&](win32::MenuItem& item) {
    item.text = win32::AnsiToUtf8(item.text);
    for (win32::MenuItem& child : item.children) toUtf8(child);
  };
  toUtf8(file);
  std::string seen;
  SetSlotMenuRefresher([&](win32::MenuItem& popup) {
    seen = popup.children[0].text;
    popup.children[0].children[0].children[0].text = sjis("----/--/--　--:--:--　データ無し");
  });
  UpdateMenuPopup(0, file);
  EXPECT_EQ(seen, sjis("ロード(&L)"));
  EXPECT_EQ(file.children[0].text, "ロード(&L)");
  EXPECT_EQ(file.children[0].children[0].children[0].text, "----/--/--　--:--:--　データ無し");
  // The refresher holds a reference to the local string above, so it must be removed before this
  // function returns.
  SetSlotMenuRefresher(nullptr);
  SetWindowCommands(nullptr);
}

TEST(MainMenu, FileMenuStatesFollowTheFrontEnd) {
  ResetFrameServices();
  auto commands = std::make_shared<MenuCommands>();
  SetWindowCommands(commands);
  std::vector<win32::MenuItem> menus = BuildMainMenu(false);
  win32::MenuItem& file = menus[0];
  UpdateMenuPopup(0, file);
  EXPECT_TRUE(file.children[0].enabled);   // load
  EXPECT_FALSE(file.children[3].enabled);  // quick load: no quick save yet
  EXPECT_TRUE(file.children[1].enabled);   // save
  EXPECT_FALSE(file.children[6].enabled);  // return to title not allowed
  EXPECT_TRUE(file.children[8].enabled);   // exit
  // Changing the answer does not touch the menu by itself; the items follow only when the popup is
  // updated again.
  commands->blocked = true;
  UpdateMenuPopup(0, file);
  EXPECT_FALSE(file.children[0].enabled);
  EXPECT_FALSE(file.children[1].enabled);
  SetWindowCommands(nullptr);
}

}  // namespace
