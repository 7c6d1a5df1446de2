#include "platform/win32/DialogWindow.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/win32/AccessKey.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/ImGuiSupport.h"
#include "platform/win32/Message.h"
#include "platform/win32/Window.h"

namespace win32 {

namespace {

std::atomic<int> g_boxLoops{0};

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

// The bounds of a box's window: never narrower than a short text needs for its buttons, never larger than
// most of the screen (a longer text scrolls).
constexpr int kBoxMinWidth = 320;
constexpr int kBoxMaxWidth = 800;
constexpr int kBoxMinHeight = 120;
constexpr int kBoxMaxHeight = 600;

// The width left to the box's text in a window `width` wide.
float TextWidth(float width) {
  const ImGuiStyle& style = ImGui::GetStyle();
  return width - 2 * (style.WindowPadding.x + style.FramePadding.x) - style.ScrollbarSize;
}

// The rows the buttons take, two to a row, with the space above them.
float ButtonsHeight(size_t buttons) {
  const size_t rows = std::max<size_t>(1, (buttons + 1) / 2);
  return float(rows) * ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
}

// The space the text box and the buttons leave around them.
constexpr float kBoxMargin = 16;

// The box's window for its text (UTF-8) and its buttons' labels, in the current font: as wide as the
// longest line and the widest button need, as high as the lines once broken to that width, within the
// bounds and the screen. The text as it is then shown comes back in `lines`.
void FitBox(const std::string& text, const std::vector<std::string>& labels, int* width, int* height,
            std::string* lines) {
  const ImGuiStyle& style = ImGui::GetStyle();
  int mostWidth = kBoxMaxWidth, mostHeight = kBoxMaxHeight;
  SDL_Rect screen;
  if (SDL_GetDisplayUsableBounds(0, &screen) == 0 && screen.w > 0 && screen.h > 0) {
    mostWidth = std::max(kBoxMinWidth, std::min(mostWidth, screen.w * 9 / 10));
    mostHeight = std::max(kBoxMinHeight, std::min(mostHeight, screen.h * 9 / 10));
  }
  float widest = 0;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    widest = std::max(widest, ImGui::CalcTextSize(line.c_str()).x);
    start = end + 1;
  }
  float button = 0;
  for (const std::string& label : labels) button = std::max(button, ImGui::CalcTextSize(label.c_str(), nullptr, true).x);
  const float forText = widest + (float(kBoxMinWidth) - TextWidth(float(kBoxMinWidth))) + 2;
  // Two buttons to a row, each half the window less its share of the spacing.
  const float forButtons = 2 * (button + 2 * style.FramePadding.x + 12);
  *width = std::clamp(int(std::ceil(std::max(forText, forButtons))), kBoxMinWidth, mostWidth);
  *lines = WrapLines(text, TextWidth(float(*width)));
  auto countOf = [](const std::string& broken) {
    return 1 + int(std::count(broken.begin(), broken.end(), '\n'));
  };
  const int count = countOf(*lines);
  const float forLines = float(count) * ImGui::GetTextLineHeight() + 2 * style.FramePadding.y + 4;
  // A broken line is shared out evenly: the box narrows to the least width that keeps as many lines, so no
  // line is left with the last word or two of the one above. A text that scrolls keeps the widest box.
  if (count > countOf(text) && forLines + ButtonsHeight(labels.size()) + kBoxMargin <= float(mostHeight)) {
    int fits = *width, fails = std::max(kBoxMinWidth, int(std::ceil(forButtons))) - 1;
    while (fits - fails > 1) {
      const int mid = (fits + fails) / 2;
      (countOf(WrapLines(text, TextWidth(float(mid)))) == count ? fits : fails) = mid;
    }
    *width = fits;
    *lines = WrapLines(text, TextWidth(float(*width)));
  }
  *height = std::clamp(int(std::ceil(forLines + ButtonsHeight(labels.size()) + kBoxMargin)), kBoxMinHeight, mostHeight);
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

BoxLoop::BoxLoop() { ++g_boxLoops; }
BoxLoop::~BoxLoop() { --g_boxLoops; }

bool BoxTakesEvent(const SDL_Event& event) {
  if (g_boxLoops.load() == 0) return false;
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL:
      return true;
    default:
      return false;
  }
}

int ShowDialogWindow(const std::string& caption, const std::string& text, const std::vector<BoxButton>& buttons,
                     int escapeId, HWND owner) {
  if (!StartVideoSubsystem()) return -1;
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
  // The box is on top from the moment its window shows: a key the player presses as it appears is its own.
  const BoxLoop loop;
  // Hidden until it has measured its text and taken its size.
  SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kBoxMinWidth,
                                        kBoxMinHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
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
  StyleDialogColors();
  ImGui_ImplSDL2_InitForOpenGL(window, context);
  ImGui_ImplOpenGL3_Init("#version 330 core");

  // A frame that draws nothing gives the font: the box takes the size of its text, its lines broken to its
  // width (the text box does not wrap them), and only then shows.
  std::vector<std::string> plainLabels;
  for (const BoxButton& b : buttons) plainLabels.push_back(Plain(b.text));
  int width = kBoxMinWidth, height = kBoxMinHeight;
  std::string lines = body;
  ImGui_ImplOpenGL3_NewFrame();
  NewImGuiPlatformFrame(window);
  ImGui::NewFrame();
  FitBox(body, plainLabels, &width, &height, &lines);
  ImGui::EndFrame();
  SDL_SetWindowSize(window, width, height);
  SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  SDL_ShowWindow(window);
  std::vector<char> buffer(lines.begin(), lines.end());
  buffer.push_back('\0');
  uint32_t id = SDL_GetWindowID(window);
  int result = 0;
  bool done = false;
  bool quit = false;
  // A few frames after each event let the box's look settle (a button's highlight, its press); then it waits
  // for the next event without drawing.
  constexpr int kSettlingFrames = 3;
  constexpr int kSettlingFrameMs = 50;
  int quietFrames = 0;
  while (!done) {
    SDL_Event event;
    if (WaitForEvent(&event, quietFrames < kSettlingFrames ? kSettlingFrameMs : -1)) {
      quietFrames = 0;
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
    ++quietFrames;
    ImGui_ImplOpenGL3_NewFrame();
    NewImGuiPlatformFrame(window);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("dialog", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::InputTextMultiline("##text", buffer.data(), buffer.size(),
                              ImVec2(-1, io.DisplaySize.y - ButtonsHeight(buttons.size()) - kBoxMargin),
                              ImGuiInputTextFlags_ReadOnly);
    const float buttonWidth = io.DisplaySize.x / 2 - 12;
    for (size_t i = 0; i < buttons.size(); ++i) {
      // Two to a row; one alone in its row (a lone OK) stands in the middle, as a player looks for it.
      if (i % 2)
        ImGui::SameLine();
      else if (i + 1 == buttons.size())
        ImGui::SetCursorPosX((io.DisplaySize.x - buttonWidth) / 2);
      if (ImGui::Button(AccessLabel(AnsiToUtf8(buttons[i].text), buttons[i].id).c_str(), ImVec2(buttonWidth, 0))) {
        result = buttons[i].id;
        done = true;
      }
    }
    ImGui::End();
    RenderImGuiFrame(window);
    SDL_GL_SwapWindow(window);
  }

  ImGui_ImplOpenGL3_Shutdown();
  EndImGuiPlatform();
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
