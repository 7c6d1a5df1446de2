/*
 * Builds area patterns from their number, from table records held in memory or from a table file,
 * and checks their cells, their box and the object they share. Record and its helpers write the
 * raw table bytes; Install hands them straight to the reader, while PutTable leaves them for the
 * first lookup to load. Patterns live in program-wide caches behind a use count, which the fixture
 * zeroes before clearing them. Many tests compare addresses, because equal cell lists are expected
 * to be one object.
 */
#include "battle/system/area_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "tests/testkit/FldWriter.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

using kestrin::battle::area_pattern;
using kestrin::battle::area_pattern_t;
using kestrin::battle::btl_bound_record_t;
using kestrin::battle::cell_list_t;
using kestrin::battle::derived_kind_t;
using kestrin::battle::pattern_contains;
using kestrin::field::grid_2;
using Cells = std::set<std::pair<int32_t, int32_t>>;

void PutLe32(std::string& s, size_t at, int32_t v) {
  // The shift works on the unsigned value, so negative numbers give their two's complement bytes,
  // lowest first.
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
}

std::string Record(int32_t number, int32_t alias, const std::string& row = "") {
  std::string r(btl_bound_record_t::size, '\0');
  PutLe32(r, 0, number);
  PutLe32(r, 4, alias);
  const std::string text = row.substr(0, btl_bound_record_t::row_size);
  // Replaces as many bytes as it inserts, so the record keeps its size; the cut above keeps long
  // text inside the row field.
  r.replace(btl_bound_record_t::row_offset, text.size(), text);
  return r;
}
std::string Start(int32_t number) { return Record(number, 0); }
std::string Alias(int32_t number, int32_t of) { return Record(number, of); }
// Rows carry a reserved value in the number field and take their meaning from the records before
// them.
std::string Row(const std::string& text) { return Record(btl_bound_record_t::row, 0, text); }
std::string NoCells() { return Record(btl_bound_record_t::no_cells, 0); }

// Gives a signed order that does not depend on how the pattern sorts its own list.
Cells AsSet(const cell_list_t& list) {
  Cells out;
  for (const grid_2& c : list) out.emplace(c.x, c.y);
  return out;
}

// The lists are kept in the cell order without duplicates (the contains test
// searches them).
void ExpectSortedUnique(const area_pattern_t& p) {
  for (const auto& list : p.cells) {
    ASSERT_NE(list, nullptr);
    // Strictly less between neighbours excludes duplicates as well as a wrong order.
    for (size_t i = 1; i < list->size(); ++i) EXPECT_TRUE((*list)[i - 1] < (*list)[i]);
  }
}

class AreaPatternTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The count goes first, since clearing does nothing while someone holds patterns. A count left
    // over from another test would keep that test's patterns alive.
    kestrin::battle::area_pattern_use_count() = 0;
    kestrin::battle::clear_area_pattern_caches();
    testkit::ClearProgramFolder();
    testkit::ResetLog();
  }
  void TearDown() override {
    // Needed after tests that raise the count and do not lower it, such as the one on
    // all_directions_pattern.
    kestrin::battle::area_pattern_use_count() = 0;
    kestrin::battle::clear_area_pattern_caches();
  }
  static void PutTable(const std::string& records) {
    testkit::WriteBytes(testkit::ProgramFolder() / "data" / "btlBound.dat",
                        testkit::MakeFld1(records, btl_bound_record_t::size));
  }
  static void Install(const std::string& records) {
    kestrin::battle::read_btl_bound_patterns(reinterpret_cast<const uint8_t*>(records.data()), records.size());
  }
};

