// The engine's input: commands, events and repeats from injected device
// states, the wheel accumulator, the two directions and the capture token.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/dx/DIApplication.h"
#include "engine/InputSystem.h"
#include "platform/dinput/KeyCodes.h"

namespace {

using namespace kestrin::input;

// Takes the oldest event; false when none is queued.
bool pop_event(system_t& input, input_event_t* event) {
  // On an empty queue *event is left as it was, so the result must be tested before the event is
  // read.
  if (input.events.empty()) return false;
  // A null event is allowed: the oldest entry is then dropped unread.
  if (event) *event = input.events.front();
  input.events.pop_front();
  return true;
}

// The window and clock, set by hand.
class FakeHost : public host_t {
 public:
  bool active() override { return isActive; }
  bool cursor(float* x, float* y) override {
    *x = cursorX;
    *y = cursorY;
    // The fake cursor can always be read, so no test here covers a failed cursor query.
    return true;
  }
  bool cursor_in_client() override { return inClient; }
  double now() override { return clock; }

  bool isActive = true;
  bool inClient = true;
  float cursorX = 10.5f, cursorY = 20.5f;
  // Only Frame moves this clock, so repeat times depend on the steps a test takes and not on how
  // fast it runs.
  double clock = 100.0;
};

// Drives system_t through the global DIapp: a test writes raw device state there, calls Frame,
// then looks at the queue and the command states. No real device or window takes part.
class InputSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The binding table is global and some tests add ids to it, so each test starts from a fresh
    // default table.
    build_default_bindings();
    // Also global; the wheel-off test sets it to 0 and leaves it there, so it is switched on again
    // here.
    g_wheelEnable = 1;
    DIapp = std::make_unique<DIApplication>();
    DIapp->RepeatDelay = 0.5;
    DIapp->RepeatInterval = 0.1;
    DIapp->MouseCaps.dwButtons = 3;
    DIapp->WheelNotch = 120;
    DIapp->WheelHalfNotch = 60;
    // One less than the half notch. From a rest of 59 a full notch back gives 59 - 120 = -61, just
    // past -60, so a single notch is enough to make an event.
    DIapp->WheelRest = 59;
    host_ = std::make_shared<FakeHost>();
  }
  void TearDown() override {
    // The fixture's members go after TearDown, so input_ is still alive when DIapp is dropped and
    // must bear its absence.
    DIapp.reset();
    build_default_bindings();
  }
  // Kept out of SetUp so that a test can first set pad capabilities, held keys, bindings or the
  // wheel switch, and only then build the system.
  void MakeSystem() { input_ = std::make_unique<system_t>(host_); }
  // DirectInput marks a key as down by the high bit of its byte, hence 0x80.
  void Key(uint8_t code, bool down) { DIapp->Keyboard[code] = down ? 0x80 : 0; }
  // Steps the clock and updates once.
  void Frame(double seconds = 1.0 / 60) {
    // The clock moves first, so that update already sees the new time.
    host_->clock += seconds;
    input_->update();
  }
  // Drains the queue, so a later check sees only what was queued after this call.
  std::vector<input_event_t> TakeEvents() {
    std::vector<input_event_t> out;
    input_event_t e;
    while (pop_event(*input_, &e)) out.push_back(e);
    return out;
  }

  std::shared_ptr<FakeHost> host_;
  std::unique_ptr<system_t> input_;
};

TEST_F(InputSystemTest, ConfirmPressQueuesOneEventAndHoldingQueuesNoMore) {
  MakeSystem();
  Frame();  // the record is made while nothing is down
  Key(dinput::DIK_RETURN, true);
  Frame();
  auto events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].command, command_confirm);
  EXPECT_FALSE(events[0].repeat);
  EXPECT_EQ(input_->command_state(command_confirm), state_active);
  for (int i = 0; i < 600; ++i) Frame();  // ten seconds held
  // Ten seconds is far beyond the 0.5 s repeat delay; the command stays silent because its default
  // binding has no repeat.
  EXPECT_TRUE(TakeEvents().empty());
  Key(dinput::DIK_RETURN, false);
  Frame();
  EXPECT_EQ(input_->command_state(command_confirm), state_up);
  // The second key bound to confirm. Return was released a frame earlier, so this is a new press
  // of the same command.
  Key(dinput::DIK_NUMPADENTER, true);
  Frame();
  EXPECT_EQ(TakeEvents().size(), 1u);
}

