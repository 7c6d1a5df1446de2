#pragma once
// Placing units: the free cell in growing rings round a wanted cell (with a
// seeded, repeatable tie order), and the roll that keeps a chance from
// succeeding or failing more than three times in a row.

#include <cstdint>

#include "battle/system/collision.h"
#include "battle/system/unitinf.h"
#include "foundation/Random.h"

namespace kestrin::battle {

/// A rectangle of cells: its ring runs along x0..x1 and y0..y1, both ends included.
struct cell_rect_t {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

/// The nearest free cell to the target on the first ring round the rectangle that has one; ties
/// are broken in an order drawn from the seed and the race, the program-wide generator left as it
/// was. (-1, -1) when the rectangle has no cell inside the grid, or no ring up to the grid's edge
/// has a free cell.
field::grid_2 find_free_cell_in_rings(collision_t& collision, const raceinf_t& race, const unitinf_t& unit,
                                      cell_rect_t rect, uint32_t seed, field::grid_2 target);

/// The state words the placement reseeds the generator with for a value (seed + race).
Random placement_random(uint32_t value);

/// A chance roll that never gives the same result four times in a row.
class anti_streak_t {
 public:
  enum class outcome_t : uint8_t { unknown, failed, succeeded };
  /// x <= 0 never succeeds and x >= 1 always does (the history is left alone); otherwise a forced
  /// result after three equal ones, else `draw` (in [0, 1)) below x. A new battle forgets the history.
  bool roll(double x, double draw, uint32_t battle);
  /// The same with a draw from the roll's own generator (seeded once from the clock).
  bool roll(double x);

 private:
  outcome_t history_[3] = {outcome_t::unknown, outcome_t::unknown, outcome_t::unknown};
  uint32_t battle_ = 0;
};

/// The program's roll for the chance of a player unit starting its turn done.
anti_streak_t& placement_streak();

}  // namespace kestrin::battle
