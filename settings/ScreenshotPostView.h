#pragma once
// The posting dialog drawn with Dear ImGui over the paused game: the rules,
// the title box, the spoiler switch and the two buttons. Enter in the title
// box sends, Esc cancels.

#include <string>
#include <vector>

#include "platform/win32/ImGuiDialog.h"
#include "settings/ScreenshotPost.h"

class screenshot_post_view_t : public win32::ImGuiDialogContent {
 public:
  explicit screenshot_post_view_t(screenshot_post_t& dialog);
  std::vector<std::string> Texts() const override;
  bool Frame() override;
  /// The close box cancels, except while sending.
  bool TakeCloseRequest() override;

 private:
  screenshot_post_t& dialog_;
  char title_[4096] = {};
  bool focusTitle_ = true;
};
