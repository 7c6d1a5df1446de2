/*
 * Draws the settings dialog anew each frame and turns the player's input into OnScroll and
 * OnCommand calls on the page that dialog_ holds. Run keeps one view for as long as the dialog is
 * open. Frame first judges the keys by what the last frame left behind (focus, control order, open
 * popup), then draws the tab bar, the page and the close button. Controls are passed to Control
 * right after they are drawn, which rebuilds that state for the next frame. Popups set asking_
 * while they are drawn, and this keeps the dialog's own keys off in the following frame.
 */
#include "settings/ConfigDialogView.h"

#include <algorithm>
#include <cstring>

#include <imgui_internal.h>

#include "app/SettingQueries.h"
#include "app/Startup.h"
#include "app/dx/D3DApplication.h"
#include "platform/win32/AccessKey.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/ImGuiSupport.h"
#include "settings/ControlToolTip.h"
#include "settings/MessagePage.h"
#include "settings/OtherPage.h"
#include "settings/SoundPage.h"
#include "settings/SystemInfoPage.h"

using namespace sound_page;

namespace {

// Texts of the dialog and the sound page (UTF-8, as Dear ImGui draws them).
constexpr const char* kDialogTitle = "環境設定";
constexpr const char* kCloseText = "閉じる";
constexpr const char* kMuteText = "ミュート";
constexpr const char* kVoicePowerText = "音声を大きくする";
constexpr const char* kResetText = "このページを初期設定に戻す";
constexpr const char* kYesText = "はい";
constexpr const char* kNoText = "いいえ";
// DrawSoundPage picks these by index for master, music, effects and voice, so their order has to
// match its calls.
constexpr const char* kChannelNames[] = {"全体", "音楽", "効果音", "音声"};
// Appended to a visible caption: Dear ImGui hides everything from ## on but includes it in the
// popup's id.
constexpr const char* kQuestionPopup = "##reset-question";
// The message page's own texts.
// The switches' texts in the order of `message_page_t::BoxIds`.
constexpr const char* kMessageBoxTexts[] = {"未読メッセージも早送りする", "早送りをできるだけ解除しない",
                                            "ルビを表示する",             "台詞以外を読み飛ばす",
                                            "既読メッセージは色を変えて表示する", "ボタンを自動的に隠す"};
constexpr const char* kTextSpeedText = "文字表示速度";
constexpr const char* kAutoSpeedText = "自動送り";
constexpr const char* kOpacityText = "ウィンドウ透明度";
constexpr const char* kMsgFontLabel = "フォント";
constexpr const char* kMsgPositionLabel = "縦方向の位置";
constexpr const char* kChangeText = "変更";
constexpr const char* kStandardText = "標準に戻す";
constexpr const char* kOkText = "OK";
constexpr const char* kCancelText = "キャンセル";
constexpr const char* kPositionPopup = "##message-position";
constexpr const char* kChooserPopup = "##message-font";
constexpr const char* kFaceLabel = "フォント名";
constexpr const char* kStyleLabel = "スタイル";
constexpr const char* kSizeLabel = "サイズ";
constexpr const char* kScriptLabel = "文字セット";

constexpr float kDialogWidth = 624.0f;
constexpr float kDialogHeight = 360.0f;
constexpr float kSliderWidth = 260.0f;
constexpr float kEditWidth = 48.0f;

std::string Utf8(const std::string& cp932) { return win32::AnsiToUtf8(cp932); }

std::string Label(const char* text, int id) { return win32::AccessLabel(text, id); }

bool KeyPressed(ImGuiKey key);

// The step of a slider moved by the arrow keys or the pad's cross: -1, 0 or 1.
int KeyboardStep() {
  // The navigation's own repeat, so that a held key steps exactly where it would have moved the focus.
  auto repeated = [](ImGuiNavInput input) { return ImGui::IsNavInputTest(input, ImGuiInputReadMode_Repeat); };
  // Right is tested first, so with both directions held the step is 1.
  if (repeated(ImGuiNavInput_KeyRight_) || repeated(ImGuiNavInput_DpadRight)) return 1;
  if (repeated(ImGuiNavInput_KeyLeft_) || repeated(ImGuiNavInput_DpadLeft)) return -1;
  return 0;
}

bool KeyPressed(ImGuiKey key) {
  // KeyMap holds the platform's index for a key, and a negative one means that the key is not
  // mapped. IsKeyPressed repeats by default, so a held Tab keeps walking through the controls.
  int index = ImGui::GetIO().KeyMap[key];
  return index >= 0 && ImGui::IsKeyPressed(index);
}

// The ids Frame treats as sliders: an arrow becomes a step, and Enter ends the dialog. An id
// absent from this list gets no pendingStep_, so an arrow would simply move the focus away from
// it.
bool IsSlider(int id) {
  return id == kMasterSlider || id == kMusicSlider || id == kSoundSlider || id == kVoiceSlider ||
         id == message_page::kTextSpeedSlider || id == message_page::kAutoSlider ||
         id == message_page::kOpacitySlider || id == other_page::kCursorSpeedSlider ||
         id == other_page::kBalloonTimeSlider;
}

}  // namespace

