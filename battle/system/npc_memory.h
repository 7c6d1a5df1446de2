#pragma once
// The computer side's memory of one turn: the unit that acted last, the
// turn's summon decision, each unit's moves, actions and used skills, and
// the skill each unit has settled on; and the candidate record of a unit
// that may act.

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "battle/system/battle_state.h"
#include "battle/system/tables.h"

namespace kestrin::battle {

class unit_t;

/// The summon decision of a computer turn.
namespace summon_decision {
inline constexpr int32_t refused = 0;
inline constexpr int32_t granted = 1;
inline constexpr int32_t undecided = 2;
}  // namespace summon_decision

/// One unit's record of this turn.
struct npc_unit_counters_t {
  int32_t moves = 0;
  int32_t actions = 0;
  /// The skills the unit has used, or may no longer use, this turn.
  std::set<const skill_record_t*> used_skills;
};

/// The computer's state for one computer turn.
struct npc_ai_memory_t {
  /// The unit that last moved or acted; empty after a unit gave up.
  std::weak_ptr<unit_t> current_unit;
  int32_t summon = summon_decision::undecided;
  /// By unit id.
  std::map<int32_t, npc_unit_counters_t> counters;
  /// By unit id: the skill id settled on (0 none).
  std::map<int32_t, int32_t> remembered_skill;
};

/// The program's one memory.
npc_ai_memory_t& npc_ai_memory();
/// Replaces it by a fresh one (at the start and at the end of each computer turn).
void reset_npc_ai_memory();

/// A unit that may act, with its command flags ([0] move, [1] use-type-1 actions, [2] the others).
struct npc_candidate_t {
  std::shared_ptr<unit_t> unit;
  command_flags_t flags{};
};

}  // namespace kestrin::battle
