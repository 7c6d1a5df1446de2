// Title items built from item and animation records: cell layouts, the
// page and seen filters, the codes stepping per cell, bad records, the
// animations and their same-kind rule, and the script functions that build
// them through the game's script API.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "adv/AdventureState.h"
#include "app/dx/D3DApplication.h"
#include "foundation/FileKind.h"
#include "foundation/LoggedPath.h"
#include "frontend/title/TitleData.h"
#include "frontend/title/TitleItem.h"
#include "menu/Balloon.h"
#include "platform/win32/Files.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/TitleDataWriter.h"

namespace {

using testkit::TitleAnimSpec;
using testkit::TitleItemSpec;

// The tests write binary item and animation tables into the sandbox's data folder, read them with
// LoadTitleItems or AddItem, and check the CTitleItem objects this leaves on the global title
// screen. The fixture's Names and Page fill the shared TitleData that the loader's filters
// consult, so they have to run before Load. A read appends to the items already on the screen,
// which is why the table-driven tests that count cells make a new title screen for each case.
// Animation tests then move the clock with AdvanceTitle and ask ComputeTitleItemLook for the
// resulting values, while the balloon test calls DrawTitleItem directly.
struct Cell {
  int32_t left, top, code, rightCode, nameIndex;
  // Memberwise equality lets EXPECT_EQ compare two whole vectors of cells, so a missing cell or a
  // changed order fails as well as a wrong value.
  bool operator==(const Cell&) const = default;
};
// GoogleTest finds this operator when a comparison fails; without it the cells would be printed as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const Cell& c) {
  return out << "(" << c.left << "," << c.top << " code " << c.code << " right " << c.rightCode << " name "
             << c.nameIndex << ")";
}

class TitleItemsTest : public ::testing::Test {
 protected:
  // The log is reset last, so that lines written while the state is being set up cannot satisfy or
  // spoil a test's search of the log.
  void SetUp() override {
    ResetTitleData();
    testkit::ClearProgramFolder();
    AdvScreen() = AdventureScreen{};
    NewTitleScreen();
    testkit::ResetLog();
  }
  void TearDown() override {
    ReleaseTitleScreen();
    ResetTitleData();
    AdvScreen() = AdventureScreen{};
    // Just the tests that call StartApplication have a device. It goes after the title screen,
    // because the items on that screen may hold pictures loaded with it.
    if (D3dapp) DestroyD3DApplication();
  }

  static void WriteData(const std::string& name, const std::string& bytes) {
    // Callers pass the name without its extension, the same form that LoadTitleItems and AddItem
    // take.
    testkit::WriteBytes(testkit::ProgramFolder() / "data" / (name + ".dat"), bytes);
  }
  static bool Load(const std::vector<TitleItemSpec>& items,
                   const std::vector<TitleAnimSpec>& animations = {}) {
    WriteData("items", testkit::TitleItemBytes(items));
    if (!animations.empty()) WriteData("anims", testkit::TitleAnimBytes(animations));
    // With no animations the name is empty, so an "anims.dat" left on disk by an earlier load in
    // the same test is not read.
    return LoadTitleItems("items", animations.empty() ? "" : "anims");
  }
  static std::vector<Cell> Cells() {
    std::vector<Cell> cells;
    for (const auto& item : TitleScreen()->items)
      cells.push_back({item->rect.left, item->rect.top, item->code, item->rightCode, item->nameIndex});
    return cells;
  }
  // Names n0..n(count-1), the listed ones seen.
  static void Names(int count, std::vector<int> seen, std::vector<int> placeholders = {}) {
    TitleData& data = GetTitleData();
    data.names.clear();
    // A leading "*" marks a placeholder name. Names(4, {1}, {3}) gives n0, n1, n2, *n3 and the
    // flags 0, 1, 0, 0.
    for (int i = 0; i < count; ++i)
      data.names.push_back((std::count(placeholders.begin(), placeholders.end(), i) ? "*n" : "n") +
                           std::to_string(i));
    data.flags.assign(size_t(count), 0);
    // The index is not checked here: a seen number must lie below count, the length of the flags.
    for (int i : seen) data.flags[size_t(i)] = 1;
  }
  static void Page(int32_t page) {
    TitleData& data = GetTitleData();
    // The mode is the index into pages and pageCounts, so mode 0 needs exactly the one entry given
    // to both.
    data.mode = 0;
    data.pages = {page};
    data.pageCounts = {3};
  }
};

