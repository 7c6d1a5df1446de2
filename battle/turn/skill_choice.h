#pragma once
// The computer's skill choice: which of a computer unit's usable actions it
// uses, filtered by its command flags, cost, per-turn limits, hot spots,
// stock and the summon gate, then drawn (a remembered skill first, a special
// skill of certain races at low life, else a weighted roulette) and aimed by
// the target search; an action that finds no target is dropped and the draw
// made again among the rest.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "battle/system/grid.h"
#include "battle/system/stage.h"
#include "battle/system/tables.h"
#include "battle/system/npc_memory.h"

namespace kestrin::battle {

class spots_t;
class system_t;
class unit_t;
struct action_entry_t;

/// "No target": both coordinates of an unset target cell.
inline constexpr int32_t npc_no_target = INT32_MIN;

/// Races and skills with rules of their own.
namespace npc_special {
inline constexpr int32_t race_a = 900;
inline constexpr int32_t race_b = 920;
inline constexpr int32_t race_c = 925;
inline constexpr int32_t skill_a_low = 704;   ///< race 900's low-life special
inline constexpr int32_t skill_a_other = 703;
inline constexpr int32_t skill_b = 732;
inline constexpr int32_t skill_c = 743;
/// Keys of the per-turn map: the low-life special used once; the turn up to which 704 (and 732,
/// 743) stays blocked; the turn up to which 703 stays blocked.
inline constexpr int32_t key_used_once = 0;
inline constexpr int32_t key_blocked_until = 1;
inline constexpr int32_t key_other_blocked_until = 2;
}  // namespace npc_special

/// Who uses an action and what it costs: a weak reference to the user, the cost, and 0.
struct user_record_t {
  std::weak_ptr<unit_t> user;
  float cost = 0.0f;
  int32_t reserved = 0;
};

/// One candidate action of a computer unit, and the result of a successful choice.
struct npc_skill_choice_t {
  grid_2 target{npc_no_target, npc_no_target};
  /// The cells the action covers at the target.
  std::vector<grid_2> covered;
  const skill_record_t* skill = nullptr;
  float weight = 0.0f;
  user_record_t user;
  /// The skill's valid target cells and the range search's other cells, sorted, no repeats.
  std::vector<grid_2> extra_cells;
  /// A copy of the chosen minion (skills of kind 7 only).
  std::shared_ptr<stage_t::minion_t> minion;

  /// A skill and a target cell.
  bool chosen() const { return skill && target.x != npc_no_target && target.y != npc_no_target; }
};

/// What the computer's choices read of the battle beyond its units: the spot table (the hot spots
/// among it) and the stage's minions by summoner race. A missing part reads as empty.
struct npc_battle_t {
  const spots_t* spots = nullptr;
  /// The minion list of a race, null when the stage has none.
  std::function<const std::vector<stage_t::minion_t>*(int32_t race)> minions;
};
/// The battle process's spots and minions.
npc_battle_t npc_battle_of(system_t& battle);

/// The weight of an action entry: its value word as a float.
float action_weight(const action_entry_t& entry);

/// The roulette's pick for a draw x in [0, 1): u = x times the sum of the weights; the first entry
/// whose weight is above what is left of u, the last when rounding (or an infinite sum) lets the
/// walk pass them all. The list is not empty.
size_t npc_roulette(const std::vector<npc_skill_choice_t>& list, float x);

/// The unit's actions that pass the filters, in entry order, each with its weight and cost.
std::vector<npc_skill_choice_t> skill_candidates(const npc_battle_t& battle, const std::shared_ptr<unit_t>& unit,
                                                 const npc_candidate_t& candidate,
                                                 const std::set<const skill_record_t*>& used);
/// A skill of kind 1 is wanted: its drain entries find the unit's life (or spirit) below 0.9, or
/// it has none.
bool needs_self_restore(const skill_record_t& skill, const unit_t& unit);
/// The summon gate: few enough units of the unit's side, and a draw against the nearness of the
/// nearest unit of the other sides.
bool summon_allowed(const unit_t& unit);
/// Told of the summon gate's decision when a computer turn takes it (a trace of a headless run):
/// the unit it was taken for and whether summoning was granted.
using npc_summon_gate_observer_t = std::function<void(const unit_t& unit, bool granted)>;
/// Installs the observer (empty removes it).
void set_npc_summon_gate_observer(npc_summon_gate_observer_t observer);
/// The chosen action with its target; an empty choice (no skill) when nothing was chosen.
npc_skill_choice_t choose_skill(const npc_battle_t& battle, const std::shared_ptr<unit_t>& unit,
                                const npc_candidate_t& candidate, const std::set<const skill_record_t*>& used,
                                int32_t remembered, bool probe);

}  // namespace kestrin::battle
