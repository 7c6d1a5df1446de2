#pragma once
// One frame of a battle's runners, as the battle's own frame runs them.

#include <memory>
#include <vector>

#include "battle/system/battle_state.h"
#include "battle/system/unit_drawers.h"

/// Ticks the runners and drops the expired ones.
inline void tick_runners(kestrin::battle::battle_state_t& battle, double seconds) {
  using kestrin::battle::auto_drawer_t;
  using kestrin::virtual_t;
  // A runner's tick may append runners: walk by index over the list as it was.
  const size_t count = battle.runners.size();
  for (size_t i = 0; i < count && i < battle.runners.size(); ++i) {
    std::shared_ptr<virtual_t> runner = battle.runners[i];
    if (auto* r = dynamic_cast<auto_drawer_t*>(runner.get())) r->tick(seconds);
  }
  std::erase_if(battle.runners, [](const std::shared_ptr<virtual_t>& runner) {
    const auto* r = dynamic_cast<const auto_drawer_t*>(runner.get());
    return !runner || (r && r->expired());
  });
}
