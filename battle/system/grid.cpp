/*
 * Converts between world points, fractional grid positions and whole cells of one program-wide
 * grid. size_battle_grid places that grid over the walk mesh's box and has to run first; until
 * then both sides are 0 and in_grid rejects every cell. Ground heights come through the installed
 * ground source, or the field's own when none is installed, and a grid position caches the last
 * height it read.
 */
#include "battle/system/grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "battle/system/field_ground.h"
#include "battle/system/ground.h"

namespace kestrin::field {

namespace {

// Rounds to the nearest cell edge, halves away from zero: 12.5 gives 3, -12.4 gives -2.
int32_t bound_to_cells(float v) {
  float n = std::trunc((std::fabs(v) + 2.5f) / 5.0f);
  if (!(n < 2147483520.0f)) n = 2147483520.0f;  // a NaN or absurd bound must not overflow the conversion
  int32_t i = static_cast<int32_t>(n);
  return v < 0 ? -i : i;
}

}  // namespace

battle_grid_t& battle_grid() {
  static battle_grid_t grid;
  return grid;
}

void size_battle_grid(const walk_bounds_t& b, const float offset[3]) {
  battle_grid_t& g = battle_grid();
  int32_t min_x = bound_to_cells(b.min[0]);
  int32_t max_x = bound_to_cells(b.max[0]);
  int32_t min_z = bound_to_cells(b.min[2]);
  int32_t max_z = bound_to_cells(b.max[2]);
  // A damaged extension row can widen the box without bound: the difference
  // is taken in 64 bits and the sides kept to what a cell list can hold.
  auto side = [](int32_t lo, int32_t hi) {
    // An inverted box gives 0; an oversized one keeps its min edge and loses cells on the max
    // side.
    int64_t n = int64_t(hi) - int64_t(lo);
    return static_cast<int32_t>(std::clamp<int64_t>(n, 0, max_battle_grid_side));
  };
  g.width = side(min_x, max_x);
  g.height = side(min_z, max_z);
  g.cell_width = 5.0f;
  g.cell_depth = 5.0f;
  g.origin[0] = static_cast<float>(min_x) * 5.0f + offset[0];
  g.origin[1] = b.min[1] + offset[1];
  g.origin[2] = static_cast<float>(min_z) * 5.0f + offset[2];
}

grid_2::grid_2(const battle::grid_position_t& p) : grid_2(battle::cell_of(p)) {}

bool grid_2::in_grid() const {
  const battle_grid_t& g = battle_grid();
  // The casts turn a negative coordinate into a huge value, so one comparison per axis checks both
  // ends.
  return static_cast<uint32_t>(x) < static_cast<uint32_t>(g.width) &&
         static_cast<uint32_t>(y) < static_cast<uint32_t>(g.height);
}

D3DXVECTOR3 grid_2::to_world() const {
  battle::grid_position_t p(*this);
  return p.to_world();
}

}  // namespace kestrin::field

namespace kestrin::battle {

namespace {

struct ground_holder_t {
  field_ground_source_t fallback;
  std::shared_ptr<ground_source_t> installed;
};

// Cell rounding shifts by this much so that trunc acts as floor above -65535.
constexpr float kFloorShift = 65535.0f;

ground_holder_t& holder() {
  static ground_holder_t h;
  return h;
}

// Near 65535 the float sum moves in steps of 1/256: -0.25 gives 65534.75 and so cell -1, but
// -0.001 rounds to 65535 and lands in cell 0.
int32_t floor_cell(float g) {
  float v = std::trunc(g + kFloorShift);
  if (std::isnan(v)) return field::no_cell_x;
  // Keep the conversion defined for points far off the grid.
  if (v >= 2147483520.0f) return INT32_MAX;
  // The clamp stops one above INT32_MIN, which is no_cell_x, so a far-off point is not taken for a
  // missing cell.
  if (v <= -2147483520.0f) return INT32_MIN + 1;
  int64_t cell = static_cast<int64_t>(v) - 65535;
  return cell < INT32_MIN + 1 ? INT32_MIN + 1 : static_cast<int32_t>(cell);
}

// Grid y runs against world z: with height 10, depth 5 and origin z 0, gy 0.5 lies at z 47.5. The
// constructor from a world point inverts this, so both must change together.
D3DXVECTOR3 world_of(float gx, float gy, float y) {
  const field::battle_grid_t& g = field::battle_grid();
  return {gx * g.cell_width + g.origin[0], y,
          (static_cast<float>(g.height) - gy) * g.cell_depth + g.origin[2]};
}

}  // namespace

// Fetch this anew for each use, since installing another source can destroy the one referred to.
ground_source_t& ground_source() {
  ground_holder_t& h = holder();
  return h.installed ? *h.installed : h.fallback;
}

void set_ground_source(std::shared_ptr<ground_source_t> source) { holder().installed = std::move(source); }

ground_read_t read_ground(float gx, float gy) {
  ground_point_t g = ground_source().ground_point(world_of(gx, gy, 0.0f));
  return {g.point.y, g.hit};
}

grid_position_t::grid_position_t(const grid_2& cell)
    : gx(static_cast<float>(cell.x) + 0.5f), gy(static_cast<float>(cell.y) + 0.5f) {
  height = read_ground(gx, gy).height;
}

grid_position_t::grid_position_t(float e, const grid_2& cell)
    : gx(static_cast<float>(cell.x) + 0.5f), gy(static_cast<float>(cell.y) + 0.5f) {
  refresh_ground();
  height = ground + e;
}

grid_position_t::grid_position_t(const D3DXVECTOR3& w) {
  const field::battle_grid_t& g = field::battle_grid();
  gx = (w.x - g.origin[0]) / g.cell_width;
  gy = static_cast<float>(g.height) - (w.z - g.origin[2]) / g.cell_depth;
  height = w.y;
}

D3DXVECTOR3 grid_position_t::to_world() const { return world_of(gx, gy, height); }

void grid_position_t::refresh_ground() {
  // Only a changed gx or gy causes a new read; another ground source or a resized grid does not.
  if (cached_gx == gx && cached_gy == gy) return;
  ground = read_ground(gx, gy).height;
  cached_gx = gx;
  cached_gy = gy;
}

float grid_position_t::elevation() {
  refresh_ground();
  return height - ground;
}

void grid_position_t::set_elevation(float e) {
  refresh_ground();
  height = ground + e;
}

grid_2 cell_of(const grid_position_t& p) {
  return {floor_cell(p.gx), floor_cell(p.gy)};
}

}  // namespace kestrin::battle
