// A unit's condition container and the duration table behind it.
#include "battle/system/conditions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>

#include "battle/system/battle_state.h"
#include "battle/system/unit.h"
#include "foundation/Random.h"
#include "tests/testkit/BattleDataWriter.h"
#include "tests/testkit/FldWriter.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace kb = kestrin::battle;

// An ability record of an id and kind; timed kinds may stack or not and halve or not.
kb::ability_record_t Ability(int32_t id, int32_t kind, int32_t non_stacking = 0, int32_t halving = 0) {
  // Words 1 and 5 onward are not set here and keep whatever default construction gives them, so a
  // test may rest only on id, kind and the two flags.
  kb::ability_record_t r;
  r.words[0] = static_cast<uint32_t>(id);
  r.words[2] = static_cast<uint32_t>(kind);
  r.words[3] = static_cast<uint32_t>(non_stacking);
  r.words[4] = static_cast<uint32_t>(halving);
  return r;
}

// Kind 5 takes its end turn from the ratio table, kind 30 gets permanent_turn instead. The tests
// choose between the two to say whether the table matters.
constexpr int32_t kTimed = 5;
constexpr int32_t kPermanent = 30;

kb::ratio_record_t Ratio(int32_t id, kb::turn_range_t player, kb::turn_range_t computer, kb::turn_range_t halved) {
  return {id, player, computer, halved};
}

// The map reads the current turn through a pointer to battle_, so both live in the fixture. The
// ratio table and the random generator are global, so SetUp replaces them and TearDown has to put
// them back.
class ConditionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GlobalRandom();
    // A fixed state makes the draws repeat from run to run.
    GlobalRandom() = Random{1, 2, 3, 4};
    // A range with 0 as its second number gives its first number exactly, so expected turns can be
    // written out. Record 10 differs in all three ranges (3, 4, 6), which shows from the result
    // alone which one was used.
    kb::ratio_table().replace({Ratio(10, {3, 0}, {4, 0}, {6, 0}), Ratio(11, {-2, 0}, {-2, 0}, {-2, 0}),
                               Ratio(12, {3, 0}, {3, 0}, {3, 0})});
    map_.system = &battle_;
    // The two turn counters differ, so a start or end turn shows which side's counter it was built
    // on.
    battle_.player_turn = 7;
    battle_.computer_turn = 20;
  }
  void TearDown() override {
    // Drops the records put in by SetUp and ties the table to its data file again, so later tests
    // don't see them.
    kb::ratio_table().reset("btlRatio");
    GlobalRandom() = saved_;
  }
  // Uses at() so that an id without an entry throws instead of quietly creating one. The reference
  // points into the map, so fetch it again after a call that may erase the entry.
  const kb::condition_entry_t& Entry(int32_t id) { return map_.entries.at(id); }

  Random saved_;
  kb::battle_state_t battle_;
  kb::condition_map_t map_;
};

// Each add of the same id puts one more instance under a single entry. With the player turn at 7
// and a duration of 3, both end at 7 + 3 = 10.
TEST_F(ConditionsTest, TimedAbilitiesStackAndEraseOneAtATime) {
  EXPECT_TRUE(map_.add(1, {Ability(10, kTimed)}));
  EXPECT_TRUE(map_.add(1, {Ability(10, kTimed)}));
  ASSERT_EQ(Entry(10).instances.size(), 2u);
  const kb::condition_instance_t& first = *Entry(10).instances.begin();
  EXPECT_EQ(first.start, 7) << "the player side's turn for group 0";
  EXPECT_EQ(first.until, 10u);
  EXPECT_TRUE(first.positive);
  EXPECT_EQ(map_.active_entries().size(), 2u) << "once per instance";
  EXPECT_EQ(map_.active_entries_once().size(), 1u);

  // One instance goes per listed id, and the unknown 99 is passed over. The result is true because
  // id 10 lost one.
  EXPECT_TRUE(map_.erase_entries({10, 99}));
  EXPECT_EQ(Entry(10).instances.size(), 1u);
  // Taking the last instance must remove the entry too, or the id would still be found in entries
  // with nothing behind it.
  EXPECT_TRUE(map_.erase_entries({10}));
  EXPECT_FALSE(map_.is_active(10));
  EXPECT_EQ(map_.entries.count(10), 0u);
  EXPECT_FALSE(map_.erase_entries({}));
}

