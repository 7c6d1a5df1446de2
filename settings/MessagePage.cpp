/*
 * Holds the model of the message settings page and its two dialogs, one for the font and one for
 * the font's vertical position. Sliders and edit boxes change the settings in memory at once, and
 * colour and font go on to the running story when there is one; the check boxes are taken over
 * when the page is destroyed, which is also when the page's values are written to the registry.
 * The dialogs store their choice on Ok and then call LoadMessageFont, which rereads the font
 * shared by the page, the chooser and the preview. DrawFontSample paints that preview with GDI+.
 */
#include "settings/MessagePage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "adv/AdventureServices.h"
#include "adv/MessageFontStyle.h"
#include "adv/MessageTextLayout.h"
#include "app/MainSettings.h"
#include "app/Startup.h"
#include "app/dx/GDIPLUS.h"
#include "app/dx/FontStyle.h"
#include "foundation/Log.h"
#include "foundation/StringCast.h"
#include "platform/win32/CodePage.h"
#include "settings/VolumeBinding.h"

using namespace message_page;

namespace {

constexpr int kMessagePageCommand = 41013;
// The auto unit and interval and the position on the next line describe one row of MsgAutoRows,
// {60, 1000} at position 2, and must change together.
constexpr int kMsgDefaultTextSpeed = 8, kMsgDefaultAutoUnit = 60, kMsgDefaultAutoInterval = 1000;
constexpr int kMsgDefaultAutoPosition = 2;
constexpr uint32_t kMsgDefaultWndColor = 0xC8FFFFFFu;

// The values the reset deletes, so that the defaults apply at the next start.
constexpr const char* kMessagePageValues[] = {"MsgSkipUnseen",        "MsgSkipLowCancel", "MsgUseRuby",
                                              "TextSpeed",            "MsgAutoInterval",  "MsgAutoUnit",
                                              "MsgAutoNoVoiceToSkip", "MsgAlreadyColor",  "MsgBtnAutoHide",
                                              "WndColor",             "WndColorHSV"};

const auto_advance_row_t* MsgAutoRows() {
  // The rows keep bare pointers into these strings, so the strings are static and built first. The
  // units must fall from row to row, because AutoAdvancePosition stops at the first one that fits.
  static const std::string labels[kAutoPositions] = {sjis("速度（鈍速）"), sjis("速度（低速）"), sjis("速度（普通）"),
                                                     sjis("速度（高速）"), sjis("速度（超速）")};
  static const auto_advance_row_t rows[kAutoPositions] = {{100, 2000, labels[0].c_str()},
                                                          {80, 1500, labels[1].c_str()},
                                                          {60, 1000, labels[2].c_str()},
                                                          {35, 700, labels[3].c_str()},
                                                          {10, 300, labels[4].c_str()}};
  return rows;
}

// The six switches: control, setting and default, in the page's order.
struct msg_switch_t {
  int id;
  int MainSettings::*field;
  const char* name;
  int defaultValue;
};
// boxes_ is indexed by the row in this table, so box(), the constructor, the destructor and the
// reset meet at the same switch. The defaults are repeated in the destructor's writes and must
// agree with them.
const msg_switch_t kMsgSwitches[6] = {
    {kSkipUnseen, &MainSettings::MsgSkipUnseen, "MsgSkipUnseen", 0},
    {kSkipLowCancel, &MainSettings::MsgSkipLowCancel, "MsgSkipLowCancel", 0},
    {kUseRuby, &MainSettings::MsgUseRuby, "MsgUseRuby", 1},
    {kAutoNoVoiceToSkip, &MainSettings::MsgAutoNoVoiceToSkip, "MsgAutoNoVoiceToSkip", 0},
    {kAlreadyColor, &MainSettings::MsgAlreadyColor, "MsgAlreadyColor", 0},
    {kBtnAutoHide, &MainSettings::MsgBtnAutoHide, "MsgBtnAutoHide", 0},
};

void MsgWriteIfChanged(const char* name, int value, int defaultValue) {
  RegWriteDwordIfChanged(kMainKey, name, static_cast<uint32_t>(value), static_cast<uint32_t>(defaultValue));
}

// The number an edit box shows, as the system reads it: leading digits after an optional sign, 0 when
// there are none.
int MsgEditNumber(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long n = 0;
  // Stops once n has nine digits, so the result fits an int: the largest is 999999999. "12a" gives
  // 12 and "-5" gives -5.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 100000000; ++i) n = n * 10 + (text[i] - '0');
  return static_cast<int>(negative ? -n : n);
}

// ---- the message font in use ----

const FontStyle& MsgDefaultFont() { return g_fontTable[kFaceMsGothic][kVariantNormal]; }

FontStyle& MsgCurrentFont() {
  static FontStyle font = MsgDefaultFont();
  return font;
}
bool g_msgFontLoaded = false;

// Reads "MessageFont" into the font in use: the stored record with its height and width cleared, else the
// default record.
void MsgReadFontRecord() {
  FontStyle font = ReadMessageFontRecord(MsgDefaultFont());
  font.LogFont.lfHeight = 0;
  font.LogFont.lfWidth = 0;
  MsgCurrentFont() = font;
  g_msgFontLoaded = true;
}

const FontStyle& MsgFontInUse() {
  if (!g_msgFontLoaded) MsgReadFontRecord();
  return MsgCurrentFont();
}

}  // namespace

