#include "platform/dinput/EventWatch.h"

#include <SDL.h>

#include <array>
#include <deque>
#include <mutex>

#include "platform/dinput/KeyCodes.h"
#include "platform/dinput/RawInput.h"
#include "platform/win32/DialogWindow.h"
#include "platform/win32/MenuBar.h"

namespace dinput::detail {
namespace {

// A key's change, with its place in the order the watch saw the events.
struct KeyChange {
  uint64_t sequence = 0;
  uint8_t state = 0;
};

struct Tracked {
  std::mutex lock;
  KeyboardState keys{};
  // What the keyboard's reads have reported, and each key's changes since: a read takes at most one change
  // of a key, so a tap that goes down and up between two reads, or the same key tapped in two frames
  // running, reads as down and then as up, and no press is lost on a slow frame.
  KeyboardState reported{};
  std::array<std::deque<KeyChange>, 256> changes;
  uint64_t nextSequence = 1;
  // Where the keyboard last came back to the game from another holder (the window came to the foreground,
  // the menu bar let go of the keys) since the last acquisition; 0 when it has not. An acquisition forgets
  // only the changes before it: the program acquires a moment later, and the keys tapped in that moment
  // are the player's.
  uint64_t handedBack = 0;
  uint64_t barLetGo = 0;  // the menu bar's count of letting go of the keys, as the last event saw it
  uint32_t buttons = 0;
  uint32_t focusWindowId = 0;
};

// Drops each key's changes before the cut; the key then reads as it was at the cut.
void ForgetChangesBefore(Tracked& t, uint64_t cut) {
  for (size_t i = 0; i < t.changes.size(); ++i) {
    std::deque<KeyChange>& changes = t.changes[i];
    while (!changes.empty() && changes.front().sequence < cut) {
      t.reported[i] = changes.front().state;
      changes.pop_front();
    }
  }
}

void HandBack(Tracked& t) { t.handedBack = t.nextSequence; }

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

namespace {

// The events the window's thread takes from the system: the only ones the watch reads. SDL runs the watch on
// the thread that pushes an event, and a worker posting a message pushes one of its own (a movie's with each
// event it posts); the menu bar's state is the window thread's, which such a worker must not read.
bool InputOrWindowEvent(uint32_t type) {
  switch (type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_WINDOWEVENT:
      return true;
    default:
      return false;
  }
}

}  // namespace

void WatchEvent(const SDL_Event& event) {
  if (!InputOrWindowEvent(event.type)) return;
  Tracked& t = State();
  const bool barTakes = win32::MenuBarOwnsEvent(event);
  {
    // The bar let go of the keys before this event (an Escape that closes its menu, right behind it).
    const uint64_t letGo = win32::MenuBarKeysLetGo();
    std::lock_guard guard(t.lock);
    if (letGo != t.barLetGo) HandBack(t);
    t.barLetGo = letGo;
  }
  // What the menu bar or a box takes never reaches the game.
  if (barTakes || win32::BoxTakesEvent(event)) return;
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      uint8_t code = ScancodeToKeyCode(event.key.keysym.scancode);
      if (code == 0) return;
      std::lock_guard guard(t.lock);
      t.keys[code] = event.type == SDL_KEYDOWN ? 0x80 : 0;
      t.changes[code].push_back(KeyChange{t.nextSequence++, t.keys[code]});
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
        HandBack(t);
      } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && t.focusWindowId == event.window.windowID) {
        t.focusWindowId = 0;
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
    std::deque<KeyChange>& changes = t.changes[i];
    while (!changes.empty()) {
      const uint8_t state = changes.front().state;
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
  ForgetChangesBefore(t, t.handedBack ? t.handedBack : t.nextSequence);
  t.handedBack = 0;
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
