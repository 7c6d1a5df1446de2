#include "platform/win32/ImGuiSupport.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include "platform/fonts/FontFiles.h"
#include "platform/win32/Pointer.h"

namespace win32 {

namespace {
// Every picture given to a texture, counted: a frame whose draw lists are unchanged still shows anew
// when a picture it draws changed under the same texture.
uint64_t g_pictureUploads = 0;
}  // namespace

void AddTextFont(const std::vector<std::string>& utf8Texts, ImVector<ImWchar>& ranges, const ImWchar* extraRanges) {
  ImGuiIO& io = ImGui::GetIO();
  // Only the glyphs the texts use, so the atlas stays small.
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(io.Fonts->GetGlyphRangesDefault());
  if (extraRanges) builder.AddRanges(extraRanges);
  for (const std::string& text : utf8Texts) builder.AddText(text.c_str());
  // The builder appends: ranges of an earlier atlas would end the list before the new ones.
  ranges.clear();
  builder.BuildRanges(&ranges);
  // Dear ImGui's own font has no Japanese, but it is better than none.
  if (!AddJapaneseFace(*io.Fonts, 16.0f, ImFontConfig(), ranges.Data)) io.Fonts->AddFontDefault();
}

ImFont* AddJapaneseFace(ImFontAtlas& atlas, float size, ImFontConfig config, const ImWchar* ranges) {
  const fonts::font_bytes_t& face = fonts::JapaneseFaceBytes();
  if (!face.data) return nullptr;
  config.FontNo = fonts::JapaneseFace().index;
  // Given as the atlas's own, the face is not copied; taken back at once, the atlas never frees it. Baking
  // only reads a face, so the read-only mapping serves every atlas.
  config.FontDataOwnedByAtlas = true;
  ImFont* font =
      atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(face.data), int(face.size), size, &config, ranges);
  if (!atlas.ConfigData.empty()) atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  return font;
}

void StyleDialogColors() {
  ImGui::StyleColorsDark();
  // A dialog is a plain face over the game: nothing behind its window, its popups or their title bars
  // shows through (Dear ImGui's dark look leaves them slightly translucent).
  ImVec4* colors = ImGui::GetStyle().Colors;
  for (ImGuiCol face : {ImGuiCol_WindowBg, ImGuiCol_PopupBg, ImGuiCol_TitleBg, ImGuiCol_TitleBgActive,
                        ImGuiCol_TitleBgCollapsed, ImGuiCol_MenuBarBg})
    colors[face].w = 1.0f;
  ImGui::GetStyle().Alpha = 1.0f;
}

void NewImGuiPlatformFrame(SDL_Window* window) {
  ImGui_ImplSDL2_NewFrame();
  // Over the window its own motion tells where the pointer is, as the program's events show it. The
  // backend asks SDL's global state, which X updates only on raw motion that a server need not send for
  // every move (Xvfb sends none for its test extension's): it could hold where the pointer was before a
  // mode switch, and the window would read its clicks there.
  int x = 0, y = 0;
  SDL_GetMouseState(&x, &y);
  if (window && SDL_GetMouseFocus() == window) ImGui::GetIO().MousePos = ImVec2(float(x), float(y));
}

void EndImGuiPlatform() {
  ImGui_ImplSDL2_Shutdown();
  KeepArrowForDefault();
}

void RenderImGuiFrame(SDL_Window* window) {
  ImGui::Render();
  DrawImGuiData(window);
}

void DrawImGuiData(SDL_Window* window) {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  glViewport(0, 0, w, h);
  glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

ImGuiPicture::~ImGuiPicture() {
  if (texture_) glDeleteTextures(1, &texture_);
}

ImTextureID ImGuiPicture::texture() const {
  return texture_ ? reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture_)) : nullptr;
}

ImTextureID ImGuiPicture::Update(const std::vector<uint32_t>& pixels, int width, int height) {
  if (width <= 0 || height <= 0 || pixels.size() < size_t(width) * size_t(height)) return nullptr;
  if (!texture_) glGenTextures(1, &texture_);
  GLint before = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &before);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // A picture repeats past its edges: a page's repeated background is one quad.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, GLuint(before));
  ++g_pictureUploads;
  return texture();
}

uint64_t ImGuiPictureUploads() { return g_pictureUploads; }

}  // namespace win32