// ---- tables ----

const auto_advance_row_t& AutoAdvanceRow(int position) {
  return MsgAutoRows()[std::clamp(position, 0, kAutoPositions - 1)];
}

int AutoAdvancePosition(int storedUnit) {
  // Units fall down the table, so this is the first row not above the stored unit: 60 gives 2, 90
  // gives 1 (unit 80), and 5, below the last row's 10, falls back to 2.
  for (int i = 0; i < kAutoPositions; ++i)
    if (MsgAutoRows()[i].unit <= storedUnit) return i;
  return kMsgDefaultAutoPosition;
}

double TextSpeedSeconds(int textSpeed) { return SecondsPerCharacter(std::min(textSpeed, kTextSpeedMax)); }

const std::string& TextSpeedSampleText() {
  static const std::string text = sjis("メッセージ表示のサンプルです。");
  return text;
}

// ---- the message font ----

void LoadMessageFont() {
  MsgReadFontRecord();
  // The story's message window takes the font on its next page.
  if (AdventureServices* services = AdvServices()) {
    // A copy of the story's current style with the font alone replaced, so its other members keep
    // their values. With no story services the new font is just kept for the next use.
    MessageFontStyle style = services->MessageStyle;
    style.Style = MsgCurrentFont();
    services->RefreshMessageFont(style);
  }
}

std::string MessageFontFace() {
  // A name that fills the whole array may lack a terminator, so the length is bounded by the
  // array.
  const char* face = MsgFontInUse().LogFont.lfFaceName;
  return std::string(face, strnlen(face, sizeof MsgFontInUse().LogFont.lfFaceName));
}

int MessageFontOffsetPercent() {
  float offset = ReadCommonFontSetting(MessageFontFace().c_str(), true);
  // A stored value that is infinite or not a number counts as 0. The clamp below keeps the product
  // within 10000 either way, well inside the range of an int.
  if (!std::isfinite(offset)) return 0;
  // Rounded: a stored 0.29 is 28.999998 times 100.
  return static_cast<int>(std::lround(std::clamp(offset, -100.0f, 100.0f) * 100.0f));
}

// ---- the page ----

int message_page_t::Index(int id) {
  switch (id) {
    case kTextSpeedSlider: case kSampleEdit: return 0;
    case kAutoSlider: case kAutoLabel: return 1;
    case kOpacitySlider: case kOpacityEdit: return 2;
    case kHueSlider: case kHueEdit: return 3;
    case kSaturationSlider: case kSaturationEdit: return 4;
    case kBrightnessSlider: case kBrightnessEdit: return 5;
    default: return kControls - 1;
  }
}

const std::vector<int>& message_page_t::BoxIds() {
  static const std::vector<int> ids = {kSkipUnseen, kSkipLowCancel, kUseRuby, kAutoNoVoiceToSkip, kAlreadyColor,
                                       kBtnAutoHide};
  return ids;
}

bool* message_page_t::box(int control_id) {
  for (int i = 0; i < 6; ++i)
    if (kMsgSwitches[i].id == control_id) return &boxes_[i];
  return nullptr;
}

