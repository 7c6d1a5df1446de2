// The script layer's shut-down, as velmo's wiring runs it, closes every
// game-menu window and destroys their lists.

#include <gtest/gtest.h>

#include "game/GameSeams.h"
#include "gamemenu/GameMenu.h"
#include "menu/ListMenu.h"

namespace {

TEST(GameMenuShutdown, ReleasingTheGameSeamsClosesEveryGameMenuWindow) {
  auto* shop = new gamemenu::CGameMenu(nullptr);
  shop->name = "Shop";
  gamemenu::GameMenuLayout layout;
  layout.title = "Shop";
  layout.width = 8;
  layout.rows = 3;
  ASSERT_NE(shop->Build(layout), nullptr);
  auto* box = gamemenu::OpenGameMenuMessage(shop, 2, 2, "a/b", nullptr, false);
  ASSERT_NE(box, nullptr);
  const auto kept = CListMenu::Menus();
  ASSERT_FALSE(kept.empty());

  ReleaseGameSeams();
  // Asked by window: the shut-down also empties the list menus, which would hide a window left open.
  EXPECT_FALSE(gamemenu::IsOpenGameMenu(shop));
  EXPECT_FALSE(gamemenu::IsOpenGameMenu(box));
  for (const auto& list : kept) EXPECT_FALSE(CListMenu::Exists(list.get()));
  CListMenu::ClearList();
}

}  // namespace