config_dialog_view_t::config_dialog_view_t(config_dialog_t& dialog) : dialog_(dialog) {}
// Defined here and not in the header, because the unique_ptr members need the complete types of
// the position dialog and the font chooser to delete them, and the header only declares those.
config_dialog_view_t::~config_dialog_view_t() = default;

// Collects strings whose glyphs the dialog needs. The constants of this file are UTF-8 already,
// while titles, tips, questions and font names come as CP932 and pass through Utf8 first.
// Duplicates are left in.
std::vector<std::string> config_dialog_view_t::Texts() const {
  std::vector<std::string> texts = {kDialogTitle, kCloseText, kMuteText, kVoicePowerText,
                                    kResetText,   kYesText,   kNoText};
  for (const char* name : kChannelNames) texts.push_back(name);
  for (int i = 0; i < kConfigTabCount; ++i) texts.push_back(Utf8(ConfigTab(i).title));
  texts.push_back(Utf8(sound_page_t::ResetQuestion()));
  texts.push_back(Utf8(sound_page_t::ResetCaption()));
  for (const tool_tip_t& tip : sound_page_t::ToolTipTable()) texts.push_back(Utf8(tip.text));
  for (const char* box : kMessageBoxTexts) texts.push_back(box);
  for (const char* text : {kTextSpeedText, kAutoSpeedText, kOpacityText, kMsgFontLabel, kMsgPositionLabel, kChangeText})
    texts.push_back(text);
  for (int i = 0; i < message_page::kAutoPositions; ++i) texts.push_back(Utf8(AutoAdvanceRow(i).label));
  texts.push_back(Utf8(TextSpeedSampleText()));
  texts.push_back(Utf8(MessageFontFace()));
  texts.push_back(Utf8(message_position_dialog_t::DefaultFace()));
  texts.push_back(Utf8(message_position_dialog_t::Title()));
  texts.push_back(Utf8(message_position_dialog_t::StandardQuestion()));
  for (const char* text : {kStandardText, kOkText, kCancelText}) texts.push_back(text);
  for (const tool_tip_t& tip : message_position_dialog_t::ToolTipTable()) texts.push_back(Utf8(tip.text));
  for (const tool_tip_t& tip : message_page_t::ToolTipTable()) texts.push_back(Utf8(tip.text));
  for (const char* text : {kFaceLabel, kStyleLabel, kSizeLabel, kScriptLabel}) texts.push_back(text);
  texts.push_back(Utf8(message_font_chooser_t::Title()));
  // The chooser's faces and styles need their glyphs too.
  for (const Gdiplus::InstalledFontFace& face : Gdiplus::ListScalableFaces()) {
    texts.push_back(Utf8(face.face));
    for (const Gdiplus::InstalledFontStyle& style : face.styles) texts.push_back(Utf8(style.name));
  }
  // The returned vector is a temporary that lives until its loop ends, so its strings can be moved
  // out instead of copied.
  for (std::string& text : OtherPageTexts()) texts.push_back(std::move(text));
  for (std::string& text : SystemInfoPageTexts()) texts.push_back(std::move(text));
  for (std::string& text : VoicePageTexts()) texts.push_back(std::move(text));
  return texts;
}

void config_dialog_view_t::EndDialog() { dialog_.End(); }

// Has to follow its control directly, before another item is drawn, because it reads Dear ImGui's
// data on the last item. The calls also define the Tab order, so moving a control in the drawing
// code moves it in that order too.
void config_dialog_view_t::Control(int id) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // A disabled control stays out of order_, so Tab passes over it, and it neither takes a focus
  // nor shows a tip. A pending focusFirst_ then goes on to the next enabled control.
  if (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) return;
  order_.push_back(id);
  // Set when a page is first shown and used up by the first enabled control. On a tab without a
  // page that is the close button, which is drawn after the tab bar.
  if (focusFirst_) {
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    focusFirst_ = false;
  }
  if (focusRequest_ == id) {
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    // Comes after SetFocusID because that call can itself switch the highlight off. A focus moved
    // by Tab or kept by an arrow has to stay visible, and the resting mouse must not take over the
    // hover.
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
    focusRequest_ = 0;
  }
  bool focused = ImGui::IsItemFocused();
  if (focused) focused_ = id;
  // A tool tip on hover and on the navigation focus.
  auto tip = tips_.find(id);
  if (tip != tips_.end() && ShowControlToolTip(tip->second, focused && !g.NavDisableHighlight)) toolTip_ = tip->second;
}

