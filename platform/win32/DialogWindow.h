#pragma once
// A dialog in a small window of its own, drawn with Dear ImGui: a caption,
// a read-only text and a row of buttons. Every box and dialog of the program
// is shown this way: before the main window exists (the crash notice) no
// device draws yet, and later the game is paused in dialog-box mode.

#include <string>
#include <vector>

#include "platform/win32/Shell.h"

namespace win32 {

/// Shows the dialog and waits for a button (CP932 texts); the id pressed,
/// `escapeId` for Esc or the window's close button, or -1 when no window can be made.
int ShowDialogWindow(const std::string& caption, const std::string& text, const std::vector<BoxButton>& buttons,
                     int escapeId, HWND owner = nullptr);

}  // namespace win32
