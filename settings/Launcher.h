#pragma once
// The launcher: the first window the player sees, before the main window
// exists. Two tabs (the information page and the settings page, one page
// alive at a time), the start button that waits for the packs, the manual
// and the key tool. Start runs the start checks and the start login and
// ends with 1; Esc and the close box end with 2. The dialog is a model: its
// view draws it and calls `Tick` each frame for its two 100 ms timers.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/Device.h"
#include "settings/InformationPage.h"
#include "settings/LauncherSettingsPage.h"

namespace launcher {
inline constexpr int kDialogId = 220;
inline constexpr int kStartButton = 1;
inline constexpr int kCloseButton = 2;
inline constexpr int kTabControl = 1067;
inline constexpr int kKeyToolButton = 1068;
inline constexpr int kManualLink = 41034;
inline constexpr int kInformationPageId = 222;
inline constexpr int kOpenPageButton = 1093;
inline constexpr int kInformationTab = 0;
inline constexpr int kSettingsTab = 1;
inline constexpr int kTabCount = 2;
/// The dialog's results.
inline constexpr int kStart = 1;
inline constexpr int kQuit = 2;
/// The step of the loading timer and of the key tool's watch.
inline constexpr std::chrono::milliseconds kTimerStep{100};
/// The key tool of the program folder.
inline constexpr char kKeyToolName[] = "padconfig";
}  // namespace launcher

/// What the launcher reaches outside the dialog. The defaults are the real ones.
class launcher_services_t {
 public:
  virtual ~launcher_services_t() = default;
  /// Every pack archive is mounted.
  virtual bool PacksMounted();
  /// The start login; false keeps the launcher open.
  virtual bool StartLogin();
  /// The key tool's path (native).
  virtual std::string KeyToolPath();
  /// Starts the tool with the argument vector; its process id, or -1.
  virtual int StartTool(const std::string& path, const std::vector<std::string>& arguments);
  /// Whether the started tool has ended.
  virtual bool ToolEnded(int pid);
  /// The launcher's window id handed to the key tool.
  virtual unsigned long WindowId();
};

/// The "file://" address of a native absolute path, every byte but letters,
/// digits, "/" and "-._~" percent-encoded.
std::string FileUrl(const std::string& nativePath);

class launcher_dialog_t {
 public:
  /// Opens the dialog: the information tab, the screen settings read once for the start check, the
  /// start button disabled with its loading text. Without a Direct3D object there is no settings page.
  launcher_dialog_t(IDirect3D9* d3d, D3DPRESENT_PARAMETERS* parameters,
                    std::shared_ptr<launcher_services_t> services = nullptr);
  ~launcher_dialog_t();
  launcher_dialog_t(const launcher_dialog_t&) = delete;
  launcher_dialog_t& operator=(const launcher_dialog_t&) = delete;

  /// The tab shown; another tab destroys the current page and makes the new one.
  int tab() const { return tab_; }
  void SelectTab(int index);
  /// The page of the current tab (null for the other tab's, or without a device for the settings).
  information_page_t* information_page() { return information_.get(); }
  launcher_settings_page_t* settings_page() { return settings_.get(); }

  /// The start button (CP932 text).
  const std::string& start_text() const { return startText_; }
  bool start_enabled() const { return startEnabled_; }
  /// The packs are still being mounted (the loading timer runs).
  bool loading() const { return loading_; }
  /// The key tool runs (its watch is on).
  bool tool_running() const { return toolPid_ > 0; }

  /// The two timers: the packs until they are mounted, the key tool while it runs.
  void Tick(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  /// A button or link: kStartButton, kCloseButton, kManualLink, kKeyToolButton.
  void OnCommand(int id);

  bool ended() const { return ended_; }
  /// kStart or kQuit (kQuit until the start succeeds, so that a closed window quits).
  int result() const { return result_; }

 private:
  void Start();
  void StartKeyTool();
  void End(int result);
  size_t UsableModeCount();
  void SettleScreen();

  IDirect3D9* d3d_;
  D3DPRESENT_PARAMETERS* parameters_;
  std::shared_ptr<launcher_services_t> services_;
  int tab_ = launcher::kInformationTab;
  std::unique_ptr<information_page_t> information_;
  std::unique_ptr<launcher_settings_page_t> settings_;
  size_t usableModes_ = 0;
  std::string startText_;
  bool startEnabled_ = false;
  bool loading_ = true;
  std::chrono::steady_clock::time_point nextLoadingTick_{};
  std::chrono::steady_clock::time_point nextToolTick_{};
  int toolPid_ = -1;
  bool ended_ = false;
  int result_ = launcher::kQuit;
};

/// How the launcher is shown: the real host draws it in a window of its own with Dear ImGui; tests
/// drive the dialog themselves.
class launcher_host_t {
 public:
  virtual ~launcher_host_t() = default;
  /// Runs the dialog until it ends (or its window is closed).
  virtual void Run(launcher_dialog_t& dialog);
};
void SetLauncherHost(std::shared_ptr<launcher_host_t> host);

/// Shows the launcher over the Direct3D object (`D3dapp`); the result (kStart or kQuit).
int RunLauncher(std::shared_ptr<launcher_services_t> services = nullptr);
