// What a grid menu hands its item drawer: which cells and headers, in which
// state, under which clip rectangle.

#include "tests/menu/Menu2Fixture.h"

namespace {

using namespace menu2;
using namespace menu2test;

class GridDrawTest : public Menu2Test {
 protected:
  struct Call {
    int column, row;
    uint32_t state;
    RECT scissor;
  };
  std::shared_ptr<CMenu2> Make(float x, float y, float w, float h, int rows, bool rowHeaders) {
    const float pos[2] = {x, y}, size[2] = {w, h};
    auto m = make_menu(pos, size, nullptr);
    for (int i = 0; i < rows; ++i) m->AddItem(CMenu2Item(0, "cell"));
    if (rowHeaders) {
      m->SelectEditColumn(-1);
      for (int i = 0; i < 3; ++i) m->AddItem(CMenu2Item(0, "head"));
      m->SelectEditColumn(0);
    }
    m->ItemDraw = [this](const CMenu2&, const CMenu2Item::SDrawParam& p) {
      RECT s{};
      D3dapp->Device->GetScissorRect(&s);
      calls.push_back({p.column, p.row, p.state, s});
      if (onItem) onItem(p);
    };
    return m;
  }
  std::vector<Call> calls;
  std::function<void(const CMenu2Item::SDrawParam&)> onItem;
};

TEST_F(GridDrawTest, ABehindMenuDrawsInStateTwoAndTheFrontOneInStateZero) {
  auto behind = Make(0, 0, 100, 96, 2, false);
  auto front = Make(200, 0, 100, 96, 2, false);
  List().Raise(front.get());
  Frame();
  ASSERT_EQ(calls.size(), 8u);    // two groups: a mask pass and a draw pass
  EXPECT_EQ(calls[0].state, 2u);  // back to front: the menu behind first
  EXPECT_EQ(calls[3].state, 0u);
  EXPECT_EQ(calls[4].state, 2u);
  EXPECT_EQ(calls[7].state, 0u);
  EXPECT_EQ(behind->cursorLook.look->state, 2);
  EXPECT_EQ(CMenu2Item(0, "x").colors[2], 0xFF7F7F7Fu);
}

TEST_F(GridDrawTest, AnItemThatWidensTheClipIsFollowedByTheCellClipAgain) {
  D3dapp->Caps.RasterCaps |= D3DPRASTERCAPS_SCISSORTEST;
  auto m = Make(100, 50, 200, 96, 3, false);
  onItem = [](const CMenu2Item::SDrawParam& p) {
    if (p.row == 0) {
      p.clip->Apply(p.clip->current->rects[1]);
      p.clip->changed = true;
    }
  };
  Frame();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].scissor.left, 100);
  EXPECT_EQ(calls[0].scissor.right, 300);
  EXPECT_EQ(calls[1].scissor.left, 100);  // rectangle 0 again, not the full-width band
  EXPECT_EQ(calls[1].scissor.right, 300);
  uint32_t enabled = 1;
  D3dapp->Device->GetRenderState(D3DRS_SCISSORTESTENABLE, &enabled);
  EXPECT_EQ(enabled, 0u);  // restored after the menu
}

TEST_F(GridDrawTest, RowHeadersDrawOnlyFromAVisibleRowHeader) {
  auto m = Make(0, 0, 200, 48, 10, true);  // 2 rows shown; headers for rows 0-2
  Frame();
  auto headers = [&] {
    int n = 0;
    for (auto& c : calls) n += c.column == -1;
    return n;
  };
  EXPECT_EQ(headers(), 2);
  calls.clear();
  m->SetScroll(0, 5 * 24);
  Frame();
  EXPECT_EQ(headers(), 0);
  for (auto& c : calls) EXPECT_GE(c.row, 5);
}

}  // namespace
