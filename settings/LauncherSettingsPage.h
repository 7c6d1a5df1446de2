#pragma once
// The launcher's settings page: what must be known before the device
// exists (screen mode, colour depth, resolution from the adapter's modes,
// vertical sync, cursor, shaders, mip-maps, movies, wheel) and the network
// switches with the update check and the account. Every change is written
// at once for the next start. The page is a model: its view draws the
// boxes it holds and hands the player's changes back as commands.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/d3d9/Device.h"
#include "platform/win32/Window.h"
#include "settings/ConfigPage.h"
#include "settings/PadSection.h"

/// The page's controls.
namespace launcher_page {
inline constexpr int kPageId = 221;
inline constexpr int kFullscreenBox = 1069;
inline constexpr int kFullcolorBox = 1070;
inline constexpr int kModeBox = 1071;
inline constexpr int kResetSizeButton = 1072;
inline constexpr int kDesktopModeButton = 1073;
inline constexpr int kStandardButton = 1074;
inline constexpr int kVsyncBox = 1075;
inline constexpr int kShaderBox = 1076;
inline constexpr int kHwCursorBox = 1077;
inline constexpr int kMipMapBox = 1078;
inline constexpr int kCompositionBox = 1079;
inline constexpr int kPadBox = 1080;
inline constexpr int kWheelBox = 1081;
inline constexpr int kMovieSkipBox = 1082;
inline constexpr int kNewMovieBox = 1083;
inline constexpr int kNetworkBox = 1084;
inline constexpr int kAutoUpdateBox = 1085;
inline constexpr int kUserBox = 1087;
inline constexpr int kPasswordBox = 1089;
inline constexpr int kClearButton = 1090;
inline constexpr int kLoginButton = 1091;
inline constexpr int kResetButton = 1092;
/// Notification codes the view sends.
inline constexpr int kClicked = 0;
inline constexpr int kSelectionChanged = 1;
inline constexpr int kFocusLost = 4;
/// The standard window size and the smallest mode listed.
inline constexpr uint32_t kStandardWidth = 1024;
inline constexpr uint32_t kStandardHeight = 576;
inline constexpr uint32_t kSmallestWidth = 800;
inline constexpr uint32_t kSmallestHeight = 600;
/// The launcher's result that ends the game (an update was started).
inline constexpr int kLauncherQuit = 2;
}  // namespace launcher_page

/// The bits per pixel of a back-buffer format.
int FormatBits(D3DFORMAT format);
/// Whether the first mode goes first: fewer bits, then a smaller scale
/// (min(height / 576, width / 1024) x 10000), then narrower, then lower, then
/// the lower refresh rate. A strict weak order.
bool CompareDisplayModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b);
/// The adapter's modes of at least 800 x 600 in the back-buffer format; in
/// window mode only those strictly smaller than the desktop, each size once.
void CollectDisplayModes(IDirect3D9& d3d, const D3DDISPLAYMODE& desktop, D3DFORMAT backBuffer,
                         std::vector<D3DDISPLAYMODE>* list, bool window);
/// Fills the present parameters' format, depth format, refresh rate,
/// interval and multisample from the settings; the last check's result.
HRESULT ApplyPresentSettings(IDirect3D9& d3d, const D3DDISPLAYMODE& desktop, D3DPRESENT_PARAMETERS* parameters);
/// "（ワイド）", "（普通より縦長）" or "" for a size.
std::string AspectMark(uint32_t width, uint32_t height);

/// One check box as the view shows it.
struct launcher_box_t {
  bool checked = false;
  bool enabled = true;
};

class launcher_settings_page_t : public config_page_t {
 public:
  /// Reads the settings and fills every section (the page opens).
  launcher_settings_page_t(IDirect3D9& d3d, D3DPRESENT_PARAMETERS& parameters, win32::HWND owner = nullptr);
  int command() const override { return launcher_page::kPageId; }
  bool OnCommand(int control_id, int code) override;
  std::vector<tool_tip_t> ToolTips() const override;
  static const std::vector<tool_tip_t>& ToolTipTable();

  /// The view changed a check box (then sends its command).
  void SetBox(int id, bool checked);
  launcher_box_t Box(int id) const;
  /// The resolution box: its entries (CP932) and the selected one.
  const std::vector<std::string>& ModeLabels() const { return modeLabels_; }
  int ModeSelection() const { return modeSelection_; }
  void SelectMode(int index) { modeSelection_ = index; }
  /// The usable and full-screen mode lists.
  const std::vector<D3DDISPLAYMODE>& UsableModes() const { return usable_; }
  const std::vector<D3DDISPLAYMODE>& FullscreenModes() const { return fullscreen_; }
  /// The size and refresh rate the start will use (in memory).
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t refreshRate() const { return refresh_; }
  bool windowMode() const { return window_; }

  /// The account boxes (CP932) the view edits; sent with kFocusLost.
  std::string userText;
  std::string passwordText;
  /// The login test button's text and state.
  std::string LoginButtonText() const;
  bool LoginButtonEnabled() const;
  /// Window thread, each frame: takes a finished login's answer; its message for the page, if any.
  std::optional<std::pair<std::string, std::string>> Poll();
  /// kLauncherQuit once an accepted update was started: the launcher ends.
  int launcherResult() const { return launcherResult_; }

  void FillScreenSection();
  void FillNetworkSection();

  /// The game pad section.
  pad_section_t pads;

 private:
  void WriteBoxes();
  void ApplyFullscreenBox();
  void WriteSize(uint32_t width, uint32_t height, uint32_t refresh);
  void Reset();

  IDirect3D9& d3d_;
  D3DPRESENT_PARAMETERS& parameters_;
  win32::HWND owner_;
  D3DDISPLAYMODE desktop_{};
  bool canWindow_ = true;
  bool window_ = true;
  bool hwCursorSupported_ = true;
  bool shaderSupported_ = true;
  bool fullcolorSupported_ = true;
  uint32_t width_ = launcher_page::kStandardWidth, height_ = launcher_page::kStandardHeight, refresh_ = 0;
  std::vector<D3DDISPLAYMODE> fullscreen_, usable_;
  std::vector<std::string> modeLabels_;
  int modeSelection_ = -1;
  std::map<int, launcher_box_t> boxes_;
  int launcherResult_ = 0;
};
