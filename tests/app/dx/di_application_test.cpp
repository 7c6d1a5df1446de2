// The input object: device set-up and its log lines, polling into the state
// arrays, auto-repeat timers, raw mouse input, XInput and DirectInput pads,
// failures, and the frame step's seam over it.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>

#include "app/dx/DIApplication.h"
#include "app/DIFrameInput.h"
#include "platform/dinput/KeyCodes.h"
#include "tests/testkit/InputFeed.h"
#include "tests/testkit/LogCapture.h"

namespace {

using namespace dinput;

// ---- pure helpers ----

TEST(CombineStickAndHat, SignificanceDecidesPerAxis) {
  struct Case {
    int32_t sx, sy, hx, hy, min, max, x, y;
  };
  // An axis value counts as significant when it lies beyond a third of the range: with 1000 as the
  // limit, 333 does not count and 334 does. If both sources count, their mean is taken, so 1000
  // and -1000 give 0. If only the stick counts, it wins alone, as 334 does over a hat of 10;
  // otherwise the hat's value is used.
  const Case cases[] = {
      {0, 0, 707, -707, -1000, 1000, 707, -707},          // the hat alone
      {900, -900, 0, 0, -1000, 1000, 900, -900},          // the stick alone
      {1000, 0, -1000, 0, -1000, 1000, 0, 0},             // both significant: the mean
      {1000, 1000, 1000, 1000, -1000, 1000, 1000, 1000},  // mean of equals
      {333, -333, 0, 0, -1000, 1000, 0, 0},               // at a third is not significant
      {334, -334, 10, 10, -1000, 1000, 334, -334},
      {200, 0, 0, 0, -1000, 1000, 0, 0},  // an insignificant stick gives way to a resting hat
      {0, 0, 32767, 32767, -32768, 32767, 32767, 32767},
      {-32768, 0, -32768, 0, -32768, 32767, -32768, 0},
      {5000, 0, 0, 0, -1000, 1000, 1000, 0},  // clamped into the range
  };
  for (const Case& c : cases) {
    // X and Y are decided separately, so one axis may come from the stick while the other comes
    // from the hat.
    auto [x, y] = CombineStickAndHat(c.sx, c.sy, c.hx, c.hy, c.min, c.max);
    EXPECT_EQ(x, c.x) << c.sx << "," << c.hx;
    EXPECT_EQ(y, c.y) << c.sy << "," << c.hy;
  }
}

TEST(ConvertXInputToPadState, SticksTriggersHatAndButtons) {
  struct Case {
    XInputReading r;
    int32_t lX, lY, lZ, lRx, lRy;
    uint32_t hat;
  };
  // The left stick's values are copied to the right stick, so lRx and lRy must come out equal to
  // lX and lY in each row.
  auto reading = [](uint16_t buttons, int16_t lx, int16_t ly, uint8_t lt, uint8_t rt) {
    XInputReading r;
    r.Buttons = buttons;
    r.LeftX = lx;
    r.LeftY = ly;
    r.RightX = lx;
    r.RightY = ly;
    r.LeftTrigger = lt;
    r.RightTrigger = rt;
    return r;
  };
  // XInput counts Y upward and the pad state counts it downward, so 32767 becomes -1000. The
  // triggers share lZ: the left one pulls it to 1000, the right one to -1000, and equal pulls
  // cancel. The hat is an angle in hundredths of a degree, clockwise from up, so up and right
  // together give 4500.
  const Case cases[] = {
      {reading(0, 0, 0, 0, 0), 0, 0, 0, 0, 0, kHatCentred},
      {reading(0, -32768, 32767, 0, 0), -1000, -1000, 0, -1000, -1000, kHatCentred},
      {reading(0, 32767, -32768, 0, 0), 1000, 1000, 0, 1000, 1000, kHatCentred},
      {reading(0, 16384, 0, 255, 0), 500, 0, 1000, 500, 0, kHatCentred},
      {reading(0, 0, 0, 0, 255), 0, 0, -1000, 0, 0, kHatCentred},
      {reading(0, 0, 0, 100, 100), 0, 0, 0, 0, 0, kHatCentred},
      {reading(0x0001, 0, 0, 0, 0), 0, 0, 0, 0, 0, 0},
      {reading(0x0009, 0, 0, 0, 0), 0, 0, 0, 0, 0, 4500},
      {reading(0x0008, 0, 0, 0, 0), 0, 0, 0, 0, 0, 9000},
      {reading(0x000A, 0, 0, 0, 0), 0, 0, 0, 0, 0, 13500},
      {reading(0x0002, 0, 0, 0, 0), 0, 0, 0, 0, 0, 18000},
      {reading(0x0006, 0, 0, 0, 0), 0, 0, 0, 0, 0, 22500},
      {reading(0x0004, 0, 0, 0, 0), 0, 0, 0, 0, 0, 27000},
      {reading(0x0005, 0, 0, 0, 0), 0, 0, 0, 0, 0, 31500},
      {reading(0x000C, 0, 0, 0, 0), 0, 0, 0, 0, 0, kHatCentred},  // left and right cancel
      {reading(0x000B, 0, 0, 0, 0), 0, 0, 0, 0, 0, 9000},         // up and down cancel, right stays
  };
  for (const Case& c : cases) {
    PadState pad;
    pad.Reset();
    ConvertXInputToPadState(c.r, -1000, 1000, &pad);
    EXPECT_EQ(pad.lX, c.lX) << c.r.Buttons << " " << c.r.LeftX;
    EXPECT_EQ(pad.lY, c.lY) << c.r.LeftY;
    EXPECT_EQ(pad.lZ, c.lZ) << int(c.r.LeftTrigger) << "/" << int(c.r.RightTrigger);
    EXPECT_EQ(pad.lRx, c.lRx);
    EXPECT_EQ(pad.lRy, c.lRy);
    EXPECT_EQ(pad.rgdwPOV[0], c.hat) << std::hex << c.r.Buttons;
  }
  // Buttons 0-9 follow the mask table; trigger bits reach no button.
  for (size_t i = 0; i < kXInputButtonMasks.size(); ++i) {
    PadState pad;
    pad.Reset();
    ConvertXInputToPadState(reading(kXInputButtonMasks[i] | kXInputLeftTriggerBit, 0, 0, 0, 0), -1000, 1000,
                            &pad);
    for (size_t b = 0; b < 128; ++b) EXPECT_EQ(pad.rgbButtons[b], b == i ? 0x80 : 0) << i << " " << b;
  }
}

TEST(DeviceTypeName, NamesByTypeByte) {
  // The names depend on the type byte alone. 0x19 lies inside the run of known types but has no
  // name, so a range check on the ends would not be enough.
  const std::pair<uint32_t, const char*> names[] = {
      {0x12, "mouse"},          {0x13, "keyboard"},       {0x14, "joystick"},
      {0x15, "game pad"},       {0x16, "steering type"},  {0x17, "for Flight Simulator"},
      {0x18, "for 1st person"}, {0x1A, "screen pointer"}, {0x1B, "remote control device"},
      {0x1C, "supplemental"},   {0x19, "unknown"},        {0x00, "unknown"},
  };
  for (const auto& [type, name] : names) EXPECT_STREQ(DeviceTypeName(type), name) << type;
}

// ---- the object ----

enum class DeviceCall { kAcquire, kPoll, kSetProperty };

// A real device whose next call of a kind answers a scripted failure once: the system's refusals
// (unplugged, lost) do not come on cue from a real device.
class ScriptedDevice : public DirectInputDevice8 {
 public:
  using DirectInputDevice8::DirectInputDevice8;
  // One failure is kept per kind of call, so a second one for the same kind replaces the first. It
  // waits until that call is made, however many other calls come before it.
  void FailNext(DeviceCall call, HRESULT result) { next_[call] = result; }
  // The base class is named in the call on purpose: an unqualified Acquire would be virtual and
  // come straight back here.
  HRESULT Acquire() override { return Answer(DeviceCall::kAcquire, [this] { return DirectInputDevice8::Acquire(); }); }
  HRESULT Poll() override { return Answer(DeviceCall::kPoll, [this] { return DirectInputDevice8::Poll(); }); }
  HRESULT SetProperty(Property property, const DIPROPRANGE& value) override {
    return Answer(DeviceCall::kSetProperty, [&] { return DirectInputDevice8::SetProperty(property, value); });
  }

