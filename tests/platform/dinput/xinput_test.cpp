// XInput over a virtual game controller: user indexes, readings, capabilities, unplugging.

#include "platform/dinput/XInput.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "tests/testkit/InputFeed.h"

namespace {

using namespace dinput;

// These tests check XInputGetState and XInputGetCapabilities against virtual SDL controllers: the
// error codes, how buttons, sticks and triggers are translated, when the packet number changes,
// and which index a pad holds. A test that attaches a pad first calls XInputGetState once and
// ignores the result, then creates the pad, sets its controls and reads them back through the
// XInput calls. This first test needs no controller to be attached at all.
TEST(XInput, NoPadMeansNotConnected) {
  XINPUT_STATE state;
  XINPUT_CAPABILITIES caps;
  for (uint32_t i = 0; i < XUSER_MAX_COUNT; ++i) {
    EXPECT_EQ(XInputGetState(i, &state), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(XInputGetCapabilities(i, XINPUT_FLAG_GAMEPAD, &caps), ERROR_DEVICE_NOT_CONNECTED);
  }
  // Index 4 is one past the last user, so it is a bad argument and not an empty slot. The null
  // pointer gives the same error although slot 0 is empty, so arguments are checked before the
  // connection.
  EXPECT_EQ(XInputGetState(4, &state), ERROR_BAD_ARGUMENTS);
  EXPECT_EQ(XInputGetState(0, nullptr), ERROR_BAD_ARGUMENTS);
  EXPECT_EQ(XInputGetCapabilities(0, 2, &caps), ERROR_BAD_ARGUMENTS);
}

TEST(XInput, ReadsAVirtualControllerInXInputTerms) {
  XINPUT_STATE state;
  XInputGetState(0, &state);  // starts the layer
  testkit::VirtualPad pad = testkit::VirtualPad::GameController();
  ASSERT_TRUE(pad.Attached()) << SDL_GetError();
  XINPUT_CAPABILITIES caps;
  ASSERT_EQ(XInputGetCapabilities(0, XINPUT_FLAG_GAMEPAD, &caps), ERROR_SUCCESS);
  EXPECT_EQ(caps.Type, XINPUT_DEVTYPE_GAMEPAD);
  EXPECT_EQ(caps.SubType, XINPUT_DEVSUBTYPE_GAMEPAD);
  // One pad takes one index, so the next one stays empty.
  EXPECT_EQ(XInputGetCapabilities(1, XINPUT_FLAG_GAMEPAD, &caps), ERROR_DEVICE_NOT_CONNECTED);

  pad.SetButton(SDL_CONTROLLER_BUTTON_A, true);
  pad.SetButton(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  pad.SetButton(SDL_CONTROLLER_BUTTON_START, true);
  pad.SetButton(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
  pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
  pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // SDL's up
  pad.SetAxis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);  // SDL's down
  pad.SetAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  // A trigger axis spans the full signed range: its lowest value is a released trigger and reads
  // 0, and 32767 is fully pulled and reads 255.
  pad.SetAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  ASSERT_EQ(XInputGetState(0, &state), ERROR_SUCCESS);
  EXPECT_EQ(state.Gamepad.wButtons,
            XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_DPAD_UP | XINPUT_GAMEPAD_START | XINPUT_GAMEPAD_RIGHT_SHOULDER);
  EXPECT_EQ(state.Gamepad.sThumbLX, -32768);
  // The sign of Y is flipped. Negating -32768 gives 32768, which does not fit in 16 bits, so 32767
  // is expected, while 32767 becomes -32767 exactly.
  EXPECT_EQ(state.Gamepad.sThumbLY, 32767) << "XInput's Y points up";
  EXPECT_EQ(state.Gamepad.sThumbRY, -32767);
  EXPECT_EQ(state.Gamepad.bLeftTrigger, 255);
  EXPECT_EQ(state.Gamepad.bRightTrigger, 0);
  // Kept aside because the next reads overwrite state.
  uint32_t packet = state.dwPacketNumber;
  ASSERT_EQ(XInputGetState(0, &state), ERROR_SUCCESS);
  EXPECT_EQ(state.dwPacketNumber, packet) << "unchanged reading, same packet";
  pad.SetButton(SDL_CONTROLLER_BUTTON_A, false);
  ASSERT_EQ(XInputGetState(0, &state), ERROR_SUCCESS);
  EXPECT_NE(state.dwPacketNumber, packet);

  pad.Detach();
  EXPECT_EQ(XInputGetState(0, &state), ERROR_DEVICE_NOT_CONNECTED);
}

TEST(XInput, EveryControllerButtonSetsItsOwnBit) {
  struct Case {
    SDL_GameControllerButton button;
    uint16_t bit;
  };
  const Case cases[] = {
      {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
      {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
      {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
      {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
      {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
      {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
      {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
  };
  XINPUT_STATE state;
  XInputGetState(0, &state);
  testkit::VirtualPad pad = testkit::VirtualPad::GameController();
  ASSERT_TRUE(pad.Attached()) << SDL_GetError();
  // Buttons are pressed one at a time and the whole word is compared, so a missing bit, a wrong
  // bit or an extra bit fails. Each is released before the next, or the bits would add up.
  for (const Case& c : cases) {
    pad.SetButton(c.button, true);
    ASSERT_EQ(XInputGetState(0, &state), ERROR_SUCCESS);
    EXPECT_EQ(state.Gamepad.wButtons, c.bit) << SDL_GameControllerGetStringForButton(c.button);
    pad.SetButton(c.button, false);
  }
  ASSERT_EQ(XInputGetState(0, &state), ERROR_SUCCESS);
  EXPECT_EQ(state.Gamepad.wButtons, 0);
}

TEST(XInput, IndexesStayWithTheirPads) {
  XINPUT_STATE state;
  XInputGetState(0, &state);
  testkit::VirtualPad first = testkit::VirtualPad::GameController();
  testkit::VirtualPad second = testkit::VirtualPad::GameController();
  // B is pressed on the second pad only, which tells its reading apart from the first pad's.
  second.SetButton(SDL_CONTROLLER_BUTTON_B, true);
  ASSERT_EQ(XInputGetState(1, &state), ERROR_SUCCESS);
  EXPECT_EQ(state.Gamepad.wButtons, XINPUT_GAMEPAD_B);
  first.Detach();
  ASSERT_EQ(XInputGetState(1, &state), ERROR_SUCCESS) << "the second pad keeps index 1";
  EXPECT_EQ(state.Gamepad.wButtons, XINPUT_GAMEPAD_B);
  // The freed index reports no device; the remaining pad does not move down into it.
  EXPECT_EQ(XInputGetState(0, &state), ERROR_DEVICE_NOT_CONNECTED);
}

}  // namespace
