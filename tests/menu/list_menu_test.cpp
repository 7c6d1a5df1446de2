// List menus: creation and its refusal, "mainFrame.dat", frame images and
// layout, item measuring, cursor moves with wrap and unselectable items,
// the activation chain, and menus destroyed from their own notifications.

#include <climits>
#include <cstring>
#include <stdexcept>

#include "tests/menu/MenuFixture.h"
#include "tests/testkit/FrameMetricsWriter.h"

namespace {

using ListMenuTest = MenuTest;

// A nonzero answer to kCreated is a refusal. Create then still sends kDestroyed, takes the menu
// off the live list and returns null, so the owner's callback can pair each creation with a
// destruction.
TEST_F(ListMenuTest, CreationSendsZeroAndARefusalDestroysTheMenu) {
  Recorder refuse;
  refuse.answers[list_notify::kCreated] = 1;
  EXPECT_EQ(CListMenu::Create(0, 0, 100, 100, 24, refuse.Callback(), nullptr, 0), nullptr);
  EXPECT_EQ(refuse.Codes(), (std::vector<int>{list_notify::kCreated, list_notify::kDestroyed}));
  EXPECT_TRUE(CListMenu::Menus().empty());

  Recorder accept;
  auto menu = CListMenu::Create(0, 0, 100, 100, 24, accept.Callback(), nullptr, 0);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(accept.Codes(), std::vector<int>{list_notify::kCreated});
  EXPECT_TRUE(CListMenu::Exists(menu.get()));
  EXPECT_EQ(CListMenu::Active(), nullptr) << "creation does not activate";
  // The caller passed style 0, so the flag comes from the creation itself.
  EXPECT_TRUE(menu->style & list_style::kPlacePointer);
  // The menu takes its font style from the global g_listMenuFont, which the next test pins down.
  EXPECT_EQ(menu->fontStyle.LogFont.lfHeight, g_listMenuFont.LogFont.lfHeight);
}

TEST_F(ListMenuTest, TheDefaultFontIsGothicBoldAtTwenty) {
  EXPECT_EQ(g_listMenuFont.LogFont.lfHeight, 20);
  EXPECT_EQ(g_listMenuFont.LogFont.lfWeight, 700);
  EXPECT_EQ(g_listMenuFont.LogFont.lfCharSet, win32::SHIFTJIS_CHARSET);
  EXPECT_EQ(g_listMenuFont.LogFont.lfQuality, win32::ANTIALIASED_QUALITY);
  EXPECT_STREQ(g_listMenuFont.LogFont.lfFaceName, font_face::kMsGothic);
  // The font table's bold antialiased record of the face, with the height set.
  FontStyle table = g_fontTable[kFaceMsGothic][kVariantBold];
  // The height is the one field changed before the comparison. memcmp looks at the whole LogFont,
  // including the bytes after the face name's terminator, so both records must be filled the same
  // way to the end.
  table.LogFont.lfHeight = 20;
  EXPECT_EQ(std::memcmp(&table.LogFont, &g_listMenuFont.LogFont, sizeof table.LogFont), 0);
  EXPECT_EQ(table.Flags, g_listMenuFont.Flags);
}

TEST_F(ListMenuTest, InteractiveMenusBlockInputUnlessTheirStyleSaysOtherwise) {
  Recorder r;
  struct Case {
    uint32_t style;
    bool blocks;
  } cases[] = {{0, true},
               {list_style::kNoInputBlock, false},
               {list_style::kInert, false},
               {list_style::kNoCursor, false}};
  for (const Case& c : cases) {
    // Cleared before each case, because a true left by an earlier menu would otherwise pass for
    // this menu's result.
    ListMenus().inputBlock = false;
    auto menu = CListMenu::Create(0, 0, 10, 10, 24, r.Callback(), nullptr, c.style);
    EXPECT_EQ(ListMenus().inputBlock, c.blocks) << std::hex << c.style;
    // Deleting the menu here keeps one case's live menu out of the next one.
    CListMenu::Delete(menu.get());
  }
}

// The size is the file's only validity check seen here. One byte fewer or more must leave the
// metrics at zero, and the exact size must deliver all the values at their places.
TEST_F(ListMenuTest, FrameMetricsAreReadOnlyFromAFileOfExactly64Bytes) {
  testkit::FrameMetricsValues values{};
  // Slot i holds i + 1, negated for odd i: 1, -2, 3 and so on to -16. Distinct magnitudes show a
  // swapped field, and the signs show a value read as unsigned.
  for (int i = 0; i < 16; ++i) values[size_t(i)] = (i + 1) * (i % 2 ? -1 : 1);
  for (int change : {-1, 1}) {
    // Clearing first keeps values from an earlier read from hiding what this file does.
    CListMenu::ClearFrameMetrics();
    testkit::WriteFrameMetrics(values, change);
    Recorder r;
    MakeMenu(r, 0);
    EXPECT_EQ(GetListMenuFrameMetrics().borderWidth, 0) << change;
    EXPECT_EQ(GetListMenuFrameMetrics().rightArrowOffsetY, 0) << change;
    CListMenu::DestroyAll();
  }
  // The menu2 reader treats the same mismatch differently: it logs an error and keeps the values
  // it had.
  EXPECT_EQ(testkit::LogText(), "") << "a wrong size is ignored without a message";

  CListMenu::ClearFrameMetrics();
  testkit::WriteFrameMetrics(values);
  Recorder r;
  MakeMenu(r, 0);
  const ListMenuFrameMetrics& m = GetListMenuFrameMetrics();
  // The expected number tells the slot: 7 comes from slot 6, -12 from slot 11 and -16 from slot
  // 15, the last one.
  EXPECT_EQ(m.borderWidth, 1);
  EXPECT_EQ(m.borderHeight, -2);
  EXPECT_EQ(m.thumbOffsetX, 7);
  EXPECT_EQ(m.downMarkOffsetY, -12);
  EXPECT_EQ(m.rightArrowOffsetY, -16);
}

// The digit goes before the last dot, provided that this dot belongs to the file name and not to a
// folder.
TEST_F(ListMenuTest, FrameNamesSplitBeforeTheExtension) {
  EXPECT_EQ(ListMenuFrameNames("frame.png"),
            (std::vector<std::string>{"frame0.png", "frame1.png", "frame2.png", "frame3.png", "frame4.png"}));
  // The dot here stands before the backslash, so the name has no extension and the digit goes to
  // the end.
  EXPECT_EQ(ListMenuFrameNames("a.b\\frame")[2], "a.b\\frame2");
  // With two dots in the name the last one counts, and the earlier one stays part of the stem.
  EXPECT_EQ(ListMenuFrameNames("dir/x.y.jpg")[4], "dir/x.y4.jpg");
}

TEST_F(ListMenuTest, DefaultFrameIsSharedByLaterMenusAndANullFrameRemovesIt) {
  const std::string path = WriteFrameImages();
  Recorder r;
  auto before = MakeMenu(r, 1);
  // This changes the shared slots alone. A menu copies the references when it is created, which is
  // why the menu made before has none and the one made after has all of them.
  EXPECT_EQ(CListMenu::SetDefaultFrame(path.c_str()), 1);
  for (int i = 0; i < CListMenu::kFrameSlots; ++i) ASSERT_TRUE(ListMenus().defaultFrame[i]) << i;
  EXPECT_FALSE(before->frame[0]) << "menus that exist keep what they hold";
  auto after = MakeMenu(r, 1);
  // Comparing the raw pointers proves that the textures are shared and not loaded a second time.
  for (int i = 0; i < CListMenu::kFrameSlots; ++i)
    EXPECT_EQ(after->frame[i].get(), ListMenus().defaultFrame[i].get());
  // Half the edge textures' sizes give the borders; the corners follow the border.
  EXPECT_EQ(after->borderWidth, 8);
  EXPECT_EQ(after->borderHeight, 8);
  EXPECT_EQ(after->cornerWidth, 8);
  // The outer rectangle is the inner one grown by the border, here 8 pixels to the left.
  EXPECT_EQ(after->outer.left, after->inner.left - 8);

  // Null clears this menu's slots and also takes the border and corner sizes back to 0, so no
  // space is left for a frame that is not drawn.
  EXPECT_EQ(after->SetFrame(nullptr), 1);
  for (auto& t : after->frame) EXPECT_FALSE(t);
  EXPECT_EQ(after->borderWidth, 0);
  EXPECT_EQ(after->cornerHeight, 0);

  // A frame name with missing files loads what exists.
  std::filesystem::remove(testkit::ProgramFolder() / "bmp" / "frame3.png");
  // SetFrame goes back to the files: slot 3 stays empty although the default frame loaded that
  // picture earlier. The corner size follows the corner picture, so it becomes 0 while the other
  // slots still work.
  after->SetFrame(path.c_str());
  EXPECT_TRUE(after->frame[0]);
  EXPECT_FALSE(after->frame[3]);
  EXPECT_EQ(after->cornerWidth, 0);

  // The default frame holds references beyond the life of any menu, so the window's destruction is
  // the point where they are let go.
  CListMenu::WindowMessageHook(0x0002);  // WM_DESTROY
  for (auto& t : ListMenus().defaultFrame) EXPECT_FALSE(t);
}

TEST_F(ListMenuTest, LayoutCentresAutomaticMenusAndClampsToTheLogicalScreen) {
  Recorder r;
  // Automatic placement halves the free space: (1024 - 200) / 2 = 412 across and (576 - 100) / 2 =
  // 238 down.
  auto centred = CListMenu::Create(kListMenuAuto, kListMenuAuto, 200, 100, 24, r.Callback(), nullptr, 0);
  EXPECT_EQ(centred->inner.left, (1024 - 200) / 2);
  EXPECT_EQ(centred->inner.top, (576 - 100) / 2);
  // 1000 + 200 = 1200 lies past the logical width of 1024 and 560 + 100 = 660 past the height of
  // 576, so the far edges are pulled back to the screen's edges.
  auto right = CListMenu::Create(1000, 560, 200, 100, 24, r.Callback(), nullptr, 0);
  EXPECT_EQ(right->inner.right, 1024);
  EXPECT_EQ(right->inner.bottom, 576);
  auto left = CListMenu::Create(-50, -50, 200, 100, 24, r.Callback(), nullptr, 0);
  EXPECT_EQ(left->inner.left, 0);
  EXPECT_EQ(left->inner.top, 0);
}

// The markup is removed for measuring only. Both items come out equally wide, and the stored text
// keeps the span for later use.
TEST_F(ListMenuTest, ItemsAreMeasuredWithoutTheirBracketSpans) {
  Recorder r;
  auto menu = MakeMenu(r, 0, list_style::kNoInputBlock, 100, 100);
  CListMenuItem plain, marked;
  plain.text = "abcghi";
  marked.text = "abc[def]ghi";
  EXPECT_EQ(menu->AddItem(plain), 0);
  EXPECT_EQ(menu->AddItem(marked), 1);
  EXPECT_GT(menu->items[0].rect.right, 0);
  EXPECT_EQ(menu->items[1].rect.right, menu->items[0].rect.right);
  EXPECT_EQ(menu->items[1].text, "abc[def]ghi") << "the text keeps its markup";
  EXPECT_EQ(menu->items[1].rect.bottom, 24);
  // Item rectangles are relative to the item, each with its bottom at 24, while the menu sums
  // them: 2 × 24 = 48.
  EXPECT_EQ(menu->measuredHeight, 48);
  EXPECT_EQ(menu->measuredWidth, menu->items[0].rect.right);
  // No size is passed to this menu, so its inner rectangle follows the widest item.
  EXPECT_EQ(menu->inner.right - menu->inner.left, menu->measuredWidth);
}

// The text has to be walked by characters, not bytes. A byte-wise search would open a span at the
// trail byte 0x5B and drop everything up to the first "]", leaving a lone lead byte and "c".
TEST_F(ListMenuTest, StripBracketSpansKeepsDoubleByteCharactersWhole) {
  EXPECT_EQ(StripBracketSpans("x[y]z"), "xz");
  // 0x83 0x5B is one character whose trail byte is "[".
  EXPECT_EQ(StripBracketSpans("\x83\x5B"
                              "a[b]c"),
            "\x83\x5B"
            "ac");
  // A span that is never closed runs to the end of the text, and everything after the bracket is
  // dropped.
  EXPECT_EQ(StripBracketSpans("open[never closed"), "open");
  // A lead byte in the last place has no trail byte, so stepping over two bytes here would run
  // past the end.
  EXPECT_EQ(StripBracketSpans("cut\x83"), "cut\x83") << "a lead byte at the end stays one byte";
}

TEST_F(ListMenuTest, TwoLineFeedsGiveThreeLinesAndATallerItemHeight) {
  Recorder r;
  auto menu = MakeMenu(r, 0);
  CListMenuItem one;
  one.text = "one";
  menu->AddItem(one);
  D3DFont* font = menu->font.get();
  ASSERT_NE(font, nullptr);
  win32::SIZE line;
  // A single space gives the height of one line in the menu's own font, the unit for the expected
  // item height below.
  font->MeasureText(&line, " ");
  ASSERT_GT(line.cy, 0);
  CListMenuItem three;
  three.text = "a\nb\nc";
  menu->AddItem(three);
  // The product is cut to a whole number, not rounded: a line height of 21 gives 79.8 and so 79.
  EXPECT_EQ(menu->itemHeight, int32_t(3.8 * line.cy));
  // The line count is one more than the number of line feeds.
  EXPECT_EQ(menu->lineCount, 3);
  EXPECT_EQ(menu->items[1].rect.bottom, menu->itemHeight);
  EXPECT_EQ(menu->items[0].rect.bottom, 24) << "earlier items keep their height";
}

TEST_F(ListMenuTest, GetItemAndItemRectsAnswerForTheCursorAndRefuseOutsideIndexes) {
  Recorder r;
  // Three rows of 24 need 72 pixels, but the inner rectangle has 48, so the last row lies wholly
  // below it.
  auto menu = MakeMenu(r, 3, list_style::kNoInputBlock, 100, 100, 80, 48);
  menu->cursor = 1;
  // Index -1 stands for the cursor's row. The addresses are compared because GetItem hands out the
  // stored item itself, not a copy.
  EXPECT_EQ(&menu->GetItem(-1), &menu->items[1]);
  EXPECT_THROW(menu->GetItem(3), std::out_of_range);
  win32::RECT rect;
  ASSERT_TRUE(menu->GetItemRect(&rect, -1));
  // Row 1 starts one row height below the inner top: 100 + 24 = 124.
  EXPECT_EQ(rect.top, 124);
  EXPECT_EQ(rect.bottom, 148);
  EXPECT_EQ(rect.left, 100);
  EXPECT_EQ(rect.right, 180);
  ASSERT_TRUE(menu->GetItemRect(&rect, 2));
  // Unclipped, row 2 would span 148 to 172. Clipping at the inner bottom leaves a rectangle of no
  // height, yet the call still succeeds because the index is valid.
  EXPECT_EQ(rect.top, 148);
  EXPECT_EQ(rect.bottom, 148) << "clipped into the inner rectangle";
  // An index outside the list gives false here, where GetItem throws.
  EXPECT_FALSE(menu->GetItemRect(&rect, 3));
}

struct MoveCase {
  // Becomes part of the test's name, so it must be unique and made of characters that GoogleTest
  // accepts there.
  const char* name;
  uint32_t style;
  std::vector<uint32_t> flags;  // per item
  // Written straight into the cursor, so it may also lie outside the list.
  int from;
  int delta;
  int to;
};

class CursorMoveTest : public MenuTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(CursorMoveTest, MovesAsTheRulesSay) {
  const MoveCase& c = GetParam();
  Recorder r;
  auto menu = MakeMenu(r, 0, list_style::kNoInputBlock | c.style);
  for (uint32_t f : c.flags) {
    CListMenuItem item;
    item.text = "x";
    item.flags = f;
    menu->AddItem(item);
  }
  // Set directly and not by a move, since a move could not start from an unselectable row or from
  // outside the list.
  menu->cursor = c.from;
  // The result says that the menu accepts moves, not that the cursor changed: it is true even
  // where the cursor stays.
  EXPECT_TRUE(menu->MoveCursor(c.delta));
  EXPECT_EQ(menu->cursor, c.to);
}

constexpr uint32_t U = list_item_flag::kUnselectable;
// Wrapping counts modulo the row count: 0 - 7 + 9 = 2. With INT_MIN or INT_MAX the sum leaves the
// range of int, so it needs wider arithmetic: 2 + INT_MAX is 2147483649, a multiple of 3, hence
// row 0. On an unselectable row a single step goes on in its direction, so 2 + 1 passes rows 3 and
// 4 and reaches 0. A longer step turns back: 1 + 2 also hits row 3 but ends on 2. Without wrap the
// target is clamped first: 0 + 5 becomes 2, which is unselectable, so 1.
INSTANTIATE_TEST_SUITE_P(
    Moves, CursorMoveTest,
    ::testing::Values(MoveCase{"EmptyGoesToZero", 0, {}, 3, 1, 0},
                      MoveCase{"LastWithoutWrapStays", 0, {0, 0, 0}, 2, 1, 2},
                      MoveCase{"LastWithWrapGoesFirst", list_style::kWrap, {0, 0, 0}, 2, 1, 0},
                      MoveCase{"FirstWithWrapUpGoesLast", list_style::kWrap, {0, 0, 0}, 0, -1, 2},
                      MoveCase{"WrapRaisesLargeNegatives", list_style::kWrap, {0, 0, 0}, 0, -7, 2},
                      MoveCase{"WrapTakesTheFarthestMovesInOneStep", list_style::kWrap, {0, 0, 0}, 1, INT_MIN, 2},
                      MoveCase{"WrapPastTheTopOfTheRange", list_style::kWrap, {0, 0, 0}, 2, INT_MAX, 0},
                      MoveCase{"ClampPastTheTopOfTheRange", 0, {0, 0, 0}, 2, INT_MAX, 2},
                      MoveCase{"SkipsUnselectable", 0, {0, U, 0}, 0, 1, 2},
                      MoveCase{"WrapRunAtEndContinuesAtStart", list_style::kWrap, {0, 0, 0, U, U}, 2, 1, 0},
                      MoveCase{"WrapByTwoTurnsBack", list_style::kWrap, {0, 0, 0, U, U}, 1, 2, 2},
                      MoveCase{"RunOffWithoutWrapTurnsBack", 0, {0, 0, U}, 0, 5, 1},
                      MoveCase{"AllUnselectableKeepsTheStart", list_style::kWrap, {U, U, U}, 1, 1, 1},
                      MoveCase{"CursorOutsideTheListEndsInside", 0, {U, U}, 5, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListMenuTest, CursorlessAndInertMenusRefuseMoves) {
  Recorder r;
  for (uint32_t style : {list_style::kNoCursor, list_style::kInert}) {
    auto menu = MakeMenu(r, 3, style);
    // These styles are the case in which MoveCursor returns false, and the cursor is left alone.
    EXPECT_FALSE(menu->MoveCursor(1));
    EXPECT_EQ(menu->cursor, 0);
  }
}

TEST_F(ListMenuTest, CursorMovesKeepTheRowVisibleAndNotify) {
  Recorder r;
  auto menu = MakeMenu(r, 10, list_style::kNoInputBlock, 100, 100, 80, 72);
  // Drops what creating and filling the menu sent, so the checks see the moves alone.
  r.calls.clear();
  menu->MoveCursor(5);
  // The view holds three rows. Row 5 ends at 6 × 24 = 144, so the offset becomes 144 - 72 = 72,
  // the least that shows the whole row.
  EXPECT_EQ(menu->scrollOffset, 6 * 24 - 72);
  EXPECT_EQ(r.Of(list_notify::kCursorMoved), std::vector<intptr_t>{5});
  menu->MoveCursor(-5);
  EXPECT_EQ(menu->scrollOffset, 0);
  r.calls.clear();
  menu->MoveCursor(0);
  EXPECT_TRUE(r.Of(list_notify::kCursorMoved).empty()) << "no change, no notification";

  // A height that holds every row brings the offset back to 0.
  auto all = MakeMenu(r, 3, list_style::kNoInputBlock, 300, 100, 80, 72);
  // Three rows fill the 72 pixels exactly, so no offset is valid but 0. The wrong one is planted
  // by hand and the next move has to correct it.
  all->scrollOffset = 24;
  all->MoveCursor(1);
  EXPECT_EQ(all->scrollOffset, 0);
}

TEST_F(ListMenuTest, MovingTheCursorOntoARowClampsItAndNeverWrapsOrNotifiesInPlace) {
  struct Case {
    const char* what;
    int items;
    uint32_t style;
    int from, row, to;
    // How many kCursorMoved calls are expected: one when the row changes, none when it stays.
    size_t notes;
  };
  // An absolute row is clamped even in a wrapping list: row 6 of 5 ends on 4, where a relative
  // move to the same place would wrap to 1.
  const Case cases[] = {
      {"a row inside", 5, 0, 0, 3, 3, 1},
      {"below the first row", 5, 0, 3, -4, 0, 1},
      {"past the last row", 5, 0, 1, 9, 4, 1},
      {"past the last row of a wrapping list", 5, list_style::kWrap, 1, 6, 4, 1},
      {"the row it is on", 5, 0, 2, 2, 2, 0},
      {"an empty list", 0, 0, 0, 3, 0, 0},
  };
  for (const Case& c : cases) {
    Recorder r;
    auto menu = MakeMenu(r, c.items, list_style::kNoInputBlock | c.style);
    menu->cursor = c.from;
    r.calls.clear();
    menu->MoveCursorTo(c.row);
    EXPECT_EQ(menu->cursor, c.to) << c.what;
    EXPECT_EQ(r.Of(list_notify::kCursorMoved).size(), c.notes) << c.what;
  }
}

// Each menu has its own recorder, so the test fixes the order of calls within a menu but not
// between the two.
TEST_F(ListMenuTest, ActivationSendsTwentyOneFourteenTwentyTwoFourteen) {
  Recorder a, b;
  auto first = MakeMenu(a, 2);
  auto second = MakeMenu(b, 2);
  first->Activate();
  a.calls.clear();
  b.calls.clear();
  // A cursor other than 0 makes sure that the row passed along is the menu's own and not a
  // default.
  second->cursor = 1;
  second->Activate();
  // The losing menu is told which menu takes over, and then gets a cursor move to -1, meaning no
  // row. The winner gets its current row in both calls.
  EXPECT_EQ(a.calls, (std::vector<std::pair<int, intptr_t>>{
                         {list_notify::kLosingActivation, reinterpret_cast<intptr_t>(second.get())},
                         {list_notify::kCursorMoved, -1}}));
  EXPECT_EQ(b.calls, (std::vector<std::pair<int, intptr_t>>{{list_notify::kActivated, 1},
                                                            {list_notify::kCursorMoved, 1}}));
  EXPECT_EQ(CListMenu::Active(), second.get());

  // Handled answers leave out the 14s.
  a.answers[list_notify::kActivated] = 1;
  // A nonzero answer to either activation notice marks it as handled, and the cursor notification
  // that would follow it is left out.
  b.answers[list_notify::kLosingActivation] = 1;
  a.calls.clear();
  b.calls.clear();
  first->Activate();
  EXPECT_EQ(b.Codes(), std::vector<int>{list_notify::kLosingActivation});
  EXPECT_EQ(a.Codes(), std::vector<int>{list_notify::kActivated});
}

// The successor is sought from the newest menu backwards: the hidden one and the empty one are
// skipped, and the oldest one, which has items and is visible, gets the activation.
TEST_F(ListMenuTest, DestroyingTheActiveMenuPassesTheActivationToTheNewestUsableMenu) {
  Recorder r;
  auto oldest = MakeMenu(r, 2);
  auto empty = MakeMenu(r, 0);
  auto hidden = MakeMenu(r, 2, list_style::kNoInputBlock | list_style::kHidden);
  auto active = MakeMenu(r, 2);
  active->Activate();
  CListMenu::Delete(active.get());
  // The local shared pointer keeps the object in memory after Delete, so its pointer and its
  // emptied item list can still be examined.
  EXPECT_FALSE(CListMenu::Exists(active.get()));
  EXPECT_EQ(CListMenu::Active(), oldest.get()) << "empty and hidden menus are passed over";
  EXPECT_TRUE(active->items.empty()) << "the items went with the menu";
  EXPECT_FALSE(CListMenu::DestroyIfLive(active.get()));
  // Afterwards the empty and the hidden menu are left. Neither qualifies, so no menu is active.
  EXPECT_TRUE(CListMenu::DestroyIfLive(oldest.get()));
  EXPECT_EQ(CListMenu::Active(), nullptr);
  // The empty menu has no hidden style and still counts as shown. Once it is deleted, the hidden
  // menu is alone and the answer turns true.
  EXPECT_FALSE(CListMenu::AllHidden());
  CListMenu::Delete(empty.get());
  EXPECT_TRUE(CListMenu::AllHidden());
  EXPECT_FALSE(CListMenu::Reactivate(active.get()));
  // Asking for a hidden menu by name works, although the automatic search passes over it. A
  // deleted menu is refused.
  EXPECT_TRUE(CListMenu::Reactivate(hidden.get()));
  EXPECT_EQ(CListMenu::Active(), hidden.get());
}

TEST_F(ListMenuTest, AMenuDestroyedInItsOwnNotificationLeavesNothingDangling) {
  Recorder r;
  std::shared_ptr<CListMenu> owned = MakeMenu(r, 3);
  // Kept for comparing and for looking up. Once the owner lets go below, it must no longer be
  // dereferenced.
  CListMenu* raw = owned.get();
  // The owner drops its only reference from inside the cursor notification.
  r.hook = [&](CListMenu* menu, int code, intptr_t) {
    if (code == list_notify::kCursorMoved && menu == raw) {
      CListMenu::Delete(menu);
      // This may drop the last outside reference while Activate is still running on the object, so
      // the menu code has to hold one of its own until the notification has returned.
      owned.reset();
    }
  };
  raw->Activate();
  EXPECT_FALSE(CListMenu::Exists(raw));
  EXPECT_EQ(CListMenu::Active(), nullptr);
  // Deleting from inside a callback must not lead to a second kDestroyed when Activate finishes.
  EXPECT_EQ(r.Of(list_notify::kDestroyed).size(), 1u);
}

}  // namespace
