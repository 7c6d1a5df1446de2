// The "その他" page as the settings dialog's view draws it.

#include <imgui_internal.h>

#include <algorithm>

#include "platform/win32/AccessKey.h"
#include "platform/win32/CodePage.h"
#include "settings/ConfigDialogView.h"
#include "settings/OtherPage.h"

using namespace other_page;

namespace {

constexpr float kOtherComboWidth = 130.0f;
constexpr float kOtherSliderWidth = 90.0f;
constexpr float kOtherLeftColumn = 270.0f;

std::string OtherUtf8(const std::string& cp932) { return win32::AnsiToUtf8(cp932); }
std::string OtherLabel(const char* text, int id) { return win32::AccessLabel(text, id); }

}  // namespace

// Gathers texts without needing an open page: the literals repeat what DrawOtherPage and its
// combos show, the rest comes from the services, the filter list and static functions. A label
// changed there has to be changed here too.
std::vector<std::string> OtherPageTexts() {
  std::vector<std::string> texts = {"マウスカーソル自動移動", "説明ウィンドウ", "ウィンドウ時", "フルスクリーン時",
                                    "非アクティブ時に一時停止する", "エフェクトを有効にする",
                                    "立ち絵を再利用し高速化する", "フィルタ(min)", "フィルタ(max)", "難易度",
                                    "キャラ行動後", "グリッドライン", "カーソル", "偽装",
                                    "瞬時高速中速低速速度()表示まで秒0123456789."};
  other_page_services_t& services = OtherPageServices();
  for (const combo_item_t& item : services.BattleDifficulties()) texts.push_back(OtherUtf8(item.text));
  // Point and linear are on by default, so with anisotropic added the filter list is asked for
  // with each ability on, whatever the present device reports.
  filter_caps_t all;
  all.anisotropic = true;
  all.maxAnisotropy = 16;
  for (const combo_item_t& item : ListTextureFilters(all)) texts.push_back(OtherUtf8(item.text));
  for (const char* text : {"全面真っ黒にする", "メモ帳を装う", "タスクトレイに格納", "何もしない", "次のキャラを表示",
                           "次のキャラで開始", "コマンド入力中", "コマンド中(全域)", "味方のターン", "常に表示"})
    texts.push_back(text);
  for (const tool_tip_t& tip : other_page_t::ToolTipTable()) texts.push_back(OtherUtf8(tip.text));
  texts.push_back(OtherUtf8(other_page_t::ResetQuestion()));
  texts.push_back(OtherUtf8(other_page_t::ResetCaption()));
  return texts;
}

// Finds one label width and one box width for a whole group, so its boxes line up. Every entry is
// measured, not just the selected one, so the width holds when the selection changes. With an item
// spacing of 8, labels 60 and 100 wide give 100 + 16 = 116; an entry 150 wide with frame padding 4
// and frame height 20 gives 150 + 8 + 20 = 178, which beats the starting 130.
other_combo_column_t config_dialog_view_t::MeasureOtherCombos(other_page_t& page,
                                                               std::initializer_list<other_combo_t> combos) {
  const ImGuiStyle& style = ImGui::GetStyle();
  other_combo_column_t column{0.0f, kOtherComboWidth};
  for (const other_combo_t& combo : combos) {
    // A gap of two spacings: the box's own frame barely stands out from the dialog's face.
    column.labels = std::max(column.labels, ImGui::CalcTextSize(combo.label).x + 2.0f * style.ItemSpacing.x);
    // The arrow button is a square of the frame's height.
    for (const combo_item_t& item : page.combo(combo.id))
      column.boxes = std::max(column.boxes, ImGui::CalcTextSize(OtherUtf8(item.text).c_str()).x +
                                                2.0f * style.FramePadding.x + ImGui::GetFrameHeight());
  }
  return column;
}

