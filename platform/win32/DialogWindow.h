#pragma once
// A dialog in a small window of its own, drawn with Dear ImGui: a caption,
// a read-only text and a row of buttons. Every box and dialog of the program
// is shown this way: before the main window exists (the crash notice) no
// device draws yet, and later the game is paused in dialog-box mode.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/Shell.h"

struct SDL_Window;
union SDL_Event;

namespace win32 {

/// Shows the dialog and waits for a button (CP932 texts); the id pressed,
/// `escapeId` for Esc or the window's close button, or -1 when no window can be made.
int ShowDialogWindow(const std::string& caption, const std::string& text, const std::vector<BoxButton>& buttons,
                     int escapeId, HWND owner = nullptr);

/// The SDL window of this program that has the keyboard (SDL's own focus, else the main window the last focus
/// event named), or null; dialogs in windows of their own count.
SDL_Window* GetKeyboardWindow();
/// A dialog's window is about to close, or a box of the system's was just answered: the keyboard goes back to
/// the window `to` names by SDL id (none: 0), raised, as a desktop hands it back to the owner of a closed box.
/// Without this an X server with no window manager leaves the keyboard with nobody once the focused window is
/// gone.
void ReturnKeyboard(uint32_t to);

/// Marks a box's own event loop (a message box, a dialog in a window of its own or over the game's) while it
/// runs; nestable. The keys and clicks the box reads are its own, whichever window the server gave them to:
/// without a window manager the keyboard may stay with the game's window under the box.
class BoxLoop {
 public:
  BoxLoop();
  ~BoxLoop();
  BoxLoop(const BoxLoop&) = delete;
  BoxLoop& operator=(const BoxLoop&) = delete;
};
/// Whether a box's loop takes the event from the game below: a key, a mouse button or the wheel pressed or
/// turned while a box runs (the key or click that answers it, say) is the box's, and the game never reads it
/// as pressed or held, nor as a click once the box is gone. A release passes, so a key or button held into the
/// box is let go.
bool BoxTakesEvent(const SDL_Event& event);

}  // namespace win32
