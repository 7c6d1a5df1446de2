#include "battle/phase/turn_stand_ins.h"

#include <utility>

#include "battle/system/system.h"

namespace kestrin::battle {

namespace {

std::function<bool(const stand_in_phase_t&)> g_stand_in_start;

}  // namespace

bool stand_in_phase_t::start() { return !g_stand_in_start || g_stand_in_start(*this); }

void set_stand_in_start(std::function<bool(const stand_in_phase_t&)> decide) {
  g_stand_in_start = std::move(decide);
}

}  // namespace kestrin::battle
