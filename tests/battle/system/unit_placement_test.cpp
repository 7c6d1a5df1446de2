// Placing units: free cells on rings round a wanted cell (repeatable from the
// placement seed, the game's generator left as it was), the streak-breaking
// roll, the stage's computer units on the grid with the placement errors,
// and the reinforcement and minion picks.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/Process.h"
#include "app/SettingValues.h"
#include "battle/system/battle_record.h"
#include "battle/system/system.h"
#include "battle/system/unit_placement.h"
#include "foundation/Random.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/BattleDataWriter.h"
#include "tests/testkit/BattleGrid.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/UnitRecords.h"

namespace {

namespace kb = kestrin::battle;
using kestrin::field::grid_2;

/// A race walking on ground with the jump value (reach jump x 2.5 + 0.1) and a kept-race word.
kestrin::raceinf_t WalkingRace(int32_t race, int32_t variant = 0, uint16_t jump = 1, uint16_t water = 0) {
  // Bytes 16, 18 and 20 take the ground move, the water value and the jump. Each gets just the low
  // byte of its argument, so water and jump must stay below 256; 300 would be stored as 44.
  kestrin::raceinf_t r = testkit::RaceInf(static_cast<uint32_t>(race), static_cast<uint32_t>(variant), 1);
  r.bytes[16] = 4;
  r.bytes[18] = static_cast<uint8_t>(water);
  r.bytes[20] = static_cast<uint8_t>(jump);
  return r;
}

// The four words are the generator's full state, so equal states mean that the next draws are
// equal too. The tests use it to show that a search left the game's generator where it was.
bool SameState(const Random& a, const Random& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// Searches for one walking unit on a small grid, with the game's generator put in a known state
// for each test and given back afterwards, so the order of tests has no effect on the draws.
class PlacementRings : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GlobalRandom();
    GlobalRandom() = Random{1, 2, 3, 4};
  }
  void TearDown() override { GlobalRandom() = saved_; }
  // The rectangle is the first ring to try, as min x, min y, max x, max y; the target ranks the
  // cells within a ring. With the default jump of 1 the unit climbs 1 x 2.5 + 0.1 = 2.6.
  grid_2 Find(testkit::BattleGrid& g, kb::cell_rect_t rect, grid_2 target, uint32_t seed = 77,
              uint16_t jump = 1) {
    return kb::find_free_cell_in_rings(*g.battle.collision, WalkingRace(5, 0, jump), testkit::UnitInf(5, 0, 0), rect,
                                       seed, target);
  }

 private:
  Random saved_;
};

// The one-cell rectangle is itself the first ring, so an open (2, 2) is taken at once and no wider
// ring is tried.
TEST_F(PlacementRings, AFreeCellIsItsOwnRingAndDrawsNothing) {
  testkit::BattleGrid g({"     ", "     ", "     ", "     ", "     "});
  ASSERT_TRUE(g.loaded);
  const Random before = GlobalRandom();
  EXPECT_EQ(Find(g, {2, 2, 2, 2}, {2, 2}), grid_2(2, 2));
  EXPECT_TRUE(SameState(GlobalRandom(), before));
}

TEST_F(PlacementRings, ATakenCellGivesTheNearestFreeCellOfTheNextRingTheSameEachTime) {
  testkit::BattleGrid g({"     ", "     ", "     ", "     ", "     "});
  g.Add({.at = {2, 2}});
  const Random before = GlobalRandom();
  const grid_2 first = Find(g, {2, 2, 2, 2}, {2, 2});
  // Ring one has eight cells. These four lie at distance 1 from the target and the diagonals at
  // about 1.41, so any of the four is a right answer and the seeded shuffle settles the tie.
  const std::set<grid_2> sides{{1, 2}, {3, 2}, {2, 1}, {2, 3}};
  EXPECT_TRUE(sides.count(first)) << first.x << "," << first.y;
  EXPECT_TRUE(SameState(GlobalRandom(), before)) << "the shuffle's draws are undone";
  // A different generator state must not change the answer. If the shuffle started from the game's
  // generator, the same battle could place its units differently on a second run.
  GlobalRandom() = Random{9, 9, 9, 9};
  EXPECT_EQ(Find(g, {2, 2, 2, 2}, {2, 2}), first) << "the placement seed alone decides";

  struct Case {
    grid_2 target, expected;
  };
  // The ring stays centred on (2, 2) while the target moves, so one cell is nearest and the
  // shuffle has no tie to settle. For target (4, 2), cell (3, 2) is at distance 1 and (3, 1) at
  // about 1.41.
  for (const Case& c : {Case{{4, 2}, {3, 2}}, Case{{2, 0}, {2, 1}}, Case{{0, 0}, {1, 1}}})
    EXPECT_EQ(Find(g, {2, 2, 2, 2}, c.target), c.expected) << c.target.x << "," << c.target.y;
}

