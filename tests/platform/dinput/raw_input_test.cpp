// Raw mouse records behind WM_INPUT, the mouse buttons held and the mouse's make-up.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/dinput/RawInput.h"
#include "platform/dinput/SystemInput.h"
#include "platform/win32/DialogWindow.h"
#include "platform/win32/MenuBar.h"
#include "tests/platform/dinput/DInputFixture.h"

namespace {

using namespace dinput;

class RawInput : public DInputTest {
 protected:
  void TearDown() override {
    RAWINPUTDEVICE remove{HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_MOUSE, RIDEV_REMOVE, nullptr};
    RegisterRawInputDevices(&remove, 1);
    DInputTest::TearDown();
  }
  static bool Register() {
    RAWINPUTDEVICE mouse{HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_MOUSE, 0, nullptr};
    return RegisterRawInputDevices(&mouse, 1);
  }
  static RAWMOUSE Read(HRAWINPUT handle) {
    RAWINPUT input;
    uint32_t size = sizeof input;
    EXPECT_EQ(GetRawInputData(handle, RID_INPUT, &input, &size), kRawMouseRecordSize);
    EXPECT_EQ(input.header.dwType, RIM_TYPEMOUSE);
    return input.mouse;
  }
};

TEST_F(RawInput, NothingIsRecordedUntilTheMouseIsRegistered) {
  testkit::PushMouseButton(SDL_BUTTON_LEFT, true);
  EXPECT_TRUE(testkit::TakeRawInputHandles().empty());
  testkit::PushMouseButton(SDL_BUTTON_LEFT, false);
  RAWINPUTDEVICE keyboard{HID_USAGE_PAGE_GENERIC, 6, 0, nullptr};
  EXPECT_FALSE(RegisterRawInputDevices(&keyboard, 1));
  EXPECT_EQ(dinput::GetLastError(), 87u);
}

TEST_F(RawInput, EventsBecomeRecordsPostedAsWmInput) {
  ASSERT_TRUE(Register());
  testkit::PushMouseMotion(5, -3);
  testkit::PushMouseButton(SDL_BUTTON_LEFT, true);
  testkit::PushMouseButton(SDL_BUTTON_RIGHT, true);
  testkit::PushMouseButton(SDL_BUTTON_MIDDLE, false);
  testkit::PushMouseButton(SDL_BUTTON_X1, true);
  testkit::PushMouseButton(SDL_BUTTON_X2, false);
  testkit::PushWheel(1);
  testkit::PushWheel(-2);
  std::vector<intptr_t> handles = testkit::TakeRawInputHandles();
  ASSERT_EQ(handles.size(), 8u);
  RAWMOUSE motion = Read(handles[0]);
  EXPECT_EQ(motion.lLastX, 5);
  EXPECT_EQ(motion.lLastY, -3);
  EXPECT_EQ(motion.usButtonFlags, 0);
  const uint16_t flags[] = {RI_MOUSE_LEFT_BUTTON_DOWN, RI_MOUSE_RIGHT_BUTTON_DOWN, RI_MOUSE_MIDDLE_BUTTON_UP,
                            RI_MOUSE_BUTTON_4_DOWN, RI_MOUSE_BUTTON_5_UP};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Read(handles[1 + i]).usButtonFlags, flags[i]) << i;
  RAWMOUSE up = Read(handles[6]);
  EXPECT_EQ(up.usButtonFlags, RI_MOUSE_WHEEL);
  EXPECT_EQ(static_cast<int16_t>(up.usButtonData), 120);
  EXPECT_EQ(static_cast<int16_t>(Read(handles[7]).usButtonData), -240);

  // The size question, a short buffer and a stale handle.
  uint32_t size = 0;
  EXPECT_EQ(GetRawInputData(handles[0], RID_INPUT, nullptr, &size), 0u);
  EXPECT_EQ(size, kRawMouseRecordSize);
  RAWINPUT input;
  size = 10;
  EXPECT_EQ(GetRawInputData(handles[0], RID_INPUT, &input, &size), static_cast<uint32_t>(-1));
  size = sizeof input;
  EXPECT_EQ(GetRawInputData(handles[7] + 1000, RID_INPUT, &input, &size), static_cast<uint32_t>(-1));
  EXPECT_EQ(GetRawInputData(handles[0], 0x10000005, &input, &size), static_cast<uint32_t>(-1));
  testkit::PushMouseButton(SDL_BUTTON_LEFT, false);
  testkit::PushMouseButton(SDL_BUTTON_RIGHT, false);
  testkit::PushMouseButton(SDL_BUTTON_X1, false);
}

