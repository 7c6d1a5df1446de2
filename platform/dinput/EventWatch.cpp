#include "platform/dinput/EventWatch.h"

#include <SDL.h>

#include <array>
#include <deque>
#include <mutex>

#include "platform/dinput/KeyCodes.h"
#include "platform/dinput/RawInput.h"
#include "platform/win32/MenuBar.h"

namespace dinput::detail {
namespace {

struct Tracked {
  std::mutex lock;
  KeyboardState keys{};
  // What the keyboard's reads have reported, and each key's changes since: a read takes at most one change
  // of a key, so a tap that goes down and up between two reads, or the same key tapped in two frames
  // running, reads as down and then as up, and no press is lost on a slow frame.
  KeyboardState reported{};
  std::array<std::deque<uint8_t>, 256> changes;
  uint32_t buttons = 0;
  uint32_t focusWindowId = 0;
  // A window came to the foreground and no acquisition has followed yet: the keys tapped since are the
  // player's first to it (the program acquires a moment later, after a message or a timer).
  bool focusFresh = false;
  // The menu bar held the keys (its menu was open) and has let them go, and a key came since: the program
  // takes the keyboard back a moment after the menu closes, and the keys tapped since are the player's.
  bool barHeld = false;
  bool keysAfterBar = false;
};

void ForgetChanges(Tracked& t) {
  for (std::deque<uint8_t>& changes : t.changes) changes.clear();
  t.reported = t.keys;
}

Tracked& State() {
  static Tracked tracked;
  return tracked;
}

int Watch(void*, SDL_Event* event) {
  if (event) WatchEvent(*event);
  return 1;
}

}  // namespace

bool StartInput() {
  static const bool started = [] {
    // Whether the program is in the foreground is decided above this layer;
    // pads are read as XInput reads them, focus or not.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
    // Without pad support the keyboard and mouse still work.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
      SDL_Window* focus = SDL_GetKeyboardFocus();
      State().focusWindowId = focus ? SDL_GetWindowID(focus) : 0;
    }
    SDL_AddEventWatch(Watch, nullptr);
    return true;
  }();
  return started;
}

void WatchEvent(const SDL_Event& event) {
  Tracked& t = State();
  if (win32::MenuBarOwnsEvent(event)) {  // what the menu bar takes never reaches the game
    std::lock_guard guard(t.lock);
    t.barHeld = true;
    return;
  }
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      uint8_t code = ScancodeToKeyCode(event.key.keysym.scancode);
      if (code == 0) return;
      std::lock_guard guard(t.lock);
      if (t.barHeld) t.keysAfterBar = true;
      t.keys[code] = event.type == SDL_KEYDOWN ? 0x80 : 0;
      t.changes[code].push_back(t.keys[code]);
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (event.button.button >= 1 && event.button.button <= 32) {
        uint32_t bit = 1u << (event.button.button - 1);
        std::lock_guard guard(t.lock);
        if (event.type == SDL_MOUSEBUTTONDOWN)
          t.buttons |= bit;
        else
          t.buttons &= ~bit;
      }
      RecordRawInput(event);
      return;
    }
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL:
      RecordRawInput(event);
      return;
    case SDL_WINDOWEVENT: {
      std::lock_guard guard(t.lock);
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        t.focusWindowId = event.window.windowID;
        ForgetChanges(t);
        t.focusFresh = true;
      } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && t.focusWindowId == event.window.windowID) {
        t.focusWindowId = 0;
        t.focusFresh = false;
      }
      return;
    }
    default:
      return;
  }
}

KeyboardState KeysDown() {
  std::lock_guard guard(State().lock);
  return State().keys;
}

KeyboardState TakeKeysDown() {
  Tracked& t = State();
  std::lock_guard guard(t.lock);
  for (size_t i = 0; i < t.changes.size(); ++i) {
    std::deque<uint8_t>& changes = t.changes[i];
    while (!changes.empty()) {
      const uint8_t state = changes.front();
      changes.pop_front();
      if (state != t.reported[i]) {
        t.reported[i] = state;
        break;
      }
    }
  }
  return t.reported;
}

void ForgetKeyPresses() {
  Tracked& t = State();
  std::lock_guard guard(t.lock);
  const bool keep = t.focusFresh || t.keysAfterBar;
  t.focusFresh = t.barHeld = t.keysAfterBar = false;
  if (!keep) ForgetChanges(t);
}

uint32_t MouseButtonsDown() {
  std::lock_guard guard(State().lock);
  return State().buttons;
}

uint32_t FocusWindowId() {
  std::lock_guard guard(State().lock);
  return State().focusWindowId;
}

}  // namespace dinput::detail
