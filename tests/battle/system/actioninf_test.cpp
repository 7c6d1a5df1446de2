/*
 * Turns short texts into tagged bytes, parses them into action records and checks which keys and
 * commands survive and what defaults fill the gaps. The last test goes through the program-wide
 * table that find_actioninf loads from the data folder, so it resets that table around each step.
 */
#include "battle/system/actioninf.h"

#include <gtest/gtest.h>

#include "tests/testkit/BattleDataWriter.h"
#include "tests/testkit/Sandbox.h"

namespace {

using kestrin::battle::actioninf_t;

actioninf_t::storage_t Read(const std::string& text) {
  actioninf_t::storage_t s;
  std::string bytes = testkit::TaggedFromText(text);
  EXPECT_TRUE(actioninf_t::read_bytes(s, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  return s;
}

// A missing index or a command of another type throws here, which fails the test instead of
// reading a wrong object.
const actioninf_t::quake_t& Quake(const actioninf_t& a, size_t i) {
  return dynamic_cast<const actioninf_t::quake_t&>(*a.commands.at(i));
}

TEST(ActionInfoTest, QuakesWithTheirDefaults) {
  // Of the five entries under "12" the first and the last remain. The last one stops after two
  // shake values, the second given as text, so the other two fall back to 1.
  auto s = Read(R"({"1": {"12": [[1], [2, 5], [], 7, [1, 0.5, 2.0, 3.0f, "4"]], "0": [[1]], "x": [[1]]},
                    "2": {"12": [[1]]}, "0": {"5": [[1]]}})");
  EXPECT_TRUE(s.maps[0].empty());
  ASSERT_EQ(s.maps[1].size(), 1u) << "keys reading as 0 are ignored";
  const actioninf_t& a = *s.maps[1].at(12);
  ASSERT_EQ(a.commands.size(), 2u) << "code 2, empty arrays and non-arrays are ignored";
  const auto& q = Quake(a, 0);
  EXPECT_EQ(q.code, 1);
  EXPECT_EQ(q.start, 0.0);
  EXPECT_EQ(q.duration, 1.0);
  EXPECT_EQ(q.shake, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}));
  const auto& r = Quake(a, 1);
  EXPECT_EQ(r.start, 0.5);
  EXPECT_EQ(r.duration, 2.0);
  EXPECT_EQ(r.shake, (std::array<float, 4>{3.0f, 4.0f, 1.0f, 1.0f}));
}

TEST(ActionInfoTest, KeysReadLikeAtoi) {
  EXPECT_EQ(kestrin::battle::key_number("12abc"), 12);
  EXPECT_EQ(kestrin::battle::key_number(" 7"), 7);
  EXPECT_EQ(kestrin::battle::key_number("abc"), 0);
  EXPECT_EQ(kestrin::battle::key_number("99999999999"), INT32_MAX);
}

TEST(ActionInfoTest, NotAnObject) {
  actioninf_t::storage_t s;
  std::string bytes = testkit::TaggedFromText("[1, 2]");
  EXPECT_FALSE(actioninf_t::read_bytes(s, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_FALSE(actioninf_t::read_bytes(s, nullptr, 0));
}

TEST(ActionInfoTest, FileLoadsOnceOnFirstNonZeroId) {
  testkit::ClearProgramFolder();
  kestrin::battle::reset_actioninf();
  testkit::PutDataFile("btlAction", testkit::TaggedFromText(R"({"1": {"3": [[1, 0.25]]}})"));
  EXPECT_EQ(kestrin::battle::find_actioninf(0), nullptr);
  // The file is removed between the two lookups: had id 0 loaded it, id 3 would now be found.
  testkit::ClearProgramFolder();
  EXPECT_EQ(kestrin::battle::find_actioninf(3), nullptr) << "id 0 did not load the file";

  // Forgets the lookup that found no file, so the next one reads the folder again.
  kestrin::battle::reset_actioninf();
  testkit::PutDataFile("btlAction", testkit::TaggedFromText(R"({"1": {"3": [[1, 0.25]]}})"));
  const actioninf_t* a = kestrin::battle::find_actioninf(3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Quake(*a, 0).start, 0.25);
  EXPECT_EQ(kestrin::battle::find_actioninf(4), nullptr);
  kestrin::battle::reset_actioninf();
}

}  // namespace
