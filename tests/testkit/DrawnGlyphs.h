#pragma once
// What a Dear ImGui frame drew, read back from its draw lists: each glyph is
// a quad whose first corner carries the glyph's own place in the font atlas.

#include <imgui.h>
#include <imgui_internal.h>

namespace testkit {

/// How often the current frame's windows drew the character with the current font (call it after
/// the frame's widgets, before Render); 0 too when the font has no glyph of its own for it.
inline int DrawnGlyphCount(ImWchar c) {
  ImGuiContext* g = ImGui::GetCurrentContext();
  const ImFontGlyph* glyph = g ? ImGui::GetFont()->FindGlyphNoFallback(c) : nullptr;
  if (!glyph) return 0;
  int count = 0;
  for (ImGuiWindow* window : g->Windows) {
    if (!window->WasActive && !window->Active) continue;
    for (const ImDrawVert& v : window->DrawList->VtxBuffer)
      if (v.uv.x == glyph->U0 && v.uv.y == glyph->V0) ++count;
  }
  return count;
}

}  // namespace testkit
