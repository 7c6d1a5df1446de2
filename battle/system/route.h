#pragma once
// Move ranges and routes: the step costs and budget of a unit, the flood of
// the grid from its cell, and the backward search for the cheapest way to a
// target cell.

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/system/grid.h"

namespace kestrin::battle {

/// The four steps, in this order; d + 2 (mod 4) is the opposite of d. The
/// same order indexes a cell's edge heights.
inline constexpr int32_t direction_x[4] = {0, 1, 0, -1};
inline constexpr int32_t direction_y[4] = {1, 0, -1, 0};

/// Move flags (bits combine).
namespace move_flag {
/// The budget uses at least grid width x grid height x 4 as the move value.
inline constexpr int32_t unlimited = 0x01;
/// No zone of control.
inline constexpr int32_t no_zone_of_control = 0x02;
/// A cell holding any unit is closed, even one of the unit's own group.
inline constexpr int32_t units_close = 0x08;
/// Units never close a cell.
inline constexpr int32_t units_never_close = 0x10;
/// A fainted unit that stays on the field does not count.
inline constexpr int32_t skip_fainted_staying = 0x20;
}  // namespace move_flag

/// A step cost at or above this closes the cell.
inline constexpr int32_t closed_cost = 10000;
/// Route cost added on a cell that holds a unit, and on a cell of the unwanted terrain.
inline constexpr int32_t route_unit_surcharge = 100;
inline constexpr int32_t route_terrain_surcharge = 100;
/// Ends collected at most when the caller limits them.
inline constexpr size_t route_end_limit = 64;

/// A unit's step costs and budget.
struct move_budget_t {
  bool ok = false;
  int32_t ground_cost = 0;
  int32_t water_cost = 0;
  int32_t budget = 0;
};

/// One cell of a move range.
struct move_cell_t {
  /// Group of the unit on the cell as this search sees it: -2 not looked up, -1 none.
  int32_t group = -2;
  /// Best remaining budget the cell was reached with; -1 never reached.
  int32_t remaining = -1;
  /// Per direction: the step was examined / passed its fixed tests.
  uint8_t checked[4] = {0, 0, 0, 0};
  uint8_t open[4] = {0, 0, 0, 0};

  bool is_reached() const { return remaining >= 0; }
  bool is_free_reachable() const { return remaining >= 0 && group == -1; }
};

/// A node of the route search; parent is the index of the frame it was reached from (-1 none).
struct route_node_t {
  int32_t x = 0;
  int32_t y = 0;
  int32_t cost = 0;
  uint32_t steps = 0;
  int32_t parent = -1;
};

/// What route searches work out for one grid, range and unit, whatever the
/// target: the collision object keeps it for the next search over the same
/// ones (the computer asks for many targets over one range), so that the
/// computer's many plans do not each build it afresh.
struct route_cache_t {
  /// Per cell, worked out the first time a search needs it: the directions
  /// a way may take from it (the range allows the step and it climbs toward
  /// the unit), nearest the unit first, what each adds for its slope, and
  /// the cell's own surcharges. The smallest slope is the cell's window (a
  /// node there is an end when its cost lies within that of the best cost).
  /// `search` tells for which context the entry was filled.
  /// Two cells a cache line. A slope of INT32_MAX stands for any from there
  /// up (a cost never passes it); the slopes past `count` are INT32_MAX, so
  /// that the window of the unit's own cell, which has no ways, is too.
  struct alignas(32) ways_t {
    uint32_t search = 0;
    uint8_t count = 0;
    /// Two bits a way, the first way lowest.
    uint8_t directions = 0;
    /// At most both surcharges.
    int16_t surcharge = 0;
    int32_t slope[4] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    /// Where the cell's bounds (see `reach`) start in `reach_values`, one
    /// per number of steps left up to `reach_cap` (no way from the cell
    /// takes more) or one per `reach_stride` of them; `no_block` before
    /// they are worked out.
    static constexpr uint32_t no_block = ~uint32_t(0);
    uint32_t reach_at = no_block;
    uint32_t reach_cap = 0;

