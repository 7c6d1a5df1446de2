// How a grid menu reacts to input: navigation, wrapping, paging, the wheel,
// clicks, thumb drags, arrows, focus cycling, hover and balloons.

#include <array>
#include <functional>

#include "platform/dinput/KeyCodes.h"
#include "tests/menu/Menu2Fixture.h"

namespace {

using namespace menu2;
using namespace menu2test;
using namespace dinput;

/// A menu class of another screen, derived from the grid menu.
class SlotScreenMenu : public CMenu2 {
 public:
  using CMenu2::CMenu2;
};

class GridInputTest : public Menu2Test {
 protected:
  void SetUp() override {
    Menu2Test::SetUp();
    port->in.repeatDelay = 0.5;
    port->in.repeatInterval = 0.1;
    port->in.wheelStep = 60;
    port->in.wheelRest = 59;
  }
  void TearDown() override {
    menus.clear();
    Menu2Test::TearDown();
  }
  std::shared_ptr<CMenu2> Make(float x, float y, float w, float h, int rows, int columns = 1) {
    const float pos[2] = {x, y}, size[2] = {w, h};
    auto m = make_menu(pos, size, [this](CMenu2& menu, bool decided, const Cell* cell) {
      results.push_back({&menu, decided, cell ? *cell : Cell{-9, -9}});
    });
    m->SetColumnCount(uint32_t(columns));
    for (int c = 0; c < columns; ++c) {
      m->SelectEditColumn(c);
      for (int i = 0; i < rows; ++i)
        m->AddItem(CMenu2Item(0, ("item " + std::to_string(i)).c_str(), uint32_t(i)));
    }
    m->SelectEditColumn(0);
    menus.push_back(m);
    return m;
  }
  /// Draws twice so the menus take input.
  void Ready() {
    Frame();
    Frame();
  }
  void Wheel(int notches, double seconds) {
    port->in.wheel = -120 * notches;
    List().wheelAccumulator = 0;
    Frame(seconds);
    port->in.wheel = 0;
  }
  struct Result {
    CMenu2* menu;
    bool decided;
    Cell cell;
  };
  std::vector<Result> results;
  std::vector<std::shared_ptr<CMenu2>> menus;
};

TEST_F(GridInputTest, LeftAndRightPageInOneColumnAndMoveInTwo) {
  auto m = Make(100, 100, 200, 120, 20);  // 5 rows shown
  Ready();
  Tap(DIK_RIGHT);
  EXPECT_EQ(m->cursor(), (Cell{0, 5}));
  EXPECT_FLOAT_EQ(m->layout.appliedY, 5 * 24);
  Tap(DIK_LEFT);
  EXPECT_EQ(m->cursor(), (Cell{0, 0}));
  auto two = Make(100, 300, 200, 120, 20, 2);
  List().Raise(two.get());
  Ready();
  Tap(DIK_RIGHT);
  EXPECT_EQ(two->cursor(), (Cell{1, 0}));
  Tap(DIK_RIGHT);
  EXPECT_EQ(two->cursor(), (Cell{1, 0}));  // no horizontal wrap
  two->SetWrap(true, true);
  Tap(DIK_RIGHT);
  EXPECT_EQ(two->cursor(), (Cell{0, 0}));
  two->SetWrap(true, false);
  Tap(DIK_LEFT);
  EXPECT_EQ(two->cursor(), (Cell{0, 0}));
}

TEST_F(GridInputTest, PageDownKeepsTheCursorsScreenRow) {
  auto m = Make(100, 100, 200, 120, 20);
  Ready();
  Tap(DIK_DOWN);
  m->cursor();
  float screenY = m->cursorTransform.offsetY;
  Tap(DIK_NEXT);
  EXPECT_EQ(m->cursor(), (Cell{0, 6}));
  EXPECT_FLOAT_EQ(m->layout.appliedY, 5 * 24);
  EXPECT_FLOAT_EQ(m->cursorTransform.offsetY, screenY);
  Tap(DIK_END);
  EXPECT_EQ(m->cursor(), (Cell{0, 19}));
  Tap(DIK_HOME);
  EXPECT_EQ(m->cursor(), (Cell{0, 0}));
}

TEST_F(GridInputTest, WrapGoesRoundOnAPressButRepeatsStopAtTheEnd) {
  auto m = Make(100, 100, 200, 240, 4);
  m->SetWrap(true, false);
  Ready();
  Tap(DIK_UP);
  EXPECT_EQ(m->cursor(), (Cell{0, 3}));
  Tap(DIK_DOWN);
  EXPECT_EQ(m->cursor(), (Cell{0, 0}));
  m->SetCursor(Cell{0, 1}, false);
  port->in.keys[DIK_DOWN] = 0x80;
  Frame(0.01);  // press: row 2
  for (int i = 0; i < 10; ++i) Frame(0.1);
  EXPECT_EQ(m->cursor(), (Cell{0, 3}));
  port->in.keys[DIK_DOWN] = 0;
  Frame();
}

TEST_F(GridInputTest, WheelWrapPausesBetweenQuickSteps) {
  auto m = Make(100, 100, 200, 240, 4);
  m->SetWrap(true, false);
  Ready();
  m->SetCursor(Cell{0, 2}, false);
  Wheel(1, 0.05);
  EXPECT_EQ(m->cursor(), (Cell{0, 3}));
  Wheel(1, 0.1);
  EXPECT_EQ(m->cursor(), (Cell{0, 3}));  // would wrap too soon after the last step
  Wheel(1, 0.2);
  EXPECT_EQ(m->cursor(), (Cell{0, 3}));  // still a burst: the dropped step counts
  Wheel(1, 0.4);
  EXPECT_EQ(m->cursor(), (Cell{0, 0}));
  // A wheel step moves the mouse pointer onto the cursor (not a pointer-driven move).
  EXPECT_FALSE(port->placed.empty());
}

TEST_F(GridInputTest, PressAndReleaseOnTheCursorCellDecides) {
  auto m = Make(100, 100, 200, 240, 5);
  Ready();
  PointerTo(150, 100 + 2 * 24 + 12);  // hover moves the cursor to row 2
  EXPECT_EQ(m->cursor(), (Cell{0, 2}));
  EXPECT_TRUE(List().hover);
  Button(0, true);
  Button(0, false);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].decided);
  EXPECT_EQ(results[0].cell, (Cell{0, 2}));
  // Press on one cell, release on another: nothing.
  Button(0, true);
  PointerTo(150, 100 + 4 * 24 + 12);
  Button(0, false);
  EXPECT_EQ(results.size(), 1u);
  // A right release anywhere cancels with no cell.
  PointerTo(900, 500);
  Button(1, true);
  Button(1, false);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[1].decided);
  EXPECT_EQ(results[1].cell, (Cell{-9, -9}));
}

