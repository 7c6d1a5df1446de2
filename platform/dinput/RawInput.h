#pragma once
// Raw mouse input shaped like the Win32 calls: a registered mouse makes every
// SDL mouse event a record behind a handle and posts WM_INPUT with that
// handle to the window thread's queue; the window procedure reads the record
// with GetRawInputData. Records sizes are counted as the 32-bit layout
// counts them (a mouse record is 40 bytes).

#include <cstdint>

#include "platform/win32/Message.h"

union SDL_Event;

namespace dinput {

/// The raw-input message; its long parameter is the record's handle.
constexpr win32::UINT WM_INPUT = 0x00FF;
/// A raw-input record's handle.
using HRAWINPUT = win32::LPARAM;

/// Record kinds.
constexpr uint32_t RIM_TYPEMOUSE = 0;
/// GetRawInputData: the whole record.
constexpr uint32_t RID_INPUT = 0x10000003;
/// Registration flag: remove the registration.
constexpr uint32_t RIDEV_REMOVE = 0x00000001;
/// The generic desktop usage page and its mouse usage.
constexpr uint16_t HID_USAGE_PAGE_GENERIC = 0x01;
constexpr uint16_t HID_USAGE_GENERIC_MOUSE = 0x02;

/// Mouse button flags of a record.
constexpr uint16_t RI_MOUSE_LEFT_BUTTON_DOWN = 0x0001;
constexpr uint16_t RI_MOUSE_LEFT_BUTTON_UP = 0x0002;
constexpr uint16_t RI_MOUSE_RIGHT_BUTTON_DOWN = 0x0004;
constexpr uint16_t RI_MOUSE_RIGHT_BUTTON_UP = 0x0008;
constexpr uint16_t RI_MOUSE_MIDDLE_BUTTON_DOWN = 0x0010;
constexpr uint16_t RI_MOUSE_MIDDLE_BUTTON_UP = 0x0020;
constexpr uint16_t RI_MOUSE_BUTTON_4_DOWN = 0x0040;
constexpr uint16_t RI_MOUSE_BUTTON_4_UP = 0x0080;
constexpr uint16_t RI_MOUSE_BUTTON_5_DOWN = 0x0100;
constexpr uint16_t RI_MOUSE_BUTTON_5_UP = 0x0200;
constexpr uint16_t RI_MOUSE_WHEEL = 0x0400;
/// Motion flag: relative motion.
constexpr uint16_t MOUSE_MOVE_RELATIVE = 0;

/// One registration.
struct RAWINPUTDEVICE {
  uint16_t usUsagePage = 0;
  uint16_t usUsage = 0;
  uint32_t dwFlags = 0;
  win32::HWND hwndTarget = nullptr;
};

/// A record's header.
struct RAWINPUTHEADER {
  uint32_t dwType = RIM_TYPEMOUSE;
  uint32_t dwSize = 0;
  uintptr_t hDevice = 0;
  win32::WPARAM wParam = 0;
};

/// A mouse record.
struct RAWMOUSE {
  uint16_t usFlags = MOUSE_MOVE_RELATIVE;
  uint16_t usButtonFlags = 0;
  uint16_t usButtonData = 0;  ///< the wheel motion (signed) with RI_MOUSE_WHEEL
  uint32_t ulRawButtons = 0;
  int32_t lLastX = 0;
  int32_t lLastY = 0;
  uint32_t ulExtraInformation = 0;
};

/// One raw-input record.
struct RAWINPUT {
  RAWINPUTHEADER header;
  RAWMOUSE mouse;
};

/// The size of a mouse record.
constexpr uint32_t kRawMouseRecordSize = 40;
/// The size of a record header.
constexpr uint32_t kRawInputHeaderSize = 16;

/// Registers or (with RIDEV_REMOVE) removes raw input; only the generic mouse is known. False on
/// bad arguments or when SDL's events cannot start (GetLastError then says which).
bool RegisterRawInputDevices(const RAWINPUTDEVICE* devices, uint32_t count);
/// The error of the last failed raw-input call of this thread (a Win32 error number).
uint32_t GetLastError();
/// With data null: stores the record's size in `size` and returns 0. Otherwise copies the
/// record when `size` is large enough and returns its size; (uint32_t)-1 for an unknown or
/// expired handle, a bad command or a too small size.
uint32_t GetRawInputData(HRAWINPUT handle, uint32_t command, RAWINPUT* data, uint32_t* size);

}  // namespace dinput

namespace dinput::detail {
/// Turns a mouse event into a record and posts WM_INPUT, while the mouse is registered.
void RecordRawInput(const SDL_Event& event);
}  // namespace dinput::detail
