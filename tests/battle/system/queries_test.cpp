// The battle's table queries: lookups and selections by group mask, the
// insert of a unit, the cell helpers, the water-race filter and the pick
// lists of reinforcements.
#include "battle/system/queries.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "battle/system/services.h"
#include "tests/battle/system/GridFixture.h"
#include "tests/testkit/UnitRecords.h"

namespace {

namespace kb = kestrin::battle;
using kestrin::field::grid_2;

// Sets only id, group, life and cell and puts the unit in no battle; a test that needs flags or a
// race record fills them in itself.
std::shared_ptr<kb::npc_unit_t> Unit(int32_t id, int32_t group, float life, grid_2 cell = {0, 0}) {
  auto u = std::make_shared<kb::npc_unit_t>();
  u->id = id;
  u->group = group;
  u->life = life;
  u->cell = cell;
  return u;
}

// The limit is 1, not 0: a unit with 0.9 life left is already down. Plain selections still return
// it, and only the living ones leave it out.
TEST(Queries, LifeBelowOneIsDownForEverySelection) {
  auto down = Unit(1, 0, 0.9f, {2, 2});
  auto up = Unit(2, 0, 1.0f, {2, 2});
  auto other = Unit(3, 2, 5.0f, {2, 2});
  const kb::unit_list_t units{down, up, other};
  EXPECT_FALSE(kb::is_alive(down));
  EXPECT_FALSE(kb::is_alive(std::shared_ptr<kb::unit_t>()));
  // Bit n of the mask admits group n, so 0x1 takes group 0 and group 2 needs 0x4.
  EXPECT_EQ(kb::select(units, 0x1, 0), (kb::unit_list_t{down, up}));
  EXPECT_EQ(kb::select_ex(units, {99, 0x1, 0}), (kb::unit_list_t{down, up}));
  EXPECT_EQ(kb::select_living(units, 0x1, 0), (kb::unit_list_t{up}));
  EXPECT_EQ(kb::select_living_outside(units, 0x1, 0), (kb::unit_list_t{other}));
  EXPECT_EQ(kb::count_living_units_matching(units, 0xFFFF, 0), 2);
  // The fallen unit stands first in the table on the same cell, so the search must pass over it
  // rather than stop at the first match by cell.
  EXPECT_EQ(kb::find_living_at(units, 0xFFFF, 0, {2, 2}), up) << "the first living one, in table order";
  EXPECT_EQ(kb::find_living_at(units, 0x4, 0, {2, 2}), other);
  EXPECT_EQ(kb::find_living_at(units, 0xFFFF, 0, {1, 2}), nullptr);
  EXPECT_EQ(kb::find_by_id(units, 3), other);
  EXPECT_EQ(kb::find_by_id(units, 4), nullptr);
}

// The flags are bits 5 and 7 of the unit's record. The plain unit is fallen too but is given no
// record, so life alone does not qualify a unit and the queries have to cope with such units.
TEST(Queries, FlagQueriesAndTheFallenWithFlag5) {
  auto pc = std::make_shared<kb::pc_unit_t>();
  pc->id = 5;
  pc->group = 0;
  pc->unitinf = testkit::UnitInf(1, 0, (1u << 5) | (1u << 7));
  auto plain = Unit(6, 0, 0.0f);
  const kb::unit_list_t units{plain, pc};
  EXPECT_EQ(kb::first_with_rf5(units), pc);
  EXPECT_EQ(kb::first_with_rf7(units), pc);
  EXPECT_EQ(kb::first_with_rf5(kb::unit_list_t{plain}), nullptr);
  EXPECT_EQ(kb::select_fallen_rf5(units, 0x1, 0), (kb::unit_list_t{pc}));
  // Until here the unit kept its default life, which counts as fallen; raising it to 3 takes it
  // out although its flag stays set.
  pc->life = 3.0f;
  EXPECT_TRUE(kb::select_fallen_rf5(units, 0x1, 0).empty());
  EXPECT_TRUE(kb::unitinf_flag_bit1(Unit(1, 0, 1.0f)) == false);
}

TEST(Queries, FlaggedUnitsOfTheViewersGroup) {
  auto mine = Unit(1, 3, 1.0f);
  mine->group_flag = 1;
  auto unflagged = Unit(2, 3, 1.0f);
  auto theirs = Unit(3, 4, 1.0f);
  theirs->group_flag = 1;
  const kb::unit_list_t units{mine, unflagged, theirs};
  // With this mask the group comes from the last argument, 3. One unit fails for want of the flag,
  // the other because its group is 4.
  EXPECT_EQ(kb::select_flagged(units, kb::mask_viewer_group, 3), (kb::unit_list_t{mine}));
}

TEST(Queries, FindOrBaseFallsBackOnlyForAPositiveForm) {
  using table_t = std::map<std::pair<int32_t, int32_t>, std::shared_ptr<int>>;
  // Shared pointers compare by address, so a case passes only when the lookup returns the very
  // object stored in the table; the numbers just tell them apart in a failure message.
  const auto base = std::make_shared<int>(70), own = std::make_shared<int>(72), other = std::make_shared<int>(71);
  struct Case {
    const char* why;
    table_t table;
    int32_t a, b;
    std::shared_ptr<int> found;
  };
  const Case cases[] = {
      {"{7, 2} absent: {7, 0}", {{{7, 0}, base}}, 7, 2, base},
      {"{7, 0} absent too: empty", {{{7, 1}, other}}, 7, 2, nullptr},
      {"{7, -1} does not fall back", {{{7, 0}, base}}, 7, -1, nullptr},
      {"{7, 2} present", {{{7, 0}, base}, {{7, 2}, own}}, 7, 2, own},
  };
  for (const Case& c : cases) EXPECT_EQ(kb::find_or_base(c.table, c.a, c.b), c.found) << c.why;
}

// Counts the id callbacks, so the test can see that inserting the same unit again does not
// announce its id a second time.
class counting_unit_t : public kb::npc_unit_t {
 public:
  void on_id_assigned() override { ++assigned; }
  int assigned = 0;
};

TEST(Queries, InsertGivesPartyMembersTheirRaceAndOthersTag2Ids) {
  kb::battle_state_t battle;
  auto make = [](uint32_t race, uint32_t flags) {
    auto u = std::make_shared<counting_unit_t>();
    u->raceinf = testkit::RaceInf(race, 0, 1);
    u->unitinf = testkit::UnitInf(race, 0, flags);
    return u;
  };
  auto member = make(3, 0);
  auto twin = make(3, 0);
  // Flag bit 1 sets this unit apart from the two members: it gets a number from the 0x20010000
  // range although 4, its race, is free as an id.
  auto monster = make(4, 1u << 1);
  EXPECT_EQ(kb::insert_unit(battle, monster), 0x20010000);
  EXPECT_EQ(kb::insert_unit(battle, member), 3);
  EXPECT_EQ(kb::insert_unit(battle, twin), 0x20010001) << "its race is taken";
  EXPECT_EQ(member->assigned, 1);
  // The monster went in first, yet 3 sorts below 0x20010000, so insertion has to place a unit by
  // id and not append it.
  EXPECT_EQ(battle.units, (kb::unit_list_t{member, monster, twin})) << "in id order";
  // The unit's own entry must not count as a holder of id 3, or a repeated insert would renumber
  // it or list it twice.
  EXPECT_EQ(kb::insert_unit(battle, member), 3) << "again: it keeps its free id";
  EXPECT_EQ(member->assigned, 1);
  EXPECT_EQ(battle.units.size(), 3u);
  EXPECT_EQ(kb::insert_unit(battle, nullptr), 0);
}

TEST(Queries, ContainsCellSearchesTheSortedList) {
  EXPECT_FALSE(kb::contains_cell({0, 0}, {}));
  // The caller must pass the list already sorted, and the row decides before the column: (3, 1)
  // comes ahead of (0, 2). The two misses below share row 2 with a listed cell, so a match on the
  // row alone is not enough.
  const std::vector<grid_2> cells{{3, 1}, {0, 2}};
  EXPECT_TRUE(kb::contains_cell({0, 2}, cells));
  EXPECT_TRUE(kb::contains_cell({3, 1}, cells));
  EXPECT_FALSE(kb::contains_cell({1, 2}, cells));
  EXPECT_FALSE(kb::contains_cell({4, 2}, cells));
}

TEST(Queries, ShuffleUsesTheProgramWideGenerator) {
  // The generator is shared by the whole program, so its state is put back at the end to keep
  // other tests independent of this one.
  const Random saved = GlobalRandom();
  GlobalRandom() = Random{1, 2, 3, 4};
  std::vector<grid_2> one{{5, 5}};
  kb::shuffle_cells(one);
  // A single draw from this state would already turn w from 4 into 2061.
  EXPECT_EQ(GlobalRandom().w, 4u) << "one cell draws nothing";
  std::vector<grid_2> cells{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  std::vector<grid_2> expected = cells;
  // A copy, so working out the expected order leaves the shared generator where shuffle_cells will
  // start. Cell i swaps with one of the cells 0 to i, hence three draws for four cells; another
  // loop direction or range would give another order from the same seed.
  Random r = GlobalRandom();
  for (size_t i = 1; i < expected.size(); ++i) std::swap(expected[i], expected[r.Next() % (i + 1)]);
  kb::shuffle_cells(cells);
  EXPECT_EQ(cells, expected);
  GlobalRandom() = saved;
}

// A cell is one unit wide and its y becomes the point's z: (1, 2) gives (1.5, 0, 2.5).
TEST(Queries, CellsToPointsAreTheirMiddlesOnTheGround) {
  std::vector<D3DXVECTOR3> points;
  kb::cells_to_points({{1, 2}, {0, 0}}, points);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].x, 1.5f);
  EXPECT_EQ(points[0].z, 2.5f);
  EXPECT_EQ(points[1].y, 0.0f);
}

