#pragma once
// Endings that come from outside the program: a hang-up signal, and the
// display going away under the window.
//
// A hang-up (the terminal or session closing) is handled exactly as the
// termination signal SDL already takes: it arrives as SDL_QUIT, and the
// window ends the game through its message loop. A display that goes away
// cannot end that way: every later window, drawing or event call would fail
// on the lost connection. Its loss ends the program at once through the
// handler the program gives (which must not draw or ask anything) and
// `kDisplayLostExitCode`, never through the C library's exit, whose static
// destructors would run under live threads and a dead display.

namespace win32 {

/// The program's exit code when its display went away.
inline constexpr int kDisplayLostExitCode = 3;

/// Called once when the display is lost, on the thread that found it, just before the program ends.
using DisplayLostHandler = void (*)();
void SetDisplayLostHandler(DisplayLostHandler handler);

/// Watches the display's connection (X11's; another video driver has nothing to watch) and makes a
/// hang-up end the program as a termination does. A request the display refuses (one about a window
/// that has just gone, say) is told on the error output and play goes on. Done when the video starts;
/// again is harmless.
void WatchOutsideEndings();

/// The loss of the display as the connection's watcher reports it: the handler, then the exit.
[[noreturn]] void EndForLostDisplay();

}  // namespace win32
