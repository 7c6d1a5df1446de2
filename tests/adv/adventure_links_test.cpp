// The adventure's parts joined through the "Script" process: the script
// commands print into the real message window and the page reaches the
// backlog, the pad's skip button and the Ctrl latch are read by the process's skip
// step, and starting over clears the links, the replay and the commands.

#include <filesystem>

#include "adv/AdventureProcess.h"
#include "adv/AdventureServices.h"
#include "adv/AutoSkip.h"
#include "adv/Backlog.h"
#include "adv/CommandSeams.h"
#include "adv/LinkAreas.h"
#include "adv/ReadingSeams.h"
#include "adv/SaveReplay.h"
#include "app/MainSettings.h"
#include "app/Process.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DFont.h"
#include "app/dx/DIApplication.h"
#include "app/dx/GDIPLUS.h"
#include "platform/win32/Message.h"
#include "script/LuaScript.h"
#include "script/ScriptProcess.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"
#include "script_api/ScriptApi.h"
#include "tests/adv/AdvFixture.h"
#include "tests/adv/ServicesFixture.h"

namespace {

namespace fs = std::filesystem;

// Two pages, one named; each loop call plays one step.
constexpr const char* kScript = R"(
local step = 0
function _links_exist_(label) return label == "top" end
function _links_jump_(label) step = 0 end
function _links_loop_(label)
  step = step + 1
  if step == 1 then
    _name("Mio")
    _text("The rain has stopped.")
    _page(1, 0, true)
  elseif step == 2 then
    _text("Second page.")
    _page(2, 0, true)
  end
  return nil
end
)";

class AdventureLinksTest : public ServicesProcessTest {
 protected:
  void SetUp() override {
    ServicesProcessTest::SetUp();
    testkit::WriteBytes(testkit::ProgramFolder() / "script" / "links.scb", kScript);
  }
  static void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      CProcess* top = FindProcess(nullptr);
      ASSERT_NE(top, nullptr);
      RunProcessUpdate(top, 1.0 / 60);
      top->Draw();
    }
  }
  static void Advance() {
    AdventureServices& s = *AdvServices();
    for (int i = 0; i < 3 && Adv().pageWait; ++i) {
      s.AdvancePending = true;
      Frames(1);
    }
  }
};

TEST_F(AdventureLinksTest, TheInstalledServicesAnswerTheCommandAndReadingSeams) {
  ASSERT_NE(AdvServices(), nullptr);
  CmdSeams().SetLinesOnPage(0, 3);
  EXPECT_EQ(AdvServices()->Windows[0].linesOnPage, 3);
  Backlog().building.lines.push_back("x");
  CmdSeams().EnterPageInBacklog(false);  // a page passed over silently is not kept
  EXPECT_TRUE(Backlog().entries.empty());
  EXPECT_TRUE(Backlog().building.lines.empty());
  EXPECT_EQ(ReadingServices().MessageFontSize(), AdvServices()->Metrics().F);
}

TEST_F(AdventureLinksTest, EachShownPageEntersTheBacklogOnce) {
  ASSERT_TRUE(ExecScript("links", "top")) << testkit::LogText();
  for (int i = 0; i < 10 && !Adv().pageWait; ++i) Frames(1);
  ASSERT_TRUE(Adv().pageWait) << testkit::LogText();
  EXPECT_GE(AdvServices()->Current().linesOnPage, 1);
  Frames(3);  // shown for several frames: still one entry
  ASSERT_EQ(Backlog().entries.size(), 1u) << testkit::LogText();
  EXPECT_EQ(Backlog().entries[0].name, "Mio");
  ASSERT_FALSE(Backlog().entries[0].lines.empty());
  EXPECT_NE(Backlog().entries[0].lines[0].find("The rain has stopped."), std::string::npos);

  Advance();
  for (int i = 0; i < 10 && !Adv().pageWait; ++i) Frames(1);
  ASSERT_TRUE(Adv().pageWait);
  Frames(2);
  ASSERT_EQ(Backlog().entries.size(), 2u);
  EXPECT_EQ(Backlog().entries[1].name, "");
  EXPECT_NE(Backlog().entries[1].lines[0].find("Second page."), std::string::npos);
}

