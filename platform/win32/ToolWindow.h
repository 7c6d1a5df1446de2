#pragma once
// A modeless tool window of its own (SDL window, OpenGL context, Dear ImGui
// context) for the developer's aids: it opens beside the main window without
// taking the activation, draws a Dear ImGui frame when asked and closes with
// its close button.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SDL_Window;
struct ImGuiContext;

namespace win32 {

class ToolWindow {
 public:
  ToolWindow() = default;
  ~ToolWindow();
  ToolWindow(const ToolWindow&) = delete;
  ToolWindow& operator=(const ToolWindow&) = delete;

  /// Opens the window at the bottom right of the work area; false (logged) when none can be made.
  /// `utf8Texts` are the texts whose glyphs the window's font needs.
  bool OpenAtBottomRight(const char* title, int width, int height, const std::vector<std::string>& utf8Texts);
  bool IsOpen() const { return window_ != nullptr; }
  /// Draws one frame: `draw` gets the window's size and issues the Dear ImGui calls.
  void Draw(const std::function<void(float width, float height)>& draw);
  /// An event of the program's loop (an SDL_Event); true when it was this window's. A close request
  /// closes the window; `onClose` then runs.
  bool HandleEvent(const void* sdlEvent);
  void Close();
  std::function<void()> onClose;

 private:
  SDL_Window* window_ = nullptr;
  void* glContext_ = nullptr;
  ImGuiContext* imgui_ = nullptr;
  uint32_t windowId_ = 0;
  std::function<void(float, float)> lastDraw_;
};

/// Hands every event of the program's stream (an SDL_Event) to `handler` as it is queued, so a tool
/// window can pick out its own; one handler, a later call replaces it (empty: none).
void WatchToolWindowEvents(std::function<void(const void* sdlEvent)> handler);

}  // namespace win32