TEST_F(AreaPatternTest, DiamondsHaveTheirCellsAndBox) {
  for (int32_t n : {1, 2, 3, 4, 7, 99}) {
    const area_pattern_t& p = area_pattern(n);
    // A diamond n holds the cells with |x| + |y| < n. For 3 the formula gives 2 * 2 * 3 + 1 = 13,
    // for 99 it gives 19405.
    EXPECT_EQ(p.cells[0]->size(), static_cast<size_t>(2 * (n - 1) * n + 1)) << n;
    EXPECT_EQ(p.min_x, -(n - 1)) << n;
    EXPECT_EQ(p.min_y, -(n - 1)) << n;
    EXPECT_EQ(p.max_x, n - 1) << n;
    EXPECT_EQ(p.max_y, n - 1) << n;
    EXPECT_FALSE(p.empty);
    EXPECT_TRUE(p.same_in_all_directions);
    EXPECT_EQ(p.single, n == 1) << n;
    EXPECT_EQ(p.centre_only, n == 1) << n;
    // Compares the pointers, not the contents: a shape that does not change when turned stores one
    // list for the four directions.
    for (int d = 1; d < 4; ++d) EXPECT_EQ(p.cells[d], p.cells[0]) << "one shared list, n=" << n;
    ExpectSortedUnique(p);
    for (const grid_2& c : *p.cells[0]) EXPECT_LT(std::abs(c.x) + std::abs(c.y), n);
  }
  EXPECT_EQ(AsSet(*area_pattern(1).cells[0]), (Cells{{0, 0}}));
  EXPECT_EQ(area_pattern(3).cells[0]->size(), 13u);
}

TEST_F(AreaPatternTest, PatternsAreBuiltOnceAndShared) {
  const area_pattern_t& a = area_pattern(5);
  EXPECT_EQ(&area_pattern(5), &a);
  const area_pattern_t& none = area_pattern(0);
  EXPECT_EQ(&area_pattern(0), &none);
}

TEST_F(AreaPatternTest, DrawnRowsGiveOffsetsAndTheirTurns) {
  // Two rows of three bytes centre on column 1, row 1, and the upper row has the higher y. The
  // lone X is therefore (0, 1) and the lower row lies on y = 0.
  Install(Start(200) + Row(" X ") + Row("XXX"));
  const area_pattern_t& p = area_pattern(200);
  EXPECT_EQ(AsSet(*p.cells[0]), (Cells{{0, 1}, {-1, 0}, {0, 0}, {1, 0}}));
  // Each turn maps (x, y) to (y, -x): the nose goes from (0, 1) to (1, 0), then to (0, -1) and
  // (-1, 0).
  EXPECT_EQ(AsSet(*p.cells[1]), (Cells{{1, 0}, {0, 1}, {0, 0}, {0, -1}}));
  EXPECT_EQ(AsSet(*p.cells[2]), (Cells{{0, -1}, {1, 0}, {0, 0}, {-1, 0}}));
  EXPECT_EQ(AsSet(*p.cells[3]), (Cells{{-1, 0}, {0, -1}, {0, 0}, {0, 1}}));
  EXPECT_FALSE(p.same_in_all_directions);
  EXPECT_FALSE(p.single);
  EXPECT_FALSE(p.empty);
  // The box joins the four turns. Unturned, this shape alone would reach down to y = 0 only.
  EXPECT_EQ(std::make_tuple(p.min_x, p.min_y, p.max_x, p.max_y), std::make_tuple(-1, -1, 1, 1));
  ExpectSortedUnique(p);
}

TEST_F(AreaPatternTest, RowsCentreOnTheirHalvesAndSkipBlanks) {
  // Four rows, longest five bytes: the centre is column 2, row 2. Underscores
  // and spaces are empty; any other byte marks a cell; a short row is not padded.
  Install(Start(300) + Row("a____") + Row("") + Row("  #") + Row("_ _ z"));
  // The first row lies two above the centre row, so its mark at byte 0 is (-2, 2). The z at byte 4
  // of the last row becomes (2, -1), and the empty second row still counts as a row.
  EXPECT_EQ(AsSet(*area_pattern(300).cells[0]), (Cells{{-2, 2}, {0, 0}, {2, -1}}));
}

TEST_F(AreaPatternTest, SymmetricShapesShareOneList) {
  // A plus sign is the same under every turn: one pooled list, like a diamond.
  Install(Start(210) + Row(" X ") + Row("XXX") + Row(" X "));
  const area_pattern_t& p = area_pattern(210);
  EXPECT_TRUE(p.same_in_all_directions);
  // The pool spans drawn patterns and diamonds, so a drawn plus ends up with the very list of
  // diamond 2.
  EXPECT_EQ(p.cells[0], area_pattern(2).cells[0]) << "equal lists are one object";
}

