/*
 * Owns the program's input devices and turns their readings into shared state arrays and repeat
 * timers. Creation makes the DirectInput object, the set-up methods then attach keyboard, mouse
 * and pad, and a poll copies the current state to the previous, reads the devices and updates the
 * timers from the two. Mouse events arrive between polls through OnRawInput, which gathers them in
 * RawMouse until a poll collects them. The press methods compare current and previous state, and
 * mark what was consumed with the poll counter, so a mark lapses when the counter moves on. The
 * work is done under one recursive lock, because the locked methods call one another.
 */
#include "app/dx/DIApplication.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "foundation/Log.h"
#include "platform/dinput/SystemInput.h"
#include "platform/dinput/XInput.h"

using namespace dinput;

std::unique_ptr<DIApplication> DIapp;

namespace {

/// Poll's answer for an XInput pad that is not plugged in.
constexpr HRESULT kPadNotConnected = 1;
constexpr uint32_t kKeyboardCooperation = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND;
constexpr uint32_t kPadCooperation = DISCL_EXCLUSIVE | DISCL_FOREGROUND;
// The low byte is the device type and the next byte the subtype, as the log lines split them:
// 0x112 is type 0x12, which DeviceTypeName calls a mouse, with subtype 1.
constexpr uint32_t kMouseDeviceType = 0x112;
constexpr uint32_t kXInputDeviceType = 0x215;
// Two sticks give four axes and both triggers share the fifth, lZ. The button count matches
// kXInputButtonMasks, and the d-pad is reported as the one POV.
constexpr uint32_t kXInputAxes = 5, kXInputButtons = 10, kXInputPovs = 1;
// Acquire is retried while the input is reported lost; a bound keeps a device
// that keeps answering so from hanging the window thread.
constexpr int kMaxAcquireTries = 100;

// A failure that leaves the devices usable later: another program has the
// focus, or the device went away.
bool Tolerated(HRESULT hr) { return hr == DIERR_OTHERAPPHASPRIO || hr == DIERR_UNPLUGGED; }

void LogFailure(const char* operation, HRESULT hr) { LogPrintf("%s: %s", operation, ErrorName(hr).c_str()); }

// Registration and removal both build their record here, because RIDEV_REMOVE must name the same
// usage page and usage that were registered.
RAWINPUTDEVICE MouseRegistration(uint32_t flags) {
  RAWINPUTDEVICE device;
  device.usUsagePage = HID_USAGE_PAGE_GENERIC;
  device.usUsage = HID_USAGE_GENERIC_MOUSE;
  device.dwFlags = flags;
  return device;
}

// Reads the keyboard settings as the repeat delay and interval in seconds.
std::pair<double, double> KeyboardRepeat() {
  int delay = std::clamp(GetKeyboardDelay(), 0, 3);
  int speed = std::clamp(GetKeyboardSpeed(), 0, 31);
  // Delay setting 0 gives 0.25 s and 3 gives 1 s. Speed 0 gives 1.2 / 2.5 = 0.48 s between repeats
  // and 31 gives 1.2 / 30 = 0.04 s. The clamps above keep the divisor at 2.5 or more.
  return {(delay + 1) * 0.25, 1.2 / (speed * 27.5 / 31 + 2.5)};
}

}  // namespace

// The function-local static is built on first use, so the lock does not depend on the order in
// which globals are constructed. It must stay recursive: TakePress calls PeekPress and
// ResetMouseButtons calls PollDevices with the lock already held.
std::recursive_mutex& InputLock() {
  static std::recursive_mutex lock;
  return lock;
}

// ---- helpers ----

void PadState::Reset() {
  // Assigns only the joystick base, so the four added fields are cleared separately below. The
  // hats need their own value because 0 is a real direction, straight up.
  static_cast<DIJOYSTATE2&>(*this) = DIJOYSTATE2{};
  for (uint32_t& pov : rgdwPOV) pov = kHatCentred;
  HatX = HatY = CombinedX = CombinedY = 0;
}

// Works on each axis by itself. A value counts once it is past a third of the range: with
// -1000..1000 that is beyond 333 either way. Stick 1000 with hat 707 gives 853, stick 600 with hat
// 0 gives 600, and stick 200 with hat 0 gives 0, because a weak stick yields to the hat. Opposite
// full pushes cancel to 0.
std::pair<int32_t, int32_t> CombineStickAndHat(int32_t stickX, int32_t stickY, int32_t hatX, int32_t hatY,
                                               int32_t minimum, int32_t maximum) {
  const int32_t low = minimum / 3, high = maximum / 3;
  auto significant = [&](int32_t v) { return (v < 0 && v < low) || (v > 0 && v > high); };
  auto combine = [&](int32_t stick, int32_t hat) {
    // The sum is taken in 64 bits so that two large 32-bit values cannot overflow before they are
    // halved.
    int64_t v;
    if (significant(stick) && significant(hat))
      v = (static_cast<int64_t>(stick) + hat) / 2;
    else if (significant(stick))
      v = stick;
    else
      v = hat;
    return static_cast<int32_t>(std::clamp<int64_t>(v, minimum, maximum));
  };
  return {combine(stickX, hatX), combine(stickY, hatY)};
}

