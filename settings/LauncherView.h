#pragma once
// The launcher drawn with Dear ImGui in a window of its own: the two tabs,
// the current page, the manual, the key tool and the start button. Enter
// presses the start button (the dialog's default button), Esc closes.

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/ImGuiDialog.h"
#include "settings/Launcher.h"
#include "settings/LauncherSettingsView.h"

/// The launcher window's size.
inline constexpr int kLauncherWidth = 680;
inline constexpr int kLauncherHeight = 660;

class launcher_dialog_view_t : public win32::ImGuiDialogContent {
 public:
  /// keyTool: the key tool's button is offered (the tool is in the program folder).
  launcher_dialog_view_t(launcher_dialog_t& dialog, bool keyTool);
  std::vector<std::string> Texts() const override;
  bool Frame() override;
  /// The packs or the information page are loading: their end shows at once.
  bool Waiting() const override;

 private:
  void DrawInformationPage(float height);
  void DrawSettingsPage(float height);

  launcher_dialog_t& dialog_;
  bool keyTool_;
  std::unique_ptr<launcher_settings_view_t> settingsView_;
  launcher_settings_page_t* viewedPage_ = nullptr;
  int shownTab_ = -1;
  bool anyActiveBefore_ = false;
};