TEST_F(AreaPatternTest, RecordsGroupRowsByTheCurrentPattern) {
  Install(Row("X") +                       // no pattern yet: ignored
          Start(0) + Row("X") +            // pattern 0 takes no rows
          Start(400) + Row("X") + NoCells() + Row("XXXXXXX") +  // after -1 rows make no cells
          Start(401) + Alias(402, 400) + Row("X") +             // an alias keeps 401 current
          Start(400) + Row("X") +          // rows are appended to the earlier ones
          Start(403) +                     // no rows: empty
          Start(404) + Row("  __ "));      // rows without a mark: empty
  // The two single rows of 400, given apart, stack up to two cells. The seven-byte row after the
  // no-cells record does not count towards the width either; it would have moved the centre column
  // from 0 to 3.
  EXPECT_EQ(AsSet(*area_pattern(400).cells[0]), (Cells{{0, 1}, {0, 0}}));
  // The row behind the alias record went to 401, not to 402 or 400.
  EXPECT_EQ(AsSet(*area_pattern(401).cells[0]), (Cells{{0, 0}}));
  EXPECT_TRUE(area_pattern(401).centre_only);
  EXPECT_EQ(&area_pattern(402), &area_pattern(400));
  EXPECT_TRUE(area_pattern(403).empty);
  EXPECT_TRUE(area_pattern(404).empty);
  EXPECT_TRUE(area_pattern(0).empty);
}

TEST_F(AreaPatternTest, AliasesNameDiamondsAndDrawnPatterns) {
  // Alias 151 comes before the pattern it names, so aliases have to be resolved after the records
  // are read, not while reading them.
  Install(Alias(150, 4) + Alias(151, 500) + Alias(152, 777) + Alias(153, 120) + Start(500) + Row("X") +
          Row("X"));
  EXPECT_EQ(&area_pattern(150), &area_pattern(4));
  // 2 * 3 * 4 + 1 = 25 cells, the size of diamond 4.
  EXPECT_EQ(area_pattern(150).cells[0]->size(), 25u);
  EXPECT_EQ(&area_pattern(151), &area_pattern(500));
  EXPECT_TRUE(area_pattern(152).empty) << "an alias of an undefined pattern names nothing";
  EXPECT_TRUE(area_pattern(153).empty) << "numbers above 99 are no diamonds";
}

TEST_F(AreaPatternTest, TheTableIsReadFromTheDataFolderOnce) {
  PutTable(Start(220) + Row("XX") + Alias(221, 3));
  // This first lookup is what loads the file.
  EXPECT_EQ(area_pattern(220).cells[0]->size(), 2u);
  EXPECT_EQ(area_pattern(221).cells[0]->size(), 13u);
  // Once read, a changed file is not looked at again until the caches are freed.
  PutTable(Start(222) + Row("X"));
  EXPECT_TRUE(area_pattern(222).empty);
  kestrin::battle::clear_area_pattern_caches();
  EXPECT_FALSE(area_pattern(222).empty);
  EXPECT_TRUE(area_pattern(220).empty);
}

TEST_F(AreaPatternTest, AMissingOrDamagedTableGivesEmptyPatterns) {
  EXPECT_TRUE(area_pattern(250).empty);
  // The missing table has been remembered by now; without clearing, the damaged file would not be
  // opened.
  kestrin::battle::clear_area_pattern_caches();
  testkit::WriteBytes(testkit::ProgramFolder() / "data" / "btlBound.dat",
                      testkit::MakeFld1(Start(250) + Row("X"), btl_bound_record_t::size, {std::nullopt, 7}));
  EXPECT_TRUE(area_pattern(250).empty);
  // The damaged table has to be named in the log, while its patterns merely come back empty.
  EXPECT_NE(testkit::LogText().find("btlBound"), std::string::npos) << testkit::LogText();
  EXPECT_EQ(area_pattern(2).cells[0]->size(), 5u) << "diamonds need no table";
}