 private:
  template <class Real>
  HRESULT Answer(DeviceCall call, Real real) {
    auto it = next_.find(call);
    if (it == next_.end()) return real();
    // The result is copied before the entry is erased, since erasing makes the iterator invalid.
    // With the entry gone, a retry of the same call reaches the real device, and the tests of
    // recovery depend on that.
    HRESULT result = it->second;
    next_.erase(it);
    return result;
  }
  std::map<DeviceCall, HRESULT> next_;
};

// The DirectInput object whose devices are scripted ones.
class ScriptedDirectInput : public DirectInput8 {
 protected:
  // Devices are created through this one hook, so the application under test receives scripted
  // devices without knowing it, and Scripted can cast them back.
  std::shared_ptr<DirectInputDevice8> MakeDevice(DirectInputDevice8::Kind kind, _SDL_Joystick* joystick,
                                                 const DIDEVICEINSTANCE& instance, uint32_t joystickId) override {
    return std::make_shared<ScriptedDevice>(kind, joystick, instance, joystickId);
  }
};

// The cast fails for a null pointer as well as for a plain device. Throwing stops the test with a
// clear message before a bad reference is used.
ScriptedDevice& Scripted(const std::shared_ptr<DirectInputDevice8>& device) {
  auto* scripted = dynamic_cast<ScriptedDevice*>(device.get());
  if (!scripted) throw std::logic_error("the device was not made by the DirectInput object");
  return *scripted;
}

class DIAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = testkit::MakeInputWindow();
    ASSERT_NE(window_, nullptr) << win32::LastVideoError();
    testkit::ClearInputQueues();
    ASSERT_EQ(CreateDIApplication(nullptr), DI_OK);
    ASSERT_NE(DIapp, nullptr);
    // This must come before a device is set up, because only devices made by this object can be
    // told to fail.
    DIapp->DirectInput = std::make_shared<ScriptedDirectInput>();
    // The log is emptied last, so that lines from creating the object do not reach tests that
    // compare the whole log.
    testkit::ResetLog();
  }
  // The input object goes first, while the window it was set up with still exists. Focus loss and
  // the emptied queues keep input state from reaching the next test.
  void TearDown() override {
    DestroyDIApplication();
    testkit::PushFocus(window_, false);
    testkit::ClearInputQueues();
    win32::DestroyWindow(window_);
  }
  void Focus(bool gained) { testkit::PushFocus(window_, gained); }
  // The clock is set by hand, so the repeat timers can be compared with exact values and do not
  // depend on how fast the test runs.
  HRESULT PollAt(double clock) {
    DIapp->InputClock = clock;
    return DIapp->Poll();
  }
  // Pushed mouse events only reach RawMouse through this step, which hands each waiting handle to
  // OnRawInput. A test that pushes and then polls without it would not see the motion.
  void DeliverRawInput() {
    for (intptr_t handle : testkit::TakeRawInputHandles()) EXPECT_EQ(DIapp->OnRawInput(handle), 1);
  }
  // Keyboard with the focus.
  void SetUpKeyboard() {
    Focus(true);
    ASSERT_EQ(DIapp->SetKeyboardDevice(window_), DI_OK);
  }

  win32::HWND window_ = nullptr;
};

TEST_F(DIAppTest, KeyboardWithoutFocusIsKeptButNotAcquired) {
  EXPECT_EQ(DIapp->PollCounter, 1);
  // Without the focus the keyboard cannot be acquired, but that is only a postponement: the device
  // and its set-up flag are kept, and a later poll tries again.
  EXPECT_EQ(DIapp->SetKeyboardDevice(window_), DIERR_OTHERAPPHASPRIO);
  EXPECT_EQ(testkit::LogText(), "") << "another program's priority is never logged";
  EXPECT_EQ(DIapp->DeviceFlags, kInputKeyboardSetUp);
  ASSERT_NE(DIapp->KeyboardDevice, nullptr);
  EXPECT_FALSE(DIapp->KeyboardDevice->IsAcquired());
  EXPECT_EQ(DIapp->Window, window_);
  EXPECT_DOUBLE_EQ(DIapp->RepeatDelay, 0.5);
  // 1.2 / 30 is 0.04 seconds, or 25 repeats a second.
  EXPECT_DOUBLE_EQ(DIapp->RepeatInterval, 1.2 / 30.0);
  EXPECT_EQ(DIapp->KeyboardCaps.dwDevType & 0xFF, 0x13u);
  // Once the window has the focus, the poll acquires it.
  Focus(true);
  testkit::PushKey(SDL_SCANCODE_ESCAPE, true);
  EXPECT_EQ(DIapp->Poll(), DI_OK);
  EXPECT_EQ(DIapp->Keyboard[DIK_ESCAPE], 0x80);
  // The key is let go at the end so that it does not stay pressed for the tests that follow.
  testkit::PushKey(SDL_SCANCODE_ESCAPE, false);
}

