#pragma once
// Dialog texts mark a control's access key with "&" before its letter
// ("ファイル(&F)"; "&&" stands for a plain "&"). The mark is never drawn, and
// Alt with the letter works the control as a click or Enter on it would, in
// every Dear ImGui dialog that builds its labels here.

#include <string>

namespace win32 {

/// The text without its marks ("&&" becomes "&").
std::string DropAccessMarks(const std::string& text);
/// The marked letter or digit, letters in upper case; 0 when the text marks none.
char AccessKeyOf(const std::string& text);
/// The Dear ImGui label of a control: the text without its marks, "##" and the id, so the
/// control's identity does not hang on its text. Built in the frame, right before the control
/// and in its window: when Alt and the marked key went down this frame, the control is worked
/// in the next frame (the first control of the frame with that key wins).
std::string AccessLabel(const std::string& text, int id);

}  // namespace win32
