#pragma once

#include <SDL2/SDL.h>

namespace win32_test {

// Return pressed and released, queued as the video driver queues keys: a box waiting on its own loop
// answers at once.
inline void PushReturn() {
  for (bool down : {true, false}) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = SDLK_RETURN;
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    SDL_PushEvent(&e);
  }
}

}  // namespace win32_test
