// The "動作環境" page as the settings dialog's view draws it.

#include <imgui_internal.h>

#include <algorithm>

#include "platform/win32/CodePage.h"
#include "settings/ConfigDialogView.h"
#include "settings/SystemInfoPage.h"

using namespace system_info_page;

namespace {

// The detail view's text is drawn by Dear ImGui's font loaded at this height.
constexpr float kSystemInfoLoadedFontHeight = 16.0f;
// The values start at least this far in, and past the widest label.
constexpr float kSystemInfoValueColumn = 120.0f;

std::string SystemInfoUtf8(const std::string& cp932) { return win32::AnsiToUtf8(cp932); }

struct system_info_row_t {
  const char* label;
  int id;
};
constexpr system_info_row_t kSystemInfoRows[] = {
    {"CPU", kCpu},          {"クロック", kClock},  {"メモリ", kMemory}, {"OS", kOs},
    {"ドライブ", kDrive},   {"空き容量", kDriveFree}, {"容量", kDriveSize}, {"ビデオカード", kVideo},
    {"ドライバ", kVideoVersion}, {"サウンドカード", kSound}, {"ドライバ", kSoundVersion},
};

// Breaks a UTF-8 value into lines of at most `width` pixels at its spaces (a version number stays whole); a
// word wider than a line is broken between characters.
std::string WrapAtSpaces(const std::string& text, float width) {
  std::string out, line;
  auto fits = [&](const std::string& s) { return ImGui::CalcTextSize(s.c_str()).x <= width; };
  auto flush = [&] {
    if (!out.empty()) out += '\n';
    out += line;
    line.clear();
  };
  size_t at = 0;
  while (at < text.size()) {
    const size_t space = text.find(' ', at);
    const std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
    at = space == std::string::npos ? text.size() : space + 1;
    if (line.empty() || fits(line + ' ' + word)) {
      line += (line.empty() ? "" : " ") + word;
    } else {
      flush();
      line = word;
    }
    // A word longer than a whole line: as much of it as fits on each line.
    while (!fits(line)) {
      size_t cut = 0;
      for (size_t i = 1; i <= line.size(); ++i) {
        if (i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        if (!fits(line.substr(0, i))) break;
        cut = i;
      }
      if (cut == 0) break;
      const std::string rest = line.substr(cut);
      line.resize(cut);
      flush();
      line = rest;
    }
  }
  if (!line.empty() || out.empty()) flush();
  return out;
}

}  // namespace

std::vector<std::string> SystemInfoPageTexts() {
  std::vector<std::string> texts = {"詳細表示", "コピー(C)"};
  for (const system_info_row_t& row : kSystemInfoRows) texts.push_back(row.label);
  system_info_services_t& services = SystemInfoServices();
  const system_info_t info = services.Gather();
  for (const std::string* text : {&info.cpu, &info.os, &info.video, &info.sound, &info.memory, &info.driveFree})
    texts.push_back(SystemInfoUtf8(*text));
  std::string log;
  if (services.ReadLog(&log)) texts.push_back(SystemInfoUtf8(log));
  for (const tool_tip_t& tip : system_info_page_t::ToolTipTable()) texts.push_back(SystemInfoUtf8(tip.text));
  return texts;
}

void config_dialog_view_t::DrawSystemInfoPage(system_info_page_t& page) {
  if (page.shown(kCpu)) {
    float column = kSystemInfoValueColumn;
    for (const system_info_row_t& row : kSystemInfoRows)
      column = std::max(column, ImGui::CalcTextSize(row.label).x + 2.0f * ImGui::GetStyle().ItemSpacing.x);
    for (const system_info_row_t& row : kSystemInfoRows) {
      ImGui::TextUnformatted(row.label);
      ImGui::SameLine(column);
      // A long value (the system's full name, a video card's) goes on in the value column's next lines rather
      // than past the dialog's edge.
      const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
      ImGui::TextUnformatted(WrapAtSpaces(SystemInfoUtf8(page.field(row.id)), width).c_str());
    }
  } else {
    // The whole report, read-only, at the detail view's own text size.
    std::string& shown = detailTexts_[kDetailText];
    if (shown.empty()) shown = SystemInfoUtf8(page.detail_text());
    // The report ends above the switch's row, which ends above the dialog's close button (its row starts
    // 8 pixels above a row's height from the window's foot).
    const float rowHeight = ImGui::GetFrameHeightWithSpacing();
    const float closeRow = ImGui::GetWindowHeight() - rowHeight - 8.0f;
    const float height =
        std::max(rowHeight, closeRow - ImGui::GetCursorPosY() - rowHeight - ImGui::GetStyle().ItemSpacing.y);
    if (page.font().height() > 0) ImGui::SetWindowFontScale(float(page.font().height()) / kSystemInfoLoadedFontHeight);
    ImGui::InputTextMultiline("##detail", shown.data(), shown.size() + 1, ImVec2(-1.0f, height),
                              ImGuiInputTextFlags_ReadOnly);
    ImGui::SetWindowFontScale(1.0f);
    Control(kDetailText);
  }
  if (ImGui::Checkbox((std::string("詳細表示##") + std::to_string(kDetail)).c_str(), &page.detail_box()))
    page.OnCommand(kDetail, 0);
  Control(kDetail);
  ImGui::SameLine();
  if (ImGui::Button((std::string("コピー(C)##") + std::to_string(kCopy)).c_str())) page.OnCommand(kCopy, 0);
  Control(kCopy);
}
