#include "platform/win32/Pointer.h"

#include <SDL.h>

namespace win32 {

namespace {

// Where SetCursorPos put the pointer, until the move reaches the event queue: callers read the new
// place at once, as they would on Windows, while the system reports the move a little later.
struct PointerWarp {
  bool pending = false;
  POINT target;
  uint32_t ticks = 0;
};
PointerWarp g_pointerWarp;
/// A warp whose own motion never comes (it left every window) stops standing in after this long.
constexpr uint32_t kPointerWarpMilliseconds = 500;

}  // namespace

bool GetCursorPos(POINT* point) {
  if (!point || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
  if (g_pointerWarp.pending) {
    if (SDL_GetTicks() - g_pointerWarp.ticks < kPointerWarpMilliseconds) {
      *point = g_pointerWarp.target;
      return true;
    }
    g_pointerWarp.pending = false;
  }
  int x = 0, y = 0;
  // Over one of our windows its events know the pointer; the global query may answer a cached place.
  if (SDL_Window* focus = SDL_GetMouseFocus()) {
    int left = 0, top = 0;
    SDL_GetMouseState(&x, &y);
    SDL_GetWindowPosition(focus, &left, &top);
    *point = POINT{left + x, top + y};
    return true;
  }
  SDL_GetGlobalMouseState(&x, &y);
  *point = POINT{x, y};
  return true;
}

bool SetCursorPos(int x, int y) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  if (SDL_WarpMouseGlobal(x, y) != 0) return false;
  g_pointerWarp = PointerWarp{true, POINT{x, y}, SDL_GetTicks()};
  return true;
}

void NotePointerMotion(POINT screen) {
  if (g_pointerWarp.pending && screen.x == g_pointerWarp.target.x && screen.y == g_pointerWarp.target.y)
    g_pointerWarp.pending = false;
}

bool GetWindowRect(HWND window, RECT* rect) {
  SDL_Window* sdl = GetSdlWindow(window);
  if (!sdl || !rect) return false;
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(sdl, &x, &y);
  SDL_GetWindowSize(sdl, &width, &height);
  int top = 0, left = 0, bottom = 0, right = 0;
  // Not every video driver knows its borders; the client area stands in then.
  if (SDL_GetWindowBordersSize(sdl, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  *rect = RECT{x - left, y - top, x + width + right, y + height + bottom};
  return true;
}

bool ScreenToClient(HWND window, POINT* point) {
  SDL_Window* sdl = GetSdlWindow(window);
  if (!sdl || !point) return false;
  int x = 0, y = 0;
  SDL_GetWindowPosition(sdl, &x, &y);
  point->x -= x;
  point->y -= y;
  return true;
}

bool ClientToScreen(HWND window, POINT* point) {
  SDL_Window* sdl = GetSdlWindow(window);
  if (!sdl || !point) return false;
  int x = 0, y = 0;
  SDL_GetWindowPosition(sdl, &x, &y);
  point->x += x;
  point->y += y;
  return true;
}

void SetArrowCursor() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  if (SDL_Cursor* arrow = SDL_GetDefaultCursor()) SDL_SetCursor(arrow);
}

bool PtInRect(const RECT* rect, POINT point) {
  return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top && point.y < rect->bottom;
}

}  // namespace win32
