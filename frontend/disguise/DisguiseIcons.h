#pragma once
// The disguise's two icons, drawn in code: the small one (237) and the
// text editor's (243).

#include <cstdint>
#include <vector>

namespace disguise {

/// Both icons are square, this many pixels wide.
inline constexpr int kDisguiseIconSize = 16;
/// The A8R8G8B8 pixels (top row first) of an icon id; empty for any other id (the window's own).
std::vector<uint32_t> DisguiseIconPixels(int id);

}  // namespace disguise