TEST_F(PlacementRings, ClosedTakenAndUnclimbableCellsAreSkippedRingByRing) {
  // Ring one round (2, 2) is closed but for (3, 3), which sits in a pit too deep to climb out of;
  // ring two has one ground cell that reaches a neighbour.
  testkit::BattleGrid g({"xxxxx", "xxxxx", "xx xx", "xxx  ", "xxxx "},
                        {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, -50, 0}, {0, 0, 0, 0, 0}});
  g.Add({.at = {2, 2}});
  // Ring one offers just the pit cell, and a climb of 50 is beyond the reach of 2.6. In ring two
  // (4, 3) lies at squared distance 4 + 1 = 5 from the target, nearer than (4, 4) at 8.
  EXPECT_EQ(Find(g, {2, 2, 2, 2}, {2, 2}), grid_2(4, 3));
  // Jump 30 reaches 30 x 2.5 + 0.1 = 75.1, more than the 50 needed, so the pit cell passes and
  // ring one already answers.
  EXPECT_EQ(Find(g, {2, 2, 2, 2}, {2, 2}, 77, 30), grid_2(3, 3)) << "a high jump climbs out of the pit";
}

// The value (-1, -1) stands for no cell. The search has to end by itself once its rings have left
// the grid, since nothing in a closed grid would ever stop it.
TEST_F(PlacementRings, NoPlaceGivesNoCellWithoutEndlessRings) {
  testkit::BattleGrid full({"xxx", "xxx", "xxx"});
  EXPECT_EQ(Find(full, {1, 1, 1, 1}, {1, 1}), grid_2(-1, -1));
  testkit::BattleGrid g({"   ", "   ", "   "});
  EXPECT_EQ(Find(g, {-1, -1, -1, -1}, {-1, -1}), grid_2(-1, -1)) << "no cell";
  EXPECT_EQ(Find(g, {7, 1, 7, 1}, {7, 1}), grid_2(-1, -1)) << "outside the grid";
  // With the ends of the int32 range as corners, a width taken as hi - lo or a ring widened by one
  // would overflow in 32 bits. The search must still come back with no cell.
  constexpr int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(Find(g, {lo, lo, hi, hi}, {0, 0}), grid_2(-1, -1)) << "a ring beyond the grid";
}

TEST(PlacementRandom, TheReseedFollowsTheSeedAndRace) {
  const Random r = kb::placement_random(0);
  EXPECT_EQ(r.x, 1u);
  // With x = 1 the product is 1812433253 x 1, so y is 1812433255, which still fits in 32 bits
  // without wrapping.
  EXPECT_EQ(r.y, 1812433253u * (1u ^ 0u) + 2u);
  EXPECT_FALSE(SameState(kb::placement_random(1), r));
}

