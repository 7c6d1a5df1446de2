#pragma once
// The game window over SDL2: create and destroy it, its client size and its
// title. Headless runs use SDL's "offscreen" video driver (EGL on Mesa's
// software rasteriser), so the same code draws with or without a display.

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

namespace win32 {

/// A window handle; opaque to everything but the window code.
using HWND = struct HWND__*;

/// A rectangle in pixels (right and bottom exclusive).
struct RECT {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
/// A point in pixels.
struct POINT {
  int32_t x = 0, y = 0;
};

/// Window creation options.
struct WindowOptions {
  bool resizable = false;
  bool fullscreen = false;
  bool hidden = false;
  /// A menu bar will be attached: a framed window keeps its strip above the client area from the start.
  bool menu = false;
};

/// Starts SDL's video subsystem (once) on a display; false with SDL's reason (LastVideoError) where there
/// is none. A driver that shows nothing is taken only when SDL_VIDEODRIVER names it.
bool StartVideoSubsystem();
/// StartVideoSubsystem for the game's windows, with their watches (focus, a lost display).
bool InitVideo();
/// Creates a window with an OpenGL 3.3 core surface; the title is CP932. Null on failure.
HWND CreateGameWindow(const char* title, int clientWidth, int clientHeight, const WindowOptions& options = {});
/// Destroys a window made by CreateGameWindow.
void DestroyWindow(HWND window);
/// True when the handle names a live window.
bool IsWindow(HWND window);
/// The height of the menu bar's strip, which a framed window keeps above its client area.
constexpr int kMenuBarHeight = 22;
/// The client area's size in the program's pixels: the picture's size once one was drawn into the window
/// (see SetPictureSize), else the window's own pixels below the menu bar's strip.
bool GetClientSize(HWND window, int* width, int* height);
/// The client area's size in the window's own pixels (below the menu bar's strip).
bool GetWindowClientSize(HWND window, int* width, int* height);
/// The size of the picture the client area shows, stretched over it (0 x 0: none). A window the desktop
/// resized, or one made smaller to fit its screen, shows the picture scaled: the program's pixels are the
/// picture's, and its mouse points and client coordinates are given in them.
void SetPictureSize(HWND window, int width, int height);
/// A point of the client area in the window's own pixels as a point of the picture, and back.
POINT WindowToPicture(HWND window, POINT point);
POINT PictureToWindow(HWND window, POINT point);
/// Resizes the client area (the menu bar's strip stays above it).
bool SetClientSize(HWND window, int width, int height);
/// Says whether a menu bar is attached: a framed window then keeps kMenuBarHeight rows above its client
/// area, outside the game's picture, as a framed window's menu is outside its client area; the client
/// size stays. Full screen or borderless, a menu is drawn over the client area instead.
void SetWindowMenuStrip(HWND window, bool menu);
/// The client area's top row in the window's own pixels: the menu bar's strip, or 0.
int GetClientTop(HWND window);
/// Keeps or drops the strip as the window becomes framed or borderless (not every video driver keeps
/// SDL's flags), and as it enters or leaves full screen.
void NoteWindowFrame(HWND window, bool bordered);
void NoteWindowFullscreen(HWND window, bool fullscreen);
/// Sets the title from CP932 text.
bool SetWindowText(HWND window, const char* title);
/// The title as CP932 text.
std::string GetWindowText(HWND window);
/// Shows or hides the window.
void ShowWindow(HWND window, bool show);
/// Sets the window's icon from A8R8G8B8 pixels (top row first) and remembers its id; no pixels puts
/// back an empty icon. False for a window that does not exist.
bool SetWindowIcon(HWND window, int id, const uint32_t* argb, int width, int height);
/// The id of the icon set last (0: the window's own).
int GetWindowIconId(HWND window);
/// The display's vertical dots per inch divided by 96 (1 when the display does not say).
double DisplayDpiFactor();
/// The SDL window behind a handle (for the platform's OpenGL device only).
SDL_Window* GetSdlWindow(HWND window);
/// One of the program's SDL windows (its windows first, else the one drawn to or the one with the keyboard),
/// or null: what SDL's connection to the display can be reached through.
SDL_Window* AnySdlWindow();
/// The window of this program that has the keyboard focus, or null.
HWND GetActiveWindow();
/// The handle of an SDL window id (for the message translator), or null.
HWND FindWindowBySdlId(uint32_t windowId);
/// The last SDL error text (for log lines).
std::string LastVideoError();

}  // namespace win32

namespace win32 {
/// The desktop's size and refresh rate (0 when unknown); false without a display.
bool GetDesktopMode(int* width, int* height, int* refreshRate);
/// One full-screen mode of the first display.
struct DisplayModeInfo {
  int width = 0, height = 0, refreshRate = 0, bitsPerPixel = 0;
};
/// The first display's full-screen modes; empty before the video system runs.
std::vector<DisplayModeInfo> GetDisplayModes();
/// Makes A8R8G8B8 pixels (top row first) the pointer's image with its hot spot.
bool SetImageCursor(const uint32_t* argb, int width, int height, int hotX, int hotY);
/// Shows or hides the pointer.
void ShowPointer(bool show);
}  // namespace win32
