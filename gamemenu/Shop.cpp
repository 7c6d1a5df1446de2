/*
 * Runs a shop's menus: a top window, a buy or sell list with a money window beside it, and a
 * chooser for the number of pieces. A choice of buying or selling goes to the script through
 * "Result" while the menus are suspended, and OpenShopTradeMenu builds the list in a separate
 * call. Deciding an item there opens the chooser as a child window, whose callback refreshes its
 * parent list. The list and the chooser both keep the direction of trade in their args words. They
 * share g_shopShownItem with UpdateMoneyWindow, so it has to be set before a selling total is
 * shown.
 */
#include "gamemenu/Shop.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/StringCast.h"
#include "gamemenu/GameMenuData.h"
#include "gamemenu/GameMenuServices.h"
#include "gamemenu/GameMenuText.h"
#include "gamemenu/MenuLines.h"
#include "gamemenu/Studio.h"
#include "gamemenu/TopMenu.h"
#include "menu/ListMenuModule.h"

namespace gamemenu {

namespace {

constexpr uint32_t kShopGrey = 0xffa0a0a0;
constexpr uint32_t kShopWhite = 0xffffffff;
constexpr uint32_t kShopTotalColour = 0xffff8080;
constexpr uint32_t kShopDisplayFlags = 10;
constexpr int kShopMessageRowOffset = 5;
constexpr int kShopMessageRowLimit = 16;

// The item whose line the trade list or the chooser shows now: the total's colour asks for its stock.
int32_t g_shopShownItem = 0;

// The player's stored entry of an item: stock, then held count (0 and 0 without one).
std::pair<int32_t, int32_t> ShopStockOf(int32_t item) {
  for (const ItemStockEntry& entry : ItemStockList())
    if (entry.item == item) return {entry.stock, entry.held};
  return {0, 0};
}

// The price of an item for the direction of trade; 0 without a record.
int32_t ShopPrice(int32_t item, bool selling) {
  const GameMenuItemRecord* record = FindGameMenuItem(item);
  // On the selling side the 0 makes ShopItemLine grey the line and TradeListCallback refuse the
  // sale.
  if (!record) return 0;
  return selling ? record->sellPrice : record->buyPrice;
}

int32_t ShopKind(int32_t item) {
  const GameMenuItemRecord* record = FindGameMenuItem(item);
  return record ? record->kind : 0;
}

// The format is converted to the menu's native encoding before the number goes in, and must hold
// exactly one int conversion. snprintf cuts a text that would pass 127 bytes.
std::string ShopFormat(const char* utf8Format, int32_t value) {
  char text[128];
  std::snprintf(text, sizeof text, sjis(utf8Format).c_str(), int(value));
  return text;
}

// Places a message or chooser level with the decided line, counted from the first visible one.
// With itemHeight 16 and scrollOffset 48 the top line is 3, so index 7 gives row 7 - 3 + 5 = 9.
// Index 14 in an unscrolled list gives 19, which is held at 16. A null list or a zero height
// counts as unscrolled.
int ShopMessageRow(CListMenu* list, intptr_t index) {
  const int top = list && list->itemHeight > 0 ? list->scrollOffset / list->itemHeight : 0;
  return std::min(int(index) - top + kShopMessageRowOffset, kShopMessageRowLimit);
}

void ShopMessage(CGameMenu* trade, int row, const char* utf8Text) {
  Services().PlaySound("se003");
  OpenGameMenuMessage(trade, -1, row, sjis(utf8Text).c_str(), nullptr, false);
}

// "Result" is written last, after the windows have closed, so that the exit value is what the
// script finds.
void ShopClose(CGameMenu* shop) {
  CloseGameMenu(shop);
  ListMenus().active = nullptr;
  CloseAllGameMenus();
  Services().SetScriptVar("Result", kGameMenuExit);
}

// The trade list goes; the shop under it (when there is one) takes the input back.
void TradeClose(CGameMenu* trade) {
  // The parent is read from the trade window, so this has to come before that window is closed.
  if (IsOpenGameMenu(trade->parent)) trade->parent->ReactivateList();
  CloseGameMenu(trade);
}

void CloseMoneyWindow() {
  if (CGameMenu* money = CGameMenu::Find(kMoneyWindow)) CloseGameMenu(money);
}

// The same lines serve OpenTopMenu and, on each cursor move, ShowTopMenuHelp. They are static, so
// references to them stay valid after the call.
const std::vector<TopMenuLine>& ShopLines() {
  static const std::vector<TopMenuLine> lines = {
      {"買う", shop_value::kBuy,
       "買う\n　道具を買うことができます。\n　買った道具は「準備する」ことで装備したりすることができます。"},
      {"売る", shop_value::kSell, "売る\n　保管されている道具を売ることができます。"},
      {"準備する", shop_value::kPrepare, "準備する\n　装備変更などを行います。"},
      {"-やめる-", kGameMenuExit, nullptr},
  };
  return lines;
}

// The buy list's order: the battle table's item order, kinds 2 and 4 after all others.
int32_t ShopSortKey(int32_t item) {
  // A late kind at battle index 12 gets the key 10012 and so follows another kind at index 300.
  // This holds as long as the battle indices stay below the offset.
  const int32_t kind = ShopKind(item);
  const bool late = kind == item_kind::kTalisman || kind == item_kind::kSortedWithTalisman;
  return BattleItemIndex(item) + (late ? kShopLateSortOffset : 0);
}

}  // namespace

// ---- the shop window ----

bool OpenShopMenu() {
  CGameMenu* shop = OpenTopMenu(4, ShopLines(), ShopMenuCallback);
  // The name is what lets CGameMenu::Find(kShopWindow) reach this window.
  shop->name = kShopWindow;
  return true;
}

int ShopMenuCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window) {
  GameMenuServices& services = Services();
  switch (code) {
    case list_notify::kDecide: {
      if (!MenuLineDecidable(list, index, game_item_flag::kNotSelectable | game_item_flag::kSkipped)) return 1;
      services.PlaySound("se001");
      const int32_t value = MenuLineValue(list, index, INT32_MIN);
      if (value == shop_value::kBuy || value == shop_value::kSell) {
        // The script opens the list itself; the shop waits on screen without input until `GM_Restore`.
        window->HighlightItem(list, int(index));
        services.SetScriptVar("Result", value);
        SuspendGameMenus();
      } else if (value == shop_value::kPrepare) {
        // Preparing stays within the menus: the unit selection opens as a child of the shop, and
        // "Result" is left alone.
        OpenUnitSelectMenu(window, unit_select_mode::kEquip);
      } else if (value == kGameMenuExit) {
        ShopClose(window);
      }
      return 1;
    }
    case list_notify::kCancel:
      services.PlaySound("se002");
      ShopClose(window);
      return 1;
    case list_notify::kCursorMoved:
      ShowTopMenuHelp(window, list, index, ShopLines());
      return 0;
    case list_notify::kDestroyed:
      ReleaseMenuIcons();
      return 0;
    default:
      return 0;
  }
}

