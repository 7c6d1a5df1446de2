// The list menus and balloons behind the frame step's seams: one frame step
// lets the active menu take its key, draws the menus and then the balloons,
// and the window-message hook reaches the pointer step.

#include "app/FrameServices.h"
#include "app/FrameStep.h"
#include "menu/ListMenuFrameService.h"
#include "platform/dinput/KeyCodes.h"
#include "tests/menu/MenuDraws.h"
#include "tests/menu/MenuFixture.h"

namespace {

class ListMenuFrameServiceTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    ResetFrameServices();
    ResetFrameState();
    InstallListMenuFrameServices();
    CListMenu::SetDefaultFrame(WriteFrameImages().c_str());
    WriteBalloonImage();
    D3dapp->Device->BeginScene();
  }
  void TearDown() override {
    ResetFrameServices();
    ResetFrameState();
    MenuTest::TearDown();
  }
};

TEST_F(ListMenuFrameServiceTest, AFrameStepUpdatesAndDrawsMenusThenBalloons) {
  Recorder r;
  auto menu = MakeMenu(r, 3);
  menu->Activate();
  auto balloon = CBalloon::New(600, 300, 20, 20);
  ASSERT_NE(balloon, nullptr);
  balloon->flags |= balloon_flag::kDrawn;  // drawn by its owner in the previous frame
  D3dapp->Device->DrawRecords().clear();
  Key(dinput::DIK_DOWN, true);
  FrameStep(1);
  EXPECT_EQ(menu->cursor, 1);
  EXPECT_TRUE(menu->style & list_style::kDrawn);
  auto quads = DrawnQuads();
  EXPECT_FALSE(QuadsOf(quads, menu->frame[CListMenu::kBackground].get()).empty());
  auto balloonQuads = QuadsOf(quads, balloon->image.get());
  EXPECT_EQ(balloonQuads.size(), 10u) << "the drawn mark was cleared before drawing";
  // Balloons come after the menus.
  EXPECT_EQ(quads.back().texture, balloon->image->texture_.get());
}

// The list menus are the top screen while one of them is active, shown and not inert: the presses of a poll
// whose frame found one so are theirs, taken with the poll, even when that menu closed on them (Escape over a
// screen over a battle is not the battle's too); the next poll is the scene's again.
TEST_F(ListMenuFrameServiceTest, TheMenusHoldThePollWhileOneTakesKeys) {
  FrameLayer& menus = *GetFrameServices().listMenus;
  struct Case {
    const char* what;
    uint32_t style;
    bool active, took;
  } cases[] = {
      {"no menu active", 0, false, false},
      {"an active menu", 0, true, true},
      {"an active menu without a cursor (a message box)", list_style::kNoCursor, true, true},
      {"an active hidden menu", list_style::kHidden, true, false},
      {"an active inert menu (under the system menu)", list_style::kInert, true, false},
  };
  for (const Case& c : cases) {
    Recorder r;
    auto menu = MakeMenu(r, 3);
    menu->style |= c.style;
    if (c.active) menu->Activate();
    CountPoll();
    Key(dinput::DIK_RETURN, true);
    FrameStep(1);
    EXPECT_EQ(menus.TakesInput(), c.took) << c.what;
    EXPECT_EQ(DIapp->PollTaken(), c.took) << c.what;
    EXPECT_EQ(DIapp->TakePress(PressKind::kKey, dinput::DIK_RETURN), !c.took)
        << c.what << ": the press, read below the menus";
    Key(dinput::DIK_RETURN, false);
    CListMenu::DestroyAll();
  }

  Recorder r;
  auto menu = MakeMenu(r, 3);
  r.hook = [](CListMenu* m, int code, intptr_t) {
    if (code == list_notify::kCancel) CListMenu::Delete(m);
  };
  menu->Activate();
  menu.reset();
  CountPoll();
  Key(dinput::DIK_ESCAPE, true);
  FrameStep(1);
  EXPECT_TRUE(r.Of(list_notify::kCancel).size() == 1u);
  EXPECT_FALSE(menus.TakesInput()) << "the menu is gone";
  EXPECT_TRUE(DIapp->PollTaken()) << "the Escape that closed it was its own";
  EXPECT_FALSE(DIapp->TakePress(PressKind::kKey, dinput::DIK_ESCAPE)) << "the Escape that closed it, read below";
  FrameStep(0);
  EXPECT_FALSE(DIapp->TakePress(PressKind::kKey, dinput::DIK_ESCAPE)) << "the same Escape, read in a repaint";
  Key(dinput::DIK_ESCAPE, false);
  CountPoll();
  FrameStep(1);
  EXPECT_FALSE(DIapp->PollTaken());
}

// The screen that takes the input is drawn over the others: the widgets come after the list menus (the
// system menu over dimmed lists), unless a list menu takes the input (a game menu over a battle's boxes).
TEST_F(ListMenuFrameServiceTest, TheScreenThatTakesTheInputIsDrawnLast) {
  struct Widgets : FrameWidgets {
    size_t drawnAfter = 0;
    void Draw() override { drawnAfter = D3dapp->Device->DrawRecords().size(); }
  };
  auto widgets = std::make_shared<Widgets>();
  GetFrameServices().widgets = widgets;
  for (bool active : {true, false}) {
    Recorder r;
    auto menu = MakeMenu(r, 3);
    if (active) menu->Activate();
    D3dapp->Device->DrawRecords().clear();
    FrameStep(1);
    ASSERT_FALSE(QuadsOf(DrawnQuads(), menu->frame[CListMenu::kBackground].get()).empty()) << active;
    if (active)
      EXPECT_EQ(widgets->drawnAfter, 0u) << "the widgets come first, under the active menu";
    else
      EXPECT_EQ(widgets->drawnAfter, D3dapp->Device->DrawRecords().size()) << "the widgets come last";
    CListMenu::DestroyAll();
  }
}

TEST_F(ListMenuFrameServiceTest, TheMessageHookFollowsThePointerAndReleasesTheDefaultFrameAtDestroy) {
  Recorder a, b;
  auto first = MakeMenu(a, 2, list_style::kNoInputBlock, 100, 100, 80, 48);
  auto second = MakeMenu(b, 2, list_style::kNoInputBlock, 300, 100, 80, 48);
  first->Activate();
  host_->pointer = win32::POINT{320, 130};
  GetFrameServices().listMenus->OnWindowMessage(nullptr, 0x0200, 0, 0);
  EXPECT_EQ(CListMenu::Active(), second.get());
  EXPECT_EQ(second->cursor, 1);
  GetFrameServices().listMenus->OnWindowMessage(nullptr, 0x0002, 0, 0);
  for (auto& t : ListMenus().defaultFrame) EXPECT_FALSE(t);
  EXPECT_TRUE(first->frame[0]) << "menus keep the textures they hold";
}

}  // namespace