bool config_dialog_view_t::Frame() {
  ImGuiIO& io = ImGui::GetIO();
  bool tabbing = false;
  toolTip_.clear();
  // Tab is handled before this frame's controls are drawn, so it needs the complete order of the
  // previous frame. order_ is then emptied and filled again by Control.
  lastOrder_ = order_;
  order_.clear();
  if (!asking_) {
    // Tab and Shift+Tab go round the controls in their order, as in a dialog of the system.
    tabbing = KeyPressed(ImGuiKey_Tab);
    if (tabbing && !lastOrder_.empty()) {
      int at = -1;
      for (size_t i = 0; i < lastOrder_.size(); ++i)
        if (lastOrder_[i] == focused_) at = int(i);
      int n = int(lastOrder_.size());
      // Going back adds n - 1 instead of subtracting 1, so the remainder never turns negative.
      // With five controls, Tab from the last gives (4 + 1) % 5 = 0 and Shift+Tab from the first
      // gives (0 + 4) % 5 = 4. If the focused control is not in the list, Tab starts at 0 and
      // Shift+Tab at 4.
      int next = at < 0 ? (io.KeyShift ? n - 1 : 0) : (at + (io.KeyShift ? n - 1 : 1)) % n;
      focusRequest_ = lastOrder_[size_t(next)];
      if (ImGui::IsAnyItemActive()) ImGui::ClearActiveID();
    }
    // Esc and the pad's cancel close the dialog, unless they just left a control being edited.
    if (ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Pressed) && !anyActiveBefore_) EndDialog();
    // Enter ends the dialog only with no focused control or from a slider. On a button, box or
    // text field it does not end the dialog here.
    if (KeyPressed(ImGuiKey_Enter) && !anyActiveBefore_ && (focused_ == 0 || IsSlider(focused_))) EndDialog();
  }
  // Dear ImGui's navigation leaves a slider on an arrow; the step is taken and the focus put back.
  pendingStep_ = 0;
  // Skipped while an item is active, since a slider that has been activated gets its arrows from
  // Dear ImGui and would otherwise move twice. The step is only recorded here; DrawChannel or
  // DrawPageSlider applies it when it draws the slider named by stepSlider_.
  if (!asking_ && IsSlider(focused_) && !ImGui::IsAnyItemActive()) {
    if (int step = KeyboardStep()) {
      pendingStep_ = step;
      stepSlider_ = focused_;
      focusRequest_ = focused_;
    }
  }
  // Control sets focused_ again while drawing, so after the drawing a 0 means that no control
  // reported the focus. The old value is kept for that case.
  int focusedBefore = focused_;
  focused_ = 0;
  // An open question or dialog says so again while it is drawn below.
  asking_ = false;

  ImGui::SetNextWindowSize(ImVec2(kDialogWidth, kDialogHeight), ImGuiCond_Always);
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  bool open = true;
  if (ImGui::Begin(kDialogTitle, &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                            ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove)) {
    // Our own Tab order replaces Dear ImGui's tab stops.
    ImGui::PushAllowKeyboardFocus(false);
    if (ImGui::BeginTabBar("##tabs")) {
      for (int i = 0; i < kConfigTabCount; ++i) {
        // The bar is told to select a tab only while the dialog's tab has not been shown yet.
        // Setting the flag in each frame would undo the player's clicks on other tabs.
        ImGuiTabItemFlags flags = (shownTab_ != dialog_.tab() && i == dialog_.tab()) ? ImGuiTabItemFlags_SetSelected : 0;
        std::string title = Utf8(ConfigTab(i).title) + "##tab" + std::to_string(i);
        if (ImGui::BeginTabItem(title.c_str(), nullptr, flags)) {
          // A differing tab counts as the player's choice only once the dialog's own tab has been
          // on screen. When opening at tab 3, shownTab_ is -1 while the bar still shows tab 0, so
          // the test fails and tab 0 does not replace the requested page.
          if (shownTab_ == dialog_.tab() && i != dialog_.tab()) {
            dialog_.SelectTab(i);
            // A drag begun on the old page must not send its release to the new one.
            heldSlider_ = 0;
            // The new page brings its own tool tips.
            tips_.clear();
          }
          // Opening at another tab than the first: the bar still shows the first one in this frame.
          const bool current = i == dialog_.tab();
          // A page starts with the focus on its first control, as a dialog of the system does.
          if (current && shownTab_ != dialog_.tab()) focusFirst_ = true;
          if (current) shownTab_ = dialog_.tab();
          // The page is fetched only after SelectTab may have run, because that call destroys the
          // previous page and a pointer taken earlier would dangle.
          if (config_page_t* page = current ? dialog_.page() : nullptr) {
            // An empty map is the signal to load the page's tips, which is why a tab change clears
            // it.
            if (tips_.empty())
              for (const tool_tip_t& tip : page->ToolTips()) tips_[tip.control_id] = Utf8(tip.text);
            // The page's concrete type chooses the drawing method. A page type without a line here
            // would leave its tab empty.
            if (auto* sound = dynamic_cast<sound_page_t*>(page)) DrawSoundPage(*sound);
            if (auto* message = dynamic_cast<message_page_t*>(page)) DrawMessagePage(*message);
            if (auto* other = dynamic_cast<other_page_t*>(page)) DrawOtherPage(*other);
            if (auto* info = dynamic_cast<system_info_page_t*>(page)) DrawSystemInfoPage(*info);
            if (auto* voice = dynamic_cast<voice_page_t*>(page)) DrawVoicePage(*voice);
          }
          ImGui::EndTabItem();
        }
      }
      ImGui::EndTabBar();
    }
    // Counted from the dialog's height, so the close button stays in the same place however much
    // the page above draws. Being drawn last, it is also last in the Tab order.
    ImGui::SetCursorPosY(kDialogHeight - ImGui::GetFrameHeightWithSpacing() - 8.0f);
    if (ImGui::Button(Label(kCloseText, kConfigCloseButton).c_str())) EndDialog();
    Control(kConfigCloseButton);
    ImGui::PopAllowKeyboardFocus();
  }
  // Dear ImGui's own tabbing would move the focus once more in the next frame.
  if (tabbing) ImGui::NavMoveRequestCancel();
  // Dear ImGui requires End for each Begin, even when Begin returned false, so this stands outside
  // the block.
  ImGui::End();
  if (!open) EndDialog();
  // The page changed: its tips are taken again.
  if (dialog_.page() == nullptr) tips_.clear();
  // A focus request may still be waiting because its control was not drawn or is disabled. If no
  // control reported the focus meanwhile, the former one is kept, so that the next Tab goes on
  // from there and not from the start.
  if (focused_ == 0 && focusedBefore != 0 && focusRequest_ != 0) focused_ = focusedBefore;
  // Saved at the end of the frame because Dear ImGui may already have released a control by the
  // time the next frame tests Esc or Enter. Without it, the Esc that leaves an edit would close
  // the whole dialog.
  anyActiveBefore_ = ImGui::IsAnyItemActive() || asking_;
  // Tested last, so the frame in which the dialog ends is still drawn whole and its popups and
  // windows are properly closed.
  return !dialog_.ended();
}