// ---- the trade lists ----

std::string ShopItemLine(int32_t item, bool selling) {
  const GameMenuItemRecord* record = FindGameMenuItem(item);
  const int32_t price = ShopPrice(item, selling);
  const auto [stock, held] = ShopStockOf(item);
  // Grey is only a colour: the line is added without flags and can still be decided, and
  // TradeListCallback then says why the trade fails. A full bag does not grey a buying line,
  // though the callback refuses that too.
  const bool grey = selling ? (stock < 1 || price <= 0) : price > PlayerMoney();
  return std::string(grey ? kColourDisabled : "") + ItemKindGlyph(record ? record->kind : 0) +
         PadText(EntryName(item), 16) + " " + PadNumber(price, 5) + "   " + PadNumber(stock, 3) + " /" +
         PadNumber(held, 3);
}

CListMenu* OpenShopTradeMenu(CGameMenu* shop, bool selling) {
  auto* trade = new CGameMenu(IsOpenGameMenu(shop) ? shop : nullptr);
  // The direction is stored before the list is built because TradeListCallback reads it at every
  // notification, before it looks at the code.
  trade->args[kShopSellingWord] = selling ? 1 : 0;
  OpenMoneyWindow();
  const std::vector<ItemStockEntry> stock = selling ? ItemStockList() : std::vector<ItemStockEntry>{};
  // A reference, not a copy: the sort below reorders the shared goods list itself. The stored
  // items above are taken as a copy.
  std::vector<int32_t>& goods = ShopItemList();
  const size_t entries = selling ? stock.size() : goods.size();
  const std::string title = sjis("　") + PadText(sjis("名前"), 16) + " " + PadText(sjis("金額"), -5) +
                            sjis("   保管/所持");
  GameMenuLayout layout;
  layout.title = title.c_str();
  layout.column = 10;
  layout.row = 4;
  layout.width = 18;
  // One more row than the entries shown, for "-やめる-". No entries give 2 rows (the placeholder and
  // the exit), 5 give 6, and 30 give 12 with scrolling.
  layout.rows = int(std::clamp<size_t>(entries, 1, kShopVisibleLines)) + 1;
  layout.callback = TradeListCallback;
  layout.style = 0;
  CListMenu* list = trade->Build(layout);
  // The money window is already open at this point and has no parent, so the failure path must
  // take it away as well.
  if (!list) {
    CloseGameMenu(trade);
    CloseMoneyWindow();
    return nullptr;
  }
  list->level = 1;
  bool placeholder = false;
  if (selling) {
    // The item id is the line's value. The callbacks get the item back from it, and SetItemText
    // uses it to find the line to rewrite.
    for (const ItemStockEntry& entry : stock) AddMenuLine(list, 0, ShopItemLine(entry.item, true), entry.item);
    if (stock.empty()) {
      AddMenuLine(list, kShopDisplayFlags, sjis("何も持っていません"), shop_value::kPlaceholder, kShopGrey);
      placeholder = true;
    }
  } else {
    if (goods.empty())
      AddMenuLine(list, kShopDisplayFlags, sjis("品切れ中です"), shop_value::kPlaceholder, kShopGrey);
    // Goods with equal keys keep the order they had in the list.
    std::stable_sort(goods.begin(), goods.end(),
                     [](int32_t a, int32_t b) { return ShopSortKey(a) < ShopSortKey(b); });
    for (int32_t item : goods) AddMenuLine(list, 0, ShopItemLine(item, false), item);
  }
  AddMenuLine(list, game_item_flag::kCentred, sjis("-やめる-"), kGameMenuExit);
  if (!goods.empty()) trade->CreateHelpBalloon();
  if (placeholder) {
    list->scrollOffset = 0;
    trade->MoveCursorToValue(kGameMenuExit);
  }
  trade->SelectList(0);
  return list;
}

int TradeListCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window) {
  GameMenuServices& services = Services();
  const bool selling = window->args[kShopSellingWord] != 0;
  switch (code) {
    case list_notify::kDecide: {
      if (!MenuLineDecidable(list, index, game_item_flag::kNotSelectable | game_item_flag::kSkipped)) return 1;
      // The highlight marks the line while a message or the chooser has the input; cancelling the
      // chooser clears it.
      window->HighlightItem(list, int(index));
      const int32_t item = MenuLineValue(list, index, INT32_MIN);
      if (item == kGameMenuExit) {
        services.PlaySound("se001");
        TradeClose(window);
        return 1;
      }
      const int row = ShopMessageRow(list, index);
      const int32_t stock = ShopStockOf(item).first;
      const int32_t price = ShopPrice(item, selling);
      if (selling) {
        if (stock == 0)
          ShopMessage(window, row, "保管袋にひとつもありません");
        else if (price > 0)
          OpenQuantityMenu(window, row, stock, true, item);
        else
          ShopMessage(window, row, "この道具は売れません");
        return 1;
      }
      // The largest count is limited by room and by money. With 990 stored, 1000 money and a price
      // of 300, room is 9 and the money reaches for 3, so the chooser starts at 3. A price of 0
      // leaves only the room and must not reach the division. Since a price above the money was
      // refused before, a positive price gives at least 1.
      const int32_t room = kShopBagRoom - stock;
      const int32_t money = PlayerMoney();
      if (room <= 0) {
        ShopMessage(window, row, "保管袋がいっぱいでこれ以上買えません");
      } else if (price > money) {
        ShopMessage(window, row, "お金が足りません");
      } else {
        OpenQuantityMenu(window, row, price != 0 ? std::min(room, money / price) : room, false, item);
        services.PlaySound("se001");
      }
      return 1;
    }
    case list_notify::kCancel:
      services.PlaySound("se002");
      TradeClose(window);
      return 1;
    case list_notify::kCursorMoved: {
      // -1: the list lost the input, and no line is shown.
      if (index < 0) return 0;
      const int32_t item = MenuLineValue(list, index, shop_value::kPlaceholder);
      // Set before UpdateMoneyWindow, which looks up this item's stock to colour a selling total.
      g_shopShownItem = item;
      if (item < 0) {
        window->SetHelpText("");
        UpdateMoneyWindow(-1, selling);
      } else {
        window->SetHelpText(ItemDescription(item).c_str());
        UpdateMoneyWindow(ShopPrice(item, selling), selling);
      }
      return 0;
    }
    case list_notify::kDestroyed:
      // "Money" has no parent, so it does not belong to the trade window and is closed here by
      // name.
      CloseMoneyWindow();
      return 0;
    default:
      return 0;
  }
}

