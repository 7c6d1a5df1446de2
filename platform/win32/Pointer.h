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
/// Turns screen coordinates into the window's client coordinates (the picture's pixels, see SetPictureSize).
bool ScreenToClient(HWND window, POINT* point);
/// Turns the window's client coordinates (the picture's pixels) into screen coordinates.
bool ClientToScreen(HWND window, POINT* point);
/// Makes the system arrow the pointer's image again (after an image cursor).
void SetArrowCursor();
/// The point lies inside the rectangle (right and bottom exclusive).
bool PtInRect(const RECT* rect, POINT point);

/// What a pointer reading is made from. SDL's global pointer state is not kept current under every X server
/// (under Xvfb it follows no move made by another program), so over one of our windows the window's own
/// motion events are trusted, and off them the display server is asked; a move made by SetCursorPos counts
/// until those catch up.
struct PointerSources {
  bool overWindow = false;  // the pointer is over (or a held button keeps it to) one of our windows
  POINT windowOrigin{};  // that window's client origin in screen coordinates
  POINT inWindow{};  // the pointer from the window's motion events, in its client coordinates
  POINT global{};  // the pointer off our windows: the display server's, else SDL's global state
  bool warpPending = false;  // SetCursorPos moved the pointer and no event has shown it since
  POINT warpTarget{};
  bool movedSinceWarp = false;  // the window or global state differs from what it was at the warp
};
/// The pointer's screen position from its sources.
POINT ChoosePointerPosition(const PointerSources& sources);

}  // namespace win32
