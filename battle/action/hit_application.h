#pragma once
// The hit application: what one moment of a wave's hit schedule shows on
// the targets taken at that moment (the builder's `apply_hits` and
// `show_target` write it on the actor's timeline).

#include <vector>

#include "battle/action/action_playback.h"

namespace kestrin::battle {

/// What one hit application is given.
struct hit_inputs_t {
  std::vector<target_state_t*> taken;
  bool substitute_present = false;
  double moment = 0.0;
  double hold = shortest_hold;
  double span = 0.0;
};

}  // namespace kestrin::battle