// ---- the money window ----

void OpenMoneyWindow() {
  // An earlier window goes first, so that a lookup by name meets the new one.
  CloseMoneyWindow();
  auto* money = new CGameMenu(nullptr);
  money->name = kMoneyWindow;
  GameMenuLayout layout;
  layout.column = 36;
  layout.row = 4;
  layout.width = 8;
  layout.rows = 3;
  layout.style = 2;
  CListMenu* list = money->Build(layout);
  if (list) list->level = 1;
  // The lines start empty and are filled by value below, the same way UpdateMoneyWindow rewrites
  // them. The middle line has value 0 and stays blank.
  AddMenuLine(list, kShopDisplayFlags, "", kMoneyLine, kShopWhite);
  AddMenuLine(list, kShopDisplayFlags, "", 0, kShopWhite);
  AddMenuLine(list, kShopDisplayFlags, "", kTotalLine, kShopTotalColour);
  money->SetItemText(kMoneyLine, ShopFormat("所持金：%7d", PlayerMoney()).c_str());
  money->SetItemText(kTotalLine, sjis("合計額：　-----").c_str());
}

void UpdateMoneyWindow(int32_t total, bool selling) {
  CGameMenu* money = CGameMenu::Find(kMoneyWindow);
  // The callbacks may report a total when the window is already gone; there is nothing to rewrite
  // then.
  if (!money) return;
  const int32_t cash = PlayerMoney();
  money->SetItemText(kMoneyLine, ShopFormat("所持金：%7d", cash).c_str());
  std::string line;
  // Three cases: a negative total shows dashes, a possible trade puts kColourLowered in front, and
  // any other total has no prefix. When buying with 500 money, a total of 300 gets the prefix and
  // 600 does not. When selling, the stock of the shown item decides instead of the amount.
  if (total < 0)
    line = sjis("合計額：　-----");
  else if (selling ? ShopStockOf(g_shopShownItem).first >= 1 : total <= cash)
    line = kColourLowered + ShopFormat("合計額：%7d", total);
  else
    line = ShopFormat("合計額：%7d", total);
  money->SetItemText(kTotalLine, line.c_str());
}

// ---- the quantity chooser ----

