#pragma once
// What shows on the rim of a battle status panel's frame in a shot: a text that runs over its frame lights
// the rim with its white or its black outline.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "battle/drawer/small_status.h"

namespace testkit {

/// Pixels of a panel's texts, their white and their black outline, on the rim of its frame: the frame's
/// outer three pixels all round, less its corners, within the shot.
inline size_t TextPixelsOnRim(const std::vector<uint32_t>& pixels, int width, int height,
                              kestrin::battle::small_status_drawer_t& panel) {
  if (!panel.frame) return 0;
  const menu2::FRect r = panel.frame->GetFrameRect(panel.frame_placement);
  const int left = int(r.left + 0.5f) - 1, top = int(r.top + 0.5f) - 1;
  const int right = int(r.right + 0.5f), bottom = int(r.bottom + 0.5f);
  constexpr int rim = 3;
  size_t found = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, height); ++y)
    for (int x = std::max(left, 0); x < std::min(right, width); ++x) {
      const bool side = x < left + rim || x >= right - rim, edge = y < top + rim || y >= bottom - rim;
      if (side == edge) continue;  // inside the rim, or on a corner
      const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
      const int red = int(p >> 16 & 0xff), green = int(p >> 8 & 0xff), blue = int(p & 0xff);
      const int low = std::min({red, green, blue}), high = std::max({red, green, blue});
      if (low >= 0xe8 || high <= 0x20) ++found;
    }
  return found;
}

}  // namespace testkit
