#pragma once
// How the battle tells the player's main phase that a unit has acted, so
// that the cursor goes back to it. The main phase lives on a floor above;
// it installs the hook, and until then the notice goes nowhere.

#include <functional>
#include <memory>

namespace kestrin::battle {

class phase_manager_t;
class unit_t;

/// Finds the player's main phase among the manager's roots and hands it the unit that acted.
using pc_main_acted_hook_t =
    std::function<void(phase_manager_t& manager, const std::shared_ptr<unit_t>& unit)>;
/// Installs the hook (empty restores the default, which does nothing).
void set_pc_main_acted_hook(pc_main_acted_hook_t hook);
/// Whether a hook is installed (the seam census asks).
bool has_pc_main_acted_hook();
/// Tells the player's main phase that the unit (may be empty) has acted.
void notify_pc_main_acted(phase_manager_t& manager, const std::shared_ptr<unit_t>& unit);

}  // namespace kestrin::battle