message_page_t::message_page_t() {
  const MainSettings& s = Settings();
  working_ = g_wndColorHSV;
  ShowColour();
  for (int i = 0; i < 6; ++i) boxes_[i] = s.*kMsgSwitches[i].field != 0;
  slider(kTextSpeedSlider) = std::clamp(s.TextSpeed, 0, kTextSpeedMax);
  // The -1 marks a sample not yet begun: the call with no elapsed time turns it to 0 and shows an
  // empty line, or the whole text when a character takes no time.
  sampleShown_ = -1;
  sampleClock_ = 0;
  UpdateTextSpeedSample(0);
  // Only the display is fitted to the table. A stored unit of 70 shows position 2 but stays 70
  // until the slider is moved or the page reset.
  const int position = AutoAdvancePosition(s.MsgAutoUnit);
  slider(kAutoSlider) = position;
  autoLabel_ = AutoAdvanceRow(position).label;
  RefreshFontTexts();
}

message_page_t::~message_page_t() {
  // The boxes reach the settings here, before SettingsChanged and the writes that follow; the
  // other values were already set when their controls moved.
  MainSettings& s = Settings();
  for (int i = 0; i < 6; ++i) s.*kMsgSwitches[i].field = boxes_[i] ? 1 : 0;
  SettingsChanged();
  MsgWriteIfChanged("MsgSkipUnseen", s.MsgSkipUnseen, 0);
  MsgWriteIfChanged("MsgSkipLowCancel", s.MsgSkipLowCancel, 0);
  MsgWriteIfChanged("MsgUseRuby", s.MsgUseRuby, 1);
  MsgWriteIfChanged("TextSpeed", s.TextSpeed, kMsgDefaultTextSpeed);
  MsgWriteIfChanged("MsgAutoInterval", s.MsgAutoInterval, kMsgDefaultAutoInterval);
  MsgWriteIfChanged("MsgAutoUnit", s.MsgAutoUnit, kMsgDefaultAutoUnit);
  MsgWriteIfChanged("MsgAutoNoVoiceToSkip", s.MsgAutoNoVoiceToSkip, 0);
  MsgWriteIfChanged("MsgAlreadyColor", s.MsgAlreadyColor, 0);
  MsgWriteIfChanged("MsgBtnAutoHide", s.MsgBtnAutoHide, 0);
  RegWriteDwordIfChanged(kMainKey, "WndColor", s.WndColor, kMsgDefaultWndColor);
  SaveWndColorHSV(g_wndColorHSV);
}

int message_page_t::command() const { return kMessagePageCommand; }

void message_page_t::ShowColour() {
  slider(kHueSlider) = working_.hue;
  slider(kSaturationSlider) = working_.saturation;
  slider(kBrightnessSlider) = working_.value;
  slider(kOpacitySlider) = working_.alpha;
  edit(kHueEdit) = std::to_string(working_.hue);
  edit(kSaturationEdit) = std::to_string(working_.saturation);
  edit(kBrightnessEdit) = std::to_string(working_.value);
  edit(kOpacityEdit) = std::to_string(working_.alpha);
}

void message_page_t::ApplyColour() {
  // The global keeps the components the next page opens with, while WndColor is the converted
  // colour. They are set together so that both describe the same colour.
  g_wndColorHSV = working_;
  Settings().WndColor = working_.ToArgb();
  // The story's message window takes the colour in this frame.
  if (AdventureServices* services = AdvServices()) {
    services->WindowColour = Settings().WndColor;
    services->UpdateMessageWindowFade();
  }
}

// Brings slider, text and colour component to one clamped value and tells whether the component
// changed. Typing 300 for saturation gives 255, rewrites the text and moves the slider. The
// setters apply the colour only on true, so bringing the controls into line does not by itself
// touch the story's window.
bool message_page_t::SyncSliderAndEdit(int editId, int32_t& component, int value, int maximum, int sliderId) {
  value = value < 1 ? 0 : std::min(value, maximum);
  if (slider(sliderId) != value) slider(sliderId) = value;
  std::string& text = edit(editId);
  // Compared as numbers, so an emptied box, which reads as 0, stays empty while the player types,
  // and "007" isn't rewritten to "7".
  if (MsgEditNumber(text) != value) text = std::to_string(value);
  if (component == value) return false;
  component = value;
  return true;
}

