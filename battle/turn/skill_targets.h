#pragma once
// The computer's target search: for an action drawn for a computer unit, the
// cells it may aim at from where the unit stands, each counted by the units
// (or, for placing skills, the free cells) its area would usefully cover
// under the filters of the skill's kind and its threat flags; the best count
// wins, ties broken by the program-wide generator. With the small tests the
// choice and the plan share (low life, low spirit, conditions to cure or to
// give, units that moved or acted) and the tunables they read.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "battle/system/battle_state.h"
#include "battle/system/grid.h"
#include "battle/system/stage.h"
#include "battle/system/tables.h"

namespace kestrin::battle {

class unit_t;
struct npc_skill_choice_t;

// ---- the "btlSkill" fields the computer reads ----

namespace npc_skill {
/// The use type of a basic action (the word at 4); every other value is a skill.
inline constexpr int32_t basic_use_type = 1;
/// The kind is the low byte of the word at 124.
inline constexpr uint32_t kind_mask = 0xff;
/// Kinds with a rule of their own.
inline constexpr int32_t kind_self_restore = 1;
inline constexpr int32_t kind_heal_low_life = 2;
inline constexpr int32_t kind_cure = 3;
inline constexpr int32_t kind_give_condition = 4;
inline constexpr int32_t kind_needs_option = 5;
inline constexpr int32_t kind_summon = 7;
inline constexpr int32_t kind_moved_or_acted = 8;
inline constexpr int32_t kind_other_sides = 9;
inline constexpr int32_t kind_low_spirit = 10;
/// Bits of the word at 124: the threat flags (a target inside, or outside, the enemies' reach
/// after their move; an enemy inside, or none inside, the reach of the target's side and itself).
inline constexpr uint32_t area_inside_reach = 0x400;
inline constexpr uint32_t area_outside_reach = 0x800;
inline constexpr uint32_t area_enemy_in_reach = 0x1000;
inline constexpr uint32_t area_no_enemy_in_reach = 0x2000;
inline constexpr uint32_t area_flags = 0x3c00;
/// Usable only off a hot spot another side may take, or only on one; only with stock.
inline constexpr uint32_t off_hostile_hot_spot = 0x4000;
inline constexpr uint32_t on_hostile_hot_spot = 0x8000;
inline constexpr uint32_t needs_stock = 0x10000;
/// Bits of the first option word (at 128).
inline constexpr uint32_t option_self_centred = 0x10;
inline constexpr uint32_t option_anchor_only = 0x4000;
inline constexpr uint32_t option_not_self = 0x8000;
inline constexpr uint32_t option_fallen_targets = 0x80000;
inline constexpr uint32_t option_area_on_user = 0x2000000;
inline constexpr uint32_t option_places = 0x80000000u;
/// Bits of the second option word (at 132).
inline constexpr uint32_t option2_drop_player_groups = 0x400;
inline constexpr uint32_t option2_guarded_targets = 0x10000;
inline constexpr uint32_t option2_aimed = 0x10000000;
/// The target groups dropped by `option2_drop_player_groups` in a battle with a mode value.
inline constexpr uint32_t player_group_bits = 0x3;
/// The cost field (float at 28).
inline constexpr size_t cost_at = 28;

/// The kind byte.
inline int32_t kind(const skill_record_t& skill) { return static_cast<int32_t>(skill.usage & kind_mask); }
/// The target mask, groups 0 and 1 dropped in a battle with a mode value when the skill asks.
uint32_t effective_target_mask(const skill_record_t& skill, int32_t mode_value);
}  // namespace npc_skill

// ---- the skill's effect entries ----

/// One effect entry of a skill: its type, its parameter or option word and its value.
struct skill_effect_entry_t {
  int32_t type = 0;
  int32_t parameter = 0;
  int32_t value = 0;
};
/// "btlAbility" offsets of an effect entry (type, parameter, value).
inline constexpr size_t effect_type_word = 2;
inline constexpr size_t effect_parameter_word = 3;
inline constexpr size_t effect_value_word = 4;
/// The effect entries of the skill's effect list (the word at 40), in expansion order.
std::vector<skill_effect_entry_t> skill_effects(const skill_record_t& skill);

/// Effect types the tests read.
inline constexpr int32_t effect_life_hit = 63;
inline constexpr int32_t effect_spirit_hit = 64;
inline constexpr int32_t effect_give_condition = 65;
inline constexpr int32_t effect_take_condition = 66;
/// Condition parameters: every ailment (2 to 12), or the two remembering states (2 and 3).
inline constexpr int32_t condition_every_ailment = -2;
inline constexpr int32_t condition_two_states = -1;
inline constexpr int32_t first_ailment = 2;
inline constexpr int32_t last_ailment = 12;
/// The guard condition.
inline constexpr int32_t guard_condition = 4;

// ---- the tunables the computer side reads ----

/// "btlConfig" values of the computer's choices, read on first use and again when a new battle
/// is counted or other tables are installed.
struct npc_config_t {
  float low_life = 0.5f;        ///< 76
  float low_spirit = 0.5f;      ///< 77
  int32_t summon_near = 1;      ///< 80
  int32_t summon_far = 1;       ///< 81
  float summon_power = 1.0f;    ///< 82
  float special_low = 0.4f;     ///< 112
  float special_life = 0.6f;    ///< 113 (races 900, 920 and 925)
  float special_900[2] = {0.15f, 0.5f};  ///< 114 / 115
  float special_920[2] = {0.15f, 0.5f};  ///< 116 / 117
  float special_925[2] = {0.15f, 0.5f};  ///< 118 / 119
  int32_t summon_side_limit = 1;  ///< 121
};
/// The cached values.
const npc_config_t& npc_config();

// ---- the tests ----

/// Life below the low-life ratio (btlConfig 76); a ratio that is not a number never passes.
bool low_life(const unit_t& unit);
/// Spirit below the low-spirit ratio (btlConfig 77).
bool low_spirit(const unit_t& unit);
/// The skill takes a condition the unit has (type 66 with a zero value).
bool cures_own_condition(const skill_record_t& skill, const unit_t& unit);
/// The skill gives a condition the unit lacks (type 65).
bool lacks_applied_condition(const skill_record_t& skill, const unit_t& unit);
/// The unit's id is in the battle's acted or moved set of this turn.
bool moved_or_acted(const unit_t& unit);

/// The living units (life at least 1) that match the mask word seen from the viewer group, in
/// table order.
std::vector<std::shared_ptr<unit_t>> alive_in_groups(const battle_state_t& battle, uint32_t mask, int32_t viewer);

// ---- the search ----

/// Where a unit's default action reaches after its move this turn, kept for one decision: the
/// board does not change while the computer decides.
class npc_reach_cache_t {
 public:
  /// The target cells of the unit's default action from every cell it can stand on this turn
  /// (sorted); empty without a default action.
  const std::vector<grid_2>& reach(const std::shared_ptr<unit_t>& unit);
  /// The union of the reaches of the living units of every side but the viewer's (sorted).
  const std::vector<grid_2>& others_reach(const battle_state_t& battle, int32_t viewer);

 private:
  std::map<const unit_t*, std::vector<grid_2>> reach_;
  std::map<int32_t, std::vector<grid_2>> others_;
};

/// One evaluated target: the cell and the cells the action's area covers there.
struct npc_target_eval_t {
  grid_2 target;
  std::vector<grid_2> covered;
};
using npc_target_map_t = std::map<grid_2, npc_target_eval_t>;

/// Finds a target for every record (target cell, covered cells, extra cells), drops the records
/// that find none and answers whether any is left. The cache may be null.
bool find_targets(const std::shared_ptr<unit_t>& unit, std::vector<npc_skill_choice_t>& records,
                  const stage_t::minion_t* minion, bool probe, npc_reach_cache_t* cache = nullptr);
/// The count of one target cell; its covered cells go into the map.
int32_t evaluate_target(const std::shared_ptr<unit_t>& unit, const npc_skill_choice_t& record,
                        const grid_2& cell, npc_target_map_t& results, const stage_t::minion_t* minion,
                        bool probe, npc_reach_cache_t* cache = nullptr);

}  // namespace kestrin::battle
