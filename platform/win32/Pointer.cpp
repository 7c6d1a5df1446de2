#include "platform/win32/Pointer.h"

#include <SDL.h>

namespace win32 {

bool GetCursorPos(POINT* point) {
  if (!point || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  *point = POINT{x, y};
  return true;
}

bool SetCursorPos(int x, int y) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  return SDL_WarpMouseGlobal(x, y) == 0;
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
