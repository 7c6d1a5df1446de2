#include "platform/win32/ImGuiSupport.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

namespace win32 {

namespace {
constexpr const char* kFontFile = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
}  // namespace

void AddTextFont(const std::vector<std::string>& utf8Texts, ImVector<ImWchar>& ranges) {
  ImGuiIO& io = ImGui::GetIO();
  // Only the glyphs the texts use, so the atlas stays small.
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(io.Fonts->GetGlyphRangesDefault());
  for (const std::string& text : utf8Texts) builder.AddText(text.c_str());
  builder.BuildRanges(&ranges);
  if (SDL_RWops* probe = SDL_RWFromFile(kFontFile, "rb")) {
    SDL_RWclose(probe);
    io.Fonts->AddFontFromFileTTF(kFontFile, 16.0f, nullptr, ranges.Data);
  } else {
    io.Fonts->AddFontDefault();
  }
}

void RenderImGuiFrame(SDL_Window* window) {
  ImGui::Render();
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  glViewport(0, 0, w, h);
  glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace win32
