#include "platform/win32/Pointer.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/win32/ServerPointer.h"

namespace win32 {

namespace {

// The last SetCursorPos, with the states it was made from, until an event shows the pointer moved.
struct PointerWarp {
  bool pending = false;
  POINT target{};
  SDL_Window* focus = nullptr;
  POINT inWindow{};
  POINT global{};
};
PointerWarp g_pointerWarp;

struct PointerReading {
  SDL_Window* focus = nullptr;
  bool held = false;
  POINT inWindow{};
  POINT global{};
};

PointerReading ReadPointerStates() {
  PointerReading reading;
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  reading.global = POINT{x, y};
  reading.focus = SDL_GetMouseFocus();
  reading.held = SDL_GetMouseState(&x, &y) != 0;
  reading.inWindow = POINT{x, y};
  return reading;
}

// The pointer off our windows, where the X server has it. SDL's global state is only asked of the server
// again after the server's raw motion, which it need not send for every move (Xvfb sends none for a move
// made through its test extension): read as it is, it may hold where the pointer was when a box opened.
bool ServerPointer(POINT* at) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_Window* window = AnySdlWindow();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  int x = 0, y = 0;
  if (!QueryServerPointer(info.info.x11.display, &x, &y)) return false;
  *at = POINT{x, y};
  return true;
#else
  (void)at;
  return false;
#endif
}

bool SamePoint(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }

}  // namespace

POINT ChoosePointerPosition(const PointerSources& sources) {
  if (sources.warpPending && !sources.movedSinceWarp) return sources.warpTarget;
  if (!sources.overWindow) return sources.global;
  return POINT{sources.windowOrigin.x + sources.inWindow.x, sources.windowOrigin.y + sources.inWindow.y};
}

bool GetCursorPos(POINT* point) {
  if (!point || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
  const PointerReading reading = ReadPointerStates();
  PointerSources sources;
  sources.global = reading.global;
  sources.inWindow = reading.inWindow;
  // Over one of our windows its own motion tells where the pointer is, as the events the program takes
  // show it; off them the server is asked, which knows it whoever moved it.
  bool asked = false;
  if (reading.focus) {
    sources.overWindow = true;
    int x = 0, y = 0;
    SDL_GetWindowPosition(reading.focus, &x, &y);
    sources.windowOrigin = POINT{x, y};
  } else {
    asked = ServerPointer(&sources.global);
  }
  if (g_pointerWarp.pending) {
    sources.warpPending = true;
    sources.warpTarget = g_pointerWarp.target;
    // The server's answer is after any warp.
    sources.movedSinceWarp = asked || reading.focus != g_pointerWarp.focus ||
                             !SamePoint(reading.inWindow, g_pointerWarp.inWindow) ||
                             !SamePoint(reading.global, g_pointerWarp.global);
    if (sources.movedSinceWarp) g_pointerWarp.pending = false;
  }
  *point = ChoosePointerPosition(sources);
  return true;
}

bool SetCursorPos(int x, int y) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  if (SDL_WarpMouseGlobal(x, y) != 0) return false;
  // The states as the warp leaves them (SDL takes its own global state afresh at a warp): the move counts
  // until an event changes them.
  const PointerReading after = ReadPointerStates();
  g_pointerWarp = PointerWarp{true, POINT{x, y}, after.focus, after.inWindow, after.global};
  return true;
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
  *point = WindowToPicture(window, POINT{point->x - x, point->y - y - GetClientTop(window)});
  return true;
}

bool ClientToScreen(HWND window, POINT* point) {
  SDL_Window* sdl = GetSdlWindow(window);
  if (!sdl || !point) return false;
  int x = 0, y = 0;
  SDL_GetWindowPosition(sdl, &x, &y);
  const POINT at = PictureToWindow(window, *point);
  *point = POINT{at.x + x, at.y + y + GetClientTop(window)};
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
