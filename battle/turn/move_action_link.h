#pragma once
// What a skill that walks before it acts asks of the action floor: whether
// its abilities hold a move, the voice its user speaks first and the effect
// shown on the user before the walk.

namespace kestrin::battle {

/// Installs the move-then-act walk's look-ups into the player's unit command.
void install_move_action_hooks();

}  // namespace kestrin::battle