// The arguments of roll are the chance, the drawn number and the battle's number. A draw below the
// chance succeeds, so 0.1 against 0.5 is a plain success and 0.9 a plain failure.
TEST(AntiStreak, ThreeEqualResultsForceTheOtherAndANewBattleForgets) {
  kb::anti_streak_t roll;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(roll.roll(0.5, 0.1, 1));
  EXPECT_FALSE(roll.roll(0.5, 0.0, 1)) << "three successes force a failure";
  // The forced failure counts in the history as well: together with these two plain failures it
  // makes the run of three that forces the success below, even with a draw of 0.99.
  EXPECT_FALSE(roll.roll(0.5, 0.9, 1));
  EXPECT_FALSE(roll.roll(0.5, 0.9, 1));
  EXPECT_TRUE(roll.roll(0.5, 0.99, 1)) << "three failures force a success";

  kb::anti_streak_t sure;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(sure.roll(0.5, 0.1, 1));
  EXPECT_TRUE(sure.roll(1.0, 0.9, 1)) << "a sure chance always succeeds";
  // Chances of 1 and 0 are settled before the streak rule. Had this failure been recorded, the run
  // of three successes would be broken and the next draw of 0.1 would succeed instead of being
  // forced to fail.
  EXPECT_FALSE(sure.roll(0.0, 0.0, 1)) << "a zero chance never does";
  EXPECT_FALSE(sure.roll(0.5, 0.1, 1)) << "and neither touched the history";

  kb::anti_streak_t battles;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(battles.roll(0.5, 0.1, 1));
  // The same draw as a fourth success in battle 1 would be forced to fail; the changed battle
  // number empties the history first.
  EXPECT_TRUE(battles.roll(0.5, 0.1, 2)) << "a new battle starts a new history";
}

// Runs stage commands through a real battle process. A test first makes the grid, then writes a
// stage file and loads it, and reads the outcome from the battle's lists.
class UnitPlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    testkit::ClearProgramFolder();
    saved_mipmap_ = g_mipMap;
    g_mipMap = 0;
    battle = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "s");
    // In the tables' own order: variant, then race.
    kb::race_table().replace({WalkingRace(5), WalkingRace(6, 0, 1, 2), WalkingRace(7), WalkingRace(5, 3)});
    // The tables differ on purpose: race 7 has a race record but no unit record, race 8 a unit
    // record with 0x400 but no race record, and race 9 neither. The failure cases depend on these
    // gaps, so adding a record here can turn an expected error into a placed unit.
    kb::unit_table().replace({testkit::UnitInf(5, 0, 0), testkit::UnitInf(6, 0, 0), testkit::UnitInf(8, 0, 0x400),
                              testkit::UnitInf(5, 3, 0)});
    testkit::ResetLog();
  }
  // The battle goes before the application it runs in. The tables are then pointed back at their
  // data files and the battle record is emptied, so the made-up races and party members do not
  // reach later tests.
  void TearDown() override {
    grid.reset();
    DeleteProcess(battle);
    g_mipMap = saved_mipmap_;
    kb::race_table().reset("btlRace");
    kb::unit_table().reset("btlUnit");
    kestrin::reset_battle_record();
    DestroyD3DApplication();
  }
  /// A grid of the rows under the battle's own collision.
  void Grid(const std::vector<std::string>& rows) {
    grid = std::make_unique<testkit::BattleGrid>(rows);
    ASSERT_TRUE(battle->collision->initialize(kb::collision_t::initialize_t("m01", 1, 1)));
    // The board and the battle share one collision object, so a unit placed through one is seen by
    // the other.
    battle->board.collision = battle->collision;
  }
  bool Load(int32_t n, const std::string& text) {
    char name[16];
    // The number is padded to four digits, so stage 1 becomes btlS0001. Sixteen bytes hold the
    // four letters, the longest int32 text of 11 characters and the final zero.
    std::snprintf(name, sizeof name, "btlS%04d", n);
    testkit::PutDataFile(name, testkit::TaggedFromText(text));
    return battle->load_stage(n, false);
  }
  // Cells come in the order the units were made, which lets two loads of one stage be compared
  // unit by unit.
  std::vector<grid_2> Cells() const {
    std::vector<grid_2> cells;
    for (const auto& u : battle->units) cells.push_back(u->cell);
    return cells;
  }
  kb::system_t* battle = nullptr;
  std::unique_ptr<testkit::BattleGrid> grid;

 private:
  int saved_mipmap_ = 1;
};

