// Keyboard and joystick devices: formats, cooperative levels, acquisition
// against the foreground window, key states from events, joystick records.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "platform/dinput/KeyCodes.h"
#include "platform/dinput/SystemInput.h"
#include "platform/win32/DialogWindow.h"
#include "platform/win32/MenuBar.h"
#include "platform/win32/Message.h"
#include "tests/platform/dinput/DInputFixture.h"

namespace {

using namespace dinput;

TEST(DirectInputCreate, RefusesOlderVersions) {
  std::shared_ptr<DirectInput8> di;
  EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, &di), DIERR_OLDDIRECTINPUTVERSION);
  EXPECT_EQ(di, nullptr);
  EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, nullptr), DIERR_INVALIDPARAM);
}

TEST(DInputErrors, NamesForLogLines) {
  EXPECT_EQ(ErrorName(DIERR_INPUTLOST), "DIERR_INPUTLOST");
  EXPECT_EQ(ErrorName(DIERR_UNPLUGGED), "DIERR_UNPLUGGED");
  EXPECT_EQ(ErrorName(DIERR_OTHERAPPHASPRIO), "DIERR_OTHERAPPHASPRIO");
  EXPECT_EQ(ErrorName(MakeResult(0x80071234u)), "0x80071234");
}

class KeyboardDevice : public DInputTest {
 protected:
  // The system keyboard in the game's form: key states, read only while the window is in front.
  std::shared_ptr<DirectInputDevice8> ForegroundKeyboard() {
    std::shared_ptr<DirectInputDevice8> keyboard;
    if (di_->CreateDevice(GUID_SysKeyboard, &keyboard) != DI_OK) return nullptr;
    keyboard->SetDataFormat(c_dfDIKeyboard);
    keyboard->SetCooperativeLevel(window_, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    return keyboard;
  }
};

TEST_F(KeyboardDevice, FormatAndCooperativeLevelAreChecked) {
  std::shared_ptr<DirectInputDevice8> keyboard;
  ASSERT_EQ(di_->CreateDevice(GUID_SysKeyboard, &keyboard), DI_OK);
  EXPECT_EQ(keyboard->SetDataFormat(c_dfDIJoystick2), DIERR_INVALIDPARAM);
  EXPECT_EQ(keyboard->Acquire(), DIERR_INVALIDPARAM) << "no format yet";
  EXPECT_EQ(keyboard->SetDataFormat(c_dfDIKeyboard), DI_OK);
  EXPECT_EQ(keyboard->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
            DIERR_INVALIDPARAM);
  EXPECT_EQ(keyboard->SetCooperativeLevel(window_, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
            DIERR_INVALIDPARAM);
  EXPECT_EQ(keyboard->SetCooperativeLevel(window_, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  DIDEVCAPS caps;
  EXPECT_EQ(keyboard->GetCapabilities(&caps), DI_OK);
  EXPECT_EQ(caps.dwDevType & 0xFF, DI8DEVTYPE_KEYBOARD);
  EXPECT_EQ(caps.dwFlags, DIDC_ATTACHED);
}

TEST_F(KeyboardDevice, ReadsKeysOnlyWhileItsWindowHasTheFocus) {
  std::shared_ptr<DirectInputDevice8> keyboard = ForegroundKeyboard();
  ASSERT_TRUE(keyboard);
  KeyboardState keys{};
  EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);
  EXPECT_EQ(keyboard->Poll(), DIERR_NOTACQUIRED);
  EXPECT_EQ(keyboard->GetDeviceState(&keys), DIERR_NOTACQUIRED);

  testkit::PushFocus(window_, true);
  EXPECT_EQ(GetForegroundWindow(), window_);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  EXPECT_TRUE(keyboard->IsAcquired());
  testkit::PushKey(SDL_SCANCODE_RETURN, true);
  testkit::PushKey(SDL_SCANCODE_KP_ENTER, true);
  EXPECT_EQ(keyboard->Poll(), DI_NOEFFECT);
  ASSERT_EQ(keyboard->GetDeviceState(&keys), DI_OK);
  EXPECT_EQ(keys[DIK_RETURN], 0x80);
  EXPECT_EQ(keys[DIK_NUMPADENTER], 0x80);
  EXPECT_EQ(keys[DIK_ESCAPE], 0);
  testkit::PushKey(SDL_SCANCODE_RETURN, false);
  testkit::PushKey(SDL_SCANCODE_KP_ENTER, false);
  ASSERT_EQ(keyboard->GetDeviceState(&keys), DI_OK);
  EXPECT_EQ(keys[DIK_RETURN], 0);

  // A tap that goes down and up between two reads reads as down once, then as up.
  testkit::PushKey(SDL_SCANCODE_ESCAPE, true);
  testkit::PushKey(SDL_SCANCODE_ESCAPE, false);
  EXPECT_EQ(GetAsyncKeyState(0x1B), 0) << "the asynchronous state is the key's own";
  ASSERT_EQ(keyboard->GetDeviceState(&keys), DI_OK);
  EXPECT_EQ(keys[DIK_ESCAPE], 0x80);
  EXPECT_EQ(keys[DIK_RETURN], 0);
  ASSERT_EQ(keyboard->GetDeviceState(&keys), DI_OK);
  EXPECT_EQ(keys[DIK_ESCAPE], 0);
  // The same key tapped twice between two reads reads down, up, down, up: each change in turn.
  for (bool down : {true, false, true, false}) testkit::PushKey(SDL_SCANCODE_ESCAPE, down);
  for (uint8_t expected : {0x80, 0x00, 0x80, 0x00}) {
    ASSERT_EQ(keyboard->GetDeviceState(&keys), DI_OK);
    EXPECT_EQ(keys[DIK_ESCAPE], expected);
  }

  // Leaving the foreground loses the acquisition once, then it reads as not acquired.
  testkit::PushFocus(window_, false);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_EQ(keyboard->Poll(), DIERR_INPUTLOST);
  EXPECT_FALSE(keyboard->IsAcquired());
  EXPECT_EQ(keyboard->Poll(), DIERR_NOTACQUIRED);
  EXPECT_EQ(keyboard->Unacquire(), DI_NOEFFECT);
}

// The program acquires a moment after its window comes back (a message, a timer): a key tapped in that
// moment is the player's first to the window and reads as pressed; taps made while another window had the
// keyboard, or while the program let go of the keyboard and kept the foreground (a menu), do not.
TEST_F(KeyboardDevice, AFreshAcquisitionKeepsOnlyTheTapsSinceTheWindowCameBack) {
  std::shared_ptr<DirectInputDevice8> keyboard = ForegroundKeyboard();
  ASSERT_TRUE(keyboard);
  KeyboardState keys{};
  auto tap = [](SDL_Scancode key) {
    testkit::PushKey(key, true);
    testkit::PushKey(key, false);
  };
  auto read = [&] {
    EXPECT_EQ(keyboard->GetDeviceState(&keys), DI_OK);
    return keys;
  };

  tap(SDL_SCANCODE_ESCAPE);  // to no window of ours
  testkit::PushFocus(window_, true);
  tap(SDL_SCANCODE_RETURN);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  EXPECT_EQ(read()[DIK_RETURN], 0x80) << "the tap after the window came back";
  EXPECT_EQ(keys[DIK_ESCAPE], 0) << "the tap before it";
  EXPECT_EQ(read()[DIK_RETURN], 0);

  // Let go and taken again with the window in front all along: the taps in between are not the game's.
  keyboard->Unacquire();
  tap(SDL_SCANCODE_SPACE);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  EXPECT_EQ(read()[DIK_SPACE], 0);

  // Away and back: only the tap after the return counts.
  testkit::PushFocus(window_, false);
  EXPECT_EQ(keyboard->Poll(), DIERR_INPUTLOST);
  tap(SDL_SCANCODE_ESCAPE);
  testkit::PushFocus(window_, true);
  tap(SDL_SCANCODE_SPACE);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  EXPECT_EQ(read()[DIK_SPACE], 0x80);
  EXPECT_EQ(keys[DIK_ESCAPE], 0);
  // A key held across the return reads as held.
  testkit::PushFocus(window_, false);
  EXPECT_EQ(keyboard->Poll(), DIERR_INPUTLOST);
  testkit::PushKey(SDL_SCANCODE_RETURN, true);
  testkit::PushFocus(window_, true);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  EXPECT_EQ(read()[DIK_RETURN], 0x80);
  testkit::PushKey(SDL_SCANCODE_RETURN, false);
}

// One rule for every holder the keyboard goes to and comes back from: an acquisition forgets only the
// changes queued before the keyboard last came back to the game (the window to the front, the menu bar
// letting go of the keys); with no such return since the last acquisition, it forgets them all. A box
// running its own loop holds the keys it reads even where the server leaves them to the game's window:
// a key pressed while it runs never reads as down, and one held into it is let go there.
TEST_F(KeyboardDevice, AnAcquisitionForgetsOnlyWhatCameBeforeTheKeyboardCameBack) {
  std::shared_ptr<DirectInputDevice8> keyboard = ForegroundKeyboard();
  ASSERT_TRUE(keyboard);
  AttachMenuBar();
  enum Step {
    kTapA, kTapB, kTapC, kHoldA, kReleaseA, kFocusOut, kFocusIn, kBarHolds, kBarLetsGo, kBoxOpens, kBoxCloses,
    kAcquire, kReadA, kUnacquire
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    uint8_t a, b, c;  // the first read after the last acquisition
  };
  const Case cases[] = {
      {"let go and taken back with no other holder", {kUnacquire, kTapA, kAcquire}, 0, 0, 0},
      {"the window away and back", {kUnacquire, kFocusOut, kTapA, kFocusIn, kTapB, kAcquire}, 0, 0x80, 0},
      {"the bar holding and letting go",
       {kUnacquire, kTapA, kBarHolds, kTapC, kBarLetsGo, kTapB, kAcquire}, 0, 0x80, 0},
      {"the bar holding still", {kUnacquire, kTapA, kBarHolds, kTapC, kAcquire, kBarLetsGo}, 0, 0, 0},
      {"the latest return counts",
       {kUnacquire, kFocusOut, kFocusIn, kTapA, kBarHolds, kBarLetsGo, kTapB, kAcquire}, 0, 0x80, 0},
      {"a return is spent by its acquisition",
       {kUnacquire, kFocusOut, kFocusIn, kTapA, kAcquire, kReadA, kUnacquire, kTapB, kAcquire}, 0, 0, 0},
      {"a key held across the return", {kUnacquire, kFocusOut, kHoldA, kFocusIn, kAcquire}, 0x80, 0, 0},
      {"the box's answer still held as the game takes the keys back",
       {kUnacquire, kBoxOpens, kHoldA, kBoxCloses, kAcquire}, 0, 0, 0},
      {"a box's keys while the game holds the keyboard", {kBoxOpens, kTapB, kHoldA, kBoxCloses}, 0, 0, 0},
      {"a key held into a box and let go there", {kHoldA, kReadA, kBoxOpens, kReleaseA, kBoxCloses}, 0, 0, 0},
      {"the keys after the box are the game's", {kUnacquire, kBoxOpens, kTapA, kBoxCloses, kTapB, kAcquire}, 0,
       0, 0},
      {"the keys after the box, the game holding the keyboard", {kBoxOpens, kTapA, kBoxCloses, kTapB}, 0, 0x80, 0},
  };
  KeyboardState keys{};
  auto read = [&] {
    EXPECT_EQ(keyboard->GetDeviceState(&keys), DI_OK);
    return keys;
  };
  auto tap = [](SDL_Scancode key) {
    testkit::PushKey(key, true);
    testkit::PushKey(key, false);
  };
  std::optional<win32::BoxLoop> box;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::PushFocus(window_, true);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    for (int i = 0; i < 3; ++i) read();
    for (Step step : c.steps) {
      switch (step) {
        case kTapA: tap(SDL_SCANCODE_A); break;
        case kTapB: tap(SDL_SCANCODE_B); break;
        case kTapC: tap(SDL_SCANCODE_C); break;
        case kHoldA: testkit::PushKey(SDL_SCANCODE_A, true); break;
        case kReleaseA: testkit::PushKey(SDL_SCANCODE_A, false); break;
        case kBoxOpens: box.emplace(); break;
        case kBoxCloses: box.reset(); break;
        case kFocusOut: testkit::PushFocus(window_, false); break;
        case kFocusIn: testkit::PushFocus(window_, true); break;
        case kBarHolds: ASSERT_TRUE(win32::TrackPopupMenu(window_, 0, {10, 40})); break;
        case kBarLetsGo: win32::EndTrackedPopupMenu(0); break;
        case kAcquire: ASSERT_EQ(keyboard->Acquire(), DI_OK); break;
        case kReadA: EXPECT_EQ(read()[DIK_A], 0x80); break;
        case kUnacquire: keyboard->Unacquire(); break;
      }
    }
    read();
    EXPECT_EQ(keys[DIK_A], c.a);
    EXPECT_EQ(keys[DIK_B], c.b);
    EXPECT_EQ(keys[DIK_C], c.c);
    testkit::PushKey(SDL_SCANCODE_A, false);
    keyboard->Unacquire();
  }
  win32::SetMenu(window_, {});
  testkit::ClearInputQueues();
}

// SDL runs the event watch on the thread that pushes an event, and a worker that posts a message pushes one
// (a movie's, with each of its events): the watch must not read the menu bar's state there while the window's
// thread changes it. Race-free under ThreadSanitizer, and what the bar holds still holds after.
TEST_F(KeyboardDevice, AWorkerPostingWhileTheBarChangesReadsNothingOfTheBar) {
  std::shared_ptr<DirectInputDevice8> keyboard = ForegroundKeyboard();
  ASSERT_TRUE(keyboard);
  ASSERT_TRUE(win32::InitMessageQueue());
  testkit::PushFocus(window_, true);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  std::atomic<bool> done{false};
  std::thread poster([&] {
    for (int i = 0; i < 2000 && !done; ++i) win32::PostMessage(window_, win32::WM_USER + 1, 0, 0);
  });
  for (int i = 0; i < 200; ++i) {
    AttachMenuBar();
    ASSERT_TRUE(win32::TrackPopupMenu(window_, 0, {10, 40}));
    win32::EndTrackedPopupMenu(0);
    win32::SetMenu(window_, {});
  }
  done = true;
  poster.join();
  // The bar holding the keys still keeps a key from the game, and letting go gives the next one back.
  AttachMenuBar();
  ASSERT_TRUE(win32::TrackPopupMenu(window_, 0, {10, 40}));
  testkit::PushKey(SDL_SCANCODE_A, true);
  win32::EndTrackedPopupMenu(0);
  testkit::PushKey(SDL_SCANCODE_B, true);
  KeyboardState keys{};
  ASSERT_EQ(keyboard->GetDeviceState(&keys), DI_OK);
  EXPECT_EQ(keys[DIK_A], 0);
  EXPECT_EQ(keys[DIK_B], 0x80);
  testkit::PushKey(SDL_SCANCODE_B, false);
  keyboard->Unacquire();
  win32::SetMenu(window_, {});
  testkit::ClearInputQueues();
}

TEST_F(KeyboardDevice, ABackgroundDeviceAcquiresWithoutTheFocus) {
  std::shared_ptr<DirectInputDevice8> keyboard;
  ASSERT_EQ(di_->CreateDevice(GUID_SysKeyboard, &keyboard), DI_OK);
  keyboard->SetDataFormat(c_dfDIKeyboard);
  keyboard->SetCooperativeLevel(window_, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
  EXPECT_EQ(keyboard->Acquire(), DI_OK);
}

using JoystickDevice = DInputTest;

TEST_F(JoystickDevice, EnumeratesCreatesAndReadsAVirtualStick) {
  testkit::VirtualPad stick = testkit::VirtualPad::Joystick(3, 12, 1);
  ASSERT_TRUE(stick.Attached()) << SDL_GetError();
  std::vector<DIDEVICEINSTANCE> found;
  ASSERT_EQ(di_->EnumDevices(
                DI8DEVCLASS_GAMECTRL, [&](const DIDEVICEINSTANCE& d) { return found.push_back(d), true; },
                DIEDFL_ATTACHEDONLY),
            DI_OK);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].tszProductName, "Test stick");
  EXPECT_EQ(found[0].dwDevType, DI8DEVTYPE_JOYSTICK | (2u << 8));

  std::shared_ptr<DirectInputDevice8> pad;
  ASSERT_EQ(di_->CreateDevice(found[0].guidInstance, &pad), DI_OK);
  DIPROPDWORD id;
  EXPECT_EQ(pad->GetProperty(DIPROP_JOYSTICKID, &id), DI_OK);
  EXPECT_EQ(id.dwData, 0u);
  DIDEVCAPS caps;
  ASSERT_EQ(pad->GetCapabilities(&caps), DI_OK);
  EXPECT_EQ(caps.dwAxes, 3u);
  EXPECT_EQ(caps.dwButtons, 12u);
  EXPECT_EQ(caps.dwPOVs, 1u);
  EXPECT_EQ(caps.dwFlags, DIDC_ATTACHED);

  ASSERT_EQ(pad->SetDataFormat(c_dfDIJoystick2), DI_OK);
  ASSERT_EQ(pad->SetCooperativeLevel(window_, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  std::vector<uint32_t> axes;
  pad->EnumObjects([&](const DIDEVICEOBJECTINSTANCE& o) { return axes.push_back(o.dwType), true; },
                   DIDFT_AXIS);
  ASSERT_EQ(axes.size(), 3u);
  for (uint32_t axis : axes) {
    DIPROPRANGE range;
    range.dwObj = axis;
    range.lMin = -1000;
    range.lMax = 1000;
    EXPECT_EQ(pad->SetProperty(DIPROP_RANGE, range), DI_OK);
  }
  DIPROPRANGE bad;
  bad.dwObj = axes[0];
  bad.lMin = bad.lMax = 5;
  EXPECT_EQ(pad->SetProperty(DIPROP_RANGE, bad), DIERR_INVALIDPARAM);
  bad.lMax = 6;
  bad.dwObj = 0xFFFF02;
  EXPECT_EQ(pad->SetProperty(DIPROP_RANGE, bad), DIERR_OBJECTNOTFOUND);

  testkit::PushFocus(window_, true);
  ASSERT_EQ(pad->Acquire(), DI_OK);
  stick.SetAxis(0, 32767);
  stick.SetAxis(1, -32768);
  stick.SetHat(0, SDL_HAT_RIGHTUP);
  stick.SetButton(3, true);
  ASSERT_EQ(pad->Poll(), DI_OK);
  DIJOYSTATE2 state;
  ASSERT_EQ(pad->GetDeviceState(&state), DI_OK);
  EXPECT_EQ(state.lX, 1000);
  EXPECT_EQ(state.lY, -1000);
  EXPECT_EQ(state.lZ, 0);
  EXPECT_EQ(state.rgdwPOV[0], 4500u);
  EXPECT_EQ(state.rgdwPOV[1], 0xFFFFFFFFu);
  EXPECT_EQ(state.rgbButtons[3], 0x80);
  EXPECT_EQ(state.rgbButtons[2], 0);
  KeyboardState keys;
  EXPECT_EQ(pad->GetDeviceState(&keys), DIERR_INVALIDPARAM);

  // Pulled out: the read fails as lost, acquiring again says unplugged.
  stick.Detach();
  EXPECT_EQ(pad->Poll(), DIERR_INPUTLOST);
  EXPECT_EQ(pad->Acquire(), DIERR_UNPLUGGED);
  ASSERT_EQ(pad->GetCapabilities(&caps), DI_OK);
  EXPECT_EQ(caps.dwFlags, 0u);
}

TEST_F(JoystickDevice, UnknownIdentityIsNotRegistered) {
  std::shared_ptr<DirectInputDevice8> pad;
  GUID nobody;
  nobody.bytes[0] = 0x42;
  EXPECT_EQ(di_->CreateDevice(nobody, &pad), DIERR_DEVICENOTREG);
  EXPECT_EQ(pad, nullptr);
}

}  // namespace