// Writes only what is deflected or pressed on the trigger axis, hat and buttons, so the caller
// must have reset the record; otherwise old values would stay. The minimum is expected to be
// negative and the maximum positive.
void ConvertXInputToPadState(const XInputReading& r, int32_t minimum, int32_t maximum, PadState* pad) {
  auto across = [&](int16_t v) -> int32_t {
    // The two halves are scaled separately because int16_t reaches -32768 but only 32767. With a
    // minimum of -1000, -32768 becomes -(1000) = -1000, and 32767 reaches the maximum exactly.
    if (v < 0) return static_cast<int32_t>(-(static_cast<int64_t>(v) * minimum / 32768));
    if (v > 0) return static_cast<int32_t>(static_cast<int64_t>(v) * maximum / 32767);
    return 0;
  };
  // XInput's up is DirectInput's negative Y.
  auto upright = [&](int16_t v) -> int32_t {
    // The limits are exchanged to flip the axis: with -1000..1000, fully down (-32768) becomes
    // 1000 and fully up (32767) becomes -1000.
    if (v < 0) return static_cast<int32_t>(-(static_cast<int64_t>(v) * maximum / 32768));
    if (v > 0) return static_cast<int32_t>(static_cast<int64_t>(v) * minimum / 32767);
    return 0;
  };
  pad->lX = across(r.LeftX);
  pad->lRx = across(r.RightX);
  pad->lY = upright(r.LeftY);
  pad->lRy = upright(r.RightY);
  // Both triggers share one axis, the left one positive. Left 255 alone gives 1000, right 255
  // alone gives -1000, and equal pulls cancel and leave the reset value 0.
  int32_t d = static_cast<int32_t>(r.LeftTrigger) - static_cast<int32_t>(r.RightTrigger);
  if (d < 0)
    pad->lZ = d * minimum / -255;
  else if (d > 0)
    pad->lZ = d * maximum / 255;
  if (r.Buttons == 0) return;
  bool up = r.Buttons & XINPUT_GAMEPAD_DPAD_UP, down = r.Buttons & XINPUT_GAMEPAD_DPAD_DOWN;
  bool left = r.Buttons & XINPUT_GAMEPAD_DPAD_LEFT, right = r.Buttons & XINPUT_GAMEPAD_DPAD_RIGHT;
  // Opposite directions cancel before the hat is chosen, so up, down and right together read as
  // plain right, 9000. Angles are hundredths of a degree clockwise from up; with nothing left the
  // hat stays centred.
  if (up && down) up = down = false;
  if (left && right) left = right = false;
  int hat = -1;
  if (up)
    hat = right ? 4500 : left ? 31500 : 0;
  else if (down)
    hat = right ? 13500 : left ? 22500 : 18000;
  else if (right)
    hat = 9000;
  else if (left)
    hat = 27000;
  if (hat >= 0) pad->rgdwPOV[0] = static_cast<uint32_t>(hat);
  // The added trigger bits appear in none of the masks, so in this record the triggers show only
  // through lZ.
  for (size_t i = 0; i < kXInputButtonMasks.size(); ++i)
    if (r.Buttons & kXInputButtonMasks[i]) pad->rgbButtons[i] = 0x80;
}

// Expects only the low byte of dwDevType; with the subtype still in the higher bits the value
// would fall through to "unknown".
const char* DeviceTypeName(uint32_t typeByte) {
  switch (typeByte) {
    case 0x12:
      return "mouse";
    case 0x13:
      return "keyboard";
    case 0x14:
      return "joystick";
    case 0x15:
      return "game pad";
    case 0x16:
      return "steering type";
    case 0x17:
      return "for Flight Simulator";
    case 0x18:
      return "for 1st person";
    case 0x1A:
      return "screen pointer";
    case 0x1B:
      return "remote control device";
    case 0x1C:
      return "supplemental";
    default:
      return "unknown";
  }
}

// ---- life ----

DIApplication::DIApplication() {
  // The keyboard set-up reads these again; with a keyboard that could not be
  // set up, held pad buttons would otherwise repeat in every poll.
  std::tie(RepeatDelay, RepeatInterval) = KeyboardRepeat();
  // Both records start from Reset rather than from zeros, since a zero hat would read as held up.
  Pad.Reset();
  PadPrevious.Reset();
}

// Devices are unacquired and released before the DirectInput object that made them. The raw mouse
// registration is withdrawn only if SetMouseDevice had succeeded, which RawMouse being non-null
// shows.
DIApplication::~DIApplication() {
  std::lock_guard lock(InputLock());
  if (KeyboardDevice) {
    KeyboardDevice->Unacquire();
    KeyboardDevice.reset();
  }
  if (RawMouse) {
    RAWINPUTDEVICE remove = MouseRegistration(RIDEV_REMOVE);
    RegisterRawInputDevices(&remove, 1);
    RawMouse.reset();
  }
  if (PadDevice) {
    PadDevice->Unacquire();
    PadDevice.reset();
  }
  XPad.reset();
  DirectInput.reset();
}

