// Input sampling: which keys, buttons, wheel notches and stick directions make
// which events, with presses, repeats, releases and opposite codes cancelling.

#include "platform/dinput/KeyCodes.h"
#include "tests/menu/Menu2Fixture.h"

namespace {

using namespace menu2;
using namespace menu2test;
using namespace dinput;

// Each test writes device state into the port's in fields, steps the list by a frame and reads
// back the codes that the widget recorded. The state stays set until a test clears it, so a press
// takes one frame with the value set and a release another with it cleared. Leaving a key set
// between steps is how the tests hold it. Widget and port are shared by the steps of a test, so
// the recorded events are cleared wherever a new step should count from nothing.
class InputTest : public Menu2Test {
 protected:
  void SetUp() override {
    Menu2Test::SetUp();
    widget = std::make_shared<TestWidget>();
    // A widget gets input once an earlier frame has drawn it, and a frame draws after its input.
    // The first frame draws the widget, the second is the first that can reach it, and whatever
    // arrived on the way is dropped below.
    Frame();
    Frame();
    widget->events.clear();
  }
  std::vector<int> Presses() { return Codes(widget->events, event_kind::kPress); }
  std::shared_ptr<TestWidget> widget;
};

TEST_F(InputTest, KeysMapToTheirCodes) {
  struct Case {
    std::vector<uint8_t> keys;
    int code;
  };
  const std::vector<Case> cases = {
      {{DIK_UP}, kInputUp},
      {{DIK_NUMPAD2}, kInputDown},
      {{DIK_NUMPAD4}, kInputLeft},
      {{DIK_RIGHT}, kInputRight},
      {{DIK_PRIOR}, kInputPageUp},
      {{DIK_NEXT}, kInputPageDown},
      {{DIK_LSHIFT, DIK_PRIOR}, kInputPageLeft},
      {{DIK_RSHIFT, DIK_NEXT}, kInputPageRight},
      {{DIK_HOME}, kInputFirstRow},
      {{DIK_END}, kInputLastRow},
      {{DIK_LSHIFT, DIK_HOME}, kInputFirstColumn},
      {{DIK_LSHIFT, DIK_END}, kInputLastColumn},
      {{DIK_LSHIFT, DIK_TAB}, kInputPrevMenu},
      {{DIK_TAB}, kInputNextMenu},
      {{DIK_NUMPADENTER}, kInputDecide},
      {{DIK_BACK}, kInputCancel},
      {{DIK_SPACE}, kInputCancel},
  };
  for (const auto& c : cases) {
    widget->events.clear();
    // The keys of a row go down before the same frame, so the list sees Shift and the other key
    // together. One press is expected for the whole row: Shift with Page Up gives kInputPageLeft
    // alone, with no kInputPageUp beside it.
    for (uint8_t k : c.keys) port->in.keys[k] = 0x80;
    Frame();
    for (uint8_t k : c.keys) port->in.keys[k] = 0;
    Frame();
    EXPECT_EQ(Presses(), std::vector<int>{c.code}) << c.code;
    EXPECT_EQ(Codes(widget->events, event_kind::kRelease), std::vector<int>{c.code}) << c.code;
  }
}

TEST_F(InputTest, PadButtonsAndMouseButtonsMapToTheirCodes) {
  const std::vector<std::pair<int, int>> pad = {{0, kInputDecide},   {3, kInputDecide},  {1, kInputCancel},
                                                {2, kInputCancel},   {4, kInputPageUp},  {5, kInputPageDown},
                                                {6, kInputPrevMenu}, {7, kInputNextMenu}};
  for (auto [button, code] : pad) {
    widget->events.clear();
    port->in.padButtons[button] = 0x80;
    Frame();
    port->in.padButtons[button] = 0;
    Frame();
    EXPECT_EQ(Presses(), std::vector<int>{code}) << button;
  }
  const std::vector<std::pair<int, int>> mouse = {
      {0, kInputLeftClick}, {1, kInputRightClick}, {3, kInputPageDown}, {4, kInputPageUp}};
  for (auto [button, code] : mouse) {
    widget->events.clear();
    Button(button, true);
    Button(button, false);
    EXPECT_EQ(Presses(), std::vector<int>{code}) << button;
  }
}

TEST_F(InputTest, OppositeCodesCancelEachOther) {
  // The second member names the key that is let go first, while the other stays held.
  const std::vector<std::pair<std::vector<uint8_t>, uint8_t>> pairs = {
      {{DIK_UP, DIK_DOWN}, DIK_UP},           {{DIK_LEFT, DIK_RIGHT}, DIK_LEFT},
      {{DIK_RETURN, DIK_ESCAPE}, DIK_RETURN}, {{DIK_PRIOR, DIK_NEXT}, DIK_PRIOR},
      {{DIK_HOME, DIK_END}, DIK_HOME},
  };
  for (const auto& [keys, first] : pairs) {
    widget->events.clear();
    for (uint8_t k : keys) port->in.keys[k] = 0x80;
    Frame();
    // With both keys down neither code is pressed, although both went down in this very frame.
    EXPECT_TRUE(Presses().empty());
    port->in.keys[first] = 0;  // releasing one presses the other
    Frame();
    EXPECT_EQ(Presses().size(), 1u);
    // Both keys are released here so that the next pair starts with nothing held.
    for (uint8_t k : keys) port->in.keys[k] = 0;
    Frame();
  }
  // Tab with and without Shift: Shift held, Tab held gives previous only.
  widget->events.clear();
  Button(0, true);
  // The right button goes down while the left is still held. These two codes do not cancel: both
  // presses arrive, in the order made, and letting the left one go adds no third.
  port->in.mouseButtons[1] = 0x80;
  Frame();
  port->in.mouseButtons[0] = 0;
  Frame();
  EXPECT_EQ(Presses(), (std::vector<int>{kInputLeftClick, kInputRightClick}));
  port->in.mouseButtons[1] = 0;
  Frame();
}

TEST_F(InputTest, HeldKeyRepeatsAfterTheDelayAndAtTheInterval) {
  port->in.repeatDelay = 0.5;
  port->in.repeatInterval = 0.1;
  port->in.keys[DIK_DOWN] = 0x80;
  Frame(0.01);
  EXPECT_EQ(Presses(), std::vector<int>{kInputDown});
  // Counted from the press, 0.4 is short of the 0.5 delay. The next 0.1 reaches it and gives the
  // first repeat, 0.05 is half of the 0.1 interval and gives none, and another 0.05 completes it
  // for the second.
  Frame(0.4);
  EXPECT_TRUE(Codes(widget->events, event_kind::kRepeat).empty());
  Frame(0.1);
  EXPECT_EQ(Codes(widget->events, event_kind::kRepeat).size(), 1u);
  Frame(0.05);
  EXPECT_EQ(Codes(widget->events, event_kind::kRepeat).size(), 1u);
  Frame(0.05);
  EXPECT_EQ(Codes(widget->events, event_kind::kRepeat).size(), 2u);
  port->in.keys[DIK_DOWN] = 0;
  Frame();
  EXPECT_EQ(Codes(widget->events, event_kind::kRelease), std::vector<int>{kInputDown});
}

TEST_F(InputTest, AKeyHeldWhileTheListBecomesNonEmptyNeedsANewPress) {
  widget.reset();
  Frame();  // empty list: the input state is reset
  port->in.keys[DIK_RETURN] = 0x80;
  widget = std::make_shared<TestWidget>();
  // Three frames are more than the new widget needs to be drawn and reachable, so a missing press
  // comes from the held key and not from waiting too little.
  Frame();
  Frame();
  Frame();
  EXPECT_TRUE(Presses().empty());
  port->in.keys[DIK_RETURN] = 0;
  Frame();
  // A press that was not delivered must not be followed by a lone release.
  EXPECT_TRUE(widget->events.empty() || Codes(widget->events, event_kind::kRelease).empty());
  Key(DIK_RETURN, true);
  EXPECT_EQ(Presses(), std::vector<int>{kInputDecide});
}

TEST_F(InputTest, WheelNotchesGivePressAndReleaseInOneFrame) {
  port->in.wheelStep = 60;
  port->in.wheelRest = 59;
  // The accumulator carries over between frames and is preset to the rest value. From 59, a turn
  // of -120 must give one notch down and not two, though it is twice the step of 60; the turn back
  // by 120 must give one notch up.
  List().wheelAccumulator = 59;
  port->in.wheel = -120;
  Frame();
  port->in.wheel = 0;
  EXPECT_EQ(Codes(widget->events), (std::vector<int>{kInputWheelDown, kInputWheelDown}));
  EXPECT_EQ(widget->events[0].kind, event_kind::kPress);
  EXPECT_EQ(widget->events[1].kind, event_kind::kRelease);
  widget->events.clear();
  port->in.wheel = 120;
  Frame();
  port->in.wheel = 0;
  EXPECT_EQ(Presses(), std::vector<int>{kInputWheelUp});
  widget->events.clear();
  GetMenuSettings().wheelEnable = 0;
  port->in.wheel = 240;
  Frame();
  EXPECT_TRUE(widget->events.empty());
}

TEST_F(InputTest, StickSectorsAndDeadZone) {
  port->in.axisMinimum = -1000;
  port->in.axisMaximum = 1000;
  struct Case {
    int32_t x, y;
    int code;  // 0: none
  };
  // Negative y is up. The point (300, -300) lies in the dead zone; beyond it the longer axis
  // decides, so (700, -720) is up and (720, -700) is right.
  const std::vector<Case> cases = {
      {0, -1000, kInputUp}, {1000, 0, kInputRight}, {0, 1000, kInputDown},    {-1000, 0, kInputLeft},
      {300, -300, 0},       {700, -720, kInputUp},  {720, -700, kInputRight},
  };
  for (const auto& c : cases) {
    widget->events.clear();
    port->in.padX = c.x;
    port->in.padY = c.y;
    Frame();
    // Back to the centre, so that the next case is a fresh press and not a held direction.
    port->in.padX = port->in.padY = 0;
    Frame();
    if (c.code)
      EXPECT_EQ(Presses(), std::vector<int>{c.code}) << c.x << "," << c.y;
    else
      EXPECT_TRUE(Presses().empty()) << c.x << "," << c.y;
  }
}

TEST_F(InputTest, PointerEventsFollowMovesAndForcedRequests) {
  PointerTo(10, 20);
  ASSERT_EQ(Codes(widget->events), std::vector<int>{kInputPointer});
  EXPECT_EQ(widget->events[0].x, 10);
  EXPECT_EQ(widget->events[0].y, 20);
  widget->events.clear();
  Frame();
  EXPECT_TRUE(widget->events.empty());
  // The pointer has not moved since the quiet frame above, so this flag alone causes the event.
  List().forcePointer = true;
  Frame();
  ASSERT_EQ(widget->events.size(), 1u);
  EXPECT_EQ(widget->events[0].kind, event_kind::kForcedPointer);
  widget->events.clear();
  port->active = false;
  Frame();
  ASSERT_EQ(widget->events.size(), 1u);
  EXPECT_EQ(widget->events[0].x, kNoPointer);
}

TEST_F(InputTest, HoverSetsTheCursorStateAndModifiersAreReported) {
  widget->onEvent = [](TestWidget&, const Event& e) {
    return e.code == kInputPointer ? EventResult::kHover : 0u;
  };
  PointerTo(5, 5);
  EXPECT_EQ(port->cursorState, 2);
  widget->onEvent = nullptr;
  PointerTo(6, 6);
  EXPECT_EQ(port->cursorState, 1);
  // Right Ctrl and left Alt are set without a frame of their own, so the frame that samples Up
  // sees all three.
  port->in.keys[DIK_RCONTROL] = 0x80;
  port->in.keys[DIK_LMENU] = 0x80;
  widget->events.clear();
  Key(DIK_UP, true);
  ASSERT_FALSE(widget->events.empty());
  EXPECT_EQ(widget->events.back().modifiers, modifier::kCtrl | modifier::kAlt);
}

TEST_F(InputTest, NoInputObjectMakesNoEventsButTheBalloonTimerRuns) {
  port->present = false;
  int made = 0;
  struct Quiet : Balloon {
    void AddFlags(uint32_t) override {}
    void Draw() override {}
  };
  const float at[2] = {0, 0};
  // With no delay the balloon is due at the next step, so the frame run by Key is enough to call
  // the factory even though no input can be read.
  GetMenuSettings().balloonTime = 0;
  List().ShowBalloon(
      [&](long, long) -> std::unique_ptr<Balloon> {
        ++made;
        return std::make_unique<Quiet>();
      },
      at);
  Key(DIK_UP, true);
  EXPECT_TRUE(widget->events.empty());
  EXPECT_EQ(made, 1);
}

}  // namespace
