#pragma once
// The shop: the window "Shop" with buying, selling and preparing, driven in
// steps by the script; the trade lists of the goods on sale or the player's
// stored items, the window "Money" with the money and the pending total, and
// the one-row quantity chooser. Money and stock are read, never changed:
// nothing is bought or sold.

#include <cstdint>
#include <string>

#include "gamemenu/GameMenu.h"

namespace gamemenu {

inline constexpr char kShopWindow[] = "Shop";
inline constexpr char kMoneyWindow[] = "Money";

/// The values of the shop's lines ("-やめる-" is kGameMenuExit).
namespace shop_value {
inline constexpr int32_t kBuy = 1;
inline constexpr int32_t kSell = 2;
inline constexpr int32_t kPrepare = 3;
/// The placeholder of an empty trade list.
inline constexpr int32_t kPlaceholder = -2;
}  // namespace shop_value

/// The words of the trade and quantity windows.
inline constexpr int kShopSellingWord = 0;
inline constexpr int kShopItemWord = 1;
/// Trade lists show at most this many lines before they scroll.
inline constexpr int kShopVisibleLines = 11;
/// A stored item can fill its bag up to this count.
inline constexpr int32_t kShopBagRoom = 999;
/// Kinds sorted after all others in the buy list, and the offset that does it.
inline constexpr int32_t kShopLateSortOffset = 10000;
/// The money window's lines: money, empty, total.
inline constexpr int32_t kMoneyLine = 1;
inline constexpr int32_t kTotalLine = 2;

/// `GM_Store`: "Result" 0, every game menu closed, the icon sheet held, the window "Shop" opened; true.
bool OpenShopMenu();
/// `GM_Buy` (selling false) and `GM_Sell`: the trade list under a shop window (null: no parent) with the
/// money window; its item list, or null when it could not be made.
CListMenu* OpenShopTradeMenu(CGameMenu* shop, bool selling);
/// One trade-list line: colour prefix, kind glyph, name, price, stock and held count.
std::string ShopItemLine(int32_t item, bool selling);
/// Opens "Money" afresh with the money and no total.
void OpenMoneyWindow();
/// Rewrites "Money": a negative total shows none.
void UpdateMoneyWindow(int32_t total, bool selling);
/// The quantity chooser under a trade window: count down to 1, then "-やめる-"; the cursor on 1.
CGameMenu* OpenQuantityMenu(CGameMenu* trade, int row, int32_t count, bool selling, int32_t item);

int ShopMenuCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window);
int TradeListCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window);
int QuantityCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window);

}  // namespace gamemenu
