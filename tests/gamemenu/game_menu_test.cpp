// The game-menu windows on real list menus: the layout in units of the
// scale, closing rings and children, stale pointers, the system menu on
// top, moving between lists and windows, suspending and restoring, message
// boxes with their completions, and the icon sheet's reference count.

#include <memory>
#include <string>
#include <vector>

#include "adv/AdventureState.h"
#include "gamemenu/GameMenu.h"
#include "gamemenu/GameMenuServices.h"
#include "platform/dinput/KeyCodes.h"
#include "tests/gamemenu/ShownGameMenus.h"
#include "tests/menu/MenuFixture.h"

namespace {

using namespace gamemenu;

// Stands in for the program around the menus. Tests set what the menus ask for (the view, whether
// the system menu is on top) and read back what the menus did (sounds, script raises, sheet loads
// and releases). Script variables are dropped because no test here looks at them.
class FakeGameMenuServices : public GameMenuServices {
 public:
  bool systemMenuOnTop = false;
  int raised = 0;
  int sheetLoads = 0, sheetReleases = 0;
  std::vector<std::string> sounds;
  LayoutView view;
  void PlaySound(const char* name) override { sounds.emplace_back(name); }
  bool SystemMenuOnTop() override { return systemMenuOnTop; }
  void RaiseScript() override { ++raised; }
  void SetScriptVar(const char*, int32_t) override {}
  LayoutView View() override { return view; }
  /// Loaded from a load of the icon sheet until the release after it: what a reference left behind keeps.
  bool sheetLoaded = false;
  bool LoadIconSheet(const char*) override {
    ++sheetLoads;
    // The assignment is also the result, so a load marks the sheet as loaded and reports success
    // in one step.
    return sheetLoaded = true;
  }
  void ReleaseIconSheet() override {
    ++sheetReleases;
    sheetLoaded = false;
  }
};

class GameMenuTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    services = std::make_shared<FakeGameMenuServices>();
    SetGameMenuServices(services);
  }
  // Windows close first because a message box's completion may itself release an icon reference.
  // The loop then drops references a test left behind until the release reaches the fake. It needs
  // the fake still installed, since it watches that object's flag, and it keeps one test's count
  // from leaking into the next.
  void TearDown() override {
    CloseAllGameMenus();
    while (services->sheetLoaded) ReleaseMenuIcons();
    SetGameMenuServices(nullptr);
    MenuTest::TearDown();
  }

  /// A window of `lists` lists with `items` items each ("i0" … with values 0 …).
  CGameMenu* Open(const char* name, const char* title, int lists, int items, CGameMenu* parent = nullptr,
                  GameMenuCallback callback = nullptr) {
    auto* window = new CGameMenu(parent);
    window->name = name;
    GameMenuLayout layout;
    // A null title makes an untitled window, which gets no header or frame expectations in the
    // tests below.
    layout.title = title;
    layout.column = 2;
    layout.row = 3;
    layout.width = 10;
    layout.rows = 4;
    layout.listCount = lists;
    layout.callback = std::move(callback);
    window->Build(layout);
    for (int l = 0; l < lists; ++l) {
      for (int i = 0; i < items; ++i) {
        CListMenuItem item;
        item.text = "i" + std::to_string(i);
        // The value encodes list and row: row 2 of list 1 is 102. Values stay unique across the
        // window as long as a list has at most 100 items, which lets the tests look items up by
        // value alone.
        item.value = l * 100 + i;
        window->ItemList(l)->AddItem(item);
      }
    }
    return window;
  }

  std::shared_ptr<FakeGameMenuServices> services;
};

// ---- layout ----