TEST_F(InputSystemTest, NoEventCommandsChangeOnlyTheirState) {
  MakeSystem();
  Frame();
  Key(dinput::DIK_LSHIFT, true);
  Frame();
  // The press shows in the command's state alone, which is why both the queue and the state are
  // checked.
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_EQ(input_->command_state(command_shift), state_active);
}

TEST_F(InputSystemTest, AKeyAlreadyDownWhenFirstSeenOrHeldOverAResetIsNoPress) {
  Key(dinput::DIK_RETURN, true);
  MakeSystem();
  Frame();
  EXPECT_TRUE(TakeEvents().empty());
  // A key that was down at the first look has a state of its own, neither up nor active, until it
  // is released.
  EXPECT_EQ(input_->command_state(command_confirm), state_ignored);
  Key(dinput::DIK_RETURN, false);
  // This frame with the key up is needed: without it the system would see one unbroken hold and
  // the next press would not count.
  Frame();
  Key(dinput::DIK_RETURN, true);
  Frame();
  EXPECT_EQ(TakeEvents().size(), 1u);
  // Held across a reset with clear all: nothing until released and pressed again.
  input_->reset(true);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_TRUE(TakeEvents().empty());
  Key(dinput::DIK_RETURN, false);
  Frame();
  Key(dinput::DIK_RETURN, true);
  Frame();
  EXPECT_EQ(TakeEvents().size(), 1u);
}

TEST_F(InputSystemTest, APressWhileInactiveDoesNotCount) {
  MakeSystem();
  Frame();
  // The earlier frame saw Escape up, so its record exists and the key will not be ignored as
  // already down when first seen.
  host_->isActive = false;
  Key(dinput::DIK_ESCAPE, true);
  Frame();
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_FALSE(input_->active);
  // The key byte is still 0x80, but without an active window the command reads as up.
  EXPECT_EQ(input_->command_state(command_cancel), state_up);
  host_->isActive = true;
  Frame();
  // The key was never released, so the first active frame is where it goes from up to down, and
  // the one event comes then.
  EXPECT_EQ(TakeEvents().size(), 1u);
}

TEST_F(InputSystemTest, InsertedBindingsRepeatAtTheDeviceTimesAndTheFixedInterval) {
  binding_t device;
  device.repeat_kind = repeat_device;
  device.keyboard = {dinput::DIK_A};
  binding_t fixed;
  fixed.repeat_kind = repeat_fixed;
  fixed.keyboard = {dinput::DIK_B};
  // Ids 100 and 101 are not in the default table, so these bindings replace nothing.
  bindings()[100] = device;
  bindings()[101] = fixed;
  MakeSystem();
  Frame();
  Key(dinput::DIK_A, true);
  Key(dinput::DIK_B, true);
  // The first pass of the loop adds 0.01 s before updating, so this is the moment the press is
  // seen. The last of the 100 passes is then at 0.99 s, which is why no repeat at 1.0 s is
  // expected below.
  const double start = host_->clock + 0.01;
  std::vector<std::pair<int32_t, double>> seen;  // command and time since the press, repeats only
  int presses = 0;
  for (int i = 1; i <= 100; ++i) {  // one second in steps of 0.01 s
    Frame(0.01);
    for (const auto& e : TakeEvents()) {
      if (e.repeat)
        seen.push_back({e.command, host_->clock - start});
      else
        ++presses;
    }
  }
  // One first event for each of the two keys; everything else must carry the repeat flag.
  EXPECT_EQ(presses, 2);
  std::vector<double> a, b;
  for (auto [command, t] : seen) (command == 100 ? a : b).push_back(t);
  // Kind 1: the delay of 0.5 s, then every 0.1 s: 0.5, 0.6, 0.7, 0.8, 0.9.
  ASSERT_EQ(a.size(), 5u);
  // Frames come every 0.01 s, so a repeat may show up to one frame late; the extra 0.001 allows
  // for rounding.
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], 0.5 + 0.1 * double(i), 0.011);
  // Kind 2: every 0.2 s: 0.2, 0.4, 0.6, 0.8.
  ASSERT_EQ(b.size(), 4u);
  // The interval of 0.2 s is the binding kind's own: the device's 0.5 s delay and 0.1 s interval
  // have no part in it.
  for (size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], 0.2 * double(i + 1), 0.011);
}

