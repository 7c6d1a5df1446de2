#pragma once
// The message page of the settings dialog: the skip and auto-advance
// switches, the text speed with its live sample, the auto-advance speed, the
// window's opacity, and the message font with its vertical offset. Speeds,
// colour, font and offset reach the running story at once; the switches
// when the page closes, when every value is written.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/RegistrySettings.h"
#include "platform/gdiplus/FontList.h"
#include "platform/win32/Gdi.h"
#include "settings/ConfigPage.h"

/// Control ids of the message page.
namespace message_page {
inline constexpr int kSkipUnseen = 1054, kSkipLowCancel = 1055, kUseRuby = 1059;
inline constexpr int kAutoNoVoiceToSkip = 1058, kAlreadyColor = 1060, kBtnAutoHide = 1061;
inline constexpr int kTextSpeedSlider = 1052, kSampleEdit = 1053;
inline constexpr int kAutoSlider = 1057, kAutoLabel = 1056;
inline constexpr int kOpacitySlider = 1125, kOpacityEdit = 1051;
// The other three colour components; their controls are not on this page.
inline constexpr int kHueSlider = 1113, kHueEdit = 1133;
inline constexpr int kSaturationSlider = 1115, kSaturationEdit = 1134;
inline constexpr int kBrightnessSlider = 1114, kBrightnessEdit = 1135;
inline constexpr int kFontButton = 1164, kFontText = 1165;
inline constexpr int kPositionButton = 1173, kPositionText = 1174;
inline constexpr int kReset = 1062;
inline constexpr int kTextSpeedMax = 12;
inline constexpr int kAutoPositions = 5;
/// Characters of the sample, and the pause after it is complete.
inline constexpr int kSampleCharacters = 15;
inline constexpr double kSampleRestartSeconds = 0.5;
/// The most characters a colour edit takes.
inline constexpr size_t kColourEditLimit = 3;
}  // namespace message_page

/// One row of the auto-advance table.
struct auto_advance_row_t {
  int unit = 0;
  int interval = 0;
  const char* label = "";  ///< CP932
};
/// The row of a slider position (clamped to the table).
const auto_advance_row_t& AutoAdvanceRow(int position);
/// The slider position of a stored unit: the first row whose unit is not above it, else the middle row.
int AutoAdvancePosition(int storedUnit);
/// Seconds per character of a text speed (above the highest counts as the highest).
double TextSpeedSeconds(int textSpeed);
/// The sample's text (CP932, double-byte characters only).
const std::string& TextSpeedSampleText();

/// Loads the stored message font (or the default record) with its face's offset and gives it to the
/// running story's message window.
void LoadMessageFont();
/// The face of the message font in use (CP932).
std::string MessageFontFace();
/// The vertical offset of the message font in use, times 100, as a signed integer.
int MessageFontOffsetPercent();

/// The message page while it is open.
class message_page_t : public config_page_t {
 public:
  message_page_t();
  /// Takes the switches into the settings and writes the page's values.
  ~message_page_t() override;

  int command() const override;
  bool OnCommand(int control_id, int code) override;
  bool OnScroll(int slider_id, int code, int position) override;
  std::vector<tool_tip_t> ToolTips() const override { return ToolTipTable(); }
  static std::vector<tool_tip_t> ToolTipTable();

  /// A switch's box by its control id (null for another id).
  bool* box(int control_id);
  /// The six switches' ids in the page's order.
  static const std::vector<int>& BoxIds();
  /// A slider's position and an edit's text (CP932) by control id.
  int& slider(int id) { return sliders_[Index(id)]; }
  std::string& edit(int id) { return edits_[Index(id)]; }
  int slider_value(int id) const { return sliders_[Index(id)]; }
  const std::string& edit_text(int id) const { return edits_[Index(id)]; }
  /// Label 1056 (CP932).
  const std::string& auto_label() const { return autoLabel_; }
  /// Texts 1165 and 1174.
  const std::string& font_text() const { return fontText_; }
  const std::string& position_text() const { return positionText_; }
  /// The colour the page works on.
  const HsvColor& working_colour() const { return working_; }

  /// The live sample: one step of `elapsed` seconds (the dialog calls it every frame).
  void UpdateTextSpeedSample(double elapsed);
  /// Characters of the sample shown (-1 on a fresh page).
  int sample_shown() const { return sampleShown_; }

  /// Moves a slider and rewrites an edit to a clamped value; true when the component changed.
  bool SyncSliderAndEdit(int editId, int32_t& component, int value, int maximum, int sliderId);
  bool SetWindowHue(HsvColor& colour, int value);
  bool SetWindowSaturation(HsvColor& colour, int value);
  bool SetWindowBrightness(HsvColor& colour, int value);
  bool SetWindowOpacity(HsvColor& colour, int value);

  /// Texts 1165 and 1174 from the font in use.
  void RefreshFontTexts();
  /// What the reset does after the player said Yes.
  void ResetPage();
  static std::string ResetQuestion();
  static std::string ResetCaption();