TEST_F(GameMenuTest, LayoutInColumnsAndRowsOfTheScale) {
  // One layout and the rectangles expected from it. Rectangles left empty are not compared: item1
  // is read only with two lists, header0 and frame only with a title.
  struct Case {
    const char* what;
    const char* title;
    int column, row, lists;
    float columnOffset;
    double scale;
    int32_t viewWidth, viewHeight;
    GameMenuRect item0, item1, header0, frame;
  };
  // At scale 1 a column is 20 wide and a row 24 high, so column 2, row 3, width 10 and 4 rows give
  // {40, 72, 200, 96}. A title moves the items down by 30 (45 at scale 1.5), and the frame is one
  // row taller than the items. The column offset counts in row heights: 0.5 * 36 moves x from 60
  // to 78. Two lists double the frame to 400, which centres at (1024 - 400) / 2 = 312 and (576 -
  // 120) / 2 = 228.
  const Case cases[] = {
      {"untitled", nullptr, 2, 3, 1, 0, 1.0, 1024, 576, {40, 72, 200, 96}, {}, {}, {}},
      {"untitled", nullptr, 2, 3, 1, 0, 1.5, 1536, 864, {60, 108, 300, 144}, {}, {}, {}},
      {"untitled, placed by the list", nullptr, -1, -1, 1, 0, 1.0, 1024, 576,
       {kListMenuAuto, kListMenuAuto, 200, 96}, {}, {}, {}},
      {"titled", "T", 2, 3, 1, 0, 1.0, 1024, 576, {40, 102, 200, 96}, {}, {40, 72, 200, 96}, {40, 72, 200, 120}},
      {"titled", "T", 2, 3, 1, 0, 1.5, 1536, 864, {60, 153, 300, 144}, {}, {60, 108, 300, 144},
       {60, 108, 300, 180}},
      {"titled, offset half a row", "T", 2, 3, 1, 0.5f, 1.5, 1536, 864, {78, 153, 300, 144}, {},
       {78, 108, 300, 144}, {78, 108, 300, 180}},
      {"two lists", "T", 2, 3, 2, 0, 1.0, 1024, 576, {40, 102, 200, 96}, {240, 102, 200, 96},
       {40, 72, 200, 96}, {40, 72, 400, 120}},
      {"centred, two lists", "+T", -1, -1, 2, 0, 1.0, 1024, 576, {312, 258, 200, 96}, {512, 258, 200, 96},
       {312, 228, 200, 96}, {312, 228, 400, 120}},
      {"centred, two lists", "+T", -1, -1, 2, 0, 1.5, 1536, 864, {468, 387, 300, 144}, {768, 387, 300, 144},
       {468, 342, 300, 144}, {468, 342, 600, 180}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.scale));
    // The view has to be set before the placement and before Build, because the window below is
    // expected to land on the same numbers.
    services->view = {0, 0, c.viewWidth, c.viewHeight, c.scale};
    GameMenuLayout layout;
    layout.title = c.title;
    layout.column = c.column;
    layout.row = c.row;
    layout.width = 10;
    layout.rows = 4;
    layout.listCount = c.lists;
    layout.columnOffset = c.columnOffset;
    const GameMenuPlacement p = PlaceGameMenu(layout, services->view);
    EXPECT_EQ(p.rowHeight, int32_t(24 * c.scale));
    EXPECT_EQ(p.items[0], c.item0);
    if (c.lists > 1) { EXPECT_EQ(p.items[1], c.item1); }
    // Untitled cases end here, so the windows built below all have a header and a frame.
    if (!c.title) continue;
    EXPECT_EQ(p.headers[0], c.header0);
    EXPECT_EQ(p.frame, c.frame);
    // Centred windows sit in the middle of the view.
    if (c.column < 0) { EXPECT_EQ(2 * p.frame.x + p.frame.width, c.viewWidth); }

    // The lists Build makes stand where the placement says.
    auto* window = new CGameMenu(nullptr);
    // Build receives a fresh copy, so the layout used for the placement above stays as it was.
    window->Build([&] {
      GameMenuLayout l = layout;
      return l;
    }());
    CListMenu* item = window->ItemList(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->xSetting, c.item0.x);
    EXPECT_EQ(item->ySetting, c.item0.y);
    EXPECT_EQ(item->widthSetting, c.item0.width);
    EXPECT_EQ(item->heightSetting, c.item0.height);
    CListMenu* frame = window->FrameList();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->xSetting, c.frame.x);
    // Comparing the masked value with the whole mask demands every bit of the style while allowing
    // others beside it.
    EXPECT_EQ(frame->style & kFrameStyle, kFrameStyle);
    CListMenu* header = window->HeaderList(0);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->style & kHeaderStyle, kHeaderStyle);
    ASSERT_EQ(header->items.size(), 1u);
    EXPECT_EQ(header->items[0].text, "T") << "a leading '+' is not shown";
    // The two values differ in bit 4 alone, which is set when the title begins with '+'.
    EXPECT_EQ(header->items[0].flags, c.title[0] == '+' ? 14u : 10u);
    EXPECT_EQ(header->items[0].color, kTitleColour);
    EXPECT_TRUE(item->style & kItemListStyleBits);
    // The font is 20 units high in a row of 24, so scale 1.5 gives 30.
    EXPECT_EQ(item->fontStyle.LogFont.lfHeight, int32_t(20 * c.scale));
    EXPECT_EQ(frame->drawGroup, item->drawGroup);
    // Titled windows draw in a group above 0, shared by frame and items. An untitled single list
    // stays in group 0, as the child window test checks.
    EXPECT_GT(item->drawGroup, 0);
    // The second list still gets a header with one item, but its text is empty because the title
    // belongs to the first.
    if (c.lists > 1) { EXPECT_EQ(window->HeaderList(1)->items[0].text, ""); }
    CloseGameMenu(window);
  }
}