TEST_F(AdventureLinksTest, ThePadSkipAndTheCtrlLatchAreReadByTheProcess) {
  ASSERT_TRUE(ExecScript("links", "top"));
  DIapp = std::make_unique<DIApplication>();
  AdvReadingSettings().pauseInactive = false;  // no focused window in a headless run
  Frames(1);
  EXPECT_FALSE(Adv().skippingNow);

  // The pad's skip button held skips while it is held.
  const int button = AdvReadingSettings().padSkipButton;
  ASSERT_GE(button, 0);
  ASSERT_LT(button, 128);
  DIapp->Pad.rgbButtons[button] = 0x80;
  RunProcessUpdate(FindProcess(nullptr), 1.0 / 60);
  EXPECT_TRUE(Adv().skippingNow);
  DIapp->Pad.rgbButtons[button] = 0;
  RunProcessUpdate(FindProcess(nullptr), 1.0 / 60);
  EXPECT_FALSE(Adv().skippingNow);

  // The Ctrl latch left by another scene is let go once Ctrl is up.
  SetSystemFlag(24, 1);
  DIapp->Keyboard[reading_key::kLeftCtrl] = 0x80;
  RunProcessUpdate(FindProcess(nullptr), 1.0 / 60);
  EXPECT_TRUE(GetSystemFlag(24));
  EXPECT_FALSE(Adv().skippingNow);
  DIapp->Keyboard[reading_key::kLeftCtrl] = 0;
  RunProcessUpdate(FindProcess(nullptr), 1.0 / 60);
  EXPECT_FALSE(GetSystemFlag(24));
}

TEST_F(AdventureLinksTest, StartingOverClearsLinksReplayAndCommands) {
  Links().links.push_back(LinkRecord{"door", 1, {}});
  Links().active = true;
  Links().hovered = 0;
  Replay().replaying = true;
  ResetAdventureState();
  EXPECT_TRUE(Links().links.empty());
  EXPECT_FALSE(LinksActive());
  EXPECT_EQ(Links().hovered, -1);
  EXPECT_FALSE(Replay().replaying);
}

TEST_F(AdventureLinksTest, TheWindowHookDecidesAndCancelsLinks) {
  CScriptProcess* script = CreateProcess<CScriptProcess>();
  constexpr uint32_t kKeyDown = 0x0100, kLeftDown = 0x0201, kLeftUp = 0x0202, kRightDown = 0x0204,
                     kRightUp = 0x0205;
  struct Case {
    const char* what;
    uint32_t message, wParam;
    bool disabled, cancelAllowed;
    int answer;        // the hook's answer: 0 when the links took the message
    bool stillActive;  // the links still wait
  };
  const Case cases[] = {
      {"Escape cancels", kKeyDown, 0x1B, false, true, 0, false},
      {"Space cancels", kKeyDown, 0x20, false, true, 0, false},
      {"Backspace is no link key", kKeyDown, 0x08, false, true, 1, true},
      {"a refused cancel still takes Escape", kKeyDown, 0x1B, false, false, 0, true},
      {"Escape with input disabled", kKeyDown, 0x1B, true, true, 0, true},
      {"the right button's press cancels", kRightDown, 0, false, true, 0, false},
      {"the right button's release does not", kRightUp, 0, false, true, 1, true},
      {"the right button with input disabled", kRightDown, 0, true, true, 0, true},
      {"the left button's press decides", kLeftDown, 0, false, false, 0, false},
      {"the left button's release does not", kLeftUp, 0, false, false, 1, true},
      {"the left button with input disabled", kLeftDown, 0, true, false, 0, true},
      {"Return decides", kKeyDown, 0x0D, false, false, 0, false},
      {"Return with input disabled", kKeyDown, 0x0D, true, false, 0, true},
  };
  for (const Case& c : cases) {
    ClearLinks();
    SetScriptVar("Code", 99);
    Links().links.push_back(LinkRecord{"door", 1, {}});
    Links().active = true;
    Links().cancelAllowed = c.cancelAllowed;
    Links().hovered = 0;
    Adv().inputDisabled = c.disabled;
    EXPECT_EQ(RunProcessMessage(script, nullptr, c.message, c.wParam, 0), c.answer) << c.what;
    EXPECT_EQ(LinksActive(), c.stillActive) << c.what;
    if (!c.stillActive) {
      EXPECT_EQ(GetScriptVar("Code"), c.message == kLeftDown || c.wParam == 0x0D ? 1 : -1) << c.what;
    }
  }
  Adv().inputDisabled = false;
  // Without links the same key goes on to the others.
  ClearLinks();
  EXPECT_EQ(RunProcessMessage(script, nullptr, kKeyDown, 0x1B, 0), 1);
  script->Release();
}

