#pragma once
// The one object that reads the keyboard, the mouse (raw input) and one game
// pad (XInput or DirectInput). Once a frame the frame step advances its input
// clock and polls it; the rest of the program reads its state arrays and
// repeat timers directly, so their order and encodings are a shared contract.
//
// Repeat timers: 0 = not down; negative = pressed or repeated in this poll,
// the magnitude being the input-clock time of the next repeat; positive =
// held, waiting for the repeat at that time. Test a press or repeat as
// timer < 0 and "down" as timer != 0.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/dinput/DirectInput.h"
#include "platform/dinput/RawInput.h"
#include "platform/win32/Window.h"

/// `DIApplication::DeviceFlags` values.
inline constexpr uint32_t kInputKeyboardSetUp = 1;
inline constexpr uint32_t kInputMouseSetUp = 2;
inline constexpr uint32_t kInputPadSetUp = 4;

/// The XInput buttons behind joystick-format buttons 0-9: A, B, X, Y, left and right shoulder, START, BACK,
/// left and right thumb.
inline constexpr std::array<uint16_t, 10> kXInputButtonMasks = {0x1000, 0x2000, 0x4000, 0x8000, 0x0100,
                                                                0x0200, 0x0010, 0x0020, 0x0040, 0x0080};
/// Bits the buttons word of `XInputPad` adds for a pressed left and right trigger.
inline constexpr uint16_t kXInputLeftTriggerBit = 0x0400;
inline constexpr uint16_t kXInputRightTriggerBit = 0x0800;
/// A trigger above this counts as pressed.
inline constexpr uint8_t kXInputTriggerThreshold = 30;
/// The pad's axis range once set.
inline constexpr int32_t kPadAxisMinimum = -1000;
inline constexpr int32_t kPadAxisMaximum = 1000;
/// A combined stick value at or beyond this counts as a pressed direction.
inline constexpr int32_t kPadAxisThreshold = 500;
/// A hat value meaning centred (low 16 bits).
inline constexpr uint32_t kHatCentred = 0xFFFFFFFFu;

/// Mouse motion and buttons: x, y, wheel (120 a notch, positive away from the user), 8 button bytes (0x80 =
/// down).
struct MouseState {
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Wheel = 0;
  /// Left, right, middle, fourth, fifth; the last three stay 0.
  std::array<uint8_t, 8> Buttons{};
};

/// What raw input gathered since the last poll.
struct RawMouseState : MouseState {};

/// The joystick record followed by the hat as a stick and the stick merged with the hat (Y positive
/// downwards).
struct PadState : dinput::DIJOYSTATE2 {
  int32_t HatX = 0;
  int32_t HatY = 0;
  int32_t CombinedX = 0;
  int32_t CombinedY = 0;
  /// Zeroes the record and centres the four hats.
  void Reset();
};

/// One XInput reading (Y positive upwards).
struct XInputReading {
  /// The XInput buttons word plus kXInputLeftTriggerBit and kXInputRightTriggerBit.
  uint16_t Buttons = 0;
  uint8_t LeftTrigger = 0;
  uint8_t RightTrigger = 0;
  int16_t LeftX = 0;
  int16_t LeftY = 0;
  int16_t RightX = 0;
  int16_t RightY = 0;
  /// The left stick merged with the d-pad, -32768..32767.
  int32_t CombinedX = 0;
  int32_t CombinedY = 0;
};

/// An XInput pad: its user index, this and the previous poll's reading, a repeat timer per button bit.
struct XInputPad {
  uint32_t UserIndex = 0;
  XInputReading Current;
  XInputReading Previous;
  std::array<double, 16> ButtonTimers{};
};

/// What a press is of, for `DIApplication::TakePress`.
enum class PressKind { kKey, kMouseButton, kPadButton };

/// Keyboard, mouse and pad input (one instance, `DIapp`).
class DIApplication {
 public:
  DIApplication();
  ~DIApplication();
  DIApplication(const DIApplication&) = delete;
  DIApplication& operator=(const DIApplication&) = delete;

