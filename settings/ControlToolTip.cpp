#include "settings/ControlToolTip.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/MainSettings.h"

namespace {

// Since when (in the dialog's own time) the pointer or focus has rested on the control drawn last, kept in
// its window's storage: a control that was not under the pointer or focus in the previous frame starts
// over, so moving off and back waits the whole delay again.
float RestingSince(const std::string& utf8) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // Controls without an id of their own are told apart by their tip.
  const ImGuiID seed = ImHashStr(utf8.c_str(), utf8.size(), ImGui::GetItemID());
  const ImGuiID frameKey = ImHashStr("##tipFrame", 0, seed), sinceKey = ImHashStr("##tipSince", 0, seed);
  const int last = storage->GetInt(frameKey, -2);
  if (last != g.FrameCount && last != g.FrameCount - 1) storage->SetFloat(sinceKey, float(g.Time));
  storage->SetInt(frameKey, g.FrameCount);
  return storage->GetFloat(sinceKey, float(g.Time));
}

}  // namespace

bool ShowControlToolTip(const std::string& utf8, bool focused) {
  if (!Settings().BalloonEnable || utf8.empty()) return false;
  if (!focused && !ImGui::IsItemHovered()) return false;
  // In the storage's precision, so that a delay of 0 shows the tip in the first frame.
  const float delay = float(std::max(0, Settings().BalloonTime)) / 1000.0f;
  if (float(ImGui::GetTime()) - RestingSince(utf8) < delay) return false;
  ImGui::SetTooltip("%s", utf8.c_str());
  return true;
}
