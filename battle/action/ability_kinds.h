#pragma once
// The action abilities besides hits: giving a condition (with reflection,
// resistance, the cancel and voice tables, guards and the attribute change),
// taking conditions, restoring, handing spirit over, death, change of form,
// calls and level changes; and the installation of every action ability.

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "battle/action/action_phase.h"

namespace kestrin::battle {

/// The chances of giving a condition by the target's category (group 0, another group, such a unit
/// with `stage_flag_17`) and two carried along.
using condition_ratios_t = std::array<float, 5>;

/// How a condition is given: by an ability (0), as an after-effect (1), or reflected (2).
namespace condition_mode {
inline constexpr int32_t ability = 0;
inline constexpr int32_t after_effect = 1;
inline constexpr int32_t reflected = 2;
}  // namespace condition_mode

/// Everything one giving of a condition needs besides the state.
struct condition_giving_t {
  /// The ability giving it (kind 65 reads its own chance), or null.
  const ability_record_t* item = nullptr;
  const ability_record_t* condition = nullptr;
  condition_ratios_t ratios{1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  const effect_record_t* effect = nullptr;
  int32_t source_id = 0;
  /// The giver (the actor when empty) and its state (for a reflected guard).
  std::shared_ptr<unit_t> source;
  target_state_t* source_state = nullptr;
  int32_t miss_result = hit_result::unaffected;
  bool no_evasion = false;
  int32_t mode = condition_mode::ability;
};

/// Gives one condition to the unit of one state.
void apply_condition(action_phase_t::builder_t& builder, target_state_t& state,
                     const condition_giving_t& giving);
/// Gives it to every state of the wave in order (miss result 1).
void apply_condition_to_wave(action_phase_t::builder_t& builder, std::vector<target_state_t>& wave,
                             condition_giving_t giving);
/// The "btlRatio" chances of a condition; all 1.0 without a record.
condition_ratios_t condition_ratios(int32_t id);
/// The column of the chances that holds a target's: 0 in group 0, else 2 with `stage_flag_17`, else 1.
size_t condition_ratio_column(const unit_t& target);

/// The after-effect condition of the actor's entry (950-956) on a wave.
void apply_after_effect(action_phase_t::builder_t& builder, const condition_entry_t& entry,
                        std::vector<target_state_t>& wave);
/// The counter condition (978) of the target on the actor's state.
void apply_counter_condition(action_phase_t::builder_t& builder, const condition_entry_t& entry,
                             int32_t miss_result, const std::shared_ptr<unit_t>& target);

/// What the call ability hands on to the placing of a called appearance (played by the item).
struct summon_call_t {
  system_t* battle = nullptr;
  grid_2 cell{0, 0};
  int32_t facing = 0;
  /// The stage's minion command of the unit to place.
  std::shared_ptr<stage_t::minion_t> appearance;
  /// +1: make the unit with the trait set 957 (982), -1: with its other set, 0: no preference.
  int32_t flag_957 = 0;
  int32_t flag_982 = 0;
  /// The unit of the caller's side that makes way for the new one (with 982).
  std::weak_ptr<unit_t> drawn;
  const skill_record_t* skill = nullptr;
  std::weak_ptr<unit_t> actor;
  grid_2 request_cell{0, 0};
};

/// The two trait-set flags of a called appearance (957, 982): +1 when its unit record offers the
/// set and the party's unit data of that record holds it, -1 otherwise.
std::pair<int32_t, int32_t> appearance_trait_flags(const stage_t::minion_t& appearance);
/// The unit of the actor's side that makes way for a 982 appearance: a standing one other than the
/// actor, not placed with `stage_flag_16`, the plainest preferred; null when there is none.
std::shared_ptr<unit_t> draw_unit_making_way(const std::vector<std::shared_ptr<unit_t>>& units,
                                             const std::shared_ptr<unit_t>& actor);

/// The ability kinds (hits 63 and 64, 65-72, 79).
void give_condition(action_phase_t::builder_t& b, const ability_record_t& a,
                    std::vector<target_state_t>& wave);
void take_conditions(action_phase_t::builder_t& b, const ability_record_t& a,
                     std::vector<target_state_t>& wave);
void restore(action_phase_t::builder_t& b, const ability_record_t& a, std::vector<target_state_t>& wave);
void hand_over_spirit(action_phase_t::builder_t& b, const ability_record_t& a,
                      std::vector<target_state_t>& wave);
void death(action_phase_t::builder_t& b, const ability_record_t& a, std::vector<target_state_t>& wave);
void change_form(action_phase_t::builder_t& b, const ability_record_t& a, std::vector<target_state_t>& wave,
                 bool visual);
void call_unit(action_phase_t::builder_t& b, const ability_record_t& a, std::vector<target_state_t>& wave);
void change_level(action_phase_t::builder_t& b, const ability_record_t& a, std::vector<target_state_t>& wave);

/// Fills the action parts with the hits, the kinds above and the after-effects.
void install_ability_kinds();

}  // namespace kestrin::battle
