/*
 * Sides and side masks are turned into short words on a stream. The mask writer sends each side
 * through write_side and tracks whether anything has been written, which decides both the
 * separating spaces and the fallback "none".
 */
#include "battle/system/side_text.h"

#include <bit>

namespace kestrin::battle {

void write_side(std::ostream& out, int32_t side) {
  switch (side) {
    case -1:
      out << "none";
      return;
    case 0:
      out << "pc";
      return;
    case 1:
      out << "pc2";
      return;
    case 2:
      out << "enemy";
      return;
    default:
      if (side >= 3 && side <= 15)
        out << "third" << side - 3;
      else
        out << side;
  }
}

void write_side_filter(std::ostream& out, uint32_t mask) {
  out << "[";
  bool written = false;
  auto word = [&](const char* w) {
    if (written) out << " ";
    out << w;
    written = true;
  };
  // The sides of the bits of sides that equal `set`.
  auto sides = [&](bool set) {
    for (int32_t bit = 0; bit < 16; ++bit) {
      if (((mask >> bit) & 1u) != static_cast<uint32_t>(set)) continue;
      if (written) out << " ";
      write_side(out, bit);
      written = true;
    }
  };
  const uint32_t low = mask & side_mask_all;
  if (low == side_mask_all) {
    word("all");
  } else if (low != 0) {
    // From nine set bits up the clear ones are the shorter list: 0xfffe prints [not(pc)], while
    // 0x5 prints [pc enemy].
    if (std::popcount(low) > 16 - std::popcount(low)) {
      out << "not(";
      sides(false);
      out << ")";
    } else {
      sides(true);
    }
  }
  if (mask & side_mask_friend) word("friend");
  if (mask & side_mask_hostile) word("hostile");
  // The summon words below bring their own space and do not count as written, so a mask of bit 25
  // alone prints [none summon].
  if (!written) out << "none";
  if (mask & side_mask_not_summoned) out << " nosummon";
  if (mask & side_mask_summoned) out << " summon";
  out << "]";
}

}  // namespace kestrin::battle
