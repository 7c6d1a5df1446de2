/*
 * Presents SDL's joysticks and the watched key events as acquirable devices. DirectInput8Create
 * starts the input layer, then CreateDevice matches an identity to the keyboard or to an SDL
 * joystick index and hands the opened joystick to the device. A device needs a data format before
 * Acquire succeeds, and each read first goes through CheckReadable, which can end the acquisition.
 * Pad values come from SDL and are scaled by the device's own axis ranges, while key states come
 * from one record shared by the whole process.
 */
#include "platform/dinput/DirectInput.h"

#include <SDL.h>

#include <cstring>

#include "platform/dinput/EventWatch.h"
#include "platform/dinput/SystemInput.h"
#include "platform/win32/CodePage.h"

namespace dinput {

// Our own marker for the system keyboard; game controllers carry SDL's identities.
const GUID GUID_SysKeyboard{{'V', 'e', 'l', 'm', 'o', ' ', 'k', 'e', 'y', 'b', 'o', 'a', 'r', 'd', 0, 1}};

namespace {

// These limits match the arrays of DIJOYSTATE2: six axes and two sliders, 128 buttons, four hats.
// kMaxAxes is also the size of the device's range arrays, so they must change together.
constexpr int kMaxAxes = 8;
constexpr int kMaxButtons = 128;
constexpr int kMaxPovs = 4;
constexpr uint32_t kSubtypeStandard = 2;
constexpr uint32_t kKeyboardEnhanced = 4;
// A hat at rest.
constexpr uint32_t kPovCentred = 0xFFFFFFFFu;

// Puts the axis number above the kind byte, so axis 1 becomes 0x102.
uint32_t AxisObjectId(int axis) { return DIDFT_ABSAXIS | (static_cast<uint32_t>(axis) << 8); }

// Undoes AxisObjectId, or returns -1. All bits above the low byte count as the axis number, so
// 0x802 gives axis 8 and is refused.
int AxisOfObjectId(uint32_t id) {
  if ((id & 0xFF) != DIDFT_ABSAXIS) return -1;
  uint32_t axis = id >> 8;
  return axis < static_cast<uint32_t>(kMaxAxes) ? static_cast<int>(axis) : -1;
}

// The game controller test comes first, so a pad SDL has a mapping for is a gamepad whatever its
// joystick type says. The subtype goes in the second byte: a gamepad gives 0x215.
uint32_t DeviceType(int index) {
  if (SDL_IsGameController(index)) return DI8DEVTYPE_GAMEPAD | (kSubtypeStandard << 8);
  switch (SDL_JoystickGetDeviceType(index)) {
    case SDL_JOYSTICK_TYPE_WHEEL:
      return DI8DEVTYPE_DRIVING | (kSubtypeStandard << 8);
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
    case SDL_JOYSTICK_TYPE_THROTTLE:
      return DI8DEVTYPE_FLIGHT | (kSubtypeStandard << 8);
    default:
      return DI8DEVTYPE_JOYSTICK | (kSubtypeStandard << 8);
  }
}

// SDL's identity serves as both instance and product. The index is valid only for SDL's current
// device list, and a controller without a name gets an empty one.
DIDEVICEINSTANCE DescribeJoystick(int index) {
  DIDEVICEINSTANCE d;
  SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(index);
  std::memcpy(d.guidInstance.bytes.data(), guid.data, 16);
  d.guidProduct = d.guidInstance;
  d.dwDevType = DeviceType(index);
  const char* name = SDL_JoystickNameForIndex(index);
  d.tszProductName = win32::Utf8ToAnsi(name ? name : "");
  d.tszInstanceName = d.tszProductName;
  return d;
}

// A raw SDL axis (-32768..32767) in a DirectInput range, end to end.
int32_t ScaleAxis(int16_t raw, int32_t low, int32_t high) {
  // The 64-bit span keeps wide ranges from overflowing. For -1000..1000, raw -32768 gives -1000,
  // raw 0 gives -1000 + 32768 * 2000 / 65535 = 0, and raw 32767 gives 1000.
  int64_t span = static_cast<int64_t>(high) - low;
  return static_cast<int32_t>(low + (static_cast<int64_t>(raw) + 32768) * span / 65535);
}

// Directions are hundredths of a degree clockwise from up, so right is 9000. Up is 0, which is why
// rest needs a value of its own.
uint32_t HatToPov(uint8_t hat) {
  switch (hat) {
    case SDL_HAT_UP:
      return 0;
    case SDL_HAT_RIGHTUP:
      return 4500;
    case SDL_HAT_RIGHT:
      return 9000;
    case SDL_HAT_RIGHTDOWN:
      return 13500;
    case SDL_HAT_DOWN:
      return 18000;
    case SDL_HAT_LEFTDOWN:
      return 22500;
    case SDL_HAT_LEFT:
      return 27000;
    case SDL_HAT_LEFTUP:
      return 31500;
    default:
      return kPovCentred;
  }
}

}  // namespace

// ---- devices ----

DirectInputDevice8::DirectInputDevice8(Kind kind, _SDL_Joystick* joystick, const DIDEVICEINSTANCE& instance,
                                       uint32_t joystickId)
    : kind_(kind), joystick_(joystick), instance_(instance), joystickId_(joystickId) {
  // Until SetProperty changes it, an axis spans 0..65535 and a centred one reads 32768.
  rangeMin_.fill(0);
  rangeMax_.fill(65535);
}

// The device owns the joystick handle it was given; the keyboard has none.
DirectInputDevice8::~DirectInputDevice8() {
  if (joystick_) SDL_JoystickClose(joystick_);
}

// SDL reports a failure as a negative count, which becomes 0 here. The upper limit keeps indexes
// inside the range arrays.
int DirectInputDevice8::AxisCount() const {
  if (!joystick_) return 0;
  return std::min(std::max(SDL_JoystickNumAxes(joystick_), 0), kMaxAxes);
}

// kNone fits neither kind, so a format once set can be repeated but not cleared.
HRESULT DirectInputDevice8::SetDataFormat(DataFormat format) {
  bool fits = kind_ == Kind::kKeyboard ? format == c_dfDIKeyboard : format == c_dfDIJoystick2;
  if (!fits) return DIERR_INVALIDPARAM;
  format_ = format;
  return DI_OK;
}

HRESULT DirectInputDevice8::SetCooperativeLevel(win32::HWND window, uint32_t flags) {
  bool exclusive = flags & DISCL_EXCLUSIVE, shared = flags & DISCL_NONEXCLUSIVE;
  bool foreground = flags & DISCL_FOREGROUND, background = flags & DISCL_BACKGROUND;
  // Exactly one flag of each pair must be set: 6 (non-exclusive, foreground) passes, 3 does not.
  // Only 10 (non-exclusive, background) goes without a live window.
  if (exclusive == shared || foreground == background) return DIERR_INVALIDPARAM;
  if ((foreground || exclusive) && !win32::IsWindow(window)) return DIERR_INVALIDPARAM;
  window_ = window;
  cooperativeFlags_ = flags;
  return DI_OK;
}

HRESULT DirectInputDevice8::GetCapabilities(DIDEVCAPS* caps) {
  if (!caps) return DIERR_INVALIDPARAM;
  *caps = DIDEVCAPS{};
  if (kind_ == Kind::kKeyboard) {
    caps->dwFlags = DIDC_ATTACHED;
    caps->dwDevType = DI8DEVTYPE_KEYBOARD | (kKeyboardEnhanced << 8);
    caps->dwButtons = 128;
    return DI_OK;
  }
  // A pad that has been pulled out still answers with success, only without the attached flag.
  caps->dwFlags = SDL_JoystickGetAttached(joystick_) ? DIDC_ATTACHED : 0;
  caps->dwDevType = instance_.dwDevType;
  caps->dwAxes = static_cast<uint32_t>(AxisCount());
  caps->dwButtons =
      static_cast<uint32_t>(std::min(std::max(SDL_JoystickNumButtons(joystick_), 0), kMaxButtons));
  caps->dwPOVs = static_cast<uint32_t>(std::min(std::max(SDL_JoystickNumHats(joystick_), 0), kMaxPovs));
  caps->dwFirmwareRevision = SDL_JoystickGetFirmwareVersion(joystick_);
  caps->dwHardwareRevision = SDL_JoystickGetProductVersion(joystick_);
  return DI_OK;
}

HRESULT DirectInputDevice8::GetDeviceInfo(DIDEVICEINSTANCE* info) {
  if (!info) return DIERR_INVALIDPARAM;
  *info = instance_;
  return DI_OK;
}

// Acquiring again while acquired succeeds and keeps the pending key changes. If
// SetCooperativeLevel was not called the flags are 0, so the foreground is not checked.
HRESULT DirectInputDevice8::Acquire() {
  if (format_ == DataFormat::kNone) return DIERR_INVALIDPARAM;
  if (joystick_ && !SDL_JoystickGetAttached(joystick_)) return DIERR_UNPLUGGED;
  if ((cooperativeFlags_ & DISCL_FOREGROUND) && GetForegroundWindow() != window_)
    return DIERR_OTHERAPPHASPRIO;
  // A fresh acquisition reads the keys as they are, not taps from before it.
  if (!acquired_ && kind_ == Kind::kKeyboard) detail::ForgetKeyPresses();
  acquired_ = true;
  return DI_OK;
}

HRESULT DirectInputDevice8::Unacquire() {
  if (!acquired_) return DI_NOEFFECT;
  acquired_ = false;
  return DI_OK;
}

// A loss is reported once: it clears acquired_, so later reads return DIERR_NOTACQUIRED until
// Acquire succeeds again.
HRESULT DirectInputDevice8::CheckReadable() {
  if (!acquired_) return DIERR_NOTACQUIRED;
  bool lost = (cooperativeFlags_ & DISCL_FOREGROUND) && GetForegroundWindow() != window_;
  if (joystick_ && !SDL_JoystickGetAttached(joystick_)) lost = true;
  if (lost) {
    acquired_ = false;
    return DIERR_INPUTLOST;
  }
  return DI_OK;
}

HRESULT DirectInputDevice8::Poll() {
  HRESULT hr = CheckReadable();
  if (Failed(hr)) return hr;
  // Key states arrive through the event watch, so there is nothing to refresh here.
  if (kind_ == Kind::kKeyboard) return DI_NOEFFECT;
  SDL_JoystickUpdate();
  return DI_OK;
}

HRESULT DirectInputDevice8::GetDeviceState(KeyboardState* keys) {
  if (!keys || format_ != c_dfDIKeyboard) return DIERR_INVALIDPARAM;
  // This check must precede TakeKeysDown, which uses up pending changes; a refused read would
  // otherwise lose key presses.
  HRESULT hr = CheckReadable();
  if (Failed(hr)) return hr;
  *keys = detail::TakeKeysDown();
  return DI_OK;
}

// Fills a local record and copies it out at the end, so a failed call leaves the caller's
// untouched. It does not refresh SDL's values itself; Poll does. Velocity, acceleration and force
// fields stay zero.
HRESULT DirectInputDevice8::GetDeviceState(DIJOYSTATE2* state) {
  if (!state || format_ != c_dfDIJoystick2) return DIERR_INVALIDPARAM;
  HRESULT hr = CheckReadable();
  if (Failed(hr)) return hr;
  DIJOYSTATE2 s;
  // SDL axis order maps onto this order, so axis 6 lands in the first slider.
  int32_t* axes[kMaxAxes] = {&s.lX, &s.lY, &s.lZ, &s.lRx, &s.lRy, &s.lRz, &s.rglSlider[0], &s.rglSlider[1]};
  int axisCount = AxisCount();
  for (int i = 0; i < kMaxAxes; ++i) {
    // An axis the device lacks reads as the middle of its range.
    int16_t raw = i < axisCount ? SDL_JoystickGetAxis(joystick_, i) : 0;
    *axes[i] = ScaleAxis(raw, rangeMin_[i], rangeMax_[i]);
  }
  int hats = SDL_JoystickNumHats(joystick_);
  for (int i = 0; i < kMaxPovs; ++i)
    s.rgdwPOV[i] = i < hats ? HatToPov(SDL_JoystickGetHat(joystick_, i)) : kPovCentred;
  // A negative count from SDL simply skips the loop, leaving the buttons up.
  int buttons = std::min(SDL_JoystickNumButtons(joystick_), kMaxButtons);
  for (int i = 0; i < buttons; ++i) s.rgbButtons[i] = SDL_JoystickGetButton(joystick_, i) ? 0x80 : 0;
  *state = s;
  return DI_OK;
}

HRESULT DirectInputDevice8::GetProperty(Property property, DIPROPDWORD* value) {
  if (!value || property != DIPROP_JOYSTICKID || value->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
  if (kind_ != Kind::kJoystick) return DIERR_UNSUPPORTED;
  value->dwData = joystickId_;
  return DI_OK;
}

HRESULT DirectInputDevice8::SetProperty(Property property, const DIPROPRANGE& value) {
  // The strict comparison keeps the span ScaleAxis works with above zero.
  if (property != DIPROP_RANGE || value.lMin >= value.lMax) return DIERR_INVALIDPARAM;
  if (kind_ != Kind::kJoystick) return DIERR_UNSUPPORTED;
  // Sets all eight slots, including axes the pad lacks, so those read as the middle of the new
  // range.
  if (value.dwHow == DIPH_DEVICE) {
    rangeMin_.fill(value.lMin);
    rangeMax_.fill(value.lMax);
    return DI_OK;
  }
  int axis = value.dwHow == DIPH_BYID ? AxisOfObjectId(value.dwObj) : -1;
  if (axis < 0 || axis >= AxisCount()) return DIERR_OBJECTNOTFOUND;
  rangeMin_[axis] = value.lMin;
  rangeMax_[axis] = value.lMax;
  return DI_OK;
}

HRESULT DirectInputDevice8::EnumObjects(const std::function<bool(const DIDEVICEOBJECTINSTANCE&)>& callback,
                                        uint32_t kinds) {
  if (!callback) return DIERR_INVALIDPARAM;
  // DIDFT_AXIS covers two bits and either is enough, so DIDFT_ABSAXIS alone also lists the axes.
  if (!(kinds & DIDFT_AXIS)) return DI_OK;
  for (int i = 0; i < AxisCount(); ++i) {
    DIDEVICEOBJECTINSTANCE object;
    object.dwType = AxisObjectId(i);
    // Byte offset in DIJOYSTATE2, whose first eight fields are 4-byte values: axis 2 gives 8,
    // which is lZ.
    object.dwOfs = static_cast<uint32_t>(i * 4);
    if (!callback(object)) break;
  }
  return DI_OK;
}

// ---- the DirectInput object ----

std::shared_ptr<DirectInputDevice8> DirectInput8::MakeDevice(DirectInputDevice8::Kind kind, _SDL_Joystick* joystick,
                                                             const DIDEVICEINSTANCE& instance, uint32_t joystickId) {
  return std::make_shared<DirectInputDevice8>(kind, joystick, instance, joystickId);
}

// The keyboard is made without the joystick subsystem. For a pad, the first index with the
// identity is opened, and that index becomes its joystick id. A failure leaves the caller's
// pointer as it was.
HRESULT DirectInput8::CreateDevice(const GUID& guid, std::shared_ptr<DirectInputDevice8>* device) {
  if (!device) return DIERR_INVALIDPARAM;
  if (guid == GUID_SysKeyboard) {
    DIDEVICEINSTANCE keyboard;
    keyboard.guidInstance = keyboard.guidProduct = GUID_SysKeyboard;
    keyboard.dwDevType = DI8DEVTYPE_KEYBOARD | (kKeyboardEnhanced << 8);
    keyboard.tszInstanceName = keyboard.tszProductName = "Keyboard";
    *device = MakeDevice(DirectInputDevice8::Kind::kKeyboard, nullptr, keyboard, 0);
    return DI_OK;
  }
  if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return DIERR_DEVICENOTREG;
  // Lets SDL notice pads plugged in or removed before the list is counted.
  SDL_JoystickUpdate();
  int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    DIDEVICEINSTANCE d = DescribeJoystick(i);
    if (!(d.guidInstance == guid)) continue;
    SDL_Joystick* joystick = SDL_JoystickOpen(i);
    if (!joystick) return DIERR_UNPLUGGED;
    *device = MakeDevice(DirectInputDevice8::Kind::kJoystick, joystick, d, static_cast<uint32_t>(i));
    return DI_OK;
  }
  return DIERR_DEVICENOTREG;
}

HRESULT DirectInput8::EnumDevices(uint32_t deviceClass,
                                  const std::function<bool(const DIDEVICEINSTANCE&)>& callback, uint32_t) {
  if (!callback) return DIERR_INVALIDPARAM;
  // Another class, or SDL without joystick support, counts as an empty list rather than an error.
  if (deviceClass != DI8DEVCLASS_GAMECTRL || !SDL_WasInit(SDL_INIT_JOYSTICK)) return DI_OK;
  SDL_JoystickUpdate();
  int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i)
    if (!callback(DescribeJoystick(i))) break;
  return DI_OK;
}

HRESULT DirectInput8Create(void*, uint32_t version, std::shared_ptr<DirectInput8>* out) {
  if (!out) return DIERR_INVALIDPARAM;
  *out = nullptr;
  // Newer versions are accepted: 0x0900 passes, 0x0700 does not.
  if (version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
  // StartInput does its work once and remembers the result, so further objects share one event
  // watch and a failed start stays failed.
  if (!detail::StartInput()) return DIERR_NOTINITIALIZED;
  *out = std::make_shared<DirectInput8>();
  return DI_OK;
}

}  // namespace dinput