// A click decides the cell under the pointer, whatever moved the cursor, the pointer or the page before it:
// the cursor set elsewhere while the pointer rested (a key's page change does so), the pointer placed on
// another cell by the menu and moved back, or a plain move. (A key that moves the cursor puts the pointer on
// it, so a click after it lands there.)
TEST_F(GridInputTest, AClickDecidesTheCellUnderThePointerWhateverCameBefore) {
  struct Case {
    const char* what;
    std::function<void(CMenu2&)> before;
  } cases[] = {
      {"the pointer moved there", [](CMenu2&) {}},
      {"the cursor set elsewhere (a page change), the pointer still", [](CMenu2& m) { m.SetCursorXY(0, 4, false); }},
      {"the cursor set on the next row", [](CMenu2& m) { m.SetCursorXY(0, 3, false); }},
      {"the menu placed the pointer on its cursor, then it came back",
       [this](CMenu2& m) {
         m.SetCursorXY(0, 0, false);
         PointerTo(150, 100 + 12);
         PointerTo(150, 100 + 2 * 24 + 12);
       }},
  };
  for (const Case& c : cases) {
    results.clear();
    menus.clear();
    auto m = Make(100, 100, 200, 240, 5);
    Ready();
    PointerTo(150, 100 + 2 * 24 + 12);
    c.before(*m);
    Button(0, true);
    Button(0, false);
    ASSERT_EQ(results.size(), 1u) << c.what;
    EXPECT_TRUE(results[0].decided) << c.what;
    EXPECT_EQ(results[0].cell, (Cell{0, 2})) << c.what;
    PointerTo(900, 500);
  }
}

