// The game menus' top windows (the shop, the studio): one centred column of
// lines, each with the help its balloon shows while the cursor is on it.
#pragma once

#include <cstdint>
#include <vector>

#include "gamemenu/GameMenu.h"

namespace gamemenu {

/// A line of a top window: its text and help (UTF-8; a null help shows none) and its value.
struct TopMenuLine {
  const char* text;
  int32_t value;
  const char* help;
};

/// Opens a top window after closing every game menu: "Result" 0, the icons held, the lines in one
/// centred column at (4, 4) of the given width, the help balloon, the cursor on the first line.
CGameMenu* OpenTopMenu(int width, const std::vector<TopMenuLine>& lines, GameMenuCallback callback);

/// Shows the help of the line at `index` in the window's balloon ("" for a line without one).
void ShowTopMenuHelp(CGameMenu* window, CListMenu* list, intptr_t index, const std::vector<TopMenuLine>& lines);

}  // namespace gamemenu
