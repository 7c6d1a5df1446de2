#pragma once
// DirectInput 8-shaped devices over SDL: the system keyboard (key states from
// the key events SDL queues, by DirectInput key code) and game controllers
// (SDL joysticks in the `c_dfDIJoystick2` format). Plain objects, not COM.
// Devices opened for the foreground lose their acquisition when their window
// leaves the foreground, as DirectInput's do.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/dinput/DInputTypes.h"
#include "platform/win32/Window.h"

struct _SDL_Joystick;

namespace dinput {

/// The version DirectInput8Create expects.
constexpr uint32_t DIRECTINPUT_VERSION = 0x0800;

/// Device properties.
enum Property { DIPROP_JOYSTICKID, DIPROP_RANGE };

/// One input device. The reading calls are virtual so that a device can stand in for one the system
/// refuses (unplugged, taken by another program) where no real device does that on cue.
class DirectInputDevice8 {
 public:
  /// What the device reads.
  enum class Kind { kKeyboard, kJoystick };

  DirectInputDevice8(Kind kind, _SDL_Joystick* joystick, const DIDEVICEINSTANCE& instance,
                     uint32_t joystickId);
  virtual ~DirectInputDevice8();
  DirectInputDevice8(const DirectInputDevice8&) = delete;
  DirectInputDevice8& operator=(const DirectInputDevice8&) = delete;

  /// Chooses the record GetDeviceState fills; the keyboard takes only the keyboard format, a joystick only
  /// the joystick one.
  HRESULT SetDataFormat(DataFormat format);
  /// Exclusive or not, foreground or background, for a window (a foreground level needs a live window).
  HRESULT SetCooperativeLevel(win32::HWND window, uint32_t flags);
  /// The device's capabilities.
  HRESULT GetCapabilities(DIDEVCAPS* caps);
  /// The device's identity and names.
  HRESULT GetDeviceInfo(DIDEVICEINSTANCE* info);
  /// Starts reading; DIERR_OTHERAPPHASPRIO while a foreground device's window is not in the foreground,
  /// DIERR_UNPLUGGED for a pad gone.
  virtual HRESULT Acquire();
  /// Stops reading; DI_NOEFFECT when not acquired.
  HRESULT Unacquire();
  /// Brings the device's state up to date; DIERR_NOTACQUIRED or DIERR_INPUTLOST when it cannot be read.
  virtual HRESULT Poll();
  /// The key states (keyboard format).
  virtual HRESULT GetDeviceState(KeyboardState* keys);
  /// The joystick record (joystick format).
  virtual HRESULT GetDeviceState(DIJOYSTATE2* state);
  /// DIPROP_JOYSTICKID of the whole device.
  HRESULT GetProperty(Property property, DIPROPDWORD* value);
  /// DIPROP_RANGE of one axis (by id) or of every axis (the device).
  virtual HRESULT SetProperty(Property property, const DIPROPRANGE& value);
  /// Calls back for each object of the kinds asked (axes only here) while the callback answers true.
  HRESULT EnumObjects(const std::function<bool(const DIDEVICEOBJECTINSTANCE&)>& callback, uint32_t kinds);

  /// True while acquired.
  bool IsAcquired() const { return acquired_; }
  /// The window and flags of the cooperative level.
  win32::HWND CooperativeWindow() const { return window_; }
  uint32_t CooperativeFlags() const { return cooperativeFlags_; }
  /// The range of an axis (0-7) as DIPROP_RANGE set it.
  std::pair<int32_t, int32_t> AxisRange(int axis) const { return {rangeMin_[axis], rangeMax_[axis]}; }

 private:
  HRESULT CheckReadable();
  int AxisCount() const;

  Kind kind_;
  _SDL_Joystick* joystick_ = nullptr;
  DIDEVICEINSTANCE instance_;
  uint32_t joystickId_ = 0;
  DataFormat format_ = DataFormat::kNone;
  win32::HWND window_ = nullptr;
  uint32_t cooperativeFlags_ = 0;
  bool acquired_ = false;
  std::array<int32_t, 8> rangeMin_{};
  std::array<int32_t, 8> rangeMax_{};
};

/// The DirectInput object: makes devices and lists game controllers.
class DirectInput8 {
 public:
  virtual ~DirectInput8() = default;
  /// Makes the device of an identity: GUID_SysKeyboard or a game controller's instance identity.
  HRESULT CreateDevice(const GUID& guid, std::shared_ptr<DirectInputDevice8>* device);
  /// Calls back for each device of a class (DI8DEVCLASS_GAMECTRL) while the callback answers true.
  HRESULT EnumDevices(uint32_t deviceClass, const std::function<bool(const DIDEVICEINSTANCE&)>& callback,
                      uint32_t flags);

 protected:
  /// Makes the device object of a found device; the one place a stand-in device can come from.
  virtual std::shared_ptr<DirectInputDevice8> MakeDevice(DirectInputDevice8::Kind kind, _SDL_Joystick* joystick,
                                                         const DIDEVICEINSTANCE& instance, uint32_t joystickId);
};

/// Makes the DirectInput object; fails when the version is older than 0x0800 or SDL's events cannot start.
HRESULT DirectInput8Create(void* instance, uint32_t version, std::shared_ptr<DirectInput8>* out);

}  // namespace dinput
