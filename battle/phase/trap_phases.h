#pragma once
// Two status phases of a side's end of turn: the trap phase, which springs
// the trap spots under the player side's units (conditions or damage), lets
// the units that can see traps reveal them and then judges the battle; and
// the cleanup phase, which counts the units that held a hot spot through
// the whole turn and hands the spot to its new owner.

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/system/phase_tree.h"

namespace kestrin::battle {

class trap_spot_t;

/// Values of the trap phase.
namespace trap_values {
inline constexpr double sprung_wait = 0.75;        ///< after each sprung trap
inline constexpr double reveal_wait_before = 0.1;  ///< before traps are revealed
inline constexpr double reveal_wait_after = 0.3;   ///< after
inline constexpr float camera_seconds = 10.0f;     ///< the camera's turn to a unit
inline constexpr double body_wait = 1.25;          ///< the hurt body's wait after its "damage" animation
inline constexpr const char* hurt_anime = "damage";
inline constexpr int32_t damage_share_config = 60;  ///< share of the maximum life a damage trap takes
inline constexpr float damage_share_default = 1.0f;
inline constexpr int32_t reach_config = 26;    ///< the seeing race's area pattern is this + 1
inline constexpr int32_t seeing_race = 10;     ///< its units see traps round them
inline constexpr int32_t seeing_unit_id = 10;  ///< this unit always looks while on the side
inline constexpr int32_t hurt_voice = 10;
inline constexpr int32_t felled_voice = 13;
inline constexpr int32_t linked_voice = 24;
inline constexpr int32_t silence = 7;
}  // namespace trap_values

/// Springs the traps under the side's units, reveals the traps seen, judges the battle.
class trap_phase_t : public phase_t {
 public:
  /// A unit on a condition trap and the trap's condition.
  struct conditioned_t {
    std::weak_ptr<unit_t> unit;
    int32_t ability = 0;
  };

  using phase_t::phase_t;
  /// Collects the units on traps and those that look for them.
  bool start() override;
  /// One entry a frame, the conditions first, then the damage, then the reveals; then the judgement.
  bool update(double seconds, bool consumed, bool top) override;

  /// Queues the camera on the unit and its springing of the traps under it.
  void spring(const std::shared_ptr<unit_t>& unit);
  /// Queues the reveal of the traps.
  void reveal(const std::vector<std::shared_ptr<trap_spot_t>>& traps);

  /// Each list sorted by unit id and taken from its end.
  std::vector<std::shared_ptr<unit_t>> detectors;
  std::vector<std::shared_ptr<unit_t>> damaged;
  std::vector<conditioned_t> conditioned;
};

/// Counts the hot spots' stayers of the turn and pushes their changes of owner.
class cleanup_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
  bool start() override;
};

/// The trap spots of the battle on the cell, in table order.
std::vector<std::shared_ptr<trap_spot_t>> trap_spots_at(const system_t& battle, field::grid_2 cell);

}  // namespace kestrin::battle
