/*
 * Stores the outcome and settles the lead unit before raising the flag that requests the end.
 */
#include "battle/system/battle_finish.h"

#include "battle/system/system.h"

namespace kestrin::battle {

void finish_battle(system_t& battle, int32_t result) {
  battle.result_value = result;
  battle.result.choose_lead_unit_once();
  battle.end_requested = true;
}

}  // namespace kestrin::battle
