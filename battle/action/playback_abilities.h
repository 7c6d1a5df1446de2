#pragma once
// The abilities that hit nothing themselves and leave their work to the
// playback: a message for computer targets (73), escape (74), exchange or
// push-back of the targets with the actor's warp (75), act again (77) and a
// chance roll a target can evade (78).

#include <cstdint>
#include <vector>

#include "battle/action/action_phase.h"

namespace kestrin::battle {

/// "btlText" id of the message shown when a computer unit is reached by kind 73.
inline constexpr int32_t computer_message_text_id = 114;
/// "btlConfig" index of the highest step a unit climbs; the push-back limit is derived from it.
inline constexpr int32_t climb_config_index = 85;

/// Bits of a skill's second flag word that kind 75 reads.
namespace move_ability_flag {
inline constexpr uint32_t no_report = 0x100;
inline constexpr uint32_t push_back = 0x2000;
inline constexpr uint32_t actor_stays = 0x4000;
inline constexpr uint32_t enter_vacated = 0x100000;
}  // namespace move_ability_flag
/// The usage bit of a skill whose uses by a computer unit are counted.
inline constexpr uint32_t usage_counted = 0x10000;

void apply_message_ability(action_phase_t::builder_t& b, const ability_record_t& a,
                           std::vector<target_state_t>& wave);
void apply_escape_ability(action_phase_t::builder_t& b, const ability_record_t& a,
                          std::vector<target_state_t>& wave);
void apply_move_ability(action_phase_t::builder_t& b, const ability_record_t& a,
                        std::vector<target_state_t>& wave);
void apply_act_again_ability(action_phase_t::builder_t& b, const ability_record_t& a,
                             std::vector<target_state_t>& wave);
void apply_chance_ability(action_phase_t::builder_t& b, const ability_record_t& a,
                          std::vector<target_state_t>& wave);

/// The highest step a pushed unit may climb: (btlConfig 85 - 0.05) x 2.5, read once per run.
float push_climb_limit();

/// Fills the action parts with kinds 73, 74, 75, 77 and 78.
void install_playback_abilities();

}  // namespace kestrin::battle
