#pragma once
// The texts of sides and side masks that the descriptions of map spots show.

#include <cstdint>
#include <ostream>

namespace kestrin::battle {

/// Bits of a side mask beyond the sixteen sides.
inline constexpr uint32_t side_mask_all = 0xffff;
inline constexpr uint32_t side_mask_not_summoned = 1u << 24;
inline constexpr uint32_t side_mask_summoned = 1u << 25;
inline constexpr uint32_t side_mask_friend = 1u << 28;
inline constexpr uint32_t side_mask_hostile = 1u << 29;

/// "none" for -1, "pc" for 0, "pc2" for 1, "enemy" for 2, "third0" to
/// "third12" for 3 to 15, the plain number otherwise.
void write_side(std::ostream& out, int32_t side);
/// The mask in brackets: "all", the sides of its set bits or "not(" the
/// sides of its clear bits ")" when more are set, then "friend",
/// "hostile" ("none" when nothing was written), " nosummon", " summon".
void write_side_filter(std::ostream& out, uint32_t mask);

}  // namespace kestrin::battle
