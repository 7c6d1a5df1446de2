#include "platform/win32/ImGuiDialog.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/DialogWindow.h"
#include "platform/win32/ImGuiSupport.h"
#include "platform/win32/Message.h"
#include "platform/win32/Window.h"
#include "platform/win32/WindowEvents.h"

namespace win32 {

namespace {

// A frame every 16 ms while nothing else happens, so held keys repeat and the caret blinks.
constexpr uint32_t kDialogFrameMs = 16;
// A dialog in a window of its own whose last frames showed nothing new, with no key or button held and
// nothing it waits on, looks at the time only this often (its tool tips' delays, its timers).
constexpr uint32_t kDialogIdleMs = 100;
// Unchanged frames before a dialog is taken as still (Dear ImGui settles a change over a frame or two).
constexpr int kDialogQuietFrames = 3;

// The pointer as the dialog's own input has shown it so far. Dear ImGui's backend reads the pointer's place
// and the buttons from SDL's state at the moment of the frame: that is ahead of the input still waiting its
// turn (a click right after a move would land where the pointer is now, a press held back would show as
// held), and a video driver without a pointer of its own never sets it. The frame takes the place and the
// buttons of the input it was given instead.
struct FedPointer {
  uint32_t windowId = 0;  // the dialog's window
  bool placed = false;    // an event of its window gave the place
  bool gone = false;      // the pointer left the window since
  float x = 0, y = 0;
  bool down[3] = {};  // left, right, middle
};

// Notes what an event the frame takes tells of the pointer.
void NotePointer(FedPointer& pointer, const SDL_Event& event) {
  // An event of the dialog's window tells where the pointer is.
  const auto place = [&pointer](uint32_t windowId, int x, int y) {
    if (windowId != pointer.windowId) return;
    pointer.placed = true;
    pointer.gone = false;
    pointer.x = float(x);
    pointer.y = float(y);
  };
  switch (event.type) {
    case SDL_MOUSEMOTION:
      place(event.motion.windowID, event.motion.x, event.motion.y);
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int index = event.button.button == SDL_BUTTON_LEFT    ? 0
                        : event.button.button == SDL_BUTTON_RIGHT ? 1
                        : event.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                   : -1;
      if (index >= 0) pointer.down[index] = event.type == SDL_MOUSEBUTTONDOWN;
      place(event.button.windowID, event.button.x, event.button.y);
      return;
    }
    case SDL_WINDOWEVENT:
      if (event.window.windowID == pointer.windowId && event.window.event == SDL_WINDOWEVENT_LEAVE)
        pointer.gone = true;
      return;
    default:
      return;
  }
}

// After the backend's NewFrame: the place and buttons of the input fed so far (the backend's reading of the
// place stands until an event has given one).
void ApplyPointer(const FedPointer& pointer) {
  ImGuiIO& io = ImGui::GetIO();
  if (pointer.gone)
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  else if (pointer.placed)
    io.MousePos = ImVec2(pointer.x, pointer.y);
  for (int i = 0; i < 3; ++i) io.MouseDown[i] = pointer.down[i];
}

// A dialog is modal: while it runs it stays the window the player works in. Dear ImGui takes the focus off
// every window at a click beside them (on the game's picture under the dialog, say), which dims the dialog's
// title bar as if another window had the focus, and leaves its keys to nothing. After each frame the focus
// goes back to the window that last had it, when nothing has it and that window is still shown. A pop-up it
// opened (a list, say) still closes at such a click, as it does on a desktop.
void KeepFocus(ImGuiWindow*& kept) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (ImGuiWindow* focused = g.NavWindow) {
    if (!(focused->RootWindow->Flags & ImGuiWindowFlags_Popup)) kept = focused;
    return;
  }
  if (kept && kept->Active) ImGui::FocusWindow(kept);
}

// The dialog running over the main window.
struct OverlayDialog {
  ImGuiContext* context = nullptr;
  ImGuiDialogContent* content = nullptr;
  SDL_Window* window = nullptr;
  uint32_t windowId = 0;
  bool ended = false;
  bool quit = false;
  bool drawn = false;  // a frame was rendered and not yet shown
  // The dialog's input in the order it came. Each frame takes it up to the second change of one key or
  // button, so a press and its release, or two taps, made within one frame are seen frame after frame
  // and none is lost however slow the frames are.
  std::deque<SDL_Event> pending;
  int frame = 0;
  FedPointer pointer;
  ImGuiWindow* focused = nullptr;  // the window that has the dialog's focus
};

