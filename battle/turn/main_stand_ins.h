#pragma once
// Stand-ins for the turn phases later changes build: the player's main
// phase, which lets queued events play and then ends.

#include <cstdint>
#include <functional>
#include <memory>

#include "battle/phase/turn_stand_ins.h"

namespace kestrin::battle {

/// The argument of the player's main phase: the unit the cursor starts from.
struct pc_main_args_t : phase_args_t {
  std::shared_ptr<unit_t> unit;
};

/// A main phase: lets queued events play, then ends at its first update as top unless the body rule
/// gives it a frame of its own.
class stand_in_main_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
  bool update(double seconds, bool consumed, bool top) override;
};
/// The frame of every main phase (test doubles); empty restores "ends at once".
void set_stand_in_main_body(std::function<bool(phase_t&, double, bool, bool)> body);

/// The player's main phase.
class pc_main_phase_t : public stand_in_main_phase_t {
 public:
  explicit pc_main_phase_t(const pc_main_args_t& args) : stand_in_main_phase_t(args), unit(args.unit) {}
  /// Makes its unit, else the player side's first standing unit, the battle's active unit.
  bool start() override;
  void next() override;
  std::shared_ptr<unit_t> unit;
};

}  // namespace kestrin::battle