 private:
  static int Index(int id);
  void ApplyColour();
  void ShowColour();

  static constexpr int kControls = 8;
  int sliders_[kControls] = {};
  std::string edits_[kControls];
  bool boxes_[6] = {};
  std::string autoLabel_;
  std::string fontText_, positionText_;
  HsvColor working_;
  int sampleShown_ = -1;
  double sampleClock_ = 0;
};

/// The dialog that sets the vertical position of the message font's text.
namespace message_position {
inline constexpr int kEdit = 1166, kUpDown = 1167, kStandard = 1170, kPreview = 1171, kDefaultFace = 1172;
inline constexpr int kFace = 1065, kOk = 1, kCancel = 2;
inline constexpr int kLimit = 99;
/// The most characters the edit takes, and the longest text the edit rule looks at.
inline constexpr size_t kEditLimit = 3, kLongestText = 63;
/// The preview's narrowest width at scale 1, and its height in lines.
inline constexpr int kPreviewWidth = 427;
inline constexpr double kPreviewLines = 3.0;
}  // namespace message_position

/// `GetFontAlignOffset`: pixels that put a font's glyphs on the default font's line at the same height
/// (0 for the default face).
int FontAlignOffset(const win32::LOGFONTA& font);
/// `DrawFontSample`: the position dialog's preview, A8R8G8B8 rows top first: a white field, two red lines
/// around a line of 1.1 × the base font height, the sample in the message font moved down by the offset
/// (hundredths of the line) at a quarter of the width and in the default font at three quarters.
std::vector<uint32_t> DrawFontSample(int offsetPercent, int width, int height);

class message_position_dialog_t {
 public:
  /// Shows the face's offset in use times 100.
  message_position_dialog_t();
  /// The face in use and the default face (CP932).
  const std::string& face() const { return face_; }
  static std::string DefaultFace();
  /// The edit's text; `OnEditChange` judges a changed text.
  std::string& edit() { return edit_; }
  /// An empty text, or one of an optional minus and digits, is kept; any other text is replaced by the
  /// last kept one with the caret one place left, and the error sound plays. True when kept.
  bool OnEditChange(int* caret = nullptr);
  /// The up-down: a step up moves the text up (the number down), within -99..99.
  void Step(int up);
  /// The offset the preview shows (-99..99, 0 while the text is no number).
  int PreviewOffset() const;
  /// OK: false (with the error sound) while the text is no number; else stores the offset, deleting it
  /// when it equals the face's built-in one, and loads the message font again.
  bool Ok();
  /// "標準に戻す" after its question was answered Yes: the face's built-in offset.
  void ShowStandard();
  static std::string StandardQuestion();
  static std::string Title();
  static std::vector<tool_tip_t> ToolTipTable();

 private:
  std::string face_;
  std::string edit_;
  std::string lastValid_;
};

/// The message font chooser: the machine's scalable faces (none beginning with "@"), each face's styles
/// without the slanted ones, the size and script lists off.
namespace font_chooser {
inline constexpr int kFaceList = 1136, kStyleList = 1137, kSizeList = 1138, kScriptList = 1140;
/// The height the chooser's record carries.
inline constexpr int32_t kChooserHeight = 22;
/// The longest face the record holds, bytes.
inline constexpr size_t kFaceBytes = 31;
}  // namespace font_chooser

class message_font_chooser_t {
 public:
  /// Opens on the message font in use, over the given faces (the machine's by default).
  explicit message_font_chooser_t(std::vector<Gdiplus::InstalledFontFace> faces = Gdiplus::ListScalableFaces());
  const std::vector<Gdiplus::InstalledFontFace>& faces() const { return faces_; }
  /// The chosen face's styles as listed.
  const std::vector<Gdiplus::InstalledFontStyle>& styles() const { return styles_; }
  int face_index() const { return face_; }
  int style_index() const { return style_; }
  /// Chooses a face; its style list is filtered and the style shown before chosen again.
  void SelectFace(int index);
  void SelectStyle(int index);
  /// The record OK would keep: the default font with the chosen face and weight, height 22, upright and not
  /// underlined.
  win32::LOGFONTA Chosen() const;
  /// OK: "MessageFont" written, or deleted when face and weight are the default font's; then the font is
  /// loaded again. False while no face is chosen.
  bool Ok();
  /// Whether a style name (CP932) is one the chooser never lists.
  static bool StyleHidden(const std::string& style);
  /// `ComboReselect`: the entry of a text, exactly or else by prefix; -1 when none.
  static int ComboReselect(const std::vector<Gdiplus::InstalledFontStyle>& styles, const std::string& text);
  static std::string Title();

 private:
  std::vector<Gdiplus::InstalledFontFace> faces_;
  std::vector<Gdiplus::InstalledFontStyle> styles_;
  int face_ = -1;
  int style_ = -1;
  int32_t weight_ = 400;
};
