/*
 * Checks the lookup that picks one difficulty record for a requested value: an exact match first,
 * else the next larger value, else the largest. Records with flag 1 count only for online lookups,
 * and when no record qualifies the result is null.
 */
#include "battle/system/difficulty.h"

#include <gtest/gtest.h>

#include "tests/battle/system/BattleTablesTestSupport.h"
#include "tests/testkit/BattleDataWriter.h"

namespace {

namespace kb = kestrin::battle;

// Puts a and a * 2 into the last two words, so a single argument checks both floats.
std::string Record(int32_t value, uint32_t flags, float a = 0.0f) {
  return testkit::WordRecord(
      {static_cast<uint32_t>(value), flags, 0, 0, 0, 0, testkit::FloatWord(a), testkit::FloatWord(a * 2)},
      kb::difficulty_record_t::size);
}

TEST(DifficultyTest, ExactNextLargerOrLargest) {
  // The trailing "xyz" is too short for a record, so four records are expected, not five.
  std::string bytes = Record(-1, 0, 0.5f) + Record(1, 0) + Record(3, 1) + Record(5, 0) + "xyz";
  auto records = read_difficulty_records(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_EQ(records.size(), 4u);
  auto value = [&](int32_t v, bool online) {
    const kb::difficulty_record_t* r = kb::find_difficulty_record_in(records, v, online);
    return r ? r->value() : 999;
  };
  EXPECT_EQ(value(1, false), 1);
  EXPECT_EQ(value(2, false), 5) << "3 is for online users only";
  EXPECT_EQ(value(2, true), 3);
  EXPECT_EQ(value(-5, false), -1);
  EXPECT_EQ(value(9, false), 5);
  EXPECT_EQ(kb::find_difficulty_record_in(records, -1, false)->adjust_a(), 0.5f);
  EXPECT_EQ(kb::find_difficulty_record_in(records, -1, false)->adjust_b(), 1.0f);
  EXPECT_EQ(kb::find_difficulty_record_in({}, 0, true), nullptr);
  std::string onlineOnly = Record(0, 1);
  auto only = read_difficulty_records(reinterpret_cast<const uint8_t*>(onlineOnly.data()), onlineOnly.size());
  EXPECT_EQ(kb::find_difficulty_record_in(only, 0, false), nullptr);
}

}  // namespace