// Hue ends at 359, since 360 would be the same colour as 0; the other three run to 255.
// ApplyColour reads working_, so here and in the setters below colour has to be working_ for a
// change to take effect.
bool message_page_t::SetWindowHue(HsvColor& colour, int value) {
  if (!SyncSliderAndEdit(kHueEdit, colour.hue, value, 359, kHueSlider)) return false;
  ApplyColour();
  return true;
}
bool message_page_t::SetWindowSaturation(HsvColor& colour, int value) {
  if (!SyncSliderAndEdit(kSaturationEdit, colour.saturation, value, 255, kSaturationSlider)) return false;
  ApplyColour();
  return true;
}
bool message_page_t::SetWindowBrightness(HsvColor& colour, int value) {
  if (!SyncSliderAndEdit(kBrightnessEdit, colour.value, value, 255, kBrightnessSlider)) return false;
  ApplyColour();
  return true;
}
bool message_page_t::SetWindowOpacity(HsvColor& colour, int value) {
  if (!SyncSliderAndEdit(kOpacityEdit, colour.alpha, value, 255, kOpacitySlider)) return false;
  ApplyColour();
  return true;
}

void message_page_t::UpdateTextSpeedSample(double elapsed) {
  const double perCharacter = TextSpeedSeconds(Settings().TextSpeed);
  if (perCharacter <= 0) {
    sampleShown_ = kSampleCharacters;
  } else if (sampleShown_ < 0) {
    sampleShown_ = 0;
  } else {
    sampleClock_ += elapsed;
    // The clock keeps what a character did not use: at 0.05 seconds each, a frame of 0.12 adds two
    // and leaves 0.02. Once the text is complete the same clock runs on as the pause until the
    // restart.
    while (sampleShown_ < kSampleCharacters && sampleClock_ >= perCharacter) {
      ++sampleShown_;
      sampleClock_ -= perCharacter;
    }
    if (sampleShown_ >= kSampleCharacters && sampleClock_ >= kSampleRestartSeconds) {
      sampleShown_ = 0;
      sampleClock_ -= kSampleRestartSeconds;
    }
  }
  // Every character of the sample takes two bytes.
  edit(kSampleEdit) = TextSpeedSampleText().substr(0, static_cast<size_t>(std::max(sampleShown_, 0)) * 2);
}

bool message_page_t::OnCommand(int control_id, int code) {
  if (box(control_id)) return true;  // the boxes are taken when the page closes
  switch (control_id) {
    case kOpacityEdit:
      if (code == kEditChange) SetWindowOpacity(working_, MsgEditNumber(edit(kOpacityEdit)));
      return true;
    case kHueEdit:
      if (code == kEditChange) SetWindowHue(working_, MsgEditNumber(edit(kHueEdit)));
      return true;
    case kSaturationEdit:
      if (code == kEditChange) SetWindowSaturation(working_, MsgEditNumber(edit(kSaturationEdit)));
      return true;
    case kBrightnessEdit:
      if (code == kEditChange) SetWindowBrightness(working_, MsgEditNumber(edit(kBrightnessEdit)));
      return true;
    case kReset:
      if (ConfigServices().AskYesNo(ResetQuestion(), ResetCaption())) ResetPage();
      return true;
    default: return false;
  }
}

// Moves take effect in memory and are written by the destructor. Positions from the view are
// clamped before they index the table or reach the settings.
bool message_page_t::OnScroll(int slider_id, int /*code*/, int position) {
  MainSettings& s = Settings();
  if (slider_id == kTextSpeedSlider) {
    slider(kTextSpeedSlider) = std::clamp(position, 0, kTextSpeedMax);
    s.TextSpeed = slider(kTextSpeedSlider);
    SettingsChanged();
    return true;
  }
  if (slider_id == kAutoSlider) {
    const int at = std::clamp(position, 0, kAutoPositions - 1);
    slider(kAutoSlider) = at;
    s.MsgAutoUnit = AutoAdvanceRow(at).unit;
    s.MsgAutoInterval = AutoAdvanceRow(at).interval;
    autoLabel_ = AutoAdvanceRow(at).label;
    SettingsChanged();
    return true;
  }
  if (slider_id == kOpacitySlider || slider_id == kHueSlider || slider_id == kSaturationSlider ||
      slider_id == kBrightnessSlider) {
    // The moved slider is stored first, then the four setters run from the sliders. An unchanged
    // component returns early, so only the moved one applies the colour.
    slider(slider_id) = position;
    SetWindowHue(working_, slider(kHueSlider));
    SetWindowSaturation(working_, slider(kSaturationSlider));
    SetWindowBrightness(working_, slider(kBrightnessSlider));
    SetWindowOpacity(working_, slider(kOpacitySlider));
    return true;
  }
  return false;
}

