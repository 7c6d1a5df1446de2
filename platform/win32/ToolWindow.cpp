/*
 * Runs a second SDL window with its own OpenGL and Dear ImGui contexts on a thread that may
 * already have others current. Both libraries work on whatever context is current, so opening,
 * drawing, event handling and closing each switch to this window's pair and then restore the
 * earlier one. Draw keeps its callback, and HandleEvent uses it to repaint after input.
 * WatchToolWindowEvents supplies events from SDL's queue, but only those arriving on the thread
 * that registered the handler.
 */
#include "platform/win32/ToolWindow.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/win32/ImGuiSupport.h"
#include "platform/win32/Window.h"

namespace win32 {

namespace {

/// Makes the window's GL and Dear ImGui contexts current for a scope and puts the previous ones back.
class ContextScope {
 public:
  // The previous contexts are read in the initializers, before the body replaces them.
  ContextScope(SDL_Window* window, void* gl, ImGuiContext* imgui)
      : window_(SDL_GL_GetCurrentWindow()), gl_(SDL_GL_GetCurrentContext()), imgui_(ImGui::GetCurrentContext()),
        own_(imgui) {
    SDL_GL_MakeCurrent(window, gl);
    ImGui::SetCurrentContext(imgui);
  }
  // Close destroys the window's Dear ImGui context inside a scope. If that context was also the
  // previous one, restoring it would leave a dangling pointer, so none is made current instead.
  ~ContextScope() {
    ImGui::SetCurrentContext(imgui_ == own_ ? nullptr : imgui_);
    if (gl_) SDL_GL_MakeCurrent(window_, gl_);
  }

 private:
  SDL_Window* window_;
  SDL_GLContext gl_;
  ImGuiContext* imgui_;
  ImGuiContext* own_;
};

}  // namespace

ToolWindow::~ToolWindow() { Close(); }

bool ToolWindow::OpenAtBottomRight(const char* title, int width, int height,
                                   const std::vector<std::string>& utf8Texts) {
  // When already open, the new title, size and texts are ignored.
  if (window_) return true;
  if (!StartVideoSubsystem()) {
    std::fprintf(stderr, "ToolWindow: %s\n", SDL_GetError());
    return false;
  }
  // In a work area of 1920 by 1040 at the origin, a 400 by 300 window goes to (1520, 740). If the
  // query fails, the preset rectangle puts the window at (0, 0).
  SDL_Rect area{0, 0, width, height};
  SDL_GetDisplayUsableBounds(0, &area);
  // Creating a GL context makes it current, so the caller's window and context are noted first.
  SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
  // SDL applies these attributes when the window and context are created, so they must be set
  // beforehand.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  window_ = SDL_CreateWindow(title, area.x + area.w - width, area.y + area.h - height, width, height,
                             SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SKIP_TASKBAR);
  if (!window_) return false;
  glContext_ = SDL_GL_CreateContext(window_);
  if (!glContext_) {
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (previousContext) SDL_GL_MakeCurrent(previousWindow, previousContext);
    return false;
  }
  windowId_ = SDL_GetWindowID(window_);
  // Read before CreateContext, which leaves the new context current when there was none.
  ImGuiContext* previousImGui = ImGui::GetCurrentContext();
  imgui_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(imgui_);
  ImGui::GetIO().IniFilename = nullptr;
  // Dear ImGui keeps a pointer to a font's glyph ranges, not a copy, so they must outlive this
  // call.
  static ImVector<ImWchar> ranges;
  AddTextFont(utf8Texts, ranges);
  StyleDialogColors();
  // The backends attach to the current Dear ImGui context, so they start before the previous one
  // is restored.
  ImGui_ImplSDL2_InitForOpenGL(window_, glContext_);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  ImGui::SetCurrentContext(previousImGui);
  if (previousContext) SDL_GL_MakeCurrent(previousWindow, previousContext);
  // The activation goes back to the main window.
  if (previousWindow) SDL_RaiseWindow(previousWindow);
  return true;
}