TEST_F(DIAppTest, HeldKeyRepeatsAfterTheDelayThenAtTheInterval) {
  SetUpKeyboard();
  const double d = DIapp->RepeatDelay, i = DIapp->RepeatInterval;
  // A timer's size is the clock time at which the next repeat is due, and its sign says whether
  // this poll counts as a press. Negative means a new press or a repeat, positive means held and
  // waiting, and zero means up.
  double& t = DIapp->KeyTimers[DIK_RETURN];
  ASSERT_EQ(PollAt(10.0), DI_OK);
  EXPECT_EQ(t, 0);
  testkit::PushKey(SDL_SCANCODE_RETURN, true);
  PollAt(10.0);
  EXPECT_EQ(DIapp->Keyboard[DIK_RETURN], 0x80);
  EXPECT_EQ(DIapp->KeyboardPrevious[DIK_RETURN], 0);
  EXPECT_DOUBLE_EQ(t, -(d + 10.0)) << "pressed in this poll";
  PollAt(10.2);
  EXPECT_DOUBLE_EQ(t, d + 10.0) << "held, waiting";
  // With a delay of 0.5 and an interval of 0.04, a press at 10.0 stores -10.5, and the poll at
  // 10.5 reaches it and stores -10.54.
  PollAt(10.0 + d);
  EXPECT_DOUBLE_EQ(t, -(i + 10.0 + d)) << "the first repeat";
  PollAt(10.0 + d + i / 2);
  EXPECT_DOUBLE_EQ(t, i + 10.0 + d);
  PollAt(10.0 + d + i * 1.5);
  // The next repeat is counted from the poll that noticed the last one, not from when it was due.
  // The repeat due at 10.54 is seen at 10.56, so the next is due at 10.60. Late polls therefore
  // delay repeats and do not pile them up.
  EXPECT_DOUBLE_EQ(t, -(i + 10.0 + d + i * 1.5)) << "the next repeat";
  testkit::PushKey(SDL_SCANCODE_RETURN, false);
  PollAt(11.0);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(DIapp->KeyboardPrevious[DIK_RETURN], 0x80);
}

TEST_F(DIAppTest, InactiveWindowReadsEverythingReleased) {
  SetUpKeyboard();
  ASSERT_EQ(DIapp->SetMouseDevice(window_), DI_OK);
  testkit::PushKey(SDL_SCANCODE_LSHIFT, true);
  testkit::PushMouseButton(SDL_BUTTON_LEFT, true);
  testkit::PushMouseMotion(4, 4);
  DeliverRawInput();
  PollAt(1.0);
  ASSERT_EQ(DIapp->Keyboard[DIK_LSHIFT], 0x80);
  ASSERT_EQ(DIapp->Mouse.Buttons[0], 0x80);
  ASSERT_LT(DIapp->KeyTimers[DIK_LSHIFT], 0);

  Focus(false);
  testkit::PushMouseMotion(7, 7);
  DeliverRawInput();
  // An inactive window is no error: the poll succeeds and reads everything as up. The
  // previous-state array still shows the key down, so the change looks like an ordinary release to
  // its readers.
  EXPECT_EQ(PollAt(1.1), DI_OK);
  EXPECT_EQ(DIapp->Keyboard[DIK_LSHIFT], 0);
  EXPECT_EQ(DIapp->KeyboardPrevious[DIK_LSHIFT], 0x80);
  EXPECT_EQ(DIapp->KeyTimers[DIK_LSHIFT], 0);
  EXPECT_EQ(DIapp->Mouse.Buttons[0], 0);
  EXPECT_EQ(DIapp->MouseButtonTimers[0], 0);
  // Motion that arrived while the window was inactive is thrown away; otherwise the pointer would
  // jump on the first poll after the focus returns.
  EXPECT_EQ(DIapp->RawMouse->X, 0);
  EXPECT_EQ(DIapp->RawMouse->Buttons[0], 0) << "the raw state is dropped, buttons included";
  EXPECT_EQ(testkit::LogText(), "");
  testkit::PushKey(SDL_SCANCODE_LSHIFT, false);
  testkit::PushMouseButton(SDL_BUTTON_LEFT, false);
}

TEST_F(DIAppTest, KeyboardFailuresYieldReleasedKeys) {
  SetUpKeyboard();
  ASSERT_EQ(DIapp->SetMouseDevice(window_), DI_OK);
  testkit::PushKey(SDL_SCANCODE_A, true);
  PollAt(1.0);
  ASSERT_EQ(DIapp->Keyboard[DIK_A], 0x80);

  // An unplugged keyboard: keys read released, the mouse is still read, nothing logged.
  Scripted(DIapp->KeyboardDevice).FailNext(DeviceCall::kPoll, DIERR_NOTACQUIRED);
  Scripted(DIapp->KeyboardDevice).FailNext(DeviceCall::kAcquire, DIERR_UNPLUGGED);
  testkit::PushMouseMotion(3, 0);
  DeliverRawInput();
  // The keyboard's failure is still returned although the mouse was read after it, so a caller
  // must not take the error to mean that the mouse state is old.
  EXPECT_EQ(PollAt(1.1), DIERR_UNPLUGGED);
  EXPECT_EQ(DIapp->Keyboard[DIK_A], 0);
  EXPECT_EQ(DIapp->Mouse.X, 3);
  EXPECT_EQ(DIapp->KeyTimers[DIK_A], 0);
  EXPECT_EQ(testkit::LogText(), "");

  // Any other failure ends the poll there and is logged.
  Scripted(DIapp->KeyboardDevice).FailNext(DeviceCall::kPoll, DIERR_NOTACQUIRED);
  Scripted(DIapp->KeyboardDevice).FailNext(DeviceCall::kAcquire, DIERR_INVALIDPARAM);
  testkit::PushMouseMotion(5, 0);
  DeliverRawInput();
  EXPECT_EQ(PollAt(1.2), DIERR_INVALIDPARAM);
  // The 3 is left over from the poll before. The new motion of 5 waits in the raw state and is
  // delivered by the next poll that succeeds.
  EXPECT_EQ(DIapp->Mouse.X, 3) << "the mouse is not read";
  EXPECT_EQ(testkit::LogText(), "DIApplication::Poll: DIERR_INVALIDPARAM\r\n");

  // A lost poll is mended by acquiring again.
  Scripted(DIapp->KeyboardDevice).FailNext(DeviceCall::kPoll, DIERR_INPUTLOST);
  EXPECT_EQ(PollAt(1.3), DI_OK);
  EXPECT_EQ(DIapp->Keyboard[DIK_A], 0x80);
  EXPECT_EQ(DIapp->Mouse.X, 5);
  testkit::PushKey(SDL_SCANCODE_A, false);
}