TEST_F(UnitPlacement, StageComputerUnitsLandOnFreeCellsTheSameWayForTheSameSeed) {
  Grid({"     ", "     ", "     ", "     ", "     "});
  battle->placement_seed = 1234;
  // The three rows want the same cell, so the first unit takes (2, 2) and the other two must
  // search the rings. Variant 3 of race 5 has to be in both tables for the rows to load.
  const std::string stage = "[[201, 5, 0, 0x20000, [2, 2], 1, 3, 2], [201, 5, 0, 0x20000, [2, 2], 1, 3, 2],"
                            " [201, 5, 0, 0x20000, [2, 2], -1, 3, 2]]";
  ASSERT_TRUE(Load(1, stage));
  ASSERT_EQ(battle->units.size(), 3u);
  const std::vector<grid_2> first = Cells();
  EXPECT_EQ(first[0], grid_2(2, 2));
  EXPECT_NE(first[1], first[0]);
  EXPECT_NE(first[2], first[1]);
  EXPECT_EQ(battle->units[0]->form, 3) << "flag 0x20000: variant 3";
  EXPECT_EQ(battle->units[0]->facing, 1);
  EXPECT_EQ(battle->units[0]->group, 2);
  EXPECT_EQ(battle->pending_units.size(), 3u);
  EXPECT_EQ(battle->placed_flags[3], 1);

  battle->units.clear();
  // The units are gone from the list, and the new stamp makes the collision look at them afresh.
  // The second load can repeat the first one's cells only if (2, 2) counts as free again.
  battle->collision->advance_units_stamp();
  ASSERT_TRUE(Load(1, stage));
  EXPECT_EQ(Cells(), first) << "the same seed, the same cells";
}

TEST_F(UnitPlacement, TheUnitCommandsFailWithTheirMessages) {
  Grid({"   ", "   ", "   "});
  struct Case {
    std::string stage, message;
  };
  const Case cases[] = {
      {"[[201, 9, 0, 0, [1, 1], 0, 1, 2]]", "raceinf is not found race:9"},
      {"[[201, 7, 0, 0, [1, 1], 0, 1, 2]]", "unitinf is not found race:7"},
      {"[[201, 5, 0, 0, [-1, -1], 0, 1, 2]]", "There is not a place:5 cell:(-1,-1)"},
      {"[[201, 5, 0, 0, [8, 1], 0, 1, 2]]", "There is not a place:5 cell:(8,1)"},
      {"[[200, 5, 0, 0, [1, 1], 0]]", "unit data not found. race:5"},
      // A party member off the grid is refused before its data is looked for.
      {"[[200, 5, 0, 0, [3, 1], 0]]", "There is not a place:5 cell:(3,1)"},
      {"[[200, 6, 0, 0, [1, -2], 0]]", "There is not a place:6 cell:(1,-2)"},
  };
  // Stage file 2 is written anew for each row. The full text is compared, so a row that fails for
  // some other reason does not pass as the expected error.
  for (const Case& c : cases) {
    try {
      Load(2, c.stage);
      ADD_FAILURE() << c.stage << " did not throw";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.stage;
    }
  }
  // Race 8 has no party data either, like race 5 above, but its unit record carries 0x400, so the
  // row is passed over without an error.
  EXPECT_TRUE(Load(3, "[[200, 8, 0, 0, [1, 1], 0]]")) << "a race that may have no unit data is skipped";
  EXPECT_TRUE(battle->units.empty());
}

TEST_F(UnitPlacement, APlayerUnitTakesItsUnitDataStandsOnItsCellAndStartsItsTurnDone) {
  Grid({"   ", "   ", "   "});
  // The party member must exist before the stage loads, because the row names just the race and
  // the command finds the data through the battle record.
  std::shared_ptr<kestrin::unit_data_t> data = kestrin::battle_record()->make_unit_data(5);
  ASSERT_TRUE(data);
  ASSERT_TRUE(Load(8, "[[200, 5, 0, 0x400000, [1, 1], 2]]"));
  ASSERT_EQ(battle->units.size(), 1u);
  const std::shared_ptr<kb::unit_t>& u = battle->units[0];
  EXPECT_EQ(u->id, static_cast<int32_t>(data->id)) << "under its unit data's id";
  EXPECT_EQ(u->cell, grid_2(1, 1));
  EXPECT_EQ(u->facing, 2);
  // Compared by address: the unit works on the party member's own data, not on a copy.
  EXPECT_EQ(u->unit_data(), data.get());
  EXPECT_TRUE(battle->board.moved.count(u->id) && battle->board.acted.count(u->id))
      << "without the ready condition the unit waits for the next turn";
  EXPECT_EQ(battle->recorded_units.count(u->id), 1u);
  EXPECT_EQ(battle->pending_units.size(), 1u);
  ASSERT_TRUE(u->puppet());
  EXPECT_EQ(u->puppet()->alpha, 0.0f) << "an entrance before the show starts unseen";
  ASSERT_TRUE(battle->entrance_units);
  EXPECT_EQ(battle->entrance_units->size(), 1u);
}

