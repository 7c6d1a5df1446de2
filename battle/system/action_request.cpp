/*
 * Keeps the one installed maker through which lower phases push an action phase without knowing
 * how it is built.
 */
#include "battle/system/action_request.h"

#include <utility>

namespace kestrin::battle {

namespace {

action_phase_maker_t& installed_maker() {
  static action_phase_maker_t maker;
  return maker;
}

}  // namespace

void set_action_phase_maker(action_phase_maker_t maker) { installed_maker() = std::move(maker); }

bool has_action_phase_maker() { return static_cast<bool>(installed_maker()); }

std::shared_ptr<phase_t> push_action_phase(phase_t& parent, const action_phase_args_t& args) {
  const action_phase_maker_t& maker = installed_maker();
  // An empty queue never reaches the maker, since the front request is the one to be played.
  if (!maker || args.requests.empty()) return nullptr;
  return maker(parent, args);
}

std::shared_ptr<phase_t> phase_t::push_action_phase(const action_phase_args_t& args) {
  return battle::push_action_phase(*this, args);
}

}  // namespace kestrin::battle
