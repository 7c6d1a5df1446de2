// The game menus' services for a headless render: a layout view of the picture's size, no script to
// raise and no system menu over the menus. Tests derive from it for what else they keep quiet.
#pragma once

#include <cstdint>

#include "app/dx/D3DApplication.h"
#include "gamemenu/GameMenuServices.h"
#include "menu/MenuSettings.h"
#include "tests/testkit/AppDevice.h"

class RenderMenuServices : public gamemenu::GameMenuServices {
 public:
  RenderMenuServices(uint32_t width, uint32_t height) : width_(width), height_(height) {}
  gamemenu::LayoutView View() override { return {0, 0, int32_t(width_), int32_t(height_), 1.0}; }
  void RaiseScript() override {}
  bool SystemMenuOnTop() override { return false; }

 private:
  uint32_t width_, height_;
};

/// The frame pieces of the kept menu pictures: visible structure, a piece per colour.
constexpr uint32_t kRenderFrameColours[5] = {0xFF203048, 0xFF7080A0, 0xFF7080A0, 0xFFC0C8E0, 0xFFE0E0E0};

/// A drawing device of the picture's size in place of the fixture's, with the menus' layout at that size
/// and the standard font of 20 pixels.
inline ::testing::AssertionResult StartMenuRender(testkit::ScreenWindow& screen, uint32_t width, uint32_t height) {
  DestroyD3DApplication();
  ::testing::AssertionResult started = testkit::StartDrawingApplication(screen, width, height);
  if (!started) return started;
  MenuSettings& settings = GetMenuSettings();
  settings.logicalWidth = int(width);
  settings.logicalHeight = int(height);
  settings.screenArea = win32::RECT{0, 0, int(width), int(height)};
  settings.standardFontHeight = 20;
  return started;
}
