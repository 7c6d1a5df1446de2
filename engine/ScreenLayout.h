#pragma once
// The layout of the 1024 × 576 design area in the window, as the field's
// layout update fills it and the graphics system and skins read it.

#include <cstdint>

#include "platform/win32/Window.h"

namespace kestrin {

/// Picture scale, border rectangles and screen filter of the window.
struct screen_layout_t {
  /// The picture's scale in the window.
  float scale = 1.0f;
  /// Whether the two border rectangles exist (the picture does not fill the window).
  bool has_borders = false;
  /// The border rectangles in pixels (left, top, right, bottom).
  win32::RECT borders[2] = {};
  /// 1 (point) when the scale is 1.0, 2 (linear) otherwise.
  uint32_t filter = 1;
};

}  // namespace kestrin

/// The program-wide screen layout.
extern kestrin::screen_layout_t g_screenLayout;
