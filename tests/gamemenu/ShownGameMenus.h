#pragma once
// The game-menu windows a player sees: the open windows that own a live item list in the list
// menus, which draw them and give them the input.

#include <algorithm>
#include <vector>

#include "gamemenu/GameMenu.h"
#include "menu/ListMenu.h"

/// The open windows with a live item list, in the order of their first list (oldest first).
inline std::vector<gamemenu::CGameMenu*> ShownGameMenus() {
  std::vector<gamemenu::CGameMenu*> windows;
  for (const auto& list : CListMenu::Menus()) {
    // An item list's user value is its window; the pointer is only compared until the window is known open.
    auto* window = static_cast<gamemenu::CGameMenu*>(list->user);
    if (gamemenu::IsOpenGameMenu(window) &&
        std::find(windows.begin(), windows.end(), window) == windows.end())
      windows.push_back(window);
  }
  return windows;
}