void message_page_t::RefreshFontTexts() {
  fontText_ = MessageFontFace();
  positionText_ = std::to_string(MessageFontOffsetPercent());
}

void message_page_t::ResetPage() {
  MainSettings& s = Settings();
  working_ = kDefaultHsvColor;
  ShowColour();
  ApplyColour();
  for (int i = 0; i < 6; ++i) {
    boxes_[i] = kMsgSwitches[i].defaultValue != 0;
    s.*kMsgSwitches[i].field = kMsgSwitches[i].defaultValue;
  }
  s.TextSpeed = kMsgDefaultTextSpeed;
  slider(kTextSpeedSlider) = kMsgDefaultTextSpeed;
  s.MsgAutoUnit = kMsgDefaultAutoUnit;
  s.MsgAutoInterval = kMsgDefaultAutoInterval;
  slider(kAutoSlider) = kMsgDefaultAutoPosition;
  autoLabel_ = AutoAdvanceRow(kMsgDefaultAutoPosition).label;
  SettingsChanged();
  // The record is deleted before the reload, so LoadMessageFont finds the default font, and the
  // texts are read last. Offsets stored for a face are left as they are.
  RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, kMessageFontValue);
  LoadMessageFont();
  RefreshFontTexts();
  for (const char* name : kMessagePageValues) RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
}

std::string message_page_t::ResetQuestion() { return sjis("このページの設定を全て初期設定に戻しますか？"); }
std::string message_page_t::ResetCaption() { return sjis("確認"); }

std::vector<tool_tip_t> message_page_t::ToolTipTable() {
  const std::string opacity = sjis("メッセージウィンドウの透明度を調整します。");
  return {
      {kSkipUnseen, sjis("早送りモードの時、まだ読んでいないメッセージも早送りします。\r\nCtrlキーを押している時は、"
                         "この設定にかかわらず早送りします。")},
      {kSkipLowCancel, sjis("早送りモードをできるだけ解除しないようにします。")},
      {kUseRuby, sjis("難しい漢字にルビを振ります。\r\n次のメッセージから有効になります。")},
      {kTextSpeedSlider, sjis("メッセージの表示速度を調整します。")},
      {kAutoSlider, sjis("自動送りモードの時、次のメッセージへ進める速さを調整します。")},
      {kAutoNoVoiceToSkip, sjis("自動送りモードの時、音声のないメッセージを読み飛ばします。")},
      {kOpacitySlider, opacity},
      {kOpacityEdit, opacity},
      {kAlreadyColor, sjis("既に読んだことのあるメッセージを、いつもと違う色で表示します。\r\n次のメッセージから有効になり"
                           "ます。")},
      {kBtnAutoHide, sjis("メッセージウィンドウのボタンを、使っていないときに隠します。")},
      {kFontButton, sjis("メッセージウィンドウに表示する文字のフォントを変更します。\r\n表示する高さがおかしい場合、縦方"
                         "向の位置を調整してください。\r\n次のメッセージから有効になります。")},
      {kPositionButton, sjis("メッセージウィンドウに表示する文字の縦方向の位置を調整します。\r\n次のメッセージから有効に"
                             "なります。")},
  };
}

// ---- the position dialog ----

namespace {

int MsgPercentOf(float offset) {
  if (!std::isfinite(offset)) return 0;
  return static_cast<int>(std::lround(std::clamp(offset, -100.0f, 100.0f) * 100.0f));
}

// A whole number within the edit rule, at least one digit.
bool MsgPositionNumber(const std::string& text, int* out) {
  // Stricter than the rule while typing: an empty text or a lone minus fails, and out is then left
  // alone. A number that passes is pulled within the limit.
  static const std::regex number("-?[0-9]+");
  if (text.size() > message_position::kLongestText || !std::regex_match(text, number)) return false;
  *out = std::clamp(MsgEditNumber(text), -message_position::kLimit, message_position::kLimit);
  return true;
}

}  // namespace