CGameMenu* OpenQuantityMenu(CGameMenu* trade, int row, int32_t count, bool selling, int32_t item) {
  auto* chooser = new CGameMenu(IsOpenGameMenu(trade) ? trade : nullptr);
  chooser->args[kShopSellingWord] = selling ? 1 : 0;
  chooser->args[kShopItemWord] = item;
  g_shopShownItem = item;
  GameMenuLayout layout;
  layout.column = 28;
  layout.row = row;
  layout.width = 5;
  // One visible row: the numbers are scrolled through one at a time.
  layout.rows = 1;
  layout.callback = QuantityCallback;
  layout.style = list_style::kNoThumb;
  CListMenu* list = chooser->Build(layout);
  if (list) list->level = 2;
  // The counter word follows the kind: 枚 for talismans, 個 for everything else.
  const char* format = ShopKind(item) == item_kind::kTalisman ? (selling ? "%2d枚売る" : "%2d枚買う")
                                                              : (selling ? "%2d個売る" : "%2d個買う");
  const std::string native = sjis(format);
  // The value of each line is the quantity itself, which QuantityCallback multiplies by the price.
  // A count of 3 gives 3, 2, 1 and then the exit.
  for (int32_t n = count; n >= 1; --n) {
    char text[64];
    std::snprintf(text, sizeof text, native.c_str(), int(n));
    AddMenuLine(list, 0, text, n);
  }
  AddMenuLine(list, game_item_flag::kCentred, sjis("-やめる-"), kGameMenuExit);
  chooser->MoveCursorToValue(1);
  chooser->SelectList(0);
  return chooser;
}

int QuantityCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window) {
  GameMenuServices& services = Services();
  // The parent is checked at every notification, since the trade window may have closed in the
  // meantime; each use below allows for null.
  CGameMenu* trade = IsOpenGameMenu(window->parent) ? window->parent : nullptr;
  const bool selling = window->args[kShopSellingWord] != 0;
  const int32_t item = window->args[kShopItemWord];
  switch (code) {
    case list_notify::kDecide: {
      if (!MenuLineDecidable(list, index, game_item_flag::kNotSelectable | game_item_flag::kSkipped)) return 1;
      services.PlaySound("se001");
      if (trade) trade->ReactivateList();
      if (MenuLineValue(list, index, kGameMenuExit) == kGameMenuExit) {
        CloseGameMenu(window);
        return 0;
      }
      // Nothing is bought or sold: the lines and the total are only shown again.
      if (FindGameMenuItem(item)) {
        if (selling) {
          if (trade) trade->SetItemText(item, ShopItemLine(item, true).c_str());
          UpdateMoneyWindow(ShopPrice(item, true), true);
        } else {
          // Every buying line is rewritten because its grey depends on the money they all share. A
          // selling line depends on its own item only, so one is enough above.
          if (trade)
            for (int32_t goods : ShopItemList()) trade->SetItemText(goods, ShopItemLine(goods, false).c_str());
          UpdateMoneyWindow(ShopPrice(item, false), false);
        }
      }
      CloseGameMenu(window);
      return 1;
    }
    case list_notify::kCursorMoved: {
      if (index < 0) return 0;
      const int32_t value = MenuLineValue(list, index, kGameMenuExit);
      // The exit line counts as 0 pieces, so the total shows 0 and not the dashes. The 64-bit
      // number makes the whole product 64 bits wide: 999 at a price of 3,000,000 is 2,997,000,000,
      // which is then held at 2,147,483,647.
      const int64_t number = value == kGameMenuExit ? 0 : value;
      // 999 of a dear item would overflow the total's 32 bits: it stops at the largest.
      const int64_t total = std::clamp<int64_t>(number * ShopPrice(item, selling), INT32_MIN, INT32_MAX);
      UpdateMoneyWindow(int32_t(total), selling);
      return 0;
    }
    case list_notify::kCancel:
      services.PlaySound("se002");
      if (trade) {
        // The highlight was set when the line was decided and has to go before the list takes the
        // input back.
        trade->ClearHighlight();
        trade->ReactivateList();
      }
      CloseGameMenu(window);
      return 1;
    default:
      return 0;
  }
}

}  // namespace gamemenu
