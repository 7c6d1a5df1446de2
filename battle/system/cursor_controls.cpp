// The grid cursor's cell as the battle and its phases set it: clamped into
// the grid, reported to the change callback.

#include <algorithm>

#include "battle/system/battle_drawer.h"

namespace kestrin::battle {

grid_2 grid_cursor_base_t::clamp(grid_2 c) const {
  const field::battle_grid_t& g = field::battle_grid();
  // The upper bound first: a grid without cells in an axis gives 0 there.
  c.x = std::max(std::min(c.x, g.width - 1), 0);
  c.y = std::max(std::min(c.y, g.height - 1), 0);
  return c;
}

void grid_cursor_base_t::set_cell(grid_2 c, bool force) {
  const grid_2 clamped = clamp(c);
  const bool changed = clamped != cell;
  cell = clamped;
  if ((changed || force) && on_change) on_change(cell);
}

void grid_cursor_base_t::set_cell(grid_2 c, std::function<void(grid_2)> callback) {
  on_change = std::move(callback);
  cell = clamp(c);
  if (on_change) on_change(cell);
}

}  // namespace kestrin::battle