    int direction(int k) const { return directions >> (2 * k) & 3; }
    int32_t window() const {
      const int32_t a = slope[0] < slope[1] ? slope[0] : slope[1];
      const int32_t b = slope[2] < slope[3] ? slope[2] : slope[3];
      return a < b ? a : b;
    }
  };
  std::vector<ways_t> ways;
  uint32_t search = 0;
  /// What the ways and bounds were worked out for; they hold for the next
  /// search while these stay the same.
  struct context_t {
    uint64_t grid = 0;
    int32_t width = 0, height = 0;
    int32_t start_x = 0, start_y = 0;
    bool height_costs = false, prefer = false;
    int32_t preferred = 0;
    bool operator==(const context_t&) const = default;
  };
  context_t context;
  std::vector<move_cell_t> context_range;
  /// The bounds by cell and steps left, a block per cell, and what sizes
  /// each cell's block: the largest remaining budget of the range and the
  /// step every difference of budgets is a multiple of (a way only climbs
  /// in budget, so it takes at most the difference over the step).
  using bound_t = int16_t;
  std::unique_ptr<bound_t[]> reach_values;
  size_t reach_room = 0;
  size_t reach_used = 0;
  uint32_t reach_stride = 1;
  int32_t reach_top = 0;
  int32_t reach_step = 1;
  uint32_t reach_longest = 0;
};

/// Spare working storage for repeated route searches (the computer side asks
/// for many routes per turn).
struct route_pool_t {
  /// The explicit stack of the depth-first visit: one frame per node on the
  /// way from the target, each with the directions still to try.
  struct frame_t {
    route_node_t node;
    int32_t cell;
    /// The node's cost with the surcharges of its own cell.
    int32_t charged;
    uint8_t next;
    bool extended;
  };
  std::vector<frame_t> frames;
  /// The way of the best end so far, end cell first.
  std::vector<grid_2> best;
  std::vector<grid_2> cells;
  /// The memo of visited (cell, cost, steps) states, 64 costs to a word:
  /// an open-addressing table keyed by cell, steps and cost / 64 (`empty`
  /// marks a free slot); the slots taken are emptied on the next search.
  struct memo_t {
    static constexpr uint64_t empty = ~uint64_t(0);
    uint64_t key = empty;
    uint64_t bits = 0;
  };
  std::vector<memo_t> memo;
  std::vector<uint32_t> memo_taken;
  /// A pruned subtree: a visited node whose whole subtree was shown unable
  /// to hold an end under the record of the time; the subtree is walked (to
  /// mark what the visit would have marked) only once a better record makes
  /// it able to.
  struct pruned_t {
    int32_t cell;
    /// The node's cost with the surcharges of its own cell: whether a
    /// better record has cut it off is told without the cell's ways.
    int32_t charged;
    uint32_t steps;
  };
  std::vector<pruned_t> pruned;
  /// Per pruned subtree: it stays unable while the best cost is no lower
  /// than this (the bound only shrinks as the best steps fall).
  std::vector<int32_t> pruned_until;
  /// The walk that marks a reopened subtree.
  struct mark_t {
    int32_t cell;
    int32_t charged;
    uint32_t steps;
    uint8_t next;
  };
  std::vector<mark_t> marking;
  /// The cells whose bounds are being worked out.
  std::vector<int32_t> reach_stack;
  /// The most bound entries (2 bytes each) a search over a new range keeps
  /// for every number of steps left; past it, one per few steps.
  size_t bound_room = size_t(1) << 22;
};

/// Reduces a path to its turning cells followed by the target; the start
/// cell is put in front when missing and is never part of the result.
std::vector<grid_2> route_to_waypoints(const std::vector<grid_2>& path, const grid_2& start,
                                       route_pool_t* pool = nullptr);

}  // namespace kestrin::battle
