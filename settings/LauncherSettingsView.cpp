/*
 * Draws the settings page model with Dear ImGui and feeds the player's actions back to it. A
 * changed control puts its new value into the page first and then calls OnCommand, so the handler
 * finds the new value there. Page texts are CP932 and become UTF-8 for drawing; the typed account
 * texts go the other way when an edit box is left. The same controls serve the page shown alone,
 * through Frame, and the launcher's tab, through DrawControls.
 */
#include "settings/LauncherSettingsView.h"

#include <algorithm>
#include <cstring>

#include <imgui.h>

#include "app/dx/D3DApplication.h"
#include "platform/win32/AccessKey.h"
#include "platform/win32/CodePage.h"
#include "settings/ControlToolTip.h"
#include "settings/online/Account.h"

using namespace launcher_page;

namespace {

constexpr const char* kLauncherPageTitle = "環境設定";
constexpr const char* kLauncherCloseText = "閉じる";
constexpr const char* kLauncherMessagePopup = "##launcher-message";

struct launcher_text_t {
  int id;
  const char* text;
};
// The boxes' and buttons' texts (UTF-8).
constexpr launcher_text_t kLauncherTexts[] = {
    {kFullscreenBox, "フルスクリーンで起動する(&F)"},
    {kFullcolorBox, "フルカラーで表示(&C)"},
    {kModeBox, "解像度(&R)"},
    {kResetSizeButton, "解像度を戻す"},
    {kDesktopModeButton, "最高品質の解像度に設定する"},
    {kStandardButton, "標準的な設定にする"},
    {kVsyncBox, "垂直同期を行う(&V)"},
    {kHwCursorBox, "ハードウェアカーソルを使用する(&H)"},
    {kCompositionBox, "DWMコンポジションを無効にする(&D)"},
    {kShaderBox, "シェーダを使用する(&S)"},
    {kMipMapBox, "ミップマップを使用する(&M)"},
    {kMovieSkipBox, "ムービーを再生しない(&O)"},
    {kNewMovieBox, "ムービーを新しい方式で再生する(&E)"},
    {kWheelBox, "マウスホイールを使用する(&W)"},
    {kNetworkBox, "インターネットに接続する(&N)"},
    {kAutoUpdateBox, "起動時にアップデートをチェックする(&U)"},
    {kUserBox, "ユーザー名"},
    {kPasswordBox, "パスワード"},
    {kClearButton, "クリア"},
    {kResetButton, "このページを初期設定に戻す"},
};

// Searches the table from the front; an id without an entry gives an empty string. The login
// button has none, because the page supplies its caption.
const char* LauncherText(int id) {
  for (const launcher_text_t& t : kLauncherTexts)
    if (t.id == id) return t.text;
  return "";
}

std::string LauncherLabel(const std::string& utf8, int id) { return win32::AccessLabel(utf8, id); }

}  // namespace

std::vector<std::string> launcher_settings_view_t::Texts() const { return LauncherSettingsTexts(); }

// The long run below is a supply of characters for the glyph set and isn't drawn as a sentence.
// Text the page builds at run time needs its characters here too, or they may lack glyphs.
std::vector<std::string> LauncherSettingsTexts() {
  std::vector<std::string> texts = {kLauncherPageTitle, kLauncherCloseText, "OK", "ログインテスト", "ログイン中です…",
                                    "（フルスクリーン不可）（ワイド）（普通より縦長）対応している解像度がありません。ゲームパッドを使用する自動選ぶ接続中選択してください"
                                    " x0123456789Hz"};
  texts.push_back(online::kPasswordNotKeptText);
  for (const launcher_text_t& t : kLauncherTexts) texts.push_back(t.text);
  for (const tool_tip_t& tip : launcher_settings_page_t::ToolTipTable()) texts.push_back(win32::AnsiToUtf8(tip.text));
  return texts;
}

// Fills the map on first use, so the conversion isn't repeated in later frames. A control without
// a tip shows nothing.
void launcher_settings_view_t::Tip(int id) {
  if (tips_.empty())
    for (const tool_tip_t& tip : page_.ToolTips()) tips_[tip.control_id] = win32::AnsiToUtf8(tip.text);
  auto tip = tips_.find(id);
  if (tip != tips_.end()) ShowControlToolTip(tip->second, false);
}