message_position_dialog_t::message_position_dialog_t() : face_(MessageFontFace()) {
  edit_ = std::to_string(MsgPercentOf(ReadCommonFontSetting(face_.c_str(), true)));
  lastValid_ = edit_;
}

std::string message_position_dialog_t::DefaultFace() { return MsgDefaultFont().LogFont.lfFaceName; }

bool message_position_dialog_t::OnEditChange(int* caret) {
  // Allows what is still being typed, such as a lone minus. Anything else goes back to lastValid_:
  // with an x typed after 12, "12x" becomes "12" and the caret goes from 3 to 2.
  static const std::regex rule("\\-?\\d*");
  if (edit_.empty() || (edit_.size() <= message_position::kLongestText && std::regex_match(edit_, rule))) {
    lastValid_ = edit_;
    return true;
  }
  edit_ = lastValid_;
  if (caret) *caret = std::clamp(*caret - 1, 0, static_cast<int>(edit_.size()));
  ConfigServices().ErrorBeep();
  return false;
}

void message_position_dialog_t::Step(int up) {
  int n = 0;
  if (!MsgPositionNumber(edit_, &n)) n = 0;
  // Subtracts, because a larger offset moves the text down in the preview: from 5, one step up
  // gives 4. A text that isn't a number counts as 0.
  n = std::clamp(n - up, -message_position::kLimit, message_position::kLimit);
  edit_ = std::to_string(n);
  lastValid_ = edit_;
}

int message_position_dialog_t::PreviewOffset() const {
  int n = 0;
  return MsgPositionNumber(edit_, &n) ? n : 0;
}

bool message_position_dialog_t::Ok() {
  int n = 0;
  if (!MsgPositionNumber(edit_, &n)) {
    ConfigServices().ErrorBeep();
    return false;
  }
  // Compared in whole percent with the value ShowStandard offers. If equal, the stored entry is
  // removed so the standard applies again; otherwise 29 is stored as 0.29.
  if (n == MsgPercentOf(ReadCommonFontSetting(face_.c_str(), false)))
    RegDeleteSetting(kCommonRoot, kCommonFontKey, face_.c_str());
  else
    WriteCommonFontSetting(face_.c_str(), static_cast<float>(n) / 100.0f);
  LoadMessageFont();
  return true;
}

void message_position_dialog_t::ShowStandard() {
  // Changes the edit text alone; the registry waits for Ok.
  edit_ = std::to_string(MsgPercentOf(ReadCommonFontSetting(face_.c_str(), false)));
  lastValid_ = edit_;
}

std::string message_position_dialog_t::StandardQuestion() { return sjis("標準設定に戻しますか？"); }
std::string message_position_dialog_t::Title() { return sjis("メッセージ文字の縦方向の位置の調整"); }

std::vector<tool_tip_t> message_position_dialog_t::ToolTipTable() {
  const std::string edit = sjis("メッセージウィンドウに表示する文字の縦方向の位置を調整します。\r\n次のメッセージから有効に"
                                "なります。");
  return {{message_position::kStandard, sjis("メッセージウィンドウに表示する文字の縦方向の位置を標準設定に戻します。")},
          {message_position::kEdit, edit},
          {message_position::kUpDown, edit}};
}

// ---- the font chooser ----

namespace {

std::string ChooserFaceOf(const win32::LOGFONTA& font) {
  return std::string(font.lfFaceName, strnlen(font.lfFaceName, sizeof font.lfFaceName));
}

}  // namespace

message_font_chooser_t::message_font_chooser_t(std::vector<Gdiplus::InstalledFontFace> faces) {
  // Names beginning with @ are Windows' faces for vertical writing. A name longer than kFaceBytes
  // would be cut short by Chosen.
  for (Gdiplus::InstalledFontFace& face : faces)
    if (!face.face.empty() && face.face[0] != '@' && face.face.size() <= font_chooser::kFaceBytes)
      faces_.push_back(std::move(face));
  const std::string current = MessageFontFace();
  weight_ = MsgFontInUse().LogFont.lfWeight;
  for (size_t i = 0; i < faces_.size(); ++i)
    if (faces_[i].face == current) face_ = int(i);
  // The font in use isn't installed or was filtered out: no face is chosen, Ok refuses, and
  // weight_ keeps the current weight.
  if (face_ < 0) return;
  SelectFace(face_);
  // The style of the font in use: its weight, upright.
  for (size_t i = 0; i < styles_.size(); ++i)
    if (styles_[i].weight == weight_) {
      style_ = int(i);
      break;
    }
}