void config_dialog_view_t::DrawSoundPage(sound_page_t& page) {
  sound_bindings_t& b = SoundBindings();
  DrawChannel(page, *b.master, kChannelNames[0]);
  ImGui::Separator();
  DrawChannel(page, *b.music, kChannelNames[1]);
  DrawChannel(page, *b.effects, kChannelNames[2]);
  DrawChannel(page, *b.voice, kChannelNames[3]);
  ImGui::Separator();
  // The checkbox writes straight into the page's own flag, so the new state is already there when
  // OnCommand reports the click.
  if (ImGui::Checkbox(Label(kVoicePowerText, kVoicePower).c_str(), &page.voice_power_box()))
    page.OnCommand(kVoicePower, kButtonClicked);
  Control(kVoicePower);
  if (ImGui::Button(Label(kResetText, kReset).c_str())) openQuestion_ = true;
  Control(kReset);
  DrawResetQuestion(sound_page_t::ResetQuestion(), sound_page_t::ResetCaption(), [&page] { page.ResetPage(); });
}

// Works on a copy of the value and leaves it to OnScroll to change the page. A move by Dear ImGui
// is reported as tracking while the slider is active and as the end otherwise. An arrow's step is
// clamped here: at 255 of 255 a step of 1 gives 256, which is cut back to 255 and still reported.
void config_dialog_view_t::DrawPageSlider(config_page_t& page, int id, int value, int minimum, int maximum,
                                          float width) {
  ImGui::SetNextItemWidth(width);
  int moved = value;
  if (ImGui::SliderInt(Label("", id).c_str(), &moved, minimum, maximum, "",
                       ImGuiSliderFlags_NoInput | ImGuiSliderFlags_AlwaysClamp) &&
      moved != value) {
    page.OnScroll(id, ImGui::IsItemActive() ? kScrollThumbTrack : kScrollEnd, moved);
  } else if (pendingStep_ != 0 && stepSlider_ == id) {
    // Arrows on a focused slider move it instead of leaving it.
    page.OnScroll(id, pendingStep_ > 0 ? kScrollLineDown : kScrollLineUp,
                  std::clamp(value + pendingStep_, minimum, maximum));
    // The same arrow has also started a focus move in Dear ImGui. It is cancelled here, and the
    // request made in Frame keeps the focus on the slider.
    ImGui::NavMoveRequestCancel();
  }
  Control(id);
}