TEST_F(AreaPatternTest, RowTextEndsAtItsFieldWithoutANul) {
  std::string full = Record(btl_bound_record_t::row, 0, std::string(btl_bound_record_t::row_size, 'X'));
  auto r = btl_bound_record_t::read(reinterpret_cast<const uint8_t*>(full.data()), full.size());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text.size(), btl_bound_record_t::row_size);
  // One byte short of a whole record gives no record at all.
  EXPECT_FALSE(btl_bound_record_t::read(reinterpret_cast<const uint8_t*>(full.data()), full.size() - 1));

  Install(Start(260) + full);
  const area_pattern_t& p = area_pattern(260);
  // 56 marks centre on column 28 and so run from -28 to 27.
  EXPECT_EQ(p.cells[0]->size(), btl_bound_record_t::row_size);
  EXPECT_EQ(p.cells[0]->front().x, 0);  // the cell order compares as unsigned
  // The signed order of the set puts the leftmost cell first, unlike the list itself.
  EXPECT_EQ(AsSet(*p.cells[0]).begin()->first, -28);
  EXPECT_EQ(AsSet(*p.cells[0]).rbegin()->first, 27);
  // The box covers every direction: facing 2 the row runs from -27 to 28.
  EXPECT_EQ(std::make_tuple(p.min_x, p.min_y, p.max_x, p.max_y), std::make_tuple(-28, -28, 28, 28));
}

TEST_F(AreaPatternTest, ATrailingPartialRecordIsDropped) {
  // The third record stops after 40 bytes and must not show up as a shortened row.
  std::string bytes = Start(270) + Row("X") + Row("XXX").substr(0, 40);
  auto records = kestrin::battle::read_btl_bound_records(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                         bytes.size());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].number, 270);
  EXPECT_EQ(records[1].number, btl_bound_record_t::row);
  EXPECT_EQ(records[1].text, "X");
  EXPECT_TRUE(kestrin::battle::read_btl_bound_records(nullptr, 64).empty());
}

TEST_F(AreaPatternTest, PatternsOfNoShapeAreEmpty) {
  // 0 and below and 100 and above are no diamonds, and with no table nothing else defines them.
  for (int32_t n : {0, -5, 100, 123456, INT32_MIN}) {
    const area_pattern_t& p = area_pattern(n);
    EXPECT_TRUE(p.empty) << n;
    EXPECT_TRUE(p.same_in_all_directions) << n;
    EXPECT_FALSE(p.single) << n;
    EXPECT_FALSE(p.centre_only) << n;
    EXPECT_EQ(std::make_tuple(p.min_x, p.min_y, p.max_x, p.max_y), std::make_tuple(0, 0, 0, 0)) << n;
    // The first target that matters here is (3, 4), the centre itself: an empty pattern does not
    // even contain that. Its box of zeros would let it through, so the box alone cannot decide.
    for (const grid_2& t : {grid_2(0, 0), grid_2(3, 4), grid_2(-1, 0)})
      for (int d = 0; d < 4; ++d) EXPECT_FALSE(pattern_contains(p, {3, 4}, d, t)) << n;
  }
}