TEST_F(DIAppTest, MouseCapsAndRawInput) {
  Focus(true);
  ASSERT_EQ(DIapp->SetMouseDevice(window_), DI_OK);
  EXPECT_EQ(DIapp->DeviceFlags, kInputMouseSetUp);
  EXPECT_EQ(DIapp->MouseCaps.dwFlags, DIDC_ATTACHED);
  // The low byte 0x12 is the mouse type that DeviceTypeName names; the byte above it is the
  // subtype, here 1.
  EXPECT_EQ(DIapp->MouseCaps.dwDevType, 0x112u);
  EXPECT_EQ(DIapp->MouseCaps.dwAxes, 3u);
  EXPECT_EQ(DIapp->MouseCaps.dwButtons, 5u);
  EXPECT_EQ(DIapp->WheelNotch, 120);
  // The wheel values derive from one notch: half of 120 is 60, and the rest value is one less than
  // that, 59.
  EXPECT_EQ(DIapp->WheelHalfNotch, 60);
  EXPECT_EQ(DIapp->WheelRest, 59);
  EXPECT_EQ(DIapp->SwapButtons, 0);

  testkit::PushMouseMotion(5, -3);
  testkit::PushMouseMotion(1, 1);
  testkit::PushMouseButton(SDL_BUTTON_LEFT, true);
  testkit::PushMouseButton(SDL_BUTTON_MIDDLE, true);
  testkit::PushWheel(1);
  DeliverRawInput();
  // Motions add up until a poll collects them: 5 + 1 = 6 across and -3 + 1 = -2 down.
  EXPECT_EQ(DIapp->RawMouse->X, 6);
  EXPECT_EQ(DIapp->RawMouse->Y, -2);
  EXPECT_EQ(DIapp->RawMouse->Wheel, 120);
  EXPECT_EQ(DIapp->RawMouse->Buttons[0], 0x80);
  EXPECT_EQ(DIapp->RawMouse->Buttons[2], 0x80);
  EXPECT_TRUE(DIapp->InputChanged);

  EXPECT_EQ(PollAt(2.0), DI_OK);
  EXPECT_EQ(DIapp->Mouse.X, 6);
  EXPECT_EQ(DIapp->Mouse.Wheel, 120);
  EXPECT_EQ(DIapp->Mouse.Buttons[0], 0x80);
  // The poll takes motion and wheel out of the raw state, because they are amounts that must be
  // counted once. Buttons describe a state that lasts until the release, so clearing them would
  // drop a held button.
  EXPECT_EQ(DIapp->RawMouse->X, 0);
  EXPECT_EQ(DIapp->RawMouse->Wheel, 0);
  EXPECT_EQ(DIapp->RawMouse->Buttons[0], 0x80) << "buttons stay in the raw state";
  EXPECT_LT(DIapp->MouseButtonTimers[0], 0);
  PollAt(2.1);
  EXPECT_EQ(DIapp->Mouse.X, 0);
  EXPECT_EQ(DIapp->Mouse.Buttons[0], 0x80);
  EXPECT_GT(DIapp->MouseButtonTimers[0], 0);

  // A second press of a pressed button changes nothing.
  DIapp->InputChanged = false;
  testkit::PushMouseButton(SDL_BUTTON_LEFT, true);
  DeliverRawInput();
  // InputChanged reports real changes only, so a repeated press event must leave it false.
  EXPECT_FALSE(DIapp->InputChanged);
  testkit::PushMouseButton(SDL_BUTTON_LEFT, false);
  testkit::PushMouseButton(SDL_BUTTON_MIDDLE, false);
  DeliverRawInput();
  EXPECT_TRUE(DIapp->InputChanged);
  EXPECT_EQ(DIapp->RawMouse->Buttons[0], 0);
}

TEST_F(DIAppTest, AClickWithinOneFrameReadsAsPressedForOnePoll) {
  Focus(true);
  ASSERT_EQ(DIapp->SetMouseDevice(window_), DI_OK);
  testkit::PushMouseButton(SDL_BUTTON_LEFT, true);
  // The release arrives before a poll has seen the press. It is held back until the next poll has
  // reported the button down; applied at once, it would make a quick click vanish.
  testkit::PushMouseButton(SDL_BUTTON_LEFT, false);
  DeliverRawInput();
  PollAt(1.0);
  EXPECT_EQ(DIapp->Mouse.Buttons[0], 0x80) << "the press is seen";
  EXPECT_LT(DIapp->MouseButtonTimers[0], 0);
  PollAt(1.1);
  EXPECT_EQ(DIapp->Mouse.Buttons[0], 0) << "then the release";
  EXPECT_EQ(DIapp->MouseButtonTimers[0], 0);
  // A press held across a poll is released at once.
  testkit::PushMouseButton(SDL_BUTTON_LEFT, true);
  DeliverRawInput();
  PollAt(1.2);
  testkit::PushMouseButton(SDL_BUTTON_LEFT, false);
  DeliverRawInput();
  EXPECT_EQ(DIapp->RawMouse->Buttons[0], 0);
}

TEST_F(DIAppTest, SwappedButtonsShowALeftPressAsButtonTwo) {
  Focus(true);
  ASSERT_EQ(DIapp->SetMouseDevice(window_), DI_OK);
  // The swap applies when the poll copies buttons into Mouse. RawMouse keeps the physical order,
  // so code that reads it directly must not expect swapped buttons.
  DIapp->SwapButtons = 1;
  testkit::PushMouseButton(SDL_BUTTON_LEFT, true);
  DeliverRawInput();
  PollAt(1.0);
  EXPECT_EQ(DIapp->Mouse.Buttons[0], 0);
  EXPECT_EQ(DIapp->Mouse.Buttons[1], 0x80);
  EXPECT_EQ(DIapp->RawMouse->Buttons[0], 0x80);
  testkit::PushMouseButton(SDL_BUTTON_LEFT, false);
}

TEST_F(DIAppTest, ResetMouseButtonsTakesTheHeldButtonsAndPolls) {
  Focus(true);
  ASSERT_EQ(DIapp->SetMouseDevice(window_), DI_OK);
  testkit::PushMouseButton(SDL_BUTTON_RIGHT, true);  // never delivered as raw input
  testkit::PushMouseMotion(9, 9);
  DeliverRawInput();
  DIapp->RawMouse->Buttons[0] = 0x80;  // a release that was missed
  DIapp->InputChanged = false;
  int32_t polls = DIapp->PollCounter;
  EXPECT_EQ(DIapp->ResetMouseButtons(), DI_OK);
  // The reset performs a poll of its own, so the counter moves on by one although the frame did
  // not ask for a poll.
  EXPECT_EQ(DIapp->PollCounter, polls + 1);
  EXPECT_TRUE(DIapp->InputChanged);
  // The reset replaces the raw buttons with those really held down. The left button was only
  // marked in the raw state, so it is cleared, while the right one is down and stays.
  EXPECT_EQ(DIapp->Mouse.Buttons[0], 0);
  EXPECT_EQ(DIapp->Mouse.Buttons[1], 0x80);
  EXPECT_EQ(DIapp->Mouse.X, 0) << "gathered motion is dropped";
  testkit::PushMouseButton(SDL_BUTTON_RIGHT, false);
}