TEST_F(GameMenuTest, AChildWindowsListsAreModalAndTheParentKnowsItsChild) {
  // The child differs from the parent by its parent pointer, and that is what the modal bit is
  // checked against. Closing the child must also clear the parent's pointer, or the parent would
  // keep the address of a closed window.
  CGameMenu* parent = Open("P", "P", 1, 3);
  CGameMenu* child = Open("C", nullptr, 1, 3, parent);
  EXPECT_EQ(parent->child, child);
  EXPECT_TRUE(child->ItemList(0)->style & list_style::kModal);
  EXPECT_FALSE(parent->ItemList(0)->style & list_style::kModal);
  EXPECT_EQ(child->ItemList(0)->drawGroup, 0) << "an untitled single list draws in order 0";
  EXPECT_EQ(CGameMenu::Find("C"), child);
  EXPECT_EQ(CGameMenu::Find("c"), nullptr) << "names compare case-sensitively";
  CloseGameMenu(child);
  EXPECT_EQ(parent->child, nullptr);
}

// ---- closing ----

TEST_F(GameMenuTest, ClosingARingMemberClosesTheRingAndEveryChild) {
  CGameMenu* a = Open("A", "A", 1, 3);
  CGameMenu* b = Open("B", "B", 2, 3);
  CGameMenu* c = Open("C", "C", 1, 3);
  // Linking inserts the new window just before the first argument, at the end of its ring. After
  // both calls the order is a, b, c and back to a.
  LinkGameMenuRing(a, b);
  LinkGameMenuRing(a, c);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(c->next, a);
  EXPECT_EQ(a->prev, c);
  // The children hang at different depths: D under a, E under c and F under E. Closing b must go
  // round the ring to c and then down two levels to reach F.
  Open("D", nullptr, 1, 2, a);
  CGameMenu* e = Open("E", nullptr, 1, 2, c);
  Open("F", nullptr, 1, 2, e);
  CGameMenu* apart = Open("apart", "X", 1, 2);
  // Holding shared pointers keeps the list objects alive past the close. Their addresses cannot be
  // reused meanwhile, so a false from Exists means that the list was really taken off.
  std::vector<std::shared_ptr<CListMenu>> lists;
  for (CGameMenu* w : ShownGameMenus())
    if (w != apart) lists.push_back(KeepListMenu(w->ItemList(0)));

  CloseGameMenu(b);
  ASSERT_EQ(ShownGameMenus().size(), 1u);
  EXPECT_EQ(ShownGameMenus()[0], apart);
  for (const auto& list : lists) EXPECT_FALSE(CListMenu::Exists(list.get()));
  EXPECT_TRUE(CListMenu::Exists(apart->ItemList(0)));
}

TEST_F(GameMenuTest, AStalePointerIsLoggedAndChangesNothing) {
  CGameMenu* a = Open("A", "A", 1, 3);
  CGameMenu* b = Open("B", "B", 1, 3);
  CloseGameMenu(b);
  testkit::ResetLog();
  // After the first close b is only an address. The call must recognise that it is no longer an
  // open window without reading through it.
  CloseGameMenu(b);
  CloseGameMenu(nullptr);
  const std::string log = testkit::LogText();
  char line[64];
  // The log shows the low 32 bits of the address as eight hex digits, hence the narrowing cast.
  // Null therefore appears as eight zeros.
  std::snprintf(line, sizeof line, "error menu pointer. %08x", unsigned(reinterpret_cast<uintptr_t>(b)));
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_NE(log.find("error menu pointer. 00000000"), std::string::npos) << log;
  ASSERT_EQ(ShownGameMenus().size(), 1u);
  EXPECT_EQ(ShownGameMenus()[0], a);
}