TEST(Queries, TheRayGoesAlongTheUnitDirectionToThePoint) {
  // Records what it was asked and reports a hit every time, so a miss can only come from ray_to
  // itself.
  struct ray_ground_t : kb::ground_source_t {
    kb::ray_hit_t ray(const D3DXVECTOR3& o, const D3DXVECTOR3& d) override {
      origin = o;
      direction = d;
      return {{1, 2, 3}, true};
    }
    D3DXVECTOR3 origin{0, 0, 0}, direction{0, 0, 0};
  };
  auto ground = std::make_shared<ray_ground_t>();
  kb::set_ground_source(ground);
  EXPECT_TRUE(kb::ray_to({0, 10, 0}, {0, 10, -4}).hit);
  EXPECT_EQ(ground->origin, D3DXVECTOR3(0, 10, 0));
  // The difference between the points is (0, 0, -4); divided by its length, 4, it gives (0, 0,
  // -1). Equal points have length 0 and nothing to divide by, which is why that case must end
  // before the ground is asked.
  EXPECT_EQ(ground->direction, D3DXVECTOR3(0, 0, -1)) << "a unit direction";
  EXPECT_FALSE(kb::ray_to({1, 1, 1}, {1, 1, 1}).hit) << "no direction: no walk";
  kb::set_ground_source(nullptr);
}

