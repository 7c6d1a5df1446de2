/*
 * Builds a menu window that replaces whatever game menus are open, and feeds its help balloon. The
 * two functions share only the line table: values stored when the list is filled are looked up
 * again for the help.
 */
#include "gamemenu/TopMenu.h"

#include <climits>

#include "foundation/StringCast.h"
#include "gamemenu/GameMenuServices.h"
#include "gamemenu/MenuLines.h"
#include "menu/ListMenuModule.h"

namespace gamemenu {

CGameMenu* OpenTopMenu(int width, const std::vector<TopMenuLine>& lines, GameMenuCallback callback) {
  Services().SetScriptVar("Result", 0);
  ListMenus().active = nullptr;
  // Must come before the new window is made, or that window would be closed along with the rest.
  CloseAllGameMenus();
  AcquireMenuIcons();
  auto* window = new CGameMenu(nullptr);
  GameMenuLayout layout;
  layout.column = 4;
  layout.row = 4;
  layout.width = width;
  layout.rows = int(lines.size());
  layout.callback = std::move(callback);
  layout.style = 0;
  CListMenu* list = window->Build(layout);
  if (list) list->level = 0;
  for (const TopMenuLine& line : lines) AddMenuLine(list, game_item_flag::kCentred, sjis(line.text), line.value);
  window->CreateHelpBalloon();
  window->SelectList(0);
  return window;
}

void ShowTopMenuHelp(CGameMenu* window, CListMenu* list, intptr_t index, const std::vector<TopMenuLine>& lines) {
  const int32_t value = MenuLineValue(list, index, INT32_MIN);
  const char* help = "";
  // The loop runs on after a match, so among lines sharing a value the last one with a help wins.
  for (const TopMenuLine& line : lines)
    if (line.value == value && line.help) help = line.help;
  window->SetHelpText(sjis(help).c_str());
}

}  // namespace gamemenu
