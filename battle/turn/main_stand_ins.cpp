#include "battle/turn/main_stand_ins.h"

#include <utility>

#include "battle/system/system.h"
#include "battle/turn/turn_roots.h"

namespace kestrin::battle {

namespace {

std::function<bool(phase_t&, double, bool, bool)> g_stand_in_main_body;

}  // namespace

bool stand_in_main_phase_t::update(double seconds, bool consumed, bool is_top) {
  // Queued events play before the phase goes on, as every turn phase lets them.
  if (is_top && flush_events()) return consumed;
  if (g_stand_in_main_body) return g_stand_in_main_body(*this, seconds, consumed, is_top);
  return phase_t::update(seconds, consumed, is_top);
}

void set_stand_in_main_body(std::function<bool(phase_t&, double, bool, bool)> body) {
  g_stand_in_main_body = std::move(body);
}

bool pc_main_phase_t::start() {
  // The player acts with the unit the cursor starts from, else with the side's first standing unit.
  if (!system) return true;
  std::shared_ptr<unit_t> actor = unit;
  if (!actor)
    for (const std::shared_ptr<unit_t>& u : system->units)
      if (u && u->group == 0 && u->is_standing()) {
        actor = u;
        break;
      }
  if (actor) system->active_unit = actor;
  return true;
}

void pc_main_phase_t::next() {
  if (manager) manager->set_root<pc_end_phase_t>(phase_args_t{manager, argument});
}

}  // namespace kestrin::battle
