#include "battle/phase/finalize_phases.h"

#include "battle/system/system.h"
#include "battle/system/unit.h"

namespace kestrin::battle {

bool wait_puppet_phase_t::update(double /*seconds*/, bool consumed, bool is_top) {
  if (!is_top) return consumed;
  const std::shared_ptr<unit_t> u = unit.lock();
  const std::shared_ptr<puppet_t> body = u ? u->puppet() : nullptr;
  if (body && body->is_busy()) return consumed;
  end();
  return consumed;
}

void script_phase_t::on_top(bool is_top) {
  if (!is_top || !start_pending) return;
  start_pending = false;
  running = start_script();
}

bool script_phase_t::update(double /*seconds*/, bool /*consumed*/, bool is_top) {
  if (running && system && (system->script_running || !system->script_keys.empty())) return false;
  if (!is_top) return false;
  on_script_end();
  end();
  return true;
}

bool custom_script_phase_t::start_script() {
  if (!script_key || !system) return false;
  system->script_keys.push_back(script_key);
  return true;
}

void custom_script_phase_t::on_script_end() {
  if (on_end) on_end();
}

}  // namespace kestrin::battle