void config_dialog_view_t::DrawMessagePage(message_page_t& page) {
  using namespace message_page;
  // The sample follows the dialog's frames.
  page.UpdateTextSpeedSample(ImGui::GetIO().DeltaTime);
  // Two columns, the longer texts on the left.
  const std::vector<int>& boxes = message_page_t::BoxIds();
  // Indexes both kMessageBoxTexts and BoxIds, which must stay in step. SameLine puts boxes 2, 3
  // and 5 in the right column, giving the rows 0 and 2, 1 and 3, 4 and 5; Tab follows the same
  // sequence.
  for (size_t at : {0, 2, 1, 3, 4, 5}) {
    if (at == 2 || at == 3 || at == 5) ImGui::SameLine(320.0f);
    if (ImGui::Checkbox(Label(kMessageBoxTexts[at], boxes[at]).c_str(), page.box(boxes[at])))
      page.OnCommand(boxes[at], kButtonClicked);
    Control(boxes[at]);
  }
  ImGui::Separator();
  constexpr float kLabelColumn = 150.0f;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(kTextSpeedText);
  ImGui::SameLine(kLabelColumn);
  DrawPageSlider(page, kTextSpeedSlider, page.slider_value(kTextSpeedSlider), 0, kTextSpeedMax, 140.0f);
  ImGui::SameLine();
  ImGui::TextUnformatted(Utf8(page.edit_text(kSampleEdit)).c_str());

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(kAutoSpeedText);
  ImGui::SameLine(kLabelColumn);
  DrawPageSlider(page, kAutoSlider, page.slider_value(kAutoSlider), 0, kAutoPositions - 1, 140.0f);
  ImGui::SameLine();
  ImGui::TextUnformatted(Utf8(page.auto_label()).c_str());

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(kOpacityText);
  ImGui::SameLine(kLabelColumn);
  DrawPageSlider(page, kOpacitySlider, page.slider_value(kOpacitySlider), 0, 255, 140.0f);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kEditWidth);
  std::array<char, 8>& buffer = editBuffers_[kOpacityEdit];
  const std::string editLabel = Label("", kOpacityEdit);
  // The page's text is copied in only while the field is not being edited; otherwise each frame
  // would wipe out what is being typed. Clearing the buffer first leaves a closing zero after the
  // copied text, so the limit plus that zero has to fit its eight bytes.
  if (ImGui::GetActiveID() != ImGui::GetID(editLabel.c_str())) {
    std::memset(buffer.data(), 0, buffer.size());
    const std::string& shown = page.edit_text(kOpacityEdit);
    std::memcpy(buffer.data(), shown.data(), std::min(shown.size(), kColourEditLimit));
  }
  ImGui::InputText(editLabel.c_str(), buffer.data(), kColourEditLimit + 1,
                   ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_CharsDecimal);
  // The page hears of the text only when the field is left after a change, so the 1 and 12 on the
  // way to 128 are not applied as opacities.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    page.edit(kOpacityEdit) = buffer.data();
    page.OnCommand(kOpacityEdit, kEditChange);
  }
  Control(kOpacityEdit);
  ImGui::Separator();

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(kMsgFontLabel);
  ImGui::SameLine(kLabelColumn);
  ImGui::TextUnformatted(Utf8(page.font_text()).c_str());
  ImGui::SameLine(kLabelColumn + 240.0f);
  if (ImGui::Button(Label(kChangeText, kFontButton).c_str())) {
    // Each press makes a new chooser, so nothing is carried over from an earlier opening. The
    // popup itself is opened in DrawFontChooser, where the same id is used to draw it.
    chooser_ = std::make_unique<message_font_chooser_t>();
    openChooser_ = true;
  }
  Control(kFontButton);
  DrawFontChooser(page);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(kMsgPositionLabel);
  ImGui::SameLine(kLabelColumn);
  ImGui::TextUnformatted(page.position_text().c_str());
  ImGui::SameLine(kLabelColumn + 240.0f);
  if (ImGui::Button(Label(kChangeText, kPositionButton).c_str())) {
    position_ = std::make_unique<message_position_dialog_t>();
    openPosition_ = true;
    // Makes the new dialog draw its preview afresh, even if its offset equals the one drawn last
    // time.
    previewDrawn_ = false;
  }
  Control(kPositionButton);
  DrawPositionDialog(page);
  ImGui::Separator();
  if (ImGui::Button(Label(kResetText, message_page::kReset).c_str())) openQuestion_ = true;
  Control(message_page::kReset);
  DrawResetQuestion(message_page_t::ResetQuestion(), message_page_t::ResetCaption(), [&page] { page.ResetPage(); });
}

