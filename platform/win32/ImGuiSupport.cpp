#include "platform/win32/ImGuiSupport.h"

#include <SDL2/SDL.h>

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

}  // namespace win32