// The key or button an event changes, or -1.
int ChangedCode(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return int(event.key.keysym.scancode);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return 0x10000 + int(event.button.button);
    default:
      return -1;
  }
}

// A dialog lays itself out and takes its first focus in its first frames (a page opened at another tab shows
// in the second): input that comes as it opens waits for them, so a key pressed at once is not lost.
constexpr int kDialogSettlingFrames = 2;

// Hands the frame its share of the pending input (the dialog's context is current).
void FeedPendingInput(std::deque<SDL_Event>& pending, int& frame, FedPointer& pointer) {
  if (frame < kDialogSettlingFrames) {
    ++frame;
    return;
  }
  std::vector<int> changed;
  while (!pending.empty()) {
    const SDL_Event& event = pending.front();
    // Dear ImGui takes a click only on an item the pointer hovered in the frame before: a press where the
    // last frame did not see the pointer waits one frame, so a click right after a move is not lost.
    static uint32_t s_heldPress = 0;
    // (Compared as floats: a pointer the frame did not see stands at -FLT_MAX, which no int holds.)
    const ImVec2 seen = ImGui::GetIO().MousePos;
    if (event.type == SDL_MOUSEBUTTONDOWN && event.button.timestamp != s_heldPress &&
        (std::trunc(seen.x) != float(event.button.x) || std::trunc(seen.y) != float(event.button.y))) {
      s_heldPress = event.button.timestamp;
      break;
    }
    int code = ChangedCode(event);
    if (code >= 0) {
      if (std::find(changed.begin(), changed.end(), code) != changed.end()) break;
      changed.push_back(code);
    }
    NotePointer(pointer, event);
    ImGui_ImplSDL2_ProcessEvent(&event);
    pending.pop_front();
  }
}

// What a frame shows: its draw lists, the window's size and the pictures given to textures so far. A dialog
// in a window of its own shows a frame only when this changed (or the window lost its picture): a dialog that
// waits for the player draws nothing, and the software rasteriser's threads sleep.
uint64_t FrameLook(const ImDrawData& data) {
  // Gathered and hashed at once: a few tens of kilobytes for a dialog, a frame or ten a second.
  static thread_local std::string bytes;
  bytes.clear();
  const auto mix = [](const void* at, size_t size) { bytes.append(static_cast<const char*>(at), size); };
  const uint64_t pictures = ImGuiPictureUploads();
  mix(&pictures, sizeof pictures);
  mix(&data.DisplaySize, sizeof data.DisplaySize);
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    mix(list.VtxBuffer.Data, size_t(list.VtxBuffer.size_in_bytes()));
    mix(list.IdxBuffer.Data, size_t(list.IdxBuffer.size_in_bytes()));
    for (const ImDrawCmd& command : list.CmdBuffer) {
      // Field by field: the record has padding.
      mix(&command.ClipRect, sizeof command.ClipRect);
      mix(&command.TextureId, sizeof command.TextureId);
      mix(&command.VtxOffset, sizeof command.VtxOffset);
      mix(&command.IdxOffset, sizeof command.IdxOffset);
      mix(&command.ElemCount, sizeof command.ElemCount);
      mix(&command.UserCallback, sizeof command.UserCallback);
    }
  }
  return std::hash<std::string_view>{}(bytes);
}

// A key or button is down: held keys repeat, frame by frame.
bool AnyInputHeld() {
  const ImGuiIO& io = ImGui::GetIO();
  return std::any_of(std::begin(io.KeysDown), std::end(io.KeysDown), [](bool down) { return down; }) ||
         std::any_of(std::begin(io.MouseDown), std::end(io.MouseDown), [](bool down) { return down; }) ||
         std::any_of(std::begin(io.NavInputs), std::end(io.NavInputs), [](float value) { return value > 0.0f; });
}

// The window's picture was lost or changed its size: the next frame is shown whatever it looks like.
bool LosesPicture(const SDL_Event& event, uint32_t windowId) {
  if (event.type != SDL_WINDOWEVENT || event.window.windowID != windowId) return false;
  switch (event.window.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      return true;
    default:
      return false;
  }
}

OverlayDialog* g_overlayDialog = nullptr;
// The windows of the dialogs running in windows of their own, the innermost last.
std::vector<SDL_Window*> g_ownDialogWindows;

// Runs code with the context current and puts the previous one back.
template <typename F>
void WithContext(ImGuiContext* context, F&& f) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context);
  f();
  ImGui::SetCurrentContext(previous);
}