void launcher_settings_view_t::Box(int id, const char* text) {
  // Copied before the command runs, since OnCommand may change the page's boxes; the same enabled
  // value then decides both BeginDisabled and EndDisabled, which must stay paired.
  launcher_box_t box = page_.Box(id);
  bool checked = box.checked;
  if (!box.enabled) ImGui::BeginDisabled();
  if (ImGui::Checkbox(LauncherLabel(text, id).c_str(), &checked)) {
    page_.SetBox(id, checked);
    page_.OnCommand(id, kClicked);
  }
  if (!box.enabled) ImGui::EndDisabled();
  Tip(id);
}

void launcher_settings_view_t::Button(int id, const char* text) {
  if (ImGui::Button(LauncherLabel(text, id).c_str())) page_.OnCommand(id, kClicked);
  Tip(id);
}

void launcher_settings_view_t::Edit(int id, std::string& text, bool password) {
  char* buffer = password ? password_ : user_;
  // The limit of 80 counts the terminating zero, so 79 bytes of UTF-8 can be typed; a kana takes
  // three, which leaves room for 26.
  ImGui::InputText(LauncherLabel(LauncherText(id), id).c_str(), buffer, 80,
                   password ? ImGuiInputTextFlags_Password : 0);
  Tip(id);
  // Leaving the box sends the command even when nothing was typed. Both texts are handed over
  // whichever box was left, and clearing editsFilled_ makes the next frame copy them back from the
  // page, so a text the page altered in its command shows up.
  if (ImGui::IsItemDeactivatedAfterEdit() || ImGui::IsItemDeactivated()) {
    page_.userText = win32::Utf8ToAnsi(user_);
    page_.passwordText = win32::Utf8ToAnsi(password_);
    page_.OnCommand(id, kFocusLost);
    editsFilled_ = false;
  }
  (void)text;
}

void launcher_settings_view_t::DrawPadSection() {
  pad_section_t& pads = page_.pads;
  ImGui::Separator();
  if (ImGui::Checkbox(LauncherLabel("ゲームパッドを使用する(&P)", pad_section::kPadBox).c_str(), &pads.padEnabled))
    page_.OnCommand(pad_section::kPadBox, kClicked);
  Tip(pad_section::kPadBox);
  // Takes enabled by value, so a command that changes the section's flags cannot unbalance the
  // disabled pair. A selection of -1 or beyond the list shows an empty preview, and picking the
  // entry already selected sends nothing.
  auto combo = [&](int id, std::vector<combo_entry_t>& entries, int* selection, bool enabled) {
    if (!enabled) ImGui::BeginDisabled();
    std::string preview = *selection >= 0 && size_t(*selection) < entries.size()
                              ? win32::AnsiToUtf8(entries[size_t(*selection)].text)
                              : "";
    if (ImGui::BeginCombo(("##pad" + std::to_string(id)).c_str(), preview.c_str())) {
      // The index behind ## isn't drawn; it gives two entries of the same name separate ImGui ids.
      // The size is read again on each turn, as the command may refill the list.
      for (size_t i = 0; i < entries.size(); ++i)
        if (ImGui::Selectable((win32::AnsiToUtf8(entries[i].text) + "##" + std::to_string(i)).c_str(),
                              int(i) == *selection) &&
            int(i) != *selection) {
          *selection = int(i);
          page_.OnCommand(id, kSelectionChanged);
        }
      ImGui::EndCombo();
    }
    if (!enabled) ImGui::EndDisabled();
    Tip(id);
  };
  combo(pad_section::kModeBox, pads.modes, &pads.modeSelection, pads.modeEnabled);
  combo(pad_section::kListBox, pads.list, &pads.listSelection, pads.listEnabled);
}