// A press or wheel turn on the menu bar's rows is the bar's: the game's mouse never records it, while the
// same press in the client area below the bar is the game's.
TEST_F(RawInput, WhatTheMenuBarTakesIsNotRecorded) {
  ASSERT_TRUE(Register());
  AttachMenuBar();
  const uint32_t id = SDL_GetWindowID(win32::GetSdlWindow(window_));
  auto press = [&](int y, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.y = y;
    SDL_PushEvent(&e);
  };
  press(win32::kMenuBarHeight - 1, true);
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);
  EXPECT_TRUE(testkit::TakeRawInputHandles().empty());
  press(win32::kMenuBarHeight - 1, false);
  testkit::TakeRawInputHandles();  // a release is always the game's: it may end a press of its own
  press(win32::kMenuBarHeight + 5, true);
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0x8000);
  ASSERT_EQ(testkit::TakeRawInputHandles().size(), 1u);
  press(win32::kMenuBarHeight + 5, false);
  win32::SetMenu(window_, {});
  // Without a bar the top rows are the client area's.
  press(0, true);
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0x8000);
  press(0, false);
  testkit::ClearInputQueues();
}

// A click or wheel turn made while a box runs its own loop is the box's, in whichever window it came: the
// game's mouse never records it, so the click that answers a box is not taken as the game's once the box is
// gone. A button held into the box is let go there, and the presses after the box are the game's.
TEST_F(RawInput, WhatABoxTakesIsNotRecorded) {
  ASSERT_TRUE(Register());
  testkit::PushMouseButton(SDL_BUTTON_RIGHT, true);  // held into the box
  ASSERT_EQ(testkit::TakeRawInputHandles().size(), 1u);
  {
    const win32::BoxLoop box;
    testkit::PushMouseButton(SDL_BUTTON_LEFT, true);
    EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);
    testkit::PushWheel(1);
    EXPECT_TRUE(testkit::TakeRawInputHandles().empty());
    testkit::PushMouseButton(SDL_BUTTON_LEFT, false);
    testkit::PushMouseButton(SDL_BUTTON_RIGHT, false);
    std::vector<intptr_t> releases = testkit::TakeRawInputHandles();
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(Read(releases[1]).usButtonFlags, RI_MOUSE_RIGHT_BUTTON_UP);
    EXPECT_EQ(GetAsyncKeyState(VK_RBUTTON), 0);
  }
  testkit::PushMouseButton(SDL_BUTTON_LEFT, true);
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0x8000);
  std::vector<intptr_t> after = testkit::TakeRawInputHandles();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(Read(after[0]).usButtonFlags, RI_MOUSE_LEFT_BUTTON_DOWN);
  testkit::PushMouseButton(SDL_BUTTON_LEFT, false);
  testkit::ClearInputQueues();
}

TEST_F(RawInput, RecordsAreKeptBoundedWhenNobodyReadsThem) {
  ASSERT_TRUE(Register());
  testkit::PushMouseMotion(1, 1);
  intptr_t first = testkit::TakeRawInputHandles().at(0);
  for (int i = 0; i < 1100; ++i) testkit::PushMouseMotion(1, 0);
  testkit::ClearInputQueues();
  RAWINPUT input;
  uint32_t size = sizeof input;
  EXPECT_EQ(GetRawInputData(first, RID_INPUT, &input, &size), static_cast<uint32_t>(-1));
}

TEST(SystemInput, HeldButtonsAndMouseMetrics) {
  GetForegroundWindow();  // starts the layer, which then sees every event queued
  testkit::PushMouseButton(SDL_BUTTON_RIGHT, true);
  EXPECT_EQ(GetAsyncKeyState(VK_RBUTTON) & 0x8000, 0x8000);
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);
  testkit::PushMouseButton(SDL_BUTTON_RIGHT, false);
  EXPECT_EQ(GetAsyncKeyState(VK_RBUTTON), 0);
  EXPECT_EQ(GetAsyncKeyState('A'), 0);
  EXPECT_EQ(GetSystemMetrics(SM_CMOUSEBUTTONS), 5);
  EXPECT_EQ(GetSystemMetrics(SM_MOUSEWHEELPRESENT), 1);
  EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON), 0);
  EXPECT_EQ(GetKeyboardDelay(), 1);
  EXPECT_EQ(GetKeyboardSpeed(), 31);
  testkit::ClearInputQueues();
}

TEST(SystemInput, HeldKeysByVirtualKeyEitherSide) {
  GetForegroundWindow();
  struct Case {
    int scancode;
    int virtualKey;
  };
  const Case cases[] = {{SDL_SCANCODE_APPLICATION, 0x5D},
                        {SDL_SCANCODE_RSHIFT, 0x10},
                        {SDL_SCANCODE_LSHIFT, 0x10},
                        {SDL_SCANCODE_RALT, 0x12},
                        {SDL_SCANCODE_ESCAPE, 0x1B},
                        {SDL_SCANCODE_Q, 'Q'},
                        {SDL_SCANCODE_A, 'A'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.virtualKey);
    EXPECT_EQ(GetAsyncKeyState(c.virtualKey), 0);
    testkit::PushKey(c.scancode, true);
    EXPECT_EQ(GetAsyncKeyState(c.virtualKey) & 0x8000, 0x8000);
    EXPECT_EQ(GetAsyncKeyState('Z'), 0) << "a key outside the table never reads as down";
    testkit::PushKey(c.scancode, false);
    EXPECT_EQ(GetAsyncKeyState(c.virtualKey), 0);
  }
  testkit::ClearInputQueues();
}

}  // namespace