// ---- layouts ----

TEST_F(TitleItemsTest, LayoutsPlaceTheCellsOfAGrid) {
  struct Case {
    int32_t layout;
    std::vector<std::pair<int, int>> places;  // (left, top) in order
  };
  // Three columns 110 apart and two rows 50 apart from (10, 20).
  const std::vector<Case> cases = {
      {0, {{10, 20}, {10, 20}, {10, 20}, {10, 20}, {10, 20}, {10, 20}}},
      {1, {{10, 20}, {120, 20}, {230, 20}, {10, 70}, {120, 70}, {230, 70}}},
      {2, {{10, 20}, {10, 70}, {120, 20}, {120, 70}, {230, 20}, {230, 70}}},
      {3, {{10, 20}, {120, 70}, {120, 70}, {120, 70}, {230, 120}, {230, 120}}},
      {7, {{10, 20}, {10, 20}, {10, 20}, {10, 20}, {10, 20}, {10, 20}}},
  };
  // Layout 1 fills row by row and layout 2 column by column: cell 4 is column 1, row 1 at (120,
  // 70) in the first, but column 2, row 0 at (230, 20) in the second. In layout 3 both steps grow
  // together, by the cell number over 3 rounded up: cell 4 takes 2 steps, 10 + 220 and 20 + 100.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout);
    NewTitleScreen();
    TitleItemSpec r;
    r.layout = c.layout, r.columns = 3, r.rows = 2, r.maxCells = 6, r.columnStep = 110, r.rowStep = 50;
    ASSERT_TRUE(Load({r}));
    const std::vector<Cell> cells = Cells();
    // The sizes must agree before the loop, which indexes places by the cell number.
    ASSERT_EQ(cells.size(), c.places.size());
    for (size_t i = 0; i < cells.size(); ++i) {
      EXPECT_EQ(cells[i].left, c.places[i].first) << i;
      EXPECT_EQ(cells[i].top, c.places[i].second) << i;
      // The code follows the cell number and not the place, so the six cells that share one place
      // in layouts 0 and 7 still differ in code.
      EXPECT_EQ(cells[i].code, int32_t(i)) << "codes step per cell";
    }
  }
}

TEST_F(TitleItemsTest, TheScreenRectangleIsScaledAndMovedIntoTheVisualArea) {
  AdvScreen().baseScale = 1.5;
  // The area is 1024 by 576 at the scale 1.5, moved by (7, 30).
  AdvScreen().visual = win32::RECT{7, 30, 7 + 1536, 30 + 864};
  TitleItemSpec r;
  // Odd numbers make the scaled values end in .5 and so show the rounding: 11 * 1.5 = 16.5 becomes
  // 16, and 21 * 1.5 = 31.5 becomes 31, before the offset is added.
  r.x = 11, r.y = 21, r.cellWidth = 101, r.cellHeight = 41;
  ASSERT_TRUE(Load({r}));
  const win32::RECT rect = TitleScreen()->items[0]->rect;
  EXPECT_EQ(rect.left, 16 + 7);
  EXPECT_EQ(rect.top, 31 + 30);
  // The width is scaled by itself: 101 * 1.5 = 151.5 becomes 151. Scaling the right edge instead,
  // 112 * 1.5 = 168, would make the width 168 - 16 = 152.
  EXPECT_EQ(rect.right, rect.left + 151);
  EXPECT_EQ(rect.bottom, rect.top + 61);
}

// ---- filters ----

