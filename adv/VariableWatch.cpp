#include "adv/VariableWatch.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <cctype>
#include <cstdio>

#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/Log.h"
#include "foundation/StringCast.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/ImGuiSupport.h"
#include "script/ScriptVars.h"

namespace {

constexpr char kListFile[] = "_variable.esc";
constexpr char kTitle[] = "Value List";
// 283 × 168 dialog units of a 9-point font, in pixels.
constexpr int kWindowWidth = 566, kWindowHeight = 336;

bool IsNameStart(char c) { return std::isalpha(uint8_t(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(uint8_t(c)) || c == '_'; }

}  // namespace

std::vector<WatchedVariable> ParseVariableList(std::string_view text) {
  std::vector<WatchedVariable> list;
  const std::string marker = sjis("グローバル変数インデックス");
  // The marker is a whole token (tokens are separated by CR, LF and tab).
  size_t at = std::string_view::npos;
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
    at = lineEnd + 1;
    if (line.empty() || line[0] == '/' || !IsNameStart(line[0])) continue;
    size_t n = 0;
    while (n < line.size() && IsNameChar(line[n])) ++n;
    WatchedVariable v;
    v.name = std::string(line.substr(0, n));
    if (v.name == "end") break;
    const size_t slash = line.find('/', n);
    if (slash != std::string_view::npos) {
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
    std::snprintf(buffer, sizeof buffer, "%d", value);
    row.dec = buffer;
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
      const std::string comment = win32::AnsiToUtf8(row.comment);
      ImGui::TextUnformatted(comment.c_str());
    }
    ImGui::EndTable();
  }
  ImGui::End();
}

VariableWatchWindow::~VariableWatchWindow() { Close(); }

bool VariableWatchWindow::Open() {
  uint32_t size = 0;
  const char* path = GetFilePath(file_kind::kScript, kListFile);
  variables_.clear();
  if (FindFile(path)) {
    FileBuffer file = LoadFile(path, &size);
    if (file) variables_ = ParseVariableList(file.view());
  }
  rows_ = ReadWatchRows(variables_);
  if (window_) return true;
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SDL_Rect area{0, 0, kWindowWidth, kWindowHeight};
  SDL_GetDisplayUsableBounds(0, &area);
  SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  // Shown without taking the activation from the main window.
  window_ = SDL_CreateWindow(kTitle, area.x + area.w - kWindowWidth, area.y + area.h - kWindowHeight, kWindowWidth,
                             kWindowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SKIP_TASKBAR);
  if (!window_) {
    LogPrintf("VariableWatch: %s", SDL_GetError());
    return false;
  }
  glContext_ = SDL_GL_CreateContext(window_);
  if (!glContext_) {
    LogPrintf("VariableWatch: %s", SDL_GetError());
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    return false;
  }
  windowId_ = SDL_GetWindowID(window_);
  ImGuiContext* previousImGui = ImGui::GetCurrentContext();
  imgui_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(imgui_);
  ImGui::GetIO().IniFilename = nullptr;
  static ImVector<ImWchar> ranges;
  std::vector<std::string> texts;
  for (const WatchRow& row : rows_) texts.push_back(win32::AnsiToUtf8(row.comment));
  win32::AddTextFont(texts, ranges);
  ImGui::StyleColorsDark();
  ImGui_ImplSDL2_InitForOpenGL(window_, glContext_);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  ImGui::SetCurrentContext(previousImGui);
  if (previousContext) SDL_GL_MakeCurrent(previousWindow, previousContext);
  SDL_RaiseWindow(previousWindow ? previousWindow : window_);
  Refresh();
  return true;
}

void VariableWatchWindow::Refresh() {
  rows_ = ReadWatchRows(variables_);
  if (window_) Draw();
}

void VariableWatchWindow::Draw() {
  SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
  ImGuiContext* previousImGui = ImGui::GetCurrentContext();
  SDL_GL_MakeCurrent(window_, glContext_);
  ImGui::SetCurrentContext(imgui_);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  const ImGuiIO& io = ImGui::GetIO();
  DrawWatchTable(rows_, io.DisplaySize.x, io.DisplaySize.y);
  ImGui::Render();
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  glViewport(0, 0, w, h);
  glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  SDL_GL_SwapWindow(window_);
  ImGui::SetCurrentContext(previousImGui);
  if (previousContext) SDL_GL_MakeCurrent(previousWindow, previousContext);
}

bool VariableWatchWindow::HandleEvent(const SDL_Event& event) {
  if (!window_) return false;
  const bool mine = (event.type == SDL_WINDOWEVENT && event.window.windowID == windowId_) ||
                    (event.type == SDL_MOUSEMOTION && event.motion.windowID == windowId_) ||
                    (event.type == SDL_MOUSEWHEEL && event.wheel.windowID == windowId_) ||
                    ((event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) &&
                     event.button.windowID == windowId_);
  if (!mine) return false;
  if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
    Close();
    return true;
  }
  ImGuiContext* previousImGui = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(imgui_);
  ImGui_ImplSDL2_ProcessEvent(&event);
  ImGui::SetCurrentContext(previousImGui);
  Draw();
  return true;
}

void VariableWatchWindow::Close() {
  if (!window_) return;
  SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
  ImGuiContext* previousImGui = ImGui::GetCurrentContext();
  SDL_GL_MakeCurrent(window_, glContext_);
  ImGui::SetCurrentContext(imgui_);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(imgui_);
  ImGui::SetCurrentContext(previousImGui == imgui_ ? nullptr : previousImGui);
  SDL_GL_DeleteContext(glContext_);
  SDL_DestroyWindow(window_);
  if (previousContext && previousWindow != window_) SDL_GL_MakeCurrent(previousWindow, previousContext);
  window_ = nullptr;
  glContext_ = nullptr;
  imgui_ = nullptr;
  windowId_ = 0;
  variables_.clear();
}

VariableWatchWindow& VariableWatch() {
  static VariableWatchWindow window;
  return window;
}