TEST_F(AreaPatternTest, ContainsPlacesThePatternAtTheCentreFacingTheDirection) {
  // 200 is a T with its nose forward, 201 one cell a step ahead of the centre, 202 that same cell
  // together with the centre.
  Install(Start(200) + Row(" X ") + Row("XXX") + Start(201) + Row("X") + Row(" ") + Start(202) + Row("X") +
          Row("X"));
  const grid_2 centre(10, 20);
  struct Case {
    int32_t pattern;
    int32_t direction;
    grid_2 target;
    bool in;
  } cases[] = {
      {1, 0, {10, 20}, true},   {1, 2, {10, 21}, false},   // centre only
      {2, 3, {11, 20}, true},   {2, 1, {12, 20}, false},   // diamond
      {3, 0, {12, 20}, true},   {3, 0, {12, 21}, false},   // inside the box, not in the list
      {200, 0, {10, 21}, true}, {200, 0, {10, 19}, false}, // the nose points up facing 0
      {200, 1, {11, 20}, true}, {200, 1, {9, 20}, false},  // and right facing 1
      {200, 2, {10, 19}, true}, {200, 3, {9, 20}, true},
      {201, 0, {10, 21}, true}, {201, 1, {11, 20}, true},  // one cell off the centre
      {201, 0, {10, 20}, false}, {201, 3, {9, 20}, true},
      {202, 2, {10, 19}, true}, {202, 2, {10, 21}, false},
      {200, 4, {10, 21}, false}, {200, -1, {10, 21}, false}, // no such direction
  };
  // The target's offset from the centre is what gets looked up. For pattern 200 facing 0, (10, 19)
  // is the offset (0, -1): inside the box shared by the four turns, yet not in that direction's
  // list.
  for (const Case& c : cases)
    EXPECT_EQ(pattern_contains(area_pattern(c.pattern), centre, c.direction, c.target), c.in)
        << c.pattern << " dir " << c.direction << " (" << c.target.x << "," << c.target.y << ")";
  // One cell makes a pattern single, but centre_only also asks that the cell is (0, 0).
  EXPECT_TRUE(area_pattern(201).single);
  EXPECT_FALSE(area_pattern(201).centre_only);
}

TEST_F(AreaPatternTest, ContainsDoesNotWrapBetweenFarCells) {
  // The difference of far-apart cells must not wrap into the box.
  const area_pattern_t& p = area_pattern(3);
  // In 32 bits this x difference would wrap to 2, and (2, 0) belongs to diamond 3. The next pair
  // would wrap to (-1, -1), also one of its cells.
  EXPECT_FALSE(pattern_contains(p, {INT32_MAX, 0}, 0, {INT32_MIN + 1, 0}));
  EXPECT_FALSE(pattern_contains(p, {INT32_MIN, INT32_MIN}, 0, {INT32_MAX, INT32_MAX}));
  // A true offset of (-1, -1) at the edge of the number range still has to be found.
  EXPECT_TRUE(pattern_contains(p, {INT32_MAX, INT32_MAX}, 0, {INT32_MAX - 1, INT32_MAX - 1}));
}

TEST_F(AreaPatternTest, GrownAddsTheNeighboursFartherOut) {
  const area_pattern_t& grown = kestrin::battle::derived_area_pattern(area_pattern(1), derived_kind_t::grown);
  EXPECT_EQ(grown.cells[0], area_pattern(2).cells[0]) << "grown 1 is diamond 2";
  EXPECT_TRUE(grown.same_in_all_directions);
  // A second request gives the same object, so derived patterns are cached too.
  EXPECT_EQ(&kestrin::battle::derived_area_pattern(area_pattern(1), derived_kind_t::grown), &grown);

  const area_pattern_t& g2 = kestrin::battle::derived_area_pattern(area_pattern(2), derived_kind_t::grown);
  EXPECT_EQ(g2.cells[0], area_pattern(3).cells[0]) << "grown 2 is diamond 3";

  // A drawn shape grows per direction: a cell off the centre grows only outwards.
  Install(Start(201) + Row("X") + Row(" "));
  const area_pattern_t& g = kestrin::battle::derived_area_pattern(area_pattern(201), derived_kind_t::grown);
  // From (0, 1) the neighbours (0, 2), (1, 1) and (-1, 1) lie farther from the centre and are
  // added. The centre is a neighbour as well, but nearer, so it stays out.
  EXPECT_EQ(AsSet(*g.cells[0]), (Cells{{0, 1}, {0, 2}, {1, 1}, {-1, 1}}));
  EXPECT_EQ(AsSet(*g.cells[1]), (Cells{{1, 0}, {2, 0}, {1, -1}, {1, 1}}));
  EXPECT_FALSE(g.same_in_all_directions);
  ExpectSortedUnique(g);
}

