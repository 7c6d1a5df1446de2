#pragma once
// The mouse pointer's place on the screen and the window rectangles it is
// compared with, shaped like the Win32 calls the cursor code makes.

#include <deque>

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
/// Puts the system arrow in where the pointer's image fell back to the video system's default, which under
/// X is none (the root window's): at the video's start, and after a cursor in use was freed.
void KeepArrowForDefault();
/// The point lies inside the rectangle (right and bottom exclusive).
bool PtInRect(const RECT* rect, POINT point);

/// Whether the pointer rests where the program put it: SetCursorPos moved it, and no move of the player's has
/// been seen since (not even one that a later warp of the program's took over, nor one whose events are
/// still to come: the display server is asked).
bool PointerPlacedByProgram();

/// The program's warps of the pointer and the motions that show them, in the order the display server made
/// them: a motion at a warp not yet shown is that warp arriving (the ones before it passed over), any other
/// motion is the player's. A warp's motion may come a frame or more after the warp; until it does the
/// pointer stands at the latest warp.
class PointerTrail {
 public:
  /// The program put the pointer at `at` (screen coordinates).
  void Warped(POINT at);
  /// A motion over one of our windows showed the pointer at `at` (screen coordinates).
  void Moved(POINT at);
  /// The display server, asked after every warp made, has the pointer at `at`: a move of the player's where
  /// it is not where the warps and motions left it.
  void Asked(POINT at);
  /// A warp is not yet shown by its motion.
  bool Pending() const { return !unshown_.empty(); }
  /// Where the latest warp put the pointer.
  POINT Target() const { return target_; }
  /// The program's warp is the last move made: no move of the player's since.
  bool ProgramPlaced() const { return warped_ && !playerMoved_; }

 private:
  void PlayerMoved(POINT at);
  /// The warps not yet shown, oldest first. A warp to where the pointer already is shows no motion and
  /// waits here until a later one passes it; past this many, the oldest is given up.
  static constexpr size_t kUnshownLimit = 64;
  std::deque<POINT> unshown_;
  POINT target_{};  // the latest warp's target
  POINT last_{};  // where the pointer was last known to be
  bool warped_ = false;
  bool playerMoved_ = false;
};

/// What a pointer reading is made from. SDL's global pointer state is not kept current under every X server
/// (under Xvfb it follows no move made by another program), so over one of our windows the window's own
/// motion events are trusted, and off them the display server is asked; a move made by SetCursorPos counts
/// until its own motion shows it.
struct PointerSources {
  bool overWindow = false;  // the pointer is over (or a held button keeps it to) one of our windows
  POINT windowOrigin{};  // that window's client origin in screen coordinates
  POINT inWindow{};  // the pointer from the window's motion events, in its client coordinates
  POINT global{};  // the pointer off our windows: the display server's, else SDL's global state
  bool warpPending = false;  // SetCursorPos moved the pointer and no motion has shown it yet
  POINT warpTarget{};  // where the latest warp put it
};
/// The pointer's screen position from its sources.
POINT ChoosePointerPosition(const PointerSources& sources);

}  // namespace win32
