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
