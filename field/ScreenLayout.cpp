/*
 * Fits a 1024 × 576 logical screen into the client area and keeps the result in one static record.
 * update_screen_layout finds the limiting side, derives scale, content rectangle and bars from it,
 * then builds matrices and rectangles for coordinates centred on the client. Its last step copies
 * scale, filter and bars into g_screenLayout, so that global matches a new size once the call has
 * ended.
 */
#include "field/ScreenLayout.h"

#include "engine/ScreenLayout.h"

namespace kestrin::graphic {

screen_layout_record_t& screen_layout() {
  static screen_layout_record_t layout;
  return layout;
}

void update_screen_layout(int width, int height) {
  auto& l = screen_layout();
  // A minimised window has no area to lay out; keep the last layout.
  if (width <= 0 || height <= 0) return;
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  const rectf_t client{0, 0, W, H};
  // An unchanged size returns before the copy into g_screenLayout too, so a value altered there
  // from outside stays until the next resize.
  if (l.client == client) return;
  l.client = client;

  int bar = 0;
  if (W / H >= 1.7777778f) {
    l.scale = H / 576.0f;
    const float side = round_half_even((W - 1024.0f * l.scale) * 0.5f);
    l.content = {side, 0, W - side, H};
    bar = static_cast<int>(side);
    if (bar != 0) {
      if (!l.bars) l.bars = std::make_unique<screen_bars_t>();
      *l.bars = screen_bars_t{{{0, 0, bar, height}, {width - bar - 1, 0, width, height}}};
    }
  } else {
    // Narrower than 16:9, the width limits: 1280 × 1024 gives scale 1.25, content 720 high and
    // bands of (1024 − 720) / 2 = 152.
    l.scale = W * (1.0f / 1024.0f);
    const float band = round_half_even((H - 576.0f * l.scale) * 0.5f);
    l.content = {0, band, W, H - band};
    bar = static_cast<int>(band);
    if (bar != 0) {
      if (!l.bars) l.bars = std::make_unique<screen_bars_t>();
      *l.bars = screen_bars_t{{{0, 0, width, bar}, {0, height - bar - 1, width, height}}};
    }
  }
  if (bar == 0) l.bars.reset();

  l.centre[0] = -W / 2;
  l.centre[1] = -H / 2;
  auto moved = [&](const rectf_t& r) {
    return rectf_t{r.left + l.centre[0], r.top + l.centre[1], r.right + l.centre[0], r.bottom + l.centre[1]};
  };
  l.centred_client = moved(l.client);
  l.centred_content = moved(l.content);

  l.centre_matrix = translation_matrix(l.centre[0], l.centre[1]);
  l.uncentre = inverse_matrix(l.centre_matrix);
  if (l.scale == 1) {
    l.filter = 1;
    l.scale_matrix = shared_identity_matrix();
    l.unscale = shared_identity_matrix();
    l.client_to_logical = l.centre_matrix;
    l.logical_to_centred_client = l.uncentre;
    l.logical_client = l.centred_client;
    l.logical_content = l.centred_content;
  } else {
    l.filter = 2;
    l.scale_matrix = scaling_matrix(l.scale);
    l.unscale = inverse_matrix(l.scale_matrix);
    l.client_to_logical = multiply_matrices(l.centre_matrix, l.unscale);
    l.logical_to_centred_client = inverse_matrix(l.client_to_logical);
    l.logical_client = transform_rect(l.centred_client, *l.unscale);
    // At 1280 × 1024 the centred content {−640, −360, 640, 360} divided by 1.25 becomes {−512,
    // −288, 512, 288}.
    l.logical_content = transform_rect(l.centred_content, *l.unscale);
  }

  g_screenLayout.scale = l.scale;
  g_screenLayout.filter = static_cast<uint32_t>(l.filter);
  g_screenLayout.has_borders = l.bars != nullptr;
  for (int i = 0; i < 2; ++i) {
    const int* r = l.bars ? l.bars->rects[i] : nullptr;
    g_screenLayout.borders[i] = r ? win32::RECT{r[0], r[1], r[2], r[3]} : win32::RECT{};
  }
}

}  // namespace kestrin::graphic
