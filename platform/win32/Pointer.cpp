#include "platform/win32/Pointer.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/win32/ServerPointer.h"

namespace win32 {

namespace {

// The program's warps and the motions that showed them, fed by every motion event as SDL takes it from the
// display server, so that none is missed when several come between two readings.
PointerTrail g_pointerTrail;

int WatchMotion(void*, SDL_Event* event) {
  if (event->type != SDL_MOUSEMOTION) return 1;
  SDL_Window* window = SDL_GetWindowFromID(event->motion.windowID);
  if (!window) return 1;
  int x = 0, y = 0;
  SDL_GetWindowPosition(window, &x, &y);
  g_pointerTrail.Moved(POINT{x + event->motion.x, y + event->motion.y});
  return 1;
}

struct PointerReading {
  SDL_Window* focus = nullptr;
  POINT inWindow{};
  POINT global{};
};

PointerReading ReadPointerStates() {
  PointerReading reading;
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  reading.global = POINT{x, y};
  reading.focus = SDL_GetMouseFocus();
  SDL_GetMouseState(&x, &y);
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

void PointerTrail::Warped(POINT at) {
  if (unshown_.size() == kUnshownLimit) unshown_.pop_front();
  unshown_.push_back(at);
  target_ = last_ = at;
  warped_ = true;
  playerMoved_ = false;
}

void PointerTrail::Moved(POINT at) {
  for (auto warp = unshown_.begin(); warp != unshown_.end(); ++warp) {
    if (!SamePoint(*warp, at)) continue;
    unshown_.erase(unshown_.begin(), warp + 1);
    last_ = unshown_.empty() ? at : target_;
    return;
  }
  PlayerMoved(at);
}

void PointerTrail::Asked(POINT at) {
  if (!SamePoint(at, last_)) PlayerMoved(at);
}

void PointerTrail::PlayerMoved(POINT at) {
  // The server made every warp before this move: none of them is still to show.
  unshown_.clear();
  last_ = at;
  playerMoved_ = true;
}

POINT ChoosePointerPosition(const PointerSources& sources) {
  if (sources.warpPending) return sources.warpTarget;
  if (!sources.overWindow) return sources.global;
  return POINT{sources.windowOrigin.x + sources.inWindow.x, sources.windowOrigin.y + sources.inWindow.y};
}

bool PointerPlacedByProgram() {
  // The server has every move made so far, the player's too, before SDL's events show them: asked now, a
  // move the events have yet to bring is not taken for the program's (nor overtaken by a warp made on this
  // answer).
  POINT at;
  if (g_pointerTrail.ProgramPlaced() && ServerPointer(&at)) g_pointerTrail.Asked(at);
  return g_pointerTrail.ProgramPlaced();
}

bool GetCursorPos(POINT* point) {
  if (!point || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
  const PointerReading reading = ReadPointerStates();
  PointerSources sources;
  sources.global = reading.global;
  sources.inWindow = reading.inWindow;
  // Over one of our windows its own motion tells where the pointer is, as the events the program takes
  // show it; off them the server is asked, which knows it whoever moved it (and has made every warp).
  if (reading.focus) {
    sources.overWindow = true;
    int x = 0, y = 0;
    SDL_GetWindowPosition(reading.focus, &x, &y);
    sources.windowOrigin = POINT{x, y};
  } else if (ServerPointer(&sources.global)) {
    g_pointerTrail.Asked(sources.global);
  }
  sources.warpPending = g_pointerTrail.Pending();
  sources.warpTarget = g_pointerTrail.Target();
  *point = ChoosePointerPosition(sources);
  return true;
}

bool SetCursorPos(int x, int y) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  // Watched from the first warp on (again after a restart of the events, which forgets their watches).
  SDL_DelEventWatch(WatchMotion, nullptr);
  SDL_AddEventWatch(WatchMotion, nullptr);
  if (SDL_WarpMouseGlobal(x, y) != 0) return false;
  g_pointerTrail.Warped(POINT{x, y});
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
  // SDL's own default cursor is no cursor at all under X: a window showing it shows its parent's, which is
  // the root window's bare "X" wherever no window manager's frame stands around it (full screen, a bare
  // server). The system's arrow is made as a cursor of its own, anew for each start of the video (whose end
  // frees it: SDL refuses a cursor it no longer knows).
  static SDL_Cursor* arrow = nullptr;
  // (Freed memory may come back as the new video's default cursor.)
  const bool known = arrow && arrow != SDL_GetDefaultCursor();
  if (known) SDL_SetCursor(arrow);
  if (!known || SDL_GetCursor() != arrow) {
    arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    SDL_SetCursor(arrow ? arrow : SDL_GetDefaultCursor());
  }
}

void KeepArrowForDefault() {
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetCursor() == SDL_GetDefaultCursor()) SetArrowCursor();
}

bool PtInRect(const RECT* rect, POINT point) {
  return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top && point.y < rect->bottom;
}

}  // namespace win32
