#include "settings/ControlToolTip.h"

#include <imgui.h>

#include "app/MainSettings.h"

bool ShowControlToolTip(const std::string& utf8, bool focused) {
  if (!Settings().BalloonEnable || utf8.empty()) return false;
  if (!focused && !ImGui::IsItemHovered()) return false;
  ImGui::SetTooltip("%s", utf8.c_str());
  return true;
}
