#pragma once
// The launcher's settings page drawn with Dear ImGui: its boxes, the
// resolution list, the buttons and the account boxes. Each frame it takes
// a finished login's answer on the window thread and shows its message.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/ImGuiDialog.h"
#include "settings/LauncherSettingsPage.h"

/// The glyphs the page's view needs (UTF-8).
std::vector<std::string> LauncherSettingsTexts();

class launcher_settings_view_t : public win32::ImGuiDialogContent {
 public:
  explicit launcher_settings_view_t(launcher_settings_page_t& page) : page_(page) {}
  std::vector<std::string> Texts() const override;
  bool Frame() override;
  /// The page's controls inside the current window (the launcher's tab); withClose adds the button
  /// that closes the page shown alone.
  void DrawControls(bool withClose);
  /// The login message shown now (CP932 text and caption), if any.
  const std::optional<std::pair<std::string, std::string>>& message() const { return message_; }
  bool closed() const { return closed_; }

 private:
  void Box(int id, const char* text);
  void Button(int id, const char* text);
  void Edit(int id, std::string& text, bool password);
  void DrawPadSection();
  /// The control's tool tip, after the control.
  void Tip(int id);

  launcher_settings_page_t& page_;
  std::map<int, std::string> tips_;  // UTF-8, by control
  std::optional<std::pair<std::string, std::string>> message_;
  char user_[96] = {};
  char password_[96] = {};
  bool editsFilled_ = false;
  bool closed_ = false;
};

/// Shows the page over the owner until it is closed or an update ends the launcher; the launcher's
/// result (kLauncherQuit after a started update, else 0).
int RunLauncherSettingsPage(win32::HWND owner);
