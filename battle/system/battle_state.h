#pragma once
// The battle-wide values that units read and write while they fight: the
// two sides' turn counters, the per-turn moved and acted sets, the race
// set, the remembered command flags, the skill memo, the runner list and
// the units on the field. The battle process keeps one of these.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "battle/system/bases.h"

namespace kestrin::field {
class skin_field_t;
}

namespace kestrin::battle {

class unit_t;
class puppet_t;
class collision_t;
class system_t;

/// What the battle keeps of a defeated computer unit.
struct defeat_record_t {
  int32_t race = 0;
  int32_t form = 0;
  int32_t level = 0;
  int32_t skill = 0;  ///< the last action entry valued above 1
  int32_t skill_value = 0;
  int32_t reserved = 0;
  int32_t trait = 0;  ///< one trait id drawn at the defeat
  std::array<float, 4> individual{};
  std::array<float, 4> bias{};
  float life = 1.0f;  ///< life before the defeat
  float max_life = 1.0f;
  float spirit = 1.0f;
  float max_spirit = 1.0f;
};

/// The seven command flags of a unit; flag 0 allows moving.
using command_flags_t = std::array<bool, 7>;

/// What the battle remembers of a unit's skills: its level and the sorted ids of its usable skills;
/// for a party member also its experience, from which the result pages count what it gained.
struct skill_memo_t {
  int32_t level = 0;
  std::vector<int32_t> skills;
  int32_t experience = 0;
  friend bool operator==(const skill_memo_t&, const skill_memo_t&) = default;
};

/// The side scheme the battle runs under; the group masks and the census read it.
inline constexpr int32_t default_side_scheme = 2;

/// The battle's current pop values, which popups copy.
struct pop_values_t {
  float x = 0.0f;
  float y = 0.0f;
  int32_t kind = 0;
  int32_t a = 0;
  int32_t b = 0;
};

class system_t;

class battle_state_t {
 public:
  /// The battle process that holds this board (null for a board of its own).
  system_t* process = nullptr;
  /// The turn counter of a group's side: the player's for group 0, the computer's otherwise.
  int32_t side_turn(int32_t group) const { return group == 0 ? player_turn : computer_turn; }

  int32_t side_scheme = default_side_scheme;
  int32_t player_turn = 0;
  int32_t computer_turn = 0;
  /// Ids of the units that moved and acted this turn.
  std::set<int32_t> moved;
  std::set<int32_t> acted;
  /// Unit numbers given the battle-wide ability list 990.
  std::set<int32_t> race_set;
  /// Per unit id and ability id, the command flags the first-time rules left.
  std::map<int32_t, std::map<int32_t, command_flags_t>> remembered_flags;
  /// Per unit id, the skills it knew.
  std::map<int32_t, skill_memo_t> skill_memo;
  /// Runners that keep the units' drawers alive.
  std::vector<std::shared_ptr<virtual_t>> runners;
  /// The units on the field, in table order.
  std::vector<std::shared_ptr<unit_t>> units;
  /// Player units off the field that may come back.
  std::vector<std::shared_ptr<unit_t>> away;
  /// The live puppets on the field (each lists itself and leaves the list when it goes).
  std::vector<puppet_t*> puppets;
  /// Bodies of units that left, shown until the battle lets them go.
  std::vector<std::shared_ptr<puppet_t>> retired_bodies;
  /// Per unit id, the record of its defeat.
  std::map<int32_t, defeat_record_t> defeat_records;
  /// The defeated computer units, in order.
  std::vector<std::shared_ptr<unit_t>> defeated;
  /// Unit numbers placed with a sage.
  std::set<int32_t> sage_set;
  /// The field the units' bodies stand in (their skins join its draw list); none: bodies stand alone.
  std::shared_ptr<field::skin_field_t> field;
  /// The current pop values.
  pop_values_t pop_values;
  /// The grid collision with its cell-to-unit links; none before the map is loaded.
  std::shared_ptr<collision_t> collision;
  /// The first value of the battle record, copied when the battle is built.
  int32_t mode_value = 0;
  /// The first developer switch (group-0 units then move over the whole grid).
  bool developer_switch = false;
  /// The global cockpit flag: the marks over the units draw only while it is set.
  bool cockpit_shown = false;
  /// Raised when an action ends, cleared once the next one is built (and when the battle is built):
  /// the player's main phase and the condition marks notice the end by it.
  bool action_ended = false;
  /// Advanced when an action ends (from -1 it goes to 1, never 0) and by the condition marks: each
  /// lays itself out again.
  int32_t action_counter = 0;

  /// Takes a unit out of the table; false when it was not there.
  bool remove_unit(const unit_t* unit) {
    for (auto it = units.begin(); it != units.end(); ++it)
      if (it->get() == unit) {
        units.erase(it);
        return true;
      }
    return false;
  }
};

}  // namespace kestrin::battle