TEST_F(GameMenuTest, CloseAllClosesNewestFirstAndDestroysEveryList) {
  std::vector<std::string> closed;
  // Makes a callback that notes the name when a list reports its destruction and ignores other
  // codes. It holds a reference to the vector, so the windows must be closed before the vector
  // goes out of scope.
  auto record = [&](const char* name) {
    return [&closed, name](CListMenu*, int code, intptr_t, CGameMenu*) {
      if (code == list_notify::kDestroyed) closed.emplace_back(name);
      return 0;
    };
  };
  Open("A", "A", 1, 3, nullptr, record("A"));
  Open("B", "B", 1, 3, nullptr, record("B"));
  // Each titled window with one list owns three list menus: the frame, the header and the items.
  EXPECT_EQ(CListMenu::Menus().size(), 6u);
  CloseAllGameMenus();
  EXPECT_TRUE(ShownGameMenus().empty());
  EXPECT_TRUE(CListMenu::Menus().empty());
  // Three lists are destroyed per window, yet each name appears once, because the frame's and
  // header's destruction is not passed on.
  EXPECT_EQ(closed, (std::vector<std::string>{"B", "A"})) << "code 20 of the current list reaches the screen";
}

TEST_F(GameMenuTest, ListsThatAreGoneAreSkipped) {
  CGameMenu* w = Open("W", "W", 2, 3);
  // The two lists go missing in different ways: this one is deleted while the window still refers
  // to it, the other loses its reference. ItemList must return null for both.
  CListMenu::Delete(w->ItemList(1));
  w->itemLists[0].reset();  // as if it had never been made
  EXPECT_EQ(w->ItemList(0), nullptr);
  EXPECT_EQ(w->ItemList(1), nullptr);
  // Value 101 lived in row 1 of the deleted list, so these calls look for something that existed a
  // moment ago. The search by value must step over missing lists, and a highlight that finds
  // nothing returns -1.
  w->SetItemText(101, "x");
  w->MoveCursorToValue(101);
  EXPECT_EQ(w->HighlightValue(101), -1);
  w->SetListEnabled(1, false, 2);
  w->SelectList(1);
  SuspendGameMenus();
  RestoreGameMenus();
  CloseGameMenu(w);
  EXPECT_FALSE(IsOpenGameMenu(w));
}

// ---- the shared callback ----

TEST_F(GameMenuTest, NothingReactsWhileTheSystemMenuIsOnTop) {
  int calls = 0;
  CGameMenu* w = Open("W", "W", 1, 3, nullptr, [&](CListMenu*, int, intptr_t, CGameMenu*) {
    ++calls;
    return 0;
  });
  w->SelectList(0);
  Step();  // a new list blocks input until a frame without keys
  // Selecting the list may already have reached the callback, so counting starts here.
  calls = 0;
  services->systemMenuOnTop = true;
  for (int code : {1, 2, 3, 5, 7, 9, 10, 14, 17, 20})
    EXPECT_EQ(GameMenuListCallback(w->ItemList(0), code, 0, w), 1) << code;
  // The direct calls above bypass the input path, so real key presses are tried as well. Down must
  // not move the cursor and Return must not decide.
  Key(dinput::DIK_DOWN, true);
  Step();
  Key(dinput::DIK_DOWN, false);
  Key(dinput::DIK_RETURN, true);
  Step();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(w->ItemList(0)->cursor, 0);
}

TEST_F(GameMenuTest, ThePointerOverTheSecondListMakesItCurrentOnTheSameRow) {
  CGameMenu* w = Open("W", "W", 2, 4);
  w->SelectList(0);
  CListMenu* first = w->ItemList(0);
  CListMenu* second = w->ItemList(1);
  first->MoveCursor(2);
  ASSERT_EQ(first->cursor, 2);
  // The point lies just below the top of the second list, yet row 2 is expected afterwards. The
  // row therefore comes from the first list's cursor and not from where the pointer is.
  const win32::POINT at{(second->inner.left + second->inner.right) / 2, second->inner.top + 2};
  // x goes into the low 16 bits and y into the high 16, as in a Windows mouse message: (340, 104)
  // becomes 0x00680154. The casts through uint16_t keep a negative x from spilling into the half
  // of y.
  const intptr_t packed = intptr_t(uint32_t(uint16_t(at.x)) | uint32_t(uint16_t(at.y)) << 16);
  EXPECT_EQ(GameMenuListCallback(second, list_notify::kPointerOver, packed, w), 1);
  EXPECT_EQ(w->currentList, 1);
  EXPECT_EQ(CListMenu::Active(), second);
  EXPECT_EQ(second->cursor, 2);
}

