#pragma once
// The computer side's main phase and the move phase of one computer unit.
// While the main phase is top it decides one step at a time: it picks the
// unit that acts next, moves it along its plan's path or carries out the
// action its skill choice found, and ends the computer's turn when a pass
// over the units finds nobody who does anything.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "battle/system/grid.h"
#include "battle/system/npc_memory.h"
#include "battle/system/phase_tree.h"
#include "battle/system/route.h"
#include "foundation/Random.h"

namespace kestrin::battle {

class unit_t;
class battle_state_t;
struct npc_battle_t;

/// The values of the computer's turn.
namespace npc_turn {
/// Turns to a cell the unit cannot reach.
inline constexpr int32_t unreachable = 2147483647;
/// The nearness key of a mover that reaches none of the listed cells (the lowest float).
inline constexpr float no_nearness = -3.4028235e38f;
/// The battle configuration entry of the computer's move speed, and the speed used when it is
/// missing or unusable.
inline constexpr int32_t move_speed_config = 47;
inline constexpr float fallback_move_speed = 4.5f;
/// Generator steps thrown away after the saved seed is loaded.
inline constexpr int32_t discarded_steps = 40;
/// Races and skills whose use blocks the skill for the next turn.
inline constexpr int32_t blocking_race_a = 920;
inline constexpr int32_t blocking_race_b = 925;
inline constexpr int32_t blocking_skill_a = 732;
inline constexpr int32_t blocking_skill_b = 743;
/// The computer's AI kind of skills that probe before the unit pick settles.
inline constexpr int32_t probe_kind = 8;
}  // namespace npc_turn

/// Loads the saved AI seed into the global generator, throws away 40 steps and saves a fresh seed
/// for the next computer main phase (a first phase without a saved seed seeds one).
void seed_npc_ai();

/// The whole-grid move ranges of the turn's movers, kept while the grid and its units stay as they
/// were (the collision's units stamp, or, once it moved on, the same units standing where they did
/// with the same groups and lives), so that a turn's decisions search each once.
class npc_range_cache_t {
 public:
  /// The unit's whole-grid range for the flags (the flags plus `move_flag::unlimited`).
  const std::vector<move_cell_t>& whole_range(const std::shared_ptr<unit_t>& unit, int32_t flags);
  /// The same when kept and still as the units stand; null otherwise (nothing is searched).
  const std::vector<move_cell_t>* cached(const std::shared_ptr<unit_t>& unit, int32_t flags);
  void clear() {
    entries_.clear();
    layout_stamp_ = 0;
  }
  /// Searches made (tests read it).
  uint32_t searches = 0;

 private:
  struct entry_t {
    int32_t stamp = 0;
    std::vector<int64_t> layout;
    std::vector<move_cell_t> range;
  };
  /// What a flood reads of the units: each one's cell, group and life state.
  const std::vector<int64_t>& layout(const unit_t& unit);
  std::map<std::pair<const unit_t*, int32_t>, entry_t> entries_;
  int32_t layout_stamp_ = 0;
  std::vector<int64_t> layout_;
};

/// One candidate while the acting unit is ordered.
struct npc_mover_t {
  npc_candidate_t candidate;
  int32_t move_flags = 0;
  /// The per-turn move budget.
  int32_t budget = 0;
  /// The cheapest step onto any cell: no route of n cells costs less than n times this.
  int32_t cheapest_step = 1;
  float key = 0.0f;
  /// The whole-grid move range (empty: not searched yet).
  const std::vector<move_cell_t>* whole = nullptr;
};

/// Turns for a mover to reach a cell of its whole-grid range: 1 on its own cell; else the cost
/// (remaining at its cell less remaining at the cell) split by the budget, rounded up; cells out of
/// the grid, not reached, not cheaper than its own, or any cell but its own for a budget of 0 or
/// less: `npc_turn::unreachable`.
int32_t turns_to_reach(const unit_t& unit, const std::vector<move_cell_t>& whole, int32_t budget,
                       const grid_2& cell);

/// Which units the computer main phase moves: by default the living computer units with their AI
/// switch set.
using npc_unit_policy_t = std::function<bool(const unit_t&)>;
/// Installs a policy (empty restores the default).
void set_npc_unit_policy(npc_unit_policy_t policy);
/// The default policy.
bool npc_controls_unit(const unit_t& unit);

/// One decision of the computer's main phase: a unit's walk or its action.
struct npc_decision_t {
  /// The unit's side turn number.
  int32_t turn = 0;
  /// The phase's side mask.
  uint32_t side_mask = 0;
  int32_t unit = 0;
  int32_t race = 0;
  /// The skill of an action (0: a walk).
  int32_t skill = 0;
  /// The action's target cell, or the walk's last cell.
  grid_2 target{};
  std::vector<grid_2> path;
  /// The global generator and the `rand` state after the decision.
  Random words{};
  uint32_t rand_state = 0;
};
/// Told of every decision (a trace of a headless run); empty: nobody.
using npc_decision_observer_t = std::function<void(const npc_decision_t&)>;
/// Installs the observer (empty removes it).
void set_npc_decision_observer(npc_decision_observer_t observer);

/// The computer's main phase; its argument is the computer side's group mask.
class npc_main_phase_t : public phase_t {
 public:
  explicit npc_main_phase_t(const phase_args_t& args);
  /// Shows the empty cockpit; true.
  bool start() override;
  void on_top(bool top) override;
  /// The decision step while top; the consumed flag unchanged.
  bool update(double seconds, bool consumed, bool top) override;
  /// Installs the computer's end of turn.
  void next() override;

