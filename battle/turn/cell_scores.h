#pragma once
// The computer's cell scores and the destination they point to. Every cell
// of the grid gets a score: away from enemies and out of narrow places when
// the unit flees (or keeps away), toward the cells from which its default
// action reaches an enemy and toward hot spots otherwise, with the cells
// near dangerous enemies marked down. A decaying spread turns the goal
// values into a slope, a fill gives every open cell joined to a positive one
// a value that grows toward the goals, and the destination is the best cell
// reached this turn, or a part of the way toward the best cells beyond.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "battle/system/grid.h"
#include "battle/system/route.h"
#include "battle/turn/computer_plan.h"
#include "battle/system/npc_memory.h"

namespace kestrin::battle {

class unit_t;
class hot_spot_t;
struct npc_battle_t;

/// One cell's record.
struct npc_cell_score_t {
  int32_t score = 0;
  grid_2 cell;
  /// The unit on the cell when the table was built (the table lives within one plan, the units longer).
  const unit_t* unit = nullptr;
  /// The cell's entries in the plan's move range and whole-grid range.
  const move_cell_t* move_entry = nullptr;
  const move_cell_t* whole_entry = nullptr;
  /// A goal cell: the spread leaves it as it is.
  bool goal = false;
  /// Flee mode: the edge scores kept aside; approach mode: the penalties.
  int32_t saved = 0;
};

/// The scores of every cell, row by row, with what the steps read of the unit.
struct npc_score_table_t {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<npc_cell_score_t> cells;
  /// The unit's cell and the height difference it climbs between neighbours.
  grid_2 unit_cell;
  float climb_limit = 0.0f;
  /// The cells' heights, row by row.
  std::vector<float> heights;

  npc_score_table_t() = default;
  npc_score_table_t(const npc_score_table_t&) = default;
  npc_score_table_t(npc_score_table_t&&) = default;
  npc_score_table_t& operator=(const npc_score_table_t&) = default;
  npc_score_table_t& operator=(npc_score_table_t&&) = default;
  /// Leaves its storage to the next table: the computer builds one per plan, and the fresh pages
  /// of a whole grid's records cost more than scoring them.
  ~npc_score_table_t();

  bool inside(const grid_2& c) const {
    return static_cast<uint32_t>(c.x) < static_cast<uint32_t>(width) &&
           static_cast<uint32_t>(c.y) < static_cast<uint32_t>(height);
  }
  size_t index(const grid_2& c) const {
    return static_cast<size_t>(c.y) * static_cast<size_t>(width) + static_cast<size_t>(c.x);
  }
  /// The record of a cell inside the grid, null outside.
  npc_cell_score_t* at(const grid_2& c) { return inside(c) ? &cells[index(c)] : nullptr; }
  const npc_cell_score_t* at(const grid_2& c) const { return inside(c) ? &cells[index(c)] : nullptr; }
  /// The unit's own cell, or nobody stands there and the whole-grid search reached it.
  bool open(const npc_cell_score_t& c) const {
    return c.cell == unit_cell || free_and_reached(c.whole_entry);
  }
  /// Both cells inside and their heights within the climb limit.
  bool passable(const grid_2& a, const grid_2& b) const;
};

/// The scores' fixed values.
namespace npc_score {
/// An enemy's cell in flee mode.
inline constexpr int32_t enemy_goal = 30;
/// The weights of the approach mode's lists.
inline constexpr int32_t reaches_enemy = 5;
inline constexpr int32_t better_range = 1;
inline constexpr int32_t on_the_spot = 1;
inline constexpr int32_t hot_spot = 8;
inline constexpr int32_t hot_spot_not_a_goal = 3;
inline constexpr int32_t no_target_here = -1;
inline constexpr int32_t danger = -2;
inline constexpr int32_t water = -2;
/// Added to every positive score before the spread.
inline constexpr int32_t positive_bonus = 10;
/// The range ids the AI value picks and the enemies' ranges read.
inline constexpr int32_t range_moves = 101;
inline constexpr int32_t range_near = 102;
inline constexpr int32_t range_far = 103;
/// The condition that lets a swimmer move off water without a penalty.
inline constexpr int32_t at_ease_off_water_condition = 980;
/// The climb limit: jump x 2.5 + 0.1.
inline constexpr float climb_per_jump = 2.5f;
inline constexpr float climb_margin = 0.1f;
/// The destination: several best cells route directly when at most this many, or this share of
/// the cells the unit may end on; partial routes try at most this many score levels.
inline constexpr size_t few_best_cells = 3;
inline constexpr float best_cells_share = 0.75f;
inline constexpr int32_t partial_attempts = 10;
}  // namespace npc_score

/// The direction tables: the four neighbours (left, right, up, down) and the ring at distance 2.
struct npc_directions_t {
  grid_2 d4[4];
  grid_2 ring2[8];
};
const npc_directions_t& npc_directions();

/// The unit keeps away from enemies by its stage entry (computer units only).
bool keeps_away(const unit_t& unit);

/// Everything the scores read beyond the unit.
struct npc_score_input_t {
  const npc_battle_t* battle = nullptr;
  std::shared_ptr<unit_t> unit;
  /// The computer side's group mask: hot spots it holds are not the unit's aim.
  uint32_t side_mask = 0;
  const std::vector<std::shared_ptr<unit_t>>* enemies = nullptr;
  const std::vector<std::shared_ptr<hot_spot_t>>* spots = nullptr;
  const npc_plan_t* plan = nullptr;
  const npc_candidate_t* candidate = nullptr;
  bool flee = false;
};

/// A table for the unit over the plan's ranges: every score 0, no goals.
npc_score_table_t make_score_table(const std::shared_ptr<unit_t>& unit, const npc_plan_t& plan);
/// Flee mode's first step: a dead end scores 4, a corner 3, a straight corridor and a cell with
/// three links 1, by the links of the whole-grid search between neighbours.
void flee_edge_scores(npc_score_table_t& table);
/// Approach mode's goal values before the spread: the weight lists added (goals) or kept aside
/// (penalties), and 10 more on every positive score.
void approach_goal_scores(npc_score_table_t& table, const npc_score_input_t& input);
/// The scores of every cell; `flee` or the keeps-away flag selects the flee mode.
npc_score_table_t cell_scores(const npc_score_input_t& input);
/// The decaying spread from every open cell (every cell when carrying); true when a cell changed.
bool spread(npc_score_table_t& table, bool carry, bool toward_unit);
/// The fill: every open cell joined to a positive one gets a value that grows toward it, as
/// repeated sweeps over the table would give (one sweep per step of distance).
void fill_scores(npc_score_table_t& table);
/// Writes the plan's path; true when the unit should stay or a path was set.
bool choose_destination(npc_plan_t& plan, const std::shared_ptr<unit_t>& unit, const npc_score_table_t& table,
                        bool flee);

}  // namespace kestrin::battle
