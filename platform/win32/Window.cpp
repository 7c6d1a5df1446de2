#include "platform/win32/Window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32/CodePage.h"
#include "platform/win32/Ending.h"
#include "platform/win32/Pointer.h"

namespace win32 {

struct HWND__ {
  SDL_Window* window = nullptr;
  std::string title;  // CP932
  int iconId = 0;
  bool menu = false;  // a menu bar is attached
  bool bordered = true;
  bool fullscreen = false;
  int clientTop = 0;  // the rows of the menu bar's strip above the client area
  int pictureWidth = 0, pictureHeight = 0;  // the picture stretched over the client area, 0 for none
};

namespace {

std::mutex g_windowsLock;
std::vector<std::unique_ptr<HWND__>> g_windows;

// The window the last focus event gave the keyboard to. The video driver sends these as it moves SDL's own
// keyboard focus; a driver that keeps no keyboard of its own (the offscreen one) never sets that focus, and
// then the focus events queued for the windows are all there is to tell.
std::atomic<uint32_t> g_focusEventWindow{0};

int WatchFocus(void*, SDL_Event* event) {
  if (event->type != SDL_WINDOWEVENT) return 1;
  if (event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
    g_focusEventWindow = event->window.windowID;
  } else if (event->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
    uint32_t id = event->window.windowID;
    g_focusEventWindow.compare_exchange_strong(id, 0);
  }
  return 1;
}

}  // namespace

bool StartVideoSubsystem() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // Without a display SDL falls back on its own to a driver that shows nothing: the player would wait for
  // a window that never comes. Such a driver is taken only when asked for by name (headless runs).
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  const bool showsNothing = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  if (showsNothing && !(asked && *asked)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    const char* display = SDL_getenv("DISPLAY");
    if (display && *display) SDL_SetError("no display to show a window on (DISPLAY \"%s\" cannot be opened)", display);
    else SDL_SetError("no display to show a window on (DISPLAY is not set)");
    return false;
  }
  // Every window shows the arrow until the program sets a cursor of its own.
  KeepArrowForDefault();
  return true;
}

bool InitVideo() {
  // Closing the last window asks the program first; it is not a quit of its own. Read when a window
  // closes, so it holds whoever started the video first.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (!StartVideoSubsystem()) return false;
  WatchOutsideEndings();
  // Once (the events' end forgets the watches: a video started again watches again).
  SDL_DelEventWatch(WatchFocus, nullptr);
  SDL_AddEventWatch(WatchFocus, nullptr);
  return true;
}

HWND CreateGameWindow(const char* title, int clientWidth, int clientHeight, const WindowOptions& options) {
  if (!InitVideo()) return nullptr;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The device draws into framebuffer objects of its own; the window only
  // receives the finished picture, so it needs no depth or stencil.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  uint32_t flags = SDL_WINDOW_OPENGL;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (options.hidden) flags |= SDL_WINDOW_HIDDEN;
  std::string cp932 = title ? title : "";
  // Not every video driver can resize a window's drawing surface later (the offscreen one cannot).
  const int top = options.menu && !options.fullscreen ? kMenuBarHeight : 0;
  SDL_Window* window = SDL_CreateWindow(AnsiToUtf8(cp932).c_str(), SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, std::max(1, clientWidth),
                                        std::max(1, clientHeight) + top, flags);
  if (!window) return nullptr;
  auto handle = std::make_unique<HWND__>();
  handle->window = window;
  handle->title = cp932;
  handle->fullscreen = options.fullscreen;
  handle->menu = options.menu;
  handle->clientTop = top;
  HWND result = handle.get();
  std::lock_guard lock(g_windowsLock);
  g_windows.push_back(std::move(handle));
  return result;
}

void DestroyWindow(HWND window) {
  std::unique_ptr<HWND__> owned;
  {
    std::lock_guard lock(g_windowsLock);
    auto it = std::find_if(g_windows.begin(), g_windows.end(), [&](auto& w) { return w.get() == window; });
    if (it == g_windows.end()) return;
    owned = std::move(*it);
    g_windows.erase(it);
  }
  SDL_DestroyWindow(owned->window);
}

bool IsWindow(HWND window) {
  std::lock_guard lock(g_windowsLock);
  return std::any_of(g_windows.begin(), g_windows.end(), [&](auto& w) { return w.get() == window; });
}

bool GetClientSize(HWND window, int* width, int* height) {
  if (!IsWindow(window)) return false;
  if (window->pictureWidth > 0 && window->pictureHeight > 0) {
    if (width) *width = window->pictureWidth;
    if (height) *height = window->pictureHeight;
    return true;
  }
  return GetWindowClientSize(window, width, height);
}

void SetPictureSize(HWND window, int width, int height) {
  if (!IsWindow(window)) return;
  window->pictureWidth = std::max(0, width);
  window->pictureHeight = std::max(0, height);
}

namespace {

// The client area in the window's own pixels, as the pointer's events give them (not the drawable's, which
// a high-density display makes larger); nothing while either size is unknown.
bool ClientAndPicture(HWND window, int* clientWidth, int* clientHeight) {
  if (!IsWindow(window) || window->pictureWidth <= 0 || window->pictureHeight <= 0) return false;
  SDL_GetWindowSize(window->window, clientWidth, clientHeight);
  *clientHeight -= window->clientTop;
  return *clientWidth > 0 && *clientHeight > 0;
}

int Scale(int value, int to, int from) { return int(std::floor(double(value) * to / from)); }

}  // namespace

POINT WindowToPicture(HWND window, POINT point) {
  int w = 0, h = 0;
  if (!ClientAndPicture(window, &w, &h)) return point;
  return POINT{Scale(point.x, window->pictureWidth, w), Scale(point.y, window->pictureHeight, h)};
}

