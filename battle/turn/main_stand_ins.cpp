#include "battle/turn/main_stand_ins.h"

#include <utility>

#include "battle/turn/pc_main_phase.h"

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

bool sys_command_phase_t::update(double /*seconds*/, bool consumed, bool is_top) {
  if (!is_top) return consumed;
  // Held: ending takes this phase out of its parent.
  const std::shared_ptr<phase_t> self = shared_from_this();
  if (const std::shared_ptr<pc_main_phase_t> owner = main_phase()) owner->ask_end_turn(*this);
  end();
  return true;
}

}  // namespace kestrin::battle
