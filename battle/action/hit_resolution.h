#pragma once
// What a hit ability does to each unit of a wave: whether it is hit or
// dodges, the special roll, the amount with every modifier and the
// difficulty pair, surviving a lethal blow, instant revival, drain and the
// target's counters. Results go into the target states, popups and notices
// of the builder at once; the playback shows them afterwards.

#include <cstdint>
#include <utility>
#include <vector>

#include "battle/action/action_phase.h"
#include "foundation/Random.h"

namespace kestrin::battle {

// ---- the ability record's fields ----

/// Fields of an ability record as a hit or another action ability reads them.
namespace ability_field {
/// The record whose name is shown instead (0: none).
int32_t alternate_id(const ability_record_t& r);
uint32_t flags(const ability_record_t& r);
/// Params 1-4 (params 1 is also the hit's flag word, param 2 its base selector).
int32_t param(const ability_record_t& r, int n);
float factor(const ability_record_t& r);
float addend(const ability_record_t& r);
float special_chance(const ability_record_t& r);
/// A condition's keys and values.
int32_t key_a(const ability_record_t& r);
int32_t key_b(const ability_record_t& r);
float value_a(const ability_record_t& r);
float value_b(const ability_record_t& r);
}  // namespace ability_field

/// Bits of a hit ability's flag word.
namespace hit_flag {
inline constexpr uint32_t watered_down = 0x1;
inline constexpr uint32_t special_decides = 0x8;
inline constexpr uint32_t drain = 0x10;
inline constexpr uint32_t tiny_factor = 0x20;
inline constexpr uint32_t spirit = 0x40;
}  // namespace hit_flag

/// Conditions with rules of their own in an action.
namespace condition_id {
inline constexpr int32_t death = 1;
inline constexpr int32_t guard = 4;
inline constexpr int32_t mute = 7;
inline constexpr int32_t attribute_change = 12;
inline constexpr int32_t evasion = 17;
inline constexpr int32_t guarding = 19;
inline constexpr int32_t ailment_immunity = 23;
inline constexpr int32_t guarded = 24;
inline constexpr int32_t shield = 959;
inline constexpr int32_t counter_blow = 965;
inline constexpr int32_t endure = 968;
inline constexpr int32_t ward = 974;
inline constexpr int32_t counter_condition = 978;
inline constexpr int32_t guard_boost = 985;
inline constexpr int32_t guard_reflection = 986;
inline constexpr int32_t humble = 987;
/// Ids whose own name is a notice.
inline constexpr int32_t first_named = 950;
inline constexpr int32_t last_named = 987;
}  // namespace condition_id

/// Life a unit keeps when it survives a lethal blow.
inline constexpr float survival_life = 1.0000001f;

// ---- generators and tunables ----

/// The generators of an action's own rolls (special, nullify, conditions), seeded from the battle's
/// seed source on first use and on the first use after another source is installed; a test may
/// still set them through `action_rolls`.
struct action_rolls_t {
  Random special;
  Random nullify;
  Random condition;
};
action_rolls_t& action_rolls();

/// The tunables of hits and restores (re-read when other tables are installed).
struct hit_tunables_t {
  float special_chance_player = 0.0f;  ///< 36: actors of groups 0 and 1
  float special_chance_other = 0.0f;   ///< 37
  float special_bonus = 0.0f;          ///< 38
  float guard_bonus = 0.0f;            ///< 41
  float guard_bonus_b = 0.0f;          ///< 42
  float spread = 0.0f;                 ///< 43
};
const hit_tunables_t& hit_tunables();

/// An amount as the gauges take it: rounded half to even, NaN as 0.
float round_amount(float amount);

// ---- the rolls ----

struct special_roll_t {
  float chance = 0.0f;
  bool success = false;
  int32_t alternate_id = 0;
  int32_t special_id = 0;
  bool blocked = false;
};
/// The special roll of the builder's actor against the target.
special_roll_t special_roll(const action_phase_t::builder_t& builder, const unit_t& target,
                            bool use_conditions, float chance);

/// The difficulty's (factor, addend) for a blow between the two; (0, 0) within a group.
std::pair<float, float> difficulty_pair(const unit_t& target, const unit_t& actor);
/// The current difficulty's restore value for life (or spirit); 0 without a record.
float difficulty_restore(bool spirit);

// ---- the hits ----

/// Kind 63 (life, attack: first family) or 64 (spirit, mental) on a wave.
void resolve_hits(action_phase_t::builder_t& builder, const ability_record_t& ability,
                  std::vector<target_state_t>& wave, bool first_family);

// ---- notices shared with the other kinds ----

/// The condition id's name joined with the unit's (none for 0).
void push_condition_notice(action_phase_t::builder_t& builder, const std::shared_ptr<unit_t>& unit,
                           int32_t id);
/// A record's plain name (none for 0).
void push_name_notice(action_phase_t::builder_t& builder, const std::shared_ptr<unit_t>& unit, int32_t id);
/// Whether a state can still be acted on (result 0, 3, 6 or above).
bool open_result(int32_t result);
/// Evasion by condition 17: false when the state already dodged or dodges now.
bool passes_evasion(action_phase_t::builder_t& builder, target_state_t& state);

}  // namespace kestrin::battle