// The old object goes first, so its devices are released before new ones are claimed. The lock is
// held over the whole exchange, and other holders of it see either the old object or the finished
// result. If Initialize fails, DIapp is null again on return.
HRESULT CreateDIApplication(void* instance) {
  std::lock_guard lock(InputLock());
  DIapp.reset();
  try {
    DIapp = std::make_unique<DIApplication>();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return DIapp->Initialize(instance);
}

void DestroyDIApplication() {
  std::lock_guard lock(InputLock());
  DIapp.reset();
}

HRESULT DIApplication::Initialize(void* instance) {
  std::lock_guard lock(InputLock());
  HRESULT hr = DirectInput8Create(instance, DIRECTINPUT_VERSION, &DirectInput);
  if (Failed(hr)) {
    LogFailure("DIApplication::Initialize", hr);
    // Without DirectInput the program runs on with no input object.
    if (DIapp.get() == this) DIapp.reset();
    // When this is the global object, the reset above has already destroyed it, so only locals may
    // be used from here on. The lock guard still unlocks correctly because the mutex is a static
    // of InputLock and not a member.
    return hr;
  }
  Instance = instance;
  return hr;
}

// ---- devices ----

HRESULT DIApplication::AcquireDevice(DirectInputDevice8& device, bool acquire) {
  HRESULT hr;
  int tries = 0;
  do {
    // At most kMaxAcquireTries calls are made, and the last answer is returned even if the input
    // is still lost.
    hr = acquire ? device.Acquire() : device.Unacquire();
  } while (hr == DIERR_INPUTLOST && ++tries < kMaxAcquireTries);
  // Another program having priority is normal while the window lacks the focus, so it is returned
  // to the caller but kept out of the log.
  if (Failed(hr) && hr != DIERR_OTHERAPPHASPRIO) LogFailure("DIApplication::SetAcquire", hr);
  return hr;
}

HRESULT DIApplication::SetKeyboardDevice(win32::HWND window) {
  std::lock_guard lock(InputLock());
  if (!DirectInput) return E_FAIL;
  std::shared_ptr<DirectInputDevice8> device;
  HRESULT hr = DirectInput->CreateDevice(GUID_SysKeyboard, &device);
  // The data format and cooperative level must be set before the device is acquired; DirectInput
  // refuses to change them on an acquired device.
  if (Succeeded(hr)) hr = device->SetDataFormat(c_dfDIKeyboard);
  if (Succeeded(hr)) hr = device->SetCooperativeLevel(window, kKeyboardCooperation);
  if (Failed(hr)) {
    if (device) device->Unacquire();
    LogFailure("DIApplication::SetKeyboardDevice", hr);
    return hr;
  }
  // From here the keyboard counts as set up even if the steps below fail. Without the focus
  // Acquire is refused, and PollDevices then acquires the stored device later.
  DeviceFlags |= kInputKeyboardSetUp;
  KeyboardDevice = device;
  Window = window;
  hr = device->GetCapabilities(&KeyboardCaps);
  if (Succeeded(hr)) {
    std::tie(RepeatDelay, RepeatInterval) = KeyboardRepeat();
    hr = AcquireDevice(*device, true);
  }
  if (Failed(hr)) {
    if (hr != DIERR_OTHERAPPHASPRIO) LogFailure("DIApplication::SetKeyboardDevice", hr);
    return hr;
  }
  return S_OK;
}

HRESULT DIApplication::SetMouseDevice(win32::HWND window) {
  std::lock_guard lock(InputLock());
  RAWINPUTDEVICE mouse = MouseRegistration(0);
  if (!RegisterRawInputDevices(&mouse, 1)) {
    LogPrintf("%s: %d", "DIApplication::SetMouseDevice", static_cast<int>(dinput::GetLastError()));
    return E_FAIL;
  }
  // A fresh record drops whatever an earlier set-up had gathered. OnRawInput ignores mouse records
  // until this exists.
  RawMouse = std::make_unique<RawMouseState>();
  DeviceFlags |= kInputMouseSetUp;
  Window = window;
  int buttons = GetSystemMetrics(SM_CMOUSEBUTTONS);
  MouseCaps = DIDEVCAPS{};
  MouseCaps.dwFlags = buttons > 0 ? DIDC_ATTACHED : 0;
  MouseCaps.dwDevType = kMouseDeviceType;
  MouseCaps.dwAxes = 2 + (GetSystemMetrics(SM_MOUSEWHEELPRESENT) ? 1 : 0);
  MouseCaps.dwButtons = static_cast<uint32_t>(std::max(buttons, 0));
  SwapButtons = GetSystemMetrics(SM_SWAPBUTTON);
  // With a wheel the three values are 120, 60 and 59; without one they are all 0, as the max stops
  // the last from becoming -1.
  WheelNotch = MouseCaps.dwAxes > 2 ? 120 : 0;
  WheelHalfNotch = WheelNotch / 2;
  WheelRest = std::max(WheelHalfNotch - 1, 0);
  return S_OK;
}

// The old pad is released before the new one is looked for, so a failed choice leaves no pad at
// all. PollDevices then reads the pad as released if the pad flag was already set.
HRESULT DIApplication::SetPadDevice(const GUID* guid, int32_t index) {
  std::lock_guard lock(InputLock());
  if (PadDevice) {
    PadDevice->Unacquire();
    PadDevice.reset();
  }
  // An index of -1 becomes 4294967295 when made unsigned, so the single comparison below handles
  // both negative and large indexes.
  XPad.reset();
  // Negative indexes (start-up passes -1) mean "choose", as 4 and more do.
  uint32_t userIndex = static_cast<uint32_t>(index);
  if (userIndex < XUSER_MAX_COUNT) return SetXInputPad(userIndex);
  // With no GUID the first connected XInput pad wins, and DirectInput is the fallback. A given
  // GUID names a DirectInput device, so the search is skipped.
  if (!guid) {
    for (uint32_t i = 0; i < XUSER_MAX_COUNT; ++i) {
      XINPUT_CAPABILITIES caps;
      if (XInputGetCapabilities(i, XINPUT_FLAG_GAMEPAD, &caps) == ERROR_SUCCESS) return SetXInputPad(i);
    }
  }
  return SetDirectInputPad(guid);
}

// An empty slot is accepted: XPad is made and the flag set all the same, polls answer
// kPadNotConnected, and the pad starts to work once it is plugged in.
HRESULT DIApplication::SetXInputPad(uint32_t userIndex) {
  XPad = std::make_unique<XInputPad>();
  XPad->UserIndex = userIndex;
  PadCaps = DIDEVCAPS{};
  XINPUT_CAPABILITIES caps;
  uint32_t answer = XInputGetCapabilities(userIndex, XINPUT_FLAG_GAMEPAD, &caps);
  // The layout is the same for a connected and an empty slot, and DIDC_ATTACHED tells them apart.
  // On another error the capabilities stay cleared.
  if (answer == ERROR_SUCCESS || answer == ERROR_DEVICE_NOT_CONNECTED) {
    PadCaps.dwDevType = kXInputDeviceType;
    PadCaps.dwAxes = kXInputAxes;
    PadCaps.dwButtons = kXInputButtons;
    PadCaps.dwPOVs = kXInputPovs;
    PadButtonsUsed = kXInputButtons;
    if (answer == ERROR_SUCCESS) PadCaps.dwFlags = DIDC_ATTACHED;
  }
  LogPrintf("XInput user index: %d", static_cast<int>(userIndex));
  if (answer != ERROR_SUCCESS) {
    LogPrintf("Unconnected.");
  } else {
    LogPrintf("Device Type: %s (0x%02x, sub:0x%02x)", "game pad", PadCaps.dwDevType & 0xFF,
              (PadCaps.dwDevType >> 8) & 0xFF);
    LogPrintf("Axes: %d", static_cast<int>(PadCaps.dwAxes));
    LogPrintf("Buttons: %d", static_cast<int>(PadCaps.dwButtons));
    LogPrintf("POVs: %d", static_cast<int>(PadCaps.dwPOVs));
  }
  DeviceFlags |= kInputPadSetUp;
  return SetPadRange();
}

HRESULT DIApplication::SetDirectInputPad(const GUID* guid) {
  if (!DirectInput) return E_FAIL;
  std::shared_ptr<DirectInputDevice8> device;
  HRESULT hr = S_OK;
  if (guid) {
    hr = DirectInput->CreateDevice(*guid, &device);
  } else {
    uint32_t bestId = 0;
    // Picks the attached controller with the lowest joystick id. With ids 2, 0, 1 it takes 2,
    // replaces it with 0 and stops there, because no unsigned id is lower. Returning true goes on
    // to the next one, so a device that cannot be created or asked for its id is passed over.
    hr = DirectInput->EnumDevices(
        DI8DEVCLASS_GAMECTRL,
        [&](const DIDEVICEINSTANCE& instance) {
          std::shared_ptr<DirectInputDevice8> candidate;
          if (Failed(DirectInput->CreateDevice(instance.guidInstance, &candidate))) return true;
          DIPROPDWORD id;
          id.dwHow = DIPH_DEVICE;
          if (Failed(candidate->GetProperty(DIPROP_JOYSTICKID, &id))) return true;
          if (!device || id.dwData < bestId) {
            device = candidate;
            bestId = id.dwData;
          }
          return bestId != 0;
        },
        DIEDFL_ATTACHEDONLY);
    // Having no controller is not an error: the caller gets S_OK, and PadDevice stays null.
    if (Succeeded(hr) && !device) {
      LogPrintf("no devices.");
      return S_OK;
    }
  }
  DIDEVICEINSTANCE info;
  if (Succeeded(hr)) hr = device->GetDeviceInfo(&info);
  if (Succeeded(hr)) hr = device->SetDataFormat(c_dfDIJoystick2);
  // The pad has no window argument and uses the one that SetKeyboardDevice or SetMouseDevice
  // stored, so one of those has to run first.
  if (Succeeded(hr)) hr = device->SetCooperativeLevel(Window, kPadCooperation);
  DIDEVCAPS caps;
  if (Succeeded(hr)) hr = device->GetCapabilities(&caps);
  if (Failed(hr)) {
    LogFailure("DIApplication::SetPadDevice", hr);
    return hr;
  }
  PadCaps = caps;
  PadButtonsUsed = caps.dwButtons;
  LogPrintf("Device Name: %s(%s)", info.tszProductName.c_str(), info.tszInstanceName.c_str());
  LogPrintf("Device Type: %s (0x%02x, sub:0x%02x)", DeviceTypeName(caps.dwDevType & 0xFF),
            caps.dwDevType & 0xFF, (caps.dwDevType >> 8) & 0xFF);
  LogPrintf("Axes: %d", static_cast<int>(caps.dwAxes));
  LogPrintf("Buttons: %d", static_cast<int>(caps.dwButtons));
  LogPrintf("POVs: %d", static_cast<int>(caps.dwPOVs));
  LogPrintf("Firmware Revision: %d", static_cast<int>(caps.dwFirmwareRevision));
  LogPrintf("Hardware Revision: %d", static_cast<int>(caps.dwHardwareRevision));
  LogPrintf("Driver Version: %d", static_cast<int>(caps.dwFFDriverVersion));
  // The member is set only once all the steps above succeeded, so PadDevice does not hold a
  // half-configured device. The result of acquiring is not checked, since PollDevices acquires
  // again when its Poll call fails.
  PadDevice = device;
  DeviceFlags |= kInputPadSetUp;
  AcquireDevice(*device, true);
  return SetPadRange();
}

HRESULT DIApplication::SetPadRange() {
  std::lock_guard lock(InputLock());
  // An XInput pad has no range property to set; recording the limits is enough, because
  // ConvertXInputToPadState scales every reading to them.
  if (XPad) {
    AxisMinimum = kPadAxisMinimum;
    AxisMaximum = kPadAxisMaximum;
    return S_OK;
  }
  if (!PadDevice) return E_FAIL;
  // Sets the range axis by axis and stops at the first refusal. That error travels through
  // axisResult, separate from the enumeration's own result, so both have to be checked.
  auto setRange = [&](int32_t minimum, int32_t maximum, HRESULT* axisResult) {
    return PadDevice->EnumObjects(
        [&](const DIDEVICEOBJECTINSTANCE& object) {
          DIPROPRANGE range;
          range.dwHow = DIPH_BYID;
          range.dwObj = object.dwType;
          range.lMin = minimum;
          range.lMax = maximum;
          HRESULT hr = PadDevice->SetProperty(DIPROP_RANGE, range);
          if (Failed(hr)) {
            *axisResult = hr;
            return false;
          }
          return true;
        },
        DIDFT_AXIS);
  };
  HRESULT axisResult = S_OK;
  HRESULT enumResult = setRange(kPadAxisMinimum, kPadAxisMaximum, &axisResult);
  if (Succeeded(axisResult) && Succeeded(enumResult)) {
    AxisMinimum = kPadAxisMinimum;
    AxisMaximum = kPadAxisMaximum;
    return S_OK;
  }
  if (Failed(axisResult)) LogFailure("DIApplication::SetPadRange", axisResult);
  if (Failed(enumResult)) LogFailure("DIApplication::SetPadRange", enumResult);
  HRESULT ignored = S_OK;
  // Some axes may already have taken the new range, so the recorded one is requested again to keep
  // device and members in step. Its outcome is ignored so that the first failure is what the
  // caller gets.
  setRange(AxisMinimum, AxisMaximum, &ignored);
  return Failed(axisResult) ? axisResult : enumResult;
}

// Being static, it works on DIapp and fails if that is null. A keyboard failure returns before the
// pad is touched. The mouse flag has no effect, as raw input is not acquired.
HRESULT DIApplication::SetAcquire(uint32_t flags, bool acquire) {
  std::lock_guard lock(InputLock());
  if (!DIapp) return E_FAIL;
  HRESULT hr = S_OK;
  if ((flags & kInputKeyboardSetUp) && DIapp->KeyboardDevice) {
    hr = DIapp->AcquireDevice(*DIapp->KeyboardDevice, acquire);
    if (Failed(hr)) return hr;
  }
  if ((flags & kInputPadSetUp) && DIapp->PadDevice) hr = DIapp->AcquireDevice(*DIapp->PadDevice, acquire);
  return hr;
}

// ---- polling ----

void DIApplication::ReadPadHat() {
  if (PadCaps.dwPOVs >= 1 && (Pad.rgdwPOV[0] & 0xFFFF) != 0xFFFF) {
    // Turns the clockwise-from-up hat angle into a point with Y downwards. Hat 9000 gives 360
    // degrees, cosine 1, so HatX is the maximum; hat 0 gives 270 degrees, sine -1, so HatY is the
    // minimum; hat 4500 gives about 707 and -707 in a range of -1000..1000.
    double a = (Pad.rgdwPOV[0] / 100.0 + 270.0) / 360.0 * 2.0 * std::numbers::pi;
    auto scale = [&](double v) {
      return static_cast<int32_t>(v < 0 ? v * -static_cast<double>(AxisMinimum) : v * AxisMaximum);
    };
    Pad.HatX = scale(std::cos(a));
    Pad.HatY = scale(std::sin(a));
    std::tie(Pad.CombinedX, Pad.CombinedY) =
        CombineStickAndHat(Pad.lX, Pad.lY, Pad.HatX, Pad.HatY, AxisMinimum, AxisMaximum);
  } else {
    // With the hat centred the stick passes through unchanged, so small values survive: 200 stays
    // 200, where CombineStickAndHat would have dropped it.
    Pad.CombinedX = Pad.lX;
    Pad.CombinedY = Pad.lY;
    Pad.HatX = Pad.HatY = 0;
  }
}

HRESULT DIApplication::Poll() { return PollDevices(DeviceFlags); }

HRESULT DIApplication::PollDevices(uint32_t devices) {
  std::lock_guard lock(InputLock());
  // Zero is skipped because the taken marks use it for "none yet"; a poll numbered 0 would look as
  // if all its presses had been taken.
  if (++PollCounter == 0) PollCounter = 1;
  HRESULT result = S_OK;
  auto finish = [&] {
    if (Failed(result) && !Tolerated(result)) LogFailure("DIApplication::Poll", result);
    return result;
  };

  // The old state moves to the previous one before clearing, so the first inactive poll still
  // shows releases. The timers are updated too, and fall to 0. Without a stored window the focus
  // is not tested.
  if (Window && GetForegroundWindow() != Window) {
    // Inactive: everything reads released.
    KeyboardPrevious = Keyboard;
    Keyboard.fill(0);
    MousePrevious = Mouse;
    Mouse = MouseState{};
    if (RawMouse) *RawMouse = RawMouseState{};
    PadPrevious = Pad;
    Pad.Reset();
    if (XPad) {
      XPad->Previous = XPad->Current;
      XPad->Current = XInputReading{};
    }
    UpdateTimers();
    return finish();
  }

  if ((devices & kInputKeyboardSetUp) && KeyboardDevice) {
    KeyboardPrevious = Keyboard;
    HRESULT hr = KeyboardDevice->Poll();
    // A failed poll usually means that the device was lost with the focus, so it is acquired again
    // and read in the same pass.
    if (Failed(hr)) hr = KeyboardDevice->Acquire();
    if (Succeeded(hr)) hr = KeyboardDevice->GetDeviceState(&Keyboard);
    if (Failed(hr)) {
      // Clearing the keys keeps them from staying down when the keyboard cannot be read. A
      // tolerated failure lets the mouse and pad be polled; another one ends the poll before them
      // and before the timers.
      Keyboard.fill(0);
      result = hr;
      if (!Tolerated(hr)) return finish();
    }
  }

  if ((devices & kInputMouseSetUp) && RawMouse) {
    MousePrevious = Mouse;
    Mouse = *RawMouse;
    // Only motion is zeroed, since it counts per poll; the button bytes stay because they describe
    // what is held.
    RawMouse->X = RawMouse->Y = RawMouse->Wheel = 0;
    for (size_t i = 0; i < 5; ++i) {
      // A click that went down and up since the last poll was copied above as down. Its release is
      // applied now, so the next poll sees it up, and InputChanged asks for the frame that does
      // so.
      if (PendingReleases & (1u << i)) {
        RawMouse->Buttons[i] = 0;
        InputChanged = true;
      }
    }
    UnpolledPresses = PendingReleases = 0;
    // Only the polled copy is swapped. RawMouse stays in physical order, which OnRawInput relies
    // on when it updates single buttons.
    if (SwapButtons) std::swap(Mouse.Buttons[0], Mouse.Buttons[1]);
  }

  if (devices & kInputPadSetUp) {
    bool read = false;
    if (XPad) {
      XPad->Previous = XPad->Current;
      XINPUT_STATE state;
      uint32_t answer = XInputGetState(XPad->UserIndex, &state);
      if (answer != ERROR_SUCCESS) {
        XPad->Current = XInputReading{};
        // An unplugged pad answers with a positive code, which does not count as a failure and so
        // is not logged on every poll.
        result = answer == ERROR_DEVICE_NOT_CONNECTED ? kPadNotConnected : MakeResult(0x80070000u | answer);
      } else {
        XInputReading& r = XPad->Current;
        const XINPUT_GAMEPAD& g = state.Gamepad;
        r.Buttons = g.wButtons;
        r.LeftTrigger = g.bLeftTrigger;
        r.RightTrigger = g.bRightTrigger;
        r.LeftX = g.sThumbLX;
        r.LeftY = g.sThumbLY;
        r.RightX = g.sThumbRX;
        r.RightY = g.sThumbRY;
        // Gives the trigger a bit of its own in the buttons word, so it gets a repeat timer like a
        // button: a value of 31 sets the bit, 30 clears it.
        if (r.LeftTrigger > kXInputTriggerThreshold)
          r.Buttons |= kXInputLeftTriggerBit;
        else
          r.Buttons &= ~kXInputLeftTriggerBit;
        if (r.RightTrigger > kXInputTriggerThreshold)
          r.Buttons |= kXInputRightTriggerBit;
        else
          r.Buttons &= ~kXInputRightTriggerBit;
        constexpr uint16_t kDpad = XINPUT_GAMEPAD_DPAD_UP | XINPUT_GAMEPAD_DPAD_DOWN |
                                   XINPUT_GAMEPAD_DPAD_LEFT | XINPUT_GAMEPAD_DPAD_RIGHT;
        if (r.Buttons & kDpad) {
          // Treats the d-pad as a fully pushed stick with Y upwards, as XInput has it. Stick X
          // 20000 with d-pad right merges to (20000 + 32767) / 2 = 26383.
          int32_t hatX = ((r.Buttons & XINPUT_GAMEPAD_DPAD_LEFT) ? -32768 : 0) +
                         ((r.Buttons & XINPUT_GAMEPAD_DPAD_RIGHT) ? 32767 : 0);
          int32_t hatY = ((r.Buttons & XINPUT_GAMEPAD_DPAD_UP) ? 32767 : 0) +
                         ((r.Buttons & XINPUT_GAMEPAD_DPAD_DOWN) ? -32768 : 0);
          std::tie(r.CombinedX, r.CombinedY) =
              CombineStickAndHat(r.LeftX, r.LeftY, hatX, hatY, -32768, 32767);
        } else {
          r.CombinedX = r.LeftX;
          r.CombinedY = r.LeftY;
        }
      }
      PadPrevious = Pad;
      Pad.Reset();
      if (answer == ERROR_SUCCESS) {
        ConvertXInputToPadState(XPad->Current, AxisMinimum, AxisMaximum, &Pad);
        read = true;
      }
    } else if (PadDevice) {
      PadPrevious = Pad;
      HRESULT hr = PadDevice->Poll();
      if (Failed(hr)) hr = PadDevice->Acquire();
      if (Succeeded(hr)) hr = PadDevice->GetDeviceState(static_cast<DIJOYSTATE2*>(&Pad));
      if (Failed(hr)) {
        Pad.Reset();
        // An earlier tolerated keyboard failure is kept as the result, so the first problem is the
        // one reported.
        if (!Failed(result)) result = hr;
        if (!Tolerated(hr)) return finish();
      } else {
        read = true;
      }
    } else {
      // A new choice that found no pad released the old one: nothing it held stays down.
      PadPrevious = Pad;
      Pad.Reset();
    }
    // The hat and combined values are derived only from a successful read; otherwise Reset has
    // already left them at 0.
    if (read) ReadPadHat();
  }

  UpdateTimers();
  return finish();
}

// Turns level and edge into the signed timers. With clock 10, delay 0.5 and interval 0.04, a press
// stores -10.5, the next poll makes it 10.5, and once the clock reaches 10.5 it becomes -10.54 for
// one poll as a repeat. A late poll yields one repeat, as the next time is counted from now and
// not from the missed one.
void DIApplication::UpdateTimers() {
  const double now = InputClock, delay = RepeatDelay, interval = RepeatInterval;
  auto step = [&](double& t, bool down, bool newlyDown) {
    if (!down)
      t = 0;
    else if (newlyDown)
      t = -(delay + now);
    else
      t = std::fabs(t);
    if (t > 0 && now >= t) t = -(interval + now);
  };
  for (size_t k = 0; k < KeyTimers.size(); ++k)
    step(KeyTimers[k], Keyboard[k] & 0x80, !(KeyboardPrevious[k] & 0x80));
  for (size_t b = 0; b < MouseButtonTimers.size(); ++b)
    step(MouseButtonTimers[b], Mouse.Buttons[b] & 0x80, !(MousePrevious.Buttons[b] & 0x80));
  for (size_t b = 0; b < PadButtonTimers.size(); ++b)
    step(PadButtonTimers[b], Pad.rgbButtons[b] & 0x80, !(PadPrevious.rgbButtons[b] & 0x80));
  if (XPad) {
    for (int b = 0; b < 16; ++b) {
      uint16_t bit = static_cast<uint16_t>(1u << b);
      step(XPad->ButtonTimers[b], XPad->Current.Buttons & bit, !(XPad->Previous.Buttons & bit));
    }
  }
  // A direction is new only after the stick passed through the dead band.
  const int32_t current[2] = {Pad.CombinedX, Pad.CombinedY};
  const int32_t previous[2] = {PadPrevious.CombinedX, PadPrevious.CombinedY};
  for (int axis = 0; axis < 2; ++axis) {
    // With a threshold of 500, going from 0 to 600 starts the positive timer. A jump from -600 to
    // 600 in one poll leaves it at 0 until the stick has been read inside the band. The 64-bit
    // cast keeps abs defined for the lowest 32-bit value.
    bool wasRest = std::abs(static_cast<int64_t>(previous[axis])) < AxisThreshold;
    step(DirectionTimers[axis * 2], current[axis] <= -AxisThreshold, wasRest);
    step(DirectionTimers[axis * 2 + 1], current[axis] >= AxisThreshold, wasRest);
  }
}

// ---- mouse ----

int DIApplication::OnRawInput(HRAWINPUT handle) {
  std::lock_guard lock(InputLock());
  uint32_t size = 0;
  // The first call only asks for the size and answers 0 on success. Failed reads, records from
  // other devices and input before the mouse set-up are dropped, still returning 1.
  if (GetRawInputData(handle, RID_INPUT, nullptr, &size) != 0) return 1;
  RAWINPUT input;
  uint32_t read = GetRawInputData(handle, RID_INPUT, &input, &size);
  if (read == static_cast<uint32_t>(-1) || read <= 39 || input.header.dwType != RIM_TYPEMOUSE || !RawMouse)
    return 1;
  const RAWMOUSE& m = input.mouse;
  // Relative and absolute motion are taken alike.
  RawMouse->X += m.lLastX;
  RawMouse->Y += m.lLastY;
  static constexpr std::pair<uint16_t, uint16_t> kFlags[5] = {
      {RI_MOUSE_LEFT_BUTTON_DOWN, RI_MOUSE_LEFT_BUTTON_UP},
      {RI_MOUSE_RIGHT_BUTTON_DOWN, RI_MOUSE_RIGHT_BUTTON_UP},
      {RI_MOUSE_MIDDLE_BUTTON_DOWN, RI_MOUSE_MIDDLE_BUTTON_UP},
      {RI_MOUSE_BUTTON_4_DOWN, RI_MOUSE_BUTTON_4_UP},
      {RI_MOUSE_BUTTON_5_DOWN, RI_MOUSE_BUTTON_5_UP},
  };
  for (size_t i = 0; i < 5; ++i) {
    uint8_t& button = RawMouse->Buttons[i];
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    // Only a change from up to down counts as a press. A new press also cancels a waiting release,
    // so down, up, down between two polls ends as held.
    if ((m.usButtonFlags & kFlags[i].first) && button == 0) {
      button = 0x80;
      UnpolledPresses |= bit;
      PendingReleases &= ~bit;
      InputChanged = true;
    }
    // Checked after the press, so a record that carries both flags for a button still gives a
    // click: the press is noted and the release deferred to the poll.
    if ((m.usButtonFlags & kFlags[i].second) && button != 0) {
      if (UnpolledPresses & bit) {
        PendingReleases |= bit;  // the poll sees the press first
      } else {
        button = 0;
        InputChanged = true;
      }
    }
  }
  // The wheel amount arrives in an unsigned field but is signed: 0xFF88 becomes -120, one notch
  // towards the user.
  if (m.usButtonFlags & RI_MOUSE_WHEEL) RawMouse->Wheel += static_cast<int16_t>(m.usButtonData);
  return 1;
}

HRESULT DIApplication::ResetMouseButtons() {
  std::lock_guard lock(InputLock());
  if (RawMouse) {
    RawMouse->X = RawMouse->Y = RawMouse->Wheel = 0;
    static constexpr int kKeys[5] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
    for (size_t i = 0; i < RawMouse->Buttons.size(); ++i) {
      // The high bit means down at this moment. GetAsyncKeyState reports physical buttons, which
      // matches RawMouse's order; the swap is left to PollDevices. Entries past the fifth are set
      // to 0.
      uint8_t value = i < 5 && (GetAsyncKeyState(kKeys[i]) & 0x8000) ? 0x80 : 0;
      if (RawMouse->Buttons[i] != value) {
        RawMouse->Buttons[i] = value;
        InputChanged = true;
      }
    }
    // The states just read replace the event history; a leftover deferred release would otherwise
    // lift a button that is really held.
    UnpolledPresses = PendingReleases = 0;
  }
  // The keyboard's queued changes are left to the frame's own poll: its reads take each key's changes in
  // turn, so a read here, between two frames, would take a tap's press and leave the frame only its release.
  // The keys this poll did not read hold no press of it; a poll a screen held stays held.
  const bool held = PollTaken();
  const HRESULT result = PollDevices(DeviceFlags & ~kInputKeyboardSetUp);
  // The key arrays still show the earlier poll's presses, but the counter is new. A key taken in
  // poll 7 would be offered again in poll 8, because its mark no longer matches; this mark makes
  // PeekPress refuse keys for that poll.
  keysUnread_ = PollCounter;
  if (held) pollTaken_ = PollCounter;
  return result;
}

// ---- presses ----

bool DIApplication::PeekPress(PressKind kind, int code) const {
  std::lock_guard lock(InputLock());
  // Negative codes are turned away here and codes past the end inside the helper, before it
  // indexes an array.
  if (code < 0 || pollTaken_ == PollCounter) return false;
  auto waiting = [&](const uint8_t* now, const uint8_t* before, const int32_t* taken, int count) {
    return code < count && (now[code] & 0x80) && !(before[code] & 0x80) && taken[code] != PollCounter;
  };
  switch (kind) {
    case PressKind::kKey:
      return keysUnread_ != PollCounter &&
             waiting(Keyboard.data(), KeyboardPrevious.data(), keyTaken_.data(), int(keyTaken_.size()));
    case PressKind::kMouseButton:
      return waiting(Mouse.Buttons.data(), MousePrevious.Buttons.data(), mouseTaken_.data(),
                     int(mouseTaken_.size()));
    case PressKind::kPadButton:
      return waiting(Pad.rgbButtons, PadPrevious.rgbButtons, padTaken_.data(), int(padTaken_.size()));
  }
  return false;
}

bool DIApplication::TakePress(PressKind kind, int code) {
  std::lock_guard lock(InputLock());
  // PeekPress also checks the range of the code, which makes the indexing below valid. The lock is
  // held over both steps, so two readers cannot take the same press.
  if (!PeekPress(kind, code)) return false;
  switch (kind) {
    case PressKind::kKey:
      keyTaken_[size_t(code)] = PollCounter;
      break;
    case PressKind::kMouseButton:
      mouseTaken_[size_t(code)] = PollCounter;
      break;
    case PressKind::kPadButton:
      padTaken_[size_t(code)] = PollCounter;
      break;
  }
  return true;
}

void DIApplication::TakePoll() {
  std::lock_guard lock(InputLock());
  // One number covers all keys and buttons of this poll and needs no clearing, as it stops
  // matching at the next one.
  pollTaken_ = PollCounter;
}

bool DIApplication::PollTaken() const { return pollTaken_ == PollCounter; }

int32_t DIApplication::TakeWheel() {
  std::lock_guard lock(InputLock());
  // The wheel has its own mark, so TakePoll does not use up its turn.
  if (wheelTaken_ == PollCounter) return 0;
  wheelTaken_ = PollCounter;
  return Mouse.Wheel;
}
