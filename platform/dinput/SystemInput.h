#pragma once
// What the system tells about input beside the devices: the foreground
// window, the mouse buttons held right now, the mouse's make-up and the
// keyboard's repeat settings.

#include <cstdint>

#include "platform/win32/Window.h"

namespace dinput {

/// Virtual keys of the mouse buttons.
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_XBUTTON1 = 0x05;
constexpr int VK_XBUTTON2 = 0x06;

/// System metrics of the mouse.
constexpr int SM_SWAPBUTTON = 23;
constexpr int SM_CMOUSEBUTTONS = 43;
constexpr int SM_MOUSEWHEELPRESENT = 75;

/// The window of this program with the keyboard focus, as SDL's focus events tell it; null when none.
win32::HWND GetForegroundWindow();
/// The high bit (0x8000) is set while the mouse button or key of a virtual key is down (the keys:
/// Shift, Alt, Escape, Q, W, E, A and Apps); 0 for other keys.
int16_t GetAsyncKeyState(int virtualKey);
/// The mouse metrics above; 0 for an unknown index.
int GetSystemMetrics(int index);
/// The keyboard repeat delay setting, 0 (shortest) to 3.
int GetKeyboardDelay();
/// The keyboard repeat speed setting, 0 (slowest) to 31.
int GetKeyboardSpeed();

}  // namespace dinput