TEST_F(GridInputTest, KeysDecideAndCancelWithTheirCells) {
  auto m = Make(100, 100, 200, 240, 5);
  Ready();
  Tap(DIK_DOWN);
  Tap(DIK_RETURN);
  Tap(DIK_ESCAPE);
  m->cancelWithoutCell = false;
  m->decideWithoutCell = true;
  Tap(DIK_ESCAPE);
  Tap(DIK_RETURN);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].cell, (Cell{0, 1}));
  EXPECT_EQ(results[1].cell, (Cell{-9, -9}));
  EXPECT_EQ(results[2].cell, (Cell{0, 1}));
  EXPECT_EQ(results[3].cell, (Cell{-9, -9}));
  // Decide never repeats.
  port->in.keys[DIK_RETURN] = 0x80;
  for (int i = 0; i < 10; ++i) Frame(0.1);
  port->in.keys[DIK_RETURN] = 0;
  Frame();
  EXPECT_EQ(results.size(), 5u);
}

TEST_F(GridInputTest, ThumbDragMovesNinetyRowsAndSnapsBackFarFromTheBar) {
  auto m = Make(100, 100, 200, 240, 100);  // 10 rows shown
  Ready();
  ASSERT_TRUE(m->vBarVisible);
  auto& bar = m->bars[0];
  FRect thumb = bar.look->ThumbRect(bar.transform);
  const int32_t bx = int32_t((thumb.left + thumb.right) / 2), by = int32_t(thumb.top + 5);
  PointerTo(bx, by);
  const float probe[2] = {float(bx), float(by)};
  Cell hitAt = m->HitTest(probe, false);
  ASSERT_EQ(hitAt, (Cell{hit::kThumb, 0}));
  Button(0, true);
  const float usable = bar.look->length * bar.transform.scale * (1 - bar.look->thumbRatio);
  PointerTo(bx, by + int32_t(usable + 0.5f));
  EXPECT_EQ(m->cursor(), (Cell{0, 90}));
  EXPECT_FLOAT_EQ(m->layout.appliedY, 90 * 24);
  PointerTo(bx + 97, by + int32_t(usable + 0.5f));
  EXPECT_EQ(m->cursor(), (Cell{0, 0}));
  EXPECT_FLOAT_EQ(m->layout.appliedY, 0);
  PointerTo(bx + 90, by + int32_t(usable / 2));
  EXPECT_EQ(m->cursor(), (Cell{0, 45}));
  Button(0, false);
  EXPECT_EQ(m->press, nullptr);
  EXPECT_TRUE(results.empty());
}

TEST_F(GridInputTest, ClickOnTheTrackPagesAndHeldArrowRepeats) {
  WriteFramePictures();
  auto m = Make(100, 100, 200, 240, 100);
  Ready();
  ASSERT_TRUE(m->arrowVisible[2]);  // down
  auto& down = m->arrows[2];
  FRect r = down.look->GetRect(down.transform);
  ASSERT_GT(r.right - r.left, 0);
  PointerTo(int32_t((r.left + r.right) / 2), int32_t((r.top + r.bottom) / 2));
  port->in.mouseButtons[0] = 0x80;
  Frame(0.01);
  EXPECT_EQ(m->cursor(), (Cell{0, 1}));
  Frame(0.3);
  EXPECT_EQ(m->cursor(), (Cell{0, 1}));
  Frame(0.25);  // the delay has passed: one repeat
  EXPECT_EQ(m->cursor(), (Cell{0, 2}));
  Frame(0.1);
  EXPECT_EQ(m->cursor(), (Cell{0, 3}));
  port->in.mouseButtons[0] = 0;
  Frame();
  EXPECT_TRUE(results.empty());
  // The track after the thumb pages down.
  auto& bar = m->bars[0];
  FRect after = bar.look->AfterThumbRect(bar.transform);
  PointerTo(int32_t((after.left + after.right) / 2), int32_t(after.bottom - 3));
  Button(0, true);
  Button(0, false);
  EXPECT_EQ(m->cursor(), (Cell{0, 13}));
  RemoveFramePictures();
}