// A press is read once, through one call: the first reader takes it, and a second reader of the same poll,
// a frame without a poll (a repaint) or a reader after a mouse reset within the frame (which reads no keys)
// finds none; the next poll's press is new. A key tapped just before a reset between frames is the next
// frame's press, read down and then up by the frames' own polls.
TEST_F(DIAppTest, APressIsTakenOnceWhateverReadsAfterIt) {
  SetUpKeyboard();
  ASSERT_EQ(DIapp->SetMouseDevice(window_), DI_OK);
  // Press and release are pushed together, as when a key is struck between two frames. The polls
  // must still show the key down once.
  auto tap = [] {
    testkit::PushKey(SDL_SCANCODE_RETURN, true);
    testkit::PushKey(SDL_SCANCODE_RETURN, false);
  };
  auto take = [] { return DIapp->TakePress(PressKind::kKey, DIK_RETURN); };
  auto peek = [] { return DIapp->PeekPress(PressKind::kKey, DIK_RETURN); };
  PollAt(1.0);
  tap();
  PollAt(1.1);
  EXPECT_TRUE(peek());
  EXPECT_TRUE(peek()) << "a look takes nothing";
  EXPECT_TRUE(take());
  EXPECT_FALSE(peek()) << "a taken press, seen by a look";
  EXPECT_FALSE(take()) << "a second reader of the same poll, or a repaint's";
  EXPECT_EQ(DIapp->ResetMouseButtons(), DI_OK);
  // The reset raises the poll counter, so remembering only the number of the poll in which a press
  // was taken would offer the same press again here.
  EXPECT_FALSE(take()) << "the press answered in this frame, taken again after the reset";
  PollAt(1.2);
  EXPECT_FALSE(take()) << "the next frame";

  tap();
  PollAt(1.3);
  EXPECT_EQ(DIapp->ResetMouseButtons(), DI_OK);
  // This press was never taken, yet it is not offered after the reset either. A reader that needs
  // it has to ask before the mouse is reset.
  EXPECT_FALSE(peek()) << "a press of the poll before the reset, seen after it";
  EXPECT_FALSE(take()) << "a press of the poll before the reset, taken after it";
  PollAt(1.4);

  PollAt(1.5);
  tap();
  EXPECT_EQ(DIapp->ResetMouseButtons(), DI_OK);
  // The reset reads no keys, so the tap stays queued and this poll reports it as a new press. Had
  // the reset read the keyboard, the tap would have been used up before the frame could see it.
  PollAt(1.6);
  EXPECT_TRUE(take()) << "the tap just before a reset between frames";
  PollAt(1.7);
  EXPECT_EQ(DIapp->Keyboard[DIK_RETURN], 0);
  EXPECT_FALSE(take());
}

// A click and a wheel turn are taken once as well; a screen that holds the poll takes every press of it, and
// keeps it held through a mouse reset within the frame; the next poll is free again.
TEST_F(DIAppTest, AScreenThatHoldsThePollTakesAllItsPresses) {
  SetUpKeyboard();
  ASSERT_EQ(DIapp->SetMouseDevice(window_), DI_OK);
  PollAt(1.0);
  testkit::PushMouseButton(SDL_BUTTON_LEFT, true);
  testkit::PushWheel(1);
  DeliverRawInput();
  PollAt(1.1);
  EXPECT_TRUE(DIapp->PeekPress(PressKind::kMouseButton, 0));
  EXPECT_TRUE(DIapp->TakePress(PressKind::kMouseButton, 0));
  EXPECT_FALSE(DIapp->PeekPress(PressKind::kMouseButton, 0));
  EXPECT_FALSE(DIapp->TakePress(PressKind::kMouseButton, 0));
  // Reading the wheel also empties it: the first call gets the whole turn of 120 and later calls
  // in the same poll get 0.
  EXPECT_EQ(DIapp->TakeWheel(), 120);
  EXPECT_EQ(DIapp->TakeWheel(), 0) << "the wheel's turn read twice";
  testkit::PushMouseButton(SDL_BUTTON_LEFT, false);
  DeliverRawInput();
  PollAt(1.2);

  testkit::PushKey(SDL_SCANCODE_ESCAPE, true);
  testkit::PushMouseButton(SDL_BUTTON_RIGHT, true);
  DeliverRawInput();
  PollAt(1.3);
  EXPECT_FALSE(DIapp->PollTaken());
  // Holding the poll withdraws its remaining presses, from looks as well as from takes, so a
  // screen underneath cannot react to the same key or click.
  DIapp->TakePoll();
  EXPECT_TRUE(DIapp->PollTaken());
  EXPECT_FALSE(DIapp->PeekPress(PressKind::kMouseButton, 1)) << "a look under the screen that held the poll";
  EXPECT_FALSE(DIapp->TakePress(PressKind::kKey, DIK_ESCAPE)) << "a press under the screen that held the poll";
  EXPECT_FALSE(DIapp->TakePress(PressKind::kMouseButton, 1));
  EXPECT_EQ(DIapp->ResetMouseButtons(), DI_OK);
  // The reset polls internally, but that inner poll must not end the hold. Only the next ordinary
  // poll does, as the check after 1.4 shows.
  EXPECT_TRUE(DIapp->PollTaken()) << "a reset within the frame let the held poll go";
  testkit::PushKey(SDL_SCANCODE_ESCAPE, false);
  testkit::PushMouseButton(SDL_BUTTON_RIGHT, false);
  DeliverRawInput();
  PollAt(1.4);
  EXPECT_FALSE(DIapp->PollTaken());
  // Escape was read as up at 1.4, so this is a new press. A key merely held since the poll at 1.3
  // would not show that presses can be taken again.
  testkit::PushKey(SDL_SCANCODE_ESCAPE, true);
  PollAt(1.5);
  EXPECT_TRUE(DIapp->TakePress(PressKind::kKey, DIK_ESCAPE)) << "the next poll's press";
  testkit::PushKey(SDL_SCANCODE_ESCAPE, false);
}

TEST_F(DIAppTest, PollCounterSkipsZero) {
  // Adding one to -1 would give 0. The counter steps over it to 1, which is also the value it has
  // right after creation.
  DIapp->PollCounter = -1;
  DIapp->Poll();
  EXPECT_EQ(DIapp->PollCounter, 1);
}