  /// Creates the DirectInput object; on failure logs, destroys the global object and returns the failure.
  dinput::HRESULT Initialize(void* instance);
  /// Sets up the keyboard for the main window, reads the repeat settings and acquires it.
  dinput::HRESULT SetKeyboardDevice(win32::HWND window);
  /// Registers raw mouse input and makes up the mouse's capabilities.
  dinput::HRESULT SetMouseDevice(win32::HWND window);
  /// Chooses the pad: an XInput user index (0-3), or with 4 or more the first XInput pad, else a DirectInput
  /// one.
  dinput::HRESULT SetPadDevice(const dinput::GUID* guid, int32_t index);
  /// Sets the pad's axis range to -1000..1000.
  dinput::HRESULT SetPadRange();
  /// Acquires or releases the keyboard (flag 1) and then the DirectInput pad (flag 4) of the global object.
  static dinput::HRESULT SetAcquire(uint32_t flags, bool acquire);
  /// Reads every device once: S_OK, 1 for an unconnected XInput pad, or the failure.
  dinput::HRESULT Poll();
  /// Adds one raw-input record to the raw mouse state (WM_INPUT); returns 1.
  int OnRawInput(dinput::HRAWINPUT handle);
  /// Takes the mouse buttons afresh from the system and drops gathered motion, then polls the mouse and the
  /// pad (the keyboard's queued changes are left to the next full poll).
  dinput::HRESULT ResetMouseButtons();

  // ---- presses: each read once ----
  // A press is a key, mouse button or pad button that went down in a poll (down now, up the poll before); it
  // belongs to that poll. Every reader that acts on a press takes it here, the screen on top first: a press
  // taken is gone for the readers below it and for a frame without a poll (a repaint), and the next poll's
  // presses are new. The state arrays above stay as they are, for whoever reads what is held.

  /// Takes the press of a key (DirectInput code), mouse button (0-7) or pad button (0-127) of the latest
  /// poll: true once, for the first reader; false when there is none or it was taken. A key has no press in
  /// a poll that did not read the keyboard (the mouse reset's).
  bool TakePress(PressKind kind, int code);
  /// Whether the latest poll holds a press of this that no reader has taken, leaving it where it is: for a
  /// screen that only looks (a hidden menu) and for readers that resolve where a press lands before acting.
  bool PeekPress(PressKind kind, int code) const;
  /// Takes every press of the latest poll: a screen over the readers below holds the poll's input (an
  /// active list menu, a hidden message window shown again by a key).
  void TakePoll();
  /// Whether a screen took the latest poll whole (a mouse reset's poll within the frame keeps it so).
  bool PollTaken() const;
  /// The wheel's turn in the latest poll, once; 0 once taken.
  int32_t TakeWheel();