// Draws one volume row and translates Dear ImGui's slider states into scroll notices: tracking
// while the mouse holds the thumb, a position notice on release, and a line step followed by an
// end for the keys. The slider runs on a copy, so c.slider still has the old value for comparison.
void config_dialog_view_t::DrawChannel(sound_page_t& page, volume_t& binding, const char* name) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  volume_controls_t& c = binding.controls();
  const int sliderId = binding.slider_id();
  ImGui::PushID(sliderId);
  // Covers the slider and the number but ends before the mute box, so a disabled channel can still
  // have its mute changed.
  ImGui::BeginDisabled(!c.enabled);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(name);
  ImGui::SameLine(80.0f);
  ImGui::SetNextItemWidth(kSliderWidth);
  int value = c.slider;
  bool changed = ImGui::SliderInt(Label("", sliderId).c_str(), &value, volume_t::kMinimum, volume_t::kMaximum, "",
                                  ImGuiSliderFlags_NoInput | ImGuiSliderFlags_AlwaysClamp);
  const bool active = ImGui::IsItemActive();
  // A slider can also be active through the keyboard. Only the mouse counts as holding it, so that
  // keys get a finished step each time instead of an open drag.
  const bool held = active && g.ActiveIdSource == ImGuiInputSource_Mouse;
  if (held) {
    // The thumb is being dragged: the sample plays while it is held.
    if (changed || heldSlider_ != sliderId) page.OnScroll(sliderId, kScrollThumbTrack, value);
    heldSlider_ = sliderId;
  } else if (heldSlider_ == sliderId) {
    // The first frame without the mouse hold ends the drag, and this one notice closes the
    // tracking that began with the press.
    page.OnScroll(sliderId, kScrollThumbPosition, c.slider);
    heldSlider_ = 0;
  } else if (active && changed) {
    // Line down means a higher value and line up a lower one: going from 50 to 51 sends
    // kScrollLineDown with 51, then the end.
    page.OnScroll(sliderId, value > c.slider ? kScrollLineDown : kScrollLineUp, value);
    page.OnScroll(sliderId, kScrollEnd, value);
  } else if (pendingStep_ != 0 && stepSlider_ == sliderId && c.enabled) {
    // Arrows on a focused slider move it, as a slider of the system does, instead of leaving it.
    page.OnScroll(sliderId, pendingStep_ > 0 ? kScrollLineDown : kScrollLineUp, c.slider + pendingStep_);
    // Reads c.slider again, so the end notice carries the value the page holds after the step and
    // not the one requested.
    page.OnScroll(sliderId, kScrollEnd, c.slider);
    ImGui::NavMoveRequestCancel();
  }
  Control(sliderId);

  ImGui::SameLine();
  ImGui::SetNextItemWidth(kEditWidth);
  std::array<char, 8>& buffer = editBuffers_[binding.edit_id()];
  if (!active && ImGui::GetActiveID() != ImGui::GetID(Label("", binding.edit_id()).c_str())) {
    std::memset(buffer.data(), 0, buffer.size());
    std::memcpy(buffer.data(), c.edit.data(), std::min(c.edit.size(), volume_t::kEditLimit));
  }
  ImGui::InputText(Label("", binding.edit_id()).c_str(), buffer.data(), volume_t::kEditLimit + 1,
                   ImGuiInputTextFlags_AutoSelectAll);
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    // The notice carries only the id and the code, so the text has to be stored before OnCommand
    // is called.
    c.edit = buffer.data();
    page.OnCommand(binding.edit_id(), kEditChange);
  }
  Control(binding.edit_id());
  ImGui::SameLine();
  ImGui::TextUnformatted("%");
  ImGui::EndDisabled();

  ImGui::SameLine();
  bool mute = c.mute;
  if (ImGui::Checkbox(Label(kMuteText, binding.mute_id()).c_str(), &mute)) {
    c.mute = mute;
    page.OnCommand(binding.mute_id(), kButtonClicked);
  }
  Control(binding.mute_id());
  ImGui::PopID();
}

