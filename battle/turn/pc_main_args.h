#pragma once
// The argument of the player's main phase, apart so the turn roots that install it need not see
// the whole phase.

#include <memory>

#include "battle/system/phase_tree.h"

namespace kestrin::battle {

class unit_t;

/// The argument of the player's main phase: the unit the cursor starts from.
struct pc_main_args_t : phase_args_t {
  std::shared_ptr<unit_t> unit;
};

}  // namespace kestrin::battle