TEST_F(ConditionsTest, NonStackingReplacesTheOldInstances) {
  map_.add(1, {Ability(10, kTimed, 1)});
  map_.add(2, {Ability(10, kTimed, 1)});
  ASSERT_EQ(Entry(10).instances.size(), 1u);
  // The source tells which instance survived: 2 is the later add, so the first one was dropped
  // rather than the second refused.
  EXPECT_EQ(Entry(10).instances.begin()->source, 2);
  // Permanent kinds always stack.
  map_.add(3, {Ability(40, kPermanent, 1), Ability(40, kPermanent, 1)});
  EXPECT_EQ(Entry(40).instances.size(), 2u);
}

TEST_F(ConditionsTest, DurationsBySideAndHalving) {
  struct Case {
    int32_t group;
    bool halve;
    int32_t id;
    int32_t halving;
    uint32_t until;
    bool positive;
  } cases[] = {
      {0, false, 10, 0, 7 + 3, true},     // player range
      {2, false, 10, 0, 20 + 4, true},    // computer range
      {2, true, 10, 0, 20 + 6, true},     // the halved range, the record does not halve it again
      {2, true, 10, 1, 20 + 3, true},     // the halved range halved: round(3.25) = 3
      {2, true, 12, 1, 20 + 2, true},     // {3, 0} halved gives 2
      {2, false, 12, 1, 20 + 3, true},    // halving needs the unit's flag
      {0, false, 11, 0, 7 + 2, false},    // a negative duration counts by magnitude, not positive
      {0, false, 77, 0, 7 + 1, true},     // no duration record: one turn
  };
  for (const Case& c : cases) {
    // A new map for each case leaves exactly one instance, so begin() below can only be the one
    // just added.
    kb::condition_map_t map;
    map.system = &battle_;
    map.group = c.group;
    map.halve = c.halve;
    map.add(1, {Ability(c.id, kTimed, 0, c.halving)});
    const kb::condition_instance_t& i = *map.entries.at(c.id).instances.begin();
    EXPECT_EQ(i.until, c.until) << "group " << c.group << " id " << c.id;
    EXPECT_EQ(i.positive, c.positive) << "group " << c.group << " id " << c.id;
  }
}

TEST_F(ConditionsTest, PermanentInstancesNeitherExpireNorShift) {
  map_.add(3, {Ability(40, kPermanent)});
  const kb::condition_instance_t& i = *Entry(40).instances.begin();
  EXPECT_EQ(i.until, kb::permanent_turn);
  EXPECT_EQ(i.start, 0);
  // Even the largest possible player turn must not make the instance due.
  battle_.player_turn = INT_MAX;
  EXPECT_TRUE(map_.expire(true).empty());
  map_.shift_turns(5);
  EXPECT_EQ(Entry(40).instances.begin()->until, kb::permanent_turn);
  EXPECT_EQ(Entry(40).instances.begin()->start, 0);
}

// Start and end move together, but each has its own upper limit: INT_MAX for the start and
// 0xFFFFFFFF for the end. Past it they stay at the limit and must not wrap round to an early turn.
TEST_F(ConditionsTest, ShiftingPastThirtyTwoBitsNeverEnds) {
  map_.add(1, {Ability(10, kTimed)});
  map_.shift_turns(4);
  EXPECT_EQ(Entry(10).instances.begin()->until, 14u);
  EXPECT_EQ(Entry(10).instances.begin()->start, 11);
  // 14 + 0xFFFFFFF0 is 0xFFFFFFFE, the last value below the limit. The start, at 11, already has
  // no room for this step.
  map_.shift_turns(0xFFFFFFF0ll);
  EXPECT_EQ(Entry(10).instances.begin()->until, 0xFFFFFFFEu) << "still fits";
  // The sum would be 0x100000000, one more than 32 bits hold, so the end stays at 0xFFFFFFFF.
  map_.shift_turns(2);
  EXPECT_EQ(Entry(10).instances.begin()->until, 0xFFFFFFFFu);
  EXPECT_EQ(Entry(10).instances.begin()->start, INT_MAX);
}

