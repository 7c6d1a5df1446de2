#pragma once
// The mouse pointer's place on the screen and the window rectangles it is
// compared with, shaped like the Win32 calls the cursor code makes.

#include "platform/win32/Window.h"

namespace win32 {

/// The pointer's position in screen coordinates; false when the system can't tell.
bool GetCursorPos(POINT* point);
/// Moves the pointer to a position in screen coordinates.
bool SetCursorPos(int x, int y);
/// The window's outer rectangle (frame included) in screen coordinates.
bool GetWindowRect(HWND window, RECT* rect);
/// Turns screen coordinates into the window's client coordinates.
bool ScreenToClient(HWND window, POINT* point);
/// Turns the window's client coordinates into screen coordinates.
bool ClientToScreen(HWND window, POINT* point);
/// Makes the system arrow the pointer's image again (after an image cursor).
void SetArrowCursor();
/// The point lies inside the rectangle (right and bottom exclusive).
bool PtInRect(const RECT* rect, POINT point);

}  // namespace win32
