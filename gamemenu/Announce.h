#pragma once
// The two messages the script shows about companions: a new companion has
// joined, and the monsters that have just left their cocoons. Both are
// centred message boxes without a parent that keep the icon sheet loaded
// until they close.

#include <cstdint>

namespace gamemenu {

/// The unit filter of the cocoon list: player-side units with unit data whose kind record has flag 4.
inline constexpr uint32_t kCocoonUnitFilter = 0x101;

/// `GM_AddUnit`: announces unit 0 as the new companion (the record makes no new one here); 0. A record
/// without unit 0 announces nobody: a log line, no box.
int32_t AnnounceNewUnit();
/// `GM_CocoonFinal`: one line per listed unit whose cocoon counter is exactly 0; false and nothing shown
/// without one, else whether the message opened.
bool OpenCocoonResult();

}  // namespace gamemenu
