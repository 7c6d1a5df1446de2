// Lines of the game menus' lists: every screen fills its lists the same way
// and reads a decided line's value back.
#pragma once

#include <cstdint>
#include <string>

class CListMenu;

namespace gamemenu {

/// Appends a line (its flags, text, value and colour); nothing without a list.
void AddMenuLine(CListMenu* list, uint32_t flags, const std::string& text, int32_t value,
                 uint32_t colour = 0xFFFFFFFF);

/// Whether line `index` exists and carries none of the `barring` flags (display lines are never decided).
bool MenuLineDecidable(CListMenu* list, intptr_t index, uint32_t barring);
/// The value of line `index`, or `missing` without a list or outside it.
int32_t MenuLineValue(CListMenu* list, intptr_t index, int32_t missing);

}  // namespace gamemenu