TEST_F(DIAppTest, SetAcquireReleasesAndAcquiresTheKeyboard) {
  SetUpKeyboard();
  EXPECT_EQ(DIApplication::SetAcquire(7, false), DI_OK);
  EXPECT_FALSE(DIapp->KeyboardDevice->IsAcquired());
  // The scripted failure is used up by the first attempt, so the retry reaches the real device and
  // succeeds. Other errors, such as the invalid parameter below, are returned at once and logged.
  Scripted(DIapp->KeyboardDevice).FailNext(DeviceCall::kAcquire, DIERR_INPUTLOST);
  EXPECT_EQ(DIApplication::SetAcquire(7, true), DI_OK) << "retried while the input is lost";
  EXPECT_TRUE(DIapp->KeyboardDevice->IsAcquired());
  Scripted(DIapp->KeyboardDevice).FailNext(DeviceCall::kAcquire, DIERR_INVALIDPARAM);
  EXPECT_EQ(DIApplication::SetAcquire(1, true), DIERR_INVALIDPARAM);
  EXPECT_EQ(testkit::LogText(), "DIApplication::SetAcquire: DIERR_INVALIDPARAM\r\n");
  Focus(false);
  testkit::ResetLog();
  // The device is released after the focus has gone, so acquiring it again has to be refused. That
  // refusal is returned but not logged, as it is when the keyboard is set up.
  DIapp->KeyboardDevice->Unacquire();
  EXPECT_EQ(DIApplication::SetAcquire(1, true), DIERR_OTHERAPPHASPRIO);
  EXPECT_EQ(testkit::LogText(), "");
  DestroyDIApplication();
  // SetAcquire is static and can be called after the object is gone, so it answers E_FAIL and does
  // not use the missing object.
  EXPECT_EQ(DIApplication::SetAcquire(7, true), E_FAIL);
}

// ---- pads ----

TEST_F(DIAppTest, UnpluggedXInputPadPollsAsOneWithoutALogLine) {
  ASSERT_EQ(DIapp->SetPadDevice(nullptr, 3), DI_OK);
  EXPECT_EQ(testkit::LogText(), "XInput user index: 3\r\nUnconnected.\r\n");
  ASSERT_NE(DIapp->XPad, nullptr);
  // The low byte 0x15 is the game pad type and the next byte, 0x02, the subtype; the log line for
  // a connected pad prints the two apart.
  EXPECT_EQ(DIapp->PadCaps.dwDevType, 0x215u);
  EXPECT_EQ(DIapp->PadCaps.dwFlags, 0u);
  EXPECT_EQ(DIapp->PadButtonsUsed, 10u);
  EXPECT_EQ(DIapp->AxisMinimum, -1000);
  EXPECT_EQ(DIapp->AxisMaximum, 1000);
  testkit::ResetLog();
  // The result 1 is positive and so not a failure code, yet it differs from DI_OK. Callers that
  // compare with DI_OK alone would treat an empty slot as an error.
  EXPECT_EQ(PollAt(1.0), 1);
  EXPECT_EQ(testkit::LogText(), "");
  EXPECT_EQ(DIapp->XPad->Current.Buttons, 0);
  EXPECT_EQ(DIapp->Pad.rgdwPOV[0], kHatCentred);
  EXPECT_EQ(DIapp->Pad.CombinedX, 0);
}

TEST_F(DIAppTest, XInputPadIsChosenFirstAndLogged) {
  testkit::VirtualPad pad = testkit::VirtualPad::GameController();
  ASSERT_TRUE(pad.Attached()) << SDL_GetError();
  ASSERT_EQ(DIapp->SetPadDevice(nullptr, -1), DI_OK);
  ASSERT_NE(DIapp->XPad, nullptr);
  EXPECT_EQ(DIapp->XPad->UserIndex, 0u);
  EXPECT_EQ(DIapp->PadDevice, nullptr);
  EXPECT_EQ(DIapp->DeviceFlags, kInputPadSetUp);
  EXPECT_EQ(DIapp->PadCaps.dwFlags, DIDC_ATTACHED);
  EXPECT_EQ(testkit::LogText(),
            "XInput user index: 0\r\nDevice Type: game pad (0x15, sub:0x02)\r\nAxes: 5\r\nButtons: "
            "10\r\nPOVs: 1\r\n");

  // Up and right on the d-pad with the sticks at rest.
  pad.SetButton(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  pad.SetButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  pad.SetButton(SDL_CONTROLLER_BUTTON_A, true);
  pad.SetAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  EXPECT_EQ(PollAt(1.0), DI_OK);
  const XInputReading& r = DIapp->XPad->Current;
  EXPECT_EQ(r.Buttons, 0x0001 | 0x0008 | 0x1000 | kXInputLeftTriggerBit);
  // The reading keeps XInput's own range and direction, where up is positive. The pad state below
  // uses the range of 1000 with up negative, so the two Y values have opposite signs.
  EXPECT_EQ(r.CombinedX, 32767);
  EXPECT_EQ(r.CombinedY, 32767);
  EXPECT_EQ(DIapp->Pad.rgdwPOV[0], 4500u);
  // A diagonal has length 1000, so each part is 1000 * 0.7071, cut to 707.
  EXPECT_EQ(DIapp->Pad.HatX, 707);
  EXPECT_EQ(DIapp->Pad.HatY, -707);
  EXPECT_EQ(DIapp->Pad.CombinedX, 707);
  EXPECT_EQ(DIapp->Pad.CombinedY, -707);
  EXPECT_EQ(DIapp->Pad.lZ, 1000);
  EXPECT_EQ(DIapp->Pad.rgbButtons[0], 0x80);
  // The two timer arrays count buttons differently. PadButtonTimers follows the order of the mask
  // table, where A is 0, while the XPad timers use the bit number in the mask, where A is 12
  // because 0x1000 is 1 << 12.
  EXPECT_LT(DIapp->PadButtonTimers[0], 0);
  EXPECT_LT(DIapp->XPad->ButtonTimers[12], 0);
  EXPECT_LT(DIapp->XPad->ButtonTimers[10], 0) << "the left trigger's bit";
  EXPECT_LT(DIapp->DirectionTimers[1], 0) << "X positive";
  EXPECT_LT(DIapp->DirectionTimers[2], 0) << "Y negative (up)";
  EXPECT_EQ(DIapp->DirectionTimers[0], 0);
  EXPECT_EQ(DIapp->DirectionTimers[3], 0);

  // Left and right together cancel: no hat, the stick alone.
  pad.SetButton(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
  pad.SetButton(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 9831);
  pad.SetAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  PollAt(1.1);
  EXPECT_EQ(DIapp->Pad.rgdwPOV[0], kHatCentred);
  // 9831 / 32767 * 1000 is 300.03, which is cut to 300.
  EXPECT_EQ(DIapp->Pad.lX, 300);
  // 300 is below a third of 1000, so CombineStickAndHat would turn it into 0 next to a resting
  // hat. With the hat centred the stick's value is taken over unchanged, which keeps small
  // movements.
  EXPECT_EQ(DIapp->Pad.CombinedX, 300);
  EXPECT_EQ(DIapp->Pad.HatX, 0);
  EXPECT_EQ(DIapp->XPad->Current.Buttons & kXInputLeftTriggerBit, 0);
}

TEST_F(DIAppTest, StickMustPassTheDeadBandToPressTheOtherWay) {
  testkit::VirtualPad pad = testkit::VirtualPad::GameController();
  ASSERT_TRUE(pad.Attached()) << SDL_GetError();
  ASSERT_EQ(DIapp->SetPadDevice(nullptr, -1), DI_OK);
  double& left = DIapp->DirectionTimers[0];
  double& right = DIapp->DirectionTimers[1];
  pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 20000);
  PollAt(1.0);
  ASSERT_EQ(DIapp->Pad.CombinedX, 610);
  EXPECT_LT(right, 0);
  pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, -20000);
  PollAt(1.1);
  EXPECT_EQ(DIapp->Pad.CombinedX, -610);
  EXPECT_EQ(right, 0);
  // The stick went from 610 to -610 between two polls, so no poll saw it near the centre. The new
  // direction is not counted as a press until the stick has been seen at rest.
  EXPECT_EQ(left, 0) << "not new: the stick skipped the dead band";
  // This is far later than the repeat delay, so it also shows that the ignored direction does not
  // start repeating.
  PollAt(5.0);
  EXPECT_EQ(left, 0);
  pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  PollAt(5.1);
  pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, -20000);
  PollAt(5.2);
  // After a poll with the stick at rest, the same deflection is a new press, due to repeat at 5.2
  // + 0.5 = 5.7.
  EXPECT_DOUBLE_EQ(left, -(DIapp->RepeatDelay + 5.2));
}

