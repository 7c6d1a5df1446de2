// List-menu input over simulated frames: key repeat, Return deciding once,
// the input block, clicks, the wheel, the pad, the pointer moving the
// activation, the hint balloon, and menus destroyed by their own callbacks.

#include <set>

#include "app/Cursor.h"
#include "app/SettingQueries.h"
#include "platform/dinput/KeyCodes.h"
#include "tests/menu/MenuFixture.h"

namespace {

using namespace dinput;

class ListMenuInputTest : public MenuTest {
 protected:
  // Frames of 1/64 s; the cursor after each.
  std::vector<int> CursorOverFrames(CListMenu& menu, int frames) {
    std::vector<int> out;
    for (int i = 0; i < frames; ++i) {
      Step();
      out.push_back(menu.cursor);
    }
    return out;
  }
};

TEST_F(ListMenuInputTest, AHeldArrowMovesAtOnceThenAfterTheDelayThenEveryInterval) {
  Recorder r;
  auto menu = MakeMenu(r, 40);
  menu->Activate();
  Key(DIK_DOWN, true);
  std::vector<int> moves;
  int last = menu->cursor;
  for (int frame = 1; frame <= 64; ++frame) {  // one second
    Step();
    if (menu->cursor != last) moves.push_back(frame);
    last = menu->cursor;
  }
  // At once, after 0.5 s (frame 33) and then every 0.125 s (8 frames).
  EXPECT_EQ(moves, (std::vector<int>{1, 33, 41, 49, 57}));
  EXPECT_TRUE(menu->style & list_style::kVerticalMove);
}

TEST_F(ListMenuInputTest, AHeldReturnDecidesOnce) {
  Recorder r;
  auto menu = MakeMenu(r, 3);
  menu->Activate();
  menu->cursor = 1;
  Key(DIK_RETURN, true);
  for (int i = 0; i < 90; ++i) Step();
  EXPECT_EQ(r.Of(list_notify::kDecide), std::vector<intptr_t>{1});
  // Items that cannot be decided, or an inert menu, send nothing.
  Key(DIK_RETURN, false);
  Step();
  menu->items[1].flags = list_item_flag::kNoDecide;
  Key(DIK_RETURN, true);
  Step();
  EXPECT_EQ(r.Of(list_notify::kDecide).size(), 1u);
}

// A hidden menu is no screen on top: it acts on a press that waits and leaves it to the readers below, and a
// press one of them took already is gone for it too.
TEST_F(ListMenuInputTest, AHiddenMenuActsOnlyOnAPressNoReaderTook) {
  for (bool takenBelow : {false, true}) {
    SCOPED_TRACE(takenBelow);
    Recorder r;
    auto menu = MakeMenu(r, 3, list_style::kNoInputBlock | list_style::kHidden);
    menu->Activate();
    Step();
    Key(DIK_RETURN, true);
    if (takenBelow) {
      EXPECT_TRUE(DIapp->TakePress(PressKind::kKey, DIK_RETURN));
    }
    CListMenu::UpdateAll(1.0 / 64);
    EXPECT_EQ(r.Of(list_notify::kDecide).size(), takenBelow ? 0u : 1u);
    if (!takenBelow) {
      EXPECT_TRUE(DIapp->TakePress(PressKind::kKey, DIK_RETURN)) << "left to the readers below";
    }
    Key(DIK_RETURN, false);
    Step();
    CListMenu::DestroyAll();
  }
}

TEST_F(ListMenuInputTest, KeysThatWereDownWhenAMenuAppearedAreIgnoredUntilReleased) {
  Key(DIK_DOWN, true);
  Step();
  Recorder r;
  auto menu = MakeMenu(r, 5, 0);  // blocks input
  menu->Activate();
  EXPECT_EQ(CursorOverFrames(*menu, 40), std::vector<int>(40, 0));
  Key(DIK_DOWN, false);
  Step();
  Key(DIK_DOWN, true);
  Step();
  EXPECT_EQ(menu->cursor, 1);

  // Not with style 0x0800.
  ResetModules();
  Recorder r2;
  auto free = MakeMenu(r2, 5, list_style::kNoInputBlock);
  free->Activate();
  Step();
  EXPECT_EQ(free->cursor, 1);
}

TEST_F(ListMenuInputTest, EscapeBackSpaceSpaceAndTheRightButtonCancel) {
  Recorder r;
  auto menu = MakeMenu(r, 3);
  menu->Activate();
  for (uint8_t key : {DIK_ESCAPE, DIK_BACK, DIK_SPACE}) {
    Key(key, true);
    Step();
    Step();  // held: no second cancel
    Key(key, false);
    Step();
  }
  DIapp->Mouse.Buttons[1] = 0x80;
  Step();
  DIapp->Mouse.Buttons[1] = 0;
  Step();
  EXPECT_EQ(r.Of(list_notify::kCancel).size(), 4u);
}

TEST_F(ListMenuInputTest, DownOnTheLastItemWithoutWrapScrollsOneRowFurtherClamped) {
  Recorder r;
  auto menu = MakeMenu(r, 6, list_style::kNoInputBlock, 100, 100, 80, 48);
  menu->Activate();
  menu->cursor = 5;
  menu->scrollOffset = 72;  // rows 3, 4 shown; the cursor row is below
  Key(DIK_DOWN, true);
  Step();
  EXPECT_EQ(menu->cursor, 5);
  EXPECT_EQ(menu->scrollOffset, 96) << "one row further, clamped to measured − height";
  for (int i = 0; i < 40; ++i) Step();
  EXPECT_EQ(menu->scrollOffset, 96);
}

TEST_F(ListMenuInputTest, ClicksDecideOnTheCursorRowAndModalMenusHearClicksElsewhere) {
  Recorder r;
  auto menu = MakeMenu(r, 3, list_style::kNoInputBlock, 100, 100, 80, 72);
  menu->Activate();
  auto click = [&](int x, int y) {
    host_->pointer = win32::POINT{x, y};
    LeftButton(true);
    Step();
    LeftButton(false);
    Step();
  };
  click(120, 110);  // row 0, the cursor row
  EXPECT_EQ(r.Of(list_notify::kDecide), std::vector<intptr_t>{0});
  // Row 1 with no move seen before the press (a click right after the pointer jumped): the move is taken
  // first, so the click decides the row under the pointer.
  click(120, 140);
  EXPECT_EQ(r.Of(list_notify::kDecide), (std::vector<intptr_t>{0, 1}));
  EXPECT_EQ(menu->cursor, 1);
  click(500, 500);  // outside: nothing in a plain menu
  EXPECT_EQ(r.Of(list_notify::kDecide).size(), 2u);

  menu->style |= list_style::kModal;
  click(500, 500);
  EXPECT_EQ(r.Of(list_notify::kDecide), (std::vector<intptr_t>{0, 1, -1}));

  // A non-zero answer to 1 with -1 ends the frame's update: no notification 17 follows.
  r.answers[list_notify::kDecide] = 1;
  r.calls.clear();
  host_->pointer = win32::POINT{500, 500};
  LeftButton(true);
  Step();
  LeftButton(false);
  EXPECT_EQ(r.Codes({}), std::vector<int>{list_notify::kDecide});
}

TEST_F(ListMenuInputTest, OneWheelNotchSendsThirteenAndAZeroAnswerScrollsAndMovesOneRow) {
  Recorder r;
  auto menu = MakeMenu(r, 10, list_style::kNoInputBlock, 100, 100, 80, 72);
  menu->Activate();
  menu->MoveCursor(3);  // rows 1-3 shown
  ASSERT_EQ(menu->scrollOffset, 24);
  DIapp->Mouse.Wheel = -120;  // one notch towards the user
  Step();
  EXPECT_EQ(r.Of(list_notify::kWheel), std::vector<intptr_t>{1});
  EXPECT_EQ(menu->cursor, 4);
  EXPECT_EQ(menu->scrollOffset, 48);
  EXPECT_EQ(menu->wheelAccumulator, 59) << "back at rest";

  r.answers[list_notify::kWheel] = 1;
  DIapp->Mouse.Wheel = 120;
  Step();
  EXPECT_EQ(r.Of(list_notify::kWheel), (std::vector<intptr_t>{1, -1}));
  EXPECT_EQ(menu->cursor, 4) << "a handled wheel neither scrolls nor moves";
  EXPECT_EQ(menu->scrollOffset, 48);

  GetMenuSettings().wheelEnable = 0;
  DIapp->Mouse.Wheel = 120 * 5;
  Step();
  EXPECT_EQ(r.Of(list_notify::kWheel).size(), 2u);
}

TEST_F(ListMenuInputTest, PadButtonsZeroAndOneTogetherAreEscape) {
  Recorder r;
  auto menu = MakeMenu(r, 3);
  menu->Activate();
  DIapp->DeviceFlags |= kInputPadSetUp;
  DIapp->AxisMinimum = -1000;
  DIapp->AxisMaximum = 1000;
  DIapp->Pad.rgbButtons[0] = DIapp->Pad.rgbButtons[1] = 0x80;
  Step();
  EXPECT_EQ(r.Of(list_notify::kCancel).size(), 1u);
  EXPECT_TRUE(r.Of(list_notify::kDecide).empty());
  DIapp->Pad.rgbButtons[0] = DIapp->Pad.rgbButtons[1] = 0;
  Step();
  // The stick beyond nine tenths of its range moves; a weak push does not.
  DIapp->Pad.CombinedY = 950;
  Step();
  EXPECT_EQ(menu->cursor, 1);
  DIapp->Pad.CombinedY = 0;
  Step();
  DIapp->Pad.CombinedY = 800;
  Step();
  EXPECT_EQ(menu->cursor, 1);
}

TEST_F(ListMenuInputTest, ThePointerActivatesAnInactiveMenuOnItsRowUnlessTheActiveMenuIsModal) {
  Recorder a, b;
  auto first = MakeMenu(a, 3, list_style::kNoInputBlock, 100, 100, 80, 72);
  auto second = MakeMenu(b, 3, list_style::kNoInputBlock, 300, 100, 80, 72);
  first->Activate();
  first->style |= list_style::kModal;
  host_->pointer = win32::POINT{320, 130};  // second menu, row 1
  CListMenu::WindowMessageHook(0x0200);
  EXPECT_EQ(CListMenu::Active(), first.get());
  EXPECT_EQ(b.Of(list_notify::kPointerOver).size(), 1u) << "it still hears the pointer";
  EXPECT_EQ(host_->states.back(), 1);

  first->style &= ~list_style::kModal;
  b.calls.clear();
  CListMenu::WindowMessageHook(0x0200);
  EXPECT_EQ(CListMenu::Active(), second.get());
  EXPECT_EQ(second->cursor, 1);
  EXPECT_EQ(b.Codes(), (std::vector<int>{list_notify::kActivated, list_notify::kCursorMoved,
                                         list_notify::kCursorMoved}));
  // Moving onto another row of the active menu moves its cursor.
  b.calls.clear();
  host_->pointer = win32::POINT{320, 150};
  CListMenu::OnMouseMove();
  EXPECT_EQ(second->cursor, 2);
  EXPECT_EQ(b.Of(list_notify::kCursorMoved), std::vector<intptr_t>{2});
  // Unselectable rows stop the pointer.
  second->items[0].flags = list_item_flag::kUnselectable;
  host_->pointer = win32::POINT{320, 105};
  CListMenu::OnMouseMove();
  EXPECT_EQ(second->cursor, 2);
}

// The program's pointer: it stays where it was put, and it is the program's until the player moves it.
class PlacedPointer : public CursorPointer {
 public:
  win32::POINT Position() override { return at; }
  void MoveTo(win32::POINT position) override {
    at = position;
    placed = true;
  }
  bool PlacedByProgram() override { return placed; }
  // The player's hand.
  void Move(win32::POINT position) {
    at = position;
    placed = false;
  }
  win32::POINT at{0, 0};
  bool placed = false;
};

TEST_F(ListMenuInputTest, TheGlideToTheCursorTakesNoRowOnItsWayAndTheRowWhereItLands) {
  ResetCursorState();
  auto pointer = std::make_shared<PlacedPointer>();
  SetCursorPointer(pointer);
  g_cursorAutoMove = 1;
  Recorder r;
  auto menu = MakeMenu(r, 5, list_style::kNoInputBlock, 100, 100, 200, 120);
  std::vector<win32::RECT> rows(5);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(menu->GetItemRect(&rows[size_t(i)], i));
  auto middle = [&](int row) { return (rows[size_t(row)].top + rows[size_t(row)].bottom) / 2; };
  auto rowAt = [&](win32::POINT at) {
    for (int i = 0; i < 5; ++i)
      if (at.x >= rows[size_t(i)].left && at.x < rows[size_t(i)].right && at.y >= rows[size_t(i)].top &&
          at.y < rows[size_t(i)].bottom)
        return i;
    return -1;
  };
  // The window tells of a motion when the pointer moved, and only then.
  auto moved = [&] {
    if (host_->pointer.x == pointer->at.x && host_->pointer.y == pointer->at.y) return;
    host_->pointer = pointer->at;
    CListMenu::WindowMessageHook(0x0200);
  };
  // The frames before the box opened: no glide, the pointer at rest where the window reports it.
  auto rest = [&](win32::POINT at) {
    g_cursorTargetX = g_cursorTargetY = -1;
    pointer->Move(at);
    host_->pointer = at;
    CursorGlide(kCursorGlideStep);
  };
  // Frames as the program runs them: the first draw aims the glide at the cursor's row, the glide steps,
  // and each step shows as a motion; `between` runs after the first frame. The rows the pointer passes
  // over are gathered.
  std::set<int> passed;
  auto glide = [&](const std::function<void()>& between) {
    std::vector<int> cursors;
    passed.clear();
    for (int frame = 0; frame < 40; ++frame) {
      Step();
      CListMenu::DrawAll();
      CursorGlide(kCursorGlideStep);
      passed.insert(rowAt(pointer->at));
      moved();
      if (frame == 0 && between) between();
      cursors.push_back(menu->cursor);
    }
    return cursors;
  };
  struct Case {
    const char* what;
    int cursor;     // where the box opens its cursor
    int startRow;   // the row the pointer rests on before
    int startX;     // and across: above the rows it glides straight up or down, beside them it glides aslant
    int playerRow;  // -1, or the row the player's own move reaches after the first frame
    std::set<int> passed;  // the rows the pointer is on after each step (-1: beside them)
    int landedCursor;
  } cases[] = {
      {"straight down over three rows to the last", 4, 0, 150, -1, {1, 2, 3, 4}, 4},
      {"aslant from beside the box, over its second row to its first", 0, 4, 60, -1, {-1, 0, 1}, 0},
      {"the player's own move back during the glide", 4, 0, 150, 0, {0, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    menu->style |= list_style::kPlacePointer;
    menu->Activate();
    menu->cursor = c.cursor;
    rest(win32::POINT{c.startX, middle(c.startRow) - 4});
    const std::vector<int> cursors = glide([&] {
      if (c.playerRow < 0) return;
      pointer->Move({170, rows[size_t(c.playerRow)].top + 3});  // a point the program never put it at
      moved();
      EXPECT_EQ(menu->cursor, c.playerRow) << "the player's own move takes its row at once";
    });
    EXPECT_EQ(passed, c.passed);
    if (c.playerRow < 0) {
      for (size_t i = 0; i < cursors.size(); ++i) ASSERT_EQ(cursors[i], c.cursor) << "frame " << i;
    }
    EXPECT_EQ(menu->cursor, c.landedCursor);
    EXPECT_EQ(rowAt(pointer->at), menu->cursor) << "the pointer rests on the cursor's row";
  }

  // A row taken by a hover the program did not make (the pointer where it rested when the box opened, read
  // once the box is there) while the glide heads for the first row: the row where it lands is the cursor's.
  menu->style |= list_style::kPlacePointer;
  menu->cursor = 0;
  rest(win32::POINT{150, rows[1].top + 3});
  Step();
  CListMenu::DrawAll();
  CListMenu::OnMouseMove();
  ASSERT_EQ(menu->cursor, 1);
  for (int frame = 0; frame < 40; ++frame) {
    Step();
    CListMenu::DrawAll();
    CursorGlide(kCursorGlideStep);
    moved();
  }
  EXPECT_EQ(pointer->at.y, middle(0));
  EXPECT_EQ(menu->cursor, 0) << "the cursor is on the row the pointer came to rest on";
  ResetCursorState();
  SetCursorPointer(nullptr);
}

TEST_F(ListMenuInputTest, TheHintBalloonAppearsAfterBalloonTimeWithoutCursorMoves) {
  WriteBalloonImage();
  Recorder r;
  auto menu = MakeMenu(r, 0);
  CListMenuItem item;
  item.text = "choice";
  item.annotation = "what it does";
  menu->AddItem(item);
  menu->AddItem(item);
  menu->Activate();
  for (int i = 0; i < 4; ++i) Step(0.1);
  EXPECT_EQ(ListMenus().hint, nullptr);
  Step(0.1);
  ASSERT_NE(ListMenus().hint, nullptr);
  EXPECT_EQ(ListMenus().hint->body, "what it does");
  EXPECT_EQ(CBalloon::List().size(), 1u);
  // A cursor move deletes it and starts the countdown over.
  Key(DIK_DOWN, true);
  Step(0.1);
  Key(DIK_DOWN, false);
  EXPECT_EQ(ListMenus().hint, nullptr);
  EXPECT_TRUE(CBalloon::List().empty());
  EXPECT_EQ(ListMenus().hintCountdown, 500);
  // Switched off: no balloon, and an existing one goes.
  for (int i = 0; i < 6; ++i) Step(0.1);
  ASSERT_NE(ListMenus().hint, nullptr);
  GetMenuSettings().balloonEnable = 0;
  Step(0.1);
  EXPECT_EQ(ListMenus().hint, nullptr);
}

TEST_F(ListMenuInputTest, AMenuDestroyedInsideItsFrameOrCursorNotificationEndsTheUpdate) {
  for (int code :
       {list_notify::kFrame, list_notify::kCursorMoved, list_notify::kDown, list_notify::kDecide}) {
    Recorder r;
    std::shared_ptr<CListMenu> owned = MakeMenu(r, 3);
    CListMenu* raw = owned.get();
    owned->Activate();
    r.calls.clear();
    r.hook = [&](CListMenu* menu, int c, intptr_t) {
      if (c == code) {
        CListMenu::Delete(menu);
        owned.reset();
      }
    };
    Key(DIK_DOWN, code != list_notify::kDecide);
    Key(DIK_RETURN, code == list_notify::kDecide);
    Step();
    Key(DIK_DOWN, false);
    Key(DIK_RETURN, false);
    Step();
    EXPECT_FALSE(CListMenu::Exists(raw)) << code;
    EXPECT_EQ(r.calls.back().first, list_notify::kDestroyed) << code << ": nothing after the destruction";
    ResetModules();
  }
}

TEST_F(ListMenuInputTest, HoldingTheButtonOnTheDownMarkRepeatsDownThroughTwelve) {
  Recorder r;
  auto menu = MakeMenu(r, 10, list_style::kNoInputBlock, 100, 100, 80, 72);
  menu->Activate();
  menu->downMarkRect = win32::RECT{130, 172, 150, 190};
  host_->pointer = win32::POINT{140, 180};
  LeftButton(true);
  for (int i = 0; i < 33; ++i) Step();
  EXPECT_EQ(r.Of(list_notify::kDownMarkHeld).size(), 2u);
  EXPECT_EQ(r.Of(list_notify::kDown).size(), 2u);
  EXPECT_EQ(menu->cursor, 2);
  // Handled 12: no 10 and no move.
  r.answers[list_notify::kDownMarkHeld] = 1;
  for (int i = 0; i < 8; ++i) Step();
  EXPECT_EQ(r.Of(list_notify::kDown).size(), 2u);
  EXPECT_EQ(menu->cursor, 2);
}

TEST_F(ListMenuInputTest, ADraggedThumbScrollsInWholeRowsAndBringsTheCursorAlong) {
  Recorder r;
  auto menu = MakeMenu(r, 20, list_style::kNoInputBlock, 100, 100, 80, 96);
  menu->Activate();
  // A 16-pixel thumb at the top of a 96-pixel track.
  menu->thumbRect = win32::RECT{180, 100, 196, 116};
  host_->pointer = win32::POINT{188, 105};
  LeftButton(true);
  Step();
  host_->pointer = win32::POINT{188, 105 + 80};  // the end of the track
  Step();
  EXPECT_EQ(menu->scrollOffset, 20 * 24 - 96);
  EXPECT_EQ(menu->cursor, 16) << "the first row in view";
  LeftButton(false);
  Step();
  EXPECT_EQ(ListMenus().dragMode, kDragNone);
}

}  // namespace

namespace {

// Bad input: an item height of 0 (a divisor in input and drawing), an empty menu, broken markup and a cut
// double-byte character, an inactive window's far-away pointer: nothing crashes, nothing is read past.
TEST_F(ListMenuInputTest, DegenerateMenusSurviveEveryInputAndADraw) {
  struct Case {
    const char* name;
    int32_t itemHeight;
    int items;
    const char* text;
  } cases[] = {{"ZeroItemHeight", 0, 4, "x"},
               {"Empty", 24, 0, "x"},
               {"BrokenMarkup", 24, 3, "open[ff0000"},
               {"CutDoubleByte", 24, 3, "ab\x82"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    auto menu =
        CListMenu::Create(100, 100, 80, 48, c.itemHeight, r.Callback(), nullptr, list_style::kNoInputBlock);
    ASSERT_NE(menu, nullptr);
    for (int i = 0; i < c.items; ++i) {
      CListMenuItem item;
      item.text = c.text;
      item.annotation = c.text;
      EXPECT_EQ(menu->AddItem(item), i);
    }
    menu->Activate();
    menu->thumbRect = win32::RECT{180, 100, 196, 116};
    for (uint8_t key : {DIK_DOWN, DIK_NEXT, DIK_PRIOR, DIK_UP, DIK_RETURN}) {
      Key(key, true);
      Step();
      Key(key, false);
      Step();
    }
    DIapp->Mouse.Wheel = -360;
    host_->pointer = win32::POINT{188, 105};
    LeftButton(true);
    Step();
    host_->active = false;  // the pointer of an inactive window
    Step();
    LeftButton(false);
    host_->active = true;
    Step();
    CListMenu::OnMouseMove();
    menu->style |= list_style::kScrollMode;
    Key(DIK_DOWN, true);
    Step();
    Key(DIK_DOWN, false);
    EXPECT_EQ(menu->Draw(), 1);
    CListMenu::DrawAll();
    EXPECT_GE(menu->scrollOffset, 0);
    if (c.items == 0) {
      EXPECT_EQ(menu->cursor, 0);
      EXPECT_TRUE(r.Of(list_notify::kDecide).empty());
    }
    ResetModules();
  }
}

}  // namespace

namespace {

struct KeyCase {
  const char* name;
  uint8_t key;
  uint32_t style;
  int handled;  // a notification answered non-zero (-1: none)
  int from;
  int to;
  int scroll;  // scroll offset afterwards
  int notification;
};

class ListMenuKeyTest : public MenuTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ListMenuKeyTest, KeysSendTheirNotificationAndMoveUnlessHandled) {
  const KeyCase& c = GetParam();
  Recorder r;
  if (c.handled >= 0) r.answers[c.handled] = 1;
  auto menu = MakeMenu(r, 10, list_style::kNoInputBlock | c.style, 100, 100, 80, 72);
  menu->Activate();
  menu->MoveCursor(c.from);
  r.calls.clear();
  Key(c.key, true);
  Step();
  EXPECT_EQ(menu->cursor, c.to);
  EXPECT_EQ(menu->scrollOffset, c.scroll);
  EXPECT_EQ(r.Of(c.notification), std::vector<intptr_t>{c.from});
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ListMenuKeyTest,
    ::testing::Values(
        KeyCase{"PageDownMovesAViewOfRows", DIK_NEXT, 0, -1, 0, 3, 24, list_notify::kPageDown},
        KeyCase{"HandledPageDownStays", DIK_NEXT, 0, list_notify::kPageDown, 0, 0, 0, list_notify::kPageDown},
        KeyCase{"PageUp", DIK_PRIOR, 0, -1, 5, 2, 48, list_notify::kPageUp},
        KeyCase{"NumericPadEightIsUp", DIK_NUMPAD8, 0, -1, 2, 1, 0, list_notify::kUp},
        KeyCase{"HandledDownStays", DIK_NUMPAD2, 0, list_notify::kDown, 2, 2, 0, list_notify::kDown},
        KeyCase{"LeftOnlyTellsTheOwner", DIK_LEFT, 0, -1, 2, 2, 0, list_notify::kLeft},
        KeyCase{"RightOnlyTellsTheOwner", DIK_NUMPAD6, 0, -1, 2, 2, 0, list_notify::kRight},
        KeyCase{"ScrollModeDownScrollsOneRow", DIK_DOWN, list_style::kScrollMode, -1, 0, 3, 24,
                list_notify::kDown},
        KeyCase{"ScrollModeUpScrollsOneRow", DIK_UP, list_style::kScrollMode, -1, 5, 2, 48,
                list_notify::kUp}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListMenuInputTest, ClearingItemsKeepsTheCursorAndTheScrollOffset) {
  Recorder r;
  auto menu = MakeMenu(r, 10, list_style::kNoInputBlock, 100, 100, 80, 72);
  menu->MoveCursor(6);
  const int scroll = menu->scrollOffset;
  menu->ClearItems();
  EXPECT_TRUE(menu->items.empty());
  EXPECT_EQ(menu->measuredHeight, 0);
  EXPECT_EQ(menu->cursor, 6);
  EXPECT_EQ(menu->scrollOffset, scroll);
}

}  // namespace