bool message_font_chooser_t::StyleHidden(const std::string& style) {
  // The pattern is UTF-8, so the CP932 name is converted before the search. A slanted style could
  // not take effect anyway, as Chosen clears lfItalic.
  static const std::regex slanted("斜体|イタリック|italic|Italic|ITALIC|oblique|Oblique|OBLIQUE");
  return std::regex_search(win32::AnsiToUtf8(style), slanted);
}

int message_font_chooser_t::ComboReselect(const std::vector<Gdiplus::InstalledFontStyle>& styles,
                                          const std::string& text) {
  if (text.empty()) return -1;
  // Exact names go first, so "Bold" isn't caught by an earlier "Bold Condensed"; that one matches
  // in the second pass, when no plain "Bold" exists.
  for (size_t i = 0; i < styles.size(); ++i)
    if (styles[i].name == text) return int(i);
  for (size_t i = 0; i < styles.size(); ++i)
    if (styles[i].name.compare(0, text.size(), text) == 0) return int(i);
  return -1;
}

void message_font_chooser_t::SelectFace(int index) {
  if (index < 0 || size_t(index) >= faces_.size()) return;
  // The old style's name has to be taken before styles_ is cleared. It carries the style over:
  // Bold stays Bold when the new face has it, otherwise the first style is taken, or none when the
  // list is empty.
  const std::string before = style_ >= 0 && size_t(style_) < styles_.size() ? styles_[size_t(style_)].name : "";
  face_ = index;
  styles_.clear();
  for (const Gdiplus::InstalledFontStyle& style : faces_[size_t(index)].styles)
    if (!StyleHidden(style.name)) styles_.push_back(style);
  style_ = ComboReselect(styles_, before);
  if (style_ < 0 && !styles_.empty()) style_ = 0;
}

void message_font_chooser_t::SelectStyle(int index) {
  if (index >= 0 && size_t(index) < styles_.size()) style_ = index;
}

win32::LOGFONTA message_font_chooser_t::Chosen() const {
  // Starts from the default record, so fields the player cannot choose keep the default's values.
  // The name array is zeroed before the copy, or a short name would be followed by the rest of the
  // default's.
  win32::LOGFONTA font = MsgDefaultFont().LogFont;
  font.lfHeight = font_chooser::kChooserHeight;
  font.lfWidth = 0;
  if (face_ >= 0) {
    const std::string& face = faces_[size_t(face_)].face;
    std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
    std::memcpy(font.lfFaceName, face.data(), std::min(face.size(), font_chooser::kFaceBytes));
  }
  font.lfWeight = style_ >= 0 ? styles_[size_t(style_)].weight : weight_;
  font.lfItalic = 0;
  font.lfUnderline = 0;
  return font;
}

bool message_font_chooser_t::Ok() {
  if (face_ < 0) return false;
  const win32::LOGFONTA chosen = Chosen();
  const win32::LOGFONTA& standard = MsgDefaultFont().LogFont;
  // Face and weight are the only choices, so they alone decide. The default choice deletes the
  // record instead of storing a copy of it.
  if (chosen.lfWeight != standard.lfWeight || ChooserFaceOf(chosen) != ChooserFaceOf(standard)) {
    uint8_t bytes[kMessageFontBytes];
    WriteLogFont(chosen, bytes);
    RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, kMessageFontValue, win32::REG_BINARY, bytes, sizeof bytes);
  } else {
    RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, kMessageFontValue);
  }
  LoadMessageFont();
  return true;
}

std::string message_font_chooser_t::Title() { return sjis("フォント"); }

// ---- the position preview ----

namespace {

int PreviewAscent(const win32::LOGFONTA& font) {
  win32::OUTLINETEXTMETRICA metrics;
  return win32::GetOutlineTextMetrics(&font, sizeof metrics, &metrics) ? metrics.otmTextMetrics.tmAscent : 0;
}

}  // namespace

