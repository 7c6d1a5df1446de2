// The "ボイス" page and its volume dialog as the settings dialog's view draws them.

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/AccessKey.h"
#include "platform/win32/CodePage.h"
#include "settings/ConfigDialogView.h"
#include "settings/ControlToolTip.h"
#include "settings/SoundPage.h"
#include "settings/VoicePage.h"

using namespace voice_page;

namespace {

// ImGui shows a title up to "##" but makes the popup's id from the whole string.
constexpr const char* kVoicePopup = "##voice-volume";
constexpr float kVoiceColumn = 260.0f;

std::string VoiceUtf8(const std::string& cp932) { return win32::AnsiToUtf8(cp932); }
std::string VoiceLabel(const std::string& text, int id) { return win32::AccessLabel(text, id); }

}  // namespace

std::vector<std::string> VoicePageTexts() {
  // The literals are already UTF-8, while the page's own strings need converting. The mask is
  // listed separately because `RowLabel` returns the real name.
  std::vector<std::string> texts = {"男性", "女性", "メッセージを進めるとき、音声を止める", "？？？", "%",
                                    "OK", "キャンセル", "このページを初期設定に戻す"};
  for (int row = 0; row < kRows; ++row) texts.push_back(VoiceUtf8(voice_page_t::RowLabel(row)));
  for (const char* text : {"の音声をON/OFFします。", "の音量を調整します。", "男性陣全ての音声をON/OFFします。",
                           "女性陣全ての音声をON/OFFします。",
                           "シナリオパートで次のメッセージへ進めるときに、再生中の音声を止め、次の音声を聞き取りやすくします。"})
    texts.push_back(text);
  return texts;
}

void config_dialog_view_t::DrawVoicePage(voice_page_t& page) {
  if (ImGui::Checkbox(VoiceLabel("男性", kMale).c_str(), &page.male_box())) page.OnCommand(kMale, 0);
  Control(kMale);
  ImGui::SameLine(kVoiceColumn);
  if (ImGui::Checkbox(VoiceLabel("女性", kFemale).c_str(), &page.female_box())) page.OnCommand(kFemale, 0);
  Control(kFemale);
  ImGui::Separator();
  // The male cast on the left, the female cast on the right, each row with its volume button.
  int leftRows = 0, rightRows = 0;
  const float startY = ImGui::GetCursorPosY();
  const float rowHeight = ImGui::GetFrameHeightWithSpacing();
  for (int row = 0; row < kRows; ++row) {
    // The reference stays valid across `OnCommand`, which rewrites the row in place; the button
    // below therefore follows the box's new state on the same frame.
    const voice_row_t& shown = page.rows()[size_t(row)];
    // Places rows 0-2 left and 3-8 right by position, while the page's cast switches go by the
    // table's `Female` flag; the two have to agree when the table changes.
    const bool female = row >= 3;
    // Each column counts its own rows: row 4 is the second on the right and lands one row height
    // below `startY`.
    ImGui::SetCursorPos(ImVec2(female ? kVoiceColumn : ImGui::GetStyle().WindowPadding.x,
                               startY + rowHeight * float(female ? rightRows++ : leftRows++)));
    const int box = voice_page_t::RowBox(row);
    ImGui::BeginDisabled(!shown.boxEnabled);
    if (ImGui::Checkbox(VoiceLabel(VoiceUtf8(shown.label), box).c_str(), &page.row_box(row))) page.OnCommand(box, 0);
    Control(box);
    ImGui::EndDisabled();
    ImGui::SameLine((female ? kVoiceColumn : 0.0f) + 170.0f);
    ImGui::BeginDisabled(!shown.buttonEnabled);
    const int button = kVolumeButtonBase + row;
    if (ImGui::Button(VoiceLabel(shown.button, button).c_str(), ImVec2(60.0f, 0.0f))) {
      page.OnCommand(button, 0);
      // A copy for the dialog to edit. Opening is left to `DrawVolumeDialog`, so that `OpenPopup`
      // and `BeginPopupModal` run in the same ID scope.
      volume_ = page.VolumeOf(row);
      openVolume_ = true;
    }
    Control(button);
    ImGui::EndDisabled();
  }
  // Goes below the longer column, here six rows on the right against three on the left.
  ImGui::SetCursorPosY(startY + rowHeight * float(std::max(leftRows, rightRows)));
  ImGui::Separator();
  if (ImGui::Checkbox(VoiceLabel("メッセージを進めるとき、音声を止める", kVoiceSkip).c_str(), &page.skip_box()))
    page.OnCommand(kVoiceSkip, 0);
  Control(kVoiceSkip);
  if (ImGui::Button(VoiceLabel("このページを初期設定に戻す", kReset).c_str())) openQuestion_ = true;
  Control(kReset);
  DrawResetQuestion(sound_page_t::ResetQuestion(), sound_page_t::ResetCaption(), [&page] { page.ResetPage(); });
  DrawVolumeDialog(page);
}

void config_dialog_view_t::DrawVolumeDialog(voice_page_t& page) {
  // Built anew each frame from the same row, so that it matches the title the popup was opened
  // with.
  const std::string title = VoiceUtf8(voice_page_t::RowLabel(volume_.row)) + kVoicePopup;
  if (openVolume_) {
    // Centred on the pointer, as the dialog opens where the player clicked.
    ImGui::SetNextWindowPos(ImGui::GetIO().MousePos, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::OpenPopup(title.c_str());
    openVolume_ = false;
  }
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  asking_ = true;
  ImGui::SetNextItemWidth(200.0f);
  // The empty format leaves the number to the edit field; `NoInput` turns off typing into the
  // slider.
  ImGui::SliderInt(VoiceLabel("", kVolumeSlider).c_str(), &volume_.volume, 0, 100, "",
                   ImGuiSliderFlags_NoInput | ImGuiSliderFlags_AlwaysClamp);
  const std::string tip = VoiceUtf8(voice_page_t::VolumeTip(voice_page_t::RowLabel(volume_.row)));
  // This and the tests below concern the last item, so no other widget may come between the slider
  // and them.
  ShowControlToolTip(tip, false);
  // The row's sample loops while the thumb is held.
  if (ImGui::IsItemActive())
    page.DragSample(volume_);
  else if (ImGui::IsItemDeactivated())
    page.ReleaseSample();
  ImGui::SameLine();
  char edit[8];
  std::snprintf(edit, sizeof edit, "%d", volume_.volume);
  ImGui::SetNextItemWidth(48.0f);
  // The length of 4 allows three characters and the terminator. "999" becomes 100, and an emptied
  // field counts as 0.
  if (ImGui::InputText(VoiceLabel("", kVolumeEdit).c_str(), edit, 4, ImGuiInputTextFlags_CharsDecimal))
    volume_.volume = std::clamp(std::atoi(edit), 0, 100);
  ShowControlToolTip(tip, false);
  ImGui::SameLine();
  ImGui::TextUnformatted("%");
  const bool ok = ImGui::Button("OK");
  ImGui::SameLine();
  bool cancel = ImGui::Button("キャンセル");
  if (ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Pressed)) cancel = true;
  if (ok || cancel) {
    // Comes first for both outcomes: a sample still looping could otherwise outlast the dialog,
    // whose slider is no longer drawn to report the release.
    page.ReleaseSample();
    // Cancel drops the edited copy, and the next click on a volume button fills it afresh.
    if (ok) page.ApplyVolume(volume_);
    ImGui::CloseCurrentPopup();
    asking_ = false;
  }
  ImGui::EndPopup();
}