TEST_F(InputSystemTest, KeepOverResetRecountsTheCommandWithoutAnEvent) {
  binding_t kept;
  kept.keep_over_reset = true;
  kept.keyboard = {dinput::DIK_C};
  bindings()[102] = kept;
  MakeSystem();
  Frame();
  Key(dinput::DIK_C, true);
  Frame();
  EXPECT_EQ(TakeEvents().size(), 1u);
  // The key is still held here. A plain binding would wait for a release; this one is counted
  // again at once.
  input_->reset(false);
  // Asked without a Frame in between, so reset itself must have set the state.
  EXPECT_EQ(input_->command_state(102), state_active);
  EXPECT_TRUE(input_->events.empty());
}

TEST_F(InputSystemTest, WheelAccumulatorMakesOneEventPerNotch) {
  MakeSystem();
  EXPECT_EQ(input_->wheel_accumulator, 59);
  struct Step {
    int32_t wheel;
    int32_t event;  // -1: none
    int32_t after;
  };
  // The rows run in order on one accumulator. 59 + 120 = 179 gives an up event and sets it to -59;
  // -59 + 120 = 61 does so again. Down from -59 gives -179 and sets it to 59. Then 59 - 30 = 29
  // and 29 - 89 = -60 are silent, and one more step to -61 fires.
  const Step steps[] = {
      {120, command_wheel_up, -59},
      {120, command_wheel_up, -59},
      {-120, command_wheel_down, 59},
      {-30, -1, 29},
      {-89, -1, -60},
      {-1, command_wheel_down, 59},
      {0, -1, 59},
  };
  for (const Step& s : steps) {
    DIapp->Mouse.Wheel = s.wheel;
    Frame();
    auto events = TakeEvents();
    if (s.event < 0) {
      EXPECT_TRUE(events.empty()) << s.wheel;
    } else {
      ASSERT_EQ(events.size(), 1u) << s.wheel;
      EXPECT_EQ(events[0].command, s.event);
    }
    EXPECT_EQ(input_->wheel_accumulator, s.after) << s.wheel;
  }
}

