#pragma once
// The placement of the 1024 × 576 logical screen in the client area: scaled
// keeping its aspect ratio, black bars on the free sides.

#include <memory>

#include "engine/FieldMath.h"

namespace kestrin::graphic {

/// The two letterbox bars {x0, y0, x1, y1}.
struct screen_bars_t {
  int rects[2][4] = {};
};

/// The full layout record.
struct screen_layout_record_t {
  float scale = 1;
  int filter = 1;
  float centre[2] = {0, 0};
  std::unique_ptr<screen_bars_t> bars;
  /// The last client size seen; −1 so that the first update always runs.
  rectf_t client{0, 0, -1, -1};
  rectf_t content;
  rectf_t centred_client, centred_content;
  rectf_t logical_client, logical_content;
  std::shared_ptr<D3DXMATRIX> uncentre, logical_to_centred_client, centre_matrix, scale_matrix, client_to_logical,
      unscale;
};

/// The program-wide layout record.
screen_layout_record_t& screen_layout();

/// Recomputes the layout for a client of width × height when the size
/// changed, and mirrors scale, bars and filter into `g_screenLayout`.
void update_screen_layout(int width, int height);

}  // namespace kestrin::graphic

namespace kestrin::field {
using graphic::update_screen_layout;
}