TEST_F(ConditionsTest, ExpireEndsOnlyDueInstancesOfItsFlag) {
  map_.add(1, {Ability(10, kTimed), Ability(11, kTimed)});  // until 10 positive, until 9 not positive
  map_.add(1, {Ability(10, kTimed)});
  battle_.player_turn = 9;
  // Id 11 is due at 9, but it is not positive, so a call for positive instances must leave it
  // alone.
  std::vector<kb::ability_record_t> ended = map_.expire(true);
  EXPECT_TRUE(ended.empty()) << "nothing positive is due at 9";
  ended = map_.expire(false);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].id(), 11);
  // An instance is due as soon as the turn equals its end, here 10 at turn 10.
  battle_.player_turn = 10;
  ended = map_.expire(true);
  // Both instances of id 10 end in this call, yet its record is returned once.
  ASSERT_EQ(ended.size(), 1u) << "one result per entry";
  EXPECT_EQ(ended[0].id(), 10);
  EXPECT_TRUE(map_.entries.empty());
}

// Source 1 marks what remove may take and source 3 what it must leave. Id 40 carries one of each,
// so it loses one instance and keeps its entry, while 42 had only a source 1 instance and
// disappears.
TEST_F(ConditionsTest, RemoveTakesOnlyActionInstances) {
  map_.add(1, {Ability(40, kPermanent)});
  map_.add(3, {Ability(40, kPermanent), Ability(41, kPermanent)});
  map_.add(1, {Ability(42, kPermanent)});
  EXPECT_TRUE(map_.remove({40, 42, 99}));
  EXPECT_EQ(Entry(40).instances.size(), 1u);
  EXPECT_EQ(map_.entries.count(42), 0u);
  EXPECT_FALSE(map_.remove({40, 41})) << "innate instances stay";

  // Unlike remove, erase_source goes by source alone and takes the remaining instances of 40 and
  // 41. A second call finds nothing and says so.
  EXPECT_TRUE(map_.erase_source(3));
  EXPECT_TRUE(map_.entries.empty());
  EXPECT_FALSE(map_.erase_source(3));
}

TEST_F(ConditionsTest, ChangesCountAndTellTheCallback) {
  int calls = 0;
  size_t seen = 0;
  // The callback holds references to this body's locals, so map_ must not be changed once the test
  // returns.
  map_.on_change = [&](const kb::active_entries_t& active) {
    ++calls;
    seen = active.size();
  };
  EXPECT_FALSE(map_.add(1, {}));
  EXPECT_EQ(map_.change_count, 1);
  EXPECT_EQ(calls, 0);
  // Three abilities in one add make one change: one step of the count and one callback, which
  // receives the finished list.
  map_.add(3, {Ability(40, kPermanent), Ability(40, kPermanent), Ability(41, kPermanent)});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, 3u) << "stacked abilities once per instance";
  EXPECT_EQ(map_.change_count, 2);
  // From -1 the next step would be 0. That value is skipped and the count goes to 1.
  map_.change_count = -1;
  map_.erase_entries({41});
  EXPECT_EQ(map_.change_count, 1) << "the count steps over 0";
  EXPECT_EQ(calls, 2);
  map_.remove({77});
  EXPECT_EQ(calls, 2) << "nothing changed";
}

