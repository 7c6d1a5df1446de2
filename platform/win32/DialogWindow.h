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

}  // namespace win32