TEST_F(InputSystemTest, WheelOffMakesNoEvents) {
  g_wheelEnable = 0;
  MakeSystem();
  // Two full notches, so the silence cannot come from too small a movement.
  DIapp->Mouse.Wheel = 240;
  Frame();
  EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(InputSystemTest, KeyboardDirections) {
  using namespace dinput;
  const float pi = std::numbers::pi_v<float>;
  struct Case {
    std::vector<uint8_t> keys;
    float magnitude;
    float angle;
  };
  // Angles run clockwise from up. The magnitude is the length of the summed key vector and is not
  // cut to 1: numpad 9 gives (1, 1), so the square root of 2. Opposite keys cancel, so up, down
  // and right leave plain right, and left with right leaves nothing.
  const Case cases[] = {
      {{DIK_UP}, 1.0f, 0.0f},
      {{DIK_RIGHT}, 1.0f, pi / 2},
      {{DIK_DOWN}, 1.0f, pi},
      {{DIK_NUMPAD9}, std::sqrt(2.0f), pi / 4},  // up and right
      {{DIK_NUMPAD1}, std::sqrt(2.0f), pi * 5 / 4},
      {{DIK_UP, DIK_DOWN, DIK_RIGHT}, 1.0f, pi / 2},
      {{DIK_LEFT, DIK_RIGHT}, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    // A new system for each case, so a move begun by one case cannot carry over into the next.
    MakeSystem();
    for (uint8_t k : c.keys) Key(k, true);
    Frame();
    EXPECT_NEAR(input_->move_magnitude, c.magnitude, 1e-5) << int(c.keys[0]);
    if (c.magnitude > 0) {
      EXPECT_EQ(input_->move_source, source_keyboard);
      // Brings the angle into 0 to 2 pi before comparing, so that -3 pi / 4 and 5 pi / 4 count as
      // the same direction.
      float angle = std::fmod(input_->move_angle + 2 * pi, 2 * pi);
      EXPECT_NEAR(angle, c.angle, 1e-5) << int(c.keys[0]);
    } else {
      EXPECT_EQ(input_->move_source, source_none);
    }
    for (uint8_t k : c.keys) Key(k, false);
  }
}

TEST_F(InputSystemTest, DirectInputStickHasADeadBandAndTheFirstSourceKeepsTheMove) {
  DIapp->DeviceFlags = kInputPadSetUp;
  DIapp->PadCaps.dwAxes = 2;
  DIapp->PadCaps.dwButtons = 12;
  DIapp->AxisMinimum = -1000;
  DIapp->AxisMaximum = 1000;
  MakeSystem();
  DIapp->Pad.CombinedX = 90;  // 9 %: no deflection on that axis
  DIapp->Pad.CombinedY = 0;
  Frame();
  EXPECT_EQ(input_->move_magnitude, 0.0f);
  DIapp->Pad.CombinedX = 1000;
  Frame();
  EXPECT_EQ(input_->move_source, source_pad);
  EXPECT_NEAR(input_->move_angle, std::numbers::pi_v<float> / 2, 1e-5);
  // The keyboard cannot take a move the pad began.
  Key(dinput::DIK_UP, true);
  Frame();
  EXPECT_EQ(input_->move_source, source_pad);
  // Once the pad is centred its hold on the move ends, and the key that was down all along takes
  // over in the same frame.
  DIapp->Pad.CombinedX = 0;
  Frame();
  EXPECT_EQ(input_->move_source, source_keyboard);
  EXPECT_NEAR(input_->move_angle, 0.0f, 1e-5);
  // A pad button reaches its command.
  Frame();
  // Empties the queue, so that the count below covers the pad button alone.
  TakeEvents();
  DIapp->Pad.rgbButtons[1] = 0x80;
  Frame();
  auto events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].command, command_cancel);
}

TEST_F(InputSystemTest, XInputRightStickAndButtons) {
  DIapp->DeviceFlags = kInputPadSetUp;
  DIapp->PadCaps.dwAxes = 6;
  DIapp->PadCaps.dwButtons = 10;
  // With this object present the stick and button readings come from XPad->Current and not from
  // DIapp->Pad.
  DIapp->XPad = std::make_unique<XInputPad>();
  MakeSystem();
  // The top of the signed 16-bit range, so full deflection.
  DIapp->XPad->Current.RightX = 32767;     // right
  DIapp->XPad->Current.CombinedY = 32767;  // up
  DIapp->XPad->Current.Buttons = 0x1000;   // A
  Frame();
  EXPECT_EQ(input_->right_state, right_stick_active);
  EXPECT_NEAR(input_->right_angle, std::numbers::pi_v<float> / 2, 1e-5);
  EXPECT_EQ(input_->move_source, source_pad);
  EXPECT_NEAR(input_->move_angle, 0.0f, 1e-5);
  EXPECT_EQ(input_->command_state(command_confirm), state_ignored);  // down when first seen
  // Centres both sticks and releases the button. The frame after it also ends the ignored state,
  // which lets the next press of A count.
  DIapp->XPad->Current = XInputReading{};
  Frame();
  EXPECT_EQ(input_->right_state, source_none);
  EXPECT_EQ(input_->right_magnitude, 0.0f);
  EXPECT_EQ(input_->move_source, source_none);
  DIapp->XPad->Current.Buttons = 0x1000;
  Frame();
  EXPECT_EQ(TakeEvents().size(), 1u);
  // Ten buttons have the indices 0 to 9, so 10 is one past the end and must read as not down.
  EXPECT_FALSE(input_->is_down(device_pad, 10));
}