TEST_F(TitleItemsTest, SeenFiltersGreyOutOrLeaveHoles) {
  struct Case {
    const char* what;
    int32_t filter;
    std::vector<Cell> cells;
  };
  // Names 0-3, name 1 seen, name 3 a placeholder; four cells across from the first code 0.
  const std::vector<Case> cases = {
      {"filter 1: unseen cells, greyed and not clickable", 1, {{10, 20, -1, 20, 0}, {230, 20, -1, 22, 2}}},
      {"filter 2: the seen cell at its own place", 2, {{120, 20, 1, 21, 1}}},
      {"no filter: every cell, no name",
       -1,
       {{10, 20, 0, 20, -1}, {120, 20, 1, 21, -1}, {230, 20, 2, 22, -1}, {340, 20, 3, 23, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewTitleScreen();
    Names(4, {1}, {3});
    TitleItemSpec r;
    // A cell left out still uses up its place and its codes. Under filter 1 cell 1 is missing, yet
    // cell 2 stands at 10 + 2 * 110 = 230 with right code 20 + 2 = 22. The placeholder, name 3,
    // passes neither filter.
    r.layout = 1, r.columns = 4, r.maxCells = 4, r.columnStep = 110, r.firstRightCode = 20,
    r.seenFilter = c.filter;
    ASSERT_TRUE(Load({r}));
    EXPECT_EQ(Cells(), c.cells);
  }
}

TEST_F(TitleItemsTest, OnPageZeroARecordWithASeenFilterShowsNothing) {
  Names(2, {0, 1});
  Page(0);
  TitleItemSpec filtered, plain;
  // Both names are seen, so filter 2 by itself would let both cells through; it is page 0 that
  // removes them. The plain record keeps the read successful.
  filtered.columns = 2, filtered.maxCells = 2, filtered.seenFilter = 2;
  ASSERT_TRUE(Load({filtered, plain}));
  EXPECT_EQ(TitleScreen()->items.size(), 1u) << "only the record without a filter";
}

TEST_F(TitleItemsTest, PageFiltersShowARecordOnItsPageOrOnEveryOtherPage) {
  struct Case {
    int32_t page, filter;
    bool shown;
  };
  // A positive filter names the one page that shows the record, a negative one the page that hides
  // it, and 0 sets no condition, so a filter cannot name page 0.
  for (const Case& c :
       {Case{2, 2, true}, Case{1, 2, false}, Case{2, -2, false}, Case{1, -2, true}, Case{3, 0, true}}) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << ", filter " << c.filter);
    NewTitleScreen();
    Page(c.page);
    TitleItemSpec r;
    r.pageFilter = c.filter;
    // A table whose only record this page hides gives the page nothing: its read has failed.
    EXPECT_EQ(Load({r}), c.shown);
    EXPECT_EQ(TitleScreen()->items.size(), c.shown ? 1u : 0u);
  }
}

// ---- bad records ----

TEST_F(TitleItemsTest, CountsAndFilesOutOfShapeMakeNoCellBeyondTheGrid) {
  struct Case {
    const char* what;
    int32_t columns, rows, maxCells;
    size_t cells;
  };
  const std::vector<Case> cases = {
      {"max cells cut the grid", 3, 3, 4, 4},
      {"max cells beyond the grid", 2, 2, 100, 4},
      {"negative columns", -3, 2, 6, 0},
      {"negative rows", 3, -2, 6, 0},
      {"negative max cells", 3, 2, -1, 0},
      {"huge counts stop at the cell limit", 1 << 20, 1 << 20, std::numeric_limits<int32_t>::max(),
       size_t(kTitleCellLimit)},
  };
  // In the last case the grid is 2^20 * 2^20 = 2^40 cells, which does not fit in 32 bits and would
  // come out as 0 if multiplied there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewTitleScreen();
    TitleItemSpec r;
    r.layout = 1, r.columns = c.columns, r.rows = c.rows, r.maxCells = c.maxCells;
    // Start and step are both the largest int32_t, so the second column's place already exceeds
    // that range. The counts must come out right all the same; the places are not checked.
    r.columnStep = std::numeric_limits<int32_t>::max(), r.x = std::numeric_limits<int32_t>::max();
    testkit::ResetLog();
    // A record that makes no cell leaves its table nothing to draw or choose: a failed read.
    EXPECT_EQ(Load({r}), c.cells != 0);
    EXPECT_EQ(TitleScreen()->items.size(), c.cells);
    // Cut short only with a line that names the file and the count.
    const bool cut = c.cells == size_t(kTitleCellLimit);
    // The count in the line is the smaller of the grid's 2^40 cells and the record's maximum of
    // 2147483647, taken before the cell limit cuts it.
    const std::string line = "Title: " + LoggedPath(GetFilePath(file_kind::kData, "items")).Shown() +
                             ": item 1 asks for 2147483647 cells; 4096 are made.";
    EXPECT_EQ(testkit::LogText().find(line) != std::string::npos, cut)
        << testkit::LogText();
  }
}

