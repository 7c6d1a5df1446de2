#include "platform/win32/DialogWindow.h"

#include <SDL2/SDL.h>

#include "platform/win32/AccessKey.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/ImGuiSupport.h"

namespace win32 {

namespace {

// Breaks UTF-8 lines where they would pass the width in the current font.
std::string WrapLines(const std::string& text, float width) {
  std::string out, line;
  auto flush = [&] {
    out += line;
    line.clear();
  };
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    const std::string ch = text.substr(i, n);
    i += n;
    if (ch == "\n") {
      line += ch;
      flush();
      continue;
    }
    if (!line.empty() && ImGui::CalcTextSize((line + ch).c_str()).x > width) {
      line += "\n";
      flush();
    }
    line += ch;
  }
  flush();
  return out;
}

}  // namespace

namespace {


std::string Plain(const std::string& cp932) { return AnsiToUtf8(DropAccessMarks(cp932)); }

}  // namespace

SDL_Window* GetKeyboardWindow() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
  if (SDL_Window* focus = SDL_GetKeyboardFocus()) return focus;
  return GetSdlWindow(GetActiveWindow());
}

void ReturnKeyboard(uint32_t to) {
  if (!SDL_WasInit(SDL_INIT_VIDEO) || to == 0) return;
  SDL_Window* window = SDL_GetWindowFromID(to);
  if (!window) return;
  // A window manager hands the keyboard on when asked to raise the window; without one the window takes it
  // itself, before the closing one goes, so the server never reverts the focus to nobody. (Asked whatever
  // SDL last heard of the focus: the box may be answered before the news that it took the keyboard arrives.)
  SDL_RaiseWindow(window);
  SDL_SetWindowInputFocus(window);
}

int ShowDialogWindow(const std::string& caption, const std::string& text, const std::vector<BoxButton>& buttons,
                     int escapeId, HWND owner) {
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return -1;
  SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  std::string title = Plain(caption);
  // The keyboard goes back to the owner as the box closes, else to the window that had it as it opened.
  SDL_Window* keyboard = GetKeyboardWindow();
  const uint32_t returnTo = owner && GetSdlWindow(owner) ? SDL_GetWindowID(GetSdlWindow(owner))
                            : keyboard                   ? SDL_GetWindowID(keyboard)
                                                         : 0;
  SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 400,
                                        SDL_WINDOW_OPENGL);
  if (!window) return -1;
  if (SDL_Window* parent = owner ? GetSdlWindow(owner) : nullptr) SDL_SetWindowModalFor(window, parent);
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    SDL_DestroyWindow(window);
    return -1;
  }
  SDL_GL_MakeCurrent(window, context);

  std::string body = AnsiToUtf8(text);
  std::vector<std::string> labels;
  for (const BoxButton& b : buttons) labels.push_back(Plain(b.text) + "##" + std::to_string(b.id));

  ImGuiContext* previousImGui = ImGui::GetCurrentContext();
  ImGuiContext* imgui = ImGui::CreateContext();
  ImGui::SetCurrentContext(imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  std::vector<std::string> texts = labels;
  texts.push_back(title);
  texts.push_back(body);
  ImVector<ImWchar> ranges;
  AddTextFont(texts, ranges);
  ImGui::StyleColorsDark();
  ImGui_ImplSDL2_InitForOpenGL(window, context);
  ImGui_ImplOpenGL3_Init("#version 330 core");

  std::vector<char> buffer(body.begin(), body.end());
  buffer.push_back('\0');
  bool wrapped = false;
  uint32_t id = SDL_GetWindowID(window);
  int result = 0;
  bool done = false;
  bool quit = false;
  while (!done) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, 50)) {
      do {
        if (event.type == SDL_QUIT) {
          result = escapeId;
          done = true;
          quit = true;
        }
        if (event.type == SDL_WINDOWEVENT && event.window.windowID == id &&
            event.window.event == SDL_WINDOWEVENT_CLOSE) {
          result = escapeId;
          done = true;
        }
        if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) {
          result = escapeId;
          done = true;
        }
        if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_RETURN && !buttons.empty()) {
          result = buttons.front().id;  // the default button
          done = true;
        }
        ImGui_ImplSDL2_ProcessEvent(&event);
        // What comes after the answer is the owner's (a key typed on at once, say).
      } while (!done && SDL_PollEvent(&event));
    }
    if (done) break;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("dialog", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    float buttonsHeight = ImGui::GetFrameHeightWithSpacing() * 2;
    if (!wrapped) {
      // The box does not wrap its lines: they are broken to its width once the font is known.
      wrapped = true;
      const float width = io.DisplaySize.x - 2 * (ImGui::GetStyle().WindowPadding.x + ImGui::GetStyle().FramePadding.x) -
                          ImGui::GetStyle().ScrollbarSize;
      const std::string lines = WrapLines(std::string(buffer.data()), width);
      buffer.assign(lines.begin(), lines.end());
      buffer.push_back('\0');
    }
    ImGui::InputTextMultiline("##text", buffer.data(), buffer.size(),
                              ImVec2(-1, io.DisplaySize.y - buttonsHeight - 16), ImGuiInputTextFlags_ReadOnly);
    for (size_t i = 0; i < buttons.size(); ++i) {
      if (i % 2) ImGui::SameLine();
      if (ImGui::Button(AccessLabel(AnsiToUtf8(buttons[i].text), buttons[i].id).c_str(),
                        ImVec2(io.DisplaySize.x / 2 - 12, 0))) {
        result = buttons[i].id;
        done = true;
      }
    }
    ImGui::End();
    RenderImGuiFrame(window);
    SDL_GL_SwapWindow(window);
  }

  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(imgui);
  ImGui::SetCurrentContext(previousImGui);
  SDL_GL_DeleteContext(context);
  ReturnKeyboard(returnTo);
  SDL_DestroyWindow(window);
  if (previousContext) SDL_GL_MakeCurrent(previousWindow, previousContext);
  if (quit) {
    // The program's own loop still has to see the quit request.
    SDL_Event again{};
    again.type = SDL_QUIT;
    SDL_PushEvent(&again);
  }
  return result;
}

}  // namespace win32
