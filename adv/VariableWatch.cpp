/*
 * Finds a list of script variable names in a text file and shows their current values in a
 * separate tool window. Opening the window parses the file once into names and comments. Each
 * refresh then turns that list into rows of ready-made text, asking the script for the values
 * again, and draws the rows. The parsed list and the latest rows live in one shared window object,
 * and the draw callback reads the rows from there, so they are rebuilt before drawing.
 */
#include "adv/VariableWatch.h"

#include <imgui.h>

#include <cctype>
#include <cstdio>

#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/Log.h"
#include "foundation/StringCast.h"
#include "platform/win32/CodePage.h"
#include "script/ScriptVars.h"

namespace {

constexpr char kListFile[] = "_variable.esc";
constexpr char kTitle[] = "Value List";
// 283 × 168 dialog units of a 9-point font, in pixels.
constexpr int kWindowWidth = 566, kWindowHeight = 336;

// The cast to an unsigned byte is needed because the ctype functions are undefined for negative
// values, and bytes of CP932 text can be negative as plain char.
bool IsNameStart(char c) { return std::isalpha(uint8_t(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(uint8_t(c)) || c == '_'; }

}  // namespace

std::vector<WatchedVariable> ParseVariableList(std::string_view text) {
  std::vector<WatchedVariable> list;
  const std::string marker = sjis("グローバル変数インデックス");
  // The marker is a whole token (tokens are separated by CR, LF and tab).
  size_t at = std::string_view::npos;
  // Consecutive separators give empty tokens, which never equal the marker. A marker that is only
  // part of a longer token does not match either.
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find_first_of("\r\n\t", start), text.size());
    if (text.substr(start, end - start) == marker) {
      at = end;
      break;
    }
    start = end + 1;
  }
  if (at == std::string_view::npos) return list;
  while (at < text.size()) {
    const size_t lineEnd = std::min(text.find_first_of("\r\n", at), text.size());
    const std::string_view line = text.substr(at, lineEnd - at);
    // Stepping over one character is enough for CR LF endings too: the LF then yields an empty
    // line, which the next check drops.
    at = lineEnd + 1;
    // The name has to start in the first column, so an indented line is skipped. This also drops
    // the rest of the marker's own line when a tab follows the marker.
    if (line.empty() || line[0] == '/' || !IsNameStart(line[0])) continue;
    size_t n = 0;
    while (n < line.size() && IsNameChar(line[n])) ++n;
    WatchedVariable v;
    v.name = std::string(line.substr(0, n));
    // The whole name is compared, case included: "end" closes the list, while "end_flag" is an
    // ordinary variable.
    if (v.name == "end") break;
    const size_t slash = line.find('/', n);
    if (slash != std::string_view::npos) {
      // Skips the run of slashes and blanks before the comment text. For the line "flag_a //
      // route", the name is "flag_a" and the comment is "route".
      size_t c = slash;
      while (c < line.size() && (line[c] == '/' || line[c] == ' ' || line[c] == '\t')) ++c;
      v.comment = std::string(line.substr(c));
    }
    list.push_back(std::move(v));
  }
  return list;
}

std::vector<WatchRow> ReadWatchRows(const std::vector<WatchedVariable>& variables) {
  std::vector<WatchRow> rows;
  rows.reserve(variables.size());
  char buffer[32];
  for (size_t i = 0; i < variables.size(); ++i) {
    WatchRow row;
    row.number = std::to_string(i);
    row.name = variables[i].name;
    const int32_t value = GetScriptVar(variables[i].name.c_str());
    // The buffer holds the longest results: 11 characters for a negative decimal and 8 hex digits,
    // each with its terminator.
    std::snprintf(buffer, sizeof buffer, "%d", value);
    row.dec = buffer;
    // The unsigned cast shows the raw 32 bits, so a value of -1 reads "-1" in decimal and
    // "ffffffff" in hex.
    std::snprintf(buffer, sizeof buffer, "%08x", uint32_t(value));
    row.hex = buffer;
    row.comment = variables[i].comment;
    rows.push_back(std::move(row));
  }
  return rows;
}

void DrawWatchTable(const std::vector<WatchRow>& rows, float width, float height) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(width, height));
  ImGui::Begin(kTitle, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings);
  const ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY |
                                ImGuiTableFlags_Resizable | ImGuiTableFlags_SizingFixedFit;
  // EndTable may be called only when BeginTable returned true, whereas End must follow Begin in
  // every case.
  if (ImGui::BeginTable("values", 4, flags)) {
    // The "No." column of the list is hidden (width 0); the row order stands for it.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableSetupColumn("Dec", ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn("Hex", ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableSetupColumn("Comment", ImGuiTableColumnFlags_WidthFixed, 200);
    ImGui::TableHeadersRow();
    for (const WatchRow& row : rows) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::TextUnformatted(row.name.c_str());
      ImGui::TableSetColumnIndex(1);
      ImGui::TextUnformatted(row.dec.c_str());
      ImGui::TableSetColumnIndex(2);
      ImGui::TextUnformatted(row.hex.c_str());
      ImGui::TableSetColumnIndex(3);
      // Dear ImGui expects UTF-8 and the comment is still CP932, so it is converted for each draw.
      // The unformatted call keeps a percent sign in a comment literal.
      const std::string comment = win32::AnsiToUtf8(row.comment);
      ImGui::TextUnformatted(comment.c_str());
    }
    ImGui::EndTable();
  }
  ImGui::End();
}

bool VariableWatchWindow::Open() {
  const char* path = GetFilePath(file_kind::kScript, kListFile);
  // Emptied first, so that a missing or unreadable file leaves no names from an earlier opening.
  variables_.clear();
  if (FindFile(path)) {
    uint32_t size = 0;
    FileBuffer file = LoadFile(path, &size);
    if (file) variables_ = ParseVariableList(file.view());
  }
  // The rows are needed before the window exists, because their comments go into the texts handed
  // to it.
  rows_ = ReadWatchRows(variables_);
  std::vector<std::string> texts{kTitle};
  for (const WatchRow& row : rows_) texts.push_back(win32::AnsiToUtf8(row.comment));
  // A window that is already open is kept and merely gets the newly read list.
  if (!window_.IsOpen() && !window_.OpenAtBottomRight(kTitle, kWindowWidth, kWindowHeight, texts)) {
    LogPrintf("VariableWatch: the window cannot be opened.");
    return false;
  }
  // The callback captures this object, so the object must stay at its address while the window can
  // still call it. The rows remain until the next Refresh, which finds no variables and empties
  // them.
  window_.onClose = [this] { variables_.clear(); };
  Refresh();
  return true;
}

void VariableWatchWindow::Refresh() {
  rows_ = ReadWatchRows(variables_);
  // The values are read even while the window is closed; only the drawing depends on it.
  if (window_.IsOpen()) window_.Draw([this](float w, float h) { DrawWatchTable(rows_, w, h); });
}

bool VariableWatchWindow::HandleEvent(const void* event) { return window_.HandleEvent(event); }

void VariableWatchWindow::Close() {
  window_.Close();
  variables_.clear();
}

VariableWatchWindow& VariableWatch() {
  static VariableWatchWindow window;
  return window;
}