int FontAlignOffset(const win32::LOGFONTA& font) {
  win32::LOGFONTA standard = MsgDefaultFont().LogFont;
  if (std::strncmp(font.lfFaceName, standard.lfFaceName, sizeof font.lfFaceName) == 0) return 0;
  // Compared at equal height, the difference of the ascents puts both baselines on one line: 20
  // for the standard and 24 here gives -4, so the text is drawn 4 higher.
  standard.lfHeight = font.lfHeight;
  return PreviewAscent(standard) - PreviewAscent(font);
}

std::vector<uint32_t> DrawFontSample(int offsetPercent, int width, int height) {
  std::vector<uint32_t> pixels;
  // A size outside 1 to 4096 gives an empty result; when GDI+ or the bitmap fails later on, the
  // white pixels are returned.
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return pixels;
  pixels.assign(size_t(width) * size_t(height), 0xFFFFFFFFu);
  // The fonts need GDI+; a preview drawn before start-up (a test) starts it for itself.
  uintptr_t token = 0;
  const bool started = !Gdiplus::GdiplusRunning();
  if (started) {
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return pixels;
  }
  {
    // The enclosing block destroys the GDI+ objects before the shutdown below, which must come
    // last. With a base height of 25, 27.5 is cut to 27.
    const double lineHeight = 1.1 * g_baseFontHeight;
    const int h = std::max(1, static_cast<int>(lineHeight));
    Gdiplus::Bitmap bitmap(width, height, Gdiplus::PixelFormat32bppARGB);
    std::unique_ptr<Gdiplus::Graphics> graphics = Gdiplus::Graphics::FromImage(&bitmap);
    if (graphics && bitmap.GetLastStatus() == Gdiplus::Ok) {
      graphics->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
      graphics->Clear(Gdiplus::Color(0xFFFFFFFFu));
      const int top = (height - h) / 2;
      Gdiplus::SolidBrush red(Gdiplus::Color(0xFFFF0000u)), black(Gdiplus::Color(0xFF000000u));
      graphics->FillRectangle(&red, 0, top, width, 1);
      graphics->FillRectangle(&red, 0, top + h, width, 1);
      static const char16_t sample[] = u"Aaあぁアァ亜宇＿";
      const int32_t length = static_cast<int32_t>(std::char_traits<char16_t>::length(sample));
      // Takes the record by value, so the size set here stays out of the font in use. A font GDI+
      // cannot make is skipped, and the other sample can still be drawn.
      auto draw = [&](win32::LOGFONTA font, double centreX, double moved) {
        font.lfHeight = h;
        font.lfWidth = 0;
        Gdiplus::Font made(&font);
        if (made.GetLastStatus() != Gdiplus::Ok) return;
        Gdiplus::RectF box;
        Gdiplus::StringFormat format;
        graphics->MeasureString(sample, length, &made, {}, &format, &box);
        const float x = static_cast<float>(centreX - box.Width / 2);
        const float y = static_cast<float>(top + FontAlignOffset(font) + moved);
        graphics->DrawString(sample, length, &made, {x, y}, &format, &black);
      };
      const int offset = std::clamp(offsetPercent, -message_position::kLimit, message_position::kLimit);
      // Left, the font in use with the offset; right, the default font unmoved for comparison. An
      // offset of 50 at h = 27 moves the left text 13.5 down.
      draw(MsgFontInUse().LogFont, width / 4.0, offset / 100.0 * h);
      draw(MsgDefaultFont().LogFont, width * 3 / 4.0, 0);
      Gdiplus::BitmapData data;
      if (bitmap.LockBits(nullptr, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &data) ==
          Gdiplus::Ok) {
        const auto* bytes = static_cast<const uint8_t*>(data.Scan0);
        // Copied row by row, because a bitmap's stride may differ from width times 4.
        for (int y = 0; y < height; ++y)
          std::memcpy(&pixels[size_t(y) * size_t(width)], bytes + ptrdiff_t(y) * data.Stride, size_t(width) * 4);
        bitmap.UnlockBits(&data);
      }
    }
  }
  // Only a GDI+ started here is shut down; one already running is left to whoever started it.
  if (started) Gdiplus::GdiplusShutdown(token);
  return pixels;
}
