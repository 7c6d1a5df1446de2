/*
 * Checks the reading, sorting and look-up of race and unit records. Most tests build a payload of
 * raw records in memory, pass it through Races or Units, which parse and then sort it, and ask the
 * find functions for a key. A tag word written into a record then tells which one came back. The
 * later tests go through state shared by the whole program, namely the installed name tables, the
 * race and unit tables and the log, so they set it up first and reset the tables at the end.
 */
#include "battle/system/unitinf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "battle/system/tables.h"
#include "tests/testkit/BattleDataWriter.h"
#include "tests/testkit/FldWriter.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

using kestrin::raceinf_t;
using kestrin::unitinf_t;

// Puts four bytes together with the lowest first, so 78 00 00 00 (hex) gives 120. The top byte is
// widened to unsigned before the shift, because a byte promoted to int could be shifted into the
// sign bit. The caller must leave four readable bytes from the offset on.
uint32_t Tag(const uint8_t* bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

std::vector<raceinf_t> Races(const std::string& payload) {
  auto r = kestrin::read_race_records(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  kestrin::sort_race_records(r);
  return r;
}

std::vector<unitinf_t> Units(const std::string& payload) {
  auto r = kestrin::read_unit_records(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  kestrin::sort_unit_records(r);
  return r;
}

// The tag word tells which record a look-up found.
uint32_t Found(const raceinf_t* r) { return r ? Tag(r->bytes.data(), 12) : 0; }

// Levels 1, 10 and 20 exist for race 5. Level 15 is equally far from 10 and 20 and takes the lower
// one, tag 110, while 0 and 99 lie outside the range and take the end records 101 and 120. An
// expected 0 means that no record was found, so no record here may carry tag 0.
TEST(RaceLookupTest, NearestLevelAndVariantFallback) {
  // The levels are given as 20, 1, 10, so the cases also depend on the sort in Races.
  auto races = Races(testkit::RaceRecord(5, 0, 20, 120) + testkit::RaceRecord(5, 0, 1, 101) +
                     testkit::RaceRecord(5, 0, 10, 110) + testkit::RaceRecord(6, 2, 4, 624) +
                     testkit::RaceRecord(6, 0, 4, 604));
  struct Case {
    int32_t race, variant, level;
    uint32_t expect;
  } cases[] = {
      {5, 0, 15, 110}, {5, 0, 20, 120}, {5, 0, 0, 101},
      {5, 0, 99, 120}, {5, 0, 10, 110}, {5, 0, -1, 120},  // -1 is a large unsigned level
      {5, 3, 15, 110},                                    // variant 3 falls back to variant 0
      {5, -1, 15, 0},                                     // a negative variant does not fall back
      {6, 2, 4, 624},  {6, 1, 4, 604},  {7, 0, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Found(kestrin::battle::find_raceinf_in(races, c.race, c.variant, c.level)), c.expect)
        << c.race << "/" << c.variant << "/" << c.level;
}

// Both records have the key 5/0/8 and differ only in the tag. Getting 1 needs a sort that leaves
// equal keys in payload order.
TEST(RaceLookupTest, EqualKeysKeepFileOrder) {
  auto races = Races(testkit::RaceRecord(5, 0, 8, 1) + testkit::RaceRecord(5, 0, 8, 2));
  EXPECT_EQ(Found(kestrin::battle::find_raceinf_in(races, 5, 0, 8)), 1u);
}

TEST(UnitLookupTest, VariantFallback) {
  auto units =
      Units(testkit::UnitRecord(7, 0, 70) + testkit::UnitRecord(7, 2, 72) + testkit::UnitRecord(8, 1, 81));
  // The unit tag is read at offset 8, not at 12 as for races.
  auto tag = [](const unitinf_t* u) { return u ? Tag(u->bytes.data(), 8) : 0u; };
  EXPECT_EQ(tag(kestrin::battle::find_unitinf_in(units, 7, 10)), 70u);
  EXPECT_EQ(tag(kestrin::battle::find_unitinf_in(units, 7, 2)), 72u);
  // Race 8 has only variant 1. With no variant 0 to fall back to, asking for variant 3 finds
  // nothing.
  EXPECT_EQ(tag(kestrin::battle::find_unitinf_in(units, 8, 3)), 0u);
  EXPECT_EQ(tag(kestrin::battle::find_unitinf_in(units, 8, 1)), 81u);
  EXPECT_EQ(tag(kestrin::battle::find_unitinf_in(units, 9, 0)), 0u);
}

TEST(UnitLookupTest, PartialRecordsAreDropped) {
  // A race record takes 88 bytes, so 87 bytes hold none.
  EXPECT_TRUE(Races(std::string(87, '\1')).empty());
  EXPECT_EQ(Units(testkit::UnitRecord(1, 0) + std::string(100, '\0')).size(), 1u);
  // A null pointer yields an empty list even when the size claims 500 bytes.
  EXPECT_TRUE(kestrin::read_unit_records(nullptr, 500).empty());
}

// A model, body or height scale that is no number (offsets 12, 16 and 24) is read as 1.0, so no
// skin, effect height or shadow gets it; each such record is told once, the others untouched.
TEST(UnitLookupTest, ScalesThatAreNoNumberAreReadAsOne) {
  // Patches floats into a copy of the record by byte offset. Each offset plus four bytes must lie
  // inside the record, as nothing checks it.
  auto with_floats = [](std::string r, std::initializer_list<std::pair<size_t, float>> floats) {
    for (const auto& [at, v] : floats) std::memcpy(r.data() + at, &v, sizeof v);
    return r;
  };
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // The log is compared as a whole below, so it has to start empty.
  testkit::ClearProgramFolder();
  testkit::ResetLog();
  const auto units = Units(with_floats(testkit::UnitRecord(3, 0), {{12, nan}, {16, -inf}, {24, 2.0f}}) +
                           with_floats(testkit::UnitRecord(4, 1), {{12, 0.5f}, {16, 1.5f}, {24, inf}}) +
                           with_floats(testkit::UnitRecord(5, 0), {{12, 0.5f}, {16, 1.5f}, {24, 2.5f}}));
  ASSERT_EQ(units.size(), 3u);  // sorted: races 3 and 5 of form 0, then race 4 of form 1
  auto at = [](const unitinf_t& u, size_t offset) {
    float v = 0.0f;
    std::memcpy(&v, u.bytes.data() + offset, sizeof v);
    return v;
  };
  struct Case {
    size_t record;
    float scales[3];
  };
  // The index counts sorted records, so index 2 is race 4, although it was written second.
  for (const Case& c : {Case{0, {1.0f, 1.0f, 2.0f}}, Case{1, {0.5f, 1.5f, 2.5f}}, Case{2, {0.5f, 1.5f, 1.0f}}}) {
    EXPECT_EQ(at(units[c.record], 12), c.scales[0]) << c.record;
    EXPECT_EQ(at(units[c.record], 16), c.scales[1]) << c.record;
    EXPECT_EQ(at(units[c.record], 24), c.scales[2]) << c.record;
  }
  // Race 3 has two bad scales but gets one line. The exact comparison also shows that race 5
  // caused no message.
  EXPECT_EQ(testkit::LogText(),
            "warning: battle: unit record race:3 form:0 has a scale that is not a number; it is drawn at 1.0\r\n"
            "warning: battle: unit record race:4 form:1 has a scale that is not a number; it is drawn at 1.0\r\n");
}

// Names of unit 12 variant 3: 2123 first, then 2120.
class name_tables_t : public kestrin::battle::tables_t {
 public:
  // The id is noted before the check, so misses show up in the list too and the order of attempts
  // can be compared.
  std::optional<kestrin::battle::name_entry_t> name_entry(int32_t id) override {
    asked.push_back(id);
    if (id != have) return std::nullopt;
    kestrin::battle::name_entry_t e;
    e.texts[0] = "name" + std::to_string(id);
    return e;
  }
  std::vector<int32_t> asked;
  int32_t have = 0;
};

TEST(UnitLookupTest, NameTriesVariantThenBase) {
  name_tables_t t;
  kestrin::battle::set_tables(&t);
  unitinf_t u;
  u.race = 12;
  u.variant = 3;
  // Only the base entry exists, so 2123 (2120 plus variant 3) is asked first and misses, then 2120
  // answers.
  t.have = 2120;
  EXPECT_EQ(u.name(), "name2120");
  EXPECT_EQ(t.asked, (std::vector<int32_t>{2123, 2120}));
  t.have = 2123;
  t.asked.clear();
  EXPECT_EQ(u.name(), "name2123");
  EXPECT_EQ(t.asked, (std::vector<int32_t>{2123}));
  // Neither id matches now, and the name comes back empty instead of failing.
  t.have = 1;
  EXPECT_EQ(u.name(), "");
  // The installed tables are a local object, so the global pointer must be cleared before it goes
  // out of scope.
  kestrin::battle::set_tables(nullptr);
}

// The program's tables load once, from "btlRace"/"btlUnit" with their header.
TEST(UnitLookupTest, TablesLoadOnceFromTheirFiles) {
  testkit::ClearProgramFolder();
  testkit::ResetLog();
  testkit::PutDataFile("btlRace", testkit::MakeFld1(testkit::RaceRecord(3, 0, 1, 31), 88));
  testkit::PutDataFile("btlUnit", testkit::MakeFld0(testkit::UnitRecord(4, 0, 40) + "abc"));
  // Drops whatever an earlier test left loaded, so the next look-up reads the files just written.
  kestrin::battle::race_table().reset("btlRace");
  kestrin::battle::unit_table().reset("btlUnit");
  EXPECT_EQ(Found(kestrin::battle::find_raceinf(3, 0, 1)), 31u);
  auto [unit, race] = kestrin::battle::find_unitinf(4, 0);
  ASSERT_NE(unit, nullptr) << "the trailing partial record is dropped";
  EXPECT_EQ(race, 4);
  // With the files gone, a second look-up can only succeed from memory.
  testkit::ClearProgramFolder();
  EXPECT_NE(kestrin::battle::find_raceinf(3, 0, 1), nullptr) << "loaded once";

  kestrin::battle::race_table().reset("btlRace");
  // The header now gives an element size of 44 instead of 88. The file is refused as a whole, so
  // even a key it contains is not found.
  testkit::PutDataFile("btlRace", testkit::MakeFld1(testkit::RaceRecord(3, 0, 1), 44));
  EXPECT_EQ(kestrin::battle::find_raceinf(3, 0, 1), nullptr);
  EXPECT_EQ(testkit::LogText(), "error: element size error. btlRace S:88 E:88 R:44\r\n");
  kestrin::battle::race_table().reset("btlRace");
  kestrin::battle::unit_table().reset("btlUnit");
}

}  // namespace