TEST_F(DIAppTest, DirectInputPadWhenNoXInputPadAnswers) {
  testkit::VirtualPad stick = testkit::VirtualPad::Joystick(3, 12, 1);
  ASSERT_TRUE(stick.Attached()) << SDL_GetError();
  Focus(true);
  // The keyboard comes first because its set-up stores the window that a DirectInput pad needs.
  // The log is then emptied so that only the pad's lines are compared.
  ASSERT_EQ(DIapp->SetKeyboardDevice(window_), DI_OK);
  testkit::ResetLog();
  ASSERT_EQ(DIapp->SetPadDevice(nullptr, -1), DI_OK);
  EXPECT_EQ(DIapp->XPad, nullptr);
  ASSERT_NE(DIapp->PadDevice, nullptr);
  EXPECT_TRUE(DIapp->PadDevice->IsAcquired());
  EXPECT_EQ(DIapp->PadDevice->CooperativeFlags(), DISCL_EXCLUSIVE | DISCL_FOREGROUND);
  EXPECT_EQ(DIapp->DeviceFlags, kInputKeyboardSetUp | kInputPadSetUp);
  EXPECT_EQ(DIapp->PadButtonsUsed, 12u);
  EXPECT_EQ(DIapp->AxisMinimum, -1000);
  EXPECT_EQ(DIapp->PadDevice->AxisRange(2), std::make_pair(-1000, 1000));
  EXPECT_EQ(
      testkit::LogText(),
      "Device Name: Test stick(Test stick)\r\nDevice Type: joystick (0x14, sub:0x02)\r\nAxes: 3\r\n"
      "Buttons: 12\r\nPOVs: 1\r\nFirmware Revision: 0\r\nHardware Revision: 0\r\nDriver Version: 0\r\n");

  stick.SetHat(0, SDL_HAT_RIGHT);
  stick.SetButton(8, true);
  EXPECT_EQ(PollAt(1.0), DI_OK);
  EXPECT_EQ(DIapp->Pad.rgdwPOV[0], 9000u);
  EXPECT_EQ(DIapp->Pad.HatX, 1000);
  EXPECT_EQ(DIapp->Pad.HatY, 0);
  EXPECT_EQ(DIapp->Pad.CombinedX, 1000);
  EXPECT_EQ(DIapp->Pad.rgbButtons[8], 0x80);
  // The seam keeps no pad state of its own here: it reads the one in DIapp, so it follows each
  // poll made on the object directly.
  DIFrameInput seam;
  EXPECT_TRUE(seam.PadInUse());
  EXPECT_TRUE(seam.PadButtonWentDown(8));
  EXPECT_FALSE(seam.PadButtonWentDown(9));

  // Stick and hat both pressed: their mean; the hat left against the stick right cancel.
  stick.SetHat(0, SDL_HAT_LEFT);
  stick.SetAxis(0, 32767);
  stick.SetAxis(1, -32768);
  PollAt(1.1);
  EXPECT_EQ(DIapp->Pad.HatX, -1000);
  // On X the hat gives -1000 and the stick 1000, and both count, so the mean is 0. On Y the hat is
  // at rest, so the stick's -1000 stands alone.
  EXPECT_EQ(DIapp->Pad.CombinedX, 0);
  EXPECT_EQ(DIapp->Pad.CombinedY, -1000);
  EXPECT_FALSE(seam.PadButtonWentDown(8)) << "held, not new";

  // Pulled out: released buttons, the failure kept quiet.
  testkit::ResetLog();
  stick.Detach();
  // The error is returned, but the buttons and their timers are cleared first. Otherwise a button
  // held at the moment of unplugging would go on repeating.
  EXPECT_EQ(PollAt(1.2), DIERR_UNPLUGGED);
  EXPECT_EQ(DIapp->Pad.rgbButtons[8], 0);
  EXPECT_EQ(DIapp->PadButtonTimers[8], 0);
  EXPECT_EQ(testkit::LogText(), "");
}

TEST_F(DIAppTest, DirectInputPadByIdentityAndRangeFailure) {
  testkit::VirtualPad stick = testkit::VirtualPad::Joystick(2, 4, 0);
  ASSERT_TRUE(stick.Attached()) << SDL_GetError();
  GUID identity;
  // The callback stores the identity and then returns false through the comma operator, which ends
  // the listing at the first device.
  DIapp->DirectInput->EnumDevices(
      DI8DEVCLASS_GAMECTRL, [&](const DIDEVICEINSTANCE& d) { return identity = d.guidInstance, false; },
      DIEDFL_ATTACHEDONLY);
  // A pad needs the main window, which the mouse and keyboard set-up store first.
  EXPECT_EQ(DIapp->SetPadDevice(&identity, -1), DIERR_INVALIDPARAM);
  EXPECT_EQ(testkit::LogText(), "DIApplication::SetPadDevice: DIERR_INVALIDPARAM\r\n");
  EXPECT_EQ(DIapp->PadDevice, nullptr);
  ASSERT_EQ(DIapp->SetMouseDevice(window_), DI_OK);
  ASSERT_EQ(DIapp->SetPadDevice(&identity, -1), DI_OK);
  ASSERT_NE(DIapp->PadDevice, nullptr);
  // The call still returns DI_OK: a missing focus delays the acquiring but does not make the
  // choice of pad fail.
  EXPECT_FALSE(DIapp->PadDevice->IsAcquired()) << "no focus: acquired later by the poll";

  testkit::ResetLog();
  // The application stores the new limits only if the device accepts them, so its range and the
  // device's stay in step after this failure.
  Scripted(DIapp->PadDevice).FailNext(DeviceCall::kSetProperty, DIERR_INVALIDPARAM);
  EXPECT_EQ(DIapp->SetPadRange(), DIERR_INVALIDPARAM);
  EXPECT_EQ(testkit::LogText(), "DIApplication::SetPadRange: DIERR_INVALIDPARAM\r\n");
  EXPECT_EQ(DIapp->AxisMinimum, -1000) << "the previous range stays";
  EXPECT_EQ(DIapp->PadDevice->AxisRange(1), std::make_pair(-1000, 1000));

  GUID nobody;
  testkit::ResetLog();
  EXPECT_EQ(DIapp->SetPadDevice(&nobody, -1), DIERR_DEVICENOTREG);
  EXPECT_EQ(testkit::LogText(), "DIApplication::SetPadDevice: DIERR_DEVICENOTREG\r\n");
  // The old pad is released before the search, so a failed choice leaves no pad at all instead of
  // the previous one.
  EXPECT_EQ(DIapp->PadDevice, nullptr);
}