ImGuiContext* MakeContext(SDL_Window* window, void* glContext, const std::vector<std::string>& texts,
                          ImVector<ImWchar>& ranges) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::SetCurrentContext(context);
  SetUpDialogIo(ImGui::GetIO());
  AddTextFont(texts, ranges);
  StyleDialogColors();
  ImGui_ImplSDL2_InitForOpenGL(window, glContext);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  ImGui::SetCurrentContext(previous);
  return context;
}

void FreeContext(ImGuiContext* context) {
  WithContext(context, [] {
    ImGui_ImplOpenGL3_Shutdown();
    EndImGuiPlatform();
  });
  ImGui::DestroyContext(context);
}

bool RunOverlay(SDL_Window* window, ImGuiDialogContent& content, const std::function<void()>& repaint) {
  OverlayDialog dialog;
  dialog.window = window;
  dialog.content = &content;
  dialog.windowId = SDL_GetWindowID(window);
  dialog.pointer.windowId = dialog.windowId;
  ImVector<ImWchar> ranges;
  dialog.context = MakeContext(window, SDL_GL_GetCurrentContext(), content.Texts(), ranges);
  // Where the game hides the system's pointer to draw its own, the dialog draws one.
  WithContext(dialog.context, [] { ImGui::GetIO().MouseDrawCursor = SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE; });
  OverlayDialog* outer = g_overlayDialog;
  g_overlayDialog = &dialog;
  const BoxLoop loop;
  while (!dialog.ended) {
    // The queue keeps running: sound timers, the music window and the repaint requests.
    MSG msg;
    while (!dialog.ended && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        dialog.ended = true;
        break;
      }
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    if (dialog.ended) break;
    bool more = true;
    WithContext(dialog.context, [&] {
      FeedPendingInput(dialog.pending, dialog.frame, dialog.pointer);
      ImGui_ImplOpenGL3_NewFrame();
      NewImGuiPlatformFrame(dialog.window);
      ApplyPointer(dialog.pointer);
      ImGui::NewFrame();
      more = content.Frame();
      ImGui::Render();
      KeepFocus(dialog.focused);
    });
    dialog.drawn = true;
    if (repaint) repaint();
    if (!more) break;
    SDL_Delay(kDialogFrameMs);
  }
  g_overlayDialog = outer;
  FreeContext(dialog.context);
  if (dialog.quit) {
    SDL_Event again{};
    again.type = SDL_QUIT;
    SDL_PushEvent(&again);
  }
  // The picture without the dialog.
  if (repaint) repaint();
  return true;
}

bool RunOwnWindow(const std::string& caption, ImGuiDialogContent& content, int width, int height) {
  if (!StartVideoSubsystem()) return false;
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
  SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  // The window that has the keyboard as the dialog opens gets it back as it closes.
  SDL_Window* keyboard = GetKeyboardWindow();
  const uint32_t returnTo = keyboard ? SDL_GetWindowID(keyboard) : 0;
  SDL_Window* window = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                        SDL_WINDOW_OPENGL);
  if (!window) return false;
  SDL_GLContext gl = SDL_GL_CreateContext(window);
  if (!gl) {
    SDL_DestroyWindow(window);
    return false;
  }
  SDL_GL_MakeCurrent(window, gl);
  ImVector<ImWchar> ranges;
  ImGuiContext* context = MakeContext(window, gl, content.Texts(), ranges);
  uint32_t id = SDL_GetWindowID(window);
  g_ownDialogWindows.push_back(window);
  bool done = false, quit = false;
  std::deque<SDL_Event> pending;
  int frame = 0;
  FedPointer pointer;
  pointer.windowId = id;
  ImGuiWindow* focused = nullptr;
  // The look of the frame on the screen; the first frame is shown whatever it looks like.
  uint64_t shownLook = 0;
  bool mustShow = true;
  int quietFrames = 0;
  bool held = false;
  const BoxLoop loop;
  while (!done) {
    SDL_Event event;
    const bool still = quietFrames >= kDialogQuietFrames && !held && !content.Waiting();
    // With input still pending the next frame comes at once.
    if (pending.empty() || frame < kDialogSettlingFrames
            ? WaitForEvent(&event, int(still ? kDialogIdleMs : kDialogFrameMs))
            : SDL_PollEvent(&event)) {
      do {
        if (event.type == SDL_QUIT) done = quit = true;
        if (event.type == SDL_WINDOWEVENT && event.window.windowID == id &&
            event.window.event == SDL_WINDOWEVENT_CLOSE && !content.TakeCloseRequest())
          done = true;
        if (LosesPicture(event, id)) mustShow = true;
        pending.push_back(event);
      } while (SDL_PollEvent(&event));
    }
    if (done) break;
    // The frame is made each turn (the content's timers and its held keys run in it), but drawn only when
    // it shows something new.
    bool show = false;
    WithContext(context, [&] {
      FeedPendingInput(pending, frame, pointer);
      ImGui_ImplOpenGL3_NewFrame();
      NewImGuiPlatformFrame(window);
      ApplyPointer(pointer);
      ImGui::NewFrame();
      done = !content.Frame();
      ImGui::Render();
      KeepFocus(focused);
      const uint64_t look = FrameLook(*ImGui::GetDrawData());
      show = mustShow || look != shownLook;
      if (show) {
        DrawImGuiData(window);
        shownLook = look;
      }
      quietFrames = show ? 0 : quietFrames + 1;
      held = AnyInputHeld();
    });
    if (show) SDL_GL_SwapWindow(window);
    mustShow = false;
  }
  g_ownDialogWindows.pop_back();
  FreeContext(context);
  SDL_GL_DeleteContext(gl);
  ReturnKeyboard(returnTo);
  SDL_DestroyWindow(window);
  if (previousContext) SDL_GL_MakeCurrent(previousWindow, previousContext);
  if (quit) {
    SDL_Event again{};
    again.type = SDL_QUIT;
    SDL_PushEvent(&again);
  }
  return true;
}

}  // namespace

