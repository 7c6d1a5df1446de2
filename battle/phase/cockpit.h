#pragma once
// The cockpit's apply: a phase's cockpit state record set onto the battle's
// panels, range area, cursor, camera, captions and preview model in one go.

#include <optional>

#include "battle/system/battle_drawer.h"
#include "battle/system/records.h"

namespace kestrin::battle {

class system_t;

/// The time value with which the field camera follows the cockpit's unit.
inline constexpr float cockpit_follow_time = 5.0f;

/// Configures one panel from its entry: the animation begins again, the cells (with the parameter
/// when `use_parameter`) are shown, or the panel is hidden. The parameter whose group the panel
/// joins, none when it joins none.
std::optional<grid_2> apply_panel(drawer_t& drawer, const cockpit_state_t::panel_t& entry,
                                  bool use_parameter);

/// Sets the battle's cockpit from the record, in the fifteen steps of the cockpit. A preview
/// model that cannot be made is logged and left out.
void apply(const cockpit_state_t& state, system_t& battle);

/// Builds the empty record for the battle and applies it (nothing without a battle).
void apply_empty_cockpit(system_t* battle);

}  // namespace kestrin::battle