TEST_F(GameMenuTest, UpAndDownSkipFlaggedItemsAndWrap) {
  CGameMenu* w = Open("W", "W", 1, 4);
  CListMenu* list = w->ItemList(0);
  w->SelectList(0);
  list->items[1].flags |= game_item_flag::kSkipped;
  // A frame without keys has to pass first, because a newly made list blocks input until then.
  Step();
  Key(dinput::DIK_DOWN, true);
  Step();
  EXPECT_EQ(list->cursor, 2) << "item 1 is skipped";
  // Each release is followed by a step so that the next press counts as fresh. Wrapping from row 0
  // to row 3 is expected of a fresh press.
  Key(dinput::DIK_DOWN, false);
  Step();
  Key(dinput::DIK_UP, true);
  Step();
  Key(dinput::DIK_UP, false);
  Step();
  EXPECT_EQ(list->cursor, 0);
  Key(dinput::DIK_UP, true);
  Step();
  EXPECT_EQ(list->cursor, 3) << "a fresh press wraps";
}

TEST_F(GameMenuTest, AListTakenUpOnASkippedLineGivesItsCursorToTheNextLineItCanRestOn) {
  struct Case {
    std::vector<int> skipped;
    int cursor;
    int expected;
    std::vector<int> moves;  // the cursor lines the window's callback heard of
  } cases[] = {
      {{0, 1}, 0, 2, {2, 2}},     // display-only lines first: the first line the cursor can take
      {{}, 0, 0, {0}},            // a line it can rest on keeps it
      {{3}, 3, 2, {2, 2}},        // off the end it turns back
      {{0, 1, 2, 3}, 1, 1, {1}},  // nothing to rest on: it stays
  };
  for (const Case& c : cases) {
    std::vector<int> moves;
    CGameMenu* w = Open("W", "W", 1, 4, nullptr, [&moves](CListMenu*, int code, intptr_t index, CGameMenu*) {
      if (code == list_notify::kCursorMoved) moves.push_back(int(index));
      return 0;
    });
    CListMenu* list = w->ItemList(0);
    for (int row : c.skipped) list->items[size_t(row)].flags |= game_item_flag::kSkipped;
    // The cursor is written directly instead of through MoveCursor, so the callback hears nothing
    // before SelectList runs.
    list->cursor = c.cursor;
    w->SelectList(0);
    EXPECT_EQ(list->cursor, c.expected) << c.cursor;
    EXPECT_EQ(CListMenu::Active(), list);
    // A list that keeps its row reports it once, while a cursor that had to move on reports the
    // new row twice. A screen's callback must therefore cope with hearing the same row again.
    EXPECT_EQ(moves, c.moves) << c.cursor;
    // The callback refers to this round's vector, so the window has to be closed before the vector
    // goes away.
    CloseAllGameMenus();
  }
}

TEST_F(GameMenuTest, LeftAndRightMoveBetweenListsAndAroundTheRing) {
  CGameMenu* a = Open("A", "A", 2, 4);
  CGameMenu* b = Open("B", "B", 1, 4);
  LinkGameMenuRing(a, b);
  a->SelectList(0);
  a->ItemList(0)->MoveCursor(1);
  // A move between lists of one window returns 1. Leaving through the edge to another window
  // returns 0, as the calls below show.
  EXPECT_EQ(GameMenuListCallback(a->ItemList(0), list_notify::kRight, 1, a), 1);
  EXPECT_EQ(a->currentList, 1);
  EXPECT_EQ(a->ItemList(1)->cursor, 1) << "the same row";
  EXPECT_EQ(CListMenu::Active(), a->ItemList(1));
  EXPECT_EQ(GameMenuListCallback(a->ItemList(1), list_notify::kRight, 1, a), 0);
  EXPECT_EQ(CListMenu::Active(), b->ItemList(0)) << "the right edge leads to the next window";
  // The window b has a single list, so its right edge is reached at once and the ring of two leads
  // back to a.
  EXPECT_EQ(GameMenuListCallback(b->ItemList(0), list_notify::kRight, 0, b), 0);
  EXPECT_EQ(CListMenu::Active(), a->ItemList(0)) << "and its first list";

  // The screen may keep the edge for itself.
  CGameMenu* c = Open("C", "C", 1, 4, nullptr, [](CListMenu*, int code, intptr_t index, CGameMenu*) {
    // Returning 1 for the edge stops the move to the neighbouring window.
    return code == list_notify::kLeft && index == 1 ? 1 : 0;
  });
  LinkGameMenuRing(a, c);
  c->SelectList(0);
  // The call passes 0, but the screen's callback refuses only on index 1. That 1 is how the shared
  // callback asks about the edge, and the refusal leaves the active list where it was.
  EXPECT_EQ(GameMenuListCallback(c->ItemList(0), list_notify::kLeft, 0, c), 1);
  EXPECT_EQ(CListMenu::Active(), c->ItemList(0));
}