void config_dialog_view_t::DrawPositionDialog(message_page_t& page) {
  using namespace message_position;
  const std::string title = Utf8(message_position_dialog_t::Title()) + kPositionPopup;
  // The flag makes OpenPopup run once, in the frame of the button press. It is called here because
  // the popup's id depends on the window and id stack, which must be the same for opening and for
  // drawing.
  if (openPosition_) {
    ImGui::OpenPopup(title.c_str());
    openPosition_ = false;
  }
  if (!position_ || !ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  asking_ = true;
  message_position_dialog_t& dialog = *position_;
  // The popup's tips join the page's in one map. An entry that is already there is kept, so a
  // shared id would show the page's tip.
  for (const tool_tip_t& tip : message_position_dialog_t::ToolTipTable())
    if (!tips_.count(tip.control_id)) tips_[tip.control_id] = Utf8(tip.text);
  ImGui::TextUnformatted(Utf8(dialog.face()).c_str());
  ImGui::SameLine(240.0f);
  ImGui::TextUnformatted(Utf8(message_position_dialog_t::DefaultFace()).c_str());
  ImGui::SetNextItemWidth(kEditWidth);
  std::array<char, 8>& buffer = editBuffers_[kEdit];
  const std::string editLabel = Label("", kEdit);
  if (ImGui::GetActiveID() != ImGui::GetID(editLabel.c_str())) {
    std::memset(buffer.data(), 0, buffer.size());
    std::memcpy(buffer.data(), dialog.edit().data(), std::min(dialog.edit().size(), kEditLimit));
  }
  // Each change is judged as it is typed; a refused one is put back with the caret one place left.
  auto judge = [](ImGuiInputTextCallbackData* data) -> int {
    auto* judged = static_cast<message_position_dialog_t*>(data->UserData);
    judged->edit().assign(data->Buf, size_t(data->BufTextLen));
    int caret = data->CursorPos;
    if (!judged->OnEditChange(&caret)) {
      data->DeleteChars(0, data->BufTextLen);
      data->InsertChars(0, judged->edit().c_str());
      data->CursorPos = data->SelectionStart = data->SelectionEnd = caret;
    }
    return 0;
  };
  ImGui::InputText(editLabel.c_str(), buffer.data(), kEditLimit + 1, ImGuiInputTextFlags_CallbackEdit, judge, &dialog);
  Control(kEdit);
  ImGui::SameLine();
  if (ImGui::ArrowButton("##up", ImGuiDir_Up)) dialog.Step(1);
  ImGui::SameLine();
  if (ImGui::ArrowButton("##down", ImGuiDir_Down)) dialog.Step(-1);
  ImGui::SameLine();
  if (ImGui::Button(Label(kStandardText, kStandard).c_str())) askingStandard_ = true;
  Control(kStandard);
  // This question is drawn inside the dialog and not as a popup of its own. The flag keeps it
  // there across frames until an answer is given or the dialog closes.
  if (askingStandard_) {
    ImGui::TextUnformatted(Utf8(message_position_dialog_t::StandardQuestion()).c_str());
    ImGui::SameLine();
    if (ImGui::Button(Label(kYesText, 16).c_str())) {
      dialog.ShowStandard();
      askingStandard_ = false;
    }
    ImGui::SameLine();
    if (ImGui::Button(Label(kNoText, 17).c_str())) askingStandard_ = false;
  }
  DrawPreview();
  const bool ok = ImGui::Button(Label(kOkText, kOk).c_str());
  ImGui::SameLine();
  bool cancel = ImGui::Button(Label(kCancelText, kCancel).c_str());
  if (ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Pressed)) cancel = true;
  // If Ok returns false the dialog stays open with its text, while cancel closes it without
  // calling Ok. After position_.reset() the reference named dialog is dangling, so nothing below
  // may use it.
  if ((ok && dialog.Ok()) || cancel) {
    if (ok) page.RefreshFontTexts();
    ImGui::CloseCurrentPopup();
    position_.reset();
    asking_ = false;
    askingStandard_ = false;
  }
  ImGui::EndPopup();
}

void config_dialog_view_t::DrawPreview() {
  using namespace message_position;
  // A screen scale below 1 does not shrink the preview: 0.5 leaves kPreviewWidth as it is, while 2
  // doubles it. The height allows a tenth more than the font per line, so a base height of 20
  // gives 22 for each.
  const int width = std::max(kPreviewWidth, int(kPreviewWidth * g_screenScale));
  const int height = int(kPreviewLines * 1.1 * g_baseFontHeight);
  // Drawn again only when the offset it shows changes.
  // Without a renderer (a headless test of the view) there is no texture to fill.
  if (!ImGui::GetIO().BackendRendererName) return;
  const int offset = position_->PreviewOffset();
  // The missing texture is tested as well, so a failed update is tried again in the next frame
  // although previewDrawn_ is already set.
  if (!previewDrawn_ || offset != previewOffset_ || !preview_.texture()) {
    preview_.Update(DrawFontSample(offset, width, height), width, height);
    previewOffset_ = offset;
    previewDrawn_ = true;
  }
  if (preview_.texture()) ImGui::Image(preview_.texture(), ImVec2(float(width), float(height)));
}

