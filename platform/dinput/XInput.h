#pragma once
// XInput-shaped pads over SDL's game-controller API, whose button layout is
// XInput's. The first four game controllers SDL knows take the user indexes
// 0-3 in the order they are found; an index stays with its pad until the
// pad goes away.

#include <cstdint>

namespace dinput {

/// User indexes 0 .. XUSER_MAX_COUNT - 1.
constexpr uint32_t XUSER_MAX_COUNT = 4;
/// XInput's answers (Win32 error codes).
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_BAD_ARGUMENTS = 160;
constexpr uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;
/// XInputGetCapabilities: game pads only.
constexpr uint32_t XINPUT_FLAG_GAMEPAD = 1;
constexpr uint8_t XINPUT_DEVTYPE_GAMEPAD = 1;
constexpr uint8_t XINPUT_DEVSUBTYPE_GAMEPAD = 1;

/// Bits of the buttons word.
constexpr uint16_t XINPUT_GAMEPAD_DPAD_UP = 0x0001;
constexpr uint16_t XINPUT_GAMEPAD_DPAD_DOWN = 0x0002;
constexpr uint16_t XINPUT_GAMEPAD_DPAD_LEFT = 0x0004;
constexpr uint16_t XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008;
constexpr uint16_t XINPUT_GAMEPAD_START = 0x0010;
constexpr uint16_t XINPUT_GAMEPAD_BACK = 0x0020;
constexpr uint16_t XINPUT_GAMEPAD_LEFT_THUMB = 0x0040;
constexpr uint16_t XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080;
constexpr uint16_t XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100;
constexpr uint16_t XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200;
constexpr uint16_t XINPUT_GAMEPAD_A = 0x1000;
constexpr uint16_t XINPUT_GAMEPAD_B = 0x2000;
constexpr uint16_t XINPUT_GAMEPAD_X = 0x4000;
constexpr uint16_t XINPUT_GAMEPAD_Y = 0x8000;

/// One reading of a pad: sticks with Y positive upwards, triggers 0-255.
struct XINPUT_GAMEPAD {
  uint16_t wButtons = 0;
  uint8_t bLeftTrigger = 0;
  uint8_t bRightTrigger = 0;
  int16_t sThumbLX = 0;
  int16_t sThumbLY = 0;
  int16_t sThumbRX = 0;
  int16_t sThumbRY = 0;
};

/// A reading with its packet number (changes when the reading does).
struct XINPUT_STATE {
  uint32_t dwPacketNumber = 0;
  XINPUT_GAMEPAD Gamepad;
};

/// Rumble motor speeds.
struct XINPUT_VIBRATION {
  uint16_t wLeftMotorSpeed = 0;
  uint16_t wRightMotorSpeed = 0;
};

/// What a pad offers.
struct XINPUT_CAPABILITIES {
  uint8_t Type = 0;
  uint8_t SubType = 0;
  uint16_t Flags = 0;
  XINPUT_GAMEPAD Gamepad;
  XINPUT_VIBRATION Vibration;
};

/// Reads the pad of a user index.
uint32_t XInputGetState(uint32_t userIndex, XINPUT_STATE* state);
/// Describes the pad of a user index.
uint32_t XInputGetCapabilities(uint32_t userIndex, uint32_t flags, XINPUT_CAPABILITIES* capabilities);

}  // namespace dinput