// Order looks at the race alone while equality also takes in the level, so {1, 1} and {1, 5} tie
// in order but can still be told apart in a result.
struct command_t {
  int32_t race = 0;
  int32_t level = 1;
  friend bool operator==(const command_t&, const command_t&) = default;
  friend bool operator<(const command_t& a, const command_t& b) { return a.race < b.race; }
};

TEST(Queries, WaterRaceFilterDropsLandRacesAndUnknownOnes) {
  kestrin::raceinf_t swims = testkit::RaceInf(1, 0, 1);
  swims.bytes[kb::race_water_move_at] = 3;
  kestrin::raceinf_t walks = testkit::RaceInf(2, 0, 1);
  // Race 9 gets no record, which has to count as unable to swim. This table outlives the test, so
  // it is reset at the end.
  kb::race_table().replace({swims, walks});
  std::vector<command_t> list{{2, 1}, {1, 1}, {9, 1}, {1, 5}};
  // Like std::remove, the filter only moves the kept entries forward, in their old order, and
  // returns the new end; the caller erases the rest.
  list.erase(kb::remove_land_races(list), list.end());
  EXPECT_EQ(list, (std::vector<command_t>{{1, 1}, {1, 5}}));
  kb::race_table().reset("btlRace");
}

TEST(Queries, PickListsDrawEachCandidateTwicePerRound) {
  kb::pick_list_t<command_t> empty;
  empty.assign({});
  EXPECT_EQ(empty.next(), nullptr);

  kb::pick_list_t<command_t> single;
  single.assign({{7, 1}});
  // Five draws run past the end of a two-draw round twice, so the list must start a new round by
  // itself.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(single.next()->race, 7);

  kb::pick_list_t<command_t> three;
  three.assign({{1, 1}, {2, 1}, {3, 1}});
  for (int round = 0; round < 3; ++round) {
    std::multiset<int32_t> drawn;
    // Three candidates make a round of six draws. The multiset ignores the order within a round
    // but fails if a candidate comes a third time before the others have had their two.
    for (int i = 0; i < 6; ++i) drawn.insert(three.next()->race);
    EXPECT_EQ(drawn, (std::multiset<int32_t>{1, 1, 2, 2, 3, 3})) << round;
  }

  kb::minion_map_t<command_t> minions;
  EXPECT_TRUE(minions[4].records.empty()) << "a new key makes its empty entry";
  EXPECT_EQ(minions.size(), 1u);
}

