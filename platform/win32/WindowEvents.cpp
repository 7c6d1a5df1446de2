#include "platform/win32/WindowEvents.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "platform/win32/CodePage.h"
#include "platform/win32/ImGuiDialog.h"
#include "platform/win32/MenuBar.h"
#include "platform/win32/Window.h"
#include "platform/win32/WindowPlace.h"

namespace win32 {

int VirtualKey(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return static_cast<int>(VK_RETURN);
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_APPLICATION: return VK_APPS;
    default: return 0;
  }
}

namespace {

WPARAM MouseButtons(uint32_t state) {
  WPARAM w = 0;
  if (state & SDL_BUTTON_LMASK) w |= MK_LBUTTON;
  if (state & SDL_BUTTON_RMASK) w |= MK_RBUTTON;
  if (state & SDL_BUTTON_MMASK) w |= MK_MBUTTON;
  return w;
}

// A focus gained with a mouse button pressed (or its press still waiting in the queue) came from a click.
bool ActivatedByClick() {
  if (SDL_GetMouseState(nullptr, nullptr) & (SDL_BUTTON_LMASK | SDL_BUTTON_RMASK | SDL_BUTTON_MMASK))
    return true;
  SDL_Event pending;
  return SDL_PeepEvents(&pending, 1, SDL_PEEKEVENT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONDOWN) > 0;
}

}  // namespace

namespace {

// The rows of the menu bar are the frame's, not the client area's: the strip above a framed window's client
// area, or the rows the bar covers while it is shown over a full screen.
int MenuRows(HWND window) { return std::max(GetClientTop(window), HasMenu(window) ? kMenuBarHeight : 0); }

// A point of the window (its own pixels, the strip included) as the client area's point in the picture's
// pixels, packed: where the window's size is not the picture's, the picture is stretched over it.
LPARAM ClientPoint(HWND window, int x, int y) {
  const POINT at = WindowToPicture(window, POINT{x, y - GetClientTop(window)});
  return MakePointParam(at.x, at.y);
}

}  // namespace

