#include "platform/win32/AccessKey.h"

#include <SDL2/SDL_scancode.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cctype>
#include <set>

namespace win32 {

std::string DropAccessMarks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // A CP932 or UTF-8 text never has "&" as a trail byte, so bytes can be walked one by one.
  for (size_t i = 0; i < text.size(); ++i) {
    // "&X" draws X and "&&" a plain "&"; a lone mark at the end draws nothing.
    if (text[i] == '&' && ++i == text.size()) break;
    out.push_back(text[i]);
  }
  return out;
}

char AccessKeyOf(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    unsigned char next = static_cast<unsigned char>(text[i + 1]);
    if (next == '&') {
      ++i;
      continue;
    }
    if (std::isalnum(next)) return static_cast<char>(std::toupper(next));
    return 0;
  }
  return 0;
}

namespace {

int ScancodeOf(char key) {
  if (key >= 'A' && key <= 'Z') return SDL_SCANCODE_A + (key - 'A');
  if (key == '0') return SDL_SCANCODE_0;
  if (key >= '1' && key <= '9') return SDL_SCANCODE_1 + (key - '1');
  return -1;
}

// The keys already given to a control in this frame of this context.
struct TakenKeys {
  ImGuiContext* context = nullptr;
  int frame = -1;
  std::set<char> keys;
};
TakenKeys g_taken;

}  // namespace

std::string AccessLabel(const std::string& text, int id) {
  std::string label = DropAccessMarks(text) + "##" + std::to_string(id);
  char key = AccessKeyOf(text);
  ImGuiContext* context = ImGui::GetCurrentContext();
  int scancode = ScancodeOf(key);
  if (scancode < 0 || !context || !ImGui::GetIO().KeyAlt || ImGui::GetIO().KeyCtrl) return label;
  if (!ImGui::IsKeyPressed(scancode, false)) return label;
  if (g_taken.context != context || g_taken.frame != ImGui::GetFrameCount()) {
    g_taken = TakenKeys{context, ImGui::GetFrameCount(), {}};
  }
  if (g_taken.keys.insert(key).second) ImGui::ActivateItem(ImGui::GetID(label.c_str()));
  return label;
}

}  // namespace win32
