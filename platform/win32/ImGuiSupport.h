#pragma once
// What the menu bar and the dialog windows share of Dear ImGui: its SDL2 and
// OpenGL 3 backends (built from Dear ImGui's own sources) and the Japanese
// font with only the glyphs a text needs.

#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>

struct SDL_Window;
union SDL_Event;

bool ImGui_ImplSDL2_InitForOpenGL(SDL_Window* window, void* sdl_gl_context);
void ImGui_ImplSDL2_Shutdown();
void ImGui_ImplSDL2_NewFrame();
bool ImGui_ImplSDL2_ProcessEvent(const SDL_Event* event);
bool ImGui_ImplOpenGL3_Init(const char* glsl_version);
void ImGui_ImplOpenGL3_Shutdown();
void ImGui_ImplOpenGL3_NewFrame();
void ImGui_ImplOpenGL3_RenderDrawData(ImDrawData* draw_data);
bool ImGui_ImplOpenGL3_CreateFontsTexture();
void ImGui_ImplOpenGL3_DestroyFontsTexture();

namespace win32 {

/// Loads the Japanese font (or ImGui's own when it is missing) into the
/// current context with the glyphs of the UTF-8 texts and of the extra ranges;
/// `ranges` must live as long as the context's font atlas.
void AddTextFont(const std::vector<std::string>& utf8Texts, ImVector<ImWchar>& ranges, const ImWchar* extraRanges = nullptr);

/// Adds the Japanese face at a size to an atlas from the one mapped copy of its file
/// (fonts::JapaneseFaceBytes), neither copied nor ever freed by the atlas; null when there is no face.
ImFont* AddJapaneseFace(ImFontAtlas& atlas, float size, ImFontConfig config, const ImWchar* ranges);

/// A picture drawn with ImGui::Image: one texture of the dialog's context, replaced by each update; it
/// repeats past its edges (texture coordinates past 0 and 1 draw its copies).
class ImGuiPicture {
 public:
  ImGuiPicture() = default;
  ImGuiPicture(const ImGuiPicture&) = delete;
  ImGuiPicture& operator=(const ImGuiPicture&) = delete;
  ~ImGuiPicture();
  /// Takes A8R8G8B8 pixels, top row first; the texture to draw (null without pixels).
  ImTextureID Update(const std::vector<uint32_t>& pixels, int width, int height);
  ImTextureID texture() const;

 private:
  unsigned texture_ = 0;
};
/// How many pictures have been given to textures so far (a frame that draws one may look new).
uint64_t ImGuiPictureUploads();

/// The look of every dialog and the menu bar: Dear ImGui's dark colours with opaque faces, in the current
/// context.
void StyleDialogColors();

/// The SDL backend's new frame for `window`, with the pointer where the window's own events put it.
void NewImGuiPlatformFrame(SDL_Window* window);
/// Shuts the SDL backend down in the current context. Its cursors go with it; where one was in use the
/// pointer shows the arrow, not the video system's default.
void EndImGuiPlatform();

/// Renders the current ImGui frame over the window's whole drawable area, on
/// the dialogs' dark background (the caller swaps the buffers).
void RenderImGuiFrame(SDL_Window* window);
/// The GL half of RenderImGuiFrame: draws the frame ImGui::Render has made.
void DrawImGuiData(SDL_Window* window);

}  // namespace win32