TEST_F(AreaPatternTest, StretchedMovesEachCellOneStepForward) {
  const area_pattern_t& s = kestrin::battle::derived_area_pattern(area_pattern(1), derived_kind_t::stretched);
  // The source cells stay and their moved copies join them; forward is (0, 1) facing 0 and (1, 0)
  // facing 1.
  EXPECT_EQ(AsSet(*s.cells[0]), (Cells{{0, 0}, {0, 1}}));
  EXPECT_EQ(AsSet(*s.cells[1]), (Cells{{0, 0}, {1, 0}}));
  EXPECT_EQ(AsSet(*s.cells[2]), (Cells{{0, 0}, {0, -1}}));
  EXPECT_EQ(AsSet(*s.cells[3]), (Cells{{0, 0}, {-1, 0}}));
  EXPECT_FALSE(s.same_in_all_directions);
  EXPECT_EQ(std::make_tuple(s.min_x, s.min_y, s.max_x, s.max_y), std::make_tuple(-1, -1, 1, 1));
  EXPECT_TRUE(pattern_contains(s, {5, 5}, 1, {6, 5}));
  EXPECT_FALSE(pattern_contains(s, {5, 5}, 1, {5, 6}));
  // Each kind of derivation has its own cache entry for the same source.
  EXPECT_NE(&s, &kestrin::battle::derived_area_pattern(area_pattern(1), derived_kind_t::grown));
  EXPECT_TRUE(kestrin::battle::derived_area_pattern(area_pattern(0), derived_kind_t::stretched).empty);
}

TEST_F(AreaPatternTest, AllDirectionsJoinsTheTurnsAndHoldsTheCache) {
  Install(Start(200) + Row(" X ") + Row("XXX"));
  const area_pattern_t& source = area_pattern(200);
  const area_pattern_t& all = kestrin::battle::all_directions_pattern(source);
  EXPECT_EQ(kestrin::battle::area_pattern_use_count(), 1);
  EXPECT_NE(&all, &source);
  EXPECT_TRUE(all.same_in_all_directions);
  // The nose of the T lands on each of the four sides in turn, and together with the bar that
  // fills the plus of five cells.
  EXPECT_EQ(all.cells[0], area_pattern(2).cells[0]) << "the four turns of a T make a plus";
  EXPECT_EQ(&kestrin::battle::all_directions_pattern(source), &all);
  // Each call takes another hold, even when the pattern comes from the cache.
  EXPECT_EQ(kestrin::battle::area_pattern_use_count(), 2);

  for (int32_t n : {0, 1, 4}) {
    // A shape that is the same in all directions is returned itself, without a copy, and its call
    // still counts: 2 + 3 = 5.
    EXPECT_EQ(&kestrin::battle::all_directions_pattern(area_pattern(n)), &area_pattern(n)) << n;
  }
  EXPECT_EQ(kestrin::battle::area_pattern_use_count(), 5);
}

TEST_F(AreaPatternTest, ClearingWaitsUntilNoOneHoldsPatterns) {
  Install(Start(200) + Row("XX"));
  const area_pattern_t* before = &area_pattern(200);
  {
    kestrin::battle::area_pattern_hold_t hold;
    EXPECT_EQ(kestrin::battle::area_pattern_use_count(), 1);
    // Has no effect while the hold above is in scope, so references given out earlier stay valid.
    kestrin::battle::clear_area_pattern_caches();
    EXPECT_EQ(&area_pattern(200), before) << "held patterns stay as they are";
    EXPECT_FALSE(area_pattern(200).empty);
  }
  EXPECT_EQ(kestrin::battle::area_pattern_use_count(), 0);
  kestrin::battle::clear_area_pattern_caches();
  // No file in the data folder: after clearing, the table is read again and 200 is gone.
  EXPECT_TRUE(area_pattern(200).empty);
}

TEST_F(AreaPatternTest, DrawnPatternsDoNotReplaceBuiltDiamonds) {
  // A diamond handed out before the table is read keeps its record.
  const area_pattern_t* diamond = &area_pattern(5);
  Install(Start(5) + Row("X"));
  EXPECT_EQ(&area_pattern(5), diamond);
  // 2 * 4 * 5 + 1 = 41 cells: still the diamond, not the single drawn cell.
  EXPECT_EQ(area_pattern(5).cells[0]->size(), 41u);
}

}  // namespace
