#pragma once
// A Dear ImGui context without a window or renderer, for tests that drive a
// dialog's view frame by frame: the dialogs' input settings, a display size,
// a frame time of 1/60 s and a built font atlas. The caller maps the keys.

#include <imgui.h>

#include "platform/win32/ImGuiDialog.h"

namespace testkit {

/// Makes the context current and gives it; the caller destroys it.
inline ImGuiContext* MakeHeadlessImGui(float width, float height) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  win32::SetUpDialogIo(io);
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels = nullptr;
  int atlasWidth = 0, atlasHeight = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &atlasWidth, &atlasHeight);
  return context;
}

/// Maps every named key above the scancodes of letters and digits, so tests can press letters by scancode.
inline void MapNamedKeysAboveLetters() {
  ImGuiIO& io = ImGui::GetIO();
  for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = 400 + key;
}

}  // namespace testkit
