#pragma once
// The game end: the closing show a decided battle plays (the cheers, the
// field cleared after a victory, the result banner, a closing line and the
// result menu), then the countdown that asks the battle process to end.

#include <cstdint>

#include "battle/system/phase_tree.h"

namespace kestrin::battle {

/// The battle texts of the closing line.
inline constexpr int32_t gameend_text_captured = 105;
inline constexpr int32_t gameend_text_escaped_down = 107;
inline constexpr int32_t gameend_text_escaped = 108;
inline constexpr int32_t gameend_text_draw = 111;
/// The unit voices of the closing show: the cheer, a captured unit's cry.
inline constexpr int32_t gameend_voice_cheer = 6;
inline constexpr int32_t gameend_voice_captured = 14;
/// The banners handed to the result phases.
inline constexpr int32_t gameend_banner_none = -2;
inline constexpr int32_t gameend_banner_victory = 1;
inline constexpr int32_t gameend_banner_defeat = -1;

/// The game end's start: queues the closing show for the battle's result; always true.
bool start_gameend(gameend_phase_t& phase);
/// The game end's frame: lets the closing events play, then counts down and asks the battle to
/// end. The phase never ends itself.
bool update_gameend(gameend_phase_t& phase, double seconds, bool consumed, bool top);

}  // namespace kestrin::battle