TEST_F(GameMenuTest, TabCyclesTheRingAndShiftTabGoesBack) {
  CGameMenu* a = Open("A", "A", 1, 3);
  CGameMenu* b = Open("B", "B", 1, 3);
  CGameMenu* c = Open("C", "C", 1, 3);
  LinkGameMenuRing(a, b);
  LinkGameMenuRing(a, c);
  a->SelectList(0);
  Key(dinput::DIK_TAB, true);
  Step();
  EXPECT_EQ(CListMenu::Active(), b->ItemList(0));
  // Tab must be released for a frame, or the second press would not count as a new one.
  Key(dinput::DIK_TAB, false);
  Step();
  // Shift goes down before the same step as Tab, so the direction is already reversed when Tab is
  // read.
  Key(dinput::DIK_LSHIFT, true);
  Key(dinput::DIK_TAB, true);
  Step();
  EXPECT_EQ(CListMenu::Active(), a->ItemList(0));
}

TEST_F(GameMenuTest, SuspendGivesControlToTheScriptAndRestoreTakesItBack) {
  CGameMenu* w = Open("W", "W", 2, 3);
  // The second list is chosen so that restoring has to remember which list was active and cannot
  // simply fall back to the first.
  w->SelectList(1);
  SuspendGameMenus();
  EXPECT_EQ(CListMenu::Active(), nullptr);
  EXPECT_EQ(services->raised, 1);
  EXPECT_TRUE(w->ItemList(0)->style & kInputOffStyle);
  EXPECT_TRUE(w->HeaderList(1)->style & kInputOffStyle);
  RestoreGameMenus();
  EXPECT_EQ(CListMenu::Active(), w->ItemList(1));
  EXPECT_FALSE(w->ItemList(0)->style & kInputOffStyle);
  EXPECT_FALSE(w->HeaderList(1)->style & kInputOffStyle);
  RestoreGameMenus();  // nothing remembered any more
  EXPECT_EQ(CListMenu::Active(), w->ItemList(1));
}

TEST_F(GameMenuTest, ItemTextsHighlightsAndTitles) {
  CGameMenu* w = Open("W", "W", 2, 3);
  w->SetItemText(101, "new");
  EXPECT_EQ(w->ItemList(1)->items[1].text, "new");
  w->SetItemText(555, "none");  // no such value: nothing
  // A colour other than the default shows that the highlight saves what was there and does not
  // just reset to white.
  w->ItemList(0)->items[2].color = 0xff123456;
  EXPECT_EQ(w->HighlightValue(2), 2);
  EXPECT_EQ(w->ItemList(0)->items[2].color, kHighlightColour);
  // The result is the row inside the list that holds the value: 100 is row 0 of list 1. A window
  // has one highlight at a time, so the item in the other list is restored first.
  EXPECT_EQ(w->HighlightValue(100), 0);
  EXPECT_EQ(w->ItemList(0)->items[2].color, 0xff123456u) << "the old item gets its colour back";
  EXPECT_EQ(w->ItemList(1)->items[0].color, kHighlightColour);
  w->ReactivateList();
  EXPECT_EQ(w->ItemList(1)->items[0].color, 0xFFFFFFFFu);
  w->MoveCursorToValue(102);
  EXPECT_EQ(w->ItemList(1)->cursor, 2);
  w->SetListTitle("second", 1);
  EXPECT_EQ(w->HeaderList(1)->items[0].text, "second");
  w->currentList = 0;
  // An index of -1 stands for the current list, which is why currentList is set to 0 just before.
  w->SetListTitle("first", -1);
  EXPECT_EQ(w->HeaderList(0)->items[0].text, "first");
}

// ---- message boxes ----