TEST_F(UnitPlacement, AFullGridHasNoPlace) {
  Grid({"   ", "   "});
  try {
    // Three columns by two rows give six cells. The first unit gets (1, 1), the next five fill the
    // rings round it, and the seventh finds nothing left.
    Load(4, "[[201, 5, 0, 0, [1, 1], 0, 1, 2], [201, 5, 0, 0, [1, 1], 0, 1, 2], [201, 5, 0, 0, [1, 1], 0, 1, 2],"
            " [201, 5, 0, 0, [1, 1], 0, 1, 2], [201, 5, 0, 0, [1, 1], 0, 1, 2], [201, 5, 0, 0, [1, 1], 0, 1, 2],"
            " [201, 5, 0, 0, [1, 1], 0, 1, 2]]");
    ADD_FAILURE() << "seven units on six cells";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "There is not a place:5 cell:(1,1)");
  }
  // The error ends the load without rolling back, so a caller that catches it still has the
  // earlier units in the battle.
  EXPECT_EQ(battle->units.size(), 6u) << "the units made before stay";
}

TEST_F(UnitPlacement, PopupsAreDrawnTwiceARoundAndKindThreeKeepsItsRaces) {
  EXPECT_FALSE(battle->pick_popup(0));
  ASSERT_TRUE(Load(5, "[[202, 5, 0, 0, [0, 0], 0, 1], [202, 6, 0, 0, [0, 0], 0, 1], [202, 7, 0, 0, [0, 0], 0, 1]]"));
  std::map<int32_t, int> drawn;
  // A round is twice the number of popups, here 2 x 3 = 6 draws, so the counts are fixed whatever
  // order the generator gives.
  for (int i = 0; i < 6; ++i) ++drawn[battle->pick_popup(0)->race];
  EXPECT_EQ(drawn, (std::map<int32_t, int>{{5, 2}, {6, 2}, {7, 2}})) << "each popup twice in a round";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(battle->pick_popup(3)->race, 6) << "only race 6 has the kept word";

  // Loading another stage adds to the popups already known, giving four and a round of 8 draws.
  // Race 9 has no race record, yet the row loads, as popups are not looked up in the table at this
  // point.
  ASSERT_TRUE(Load(6, "[[202, 9, 0, 0, [0, 0], 0, 1]]"));
  drawn.clear();
  for (int i = 0; i < 8; ++i) ++drawn[battle->pick_popup(0)->race];
  EXPECT_EQ(drawn, (std::map<int32_t, int>{{5, 2}, {6, 2}, {7, 2}, {9, 2}})) << "adding a popup starts a new pool";
}

TEST_F(UnitPlacement, MinionsOfAKeyAndModeThreeFiltersByTheRaceWord) {
  EXPECT_FALSE(battle->pick_random_minion(1, 0));
  ASSERT_TRUE(Load(7, "[[203, 5, 0, 0, [0, 0], 0, 1, 2, 1], [203, 6, 0, 0, [0, 0], 0, 1, 2, 1],"
                      " [203, 7, 0, 0, [0, 0], 0, 1, 2, 2]]"));
  // No minion has key 3. The last value of a row is its key, so races 5 and 6 share key 1 and race
  // 7 has key 2.
  EXPECT_FALSE(battle->pick_random_minion(3, 0));
  // A copy of the generator foretells the single draw the pick makes. Its remainder by 2 indexes
  // the two minions of key 1 in row order: 0 gives race 5 and 1 gives race 6.
  Random expected = GlobalRandom();
  const uint32_t v = expected.Next();
  EXPECT_EQ(battle->pick_random_minion(1, 0)->race, v % 2 == 0 ? 5 : 6);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(battle->pick_random_minion(1, 3)->race, 6);
  // Race 7 has no kept-race word, so the mode 3 filter would leave nothing; the pick then falls
  // back to the unfiltered list of the key.
  EXPECT_EQ(battle->pick_random_minion(2, 3)->race, 7) << "no kept race: the whole list";
}

