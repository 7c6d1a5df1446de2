#pragma once
// The battle's collision object: one cell record per grid cell (terrain kind,
// ground heights, the unit standing there) and the blocked steps, loaded from
// the "btlMap" rows over the field's walk mesh; with the move range and
// route search that read it.

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "battle/system/grid.h"
#include "battle/system/grid_unit.h"
#include "battle/system/route.h"

namespace kestrin::battle {

/// Terrain kinds of the grid row characters.
namespace cell_kind {
inline constexpr int32_t closed = 0;  ///< 'x'
inline constexpr int32_t flying = 1;  ///< 'f'
inline constexpr int32_t ground = 2;  ///< ' '
inline constexpr int32_t water = 3;   ///< 'w'
inline constexpr int32_t mixed = 4;   ///< '#'
}  // namespace cell_kind

/// Edge heights are read this far (in cells) from the centre.
inline constexpr float edge_reach = 0.49f;

/// One cell record.
struct grid_cell_t {
  int32_t kind = cell_kind::ground;
  float height = 0;
  /// Ground 0.49 cell away toward each direction of the direction table.
  float edge[4] = {0, 0, 0, 0};
  std::weak_ptr<grid_unit_t> unit;
};

/// A blocked step (from cell, to cell).
using blocked_step_t = std::tuple<int32_t, int32_t, int32_t, int32_t>;

class collision_t {
 public:
  /// What the grid loader is given: the map's name and placement, the stage and the map.
  struct initialize_t {
    std::string map_name;
    /// The map's first origin row; zeros without one.
    float origin_offset[3] = {0, 0, 0};
    /// The map's first extension row, truncated toward zero; zeros without one.
    int32_t extension[2] = {0, 0};
    int32_t stage = 0;
    int32_t map = 0;

    /// Reads the origin and extension from the map's rows (never the stage's).
    initialize_t(std::string name, int32_t stage_number, int32_t map_number);
  };

  /// Bound to the battle's unit table (not owned; null for none).
  explicit collision_t(std::shared_ptr<const grid_unit_table_t> units = nullptr);

  /// Loads the walk mesh, sizes the grid and reads the cells and blocked
  /// steps; false (nothing changed) when the walk mesh cannot be loaded.
  bool initialize(const initialize_t& init);

  /// The cell record; outside the grid a shared default record.
  const grid_cell_t& cell(const grid_2& c) const;
  int32_t cell_kind(const grid_2& c) const { return cell(c).kind; }
  /// The unit linked to the cell; empty when none.
  std::shared_ptr<grid_unit_t> unit_at(const grid_2& c);
  /// Whether the unit may stand on the cell; false outside the grid.
  bool can_enter(const grid_unit_t& unit, const grid_2& c) const;
  /// The same for a unit not on the field yet, from its move values and record flags.
  bool can_enter_with(uint16_t ground_move, uint16_t water_move, uint32_t record_flags, const grid_2& c) const;
  /// Both cells inside the grid and their centre heights within the limit (`step_ok`).
  bool can_climb(const grid_2& a, const grid_2& b, float limit) const { return step_ok(limit, a, b); }
  /// The height-step test: false when either cell lies outside the grid, else whether their centre
  /// heights are at most the climb limit apart.
  bool step_ok(float limit, const grid_2& a, const grid_2& b) const;
  /// The height-step rule on two centre heights: at most the climb limit apart (NaN never is).
  static bool step_ok(float limit, float height_a, float height_b) {
    return std::fabs(height_a - height_b) <= limit;
  }

  /// Rebuilds the cell-to-unit links.
  void refresh_unit_cells();
  /// Called by whatever moves, adds or removes a unit.
  void advance_units_stamp();
  int32_t units_stamp() const { return units_stamp_; }

  const std::vector<grid_cell_t>& cells() const { return cells_; }
  const std::set<blocked_step_t>& blocked_steps() const { return blocked_; }
  /// The walk mesh's lowest and highest height, as loaded (0, 0 before); the smaller is the
  /// grid's lowest ground.
  float height_bounds[2] = {0.0f, 0.0f};

  move_budget_t move_budget(const std::shared_ptr<grid_unit_t>& unit, int32_t flags);
  std::vector<move_cell_t> move_range(const std::shared_ptr<grid_unit_t>& unit, int32_t flags);
  /// The same into `out`, whose storage it reuses (the computer floods many times a turn).
  void move_range(const std::shared_ptr<grid_unit_t>& unit, int32_t flags, std::vector<move_cell_t>& out);
  /// The most `move_range` with these flags leaves on any of the cells (those off the grid never
  /// count), searching out from the unit only as far as the nearest of them; -1 when it reaches
  /// none with at least `floor` left.
  int32_t nearest_remaining(const std::shared_ptr<grid_unit_t>& unit, int32_t flags, const std::vector<grid_2>& cells,
                            int64_t floor = 0);
  /// The cells to walk to the target (empty when there is no way), or with
  /// `waypoints` only its turns and the target.
  std::vector<grid_2> route(const std::shared_ptr<grid_unit_t>& unit, const grid_2& target,
                            const std::vector<move_cell_t>& range, bool waypoints,
                            route_pool_t* pool = nullptr);

 private:
  void refresh_if_stale() {
    if (links_stamp_ != units_stamp_) refresh_unit_cells();
  }
  int32_t lookup_group(int32_t index, int32_t flags) const;
  /// Fills `flood_groups_` and `flood_hostile_` from the units on the grid, as a flood with these
  /// flags sees them; true when any stands for a group other than `own_group`.
  bool mark_groups(int32_t flags, int32_t own_group, size_t cell_count);

  std::shared_ptr<const grid_unit_table_t> units_;
  std::vector<grid_cell_t> cells_;
  std::set<blocked_step_t> blocked_;
  /// An entry of the flood's queue: cell index, remaining budget, steps taken.
  struct flood_entry_t {
    int32_t cell;
    int32_t remaining;
    uint32_t steps;
  };
  std::vector<flood_entry_t> flood_queue_;
  /// The best-first queue of `nearest_remaining`.
  std::vector<std::pair<int32_t, int32_t>> nearest_heap_;
  /// Per cell, the best remaining budget queued by the running flood.
  std::vector<int32_t> flood_best_;
  /// Per cell, the group a lookup answers and whether the flood looked it up.
  std::vector<int32_t> flood_groups_;
  std::vector<uint8_t> flood_looked_;
  /// Per cell, whether a unit of another group stands there.
  std::vector<uint8_t> flood_hostile_;
  /// The cells' kinds and centre heights side by side, for the flood.
  std::vector<int8_t> kinds_;
  std::vector<float> heights_;
  /// The cells' four edge heights, four floats per cell.
  std::vector<float> edges_;
  /// Names the grid's contents: a fresh number from a program-wide count at
  /// each load, so that route pools can tell whether what they worked out
  /// for a grid still holds.
  uint64_t grid_serial_ = 0;
  /// What the last route searches worked out, for the next over the same range.
  route_cache_t route_cache_;
  int32_t units_stamp_ = 1;
  int32_t links_stamp_ = 0;
};

}  // namespace kestrin::battle
