#pragma once
// The grid check answers an action's questions: its range, its area and
// where a leap lands.

namespace kestrin::battle {

/// Installs the grid check as the actions' grid queries.
void install_action_grid();

}  // namespace kestrin::battle
