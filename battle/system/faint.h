#pragma once
// After an action the battle settles its units: the fallen faint or fall,
// the living go back to idle, and the living tallies are kept; the stage's
// life blocks fire once; and the spot phase's handlers run a unit's step on
// a hot spot, an escape spot or a spot with stage commands.

#include <cfloat>

namespace kestrin::battle {

/// What a handler returns after pushing a phase: the smallest positive normal double, so the
/// caller goes on at its next update.
inline constexpr double wait_for_child = DBL_MIN;
/// What a handler returns after acting at once.
inline constexpr double spot_handled_wait = 0.5;
/// What `escape_with_linked` returns after the unit left.
inline constexpr double escape_wait = 1.0;
/// The condition and the ability list a fainting unit gets (and a living one loses).
inline constexpr int faint_condition = 1;

}  // namespace kestrin::battle
