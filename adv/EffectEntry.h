#pragma once
// The effect entry: one timed change of a layer (move, fade, scale, rotate,
// shake, scroll, colour, blend, priority, delay, sound, animation, loop,
// removal). A layer plays its list one entry after another; an entry that
// does not wait runs alongside those after it.

#include <cstdint>
#include <vector>

#include "script/LayerCommand.h"

/// One effect entry: a layer command, filled by the layer commands' own fillers and advanced by their
/// easing evaluation.
using EffectEntry = LayerCommand;

/// The kinds.
namespace effect_kind {
inline constexpr int32_t kApply = 0, kPivot = 1, kPosition = 2, kMoveBy = 3, kAlpha = 4, kScale = 5,
                         kRotation = 6, kDelay = 7, kShake = 8, kBlend = 9, kRemove = 10, kAnimation = 11,
                         kLoop = 12, kPriority = 13, kScroll = 14, kSound = 15, kColor = 16;
}

/// The program-wide pending list that `_effect` fills entry by entry.
std::vector<EffectEntry>& PendingEffects();
void ClearPendingEffects();
/// Adds one entry to the pending list from a script's numbers (kind, A, B, duration, curve, name): the
/// numbers are turned into stored values by kind; a negative duration runs without waiting; with
/// adventure effects off the duration is 0. A kind outside 1-16 adds nothing (false).
bool AddPendingEffect(int32_t kind, double a, double b, double duration, int32_t curve, const char* name);
