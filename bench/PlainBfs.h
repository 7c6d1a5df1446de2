#pragma once
// The anchor the move benches compare with: a plain breadth-first flood of
// the grid's open cells (any kind but closed), a queue over a flat array and
// no allocation per step once warm; optionally limited to a number of steps,
// the anchor of searches limited to a unit's move.

#include <cstdint>
#include <vector>

#include "battle/system/collision.h"

namespace bench {

struct PlainBfs {
  std::vector<int32_t> dist;
  std::vector<int32_t> queue;

  /// Floods from the start over a width × height grid; the cells reached.
  size_t Run(const kestrin::battle::collision_t& c, int32_t width, int32_t height, kestrin::battle::grid_2 start,
             int32_t limit = -1) {
    using namespace kestrin::battle;
    const size_t cells = size_t(width) * size_t(height);
    dist.assign(cells, -1);
    queue.resize(cells);
    if (start.x < 0 || start.y < 0 || start.x >= width || start.y >= height || c.cells().size() != cells) return 0;
    const grid_cell_t* grid = c.cells().data();
    size_t head = 0, tail = 0;
    const int32_t first = start.x + start.y * width;
    dist[size_t(first)] = 0;
    queue[tail++] = first;
    while (head < tail) {
      const int32_t i = queue[head++];
      const int32_t d = dist[size_t(i)];
      if (limit >= 0 && d >= limit) continue;
      const int32_t x = i % width, y = i / width;
      const int32_t next[4] = {y + 1 < height ? i + width : -1, x + 1 < width ? i + 1 : -1, y > 0 ? i - width : -1,
                               x > 0 ? i - 1 : -1};
      for (int32_t n : next) {
        if (n < 0 || dist[size_t(n)] >= 0 || grid[n].kind == cell_kind::closed) continue;
        dist[size_t(n)] = d + 1;
        queue[tail++] = n;
      }
    }
    return tail;
  }
};

}  // namespace bench