void SetUpDialogIo(ImGuiIO& io) {
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
}

bool RunImGuiDialog(HWND owner, const std::string& caption, ImGuiDialogContent& content,
                    const std::function<void()>& repaint, int width, int height) {
  SDL_Window* window = owner ? GetSdlWindow(owner) : nullptr;
  return window && SDL_GL_GetCurrentContext() ? RunOverlay(window, content, repaint)
                                                : RunOwnWindow(caption, content, width, height);
}

bool ImGuiDialogEvent(const SDL_Event& event) {
  OverlayDialog* dialog = g_overlayDialog;
  if (!dialog) return false;
  switch (event.type) {
    case SDL_QUIT:
      dialog->ended = dialog->quit = true;
      return true;
    case SDL_WINDOWEVENT:
      if (event.window.windowID == dialog->windowId && event.window.event == SDL_WINDOWEVENT_CLOSE) {
        if (dialog->content && dialog->content->TakeCloseRequest()) return true;
        // The dialog ends; the window hears the close request afterwards.
        dialog->ended = true;
        return false;
      }
      // The pointer leaving the window takes its turn among the dialog's input.
      if (event.window.windowID == dialog->windowId && event.window.event == SDL_WINDOWEVENT_LEAVE)
        dialog->pending.push_back(event);
      WithContext(dialog->context, [&] { ImGui_ImplSDL2_ProcessEvent(&event); });
      return false;
    default:
      break;
  }
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
    case SDL_JOYAXISMOTION:
    case SDL_JOYHATMOTION:
      // The paused game sees none of the dialog's input.
      dialog->pending.push_back(event);
      return true;
    default:
      return false;
  }
}

bool ImGuiDialogOver(SDL_Window* window) { return g_overlayDialog && g_overlayDialog->window == window; }

bool DrawImGuiDialog(SDL_Window* window) {
  OverlayDialog* dialog = g_overlayDialog;
  if (!dialog || dialog->window != window) return false;
  WithContext(dialog->context, [&] {
    if (ImDrawData* data = ImGui::GetDrawData()) ImGui_ImplOpenGL3_RenderDrawData(data);
  });
  return true;
}

bool DialogKeyPressed(int virtualKey) {
  int scancode = -1;
  if (virtualKey >= 'A' && virtualKey <= 'Z') scancode = SDL_SCANCODE_A + (virtualKey - 'A');
  if (virtualKey >= VK_F1 && virtualKey < VK_F1 + 12) scancode = SDL_SCANCODE_F1 + (virtualKey - VK_F1);
  return scancode >= 0 && ImGui::GetCurrentContext() && ImGui::IsKeyPressed(scancode, false);
}

unsigned long DialogWindowNativeId() {
  if (g_ownDialogWindows.empty()) return 0;
  SDL_Window* window = g_ownDialogWindows.back();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
#if defined(SDL_VIDEO_DRIVER_X11)
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
    return static_cast<unsigned long>(info.info.x11.window);
#endif
  return SDL_GetWindowID(window);
}

}  // namespace win32
