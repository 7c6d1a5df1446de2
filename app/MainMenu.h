#pragma once
// Menu 102 of the main window: its pop-ups, the load and save sub-menus of
// the slots and the command ids, and the states of its items as a pop-up opens.

#include <functional>
#include <vector>

#include "platform/win32/MenuBar.h"

/// The menus of menu 102 (CP932 texts); the add-on item only with the add-on.
std::vector<win32::MenuItem> BuildMainMenu(bool hasAppend);
/// Sets the check marks and greyed items of a pop-up as it opens.
void UpdateMenuPopup(int index, win32::MenuItem& popup);
/// What fills the File pop-up's slot items as it opens (the save layer's; none: the slot numbers stay).
void SetSlotMenuRefresher(std::function<void(win32::MenuItem& filePopup)> refresher);
/// Attaches menu 102 to the main window (framed) or removes it.
void AttachMainMenu(bool attach);
