/*
 * Carries out window placement through SDL2, keeping no state of its own. Calls that take a handle
 * look up its SDL window first, and a handle without one changes nothing. SDL's window height
 * includes the menu bar's strip while callers give client sizes, so sizing goes through
 * GetClientTop, and frame or full-screen changes are passed back to the window code that keeps the
 * strip.
 */
#include "platform/win32/WindowPlace.h"

#include <SDL2/SDL.h>

#include <algorithm>

namespace win32 {

bool MoveWindow(HWND window, int x, int y, int width, int height) {
  SDL_Window* w = GetSdlWindow(window);
  if (!w) return false;
  // A width or height of zero or less moves the window and leaves its size alone. With a 22-row
  // strip, a client height of 480 asks SDL for 502.
  if (width > 0 && height > 0) SDL_SetWindowSize(w, width, height + GetClientTop(window));
  SDL_SetWindowPosition(w, x, y);
  return true;
}

bool SetWindowFramed(HWND window, bool framed) {
  SDL_Window* w = GetSdlWindow(window);
  if (!w) return false;
  SDL_SetWindowBordered(w, framed ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowAlwaysOnTop(w, framed ? SDL_FALSE : SDL_TRUE);
  NoteWindowFrame(window, framed);
  return true;
}

bool SetWindowFullscreen(HWND window, bool fullscreen) {
  SDL_Window* w = GetSdlWindow(window);
  if (!w) return false;
  const bool done = SDL_SetWindowFullscreen(w, fullscreen ? SDL_WINDOW_FULLSCREEN : 0) == 0;
  NoteWindowFullscreen(window, fullscreen);
  return done;
}

bool IsIconic(HWND window) {
  SDL_Window* w = GetSdlWindow(window);
  return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED);
}

bool IsWindowVisible(HWND window) {
  SDL_Window* w = GetSdlWindow(window);
  return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN) && !(SDL_GetWindowFlags(w) & SDL_WINDOW_HIDDEN);
}

void RestoreWindow(HWND window) {
  if (SDL_Window* w = GetSdlWindow(window)) SDL_RestoreWindow(w);
}

void MinimizeWindow(HWND window) {
  if (SDL_Window* w = GetSdlWindow(window)) SDL_MinimizeWindow(w);
}

void SetForegroundWindow(HWND window) {
  if (SDL_Window* w = GetSdlWindow(window)) SDL_RaiseWindow(w);
}

std::vector<RECT> GetMonitorRects() {
  std::vector<RECT> rects;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return rects;
  int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect r;
    // A display whose bounds cannot be read is left out, so a position in the list may differ from
    // SDL's display index.
    if (SDL_GetDisplayBounds(i, &r) == 0) rects.push_back(RECT{r.x, r.y, r.x + r.w, r.y + r.h});
  }
  return rects;
}

void FitClientToWorkArea(HWND window, int pictureWidth, int pictureHeight, int* width, int* height) {
  *width = pictureWidth;
  *height = pictureHeight;
  SDL_Window* w = GetSdlWindow(window);
  SDL_Rect area;
  if (!w || pictureWidth <= 0 || pictureHeight <= 0 || SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(w)), &area) != 0)
    return;
  int top = 0, left = 0, bottom = 0, right = 0;
  // Not every video driver knows the frame the desktop adds.
  if (SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  const int roomWidth = area.w - left - right;
  const int roomHeight = area.h - top - bottom - GetClientTop(window);
  if (roomWidth <= 0 || roomHeight <= 0 || (pictureWidth <= roomWidth && pictureHeight <= roomHeight)) return;
  // The tighter side sets the scale for both: a 1280 x 960 picture in 1200 x 720 of room gives
  // min(0.9375, 0.75), so 960 x 720. Rounding down keeps the result within the room.
  const double scale = std::min(double(roomWidth) / pictureWidth, double(roomHeight) / pictureHeight);
  *width = std::max(1, int(pictureWidth * scale));
  *height = std::max(1, int(pictureHeight * scale));
}

void CloseInputMethod() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  // Stopping ends any composition; starting again keeps plain characters coming.
  SDL_StopTextInput();
  SDL_StartTextInput();
}

}  // namespace win32
