#pragma once
// The computer's plan for the unit it has picked: where the unit goes this
// step. Fixed goals first (fallen units it seeks, then hot spots), then the
// restorative decision (back away before healing itself, or stay and act),
// and last the cell scores of the whole grid with the destination they
// point to. The result is the unit's move range and a path; an empty path
// means that the unit stays where it is.

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/system/grid.h"
#include "battle/system/route.h"
#include "battle/system/npc_memory.h"

namespace kestrin::battle {

class unit_t;
class hot_spot_t;
struct npc_battle_t;

/// What the plan decided for one unit.
struct npc_plan_t {
  /// The unit's move flags (`move_flags_for`).
  int32_t move_flags = 0;
  /// What the unit reaches this turn.
  std::vector<move_cell_t> move_range;
  /// The same search over the whole grid without a budget (the move flags plus `move_flag::unlimited`).
  std::vector<move_cell_t> whole_range;
  /// The route for the move phase; empty: the unit stays.
  std::vector<grid_2> path;
  /// Storage the plan's route searches share.
  route_pool_t pool;

  npc_plan_t() = default;
  npc_plan_t(const npc_plan_t&) = default;
  npc_plan_t(npc_plan_t&&) = default;
  npc_plan_t& operator=(const npc_plan_t&) = default;
  npc_plan_t& operator=(npc_plan_t&&) = default;
  /// Leaves its ranges and route storage to the next plan (`keep_spare_range`).
  ~npc_plan_t();
};

/// Storage for whole-grid ranges, kept from one plan to the next: the computer plans many times a
/// turn, and fresh pages for each range cost more than the search that fills them.
std::vector<move_cell_t> take_spare_range();
void keep_spare_range(std::vector<move_cell_t>&& range);

/// A goal cell and its entry in the plan's move range (null outside the grid).
struct npc_goal_t {
  grid_2 cell;
  const move_cell_t* entry = nullptr;
};

/// The entry of a cell in a range, null outside the grid (or past a short range).
const move_cell_t* range_entry(const std::vector<move_cell_t>& range, const grid_2& cell);
/// Nobody stands on the cell and the search reached it.
inline bool free_and_reached(const move_cell_t* entry) {
  return entry && entry->group == -1 && entry->remaining >= 0;
}

/// The other sides of a side mask: its complement within the sixteen group bits.
inline uint32_t other_sides_mask(uint32_t side_mask) { return ~side_mask & 0xffffu; }

/// A fallen player unit that the computer's units with free passage seek (its record's fallen
/// rules apply and it may still come back).
bool fallen_is_goal(const unit_t& unit);
/// A fallen player unit that keeps the hot spot it lies on from being a goal (its record's fallen
/// rules apply and it may not come back yet).
bool fallen_blocks_spot(const unit_t& unit);

/// One goal per unit, at its cell, in list order; false for an empty list.
bool goals_from_units(const npc_plan_t& plan, const std::vector<std::shared_ptr<unit_t>>& units,
                      std::vector<npc_goal_t>& goals);
/// The cells of every hot spot of the list that is unowned or owned by one of the other sides, and
/// whose capture count is at most |progress| + 1, in list and cell order; false for an empty list.
bool goals_from_hot_spots(const npc_plan_t& plan, const std::vector<std::shared_ptr<hot_spot_t>>& spots,
                          uint32_t side_mask, std::vector<npc_goal_t>& goals);
/// Routes to the goal reached with the most move left (the first on ties), dropping goals that
/// give no route; true when the plan's path was set. Goals are used up.
bool route_to_goals(npc_plan_t& plan, const std::shared_ptr<unit_t>& unit, std::vector<npc_goal_t>& goals);

/// The plan for a unit that may move, of the side of `side_mask` (the computer side's phase argument).
/// `whole_range`, when given, is the unit's whole-grid range as the grid stands (its search over
/// again would find the same): the turn has usually searched it already to pick the unit.
npc_plan_t plan_unit(const npc_battle_t& battle, const std::shared_ptr<unit_t>& unit,
                     const npc_candidate_t& candidate, uint32_t side_mask,
                     const std::vector<move_cell_t>* whole_range = nullptr);

}  // namespace kestrin::battle
