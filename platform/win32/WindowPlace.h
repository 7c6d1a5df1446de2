#pragma once
// Placing the main window: moving it, the monitors' rectangles,
// full screen or framed, minimised or shown, and the input method. Shaped
// like the Win32 calls the window code makes, over SDL2.

#include <vector>

#include "platform/win32/Pointer.h"
#include "platform/win32/Window.h"

namespace win32 {

/// Moves the window and sizes its client area (the frame and the menu bar's strip are added).
bool MoveWindow(HWND window, int x, int y, int width, int height);
/// Framed with a caption, or a borderless pop-up covering the desktop at the size given.
bool SetWindowFramed(HWND window, bool framed);
/// Full screen at the window's size (true) or back to a window.
bool SetWindowFullscreen(HWND window, bool fullscreen);
/// Minimised.
bool IsIconic(HWND window);
/// Shown (not hidden).
bool IsWindowVisible(HWND window);
/// Restores a minimised window.
void RestoreWindow(HWND window);
/// Minimises the window.
void MinimizeWindow(HWND window);
/// Brings the window to the foreground.
void SetForegroundWindow(HWND window);
/// The full rectangles of every monitor, the primary first; empty without a display.
std::vector<RECT> GetMonitorRects();
/// The largest client size of the picture's shape, at most the picture's own size, whose framed window
/// (the menu bar's strip and the desktop's frame added) fits the work area of the window's monitor (its
/// rectangle less the desktop's panels). The picture's size when nothing is known of the monitor.
void FitClientToWorkArea(HWND window, int pictureWidth, int pictureHeight, int* width, int* height);
/// Closes the input method's composition; typed characters keep arriving as WM_CHAR.
void CloseInputMethod();

}  // namespace win32
