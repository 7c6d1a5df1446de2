#include "battle/turn/main_stand_ins.h"

#include <utility>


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

}  // namespace kestrin::battle