TEST_F(InputSystemTest, APadWithoutAStickGivesNoDirection) {
  DIapp->DeviceFlags = kInputPadSetUp;
  // With no axes the full deflection set below is not taken as a stick, and the left key gets the
  // move.
  DIapp->PadCaps.dwAxes = 0;
  DIapp->PadCaps.dwButtons = 4;
  MakeSystem();
  DIapp->Pad.CombinedX = 1000;
  Key(dinput::DIK_LEFT, true);
  Frame();
  EXPECT_EQ(input_->move_source, source_keyboard);
}

TEST_F(InputSystemTest, HeldMouseButtonOutsideTheWindowCountsOnlyWithACaptureToken) {
  MakeSystem();
  Frame();
  DIapp->Mouse.Buttons[0] = 0x80;
  Frame();
  EXPECT_EQ(input_->command_state(command_left_held), state_active);
  host_->inClient = false;
  Frame();
  // The button is still down on the device; only the cursor's place makes the command read as up.
  EXPECT_EQ(input_->command_state(command_left_held), state_up);

  auto token = input_->mouse_capture();
  EXPECT_EQ(input_->mouse_capture(), token);  // the live token is handed out again
  Frame();
  // The same hold counts again once a token is out, with no new press needed.
  EXPECT_EQ(input_->command_state(command_left_held), state_active);
  // This was the last holder, so the capture ends here and the next frame notices it.
  token.reset();  // given back
  Frame();
  EXPECT_EQ(input_->command_state(command_left_held), state_up);
  EXPECT_NE(input_->mouse_capture(), nullptr);
}

TEST_F(InputSystemTest, CursorIsTrackedWhileActiveAndResetClearsDirections) {
  MakeSystem();
  Frame();
  EXPECT_EQ(input_->cursor_x, 10.5f);
  host_->isActive = false;
  host_->cursorX = 99.5f;
  Frame();
  // While inactive the cursor is not followed: the new 99.5 is taken up only after the window is
  // active again.
  EXPECT_EQ(input_->cursor_x, 10.5f);
  host_->isActive = true;
  Key(dinput::DIK_UP, true);
  Frame();
  EXPECT_EQ(input_->cursor_x, 99.5f);
  int counter = input_->reset_counter;
  // Released before the reset, so no held key can give a direction again.
  Key(dinput::DIK_UP, false);
  input_->reset(true);
  EXPECT_EQ(input_->reset_counter, counter + 1);
  EXPECT_EQ(input_->move_magnitude, 0.0f);
  // A cleared angle is NaN and not 0, because 0 is a real direction: up.
  EXPECT_TRUE(std::isnan(input_->move_angle));
}

// Uses no fixture: DIapp is null and the system has no host, and each call must still return
// normally.
TEST(InputSystemWithoutDevices, EveryQueryIsFalse) {
  DIapp.reset();
  system_t input;
  input.update();
  EXPECT_FALSE(input.is_down(device_keyboard, dinput::DIK_RETURN));
  EXPECT_FALSE(input.any_down(bindings().at(command_confirm)));
  EXPECT_TRUE(input.events.empty());
  // With no device there is no wheel rest value to start from, so it stays 0 and not 59.
  EXPECT_EQ(input.wheel_accumulator, 0);
  input.reset(true);
  EXPECT_EQ(capabilities().pad_buttons, 0u);
}

TEST(InputBindings, DefaultTable) {
  build_default_bindings();
  const auto& t = bindings();
  ASSERT_EQ(t.size(), 14u);
  EXPECT_EQ(t.at(command_confirm).keyboard, (std::vector<int32_t>{0x1C, 0x9C}));
  EXPECT_EQ(t.at(command_tab).pad, (std::vector<int32_t>{7}));
  EXPECT_TRUE(t.at(command_middle_held).no_event);
  // No default command repeats or survives a reset, which is why the tests of those features add
  // bindings of their own.
  for (const auto& [id, b] : t) {
    EXPECT_EQ(b.repeat_kind, repeat_none) << id;
    EXPECT_FALSE(b.keep_over_reset) << id;
  }
}

}  // namespace
