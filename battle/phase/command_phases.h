#pragma once
// The stage-command phases: a list of stage commands played one a frame,
// units placed with the voices before the first, the camera, the appearance
// effect, a fade-in and waits, and one closing line; the turn's block of the
// stage played at the start of every upkeep, once the battle is judged.

#include <cstdint>
#include <memory>

#include "battle/system/phase_tree.h"

namespace kestrin::battle {

/// The battle texts of the closing line: units placed, a special unit placed.
inline constexpr int32_t command_text_placed = 195;
inline constexpr int32_t command_text_special_placed = 196;
/// The command number whose unit is a special one.
inline constexpr int32_t command_special_unit = 809;
/// The voices: the field's units before the first unit appears, the player's after.
inline constexpr int32_t command_voice_before = 39;
inline constexpr int32_t command_voice_after = 40;
/// The waits after the voices and after each unit.
inline constexpr double command_unit_wait = 0.5;
/// The appearance effect's number.
inline constexpr int32_t command_unit_effect = 100;

/// The frame of a stage-command phase: one ordinary command a frame, units staged with their events.
bool update_stage_commands(stage_command_phase_t& phase, double seconds, bool consumed, bool top);
/// Stages one unit command (taken off the front of the list); true when the phase must stop
/// playing commands for now.
bool place_unit(stage_command_phase_t& phase, const stage_t::command_ptr& command);

/// The stage commands of the side's current turn, pushed at the start of every upkeep: a decided
/// battle schedules the game end instead.
class turn_command_phase_t : public stage_command_phase_t {
 public:
  using stage_command_phase_t::stage_command_phase_t;
  /// Judges the battle; undecided, takes the turn's block out of the stage; always true.
  bool start() override;
};

}  // namespace kestrin::battle
