#include "platform/dinput/SystemInput.h"

#include "platform/dinput/EventWatch.h"

namespace dinput {
namespace {

// SDL reports five mouse buttons and a wheel on every system; the button
// swap is done by the desktop before SDL sees the buttons.
constexpr int kMouseButtons = 5;
// SDL does not tell the desktop's repeat settings; these are the usual defaults.
constexpr int kKeyboardDelay = 1;
constexpr int kKeyboardSpeed = 31;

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
    default:
      return 0;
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
