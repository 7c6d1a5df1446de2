#pragma once
// Cells of the battle grid.

#include <cstdint>

namespace kestrin::field {

/// A grid cell; x 0x80000000 means "no cell".
struct grid_2 {
  int32_t x = 0;
  int32_t y = 0;

  friend bool operator==(const grid_2&, const grid_2&) = default;
};

/// The x of a cell that is not there.
inline constexpr int32_t absent_cell_x = INT32_MIN;

}  // namespace kestrin::field