TEST_F(GridInputTest, TabCyclesTheGroupsMenusByIdIncludingDerivedOnes) {
  auto a = Make(0, 0, 100, 100, 3);
  auto b = Make(200, 0, 100, 100, 3);
  const float pos[2] = {400, 0}, size[2] = {100, 100};
  auto c = std::make_shared<SlotScreenMenu>(pos, size, nullptr);
  c->AddItem(CMenu2Item(0, "slot"));
  menus.push_back(c);
  Ready();
  EXPECT_EQ(List().focused, c.get());
  Tap(DIK_TAB);
  EXPECT_EQ(List().focused, a.get());
  Tap(DIK_TAB);
  EXPECT_EQ(List().focused, b.get());
  Tap(DIK_TAB);
  EXPECT_EQ(List().focused, c.get());  // the derived menu takes part
  port->in.keys[DIK_LSHIFT] = 0x80;
  Tap(DIK_TAB);
  EXPECT_EQ(List().focused, b.get());
  port->in.keys[DIK_LSHIFT] = 0;
  ASSERT_FALSE(port->placed.empty());
  EXPECT_EQ(port->placed.back(), (std::pair<int32_t, int32_t>{292, 12}));  // 8 inside b's cursor cell
  // Alone in its group, a menu focuses itself.
  List().Raise(a.get());
  EXPECT_EQ(List().FocusNext(a.get()), a.get());
}

TEST_F(GridInputTest, AMenuBehindInItsGroupComesForwardUnderThePointer) {
  auto a = Make(0, 0, 100, 100, 3);
  auto b = Make(200, 0, 100, 100, 3);
  Ready();
  EXPECT_EQ(List().focused, b.get());
  PointerTo(50, 30);
  List().TopGroup();
  EXPECT_EQ(List().focused, a.get());
  EXPECT_EQ(a->cursor(), (Cell{0, 1}));
}

// The pointer comes over a menu behind in its group and presses in the same frame (a quick move and click,
// or a press after a key took the focus elsewhere): the press is that menu's, so the click decides there.
TEST_F(GridInputTest, APressInTheFrameThePointerCameOverAMenuBehindIsThatMenus) {
  for (bool moved : {true, false}) {
    results.clear();
    menus.clear();
    auto a = Make(0, 0, 100, 100, 3);
    auto b = Make(200, 0, 100, 100, 3);
    Ready();
    if (!moved) {
      PointerTo(50, 30);
      // A key's page change, say, gives the focus back to b; the pointer rests on a.
      List().BringToFront(b.get());
      List().RefreshFocus();
      Frame();
    }
    ASSERT_EQ(List().focused, b.get()) << moved;
    port->px = 50;
    port->py = 30;
    port->programPlaced = false;
    port->in.mouseButtons[0] = 0x80;
    Frame();
    Button(0, false);
    ASSERT_EQ(results.size(), 1u) << moved;
    EXPECT_EQ(results[0].menu, a.get()) << moved;
    EXPECT_EQ(results[0].cell, (Cell{0, 1})) << moved;
    PointerTo(900, 500);
  }
}

TEST_F(GridInputTest, InputFilterRemapsAndUnmappedCodesAreStillConsumed) {
  auto m = Make(0, 0, 100, 240, 5);
  auto behind = std::make_shared<TestWidget>();
  List().Raise(m.get());
  m->InputFilter = [](CMenu2&, Input_ID id, bool, bool) {
    if (id == kInputUp) return kInputDown;
    if (id == kInputDecide) return kInputPointer;  // no action
    return kInputNone;
  };
  Ready();
  Tap(DIK_UP);
  EXPECT_EQ(m->cursor(), (Cell{0, 1}));
  Tap(DIK_RETURN);
  EXPECT_TRUE(results.empty());
}

