// The game menus' services for a headless render: a layout view of the picture's size, no script to
// raise and no system menu over the menus. Tests derive from it for what else they keep quiet.
#pragma once

#include <cstdint>

#include "gamemenu/GameMenuServices.h"

class RenderMenuServices : public gamemenu::GameMenuServices {
 public:
  RenderMenuServices(uint32_t width, uint32_t height) : width_(width), height_(height) {}
  gamemenu::LayoutView View() override { return {0, 0, int32_t(width_), int32_t(height_), 1.0}; }
  void RaiseScript() override {}
  bool SystemMenuOnTop() override { return false; }

 private:
  uint32_t width_, height_;
};
