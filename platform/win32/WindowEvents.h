#pragma once
// The messages of the main window and how SDL's events become them: window
// close, activation (WM_ACTIVATE, then WM_ACTIVATEAPP), minimise and restore,
// repaint, keys by virtual-key code, typed characters, mouse moves, buttons
// and the wheel.

#include <cstdint>

#include "platform/win32/Message.h"

union SDL_Event;

namespace win32 {

constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_PAINT = 0x000F;
/// The session ends (a termination signal): the program closes without asking.
constexpr UINT WM_ENDSESSION = 0x0016;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_ENTERMENULOOP = 0x0211;
constexpr UINT WM_EXITMENULOOP = 0x0212;
constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
constexpr UINT WM_EXITSIZEMOVE = 0x0232;
constexpr UINT WM_IME_NOTIFY = 0x0282;

/// The wheel distance of one notch in WM_MOUSEWHEEL's high word.
constexpr int WHEEL_DELTA = 120;
/// WM_SIZE kinds.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
/// WM_ACTIVATE kinds.
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM WA_CLICKACTIVE = 2;
/// WM_SYSCOMMAND kinds the window procedure tells apart.
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_MOUSEMENU = 0xF090;
constexpr WPARAM SC_SCREENSAVE = 0xF140;
constexpr WPARAM SC_MONITORPOWER = 0xF170;
/// WM_IME_NOTIFY kinds.
constexpr WPARAM IMN_SETOPENSTATUS = 0x0008;
constexpr WPARAM IMN_OPENSTATUSWINDOW = 0x0002;

/// Virtual keys.
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_PAUSE = 0x13;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_SNAPSHOT = 0x2C;
constexpr int VK_APPS = 0x5D;
constexpr int VK_F1 = 0x70;

/// Mouse-button bits of the word parameter of mouse messages.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_MBUTTON = 0x0010;

/// A point packed into a long parameter (x low word, y high word, both signed).
inline LPARAM MakePointParam(int x, int y) {
  return static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                             static_cast<uint16_t>(x));
}
inline int PointParamX(LPARAM l) { return static_cast<int16_t>(l & 0xFFFF); }
inline int PointParamY(LPARAM l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }

/// Turns one SDL event into a main-window message for the given window's
/// events (SDL_QUIT, a SIGTERM included, becomes WM_CLOSE); false when it
/// means nothing to the program. A text event of one byte becomes WM_CHAR;
/// one of several bytes is posted as WM_CHAR messages in order instead.
bool TranslateWindowEvent(const SDL_Event& event, MSG& msg, HWND window);
/// The virtual key of an SDL key code ('A'..'Z' and '0'..'9' for letters and digits); 0 for a key the
/// window's messages do not carry.
int VirtualKey(int32_t sdlKeycode);
/// The high bit (0x8000) is set while the key of a virtual key (Shift,
/// Control, Alt, Apps and the mouse buttons) is held.
int16_t GetKeyState(int virtualKey);

}  // namespace win32