TEST_F(TitleItemsTest, ARecordTailFailsTheReadButKeepsTheWholeRecordsAndEmptyOrMissingFilesFail) {
  WriteData("whole", testkit::TitleItemBytes({TitleItemSpec{}}));
  // One whole record of 252 bytes and a tail of 100: the tail makes the read fail, while the item
  // from the whole record stays on the screen.
  WriteData("cut", testkit::TitleItemBytes({TitleItemSpec{}}) + std::string(100, '\x7f'));
  EXPECT_FALSE(LoadTitleItems("cut", "")) << "a cut table is a failed read";
  EXPECT_EQ(TitleScreen()->items.size(), 1u);
  WriteData("cut_anims", std::string(10, '\x01'));
  EXPECT_FALSE(LoadTitleItems("whole", "cut_anims")) << "so is a cut animation table";
  WriteData("empty", "");
  EXPECT_FALSE(LoadTitleItems("empty", ""));
  EXPECT_FALSE(LoadTitleItems("missing", ""));
  EXPECT_TRUE(LoadTitleItems("whole", "no_such_animations")) << "a missing animation file is none";
  EXPECT_FALSE(LoadTitleItems("cut", "empty")) << "an empty one is an error";
  EXPECT_FALSE(LoadTitleItems("..\\data\\cut", ""));
}