// While links exist the pad becomes keys for the main window: the press at once, then repeats.
TEST_F(AdventureLinksTest, ThePadBecomesKeysWhileLinksExist) {
  ASSERT_NE(AdvServices(), nullptr);
  AdventureServices& services = *AdvServices();
  std::vector<std::pair<win32::WPARAM, win32::LPARAM>> keys;
  win32::SetWindowProcedure([&](win32::HWND, win32::UINT message, win32::WPARAM w, win32::LPARAM l) {
    if (message == 0x0100) keys.emplace_back(w, l);
    return win32::LRESULT(0);
  });
  g_mainWindow = reinterpret_cast<win32::HWND>(uintptr_t(0x1234));
  ReadingInput& in = CurrentReadingInput();
  in = ReadingInput{};
  in.axisRange = 1000;
  in.firstRepeat = 0.4;
  in.repeatInterval = 0.1;
  // No links: the stick does nothing.
  in.axisY = 1000;
  services.PadToKeys(0.1);
  EXPECT_TRUE(keys.empty());
  Links().links.push_back(LinkRecord{"door", 1, {}});
  services.PadToKeys(0.1);   // down past the dead zone: one key at once
  services.PadToKeys(0.3);   // still within the first delay
  services.PadToKeys(0.15);  // the first repeat
  services.PadToKeys(0.1);   // the next one
  in.axisY = 0;
  in.pad[3] = 0x80;  // a decide button goes down
  services.PadToKeys(0.1);
  in.padBefore[3] = 0x80;
  services.PadToKeys(0.1);  // held: no second Return
  using Key = std::pair<win32::WPARAM, win32::LPARAM>;
  EXPECT_EQ(keys, (std::vector<Key>{{40, 0x4001}, {40, 1}, {40, 1}, {13, 0x4001}}));
  in = ReadingInput{};
  g_mainWindow = nullptr;
  win32::SetWindowProcedure(nullptr);
  ClearLinks();
}

// The pad's skip-toggle and hide buttons: none until the pad settings name one.
TEST_F(AdventureLinksTest, ThePadsToggleAndHideButtonsActOnlyWhenBound) {
  ASSERT_TRUE(ExecScript("links", "top"));
  DIapp = std::make_unique<DIApplication>();
  AdvReadingSettings().pauseInactive = false;  // no focused window in a headless run
  for (int i = 0; i < 10 && !Adv().pageWait; ++i) Frames(1);
  ASSERT_TRUE(Adv().pageWait);
  auto press = [&](int button) {
    DIapp->Pad.rgbButtons[button] = 0x80;
    RunProcessUpdate(FindProcess(nullptr), 1.0 / 60);
    DIapp->PadPrevious.rgbButtons[button] = 0x80;
    DIapp->Pad.rgbButtons[button] = 0;
    CountPoll();
    RunProcessUpdate(FindProcess(nullptr), 1.0 / 60);
    DIapp->PadPrevious.rgbButtons[button] = 0;
    CountPoll();
  };
  press(8);
  press(9);
  EXPECT_FALSE(Adv().skipMode);
  EXPECT_EQ(AdvServices()->States.State[AdvServices()->States.Current], kWindowShown);

  AdvReadingSettings().padSkipToggleButton = 8;
  AdvReadingSettings().padHideButton = 9;
  press(9);
  EXPECT_NE(AdvServices()->States.State[AdvServices()->States.Current], kWindowShown);
  press(9);
  EXPECT_EQ(AdvServices()->States.State[AdvServices()->States.Current], kWindowShown);
  press(8);
  EXPECT_TRUE(Adv().skipMode);
  AdvReadingSettings() = ReadingSettings{};
}

// With links on the screen the hide button is the Space key.
TEST_F(AdventureLinksTest, ThePadsHideButtonIsSpaceWhileLinksExist) {
  ASSERT_NE(AdvServices(), nullptr);
  std::vector<win32::WPARAM> keys;
  win32::SetWindowProcedure([&](win32::HWND, win32::UINT message, win32::WPARAM w, win32::LPARAM) {
    if (message == 0x0100) keys.push_back(w);
    return win32::LRESULT(0);
  });
  g_mainWindow = reinterpret_cast<win32::HWND>(uintptr_t(0x1234));
  ReadingInput& in = CurrentReadingInput();
  in = ReadingInput{};
  in.axisRange = 1000;
  Links().links.push_back(LinkRecord{"door", 1, {}});
  in.pad[9] = 0x80;
  AdvServices()->PadToKeys(0.1);  // not bound: nothing
  AdvReadingSettings().padHideButton = 9;
  in.pad[9] = 0;
  AdvServices()->PadToKeys(0.1);
  in.pad[9] = 0x80;
  AdvServices()->PadToKeys(0.1);
  EXPECT_EQ(keys, (std::vector<win32::WPARAM>{32}));
  AdvReadingSettings() = ReadingSettings{};
  in = ReadingInput{};
  g_mainWindow = nullptr;
  win32::SetWindowProcedure(nullptr);
  ClearLinks();
}

TEST_F(AdventureLinksTest, TheSkipButtonRunsAheadOnlyWhenItMay) {
  ASSERT_TRUE(ExecScript("links", "top"));
  for (int i = 0; i < 10 && !Adv().pageWait; ++i) Frames(1);
  ASSERT_TRUE(Adv().pageWait);
  // An open choice menu keeps the run ahead from starting, and the button hears so.
  Adv().choiceMenuOpen = true;
  EXPECT_FALSE(ReadingServices().SkipToNextChoice());
  EXPECT_FALSE(Replay().replaying);
  // Without it the run goes ahead (here to the script's end, no choice being there) and says so.
  Adv().choiceMenuOpen = false;
  EXPECT_TRUE(ReadingServices().SkipToNextChoice()) << testkit::LogText();
  EXPECT_FALSE(Replay().replaying);
}

}  // namespace
