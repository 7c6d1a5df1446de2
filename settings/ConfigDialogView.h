#pragma once
// The settings dialog drawn with Dear ImGui: the tab bar, the open page's
// controls and the close button. The view only draws what the page models
// hold and hands the player's changes back to them as scroll and command
// notices, so tests can drive it headless with navigation input.

#include <array>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/ImGuiDialog.h"
#include "platform/win32/ImGuiSupport.h"
#include "settings/ConfigDialog.h"
#include "settings/VoicePage.h"

class message_page_t;
class message_font_chooser_t;
class message_position_dialog_t;
class other_page_t;
class system_info_page_t;
class sound_page_t;
class volume_t;

/// The glyphs the other pages need (their own files).
std::vector<std::string> OtherPageTexts();
std::vector<std::string> SystemInfoPageTexts();
std::vector<std::string> VoicePageTexts();

/// A combo box of the "その他" page: its control id and its label.
struct other_combo_t {
  int id;
  const char* label;
};
/// Where the boxes of one column of that page stand (from the cell's start) and how wide they are.
struct other_combo_column_t {
  float labels;
  float boxes;
};

/// The close button's id.
inline constexpr int kConfigCloseButton = 1;

class config_dialog_view_t : public win32::ImGuiDialogContent {
 public:
  explicit config_dialog_view_t(config_dialog_t& dialog);
  ~config_dialog_view_t() override;
  std::vector<std::string> Texts() const override;
  /// One frame: false once the dialog has ended.
  bool Frame() override;

  /// The control that has the keyboard and pad focus (0: none).
  int focused_control() const { return focused_; }
  /// The tool tip shown in the last frame (UTF-8; empty: none).
  const std::string& shown_tool_tip() const { return toolTip_; }
  /// Whether the reset's question is open.
  bool asking() const { return asking_; }
  /// The vertical position dialog while it is open (null otherwise).
  message_position_dialog_t* position_dialog() { return position_.get(); }
  /// The font chooser while it is open (null otherwise).
  message_font_chooser_t* font_chooser() { return chooser_.get(); }

 private:
  void DrawSoundPage(sound_page_t& page);
  void DrawChannel(sound_page_t& page, volume_t& binding, const char* name);
  void DrawMessagePage(message_page_t& page);
  void DrawPositionDialog(message_page_t& page);
  void DrawFontChooser(message_page_t& page);
  void DrawPreview();
  void DrawOtherPage(other_page_t& page);
  other_combo_column_t MeasureOtherCombos(other_page_t& page, std::initializer_list<other_combo_t> combos);
  void DrawOtherCombo(other_page_t& page, const other_combo_t& combo, const other_combo_column_t& column);
  void DrawOtherBox(other_page_t& page, int id, const char* text);
  void DrawSystemInfoPage(system_info_page_t& page);
  void DrawVoicePage(voice_page_t& page);
  void DrawVolumeDialog(voice_page_t& page);
  /// A slider whose every move reaches the page at once.
  void DrawPageSlider(config_page_t& page, int id, int value, int minimum, int maximum, float width);
  void DrawResetQuestion(const std::string& question, const std::string& caption,
                         const std::function<void()>& reset);
  /// After a control: takes a requested focus, notes the focus and shows the tool tip.
  void Control(int id);
  void EndDialog();

  config_dialog_t& dialog_;
  std::map<int, std::string> tips_;  // UTF-8, by control
  std::map<int, std::array<char, 8>> editBuffers_;
  std::map<int, std::string> detailTexts_;  // UTF-8 texts of read-only views, by control
  std::vector<int> order_;           // the focus order met this frame
  std::vector<int> lastOrder_;       // and the last frame's
  int focused_ = 0;
  int focusRequest_ = 0;
  int heldSlider_ = 0;
  int pendingStep_ = 0;  // an arrow's step for the focused slider
  int stepSlider_ = 0;
  bool focusFirst_ = false;
  int shownTab_ = -1;
  bool anyActiveBefore_ = false;
  bool asking_ = false;
  bool openQuestion_ = false;
  std::string toolTip_;
  std::unique_ptr<message_position_dialog_t> position_;
  bool openPosition_ = false;
  bool askingStandard_ = false;
  std::unique_ptr<message_font_chooser_t> chooser_;
  bool openChooser_ = false;
  bool chooserFocus_ = false;
  win32::ImGuiPicture preview_;
  int previewOffset_ = 0;
  bool previewDrawn_ = false;
  voice_volume_t volume_;  // the volume dialog's record while it is open
  bool openVolume_ = false;
};