TEST_F(GameMenuTest, AMessageBoxShowsItsLinesAndClosesOnReturnClickOrCancel) {
  enum How { kReturn, kClick, kCancel };
  for (How how : {kReturn, kClick, kCancel}) {
    SCOPED_TRACE(how);
    CGameMenu* parent = Open("P", "P", 2, 3);
    // The second list is made current so that the check after closing can tell a restored list
    // from a default one.
    parent->SelectList(1);
    int completions = 0;
    // The slash splits the text into lines, one item each. The last argument false leaves the
    // parent open when the box closes.
    CGameMenu* box = OpenGameMenuMessage(parent, 5, 5, "a/b", [&] { ++completions; }, false);
    ASSERT_NE(box, nullptr);
    CListMenu* list = box->ItemList(0);
    ASSERT_EQ(list->items.size(), 2u);
    EXPECT_EQ(list->items[0].text, "a");
    EXPECT_EQ(list->items[1].text, "b");
    EXPECT_EQ(list->items[0].flags, 15u);
    EXPECT_EQ(CListMenu::Active(), list);
    // Lets the new list leave its initial input block; without this frame the key or click below
    // would be ignored.
    Step();
    // Drops sounds made while opening, so the comparison below covers exactly one closing sound.
    services->sounds.clear();
    if (how == kReturn) Key(dinput::DIK_RETURN, true);
    if (how == kClick) LeftButton(true);
    if (how == kCancel) Key(dinput::DIK_ESCAPE, true);
    Step();
    Key(dinput::DIK_RETURN, false);
    Key(dinput::DIK_ESCAPE, false);
    LeftButton(false);
    Step();
    EXPECT_FALSE(IsOpenGameMenu(box));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(services->sounds, std::vector<std::string>{"se001"});
    EXPECT_EQ(CListMenu::Active(), parent->ItemList(1)) << "the parent's current list is active again";
    CloseGameMenu(parent);
  }
}

TEST_F(GameMenuTest, AMessageBoxMayCloseItsParentToo) {
  CGameMenu* parent = Open("P", "P", 1, 3);
  // No completion is given here, so closing must also work with an empty function.
  CGameMenu* box = OpenGameMenuMessage(parent, 5, 5, "done", nullptr, true);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(GameMenuListCallback(box->ItemList(0), list_notify::kDecide, 0, box), 1);
  EXPECT_TRUE(ShownGameMenus().empty());
}

TEST_F(GameMenuTest, AMessageBoxWithoutALineIsNotMade) {
  // Empty lines are dropped, so a text made only of separators has nothing to show. The result is
  // null and no window may be left behind.
  for (const char* text : {"", "/", "\r\n//\n"}) EXPECT_EQ(OpenGameMenuMessage(nullptr, 1, 1, text, nullptr, false), nullptr);
  EXPECT_TRUE(ShownGameMenus().empty());
  // Both lines are far longer than a usual text buffer and must still come out as two items.
  const std::string longText(9000, 'x');
  CGameMenu* box = OpenGameMenuMessage(nullptr, 1, 1, (longText + "/" + longText).c_str(), nullptr, false);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->ItemList(0)->items.size(), 2u);
}

TEST_F(GameMenuTest, TwoBoxesOpenedOneAfterTheOtherBothReleaseTheirIcons) {
  // Two references are taken, one for each box, and the second does not load the sheet again. Each
  // box gives one back through its completion: the count goes from 2 to 1 when the second box is
  // decided and to 0 when the first is cancelled.
  AcquireMenuIcons();
  AcquireMenuIcons();
  EXPECT_EQ(services->sheetLoads, 1);
  EXPECT_TRUE(services->sheetLoaded);
  CGameMenu* parent = Open("P", "P", 1, 3);
  CGameMenu* first = OpenGameMenuMessage(parent, 1, 1, "one", ReleaseMenuIcons, false);
  CGameMenu* second = OpenGameMenuMessage(parent, 1, 3, "two", ReleaseMenuIcons, false);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  GameMenuListCallback(second->ItemList(0), list_notify::kDecide, 0, second);
  EXPECT_TRUE(services->sheetLoaded) << "the first box still holds the sheet";
  EXPECT_EQ(services->sheetReleases, 0);
  GameMenuListCallback(first->ItemList(0), list_notify::kCancel, 0, first);
  EXPECT_FALSE(services->sheetLoaded);
  EXPECT_EQ(services->sheetReleases, 1);
}

