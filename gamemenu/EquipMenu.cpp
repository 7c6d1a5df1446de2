/*
 * Builds two stacked popups for using stored items: a three-line menu and, opened from it, a list
 * of the items that can be used. Each opener keeps its arguments in the window's words, and the
 * menu's callback reads the unit back from there to pass it on to the list. The callbacks choose
 * by the value attached to a line, not by its row. The chosen menu line stays highlighted while
 * the list is open, so the list reactivates its parent before it closes.
 */
#include "gamemenu/EquipMenu.h"

#include <algorithm>
#include <string>

#include "foundation/StringCast.h"
#include "gamemenu/GameMenuData.h"
#include "gamemenu/GameMenuServices.h"
#include "gamemenu/GameMenuText.h"
#include "gamemenu/MenuLines.h"

namespace gamemenu {

namespace {

constexpr int kEquipModeWord = 0, kEquipUnitWord = 1;
constexpr int kCarryTypeWord = 0, kCarryUnitWord = 1;
constexpr uint32_t kEquipGrey = 0xffa0a0a0;
constexpr uint32_t kEquipDisplayFlags = 10;

int CarryListWidth(int32_t type) {
  switch (type) {
    case 1:
      return 14;
    case 2:
      return 17;
    case 3:
      return 11;
    case kCarryUseType:
      return 13;
    default:
      return 10;
  }
}

// The parent goes first: its ReactivateList restores the colour of the highlighted line and takes
// the input back. After CloseGameMenu the window is deleted and its parent pointer can no longer
// be read.
void CloseCarryList(CGameMenu* window) {
  if (IsOpenGameMenu(window->parent)) window->parent->ReactivateList();
  CloseGameMenu(window);
}

}  // namespace

CGameMenu* OpenEquipMenu(CGameMenu* parent, int32_t mode, int32_t unit, int row) {
  auto* window = new CGameMenu(IsOpenGameMenu(parent) ? parent : nullptr);
  window->args[kEquipModeWord] = mode;
  window->args[kEquipUnitWord] = unit;
  GameMenuLayout layout;
  layout.column = 7;
  // Seven rows below the given row, but no lower than 14: row 3 gives 10, row 9 gives 14 instead
  // of 16.
  layout.row = std::min(row + 7, 14);
  layout.width = 5;
  layout.rows = 3;
  layout.callback = EquipMenuCallback;
  layout.style = 0;
  layout.listCount = 1;
  CListMenu* list = window->Build(layout);
  if (list) list->level = 2;
  // Grey is just a colour here. The flags are 0, so the cursor can still rest on the line and show
  // its help.
  AddMenuLine(list, 0, sjis("装備する"), kEquipLine, kEquipGrey);
  AddMenuLine(list, 0, sjis("使う"), kUseLine);
  AddMenuLine(list, game_item_flag::kCentred, sjis("-やめる-"), kGameMenuExit);
  window->CreateHelpBalloon();
  window->SelectList(0);
  return window;
}

int EquipMenuCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window) {
  GameMenuServices& services = Services();
  switch (code) {
    case list_notify::kDecide: {
      if (!MenuLineDecidable(list, index, game_item_flag::kNotSelectable)) return 1;
      const int32_t value = MenuLineValue(list, index, INT32_MIN);
      if (value == kEquipLine) {
        // Equipping is offered but there is nothing in the bag to equip.
        services.PlaySound("se003");
      } else if (value == kGameMenuExit) {
        services.PlaySound("se001");
        CloseGameMenu(window);
      } else if (value == kUseLine) {
        OpenCarryList(window, kCarryUseType, window->args[kEquipUnitWord]);
        services.PlaySound("se001");
        window->HighlightItem(list, int(index));
      }
      return 1;
    }
    case list_notify::kCancel:
      services.PlaySound("se002");
      CloseGameMenu(window);
      return 1;
    case list_notify::kCursorMoved: {
      const int32_t value = MenuLineValue(list, index, INT32_MIN);
      const char* help = value == kEquipLine ? "装備する\n　保管袋にある道具を装備します。"
                         : value == kUseLine ? "使う\n　保管袋にある道具を使用します。"
                                             : "";
      window->SetHelpText(sjis(help).c_str());
      return 0;
    }
    // Arrives from the window's destructor, after the window has left the open list, so only the
    // parent is checked for being open.
    case list_notify::kDestroyed:
      if (CGameMenu* parent = IsOpenGameMenu(window->parent) ? window->parent : nullptr)
        parent->SelectList(0);
      return 0;
    default:
      return 0;
  }
}

CGameMenu* OpenCarryList(CGameMenu* parent, int32_t type, int32_t unit) {
  auto* window = new CGameMenu(IsOpenGameMenu(parent) ? parent : nullptr);
  // RefreshCarryList finds the window by this name, so it has to be set before that call.
  window->name = kEquipCarryWindow;
  window->args[kCarryTypeWord] = type;
  window->args[kCarryUnitWord] = unit;
  GameMenuLayout layout;
  // A title that is not null makes PlaceGameMenu add the header line that RefreshCarryList writes
  // into.
  layout.title = "";
  layout.column = 12;
  layout.row = 5;
  layout.width = CarryListWidth(type);
  layout.rows = 11;
  layout.callback = CarryListCallback;
  layout.style = 0;
  layout.listCount = 1;
  CListMenu* list = window->Build(layout);
  if (list) list->level = 3;
  if (type == kCarryUseType) {
    int lines = 0;
    for (const ItemStockEntry& entry : ItemStockList()) {
      const GameMenuItemRecord* record = FindGameMenuItem(entry.item);
      if (!record || record->kind != item_kind::kMenuItem) continue;
      AddMenuLine(list, 0, EntryName(entry.item), entry.item);
      ++lines;
    }
    // The placeholder's value -1 is what the cursor step below tests for.
    if (lines == 0)
      AddMenuLine(list, kEquipDisplayFlags, sjis("使える道具を持っていません"), -1, kEquipGrey);
  }
  AddMenuLine(list, game_item_flag::kCentred, sjis("-やめる-"), kGameMenuExit);
  // Moves off the placeholder onto the line after it: with the cursor at 0 the move is 1, and with
  // it already at 1 the move is 0.
  if (list && list->items.size() >= 2 && list->items.front().value == -1) list->MoveCursor(1 - list->cursor);
  RefreshCarryList();
  window->CreateHelpBalloon();
  window->SelectList(0);
  return window;
}

void RefreshCarryList() {
  CGameMenu* window = CGameMenu::Find(kEquipCarryWindow);
  if (!window) return;
  window->SetListTitle((" " + PadText(sjis("使う"), 18) + sjis("保管")).c_str(), 0);
}

int CarryListCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window) {
  switch (code) {
    case list_notify::kDecide:
      if (MenuLineValue(list, index, INT32_MIN) != kGameMenuExit) return 1;
      Services().PlaySound("se001");
      CloseCarryList(window);
      return 1;
    case list_notify::kCancel:
      Services().PlaySound("se002");
      CloseCarryList(window);
      return 1;
    case list_notify::kCursorMoved: {
      const int32_t value = MenuLineValue(list, index, INT32_MIN);
      // The placeholder's -1 clears the help. The temporary description lives until SetHelpText
      // returns.
      window->SetHelpText(value > 0 ? ItemDescription(value).c_str() : "");
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace gamemenu