// A damaged table is never shown without a word: each cut file or unknown layout logs a line naming the file.
TEST_F(TitleItemsTest, DamagedItemAndAnimationTablesAreLogged) {
  TitleItemSpec odd;
  odd.layout = 7;
  struct Case {
    const char* name;
    // The tables are kept as raw bytes so that a case can end inside a record. An empty animations
    // string means that no animation table is read.
    std::string items, animations;
    const char* file;  // the file the line names
    const char* line;
  };
  // The byte counts follow from the record sizes: 252 + 100 = 352 leaves 100 over, 251 is less
  // than one record so the whole file is left out, and 48 + 1 = 49 leaves 1.
  const Case cases[] = {
      {"items cut inside a record", testkit::TitleItemBytes({TitleItemSpec{}}) + std::string(100, '\0'), "", "items",
       ": 352 bytes are not a whole number of 252-byte records; the last 100 are left out."},
      {"items shorter than one record", std::string(251, '\0'), "", "items",
       ": 251 bytes are not a whole number of 252-byte records; the last 251 are left out."},
      {"animations cut", testkit::TitleItemBytes({TitleItemSpec{}}), testkit::TitleAnimBytes({TitleAnimSpec{}}) + "x",
       "anims", ": 49 bytes are not a whole number of 48-byte records; the last 1 are left out."},
      {"an unknown layout", testkit::TitleItemBytes({odd}), "", "items",
       ": item 1 has layout 7; its cells all stand at the first place."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::ResetLog();
    WriteData("items", c.items);
    if (!c.animations.empty()) WriteData("anims", c.animations);
    // The result is not looked at, since this test is about the log line alone.
    LoadTitleItems("items", c.animations.empty() ? "" : "anims");
    const std::string line = "Title: " + LoggedPath(GetFilePath(file_kind::kData, c.file)).Shown() + c.line;
    EXPECT_NE(testkit::LogText().find(line), std::string::npos) << testkit::LogText();
  }
  // Whole tables of known layouts say nothing.
  testkit::ResetLog();
  ASSERT_TRUE(Load({TitleItemSpec{}}, {TitleAnimSpec{}}));
  EXPECT_EQ(testkit::LogText().find("Title:"), std::string::npos) << testkit::LogText();
}

TEST_F(TitleItemsTest, APictureThatFailsEndsTheReadAndKeepsTheItemsBefore) {
  TitleItemSpec good, bad;
  // SetUp has emptied the program folder, so no picture of this name can be found.
  bad.pictures[0] = "nothing_here";
  good.id = 9;
  // The third record is sound but comes after the failure, so it must not appear: one item is
  // left, not two.
  EXPECT_FALSE(Load({good, bad, good}));
  ASSERT_EQ(TitleScreen()->items.size(), 1u);
  EXPECT_EQ(TitleScreen()->items[0]->id, 9);
  // AddItem reads the same table again and turns the failed read into a log line.
  AddItem("items", -1, "");
  EXPECT_NE(testkit::LogText().find("Title: AddItem error."), std::string::npos);
}

TEST_F(TitleItemsTest, PatternsTakeTheNumberOnceAndNothingElse) {
  WriteData("menu03", testkit::TitleItemBytes({TitleItemSpec{}}));
  // The number 3 fills the pattern to give "menu03", the table written above.
  AddItem("menu%02d", 3, "");
  EXPECT_EQ(TitleScreen()->items.size(), 1u);
  // As printf formats these would take the number for a string pointer, ask for a second argument,
  // write through a pointer, or pad the name to 99999 characters. Each has to be refused before it
  // is formatted.
  for (const char* pattern : {"menu%s", "menu%02d%d", "menu%n", "menu%99999d"}) {
    testkit::ResetLog();
    AddItem(pattern, 3, "");
    EXPECT_NE(testkit::LogText().find("Title: AddItem error."), std::string::npos) << pattern;
  }
  EXPECT_EQ(TitleScreen()->items.size(), 1u);
  // Here "%s" is simply the name of an animation file that does not exist, which counts as having
  // no animations, so the item is still added.
  AddItem("menu03", -1, "%s");  // a negative number takes the patterns as they are
  EXPECT_EQ(TitleScreen()->items.size(), 2u);
}

TEST_F(TitleItemsTest, SourceOriginsWrapAroundThePicture) {
  ASSERT_TRUE(testkit::StartApplication(64, 64));
  // The sheet's size, 32 by 16, is the modulus for the source origins below.
  testkit::WritePicture(testkit::ProgramFolder() / "bmp" / "title" / "sheet.png", *D3dapp->Device, 32, 16,
                        [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
  TitleItemSpec r;
  r.pictures[0] = "sheet";
  r.layout = 1, r.columns = 3, r.maxCells = 3, r.cellWidth = 12, r.cellHeight = 8;
  // The source moves right by the cell width of 12 for each cell, giving 40, 52 and 64. The top
  // needs a true modulo: C++'s % would leave -3 at -3, outside the picture, where 13 is wanted.
  r.sourceX[0] = 40, r.sourceY[0] = -3;
  ASSERT_TRUE(Load({r}));
  ASSERT_EQ(TitleScreen()->items.size(), 3u);
  const int expectedLeft[] = {8, 20, 0};  // 40, 52, 64 modulo 32
  for (size_t i = 0; i < 3; ++i) {
    const win32::RECT s = TitleScreen()->items[i]->sources[0];
    EXPECT_EQ(s.left, expectedLeft[i]) << i;
    EXPECT_EQ(s.right - s.left, 12);
    EXPECT_EQ(s.top, 13) << "-3 modulo 16";
  }
}

// ---- animations ----

TEST_F(TitleItemsTest, AnimationsAttachByIdInFileOrderAndRunOnce) {
  TitleItemSpec a, b;
  b.id = 2;
  TitleAnimSpec one, two, other;
  // The first parameter serves as a tag to tell the animations apart. The one for item 2 stands
  // between the other two in the file, so attaching by id has to skip it and keep the order of the
  // rest.
  one.p[0] = 1, two.p[0] = 2, other.itemId = 2, other.p[0] = 3;
  ASSERT_TRUE(Load({a, b}, {one, other, two}));
  ASSERT_EQ(TitleScreen()->items[0]->animations.size(), 2u);
  EXPECT_EQ(TitleScreen()->items[0]->animations[1].p[0], 2);
  ASSERT_EQ(TitleScreen()->items[1]->animations.size(), 1u);
  AdvanceTitle(0.5);
  EXPECT_DOUBLE_EQ(TitleScreen()->clock, 0.5);
  EXPECT_GT(TitleScreen()->items[0]->animations[0].duration, 0);
  AdvanceTitle(0.5);
  // A duration of 0 is the mark of an animation that has ended; it is exact, hence the plain
  // EXPECT_EQ.
  EXPECT_EQ(TitleScreen()->items[0]->animations[0].duration, 0) << "over at start + duration";
}

TEST_F(TitleItemsTest, AnAnimationOfTwoSecondsReachesOnlyHalfItsProgress) {
  TitleAnimSpec move;
  move.duration = 2, move.p[0] = 100, move.p[1] = -40;
  ASSERT_TRUE(Load({TitleItemSpec{}}, {move}));
  CTitleItem& item = *TitleScreen()->items[0];
  AdvanceTitle(0.5);
  // Elapsed seconds are divided by the duration: 100 * 0.5 / 2 = 25.
  EXPECT_FLOAT_EQ(ComputeTitleItemLook(item, 0).moveX, 25);
  AdvanceTitle(1.4);
  TitleItemLook look = ComputeTitleItemLook(item, 0);
  // The clock stands at 1.9, but the elapsed time counts as 1, so x is 100 * 1 / 2 = 50 and y is
  // -40 / 2 = -20.
  EXPECT_FLOAT_EQ(look.moveX, 50) << "the progress is held to 1 s before the division";
  EXPECT_FLOAT_EQ(look.moveY, -20);
  AdvanceTitle(0.2);
  EXPECT_FLOAT_EQ(ComputeTitleItemLook(item, 0).moveX, 0) << "an animation that is over gives nothing";
}

TEST_F(TitleItemsTest, KindsLooksReversalAndTheSameKindRule) {
  // The flags are a mask of looks: 1 applies to look 0 and 2 to look 2. The time stored in the
  // record puts the animation half way, so no clock has to run.
  auto anim = [](int32_t kind, uint32_t flags, float p0, float p1 = 0, float p2 = 0, float p3 = 0) {
    TitleAnimSpec a;
    a.kind = kind, a.flags = flags, a.time = 0.5f, a.p[0] = p0, a.p[1] = p1, a.p[2] = p2, a.p[3] = p3;
    return a;
  };
  TitleAnimSpec reversed = anim(1, 1, 100);
  // A reversed animation runs from its parameter back to rest: a quarter of the way along, 100 *
  // (1 - 0.25) = 75 remains.
  reversed.reverse = 1;
  reversed.time = 0.25f;
  // The two colours are neighbours of the same kind but belong to different looks, so neither
  // causes the other to be skipped.
  std::vector<TitleAnimSpec> animations = {anim(1, 1, 10, 20),     anim(1, 1, 99, 99),     anim(2, 1, 3, 0),
                                           anim(4, 2, 0, 0, 0, 0), anim(4, 1, 0, 1, 2, 3), reversed,
                                           anim(3, 1, 1)};
  ASSERT_TRUE(Load({TitleItemSpec{}}, animations));
  const CTitleItem& item = *TitleScreen()->items[0];
  const TitleItemLook normal = ComputeTitleItemLook(item, 0);
  // The second move follows the first directly and is skipped; the reversed one after the colour is not.
  EXPECT_FLOAT_EQ(normal.moveX, 75);
  // The later move replaces the first one whole. If moves were added up, x would be 5 + 75 = 80
  // and y would keep 20 * 0.5 = 10.
  EXPECT_FLOAT_EQ(normal.moveY, 0);
  // Scale and colour start from 1, not 0: half way to 3 is 1 + (3 - 1) * 0.5 = 2, and half way to
  // 0 is 0.5.
  EXPECT_FLOAT_EQ(normal.scaleX, 2);
  EXPECT_FLOAT_EQ(normal.scaleY, 0.5f);
  EXPECT_FLOAT_EQ(normal.red, 0.5f);
  EXPECT_FLOAT_EQ(normal.green, 1);
  EXPECT_FLOAT_EQ(normal.blue, 1.5f);
  EXPECT_FLOAT_EQ(normal.alpha, 2);
  EXPECT_NEAR(normal.angle, 1.5 * 2 * M_PI, 1e-5);
  const TitleItemLook pressed = ComputeTitleItemLook(item, 2);
  EXPECT_FLOAT_EQ(pressed.red, 0.5f) << "only the look-2 colour applies to the pressed look";
  // Alpha tells the two colours apart, 0.5 here against 2 in the normal look; red is 0.5 in both.
  EXPECT_FLOAT_EQ(pressed.alpha, 0.5f);
  EXPECT_FLOAT_EQ(pressed.moveX, 0);
}

TEST_F(TitleItemsTest, BadCurvesAndDurationsAreMadeHarmless) {
  TitleAnimSpec curve, nan, negative;
  curve.curve = 23, curve.time = 0.5f, curve.p[0] = 8;
  // Comparisons with NaN are false, so a plain test for a negative duration would let this one
  // through.
  nan.duration = std::numeric_limits<float>::quiet_NaN(), nan.kind = 2;
  negative.duration = -1, negative.kind = 4;
  ASSERT_TRUE(Load({TitleItemSpec{}}, {curve, nan, negative}));
  const CTitleItem& item = *TitleScreen()->items[0];
  EXPECT_EQ(item.animations[0].curve, 0);
  EXPECT_NE(testkit::LogText().find("curve 23"), std::string::npos);
  EXPECT_EQ(item.animations[1].duration, 0);
  EXPECT_EQ(item.animations[2].duration, 0);
  const TitleItemLook look = ComputeTitleItemLook(item, 0);
  // The stored time of 0.5 would give 4 if the progress were linear.
  EXPECT_FLOAT_EQ(look.moveX, 8) << "curve 0 gives the end at once";
  // With their durations set to 0, the scale and colour animations add nothing and the values rest
  // at 1.
  EXPECT_FLOAT_EQ(look.scaleX, 1);
  EXPECT_FLOAT_EQ(look.red, 1);
}

TEST(TitleHover, ThePulseHasAPeriodOfAThirdOfPi) {
  EXPECT_EQ(TitleHoverAlpha(0), 255);
  EXPECT_EQ(TitleHoverAlpha(M_PI / 6), 0);
  EXPECT_EQ(TitleHoverAlpha(M_PI / 3), 255);
  // A point away from the extremes shows that the curve itself repeats, not merely its peaks.
  EXPECT_EQ(TitleHoverAlpha(0.1), TitleHoverAlpha(0.1 + M_PI / 3));
}

// ---- the balloon ----

TEST_F(TitleItemsTest, TheHighlightedLookOpensTheNamesBalloonOnceTheDelayHasPassed) {
  ASSERT_TRUE(testkit::StartApplication(256, 256));
  testkit::WritePicture(testkit::ProgramFolder() / "bmp" / "balloon.png", *D3dapp->Device, 32, 32,
                        [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
  testkit::WritePicture(testkit::ProgramFolder() / "bmp" / "title" / "cell.png", *D3dapp->Device, 16, 16,
                        [](uint32_t, uint32_t) { return 0xFF808080u; });
  // Both names are seen, so filter 2 keeps both cells and gives them the name indices by which
  // their balloon texts are found.
  Names(2, {0, 1});
  GetTitleData().balloons = {"First picture", "*none"};
  TitleItemSpec r;
  r.pictures[0] = r.pictures[1] = "cell";
  r.layout = 1, r.columns = 2, r.maxCells = 2, r.columnStep = 110, r.seenFilter = 2;
  ASSERT_TRUE(Load({r}));
  CTitleScreen& screen = *TitleScreen();
  ASSERT_EQ(screen.items.size(), 2u);
  CTitleItem& first = *screen.items[0];
  // The last argument is the time hovered in seconds, here just short of the half second needed.
  // The cases that open nothing come first, because a balloon stays on the screen once it is open.
  DrawTitleItem(first, 1, 255, 0.499);
  EXPECT_FALSE(screen.balloon) << "before \"BalloonTime\"";
  DrawTitleItem(first, 0, 255, 2.0);
  EXPECT_FALSE(screen.balloon) << "only the highlighted look";
  DrawTitleItem(*screen.items[1], 1, 255, 2.0);
  EXPECT_FALSE(screen.balloon) << "a balloon text beginning with \"*\" shows none";
  // Exactly 0.5 is enough: the limit itself counts as passed.
  DrawTitleItem(first, 1, 255, 0.5);
  ASSERT_TRUE(screen.balloon);
  // Holding a reference keeps the first balloon alive, so a replacement could not be created at
  // the same address and pass for it.
  const std::shared_ptr<CBalloon> opened = screen.balloon;
  DrawTitleItem(first, 1, 255, 3.0);
  EXPECT_EQ(screen.balloon, opened) << "one balloon until the hover changes";
}

// ---- keeping items across a rebuild ----

TEST_F(TitleItemsTest, EndingARebuildDropsTheItemsKeptFromBefore) {
  ASSERT_TRUE(Load({TitleItemSpec{}}));
  CTitleScreen& screen = *TitleScreen();
  // The first keepCount items are those from before the rebuild. The next load appends two, and
  // EndAddTitleItems then removes the one in front of them.
  screen.keepCount = 1;
  // Both indices point at the item about to go. They must become -1, or they would silently refer
  // to the new item that moves into its place.
  screen.hovered = screen.decided = 0;
  TitleItemSpec next;
  next.id = 5;
  ASSERT_TRUE(Load({next, next}));
  EndAddTitleItems();
  ASSERT_EQ(screen.items.size(), 2u);
  EXPECT_EQ(screen.items[0]->id, 5);
  EXPECT_EQ(screen.hovered, -1);
  EXPECT_EQ(screen.decided, -1);
  // Nothing new: the kept items stay.
  screen.keepCount = 2;
  EndAddTitleItems();
  EXPECT_EQ(screen.items.size(), 2u);
}

}  // namespace