class effect_tables_t : public kb::tables_t {
 public:
  const kb::effect_record_t* effect_record(int32_t a, int32_t b) override {
    return a == 100 && b == 2 ? &record : nullptr;
  }
  kb::effect_record_t record;
};

TEST(Queries, BtlEffectNeedsBothNumbers) {
  effect_tables_t tables;
  kb::set_tables(&tables);
  EXPECT_EQ(kb::btl_effect(100, 2), &tables.record);
  EXPECT_EQ(kb::btl_effect(100, 0), nullptr);
  // The tables were handed over as a plain pointer to a local, so they must be withdrawn before it
  // goes out of scope.
  kb::set_tables(nullptr);
}

TEST(Queries, SpotTriggersHoldTheirUnitWeakly) {
  std::vector<kb::spot_trigger_t> triggers;
  auto spot = std::make_shared<kb::escape_spot_t>(kb::spot_params_t{});
  auto unit = Unit(1, 0, 1.0f);
  kb::append_spot_trigger(triggers, spot, unit);
  ASSERT_EQ(triggers.size(), 1u);
  EXPECT_EQ(triggers[0].spot, spot);
  EXPECT_EQ(triggers[0].unit.lock(), unit);
  // This was the last owning pointer; had the trigger kept one too, the unit would outlive its
  // removal.
  unit.reset();
  EXPECT_TRUE(triggers[0].unit.expired());
}

class LandingTest : public battle_test::GridTest {};

// The neighbour only has to be within climbing height, not open or free: (3, 0) stays although
// both cells beside it are closed, and (0, 0) stays beside an occupied and a closed one. (1, 1)
// stands at 9 among cells at 0 and goes.
TEST_F(LandingTest, LandingCellsAreEnterableFreeAndHaveAClimbableNeighbour) {
  // Row 0: ground, ground, closed, ground; row 1: a high ground cell in a hollow of closed cells.
  Build({"  x ", "x xx"}, {{0, 0, 0, 0}, {0, 9, 0, 0}});
  Add({1, 0}, 0, 3, 0);
  std::vector<grid_2> cells{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {1, 1}};
  kb::landing_unit_t walker{3, 0, 0, 1.0f};
  // g++ 12 at -O2 sees the vector's erase move past its end (-Warray-bounds, then -Wstringop-overread):
  // a known false positive for an erase that moves nothing.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
  cells.erase(kb::remove_non_landing_cells(cells, *collision, walker), cells.end());
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  // (1, 0) holds a unit, (2, 0) is closed, (1, 1) is too high for its neighbours.
  EXPECT_EQ(cells, (std::vector<grid_2>{{0, 0}, {3, 0}}));
}

}  // namespace
