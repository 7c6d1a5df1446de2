#pragma once
// The host of the game's Dear ImGui dialogs: a modal loop that keeps the
// message queue running (timers, sounds, music) while the dialog takes the
// input and is drawn each frame over the owner window's last picture, or in
// a window of its own before the owner exists. Keyboard and pad navigation are on.

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/Message.h"

struct SDL_Window;
struct ImGuiIO;

namespace win32 {

/// What a dialog draws.
class ImGuiDialogContent {
 public:
  virtual ~ImGuiDialogContent() = default;
  /// The UTF-8 texts whose glyphs the font needs.
  virtual std::vector<std::string> Texts() const = 0;
  /// Draws one frame between Dear ImGui's NewFrame and Render; false once the dialog has ended.
  virtual bool Frame() = 0;
  /// A close request of the window under the dialog: true when the content answers it itself (the
  /// dialog stays and the window does not hear it), false to end the dialog.
  virtual bool TakeCloseRequest() { return false; }
  /// The content waits on something outside the dialog (a load, say) that its frames look at: in a
  /// window of its own it gets frames at the display's pace even while they show nothing new.
  virtual bool Waiting() const { return false; }
};

/// Turns keyboard and pad navigation on for a dialog's context and keeps no settings file.
void SetUpDialogIo(ImGuiIO& io);

/// Runs the dialog until its content ends it, the window is closed or the program is asked to
/// quit (the quit request is handed on afterwards). Over an owner window that draws with OpenGL,
/// `repaint` shows the owner's last picture, with the dialog drawn over it by the window overlay;
/// else the dialog gets a window of its own with the caption (UTF-8). False when it could not be shown.
/// A window of its own is width x height pixels.
bool RunImGuiDialog(HWND owner, const std::string& caption, ImGuiDialogContent& content,
                    const std::function<void()>& repaint, int width = 640, int height = 480);
/// The desktop's id of the window of the innermost dialog running in a window of its own (the X11
/// window, else SDL's id of it); 0 when none runs.
unsigned long DialogWindowNativeId();
/// An open dialog over the main window takes its input events; true when it took the event.
bool ImGuiDialogEvent(const SDL_Event& event);
/// A dialog runs over the window.
bool ImGuiDialogOver(SDL_Window* window);
/// Draws the open dialog's last frame into the window; false when there is none for it.
bool DrawImGuiDialog(SDL_Window* window);
/// In a dialog's frame: the key of a virtual-key code (letters 'A'-'Z', F1-F12) went down.
bool DialogKeyPressed(int virtualKey);

}  // namespace win32