void ToolWindow::Draw(const std::function<void(float, float)>& draw) {
  if (!window_) return;
  lastDraw_ = draw;
  ContextScope scope(window_, glContext_, imgui_);
  ImGui_ImplOpenGL3_NewFrame();
  NewImGuiPlatformFrame(window_);
  ImGui::NewFrame();
  const ImGuiIO& io = ImGui::GetIO();
  draw(io.DisplaySize.x, io.DisplaySize.y);
  RenderImGuiFrame(window_);
  SDL_GL_SwapWindow(window_);
}

// Keyboard and text events fall to the default case and are not taken, even when this window has
// the focus.
bool ToolWindow::HandleEvent(const void* sdlEvent) {
  if (!window_ || !sdlEvent) return false;
  const SDL_Event& event = *static_cast<const SDL_Event*>(sdlEvent);
  uint32_t id = 0;
  switch (event.type) {
    case SDL_WINDOWEVENT: id = event.window.windowID; break;
    case SDL_MOUSEMOTION: id = event.motion.windowID; break;
    case SDL_MOUSEWHEEL: id = event.wheel.windowID; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: id = event.button.windowID; break;
    default: return false;
  }
  if (id != windowId_) return false;
  if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
    // Closing comes first, so `onClose` already finds IsOpen false.
    Close();
    if (onClose) onClose();
    return true;
  }
  {
    // The block ends this scope before Draw opens its own.
    ContextScope scope(window_, glContext_, imgui_);
    ImGui_ImplSDL2_ProcessEvent(&event);
  }
  // Repaints at once so the input shows without waiting for the next Draw call. A copy is passed
  // because Draw assigns its argument to `lastDraw_`.
  if (lastDraw_) Draw(std::function<void(float, float)>(lastDraw_));
  return true;
}

// Teardown runs in order of dependence: the backends while both contexts are current, then the
// Dear ImGui context, the GL context and the window. Clearing `lastDraw_` also frees what the
// callback captured. A repeated call does nothing, and `onClose` is not run from here.
void ToolWindow::Close() {
  if (!window_) return;
  {
    ContextScope scope(window_, glContext_, imgui_);
    ImGui_ImplOpenGL3_Shutdown();
    EndImGuiPlatform();
    ImGui::DestroyContext(imgui_);
  }
  SDL_GL_DeleteContext(glContext_);
  SDL_DestroyWindow(window_);
  window_ = nullptr;
  glContext_ = nullptr;
  imgui_ = nullptr;
  windowId_ = 0;
  lastDraw_ = nullptr;
}

namespace {
std::function<void(const void*)>& ToolEventHandler() {
  static std::function<void(const void*)> handler;
  return handler;
}
// The initial id matches no running thread, so nothing is forwarded until a handler is registered.
std::atomic<std::thread::id>& ToolEventThread() {
  static std::atomic<std::thread::id> thread{};
  return thread;
}
// SDL runs watches on the thread that pushes an event, and other threads
// push wake-ups; the tool window's events come from the pump on the window
// thread, so only that thread reaches the handler.
int ForwardToolEvent(void*, SDL_Event* event) {
  // SDL ignores a watch's return value, so returning 1 neither keeps nor drops the event.
  if (std::this_thread::get_id() != ToolEventThread().load()) return 1;
  if (ToolEventHandler()) ToolEventHandler()(event);
  return 1;
}
}  // namespace

// Call this on the thread that pumps events, since the caller becomes the only thread whose events
// are forwarded. The static initializer adds the SDL watch on the first call; later calls just
// replace the thread and the handler.
void WatchToolWindowEvents(std::function<void(const void* sdlEvent)> handler) {
  static const bool watching = [] {
    SDL_AddEventWatch(ForwardToolEvent, nullptr);
    return true;
  }();
  (void)watching;
  ToolEventThread() = std::this_thread::get_id();
  ToolEventHandler() = std::move(handler);
}

}  // namespace win32
