// When skip counts as requested, the wheel fast-forward and the click-wait icon's mode animations.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adv/AutoSkip.h"
#include "adv/ReadRecord.h"
#include "app/dx/DIApplication.h"
#include "tests/adv/AdvFixture.h"

namespace {

// Checks when reading counts as skipping and how the click-wait icon follows the skip and auto
// modes. The deciding calls take a frame's input as a ReadingInput, which most tests fill by hand
// and one captures from a DIApplication. The icon tests run on an in-memory sprite: the begin call
// starts an animation, the frame hook replaces it when the mode has changed, and the end hook puts
// the loop or the standard animation after it. Settings, reading records and icon state are
// global, so the fixture resets them before each test.
class FakeIcon : public ModeIconSprite {
 public:
  bool Shown() override { return shown; }
  std::string Animation() override { return animation; }
  bool Playing() override { return playing; }
  // No time passes here: playing stays true until a test clears it, and a test stands in for the
  // end of an animation by calling OnModeIconEnd itself.
  void Play(const char* name, uint32_t flags) override {
    animation = name;
    lastFlags = flags;
    playing = true;
    played.push_back(name);
  }
  bool shown = true, playing = false;
  // The name the icon returns to when a mode ends, so a new fake counts as showing no mode.
  std::string animation = "STANDARD";
  uint32_t lastFlags = 0;
  std::vector<std::string> played;
};

class AutoSkipTest : public AdvTest {
 protected:
  void SetUp() override {
    AdvTest::SetUp();
    AdvReadingSettings() = ReadingSettings{};
    ResetReadingRecords();
    ModeIcon() = ModeIconState{};
    icon = std::make_shared<FakeIcon>();
    SetModeIconSprite(icon);
  }
  // Takes the fake out before the base fixture ends, so no later test plays on it.
  void TearDown() override {
    SetModeIconSprite(nullptr);
    ResetReadingRecords();
    AdvTest::TearDown();
  }
  std::shared_ptr<FakeIcon> icon;
  ReadingInput in;
};

// The comforts read a press as the input object holds it: a key, click or pad button went down only while
// its press waits for a reader; one taken, one under a screen that held the poll, or one held since the poll
// before reads as nothing new.
TEST_F(AutoSkipTest, TheFramesReadingSeesOnlyAPressNoReaderTook) {
  DIapp = std::make_unique<DIApplication>();
  enum Situation { kWaits, kTaken, kPollHeld, kHeldBefore };
  // Pairs one kind of press with the way to write it into the input object and the way to read it
  // back, so a single loop covers 3 kinds in 4 situations, 12 cases.
  struct Kind {
    PressKind kind;
    int code;
    std::function<void(bool now, bool before)> set;
    std::function<bool(const ReadingInput&)> wentDown;
  };
  const Kind kinds[] = {
      {PressKind::kKey, reading_key::kReturn,
       [](bool now, bool before) {
         // DirectInput marks a key that is down with the high bit, 0x80. Down now but not in the
         // poll before is what makes a new press.
         DIapp->Keyboard[reading_key::kReturn] = now ? 0x80 : 0;
         DIapp->KeyboardPrevious[reading_key::kReturn] = before ? 0x80 : 0;
       },
       [](const ReadingInput& r) { return r.WentDown(reading_key::kReturn); }},
      {PressKind::kMouseButton, 0,
       [](bool now, bool before) {
         DIapp->Mouse.Buttons[0] = now ? 0x80 : 0;
         DIapp->MousePrevious.Buttons[0] = before ? 0x80 : 0;
       },
       [](const ReadingInput& r) { return r.LeftWentDown(); }},
      {PressKind::kPadButton, 3,
       [](bool now, bool before) {
         DIapp->Pad.rgbButtons[3] = now ? 0x80 : 0;
         DIapp->PadPrevious.rgbButtons[3] = before ? 0x80 : 0;
       },
       [](const ReadingInput& r) { return r.PadWentDown(3); }},
  };
  for (const Kind& k : kinds) {
    for (Situation situation : {kWaits, kTaken, kPollHeld, kHeldBefore}) {
      SCOPED_TRACE(::testing::Message() << int(k.kind) << " in situation " << situation);
      ++DIapp->PollCounter;  // a poll of its own for each case
      k.set(true, situation == kHeldBefore);
      if (situation == kTaken) {
        // Another reader takes the press before the capture, so the reading must find nothing new.
        EXPECT_TRUE(DIapp->TakePress(k.kind, k.code));
      }
      if (situation == kPollHeld) DIapp->TakePoll();
      CaptureReadingInput();
      EXPECT_EQ(k.wentDown(CurrentReadingInput()), situation == kWaits);
      // Capturing may only look: a press that waited is still there for the next reader.
      EXPECT_EQ(DIapp->PeekPress(k.kind, k.code), situation == kWaits) << "the reading took the press";
      k.set(false, false);
    }
  }
  DIapp.reset();
}

TEST_F(AutoSkipTest, AnUnreadPageStopsTheSkipToggleWhileCtrlStillSkips) {
  MarkPageRead("a01", 0);
  Adv().skipMode = true;
  // The page was marked read before skip went on, so this second mark leaves the toggle alone.
  MarkPageRead("a01", 0);  // read: skip goes on
  EXPECT_TRUE(IsSkipRequested(in));
  MarkPageRead("a01", 1);  // unread: the toggle goes off
  EXPECT_FALSE(IsSkipRequested(in));
  in.ctrlHeld = true;
  EXPECT_TRUE(IsSkipRequested(in));
}

TEST_F(AutoSkipTest, TheCtrlLatchIgnoresCtrlUntilItIsReleased) {
  SetSystemFlag(24, 1);
  in.ctrlHeld = true;
  EXPECT_FALSE(IsSkipRequested(in));
  // Asked twice, because asking while ctrl is still held must not use up the latch.
  EXPECT_FALSE(IsSkipRequested(in));
  in.ctrlHeld = false;
  // IsSkipRequested notices the release itself: this call, with ctrl up, clears flag 24, and only
  // then does the next press count.
  EXPECT_FALSE(IsSkipRequested(in));
  EXPECT_FALSE(GetSystemFlag(24));
  in.ctrlHeld = true;
  EXPECT_TRUE(IsSkipRequested(in));
}

TEST_F(AutoSkipTest, WhatStopsAndWhatRequestsSkip) {
  struct Case {
    const char* name;
    std::function<void(ReadingInput&)> set;
    bool expected;
  };
  const Case cases[] = {
      {"nothing", [](ReadingInput&) {}, false},
      {"toggle", [](ReadingInput&) { Adv().skipMode = true; }, true},
      {"toggle while inactive and paused", [](ReadingInput& i) { Adv().skipMode = true; i.mainForeground = false; },
       false},
      {"toggle while inactive, not paused",
       [](ReadingInput& i) {
         Adv().skipMode = true;
         i.mainForeground = false;
         // The settings pause an inactive window by default, as the row above shows, so this row
         // has to switch that off.
         AdvReadingSettings().pauseInactive = false;
       },
       true},
      {"toggle with input locked", [](ReadingInput&) { Adv().skipMode = Adv().inputDisabled = true; }, false},
      {"toggle with skip disabled", [](ReadingInput&) { Adv().skipMode = Adv().skipDisabled = true; }, false},
      {"ctrl", [](ReadingInput& i) { i.ctrlHeld = true; }, true},
      {"ctrl with ctrl skip disabled",
       [](ReadingInput& i) {
         i.ctrlHeld = true;
         SetSystemFlag(20, 1);
       },
       false},
      {"ctrl while not active", [](ReadingInput& i) { i.ctrlHeld = true, i.mainActive = false; }, false},
      {"skip binding", [](ReadingInput& i) { i.bindingWentDown[kBindingSkip] = true; }, true},
      {"pad button 2 held", [](ReadingInput& i) { i.pad[2] = 0x80; }, true},
      {"pad button outside the range",
       [](ReadingInput& i) {
         i.pad[2] = 0x80;
         // Button numbers run from 0 to 127, so 128 is the first one past the pad's array and must
         // request nothing, though button 2 is held.
         AdvReadingSettings().padSkipButton = 128;
       },
       false},
  };
  for (const Case& c : cases) {
    // The rows change the global state and settings as well as their own input, so both are reset
    // before each one.
    ResetAdventure();
    AdvReadingSettings() = ReadingSettings{};
    ReadingInput input;
    c.set(input);
    EXPECT_EQ(IsSkipRequested(input), c.expected) << c.name;
  }
}

TEST_F(AutoSkipTest, TheWheelTowardsThePlayerFastForwardsOnceTheGuardRunsOut) {
  in.wheel = -120;
  EXPECT_TRUE(IsWheelFastForward(in));
  // Any time left on the guard blocks the wheel movement that passed just above. Closing the
  // backlog leaves such a guard.
  Adv().wheelGuard = 0.3;
  EXPECT_FALSE(IsWheelFastForward(in));
  Adv().wheelGuard = 0;
  in.wheel = 120;
  EXPECT_FALSE(IsWheelFastForward(in));
  // The movement has to go past the threshold; one exactly equal to it does not count.
  in.wheel = -in.wheelThreshold;  // not beyond
  EXPECT_FALSE(IsWheelFastForward(in));
}

TEST_F(AutoSkipTest, SwitchingAutoOnDuringSkipBeginTurnsItToAutoBeginNextFrame) {
  Adv().skippingNow = true;
  ShowModeIconBegin();
  EXPECT_EQ(icon->animation, "SKIP_BEGIN");
  EXPECT_EQ(icon->lastFlags, kModeIconOnce);
  // skippingNow stays true, so this also shows that auto wins when both modes are on.
  Adv().autoMode = true;
  OnModeIconFrame();
  EXPECT_EQ(icon->animation, "AUTO_BEGIN");
  OnModeIconEnd();  // the begin ran out: the loop follows and the hooks go
  EXPECT_EQ(icon->animation, "AUTO");
  EXPECT_EQ(icon->lastFlags, kModeIconLoop | 1);
  EXPECT_FALSE(ModeIcon().frameHook);
  ShowModeIconBegin();  // already looping: nothing new
  // The three are SKIP_BEGIN, AUTO_BEGIN and AUTO; the repeated begin call added none.
  EXPECT_EQ(icon->played.size(), 3u);
}

TEST_F(AutoSkipTest, TheModeEndsThroughItsEndAnimationOrStraightToStandard) {
  Adv().autoMode = true;
  ShowModeIconBegin();
  Adv().autoMode = false;
  ShowModeIconEnd();
  EXPECT_EQ(icon->animation, "AUTO_END");
  OnModeIconEnd();
  EXPECT_EQ(icon->animation, "STANDARD");
  icon->played.clear();
  ShowModeIconEnd();  // already standard
  EXPECT_TRUE(icon->played.empty());
  icon->animation = "AUTO";
  // A loop that no longer plays gets no end animation: the icon goes straight to standard, and no
  // end hook stays behind to wait for one.
  icon->playing = false;
  ModeIcon().showsAuto = true;
  ShowModeIconEnd();
  EXPECT_EQ(icon->animation, "STANDARD");
  EXPECT_EQ(ModeIcon().endHook, ModeIconState::EndHook::kNone);
  icon->shown = false;
  icon->animation = "AUTO";
  ShowModeIconEnd();  // a hidden icon is left alone
  EXPECT_EQ(icon->animation, "AUTO");
}

TEST_F(AutoSkipTest, TheAutoWaitOfATextGrowsToAtLeastTheInterval) {
  // Zero stays zero, while other values are raised to the interval: 300 becomes 1000, and 1500 is
  // already above it.
  EXPECT_EQ(RaiseAutoWaitGrowth(0), 0u);
  EXPECT_EQ(RaiseAutoWaitGrowth(300), 1000u);
  EXPECT_EQ(RaiseAutoWaitGrowth(1500), 1500u);
  AdvReadingSettings().msgAutoInterval = 50;
  // With an interval of 50, 100 becomes 200, more than either number, so the setting alone does
  // not decide the lower bound.
  EXPECT_EQ(RaiseAutoWaitGrowth(100), 200u);
}

}  // namespace
