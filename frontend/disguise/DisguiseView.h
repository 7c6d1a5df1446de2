#pragma once
// The disguise drawn by the Dear ImGui dialog host: the fake text editor
// filling the main window with its menu, edit box and questions, and the
// disguised Yes/No box of the black screen.

#include <string>
#include <vector>

#include "frontend/disguise/Disguise.h"
#include "platform/win32/ImGuiDialog.h"

namespace disguise {

/// The editor over the main window; it ends when the editor model has ended.
class editor_view_t : public win32::ImGuiDialogContent {
 public:
  explicit editor_view_t(notepad_t& editor);
  std::vector<std::string> Texts() const override;
  bool Frame() override;
  /// The window's close button asks the editor's quit question instead of ending the dialog.
  bool TakeCloseRequest() override;

 private:
  notepad_t& editor_;
  std::string buffer_;  // UTF-8 with LF line ends, as Dear ImGui edits it
  bool focusEdit_ = true;
  bool questionOpen_ = false;
};

/// The disguised Yes/No box; the answer is 6 or 7 once given, 0 before.
class question_view_t : public win32::ImGuiDialogContent {
 public:
  explicit question_view_t(const question_t& question) : question_(question) {}
  std::vector<std::string> Texts() const override;
  bool Frame() override;
  int answer() const { return answer_; }

 private:
  question_t question_;
  int answer_ = 0;
};

/// `DisguiseMessageBox`: a question with the box's rules shown in dialog-box mode over the main window
/// (a system message box when it cannot be shown); 6 or 7.
int DisguiseMessageBox(const question_t& question);

}  // namespace disguise