  /// Made by `Initialize`.
  std::shared_ptr<dinput::DirectInput8> DirectInput;
  /// The keyboard, or null.
  std::shared_ptr<dinput::DirectInputDevice8> KeyboardDevice;
  /// Exists once `SetMouseDevice` succeeded.
  std::unique_ptr<RawMouseState> RawMouse;
  /// A DirectInput pad, or null.
  std::shared_ptr<dinput::DirectInputDevice8> PadDevice;
  /// kInputKeyboardSetUp, kInputMouseSetUp, kInputPadSetUp.
  uint32_t DeviceFlags = 0;
  /// +1 per poll, skipping 0.
  int32_t PollCounter = 1;
  /// A mouse button byte changed; the message loop takes it and runs one more frame.
  bool InputChanged = false;
  /// Raw-mouse buttons pressed since the last poll, and those of them released before it: a click that
  /// goes down and up within one frame still reads as down for one poll.
  uint8_t UnpolledPresses = 0;
  uint8_t PendingReleases = 0;
  /// The module handle given to `Initialize`.
  void* Instance = nullptr;
  /// The main window, stored by each device set-up.
  win32::HWND Window = nullptr;
  /// The keyboard's capabilities.
  dinput::DIDEVCAPS KeyboardCaps;
  /// Key states by DirectInput key code, bit 7 = down.
  dinput::KeyboardState Keyboard{};
  /// The key states one poll earlier.
  dinput::KeyboardState KeyboardPrevious{};
  /// First auto-repeat delay and later interval, seconds.
  double RepeatDelay = 0;
  /// Later auto-repeat interval, seconds.
  double RepeatInterval = 0;
  /// Advanced by the frame step by each frame's time; the repeat timers count in it.
  double InputClock = 0;
  /// Made up from the system's mouse metrics.
  dinput::DIDEVCAPS MouseCaps;
  /// The system swaps the left and right buttons.
  int32_t SwapButtons = 0;
  /// 120 with a wheel, else 0.
  int32_t WheelNotch = 0;
  /// WheelNotch / 2.
  int32_t WheelHalfNotch = 0;
  /// WheelHalfNotch - 1, not below 0.
  int32_t WheelRest = 0;
  /// This poll's mouse (left and right exchanged when the buttons are swapped).
  MouseState Mouse;
  /// The mouse one poll earlier.
  MouseState MousePrevious;
  /// The pad's capabilities (made up for XInput).
  dinput::DIDEVCAPS PadCaps;
  /// The caps' button count.
  uint32_t PadButtonsUsed = 0;
  /// The pad's axis range (-1000..1000 once `SetPadRange` succeeded).
  int32_t AxisMinimum = 0;
  /// See AxisMinimum.
  int32_t AxisMaximum = 0;
  /// This poll's pad.
  PadState Pad;
  /// The pad one poll earlier.
  PadState PadPrevious;
  /// A combined stick value at or beyond this is a pressed direction.
  int32_t AxisThreshold = kPadAxisThreshold;
  /// An XInput pad, or null.
  std::unique_ptr<XInputPad> XPad;
  /// Repeat timer per key code.
  std::array<double, 256> KeyTimers{};
  /// Repeat timer per mouse button.
  std::array<double, 8> MouseButtonTimers{};
  /// Repeat timer per joystick-format button.
  std::array<double, 128> PadButtonTimers{};
  /// Combined stick X negative, X positive, Y negative, Y positive.
  std::array<double, 4> DirectionTimers{};

 private:
  /// As `Poll`, for the devices of `devices` (kInput*SetUp flags) among those set up.
  dinput::HRESULT PollDevices(uint32_t devices);
  dinput::HRESULT AcquireDevice(dinput::DirectInputDevice8& device, bool acquire);
  dinput::HRESULT SetXInputPad(uint32_t userIndex);
  dinput::HRESULT SetDirectInputPad(const dinput::GUID* guid);
  void ReadPadHat();
  void UpdateTimers();

  /// The poll each press was taken in (0: none yet), by key code, mouse button and pad button.
  std::array<int32_t, 256> keyTaken_{};
  std::array<int32_t, 8> mouseTaken_{};
  std::array<int32_t, 128> padTaken_{};
  /// The poll a screen took whole, the poll whose wheel turn was taken, and the poll that left the keyboard
  /// unread (0: none).
  int32_t pollTaken_ = 0;
  int32_t wheelTaken_ = 0;
  int32_t keysUnread_ = 0;
};

/// The input object; null before `CreateDIApplication`, when DirectInput could not be created, and after
/// destruction.
extern std::unique_ptr<DIApplication> DIapp;

/// The one input lock (recursive); the window procedure, the re-acquire timer and the display-mode switch
/// take it too.
std::recursive_mutex& InputLock();
/// Replaces the global object with a new one and initialises it; E_OUTOFMEMORY when it cannot be made.
dinput::HRESULT CreateDIApplication(void* instance);
/// Destroys the global object under the input lock.
void DestroyDIApplication();

/// Merges a stick with a hat read as a stick, within [minimum, maximum].
std::pair<int32_t, int32_t> CombineStickAndHat(int32_t stickX, int32_t stickY, int32_t hatX, int32_t hatY,
                                               int32_t minimum, int32_t maximum);
/// Fills a reset joystick record from an XInput reading.
void ConvertXInputToPadState(const XInputReading& reading, int32_t minimum, int32_t maximum, PadState* pad);
/// The name of a device type byte for the log ("game pad", "unknown", …).
const char* DeviceTypeName(uint32_t typeByte);
