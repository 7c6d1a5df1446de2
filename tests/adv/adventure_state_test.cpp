// The system flags, the mode switches, the wheel remainder and the name-joining guard.

#include <vector>

#include "adv/AdventureProcess.h"
#include "app/MainWindow.h"
#include "foundation/NamePath.h"
#include "tests/adv/AdvFixture.h"

namespace {

// Drives the numbered system flags, the window-message handler and the folder-name guard through
// their calls, and checks the state they leave in Adv(), AdvSettings() and g_closing. Where a call
// reaches outside that state, a test installs a seam object that counts or records the request
// instead of carrying it out. The name test uses none of the adventure state and reads the log
// instead.
class StateTest : public AdvTest {};

TEST_F(StateTest, ReadOnlyFlagsStoreNothingAndAnswerFalse) {
  for (int n : {7, 15, 22}) {
    // The set is dropped: these three numbers answer from state kept elsewhere, so the read after
    // it still gives false.
    EXPECT_FALSE(SetSystemFlag(n, 1)) << n;
    EXPECT_FALSE(GetSystemFlag(n)) << n;
  }
  // Flag 7 is the window's closing state, which its procedure sets on a close.
  g_closing = 1;
  EXPECT_TRUE(GetSystemFlag(7));
  g_closing = 0;
  AdvSettings().msgSkipLowCancel = true;
  EXPECT_TRUE(GetSystemFlag(15));
  Adv().waitMode = -1;
  EXPECT_TRUE(GetSystemFlag(22));
}

TEST_F(StateTest, PlainFlagsAnswerTheirOldValueAndStoreOneForAnyNonZero) {
  EXPECT_TRUE(GetSystemFlag(0));  // loading allowed after a reset
  // A set answers the value held before it, so this one gives false and the clearing one below
  // gives true.
  EXPECT_FALSE(SetSystemFlag(12, 7));
  EXPECT_TRUE(GetSystemFlag(12));
  EXPECT_TRUE(SetSystemFlag(12, 0));
  EXPECT_FALSE(GetSystemFlag(12));
  for (int n : {-1, 25, 1000}) {
    EXPECT_FALSE(SetSystemFlag(n, 1));
    EXPECT_FALSE(GetSystemFlag(n));
  }
}

TEST_F(StateTest, FlagsFourteenAndTwentyThreeToggleSkipAndAnswerFalse) {
  for (int n : {14, 23}) {
    // A fresh state each round, so flag 23 inherits nothing from flag 14.
    Adv() = AdventureState{};
    EXPECT_FALSE(SetSystemFlag(n, 1)) << n;
    EXPECT_TRUE(Adv().skipMode) << n;
    EXPECT_FALSE(SetSystemFlag(n, 1)) << n;  // the same value: no toggle
    EXPECT_TRUE(Adv().skipMode) << n;
    // Both rounds clear through 23; in the round for 14 this shows that the two numbers act on the
    // same skip mode.
    EXPECT_FALSE(SetSystemFlag(23, 0)) << n;
    EXPECT_FALSE(Adv().skipMode) << n;
  }
}

TEST_F(StateTest, InputAndSkipDisabledSwitchTheModesOff) {
  Adv().skipMode = Adv().autoMode = true;
  SetSystemFlag(8, 1);
  EXPECT_FALSE(Adv().skipMode);
  EXPECT_FALSE(Adv().autoMode);
  EXPECT_TRUE(GetSystemFlag(8));
  Adv().skipMode = true;
  SetSystemFlag(4, 1);
  EXPECT_FALSE(Adv().skipMode);
  // With input disabled, turning skip on leaves skipping-now off.
  ToggleSkipMode();
  EXPECT_TRUE(Adv().skipMode);
  EXPECT_FALSE(Adv().skippingNow);
}

struct FlagSeams : AdventureSeams {
  int resets = 0, reruns = 0;
  void ResetWindowRecords() override { ++resets; }
  void RequestFrameRerun() override { ++reruns; }
};

TEST_F(StateTest, FlagsThatDoMoreThanStore) {
  FlagSeams seams;
  SetAdventureSeams(&seams);
  SetSystemFlag(19, 1);
  SetSystemFlag(19, 1);  // no switch: no reset
  // The change to 1 and the change back each reset once, the repeat not at all: 1 + 0 + 1 = 2.
  SetSystemFlag(19, 0);
  EXPECT_EQ(seams.resets, 2);
  SetSystemFlag(16, 1);
  EXPECT_EQ(seams.reruns, 1);
  EXPECT_TRUE(GetSystemFlag(16));
}

struct PostedKeys : AdventureSeams {
  std::vector<uint32_t> keys;
  void PostKeyDown(uint32_t key) override { keys.push_back(key); }
};

TEST_F(StateTest, WheelMessagesPostOneKeyPerFullNotch) {
  PostedKeys seams;
  SetAdventureSeams(&seams);
  InstallAdventureProcess();
  CScriptProcess* process = CreateProcess<CScriptProcess>();
  auto wheel = [&](int distance) {
    // WM_MOUSEWHEEL carries its signed distance in the high word: -240 becomes 0xFF10 and then
    // 0xFF100000.
    const win32::WPARAM w = win32::WPARAM(uint32_t(uint16_t(int16_t(distance))) << 16);
    return RunProcessMessage(process, nullptr, 0x020A, w, 0);
  };
  WheelRemainder() = 0;
  // Two notches in one message still post a single key 40, the down arrow, and the second is not
  // carried over in the remainder.
  EXPECT_EQ(wheel(-240), 0);
  EXPECT_EQ(seams.keys, (std::vector<uint32_t>{40}));
  EXPECT_EQ(WheelRemainder(), 0);
  seams.keys.clear();
  wheel(-60);
  EXPECT_TRUE(seams.keys.empty());
  wheel(-60);
  EXPECT_EQ(seams.keys, (std::vector<uint32_t>{40}));
  seams.keys.clear();
  WheelRemainder() = 0;
  // 60 + 59 = 119 is one short of a notch of 120, so the single unit below completes it and posts
  // key 38, the up arrow.
  wheel(60);
  wheel(59);
  EXPECT_TRUE(seams.keys.empty());
  EXPECT_EQ(WheelRemainder(), 119);
  wheel(1);
  EXPECT_EQ(seams.keys, (std::vector<uint32_t>{38}));
  EXPECT_EQ(RunProcessMessage(process, nullptr, win32::WM_KEYDOWN, 13, 0), 1);
  DeleteProcess(process);
  SetScriptProcessBehaviour(nullptr);
}

TEST(NamePathTest, KeepsNamesUnderTheirFolder) {
  std::string out;
  EXPECT_TRUE(JoinNameUnderFolder("trans\\", "sub\\wipe", out, "test"));
  EXPECT_EQ(out, "trans\\sub\\wipe");
  // Dots inside a name are fine; only a whole component of two dots is refused, even in sub/../x,
  // which would end inside the folder.
  EXPECT_TRUE(JoinNameUnderFolder("", "a..b", out, "test"));
  for (const char* bad : {"..\\secret", "sub\\..\\..\\x", "sub/../x", "..", "\\root", "c:\\x"}) {
    testkit::ResetLog();
    EXPECT_FALSE(JoinNameUnderFolder("trans\\", bad, out, "SetTransition")) << bad;
    // A refusal empties the result, so a path from an earlier join cannot be used by mistake.
    EXPECT_TRUE(out.empty());
    EXPECT_NE(testkit::LogText().find("SetTransition: name refused"), std::string::npos) << bad;
  }
}

}  // namespace
