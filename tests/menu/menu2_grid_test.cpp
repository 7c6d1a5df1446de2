// The grid menu's structure: items, layout, scrolling, the cursor and fitting.

#include <cmath>

#include "app/dx/D3DFont.h"
#include "tests/menu/Menu2Fixture.h"

namespace {

using namespace menu2;
using namespace menu2test;

// Fixture for tests that build a menu and read its state directly. Few of them draw a frame, so a
// test must itself call GetLayout() or cursor() before it reads values those calls bring up to
// date.
class GridTest : public Menu2Test {
 protected:
  // The caller must hold the returned pointer: dropping the last one destroys the menu and takes
  // it out of the list, as the destruction test at the end shows.
  std::shared_ptr<CMenu2> Make(float x, float y, float w, float h) {
    const float pos[2] = {x, y}, size[2] = {w, h};
    return make_menu(pos, size, [this](CMenu2&, bool decided, const Cell* cell) {
      // A result without a cell is stored as (-9, -9), which no column or row header uses, so it
      // can't be mistaken for a real position.
      results.push_back({decided, cell ? *cell : Cell{-9, -9}});
    });
  }
  // Rows go to whichever column is selected for editing, -1 being the row headers. Each item's
  // user value is its row index, so a test can tell from get_user() which row it was given.
  static void AddRows(CMenu2& m, int n, uint32_t flags = 0) {
    for (int i = 0; i < n; ++i)
      m.AddItem(CMenu2Item(flags, ("item " + std::to_string(i)).c_str(), uint32_t(i)));
  }
  struct Result {
    bool decided;
    Cell cell;
  };
  std::vector<Result> results;
};

TEST_F(GridTest, PackColorClampsAsUnsigned) {
  EXPECT_EQ(pack_color(127, 127, 127, 255), 0xFF7F7F7Fu);
  // 300 clamps to 0xFF, and -1 read as unsigned is huge, so it clamps to 0xFF as well, not to 0.
  // With alpha 16 on top this gives 0x10FF00FF.
  EXPECT_EQ(pack_color(300, 0, -1, 16), 0x10FF00FFu);
  EXPECT_EQ(kDefaultItemColors[2], 0xFF7F7F7Fu);
  auto item = CMenu2Item::CMenu2Item_color(0, "x", 0x80FF4020u);
  EXPECT_EQ(item.colors[0], 0x80FF4020u);
  // Colour 2 is the given colour with red, green and blue halved and alpha kept: FF, 40, 20 become
  // 7F, 20, 10 under the same 80.
  EXPECT_EQ(item.colors[2], 0x807F2010u);
}

TEST_F(GridTest, ItemsAreMovedAndTheirVersionStartsAgain) {
  CMenu2Item a(0x8, "text", 7, "tip");
  a.SetText("other");
  EXPECT_EQ(a.version, 2u);
  CMenu2Item b(std::move(a));
  EXPECT_EQ(b.text, "other");
  EXPECT_EQ(b.balloon, "tip");
  EXPECT_EQ(b.get_user(), 7u);
  // The version belongs to the object and not to its content: the text moves over, but the new
  // item counts from 1 and the emptied one goes back from 2 to 1.
  EXPECT_EQ(b.version, 1u);
  EXPECT_EQ(a.version, 1u);
  CMenu2Item c(0, nullptr);
  EXPECT_EQ(c.text, "");
}

TEST_F(GridTest, ColumnsHeadersAndTheEditColumn) {
  auto m = Make(0, 0, 300, 200);
  EXPECT_EQ(m->columns.size(), 1u);
  EXPECT_TRUE(m->SetColumnCount(3));
  m->SelectEditColumn(2);
  EXPECT_EQ(m->editColumn, 2);
  EXPECT_FALSE(m->SetColumnCount(2));  // would drop the edit column
  EXPECT_EQ(m->columns.size(), 3u);
  m->SelectEditColumn(5);  // refused
  EXPECT_EQ(m->editColumn, 2);
  EXPECT_FALSE(m->SetColumnHeader(CMenu2Item(0, "h"), 3));
  EXPECT_TRUE(m->SetColumnHeader(CMenu2Item(0, "h"), 1));
  AddRows(*m, 2);
  m->SelectEditColumn(-1);
  AddRows(*m, 4);
  // The row count is that of the longest column, row headers included: 4 headers against 2 items
  // in column 2. Cells past the end of a shorter column have no item, hence the null at (2, 2).
  EXPECT_EQ(m->GetRowCount(), 4u);
  EXPECT_EQ(m->item_at(Cell{2, 1})->get_user(), 1u);
  EXPECT_EQ(m->item_at(Cell{-1, 3})->get_user(), 3u);
  EXPECT_EQ(m->item_at(Cell{2, 2}), nullptr);
  EXPECT_EQ(m->item_at(Cell{3, 0}), nullptr);
  // The items walked are the edit column's: the row headers, then column 2 once it is selected.
  EXPECT_EQ(m->ItemsEnd() - m->ItemsBegin(), 4);
  EXPECT_EQ(&*m->ItemsBegin(), m->item_at(Cell{-1, 0}));
  m->SelectEditColumn(2);
  EXPECT_EQ(m->ItemsEnd() - m->ItemsBegin(), 2);
  EXPECT_EQ(&*m->ItemsBegin(), m->item_at(Cell{2, 0}));
  EXPECT_EQ(&*(m->ItemsEnd() - 1), m->item_at(Cell{2, 1}));
  m->SelectEditColumn(-1);
  m->ClearAll();
  EXPECT_EQ(m->GetRowCount(), 0u);
  EXPECT_EQ(m->columns[1].header.text, "");
  // Clearing empties the items and header texts but leaves the edit column selected.
  EXPECT_EQ(m->editColumn, -1);
  EXPECT_EQ(m->SetColumnCount(0), true);  // the edit column is the row headers
  // A request for no columns is accepted, yet one column always remains.
  EXPECT_EQ(m->columns.size(), 1u);
}

// Expected sizes come from sharing the menu's width. With row headers the band counts as one more
// column: 300 / (3 + 1) = 75, leaving 225 for the view. Without them, 300 / 3 = 100. A requested
// cell size replaces the share, and the view still keeps the full 300 although two columns of 50
// fill only 100.
TEST_F(GridTest, LayoutCases) {
  struct Case {
    const char* name;
    float w, h;
    int columns;
    bool rowHeaderText, columnHeaderText;
    float cellW, cellH;  // requested
    float expectCellW, expectBand, expectRow, expectHeaderBand, expectViewW;
  };
  const std::vector<Case> cases = {
      {"row headers share the width", 300, 200, 3, true, false, 0, 0, 75, 75, 24, 0, 225},
      {"no row-header text", 300, 200, 3, false, false, 0, 0, 100, 0, 24, 0, 300},
      {"column headers take a row", 300, 200, 1, false, true, 0, 0, 300, 0, 24, 24, 300},
      {"requested cell size", 300, 200, 2, false, false, 50, 30, 50, 0, 30, 0, 300},
  };
  for (const auto& c : cases) {
    auto m = Make(10, 20, c.w, c.h);
    m->SetColumnCount(uint32_t(c.columns));
    // A cell width of 0 in the table means no request, so the menu works out the size itself.
    if (c.cellW > 0) m->SetCellSize(c.cellW, c.cellH);
    for (int col = 0; col < c.columns; ++col) {
      m->SelectEditColumn(col);
      AddRows(*m, 3);
      if (c.columnHeaderText) m->SetColumnHeader(CMenu2Item(0, "head"), col);
    }
    m->SelectEditColumn(-1);
    // Row header items are added in every case, so the cases differ only in their text: headers
    // with empty text take no band.
    for (int r = 0; r < 3; ++r) m->AddItem(CMenu2Item(0, c.rowHeaderText ? "row" : ""));
    m->GetLayout();
    EXPECT_FLOAT_EQ(m->cellWidth, c.expectCellW) << c.name;
    EXPECT_FLOAT_EQ(m->bandWidth, c.expectBand) << c.name;
    EXPECT_FLOAT_EQ(m->rowHeight, c.expectRow) << c.name;
    EXPECT_FLOAT_EQ(m->bandHeight, c.expectHeaderBand) << c.name;
    EXPECT_FLOAT_EQ(m->viewWidth, c.expectViewW) << c.name;
    EXPECT_FLOAT_EQ(m->cellArea.left, 10 + c.expectBand) << c.name;
    EXPECT_FLOAT_EQ(m->cellArea.top, 20 + c.expectHeaderBand) << c.name;
  }
}

TEST_F(GridTest, OnlyRowHeadersGiveABandAndNoCells) {
  auto m = Make(0, 0, 200, 100);
  m->SelectEditColumn(-1);
  AddRows(*m, 3);
  EXPECT_EQ(m->GetRowCount(), 3u);
  m->GetLayout();
  // The default column still claims its share though it has no items: 200 / 2 = 100.
  EXPECT_FLOAT_EQ(m->bandWidth, 100);
  EXPECT_EQ(m->item_at(Cell{0, 0}), nullptr);
}

// Ten rows of 24 make 240, and 96 are shown, so the furthest scroll is 144, or 6 rows. The target
// keeps the clamped request, while the applied position is rounded to a whole row: 1.4 rows gives
// 24 and 1.5 rows gives 48.
TEST_F(GridTest, ScrollingClampsAndSnapsToRows) {
  auto m = Make(0, 0, 100, 96);  // 4 rows of 24
  AddRows(*m, 10);
  int scrolled = 0;
  m->OnScrolled = [&](CMenu2&, const float*, const float*) { ++scrolled; };
  m->GetLayout();
  EXPECT_TRUE(m->canScrollV);
  EXPECT_TRUE(m->SetScroll(0, 1000));
  EXPECT_FLOAT_EQ(m->layout.targetY, 6 * 24);
  EXPECT_FLOAT_EQ(m->layout.appliedY, 6 * 24);
  EXPECT_EQ(scrolled, 1);
  EXPECT_FALSE(m->SetScroll(0, 1000));  // the same target
  EXPECT_EQ(scrolled, 1);
  m->SetScroll(0, 1.4f * 24);
  EXPECT_FLOAT_EQ(m->layout.appliedY, 24);
  m->SetScroll(0, 1.45f * 24);  // a new target, the same applied position: still reported
  EXPECT_EQ(scrolled, 3);
  EXPECT_FLOAT_EQ(m->layout.appliedY, 24);
  m->SetScroll(0, 1.5f * 24);
  EXPECT_FLOAT_EQ(m->layout.appliedY, 48);
  m->SetScroll(0, -5);
  EXPECT_FLOAT_EQ(m->layout.targetY, 0);
  EXPECT_FALSE(m->canScrollH);
  m->SetScroll(50, 0);
  // The single column fits the width, so the horizontal range is zero and the request for 50
  // clamps to 0.
  EXPECT_FLOAT_EQ(m->layout.targetX, 0);
}

TEST_F(GridTest, ScrollIntoViewBringsTheCursorRowIn) {
  auto m = Make(0, 0, 100, 96);
  AddRows(*m, 10);
  EXPECT_TRUE(m->SetCursor(Cell{0, 7}, true));
  m->GetLayout();
  // The view moves only as far as needed: row 7 becomes the last of the four shown, so row 4 is
  // first. Going back up, row 1 becomes the first one shown.
  EXPECT_FLOAT_EQ(m->layout.appliedY, 4 * 24);  // rows 4-7 shown
  EXPECT_EQ(m->firstRow, 4);
  EXPECT_TRUE(m->SetCursor(Cell{0, 1}, true));
  m->GetLayout();
  EXPECT_FLOAT_EQ(m->layout.appliedY, 24);
  EXPECT_EQ(m->previousCursor, (Cell{0, 7}));
}

// Flag 8 marks an item the cursor can't rest on. The search goes on downwards and turns back up
// when it runs out of rows. The test reads the stored cursor_, so it sees what SetCursor itself
// left there.
TEST_F(GridTest, SetCursorSkipsUnselectableItems) {
  auto m = Make(0, 0, 100, 400);
  for (uint32_t flags : {0u, 0u, 8u, 0u, 8u}) m->AddItem(CMenu2Item(flags, "x"));
  std::vector<Cell> moved;
  m->OnCursorMoved = [&](CMenu2&, const Cell& c) { moved.push_back(c); };
  EXPECT_TRUE(m->SetCursor(Cell{0, 2}, false));  // down from 0 past the unselectable row 2
  EXPECT_EQ(m->cursor_, (Cell{0, 3}));
  EXPECT_FALSE(m->SetCursor(Cell{0, 3}, false));
  EXPECT_TRUE(m->SetCursor(Cell{0, 0}, false));
  EXPECT_TRUE(m->SetCursor(Cell{0, 4}, false));  // the last row is unselectable: back up
  EXPECT_EQ(m->cursor_, (Cell{0, 3}));
  EXPECT_TRUE(m->SetCursor(Cell{0, 0}, false));
  EXPECT_TRUE(m->SetCursor(Cell{0, 99}, false));  // clamped to the last row, then back up
  EXPECT_EQ(m->cursor_, (Cell{0, 3}));
  // Only real moves are reported: five calls ended on a different cell, and the one that asked for
  // the current cell did not count.
  EXPECT_EQ(moved.size(), 5u);
  auto all = Make(0, 0, 100, 100);
  AddRows(*all, 3, 8u);
  // With no selectable row the move fails and the cursor stays where it was.
  EXPECT_FALSE(all->SetCursor(Cell{0, 1}, false));
  EXPECT_EQ(all->cursor_, (Cell{0, 0}));
}

TEST_F(GridTest, AnItemThatBecameUnselectableSendsTheCursorDown) {
  auto m = Make(0, 0, 100, 400);
  AddRows(*m, 4);
  m->SetCursor(Cell{0, 1}, false);
  m->item_at(Cell{0, 1})->flags |= 8;
  // The flag was changed behind the menu's back, so the test must mark the cursor dirty by hand;
  // the next cursor() call then finds a new row.
  m->dirty |= CMenu2::kDirtyCursor;
  EXPECT_EQ(m->cursor(), (Cell{0, 2}));
}

// FitMarker as a size fits the menu to its items, and as a position centres it on the 1024 by 576
// screen. Adding 0.5 and truncating rounds to whole pixels: (576 - 120) / 2 gives y = 228.
TEST_F(GridTest, FitMarkerSizesAndCentres) {
  const float pos[2] = {FitMarker, FitMarker}, size[2] = {FitMarker, FitMarker};
  auto m = make_menu(pos, size, nullptr);
  AddRows(*m, 5);
  m->AutoSize();
  auto font = m->Font();
  ASSERT_NE(font, nullptr);
  win32::SIZE widest{};
  font->MeasureText(&widest, "item 4");
  EXPECT_FLOAT_EQ(m->width, std::trunc(float(widest.cx) + 0.5f));
  EXPECT_FLOAT_EQ(m->height, 5 * 24);
  EXPECT_FLOAT_EQ(m->x, std::trunc((1024 - m->width) * 0.5f + 0.5f));
  EXPECT_FLOAT_EQ(m->y, std::trunc((576 - 120) * 0.5f + 0.5f));
  AddRows(*m, 1);
  m->AutoSize();
  EXPECT_FLOAT_EQ(m->height, 6 * 24);  // fitting stays on
}

TEST_F(GridTest, VisibleCountAndCellRects) {
  auto m = Make(100, 50, 200, 100);
  m->SetColumnCount(4);
  m->SetCellSize(50, 20);
  for (int c = 0; c < 4; ++c) {
    m->SelectEditColumn(c);
    AddRows(*m, 20);
  }
  EXPECT_EQ(m->VisibleCount(), (GridT<int, int>{4, 5}));
  FRect r = m->CellRect(Cell{1, 2});
  // Left is 100 + 1 * 50 and top is 50 + 2 * 20; right and bottom add one cell of 50 by 20.
  EXPECT_EQ(r, (FRect{150, 90, 200, 110}));
  m->SetScroll(0, 40);
  m->GetLayout();
  FRect v;
  // Scrolling by 40 hides two rows of 20, so row 0 has no visible rectangle and row 2 now starts
  // at the menu's top, 50.
  EXPECT_FALSE(m->VisibleCellRect(Cell{0, 0}, &v));
  EXPECT_TRUE(m->VisibleCellRect(Cell{0, 2}, &v));
  EXPECT_EQ(v, (FRect{100, 50, 150, 70}));
}

TEST_F(GridTest, TheCursorLookFollowsTheMenuState) {
  auto behind = Make(0, 0, 100, 100);
  AddRows(*behind, 3);
  auto front = Make(200, 0, 100, 100);
  AddRows(*front, 3);
  List().Raise(front.get());
  List().TopGroup();  // the list sorts lazily; the frame step's first read does this
  // cursor() also refreshes the cursor's look and transform, so it has to run before they are
  // read, here and again after SetCursor below.
  front->cursor();
  behind->cursor();
  EXPECT_EQ(front->cursorLook.look->state, 0);
  EXPECT_FALSE(front->cursorLook.look->inactive);
  EXPECT_EQ(behind->cursorLook.look->state, 2);
  EXPECT_TRUE(behind->cursorLook.look->inactive);
  EXPECT_FLOAT_EQ(front->cursorTransform.offsetX, 200);
  front->SetCursor(Cell{0, 2}, false);
  front->cursor();
  EXPECT_FLOAT_EQ(front->cursorTransform.offsetY, 48);
}

TEST_F(GridTest, DestructionCallsOnDestroyAndLeavesBothLists) {
  auto m = Make(0, 0, 100, 100);
  bool destroyed = false;
  m->OnDestroy = [&](CMenu2&) { destroyed = true; };
  // After the reset this pointer dangles; it serves only as a key to look up in the list.
  CMenu2* raw = m.get();
  EXPECT_TRUE(List().Find(raw));
  m.reset();
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(List().Find(raw));
  EXPECT_EQ(List().Size(), 0u);
}

}  // namespace
