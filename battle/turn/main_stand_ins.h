#pragma once
// Stand-ins for the turn phases later changes build: the main phase frame
// the tests give a body of their own.

#include <cstdint>
#include <functional>
#include <memory>

#include "battle/phase/turn_stand_ins.h"
#include "battle/turn/command_menu.h"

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
/// The frame of every stand-in main phase (test doubles); empty restores "ends at once".
void set_stand_in_main_body(std::function<bool(phase_t&, double, bool, bool)> body);

}  // namespace kestrin::battle