TEST_F(ConditionsTest, CollectKindInIdOrder) {
  // The two entries of kind 57 go in as 45, then 44, so the order checked below can't come from
  // the order of adding.
  map_.add(3, {Ability(50, kPermanent), Ability(45, 57), Ability(44, 57), Ability(43, kPermanent)});
  std::vector<const kb::condition_entry_t*> found = map_.collect_kind(57);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->record.id(), 44);
  EXPECT_EQ(found[1]->record.id(), 45);
}

TEST_F(ConditionsTest, UnitsAnswerFromTheirConditions) {
  kb::unit_t u;
  u.conditions.add(3, {Ability(976, kPermanent)});
  EXPECT_TRUE(u.has_condition(976));
  EXPECT_FALSE(u.has_condition(983));
  // Group and system have to be set before the timed add, because the end turn is worked out at
  // that moment: 20 + 4 = 24.
  u.set_group(2);
  u.set_system(&battle_);
  u.conditions.add(1, {Ability(10, kTimed)});
  EXPECT_EQ(u.find_condition(10)->instances.begin()->until, 24u) << "the computer side's range and turn";
}

// ---- random turns ----

TEST(RandomTurnsTest, HalvingRoundsAwayFromZeroByAQuarter) {
  // Half the number is moved a quarter away from zero, then rounded to the nearest. So 3 gives
  // 1.75 and then 2, while 4 gives 2.25 and stays 2. INT_MAX gives 1073741823.75 and rounds up.
  struct Case {
    int32_t x, half;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {-1, -1}, {-3, -2}, {INT_MAX, 1073741824},
               {INT_MIN, -1073741824}};
  for (const Case& c : cases) EXPECT_EQ(kb::halve_turns(c.x), c.half) << c.x;
}

// The result takes its sign from min and its size from between the two magnitudes. The magnitude
// of INT_MIN is 2147483648, one more than a 32-bit int holds, so the arithmetic has to be done in
// 64 bits.
TEST(RandomTurnsTest, RangesWithinTheirBoundsEvenAtTheLimits) {
  const Random saved = GlobalRandom();
  GlobalRandom() = Random{5, 6, 7, 8};
  EXPECT_EQ(kb::random_turns({3, 0}, false, 0), 3);
  EXPECT_EQ(kb::random_turns({3, 0}, true, 1), 2);
  EXPECT_EQ(kb::random_turns({3, 3}, false, 0), 3);
  struct Case {
    kb::turn_range_t range;
    int64_t lo, hi;
  } cases[] = {
      {{2, 5}, 2, 5},
      {{5, 2}, 2, 5},                       // inverted
      {{-2, 5}, -5, -2},                    // the sign of min
      {{INT_MIN, INT_MAX}, -2147483648ll, -2147483647ll},
      {{INT_MAX, INT_MIN}, 2147483647ll, 2147483648ll},
      {{0, INT_MAX}, 0, INT_MAX},
      {{INT_MIN, 0}, INT_MIN, INT_MIN},
  };
  for (const Case& c : cases) {
    for (int n = 0; n < 50; ++n) {
      const int64_t d = kb::random_turns(c.range, false, 0);
      EXPECT_GE(d, c.lo) << c.range.min << " " << c.range.max;
      EXPECT_LE(d, c.hi) << c.range.min << " " << c.range.max;
    }
  }
  // Equal bounds take no draw; different ones take one.
  Random before = GlobalRandom();
  // The 0 makes this a fixed 4 turns, which must leave the generator untouched, or every later
  // draw in a battle would shift.
  kb::random_turns({4, 0}, false, 0);
  EXPECT_EQ(GlobalRandom().w, before.w);
  kb::random_turns({4, 9}, false, 0);
  // Stepping the saved copy once must bring it level with the global generator, which proves
  // exactly one draw was taken.
  before.Next();
  EXPECT_EQ(GlobalRandom().w, before.w);
  GlobalRandom() = saved;
}