void config_dialog_view_t::DrawFontChooser(message_page_t& page) {
  using namespace font_chooser;
  const std::string title = Utf8(message_font_chooser_t::Title()) + kChooserPopup;
  if (openChooser_) {
    ImGui::OpenPopup(title.c_str());
    openChooser_ = false;
  }
  if (!chooser_ || !ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  asking_ = true;
  message_font_chooser_t& chooser = *chooser_;
  const bool appearing = ImGui::IsWindowAppearing();
  // The popup's own first focus is taken in its first frame; the chosen face takes it in the next.
  if (appearing) chooserFocus_ = true;
  bool& focusChosen = chooserFocus_;
  // A list whose focused entry is its chosen one, as a list box of the system keeps them.
  auto list = [appearing, &focusChosen](const char* label, int id, int count, int chosen, const auto& text, const auto& choose) {
    ImGui::BeginGroup();
    ImGui::TextUnformatted(label);
    if (ImGui::BeginListBox(Label("", id).c_str(), ImVec2(220.0f, 200.0f))) {
      for (int i = 0; i < count; ++i) {
        const bool selected = i == chosen;
        // Entries with the same text would share an id without this.
        ImGui::PushID(i);
        if (ImGui::Selectable(Utf8(text(i)).c_str(), selected)) choose(i);
        if (selected && focusChosen && !appearing) {
          // The keys start on the chosen entry.
          ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
          ImGui::GetCurrentContext()->NavDisableHighlight = false;
          ImGui::SetScrollHereY();
          focusChosen = false;
        } else if (ImGui::IsItemFocused() && !selected && !appearing) {
          choose(i);
        }
        ImGui::PopID();
      }
      ImGui::EndListBox();
    }
    ImGui::EndGroup();
  };
  list(kFaceLabel, kFaceList, int(chooser.faces().size()), chooser.face_index(),
       [&chooser](int i) { return chooser.faces()[size_t(i)].face; }, [&chooser](int i) { chooser.SelectFace(i); });
  ImGui::SameLine();
  // These arguments are read after the face list has run, so a face selected in this frame is
  // already taken into account.
  list(kStyleLabel, kStyleList, int(chooser.styles().size()), chooser.style_index(),
       [&chooser](int i) { return chooser.styles()[size_t(i)].name; },
       [&chooser](int i) { chooser.SelectStyle(i); });
  // The size and the character set stay as the record has them.
  ImGui::BeginDisabled();
  ImGui::TextUnformatted(kSizeLabel);
  ImGui::SameLine();
  ImGui::TextUnformatted(std::to_string(kChooserHeight).c_str());
  ImGui::SameLine(160.0f);
  ImGui::TextUnformatted(kScriptLabel);
  ImGui::EndDisabled();
  bool ok = ImGui::Button(Label(kOkText, message_position::kOk).c_str());
  ImGui::SameLine();
  bool cancel = ImGui::Button(Label(kCancelText, message_position::kCancel).c_str());
  // An Enter that is still reported in the frame where the popup appears does not confirm it.
  if (KeyPressed(ImGuiKey_Enter) && !appearing) ok = true;
  if (ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Pressed)) cancel = true;
  // As in the position dialog, a refused Ok keeps the chooser open, and chooser must not be used
  // once chooser_ is reset.
  if ((ok && chooser.Ok()) || cancel) {
    if (ok) page.RefreshFontTexts();
    ImGui::CloseCurrentPopup();
    chooser_.reset();
    asking_ = false;
  }
  ImGui::EndPopup();
}

// Shared by the pages, whose reset buttons set openQuestion_. The question and caption come in as
// CP932. The reset function is called within this call and not stored, so the callers' lambdas may
// hold the page by reference.
void config_dialog_view_t::DrawResetQuestion(const std::string& question, const std::string& captionText,
                                             const std::function<void()>& reset) {
  const std::string caption = Utf8(captionText) + kQuestionPopup;
  if (openQuestion_) {
    ImGui::OpenPopup(caption.c_str());
    openQuestion_ = false;
  }
  if (!ImGui::BeginPopupModal(caption.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  asking_ = true;
  ImGui::TextUnformatted(Utf8(question).c_str());
  bool yes = ImGui::Button(Label(kYesText, 6).c_str());
  ImGui::SameLine();
  bool no = ImGui::Button(Label(kNoText, 7).c_str());
  // "No" is where the focus starts.
  ImGui::SetItemDefaultFocus();
  if (ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Pressed)) no = true;
  if (yes || no) {
    ImGui::CloseCurrentPopup();
    asking_ = false;
    if (yes) reset();
  }
  ImGui::EndPopup();
}

// ---- the real host ----

void config_dialog_host_t::Run(config_dialog_t& dialog) {
  // Lives on the stack for this one run, so focus, buffers and popups start fresh each time the
  // dialog is opened. It keeps a reference to the dialog, which has to outlive it.
  config_dialog_view_t view(dialog);
  // Each frame shows the paused game's last picture, with the dialog over it.
  win32::RunImGuiDialog(g_mainWindow, kDialogTitle, view, [] {
    if (D3dapp) D3dapp->Present();
  });
}
