// What the "SystemMenu" process takes from the scene and gives back: list
// menus dimmed and locked, sprites hidden and stopped, the active list menu;
// objects made or destroyed while it lives.

#include <gtest/gtest.h>

#include "engine/Sprite.h"
#include "frontend/sysmenu/MessageBox.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "frontend/sysmenu/Toplevel.h"
#include "tests/menu/MenuFixture.h"

using namespace sysmenu;

namespace {

class SceneServices : public SysMenuServices {
 public:
  bool SystemFlag(int n) override { return n != 7; }
  bool MoviePlaying() override { return false; }
  void PlaySound(const char*) override {}
  void ResetMouseButtons() override { ++resets; }
  win32::HWND MainWindow() override { return nullptr; }
  int resets = 0;
};

class SysMenuSceneTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    services = std::make_shared<SceneServices>();
    SetSysMenuServices(services);
  }
  void TearDown() override {
    CloseAllMenus();
    SetSysMenuServices(nullptr);
    CListMenu::DestroyAll();
    MenuTest::TearDown();
  }
  std::shared_ptr<CListMenu> MakeList(uint32_t style, std::vector<uint32_t> colors) {
    auto menu = CListMenu::Create(
        100, 100, 80, 72, 24, [](CListMenu*, int, intptr_t, void*) { return 0; }, nullptr, style);
    for (uint32_t c : colors) {
      CListMenuItem item;
      item.text = "x";
      item.color = c;
      menu->AddItem(item);
    }
    return menu;
  }
  std::shared_ptr<SceneServices> services;
};

TEST_F(SysMenuSceneTest, ListMenusAreDimmedAndLockedAndComeBackExactly) {
  auto plain = MakeList(0, {0xFFFFFFFFu, 0x80FF8040u});
  auto locked = MakeList(kListMenuLockFlag | kListMenuDimFlag, {0xFF102030u});
  auto doomed = MakeList(0, {0xFFFFFFFFu});
  PushToplevelMenu(std::make_shared<messagebox_t>(false, "Q", nullptr, 4, nullptr));
  EXPECT_EQ(plain->items[0].color, 0xFF7F7F7Fu);
  EXPECT_EQ(plain->items[1].color, 0x807F4020u);
  EXPECT_EQ(plain->style & (kListMenuLockFlag | kListMenuDimFlag), kListMenuLockFlag | kListMenuDimFlag);
  // Made meanwhile: not dimmed, and left alone at the end.
  auto later = MakeList(0, {0xFFFFFFFFu});
  EXPECT_EQ(later->items[0].color, 0xFFFFFFFFu);
  CListMenu::Delete(doomed.get());
  doomed.reset();
  CloseAllMenus();
  EXPECT_EQ(plain->items[0].color, 0xFFFFFFFFu);
  EXPECT_EQ(plain->items[1].color, 0x80FF8040u);
  EXPECT_EQ(plain->style & (kListMenuLockFlag | kListMenuDimFlag), 0u);
  EXPECT_EQ(locked->style & (kListMenuLockFlag | kListMenuDimFlag), kListMenuLockFlag | kListMenuDimFlag);
  EXPECT_EQ(locked->items[0].color, 0xFF102030u);
  EXPECT_EQ(later->style & (kListMenuLockFlag | kListMenuDimFlag), 0u);
  EXPECT_GE(services->resets, 1);
}

// A list whose owner rebuilds it while the menu is open: its new items keep their own colours, whatever
// row the dimmed ones stood in.
TEST_F(SysMenuSceneTest, DimmedColoursGoBackOnlyToTheItemsTheyWereTakenFrom) {
  auto list = MakeList(0, {0xFF102030u, 0xFF405060u});
  PushToplevelMenu(std::make_shared<messagebox_t>(false, "Q", nullptr, 4, nullptr));
  list->ClearItems();
  for (uint32_t colour : {0xFFA0B0C0u, 0xFFFFFFFFu}) {
    CListMenuItem fresh;
    fresh.text = "y";
    fresh.color = colour;
    list->AddItem(fresh);
  }
  CloseAllMenus();
  ASSERT_EQ(list->items.size(), 2u);
  EXPECT_EQ(list->items[0].color, 0xFFA0B0C0u);
  EXPECT_EQ(list->items[1].color, 0xFFFFFFFFu);
}

TEST_F(SysMenuSceneTest, SpritesAreHiddenAndStoppedAndComeBackAsTheyWere) {
  auto shownPlaying = std::make_shared<ISprite>();
  shownPlaying->Flags = SPRITE_VISIBLE | SPRITE_PLAYING | SPRITE_LOOP;
  auto hidden = std::make_shared<ISprite>();
  hidden->Flags = SPRITE_PLAYING;
  auto doomed = std::make_shared<ISprite>();
  doomed->Flags = SPRITE_VISIBLE;
  PushToplevelMenu(std::make_shared<messagebox_t>(false, "Q", nullptr, 0, nullptr));
  EXPECT_EQ(shownPlaying->Flags, SPRITE_LOOP);
  EXPECT_EQ(hidden->Flags, 0u);
  doomed.reset();
  // A new sprite may take the freed address; it is not the one that was saved.
  auto newcomer = std::make_shared<ISprite>();
  newcomer->Flags = SPRITE_FLIP_X;
  CloseAllMenus();
  EXPECT_EQ(shownPlaying->Flags, SPRITE_VISIBLE | SPRITE_PLAYING | SPRITE_LOOP);
  EXPECT_EQ(hidden->Flags, SPRITE_PLAYING);
  EXPECT_EQ(newcomer->Flags, SPRITE_FLIP_X);
}

}  // namespace