void config_dialog_view_t::DrawOtherCombo(other_page_t& page, const other_combo_t& combo,
                                          const other_combo_column_t& column) {
  const int id = combo.id;
  const std::vector<combo_item_t>& items = page.combo(id);
  const int selected = page.selection(id);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(combo.label);
  // Offsets inside a table cell count from the cell's start; the boxes of a column stand after its
  // longest label, each as wide as the longest entry of them all, so that no entry is cut.
  ImGui::SameLine(column.labels);
  ImGui::SetNextItemWidth(column.boxes);
  // With nothing selected the index is -1, which as a size_t would read far past the entries, so
  // the preview is left empty instead.
  const std::string preview = selected >= 0 ? OtherUtf8(items[size_t(selected)].text) : std::string();
  if (ImGui::BeginCombo(OtherLabel("", id).c_str(), preview.c_str())) {
    for (size_t i = 0; i < items.size(); ++i) {
      // ImGui hides what follows ## but counts it in the item's id, so two entries with the same
      // text stay separate.
      const std::string text = OtherUtf8(items[i].text) + "##" + std::to_string(i);
      // Picking the entry already in force sends no notice. The local copy in selected keeps its
      // old value until the next frame, even after Select.
      if (ImGui::Selectable(text.c_str(), int(i) == selected) && int(i) != selected) page.Select(id, int(i));
      // The list opens with the focus on the entry in force.
      if (int(i) == selected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  Control(id);
}

// The id must be a check box's, since box gives null for another id and Checkbox writes through
// the pointer.
void config_dialog_view_t::DrawOtherBox(other_page_t& page, int id, const char* text) {
  ImGui::BeginDisabled(!page.enabled(id));
  // Checkbox has already flipped the page's bool when it returns true, so OnCommand finds the new
  // state in place.
  if (ImGui::Checkbox(OtherLabel(text, id).c_str(), page.box(id))) page.OnCommand(id, 0);
  Control(id);
  ImGui::EndDisabled();
}

void config_dialog_view_t::DrawOtherPage(other_page_t& page) {
  const std::initializer_list<other_combo_t> left = {
      {kCursorImage, "カーソル"}, {kWindowDisguise, "ウィンドウ時"}, {kFullScreenDisguise, "フルスクリーン時"}};
  const std::initializer_list<other_combo_t> right = {{kFilterMin, "フィルタ(min)"},
                                                      {kFilterMag, "フィルタ(max)"},
                                                      {kBattleDifficulty, "難易度"},
                                                      {kBattleAutoNext, "キャラ行動後"},
                                                      {kBattleGridLine, "グリッドライン"}};
  const other_combo_column_t leftColumn = MeasureOtherCombos(page, left);
  const other_combo_column_t rightColumn = MeasureOtherCombos(page, right);
  // Draws one combo picked by id, so combos can stand between other controls yet share their
  // group's widths. An id missing from the group draws nothing.
  auto draw = [&](const std::initializer_list<other_combo_t>& combos, int id, const other_combo_column_t& column) {
    for (const other_combo_t& combo : combos)
      if (combo.id == id) DrawOtherCombo(page, combo, column);
  };
  if (ImGui::BeginTable("##other", 2)) {
    // The left column grows when its combos need more than 270: labels of 116 and boxes of 178
    // make it 294 wide.
    ImGui::TableSetupColumn("##left", ImGuiTableColumnFlags_WidthFixed,
                            std::max(kOtherLeftColumn, leftColumn.labels + leftColumn.boxes));
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    DrawOtherBox(page, kCursorAutoMove, "マウスカーソル自動移動");
    // Asked after the box above has run its command, so a change in what enabled returns shows in
    // the same frame. The label lies inside the span too and greys along with the slider.
    ImGui::BeginDisabled(!page.enabled(kCursorSpeedSlider));
    DrawPageSlider(page, kCursorSpeedSlider, page.slider(kCursorSpeedSlider), 1, 4, kOtherSliderWidth);
    ImGui::SameLine();
    ImGui::TextUnformatted(OtherUtf8(page.label(kCursorSpeedLabel)).c_str());
    ImGui::EndDisabled();
    draw(left, kCursorImage, leftColumn);
    DrawOtherBox(page, kBalloon, "説明ウィンドウ");
    ImGui::BeginDisabled(!page.enabled(kBalloonTimeSlider));
    DrawPageSlider(page, kBalloonTimeSlider, page.slider(kBalloonTimeSlider), 0, 3, kOtherSliderWidth);
    ImGui::SameLine();
    ImGui::TextUnformatted(OtherUtf8(page.label(kBalloonTimeLabel)).c_str());
    ImGui::EndDisabled();
    draw(left, kWindowDisguise, leftColumn);
    draw(left, kFullScreenDisguise, leftColumn);

    ImGui::TableSetColumnIndex(1);
    DrawOtherBox(page, kPauseInactive, "非アクティブ時に一時停止する");
    DrawOtherBox(page, kAdvEffect, "エフェクトを有効にする");
    DrawOtherBox(page, kAdvCacheStand, "立ち絵を再利用し高速化する");
    draw(right, kFilterMin, rightColumn);
    draw(right, kFilterMag, rightColumn);
    draw(right, kBattleDifficulty, rightColumn);
    draw(right, kBattleAutoNext, rightColumn);
    draw(right, kBattleGridLine, rightColumn);
    ImGui::EndTable();
  }
  // The button only raises a flag; the page's values change when the question's callback runs
  // ResetPage.
  if (ImGui::Button(OtherLabel("このページを初期設定に戻す", kReset).c_str())) openQuestion_ = true;
  Control(kReset);
  DrawResetQuestion(other_page_t::ResetQuestion(), other_page_t::ResetCaption(), [&page] { page.ResetPage(); });
}