// A player command without a unit data id searches the party by race: the race's own record (the
// id that is the race number), then the first of the race in its base form, then the first in any
// form. The unit is indexed under its unit data's id and its form.
TEST_F(UnitPlacement, APlayerCommandSearchesThePartyByRaceOwnRecordThenBaseFormThenAnyForm) {
  Grid({"   ", "   ", "   "});
  constexpr uint32_t own = 5, low = 0x10010007, high = 0x10010009;
  struct Record {
    uint32_t id;
    int32_t form;
  };
  struct Case {
    const char* what;
    std::vector<Record> records;
    // The expected id from each search mode, with 0 for none, and the id the command takes. The
    // command uses the first mode that finds something, so in the second case mode 0 wins although
    // mode 1 would give another record.
    uint32_t mode0, mode1, mode2, taken;
  };
  const Case cases[] = {
      {"only the own record", {{own, 0}}, own, own, own, own},
      {"the own record changed form, another of the base form", {{own, 3}, {low, 0}}, own, low, own, own},
      {"no own record: the base form before an earlier changed one", {{low, 3}, {high, 0}}, 0, high, low, high},
      {"no own record, no base form: any form", {{low, 3}, {high, 3}}, 0, 0, low, low},
      {"the race's number held by another race", {{low, 0}}, 0, low, low, low},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kestrin::reset_battle_record();
    kestrin::battle_record_t* record = kestrin::battle_record();
    ASSERT_TRUE(record);
    record->units.clear();
    for (const Record& r : c.records) {
      auto data = std::make_shared<kestrin::unit_data_t>(record, 5, 5, r.form, *kb::find_raceinf(5, r.form, 0),
                                                         *kb::find_unitinf(5, r.form).first);
      // The id is replaced before the insert, so the record files the data under the id the case
      // asks for.
      data->id = static_cast<gameid::UNIT_ID>(r.id);
      record->units.insert(data);
    }
    // The case's description doubles as a switch: changing its words "another race" would drop the
    // extra record, and the case would no longer test an id 5 that belongs to race 6.
    if (std::string(c.what).find("another race") != std::string::npos) {
      auto other = std::make_shared<kestrin::unit_data_t>(record, 6, 6, 0, *kb::find_raceinf(6, 0, 0),
                                                          *kb::find_unitinf(6, 0).first);
      other->id = own;
      record->units.insert(other);
    }
    auto id_of = [&](int32_t mode) {
      const std::shared_ptr<kestrin::unit_data_t> found = record->find_by_race(5, mode);
      return found ? static_cast<uint32_t>(found->id) : 0u;
    };
    EXPECT_EQ(id_of(0), c.mode0);
    EXPECT_EQ(id_of(1), c.mode1);
    EXPECT_EQ(id_of(2), c.mode2);
    EXPECT_FALSE(record->find_by_race(5, 3)) << "no fourth mode";

    battle->units.clear();
    // Index entries outlive their units. The fourth case leaves form 3 under the low id and the
    // fifth uses that id with form 0, so without this line the comparison below would find two
    // forms.
    battle->unit_index.clear();
    battle->collision->advance_units_stamp();
    ASSERT_TRUE(Load(9, "[[200, 5, 0, 0, [1, 1], 0]]"));
    ASSERT_EQ(battle->units.size(), 1u);
    const kb::unit_t& u = *battle->units[0];
    EXPECT_EQ(static_cast<uint32_t>(u.id), c.taken);
    const int32_t key = static_cast<int32_t>(c.taken);
    ASSERT_EQ(battle->unit_index.count(key), 1u);
    EXPECT_EQ(battle->unit_index[key], (std::map<int32_t, int32_t>{{u.form, u.id}}));
  }
}

}  // namespace