POINT PictureToWindow(HWND window, POINT point) {
  int w = 0, h = 0;
  if (!ClientAndPicture(window, &w, &h)) return point;
  return POINT{Scale(point.x, w, window->pictureWidth), Scale(point.y, h, window->pictureHeight)};
}

bool GetWindowClientSize(HWND window, int* width, int* height) {
  if (!IsWindow(window)) return false;
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window->window, &w, &h);
  if (w <= 0 || h <= 0) SDL_GetWindowSize(window->window, &w, &h);
  if (width) *width = w;
  if (height) *height = std::max(0, h - window->clientTop);
  return true;
}

bool SetClientSize(HWND window, int width, int height) {
  if (!IsWindow(window)) return false;
  SDL_SetWindowSize(window->window, std::max(1, width), std::max(1, height) + window->clientTop);
  return true;
}

namespace {

// The strip is kept while a menu is attached to a framed window (bordered, not full screen).
void UpdateClientTop(HWND window) {
  const int top = window->menu && window->bordered && !window->fullscreen ? kMenuBarHeight : 0;
  if (top == window->clientTop) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(window->window, &w, &h);
  const int clientHeight = std::max(1, h - window->clientTop);
  window->clientTop = top;
  if (!window->fullscreen) SDL_SetWindowSize(window->window, std::max(1, w), clientHeight + top);
}

}  // namespace

void SetWindowMenuStrip(HWND window, bool menu) {
  if (!IsWindow(window)) return;
  window->menu = menu;
  UpdateClientTop(window);
}

void NoteWindowFrame(HWND window, bool bordered) {
  if (!IsWindow(window)) return;
  window->bordered = bordered;
  UpdateClientTop(window);
}

void NoteWindowFullscreen(HWND window, bool fullscreen) {
  if (!IsWindow(window)) return;
  window->fullscreen = fullscreen;
  UpdateClientTop(window);
}

int GetClientTop(HWND window) { return IsWindow(window) ? window->clientTop : 0; }

bool SetWindowText(HWND window, const char* title) {
  if (!IsWindow(window)) return false;
  window->title = title ? title : "";
  SDL_SetWindowTitle(window->window, AnsiToUtf8(window->title).c_str());
  return true;
}

std::string GetWindowText(HWND window) { return IsWindow(window) ? window->title : std::string(); }

void ShowWindow(HWND window, bool show) {
  if (!IsWindow(window)) return;
  if (show)
    SDL_ShowWindow(window->window);
  else
    SDL_HideWindow(window->window);
}

bool SetWindowIcon(HWND window, int id, const uint32_t* argb, int width, int height) {
  if (!IsWindow(window)) return false;
  // SDL keeps no "no icon": an empty one of the small size stands for it.
  std::vector<uint32_t> blank(16 * 16, 0u);
  if (!argb || width <= 0 || height <= 0) {
    argb = blank.data();
    width = height = 16;
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), width, height, 32,
                                                            width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return false;
  SDL_SetWindowIcon(window->window, surface);
  SDL_FreeSurface(surface);
  window->iconId = id;
  return true;
}

int GetWindowIconId(HWND window) { return IsWindow(window) ? window->iconId : 0; }

double DisplayDpiFactor() {
  float vertical = 0.0f;
  if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetDisplayDPI(0, nullptr, nullptr, &vertical) != 0 || vertical <= 0.0f)
    return 1.0;
  return double(vertical) / 96.0;
}

SDL_Window* GetSdlWindow(HWND window) { return IsWindow(window) ? window->window : nullptr; }

SDL_Window* AnySdlWindow() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
  {
    std::lock_guard lock(g_windowsLock);
    if (!g_windows.empty()) return g_windows.front()->window;
  }
  if (SDL_Window* drawn = SDL_GL_GetCurrentWindow()) return drawn;
  return SDL_GetKeyboardFocus();
}

HWND FindWindowBySdlId(uint32_t windowId) {
  std::lock_guard lock(g_windowsLock);
  for (auto& w : g_windows)
    if (SDL_GetWindowID(w->window) == windowId) return w.get();
  return nullptr;
}

HWND GetActiveWindow() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
  if (SDL_Window* focus = SDL_GetKeyboardFocus()) return FindWindowBySdlId(SDL_GetWindowID(focus));
  const uint32_t focused = g_focusEventWindow;
  return focused ? FindWindowBySdlId(focused) : nullptr;
}

std::string LastVideoError() { return SDL_GetError(); }

}  // namespace win32

namespace win32 {

bool GetDesktopMode(int* width, int* height, int* refreshRate) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
  if (width) *width = mode.w;
  if (height) *height = mode.h;
  if (refreshRate) *refreshRate = mode.refresh_rate;
  return true;
}

std::vector<DisplayModeInfo> GetDisplayModes() {
  std::vector<DisplayModeInfo> modes;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return modes;
  int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
    modes.push_back({mode.w, mode.h, mode.refresh_rate, static_cast<int>(SDL_BITSPERPIXEL(mode.format))});
  }
  return modes;
}

bool SetImageCursor(const uint32_t* argb, int width, int height, int hotX, int hotY) {
  if (!argb || width <= 0 || height <= 0 || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), width, height, 32, width * 4,
                                                            SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return false;
  SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hotX, hotY);
  SDL_FreeSurface(surface);
  if (!cursor) return false;
  // The previous image cursor goes once the new one is in place.
  static SDL_Cursor* current = nullptr;
  SDL_SetCursor(cursor);
  if (current) SDL_FreeCursor(current);
  current = cursor;
  return true;
}

void ShowPointer(bool show) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace win32