TEST_F(DIAppTest, TheLowestJoystickIdIsChosen) {
  testkit::VirtualPad first = testkit::VirtualPad::Joystick(2, 2, 0);
  testkit::VirtualPad second = testkit::VirtualPad::Joystick(4, 6, 0);
  ASSERT_TRUE(first.Attached() && second.Attached()) << SDL_GetError();
  ASSERT_EQ(DIapp->SetMouseDevice(window_), DI_OK);
  // XInput has the user indexes 0 to 3, so 4 finds no XInput pad and the choice falls to
  // DirectInput.
  ASSERT_EQ(DIapp->SetPadDevice(nullptr, 4), DI_OK);
  ASSERT_NE(DIapp->PadDevice, nullptr);
  // The two sticks differ in their number of axes, 2 and 4, so this shows which one was chosen.
  EXPECT_EQ(DIapp->PadCaps.dwAxes, 2u);
  DIPROPDWORD id;
  ASSERT_EQ(DIapp->PadDevice->GetProperty(DIPROP_JOYSTICKID, &id), DI_OK);
  EXPECT_EQ(id.dwData, 0u);
  // Choosing again releases the old device first.
  std::weak_ptr<DirectInputDevice8> old = DIapp->PadDevice;
  ASSERT_EQ(DIapp->SetPadDevice(nullptr, 4), DI_OK);
  EXPECT_TRUE(old.expired());
}

TEST_F(DIAppTest, AFailedNewPadChoiceLeavesNothingHeld) {
  testkit::VirtualPad stick = testkit::VirtualPad::Joystick(2, 4, 0);
  ASSERT_TRUE(stick.Attached()) << SDL_GetError();
  SetUpKeyboard();
  ASSERT_EQ(DIapp->SetPadDevice(nullptr, -1), DI_OK);
  ASSERT_NE(DIapp->PadDevice, nullptr);
  stick.SetButton(1, true);
  stick.SetAxis(0, 32767);
  PollAt(1.0);
  ASSERT_EQ(DIapp->Pad.rgbButtons[1], 0x80);
  ASSERT_LT(DIapp->DirectionTimers[1], 0);

  GUID nobody;
  EXPECT_EQ(DIapp->SetPadDevice(&nobody, -1), DIERR_DEVICENOTREG);
  EXPECT_EQ(DIapp->PadDevice, nullptr);
  PollAt(1.1);
  EXPECT_EQ(DIapp->Pad.rgbButtons[1], 0);
  // The state of the last poll is still moved to the previous array when the pad is gone, so
  // readers see a normal release and not a button that disappears.
  EXPECT_EQ(DIapp->PadPrevious.rgbButtons[1], 0x80);
  EXPECT_EQ(DIapp->Pad.CombinedX, 0);
  EXPECT_EQ(DIapp->PadButtonTimers[1], 0);
  EXPECT_EQ(DIapp->DirectionTimers[1], 0);
  // The press was at 1.0 with a delay of 0.5, so at 5.0 a repeat would have been due long ago if
  // the timer had survived.
  PollAt(5.0);
  EXPECT_EQ(DIapp->PadButtonTimers[1], 0) << "no repeats from a pad that is gone";
}

TEST_F(DIAppTest, NoPadAtAll) {
  // Finding no pad is a normal outcome and returns DI_OK. The cleared set-up flag, not the return
  // value, tells whether there is a pad.
  ASSERT_EQ(DIapp->SetPadDevice(nullptr, -1), DI_OK);
  EXPECT_EQ(testkit::LogText(), "no devices.\r\n");
  EXPECT_EQ(DIapp->DeviceFlags & kInputPadSetUp, 0u);
  EXPECT_EQ(DIapp->SetPadRange(), E_FAIL);
  DIFrameInput seam;
  EXPECT_FALSE(seam.PadInUse());
}

TEST_F(DIAppTest, FrameSeamAdvancesTheClockAndTakesTheChangeFlag) {
  DIFrameInput seam;
  seam.AdvanceClock(0.25);
  seam.AdvanceClock(0.5);
  EXPECT_DOUBLE_EQ(DIapp->InputClock, 0.75);
  int32_t polls = DIapp->PollCounter;
  seam.Poll();
  EXPECT_EQ(DIapp->PollCounter, polls + 1);
  EXPECT_FALSE(seam.TakeChanged());
  DIapp->InputChanged = true;
  // Reading the flag through the seam also clears it, so a change is reported to one caller only.
  EXPECT_TRUE(seam.TakeChanged());
  EXPECT_FALSE(DIapp->InputChanged);
  // The pad state has 128 buttons, so 200 lies outside it and must answer false without reading
  // past the array.
  EXPECT_FALSE(seam.PadButtonWentDown(200));
  DestroyDIApplication();
  // The seam may outlive the input object. From here on its calls do nothing or answer false.
  seam.AdvanceClock(1);
  seam.Poll();
  EXPECT_FALSE(seam.TakeChanged());
  EXPECT_FALSE(seam.PadInUse());
}

TEST(DIApplicationLife, CreateReplacesAndDestroyReleases) {
  ASSERT_EQ(CreateDIApplication(nullptr), DI_OK);
  // This address is only kept as a number. The object it points to is destroyed by the next
  // creation, so it must not be used to reach it.
  DIApplication* first = DIapp.get();
  ASSERT_EQ(DIapp->SetMouseDevice(nullptr), DI_OK);
  ASSERT_EQ(CreateDIApplication(nullptr), DI_OK);
  EXPECT_NE(DIapp.get(), nullptr);
  (void)first;
  // The old object removed the raw-input registration when it went.
  testkit::ClearInputQueues();
  testkit::PushMouseMotion(1, 1);
  // The replacement object has not set up a mouse yet, so a raw-input handle here could only come
  // from a registration that the first object left behind.
  EXPECT_TRUE(testkit::TakeRawInputHandles().empty());
  DestroyDIApplication();
  EXPECT_EQ(DIapp, nullptr);
}

}  // namespace
