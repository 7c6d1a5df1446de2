#pragma once
// The roots of the two sides' turns: each side's upkeep, which raises the
// side's turn number, shows the turn banner and runs the side's upkeep steps
// one frame at a time, and each side's end of turn; every root hands over to
// the next one, the computer's end to the start of the next turn cycle.

#include <cstdint>
#include <functional>
#include <memory>

#include "battle/phase/turn_cycle.h"
#include "battle/turn/pc_main_args.h"
#include "battle/turn/npc_main_phase.h"
#include "battle/turn/pc_main_phase.h"

namespace kestrin::battle {

/// The turn banner's side argument of each side.
inline constexpr int32_t banner_side_player = 0;
inline constexpr int32_t banner_side_computer = 2;

/// The player side's upkeep.
class pc_upkeep_phase_t : public upkeep_phase_t {
 public:
  /// The player's own steps: the banner, the units coming back, the map's experience, the camera.
  static constexpr int32_t step_banner = 1;
  static constexpr int32_t step_returned_heal = 3;
  static constexpr int32_t step_mapexp = 10;
  static constexpr int32_t step_camera_first = 11;
  static constexpr int32_t step_camera = 13;
  static constexpr int32_t step_camera_last = 14;

  using upkeep_phase_t::upkeep_phase_t;
  bool start() override { return begin_turn(); }
  /// Raises the player turn number, clears the cockpit and the moved and acted sets, runs the
  /// first steps; true.
  bool begin_turn();
  bool step() override;
  /// Hands over to the player's main phase with the unit the cursor starts from.
  void next() override;
};

/// The player side's end of turn: the shared steps.
class pc_end_phase_t : public end_phase_t {
 public:
  using end_phase_t::end_phase_t;
  bool start() override;
  void next() override;
};

/// The computer side's upkeep.
class npc_upkeep_phase_t : public upkeep_phase_t {
 public:
  static constexpr int32_t step_banner = 1;
  static constexpr int32_t step_appearance = 10;
  static constexpr int32_t step_summoning = 11;

  using upkeep_phase_t::upkeep_phase_t;
  bool start() override { return begin_turn(); }
  /// Raises the computer turn number, clears the cockpit, the computer's memory and the moved and
  /// acted sets, runs the first steps; true.
  bool begin_turn();
  bool step() override;
  /// Hands over to the computer's main phase; one of its units greets the turn.
  void next() override;
};

/// The computer side's end of turn: the shared steps, then the signs where enemies will appear.
class npc_end_phase_t : public end_phase_t {
 public:
  static constexpr int32_t step_signs = 3;

  using end_phase_t::end_phase_t;
  bool start() override;
  bool step() override;
  void next() override;
};

/// The player upkeep's step for units coming back: nothing to do yet, a frame long.
class returned_heal_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
};

/// The player upkeep's step for the map's experience: nothing to do yet, a frame long.
class mapexp_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
};

/// The unit the player's cursor starts from: the last of the side's units that may still act, in
/// the order the player is offered them (by unit id); empty without one.
std::shared_ptr<unit_t> player_start_unit(system_t& battle, int32_t side);

/// Installs the player's main phase when the player's upkeep hands over (another player, such as the
/// computer playing that side); false leaves it to the player's own.
using player_main_maker_t = std::function<bool(phase_manager_t& manager, int32_t side)>;
/// Installs a maker (empty restores the player's own main phase).
void set_player_main_maker(player_main_maker_t maker);

/// Installs the player upkeep as the root the start of a turn cycle hands over to.
void install_turn_roots();

}  // namespace kestrin::battle