// Every number of turns of a range comes up, both bounds included, whichever way round the range is given.
TEST(RandomTurnsTest, EveryNumberOfTheRangeIsDrawn) {
  const Random saved = GlobalRandom();
  GlobalRandom() = Random{5, 6, 7, 8};
  struct Case {
    kb::turn_range_t range;
    std::set<int64_t> drawn;
  } cases[] = {
      {{2, 5}, {2, 3, 4, 5}},
      {{5, 2}, {2, 3, 4, 5}},
      {{-2, 4}, {-2, -3, -4}},
      {{1, 2}, {1, 2}},
  };
  for (const Case& c : cases) {
    std::set<int64_t> drawn;
    // Two hundred draws leave ample room for at most four values. The set shows missing numbers as
    // well as numbers outside the range, and the fixed seed keeps the outcome the same on each
    // run.
    for (int n = 0; n < 200; ++n) drawn.insert(kb::random_turns(c.range, false, 0));
    EXPECT_EQ(drawn, c.drawn) << c.range.min << " " << c.range.max;
  }
  GlobalRandom() = saved;
}

// With the turn at INT_MAX, the magnitude of INT_MIN gives 2147483647 + 2147483648 = 0xFFFFFFFF,
// and INT_MAX gives 0xFFFFFFFE. Both just fit the unsigned end turn, provided the sum is not made
// in signed 32 bits.
TEST(RandomTurnsTest, LimitDurationsStayWithinTheTurnWord) {
  const Random saved = GlobalRandom();
  kb::ratio_table().replace({{1, {INT_MIN, 0}, {0, 0}, {0, 0}}, {2, {INT_MAX, 0}, {0, 0}, {0, 0}}});
  kb::battle_state_t battle;
  battle.player_turn = INT_MAX;
  kb::condition_map_t map;
  map.system = &battle;
  map.add(1, {Ability(1, kTimed), Ability(2, kTimed)});
  EXPECT_EQ(map.entries.at(1).instances.begin()->until, 0xFFFFFFFFu);
  EXPECT_FALSE(map.entries.at(1).instances.begin()->positive);
  EXPECT_EQ(map.entries.at(2).instances.begin()->until, 0xFFFFFFFEu);
  kb::ratio_table().reset("btlRatio");
  GlobalRandom() = saved;
}

// Covers a hit inside the list and on its last element, a gap between two elements, a value past
// the end, and an empty list.
TEST(RandomTurnsTest, SortedListLookUp) {
  const std::vector<int32_t> list{1, 4, 9, 976};
  EXPECT_TRUE(kb::id_in_sorted_list(list, 9));
  EXPECT_TRUE(kb::id_in_sorted_list(list, 976));
  EXPECT_FALSE(kb::id_in_sorted_list(list, 5));
  EXPECT_FALSE(kb::id_in_sorted_list(list, 1000));
  EXPECT_FALSE(kb::id_in_sorted_list({}, 1));
}

// ---- the table ----

TEST(RatioTableTest, ReadsWholeRecordsFromTheData) {
  testkit::ClearProgramFolder();
  // The words are the id followed by min and max for player, computer and halved. Id 12 is written
  // before 5 so that finding both needs the table to sort.
  std::string records = testkit::WordRecord({12, 2, 4, 3, 0, 1, 1}, 48) + testkit::WordRecord({5, 1}, 48);
  // The first 20 bytes of a 48-byte record are added as an incomplete third one.
  testkit::PutDataFile("btlRatio", testkit::MakeFld1(records + records.substr(0, 20), 48));
  kb::ratio_table().reset("btlRatio");
  const kb::ratio_record_t* r = kb::find_ratio_record(12);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->player.min, 2);
  EXPECT_EQ(r->player.max, 4);
  EXPECT_EQ(r->computer.min, 3);
  EXPECT_EQ(r->halved.min, 1);
  ASSERT_NE(kb::find_ratio_record(5), nullptr) << "sorted by id";
  EXPECT_EQ(kb::ratio_table().records().size(), 2u) << "a partial record is dropped";
  kb::ratio_table().reset("btlRatio");
  testkit::ClearProgramFolder();
}

}  // namespace
