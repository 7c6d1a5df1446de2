/*
 * Advances both sides' turn counters on each update and finishes the battle once judging decides
 * it; installation supplies the services that create this root.
 */
#include "battle/system/standin_turn_flow.h"

#include "battle/system/battle_finish.h"
#include "battle/system/judgement.h"
#include "battle/system/system.h"

namespace kestrin::battle {

bool standin_turn_root_t::update(double /*seconds*/, bool consumed, bool /*top*/) {
  if (finished || !system) return consumed;
  ++system->player_turns;
  ++system->npc_turns;
  ++cycles;
  const int32_t r = system->judge_result(true);
  if (r != judge_undecided) {
    // Set before finishing, so any later update returns early without counting or finishing again.
    finished = true;
    finish_battle(*system, r);
  }
  return consumed;
}

std::shared_ptr<virtual_t> standin_phase_services_t::first_root(system_t& battle) {
  return std::make_shared<standin_turn_root_t>(phase_args_t{&battle.phases, 0});
}

void install_standin_turn_flow() {
  // Static because only its address is handed over; repeated installs pass the same object.
  static standin_phase_services_t services;
  set_phase_services(&services);
}

}  // namespace kestrin::battle
