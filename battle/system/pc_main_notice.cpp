/*
 * Keeps one replaceable callback and forwards each notice to it, or drops the notice while the
 * callback is empty.
 */
#include "battle/system/pc_main_notice.h"

#include <utility>

namespace kestrin::battle {

namespace {

pc_main_acted_hook_t& installed_hook() {
  // Built on first use, so a hook can be installed even during static initialisation.
  static pc_main_acted_hook_t hook;
  return hook;
}

}  // namespace

void set_pc_main_acted_hook(pc_main_acted_hook_t hook) { installed_hook() = std::move(hook); }

bool has_pc_main_acted_hook() { return static_cast<bool>(installed_hook()); }

void notify_pc_main_acted(phase_manager_t& manager, const std::shared_ptr<unit_t>& unit) {
  const pc_main_acted_hook_t& hook = installed_hook();
  if (hook) hook(manager, unit);
}

}  // namespace kestrin::battle
