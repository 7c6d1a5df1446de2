#pragma once
// What can be done for a unit with the storage bag: the small menu of the
// "準備する" modes ("装備する" shown grey and refused, "使う") and the list
// "EquipCarry" of the bag's items of a type. The bag is the game menus'
// item stock, empty in this program, so the list shows its placeholder.

#include <cstdint>

#include "gamemenu/GameMenu.h"

namespace gamemenu {

inline constexpr char kEquipCarryWindow[] = "EquipCarry";
/// The equipment menu's values.
inline constexpr int32_t kEquipLine = 1;
inline constexpr int32_t kUseLine = 4;
/// The list type of items to use.
inline constexpr int32_t kCarryUseType = 4;

/// The equipment menu under parent for a unit of a mode, near a row.
CGameMenu* OpenEquipMenu(CGameMenu* parent, int32_t mode, int32_t unit, int row);
/// "EquipCarry" under parent: the bag's items of a type for a unit.
CGameMenu* OpenCarryList(CGameMenu* parent, int32_t type, int32_t unit);
/// Rewrites the header of "EquipCarry".
void RefreshCarryList();

int EquipMenuCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window);
int CarryListCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window);

}  // namespace gamemenu