TEST_F(GridInputTest, CallbacksMayDropTheirOwnMenu) {
  auto m = Make(0, 0, 100, 240, 5);
  std::weak_ptr<CMenu2> weak = m;
  m->OnResult = [&](CMenu2&, bool, const Cell*) { menus.clear(); };
  m->OnCursorMoved = [&](CMenu2&, const Cell&) {};
  m.reset();
  Ready();
  Tap(DIK_RETURN);
  EXPECT_TRUE(weak.expired());
  Tap(DIK_DOWN);  // nothing left to take it
}

TEST_F(GridInputTest, ScrollBarsAndArrowsShowOnlyWhenTheViewScrolls) {
  auto fits = Make(0, 0, 100, 240, 3);
  auto scrolls = Make(200, 0, 100, 96, 10);
  scrolls->SetWrap(true, false);
  Ready();
  fits->UpdateDecorations();
  EXPECT_FALSE(fits->vBarVisible);
  EXPECT_FALSE(fits->hBarVisible);
  for (bool a : fits->arrowVisible) EXPECT_FALSE(a);
  EXPECT_TRUE(scrolls->vBarVisible);
  EXPECT_TRUE(scrolls->arrowVisible[0]);  // up shows with down under wrap
  EXPECT_TRUE(scrolls->arrowVisible[2]);
  List().Raise(fits.get());
  Frame();
  EXPECT_FALSE(scrolls->arrowVisible[0]);  // behind the front group
  EXPECT_FALSE(scrolls->arrowVisible[2]);
}

TEST_F(GridInputTest, RowHeadersOnlyGiveEmptyCellsAndTheBandIsOutside) {
  auto m = Make(0, 0, 100, 100, 0);
  m->SelectEditColumn(-1);
  m->AddItem(CMenu2Item(0, "header"));
  Ready();
  const float cell[2] = {60, 10}, band[2] = {10, 10};
  EXPECT_EQ(m->HitTest(cell, true), (Cell{0, 0}));
  EXPECT_EQ(m->item_at(Cell{0, 0}), nullptr);
  EXPECT_EQ(m->HitTest(band, true).x, hit::kOutside);
}

TEST_F(GridInputTest, ItemBalloonFollowsThePointerAndCloses) {
  auto m = Make(100, 100, 200, 240, 0);
  m->AddItem(CMenu2Item(0, "a", 0, "tip a"));
  m->AddItem(CMenu2Item(0, "b"));
  WritePicture("balloon", 32, 32, [](int, int) { return 0xFFFFFFF0u; });
  GetMenuSettings().balloonTime = 0;
  Ready();
  PointerTo(150, 112);
  EXPECT_NE(m->balloonRef.id, 0u);
  Frame();
  EXPECT_NE(List().balloon, nullptr);
  EXPECT_EQ(List().balloonOwner, m->balloonRef.id);
  PointerTo(150, 136);  // item b has no balloon text
  EXPECT_EQ(m->balloonRef.id, 0u);
  EXPECT_EQ(List().balloon, nullptr);
}

TEST_F(GridInputTest, MoveMouseToCursorGlidesUnlessForced) {
  auto m = Make(100, 100, 200, 240, 5);
  Ready();
  port->placed.clear();
  port->glided.clear();
  m->MoveMouseToCursor(false, true);
  ASSERT_EQ(port->glided.size(), 1u);
  EXPECT_EQ(port->glided[0], (std::pair<int32_t, int32_t>{292, 112}));
  port->autoMove = false;
  m->MoveMouseToCursor(false, false);
  EXPECT_EQ(port->glided.size(), 1u);
  EXPECT_TRUE(port->placed.empty());
  m->MoveMouseToCursor(false, true);
  EXPECT_EQ(port->placed.size(), 1u);
}

}  // namespace
