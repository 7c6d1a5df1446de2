#include "platform/dinput/SystemInput.h"

#include "platform/dinput/EventWatch.h"
#include "platform/dinput/KeyCodes.h"

namespace dinput {
namespace {

// SDL reports five mouse buttons and a wheel on every system; the button
// swap is done by the desktop before SDL sees the buttons.
constexpr int kMouseButtons = 5;
// SDL does not tell the desktop's repeat settings; these are the usual defaults.
constexpr int kKeyboardDelay = 1;
constexpr int kKeyboardSpeed = 31;

// The keyboard keys the program asks for by virtual key, with their key codes (left and right
// where the virtual key stands for both); 0 marks no second code.
struct AsyncKey {
  int virtualKey;
  uint8_t first;
  uint8_t second;
};
constexpr AsyncKey kAsyncKeys[] = {
    {0x10, DIK_LSHIFT, DIK_RSHIFT},
    {0x12, DIK_LMENU, DIK_RMENU},
    {0x1B, DIK_ESCAPE, 0},
    {0x51, DIK_Q, 0},
    {0x57, DIK_W, 0},
    {0x45, DIK_E, 0},
    {0x41, DIK_A, 0},
    {0x5D, DIK_APPS, 0},
};

}  // namespace

win32::HWND GetForegroundWindow() {
  if (!detail::StartInput()) return nullptr;
  uint32_t id = detail::FocusWindowId();
  return id ? win32::FindWindowBySdlId(id) : nullptr;
}

int16_t GetAsyncKeyState(int virtualKey) {
  int button;
  switch (virtualKey) {
    case VK_LBUTTON:
      button = 1;
      break;
    case VK_MBUTTON:
      button = 2;
      break;
    case VK_RBUTTON:
      button = 3;
      break;
    case VK_XBUTTON1:
      button = 4;
      break;
    case VK_XBUTTON2:
      button = 5;
      break;
    default: {
      for (const AsyncKey& k : kAsyncKeys) {
        if (k.virtualKey != virtualKey) continue;
        if (!detail::StartInput()) return 0;
        const KeyboardState keys = detail::KeysDown();
        const bool down = (keys[k.first] & 0x80) || (k.second && (keys[k.second] & 0x80));
        return down ? static_cast<int16_t>(0x8000) : 0;
      }
      return 0;
    }
  }
  if (!detail::StartInput()) return 0;
  return (detail::MouseButtonsDown() & (1u << (button - 1))) ? static_cast<int16_t>(0x8000) : 0;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_SWAPBUTTON:
      return 0;
    case SM_CMOUSEBUTTONS:
      return kMouseButtons;
    case SM_MOUSEWHEELPRESENT:
      return 1;
    default:
      return 0;
  }
}

int GetKeyboardDelay() { return kKeyboardDelay; }

int GetKeyboardSpeed() { return kKeyboardSpeed; }

}  // namespace dinput
