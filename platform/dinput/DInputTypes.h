#pragma once
// The records, flags and result codes of the keyboard, mouse and pad layer,
// shaped like the DirectInput 8 ones the program reads. Plain structs filled
// field by field; nothing here is laid over a byte buffer.

#include <array>
#include <cstdint>
#include <string>

#include "platform/win32/Result.h"

namespace dinput {

using ::E_FAIL;
using ::E_OUTOFMEMORY;
using ::HRESULT;
using ::MakeResult;

/// True for a success code.
constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
/// True for a failure code.
constexpr bool Failed(HRESULT hr) { return hr < 0; }

constexpr HRESULT DI_OK = 0;
/// Success, but the call had nothing to do (Poll of a device that needs no polling).
constexpr HRESULT DI_NOEFFECT = 1;
constexpr HRESULT DIERR_GENERIC = E_FAIL;
constexpr HRESULT DIERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DIERR_INVALIDPARAM = MakeResult(0x80070057u);
constexpr HRESULT DIERR_UNSUPPORTED = MakeResult(0x80004001u);
constexpr HRESULT DIERR_NOTINITIALIZED = MakeResult(0x80070015u);
constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = MakeResult(0x8007047Eu);
constexpr HRESULT DIERR_DEVICENOTREG = MakeResult(0x80040154u);
constexpr HRESULT DIERR_OBJECTNOTFOUND = MakeResult(0x80070002u);
/// Also E_ACCESSDENIED: a foreground device while another window has the focus.
constexpr HRESULT DIERR_OTHERAPPHASPRIO = MakeResult(0x80070005u);
constexpr HRESULT DIERR_INPUTLOST = MakeResult(0x8007001Eu);
constexpr HRESULT DIERR_NOTACQUIRED = MakeResult(0x8007000Cu);
constexpr HRESULT DIERR_UNPLUGGED = MakeResult(0x80040209u);

/// The symbolic name of a result code for log lines; an unknown code is named by its hexadecimal value.
std::string ErrorName(HRESULT hr);

/// A 16-byte device identity (the registry keeps pads by it).
struct GUID {
  std::array<uint8_t, 16> bytes{};
  friend bool operator==(const GUID&, const GUID&) = default;
};

/// The system keyboard.
extern const GUID GUID_SysKeyboard;

/// Device classes and types (the low byte of a type is the kind, the next byte the sub-kind).
constexpr uint32_t DI8DEVCLASS_GAMECTRL = 4;
constexpr uint32_t DI8DEVTYPE_MOUSE = 0x12;
constexpr uint32_t DI8DEVTYPE_KEYBOARD = 0x13;
constexpr uint32_t DI8DEVTYPE_JOYSTICK = 0x14;
constexpr uint32_t DI8DEVTYPE_GAMEPAD = 0x15;
constexpr uint32_t DI8DEVTYPE_DRIVING = 0x16;
constexpr uint32_t DI8DEVTYPE_FLIGHT = 0x17;
/// EnumDevices: attached devices only.
constexpr uint32_t DIEDFL_ATTACHEDONLY = 1;
/// Capability flag: the device is attached.
constexpr uint32_t DIDC_ATTACHED = 1;

/// Cooperative levels.
constexpr uint32_t DISCL_EXCLUSIVE = 1;
constexpr uint32_t DISCL_NONEXCLUSIVE = 2;
constexpr uint32_t DISCL_FOREGROUND = 4;
constexpr uint32_t DISCL_BACKGROUND = 8;

/// Object kinds for EnumObjects.
constexpr uint32_t DIDFT_ABSAXIS = 0x2;
constexpr uint32_t DIDFT_AXIS = 0x3;
/// Property addressing: by object id, or the whole device.
constexpr uint32_t DIPH_DEVICE = 0;
constexpr uint32_t DIPH_BYID = 2;

/// A device's capabilities.
struct DIDEVCAPS {
  uint32_t dwSize = 44;
  uint32_t dwFlags = 0;
  uint32_t dwDevType = 0;
  uint32_t dwAxes = 0;
  uint32_t dwButtons = 0;
  uint32_t dwPOVs = 0;
  uint32_t dwFFSamplePeriod = 0;
  uint32_t dwFFMinTimeResolution = 0;
  uint32_t dwFirmwareRevision = 0;
  uint32_t dwHardwareRevision = 0;
  uint32_t dwFFDriverVersion = 0;
};

/// One device as EnumDevices and GetDeviceInfo describe it; names are CP932.
struct DIDEVICEINSTANCE {
  GUID guidInstance;
  GUID guidProduct;
  uint32_t dwDevType = 0;
  std::string tszInstanceName;
  std::string tszProductName;
};

/// One object (axis) of a device as EnumObjects describes it.
struct DIDEVICEOBJECTINSTANCE {
  uint32_t dwType = 0;  ///< the object id used with DIPH_BYID
  uint32_t dwOfs = 0;
};

/// The joystick record of the `c_dfDIJoystick2` format.
struct DIJOYSTATE2 {
  int32_t lX = 0, lY = 0, lZ = 0, lRx = 0, lRy = 0, lRz = 0;
  int32_t rglSlider[2] = {};
  uint32_t rgdwPOV[4] = {};
  uint8_t rgbButtons[128] = {};
  int32_t lVX = 0, lVY = 0, lVZ = 0, lVRx = 0, lVRy = 0, lVRz = 0;
  int32_t rglVSlider[2] = {};
  int32_t lAX = 0, lAY = 0, lAZ = 0, lARx = 0, lARy = 0, lARz = 0;
  int32_t rglASlider[2] = {};
  int32_t lFX = 0, lFY = 0, lFZ = 0, lFRx = 0, lFRy = 0, lFRz = 0;
  int32_t rglFSlider[2] = {};
};

/// The keyboard record of the `c_dfDIKeyboard` format: one byte per key code, bit 7 = down.
using KeyboardState = std::array<uint8_t, 256>;

/// The data formats a device can be given.
enum class DataFormat { kNone, kKeyboard, kJoystick2 };
/// `c_dfDIKeyboard`.
constexpr DataFormat c_dfDIKeyboard = DataFormat::kKeyboard;
/// `c_dfDIJoystick2`.
constexpr DataFormat c_dfDIJoystick2 = DataFormat::kJoystick2;

/// A DWORD property (DIPROP_JOYSTICKID).
struct DIPROPDWORD {
  uint32_t dwObj = 0;
  uint32_t dwHow = DIPH_DEVICE;
  uint32_t dwData = 0;
};
/// A range property (DIPROP_RANGE).
struct DIPROPRANGE {
  uint32_t dwObj = 0;
  uint32_t dwHow = DIPH_BYID;
  int32_t lMin = 0;
  int32_t lMax = 0;
};

}  // namespace dinput