  /// The decision loop: pushes at most one child; 0.
  int32_t decide();
  /// The unit that acts next (none: no unit), leaving out the excluded units when given.
  npc_candidate_t pick_acting_unit(const std::vector<std::shared_ptr<unit_t>>* excluded);
  /// The candidate of a non-empty list that acts first.
  npc_candidate_t order_candidates(const std::vector<npc_candidate_t>& candidates);

  /// The board the phase reads (the battle's, or a test's).
  battle_state_t* board = nullptr;
  /// The spots and minions the choices read (the battle's, or a test's).
  std::shared_ptr<npc_battle_t> view;
  /// The whole-grid ranges of this turn.
  npc_range_cache_t ranges;

 private:
  uint32_t side_mask() const { return static_cast<uint32_t>(argument); }
  const npc_battle_t& battle_view() const;
  npc_mover_t make_mover(const npc_candidate_t& candidate);
  void report(const unit_t& unit, int32_t skill, const grid_2& target, const std::vector<grid_2>& path) const;
  int32_t turns(npc_mover_t& mover, const grid_2& cell);
  /// Whether the mover reaches the cell within the turns; a cell too far for any route is
  /// answered without searching the grid.
  bool reaches_within(npc_mover_t& mover, const grid_2& cell, int32_t most);
  /// Orders by nearness to the cells (nearest first, ties by `rand`).
  void order_by_nearness(std::vector<npc_mover_t>& movers, const std::vector<grid_2>& cells);
  /// The mover nearest to any of the cells, as `order_by_nearness` ranks them (ties: the first in
  /// the shuffled order); searches only for movers that could still be nearest, and from each only
  /// as far as the nearest cell.
  npc_candidate_t nearest_mover(std::vector<npc_mover_t>& movers, const std::vector<grid_2>& cells);
};

/// The arguments of a computer unit's move.
struct npc_move_args_t : phase_args_t {
  std::shared_ptr<unit_t> unit;
  std::vector<move_cell_t> move_range;
  std::vector<grid_2> path;
};

/// A computer unit walking its path; when its body is idle it takes the body's cell and facing,
/// clears the root's children and pushes a finalize phase.
class npc_move_phase_t : public phase_t {
 public:
  explicit npc_move_phase_t(npc_move_args_t args);
  ~npc_move_phase_t() override;
  /// Queues the moves; false for no unit, no path or no body.
  bool start() override;
  bool update(double seconds, bool consumed, bool top) override;

  std::weak_ptr<unit_t> unit;

 private:
  npc_move_args_t args_;
};

/// The speed of a computer move: btlConfig 47, else 4.5 (warned once a battle).
float npc_move_speed();

/// Places a unit on its body's cell and facing after a move; false (the unit keeps its cell,
/// logged) when the body stands at a non-finite point or off the grid.
bool place_unit_from_body(unit_t& unit);

}  // namespace kestrin::battle
