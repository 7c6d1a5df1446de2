/*
 * Paints the two disguise icons pixel by pixel into a buffer that starts fully transparent, so the
 * margin around each drawing stays see-through.
 */
#include "frontend/disguise/DisguiseIcons.h"

#include "frontend/disguise/Disguise.h"

namespace disguise {

std::vector<uint32_t> DisguiseIconPixels(int id) {
  constexpr int n = kDisguiseIconSize;
  std::vector<uint32_t> pixels(size_t(n) * n, 0u);
  auto at = [&](int x, int y) -> uint32_t& { return pixels[size_t(y) * n + size_t(x)]; };
  if (id == kIconSmall) {
    // A dark screen in a grey frame.
    for (int y = 1; y < n - 1; ++y)
      for (int x = 1; x < n - 1; ++x)
        at(x, y) = (x == 1 || y == 1 || x == n - 2 || y == n - 2) ? 0xFF808080u : 0xFF101010u;
    return pixels;
  }
  if (id == kIconEditor) {
    // A white page with blue ruled lines.
    for (int y = 1; y < n - 1; ++y)
      for (int x = 3; x < n - 3; ++x) {
        const bool edge = x == 3 || x == n - 4 || y == 1 || y == n - 2;
        // Rules fall on rows 3, 6, 9 and 12, in columns 5 to 10, which leaves a white gap beside
        // the edge at 3 and 12.
        at(x, y) = edge ? 0xFF404040u : (y % 3 == 0 && x > 4 && x < n - 5) ? 0xFF3060C0u : 0xFFFFFFFFu;
      }
    return pixels;
  }
  return {};
}

}  // namespace disguise