bool TranslateWindowEvent(const SDL_Event& event, MSG& msg, HWND window) {
  msg = MSG{window, WM_NULL, 0, 0};
  if (ImGuiDialogEvent(event)) return false;  // a dialog over the window took it
  if (MenuBarEvent(event)) return false;  // the menu bar took it
  switch (event.type) {
    // Only a termination signal makes this event (the window's own close box arrives as the window's
    // close event): the session ends, and nothing is asked.
    case SDL_QUIT:
      msg.message = WM_ENDSESSION;
      msg.wParam = 1;
      return true;
    case SDL_WINDOWEVENT:
      if (FindWindowBySdlId(event.window.windowID) != window) return false;
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: msg.message = WM_CLOSE; return true;
        // WM_ACTIVATE goes first, so the window knows an activating click before the click arrives.
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          PostMessage(window, WM_ACTIVATE, ActivatedByClick() ? WA_CLICKACTIVE : WA_ACTIVE, 0);
          msg.message = WM_ACTIVATEAPP;
          msg.wParam = 1;
          return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          PostMessage(window, WM_ACTIVATE, WA_INACTIVE, 0);
          msg.message = WM_ACTIVATEAPP;
          msg.wParam = 0;
          return true;
        case SDL_WINDOWEVENT_MINIMIZED: msg.message = WM_SIZE; msg.wParam = SIZE_MINIMIZED; return true;
        case SDL_WINDOWEVENT_RESTORED: msg.message = WM_SIZE; msg.wParam = SIZE_RESTORED; return true;
        // A size changed from outside (by the desktop, or another program) is a restored window's new size.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          if (IsIconic(window)) return false;
          msg.message = WM_SIZE;
          msg.wParam = SIZE_RESTORED;
          return true;
        case SDL_WINDOWEVENT_EXPOSED: msg.message = WM_PAINT; return true;
        case SDL_WINDOWEVENT_LEAVE: msg.message = WM_NCMOUSEMOVE; return true;
        default: return false;
      }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      int vk = VirtualKey(event.key.keysym.sym);
      if (!vk) return false;
      bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
      if (event.type == SDL_KEYDOWN)
        msg.message = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
      else
        msg.message = alt ? WM_SYSKEYUP : WM_KEYUP;
      msg.wParam = static_cast<WPARAM>(vk);
      msg.lParam = event.key.repeat ? (1 << 30) : 0;
      msg.keyMods = event.key.keysym.mod & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT);
      return true;
    }
    case SDL_TEXTINPUT: {
      std::string cp932 = Utf8ToAnsi(event.text.text);
      if (cp932.empty()) return false;
      if (cp932.size() == 1) {
        msg.message = WM_CHAR;
        msg.wParam = static_cast<uint8_t>(cp932[0]);
        return true;
      }
      // Several bytes keep their order as posted messages.
      for (char c : cp932) PostMessage(window, WM_CHAR, static_cast<uint8_t>(c), 0);
      return false;
    }
    // Mouse points are the client area's, below the menu bar's strip; the strip is the frame's.
    case SDL_MOUSEMOTION: {
      msg.wParam = MouseButtons(event.motion.state);
      // A drag that began in the client area follows the pointer out of it, as a captured mouse does.
      msg.message = event.motion.y < MenuRows(window) && !msg.wParam ? WM_NCMOUSEMOVE : WM_MOUSEMOVE;
      msg.lParam = ClientPoint(window, event.motion.x, event.motion.y);
      return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      bool down = event.type == SDL_MOUSEBUTTONDOWN;
      switch (event.button.button) {
        case SDL_BUTTON_LEFT: msg.message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
        case SDL_BUTTON_RIGHT: msg.message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        case SDL_BUTTON_MIDDLE: msg.message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        default: return false;
      }
      // A press on the strip is the frame's; a release anywhere ends what a press in the client began.
      if (down && event.button.y < MenuRows(window)) return false;
      msg.wParam = MouseButtons(SDL_GetMouseState(nullptr, nullptr));
      msg.lParam = ClientPoint(window, event.button.x, event.button.y);
      return true;
    }
    case SDL_MOUSEWHEEL: {
      // Another window's wheel (a tool window) is not the main window's.
      if (event.wheel.windowID != 0 && FindWindowBySdlId(event.wheel.windowID) != window) return false;
      int notches = event.wheel.y;
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      if (notches == 0) return false;
      // Away from the user is positive, a notch is WHEEL_DELTA, as the high word of the first parameter.
      const int distance = std::clamp(notches * WHEEL_DELTA, -32768, 32767);
      int x = 0, y = 0;
      const uint32_t buttons = SDL_GetMouseState(&x, &y);
      if (y < MenuRows(window)) return false;
      msg.message = WM_MOUSEWHEEL;
      msg.wParam = (static_cast<WPARAM>(static_cast<uint16_t>(static_cast<int16_t>(distance))) << 16) |
                   MouseButtons(buttons);
      msg.lParam = ClientPoint(window, x, y);
      return true;
    }
    default:
      return false;
  }
}

int16_t GetKeyState(int virtualKey) {
  // A key tapped with Ctrl held inside one frame is handled after Ctrl is up again: the modifiers
  // are read as they were at the key message being handled.
  const int32_t taken = TakenKeyMods();
  const int mod = taken >= 0 ? taken : SDL_GetModState();
  bool held = false;
  switch (virtualKey) {
    case VK_SHIFT: held = mod & KMOD_SHIFT; break;
    case VK_CONTROL: held = mod & KMOD_CTRL; break;
    case VK_MENU: held = mod & KMOD_ALT; break;
    case VK_APPS: {
      const uint8_t* keys = SDL_GetKeyboardState(nullptr);
      held = keys && keys[SDL_SCANCODE_APPLICATION];
      break;
    }
    default: break;
  }
  return held ? static_cast<int16_t>(0x8000) : 0;
}

}  // namespace win32
