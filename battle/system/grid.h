#pragma once
// Cells and points of the battle grid: the cell coordinate, the program-wide
// grid dimensions set when the field sizes the grid over its walk mesh, and
// the fractional grid position with its mapping to world space.

#include <cstdint>

#include "platform/d3dx9/D3DXMath.h"

namespace kestrin::battle {
struct grid_position_t;
}

namespace kestrin::field {

/// A cell coordinate; x = `no_cell_x` marks the absence of a cell.
struct grid_2 {
  int32_t x = 0;
  int32_t y = 0;

  grid_2() = default;
  grid_2(int32_t x_, int32_t y_) : x(x_), y(y_) {}
  /// The cell containing a grid position (floor above -65535, single precision).
  explicit grid_2(const battle::grid_position_t& p);

  bool operator==(const grid_2& o) const { return x == o.x && y == o.y; }
  bool operator!=(const grid_2& o) const { return !(*this == o); }
  /// y first, then x, both compared as unsigned.
  bool operator<(const grid_2& o) const {
    if (o.y != y) return static_cast<uint32_t>(y) < static_cast<uint32_t>(o.y);
    return static_cast<uint32_t>(x) < static_cast<uint32_t>(o.x);
  }
  /// Inside the current battle grid (negative coordinates are outside).
  bool in_grid() const;
  /// World point of the cell's centre on the ground.
  D3DXVECTOR3 to_world() const;
};

/// The x of a cell that is no cell.
inline constexpr int32_t no_cell_x = INT32_MIN;

/// The battle grid's dimensions and placement, program-wide.
struct battle_grid_t {
  int32_t width = 0;
  int32_t height = 0;
  float cell_width = 5.0f;
  float cell_depth = 5.0f;
  float origin[3] = {0, 0, 0};
};

/// The program-wide grid dimensions (set when the walk mesh loads).
battle_grid_t& battle_grid();

/// A walk mesh's bounding box.
struct walk_bounds_t {
  float min[3] = {0, 0, 0};
  float max[3] = {0, 0, 0};
};

/// The most cells a side of the battle grid gets, however large the box.
inline constexpr int32_t max_battle_grid_side = 512;

/// Rounds the box's bounds to cell edges and sets the program-wide grid:
/// n = trunc((|v| + 2.5) / 5) with v's sign; width n(max x) - n(min x),
/// height n(max z) - n(min z); origin (n(min x) x 5, min y, n(min z) x 5)
/// plus the origin offset. Each side is kept within 0..max_battle_grid_side.
void size_battle_grid(const walk_bounds_t& bounds, const float origin_offset[3]);

}  // namespace kestrin::field

namespace kestrin::battle {

using field::grid_2;

/// Row-major index of a cell: x + y x grid width.
inline int32_t cell_index(int32_t x, int32_t y) { return x + y * field::battle_grid().width; }

/// A point on the grid with a world height and a cached ground height.
struct grid_position_t {
  /// The cache coordinates that mean "ground not read".
  static constexpr float not_read = 3.4028235e38f;

  float gx = 0;
  float gy = 0;
  float height = 0;
  float cached_gx = not_read;
  float cached_gy = not_read;
  float ground = 0;

  grid_position_t() = default;
  /// The cell's centre; height is the ground there, cache not read.
  explicit grid_position_t(const grid_2& cell);
  /// The cell's centre at elevation e above the ground (ground read now).
  grid_position_t(float e, const grid_2& cell);
  /// The inverse mapping of a world point; height is its y.
  explicit grid_position_t(const D3DXVECTOR3& world);

  /// (gx x cell width + origin x, height, (grid height - gy) x cell depth + origin z).
  D3DXVECTOR3 to_world() const;
  /// Height above the ground, re-reading the ground when the point moved.
  float elevation();
  /// Puts the point e above the ground, re-reading the ground when it moved.
  void set_elevation(float e);

 private:
  void refresh_ground();
};

/// The cell containing a grid position: trunc(g + 65535) - 65535 in single
/// precision. A NaN coordinate gives no cell; far-off ones are clamped.
grid_2 cell_of(const grid_position_t& p);

/// The ground under the world point of a grid position (world y 0), through
/// the installed ground seam: the height and whether the mesh was hit.
struct ground_read_t {
  float height = 0;
  bool hit = false;
};
ground_read_t read_ground(float gx, float gy);

}  // namespace kestrin::battle