TEST_F(GameMenuTest, ABoxClosedWithItsWindowsStillRunsItsCompletionOnce) {
  int completions = 0;
  CGameMenu* parent = Open("P", "P", 1, 3);
  OpenGameMenuMessage(parent, 1, 1, "x", [&] { ++completions; }, false);
  // The box is closed from outside here, without a decide or cancel. The completion must still
  // run, since it may hold a release as in the test above.
  CloseAllGameMenus();
  EXPECT_EQ(completions, 1);
}

TEST_F(GameMenuTest, TheIconSheetLoadsOnceAndGoesWithTheLastReference) {
  // The count starts at 0 and is held there, so this release does not put the next reference out
  // of step. From then on it goes 1, 2, 1, 0: one load, and a second release only at the end.
  ReleaseMenuIcons();  // below zero: released and back at 0
  EXPECT_EQ(services->sheetReleases, 1);
  AcquireMenuIcons();
  EXPECT_EQ(services->sheetLoads, 1) << "back at 0, the next reference loads the sheet";
  AcquireMenuIcons();
  ReleaseMenuIcons();
  EXPECT_EQ(services->sheetReleases, 1);
  EXPECT_TRUE(services->sheetLoaded);
  ReleaseMenuIcons();
  EXPECT_EQ(services->sheetReleases, 2);
  EXPECT_EQ(services->sheetLoads, 1);
}

TEST_F(GameMenuTest, TheHelpBalloonSitsUnderTheMenusAndTakesItsText) {
  // The balloon's picture has to be on disk before CreateHelpBalloon is called.
  WriteBalloonImage();
  CGameMenu* w = Open("W", "W", 1, 3);
  w->SetHelpText("ignored");  // no balloon yet
  w->CreateHelpBalloon();
  ASSERT_NE(w->helpBalloon, nullptr);
  EXPECT_EQ(w->helpBalloon->box.left, 180);
  EXPECT_EQ(w->helpBalloon->box.top, 456);
  EXPECT_EQ(w->helpBalloon->box.right, 180 + 660);
  w->SetHelpText("help");
  EXPECT_EQ(w->helpBalloon->body, "help");
  // The address is taken before the close, because the window's own pointer cannot be read
  // afterwards. It is only looked up, not followed.
  CBalloon* balloon = w->helpBalloon.get();
  CloseGameMenu(w);
  EXPECT_FALSE(CBalloon::Exists(balloon));
}

}  // namespace

namespace {

using namespace gamemenu;

// The services start-up leaves in place: the real program's view, processes and input.
class GameMenuDefaultServicesTest : public MenuTest {};

TEST_F(GameMenuDefaultServicesTest, TheDefaultsReadTheAdventuresScreenAndTheInput) {
  SetGameMenuServices(nullptr);
  // The adventure's screen is shared state, so a copy is kept and written back before the rest of
  // the test.
  AdventureScreen saved = AdvScreen();
  AdvScreen().baseScale = 1.5;
  // The rectangle stores edges, not sizes. With a left edge of 10 the width of 1536 comes out only
  // if left is subtracted from right.
  AdvScreen().visual = win32::RECT{10, 20, 10 + 1536, 20 + 864};
  const LayoutView view = Services().View();
  EXPECT_EQ(view.left, 10);
  EXPECT_EQ(view.top, 20);
  EXPECT_EQ(view.width, 1536);
  EXPECT_EQ(view.height, 864);
  EXPECT_EQ(view.scale, 1.5);
  AdvScreen() = saved;

  EXPECT_FALSE(Services().SystemMenuOnTop()) << "no process at all";
  // A key counts as pressed until the next step and as down for as long as it is held. That is why
  // KeyPressed changes after Step although the key was not released.
  Key(dinput::DIK_TAB, true);
  EXPECT_TRUE(Services().KeyPressed(dinput::DIK_TAB));
  EXPECT_TRUE(Services().KeyDown(dinput::DIK_TAB));
  Step();
  EXPECT_FALSE(Services().KeyPressed(dinput::DIK_TAB)) << "held, not pressed";
  Key(dinput::DIK_DOWN, true);
  EXPECT_TRUE(Services().VerticalFreshPress());
  Step();
  EXPECT_FALSE(Services().VerticalFreshPress());
  // DirectInput marks a held button with the high bit, 0x80.
  DIapp->Pad.rgbButtons[6] = 0x80;
  EXPECT_TRUE(Services().PadPressed(6));
  // Number 200 lies past the end of the pad's button array and must answer false instead of
  // reading beyond it.
  EXPECT_FALSE(Services().PadPressed(200));
}

}  // namespace