bool launcher_settings_view_t::Frame() {
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin(kLauncherPageTitle, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                                ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  DrawControls(true);
  ImGui::End();
  return !closed_ && page_.launcherResult() == 0;
}

void launcher_settings_view_t::DrawControls(bool withClose) {
  // The hand-over of a finished login, on the window thread.
  if (auto message = page_.Poll()) message_ = std::move(message);
  if (!editsFilled_) {
    // strncpy fills the rest with zeros, which clears the tail of a longer earlier text. The last
    // byte keeps its initial zero, so the buffer stays terminated.
    std::strncpy(user_, win32::AnsiToUtf8(page_.userText).c_str(), sizeof user_ - 1);
    std::strncpy(password_, win32::AnsiToUtf8(page_.passwordText).c_str(), sizeof password_ - 1);
    editsFilled_ = true;
  }
  for (int id : {kFullscreenBox, kFullcolorBox}) Box(id, LauncherText(id));
  const std::vector<std::string>& labels = page_.ModeLabels();
  int selected = page_.ModeSelection();
  std::string preview = selected >= 0 && size_t(selected) < labels.size() ? win32::AnsiToUtf8(labels[size_t(selected)]) : "";
  if (ImGui::BeginCombo(LauncherLabel(LauncherText(kModeBox), kModeBox).c_str(), preview.c_str())) {
    for (size_t i = 0; i < labels.size(); ++i) {
      if (ImGui::Selectable(win32::AnsiToUtf8(labels[i]).c_str(), int(i) == selected) && int(i) != selected) {
        page_.SelectMode(int(i));
        page_.OnCommand(kModeBox, kSelectionChanged);
      }
    }
    ImGui::EndCombo();
  }
  Tip(kModeBox);
  Button(kResetSizeButton, LauncherText(kResetSizeButton));
  ImGui::SameLine();
  Button(kDesktopModeButton, LauncherText(kDesktopModeButton));
  ImGui::SameLine();
  Button(kStandardButton, LauncherText(kStandardButton));
  for (int id : {kVsyncBox, kHwCursorBox, kCompositionBox, kShaderBox, kMipMapBox, kMovieSkipBox, kNewMovieBox,
                 kWheelBox})
    Box(id, LauncherText(id));
  DrawPadSection();
  ImGui::Separator();
  Box(kNetworkBox, LauncherText(kNetworkBox));
  Box(kAutoUpdateBox, LauncherText(kAutoUpdateBox));
  bool network = page_.Box(kAutoUpdateBox).enabled;
  if (!network) ImGui::BeginDisabled();
  Edit(kUserBox, page_.userText, false);
  Edit(kPasswordBox, page_.passwordText, true);
  Button(kClearButton, LauncherText(kClearButton));
  ImGui::SameLine();
  // Kept in a local because a click on the button can change the answer before EndDisabled is
  // reached.
  bool loginEnabled = page_.LoginButtonEnabled();
  if (!loginEnabled) ImGui::BeginDisabled();
  Button(kLoginButton, win32::AnsiToUtf8(page_.LoginButtonText()).c_str());
  if (!loginEnabled) ImGui::EndDisabled();
  if (!network) ImGui::EndDisabled();
  ImGui::Separator();
  Button(kResetButton, LauncherText(kResetButton));
  if (withClose) {
    ImGui::SameLine();
    if (ImGui::Button(kLauncherCloseText)) closed_ = true;
  }
  // The popup is asked to open in each frame while message_ holds a value, so it stands until OK
  // clears it. The reset comes after both strings of the pair were drawn.
  if (message_) {
    ImGui::OpenPopup(kLauncherMessagePopup);
    if (ImGui::BeginPopupModal(kLauncherMessagePopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::TextUnformatted(win32::AnsiToUtf8(message_->second).c_str());
      ImGui::TextUnformatted(win32::AnsiToUtf8(message_->first).c_str());
      if (ImGui::Button("OK")) {
        message_.reset();
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
  }
}

int RunLauncherSettingsPage(win32::HWND owner) {
  // Without a Direct3D object the result is the same 0 as after a plain close. The view keeps a
  // reference to the page, so the page is declared first and outlives it.
  if (!D3dapp || !D3dapp->D3D) return 0;
  launcher_settings_page_t page(*D3dapp->D3D, g_screenPresentParameters, owner);
  launcher_settings_view_t view(page);
  win32::RunImGuiDialog(owner, kLauncherPageTitle, view, [] {});
  return page.launcherResult();
}
