#pragma once
// The settings dialog: five tabs over the paused game, one page open at a
// time, the last tab kept for the run. `OpenConfigDialog` is what the window
// procedure's commands and the scripts call.

#include <memory>
#include <string>

#include "settings/ConfigPage.h"

/// The dialog's command ids: one per tab.
namespace config_command {
inline constexpr int kSystemInfo = 41011;
inline constexpr int kSound = 41012;
inline constexpr int kMessage = 41013;
inline constexpr int kOther = 41014;
inline constexpr int kVoice = 41015;
}  // namespace config_command

/// One tab: its title (CP932) and command.
struct config_tab_t {
  std::string title;
  int command = 0;
};
/// The five tabs in their order.
inline constexpr int kConfigTabCount = 5;
const config_tab_t& ConfigTab(int index);

/// Creates the page of a command (null for an id that has none, or a page still to come).
std::unique_ptr<config_page_t> CreateConfigPage(int command);

/// The dialog while it is open: the tab shown and its page.
class config_dialog_t {
 public:
  /// Opens at the tab of the command, or else at the last tab shown.
  explicit config_dialog_t(int command);
  /// Closes the page (which writes its values).
  ~config_dialog_t();
  /// Shows another tab: the current page is destroyed first, then the new one is made.
  void SelectTab(int index);
  int tab() const { return tab_; }
  /// The open page; null for a tab whose page is still to come.
  config_page_t* page() { return page_.get(); }
  /// Ends the dialog (button 1, Enter, Esc, the close request).
  void End() { ended_ = true; }
  bool ended() const { return ended_; }

 private:
  int tab_ = 0;
  std::unique_ptr<config_page_t> page_;
  bool ended_ = false;
};

/// The tab shown last in this run (0 at start).
int LastConfigTab();
/// Back to the first tab (tests).
void ResetLastConfigTab();

/// How the dialog is shown: the real host draws it with Dear ImGui; tests drive it themselves.
class config_dialog_host_t {
 public:
  virtual ~config_dialog_host_t() = default;
  /// Runs the dialog until it ends.
  virtual void Run(config_dialog_t& dialog);
};
config_dialog_host_t& ConfigDialogHost();
void SetConfigDialogHost(std::shared_ptr<config_dialog_host_t> host);

/// Shows the settings dialog modally at the tab of the command, inside dialog-box mode (which pauses
/// the game and counts nested dialogs). A request while the dialog is open shows no second one.
void OpenConfigDialog(int command);
/// Whether the dialog is open now.
bool ConfigDialogOpen();
