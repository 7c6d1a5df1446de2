/*
 * Checks the spots of a battle: which cells they hold, how hot spots change owner, how traps show
 * their marker, and how the table hands out ids and finds the spots that apply to a unit. A fake
 * effect table logs the effect calls, so tests compare the order in which effects are made,
 * changed and destroyed. The fixture installs that table before each test and removes it
 * afterwards, and its Params helper builds the input that nearly all spots here start from. Cells,
 * counts and centres are compared with worked numbers, including rectangles near the integer
 * limits.
 */
#include "battle/system/spot.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <map>
#include <sstream>

#include "battle/system/side_text.h"
#include "battle/system/tables.h"
#include "engine/Skin.h"
#include "tests/battle/system/GridFixture.h"
#include "tests/battle/system/RunnersTestSupport.h"
#include "tests/testkit/BattleDataWriter.h"
#include "tests/testkit/UnitRecords.h"

namespace {

namespace kb = kestrin::battle;
using rect = kb::stage_t::rect_t;
using kestrin::field::grid_2;

// An effect table of slots with serials: removing an effect frees its slot,
// and a new effect may take the same slot with a new serial.
class fake_effects_t : public kb::spot_effects_t {
 public:
  kb::effect_handle_t create_pulse(const kb::vec3_t&, int32_t mode, float radius) override {
    log.push_back("pulse " + std::to_string(mode) + " " + std::to_string(radius));
    return Make();
  }
  kb::effect_handle_t create_trap(const kb::vec3_t&, float size) override {
    log.push_back("trap " + std::to_string(size));
    return Make();
  }
  kb::effect_handle_t create_downer(float a, float b, const kb::vec3_t& at, uint32_t colour) override {
    char text[96];
    std::snprintf(text, sizeof text, "downer %g %g %g %08x", a, b, at.y, colour);
    log.push_back(text);
    return Make();
  }
  void set_mode(kb::effect_handle_t, int32_t m) override { log.push_back("mode " + std::to_string(m)); }
  void set_enable(kb::effect_handle_t, bool e) override {
    log.push_back(std::string("enable ") + (e ? "1" : "0"));
  }
  // The serial must match as well as the slot, so a stale handle is not live even when its slot
  // has been taken again.
  bool is_live(kb::effect_handle_t h) override {
    auto it = live.find(h.slot);
    return it != live.end() && it->second == h.serial;
  }
  // Erases by slot alone. A spot that destroyed through a stale handle would therefore remove
  // somebody else's effect, and a test can see that.
  void destroy(kb::effect_handle_t h) override {
    log.push_back("destroy " + std::to_string(h.slot));
    live.erase(h.slot);
  }
  // The table removes an effect on its own (its timeline ended).
  void Expire(kb::effect_handle_t h) { live.erase(h.slot); }
  // Takes the lowest free slot from 1 while the serial keeps rising. If slot 1 expires, the next
  // effect is slot 1 again under a new serial.
  kb::effect_handle_t Make() {
    uint32_t slot = 1;
    while (live.count(slot)) ++slot;
    kb::effect_handle_t h{slot, ++serial};
    live[slot] = h.serial;
    return h;
  }
  std::map<uint32_t, uint32_t> live;
  uint32_t serial = 0;
  std::vector<std::string> log;
};

class SpotTest : public ::testing::Test {
 protected:
  void SetUp() override { kb::set_spot_effects(&fx_); }
  void TearDown() override {
    // Both pointers are global, while fx_ and a test's tables are not. Clearing them here also
    // covers a test that returns early from a failed assertion.
    kb::set_spot_effects(nullptr);
    kb::set_tables(nullptr);
  }
  // The defaults give a neutral spot that applies to all sixteen sides. The battle is stored as a
  // pointer to the fixture's member, so a spot must not outlive its test.
  kb::spot_params_t Params(std::vector<rect> rects, int32_t group = -1, uint32_t size = 0) {
    kb::spot_params_t p;
    p.battle = &battle_;
    p.rects = std::move(rects);
    p.group = group;
    p.size = size;
    p.target_mask = 0xFFFF;
    return p;
  }
  static std::string Describe(const kb::spot_t& s) {
    std::ostringstream out;
    s.describe(out);
    return out.str();
  }
  fake_effects_t fx_;
  kb::battle_state_t battle_;
};

// ---- areas ----

TEST_F(SpotTest, CellsAreSortedWithoutRepeatsAndBoundsTakeCornersInEitherOrder) {
  // The first two rectangles share cell (3,1), which is listed once, and cells are ordered by y,
  // then x. The reversed third rectangle lists no cell but still stretches the bounds to (6,6).
  kb::spot_t s(Params({{2, 1, 4, 3}, {3, 0, 5, 2}, {6, 6, 5, 5}}));
  EXPECT_EQ(s.cells, (std::vector<grid_2>{{3, 0}, {4, 0}, {2, 1}, {3, 1}, {4, 1}, {2, 2}, {3, 2}}));
  EXPECT_EQ(s.bounds, (rect{2, 0, 6, 6}));
  kb::spot_t none(Params({}));
  // With no rectangle the bounds stay inverted, the minimum above the maximum, so no cell can lie
  // inside.
  EXPECT_EQ(none.bounds, (rect{INT_MAX, INT_MAX, INT_MIN, INT_MIN}));
  EXPECT_FALSE(none.contains({0, 0}));
  kb::spot_params_t p = Params({});
  p.target_ids = {9, 3, 5};
  EXPECT_EQ(kb::spot_t(p).target_ids, (std::vector<int32_t>{3, 5, 9}));
}

TEST_F(SpotTest, ContainsAnswersFromTheBoundsForOneRectangleAndEdgesAreOutside) {
  kb::spot_t one(Params({{1, 1, 3, 3}}));
  // Two rectangles need the cell list. Their joint bounds, (0,0) to (3,3), also cover cells such
  // as (1,0) and (1,1) that belong to neither.
  kb::spot_t two(Params({{0, 0, 1, 1}, {2, 2, 3, 3}}));
  const struct {
    grid_2 cell;
    bool one, two;
  } cases[] = {
      {{1, 1}, true, false},  {{2, 2}, true, true},  {{3, 2}, false, false},  // right edge
      {{2, 3}, false, false}, {{0, 0}, false, true}, {{1, 0}, false, false},  // inside two's bounds only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(one.contains(c.cell), c.one) << c.cell.x << "," << c.cell.y;
    EXPECT_EQ(two.contains(c.cell), c.two) << c.cell.x << "," << c.cell.y;
  }
  one.enabled = false;
  EXPECT_FALSE(one.contains({2, 2})) << "a disabled spot holds no cell";
  // A reversed rectangle: the bounds take it either way round.
  EXPECT_TRUE(kb::spot_t(Params({{3, 3, 1, 1}})).contains({2, 2}));
}

TEST_F(SpotTest, HugeRectanglesListOnlyTheGridsCells) {
  // The width of this rectangle, twice big, does not fit an int32_t, and listing its cells one by
  // one would take far too much memory. The list must be cut to the grid before the cells are
  // walked.
  const int32_t big = INT32_MAX - 1;
  kb::spot_t s(Params({{-big, -big, big, big}}));
  EXPECT_EQ(s.cells.size(), 512u * 512u) << "only 0 <= x, y < 512";
  EXPECT_EQ(s.cells.front(), (grid_2{0, 0}));
  EXPECT_EQ(s.cells.back(), (grid_2{511, 511}));
  // contains still answers from the uncut bounds, where big - 1 is the last x inside and big is
  // the open edge.
  EXPECT_TRUE(s.contains({big - 1, -big}));
  EXPECT_FALSE(s.contains({big, 0}));
  kb::spot_t far(Params({{600, 600, big, big}}));
  EXPECT_TRUE(far.cells.empty());
  EXPECT_TRUE(far.contains({700, 700}));
}

// ---- hot spots ----

TEST_F(SpotTest, PopupRadiusBySize) {
  // Sizes 1 and 2 have radii of their own, and the other rows fit 2.5 + 1.5 * size. Size 6 gives
  // 11.5 and -3 gives -2, so a negative size is not clamped.
  const struct {
    int32_t size;
    float radius;
  } cases[] = {{0, 2.5f}, {1, 3.5f}, {2, 5.0f}, {3, 7.0f}, {4, 8.5f}, {6, 11.5f}, {-3, -2.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(kb::hot_spot_t::popup_radius(c.size), c.radius) << c.size;
}

TEST_F(SpotTest, CaptureCountsByVisits) {
  // Capacity 2, count 1: a player visit owns it, a computer visit from 1 goes to -1 and stays neutral.
  kb::hot_spot_t h(Params({{0, 0, 1, 1}}, -1, 1));
  ASSERT_EQ(h.capacity, 2);
  h.count = 1;
  // A player visit counts up and a computer visit counts down. The result is the group that has
  // just won the spot, here at a count of 2, or -2 when the owner does not change.
  EXPECT_EQ(h.step_count(0), 0);
  EXPECT_EQ(h.count, 2);
  h.count = 1;
  EXPECT_EQ(h.step_count(2), -2) << "neutral by count: the current owner";
  EXPECT_EQ(h.count, -1);
  EXPECT_EQ(h.step_count(2), 2);
  EXPECT_EQ(h.count, -2);
  EXPECT_EQ(h.step_count(-1), -2);
  EXPECT_EQ(h.count, -2) << "a negative group changes nothing";
}

TEST_F(SpotTest, SettingTheOwnerMovesTheCount) {
  // Size 2 makes a capacity of 3. A new owner moves the count to 3 for a player or -3 for a
  // computer group, but a count already beyond that, such as 5 or -7, is kept.
  const struct {
    int32_t capacity_size, count, group, expected_count, colour;
  } cases[] = {
      {2, 1, 2, -3, 8},   // a computer owner on a neutral spot
      {2, 1, 0, 3, 7},    // a player owner
      {2, 5, 0, 5, 7},    // already past
      {2, -7, 3, -7, 8},  // already past the other way
  };
  for (const auto& c : cases) {
    kb::hot_spot_t h(Params({{0, 0, 1, 1}}, -1, static_cast<uint32_t>(c.capacity_size)));
    h.count = c.count;
    h.set_group(c.group);
    EXPECT_EQ(h.count, c.expected_count) << c.group;
    EXPECT_EQ(h.colour, c.colour);
  }
  kb::hot_spot_t h(Params({{0, 0, 1, 1}}, 0, 2));
  EXPECT_EQ(h.count, 3) << "the creation group runs the rule";
  h.set_group(-1);
  // A neutral spot's count must stay short of the capacity on both sides, so 3 comes down to 2.
  EXPECT_EQ(h.count, 2) << "neutral clamps into the open range";
  h.set_group(-5);
  EXPECT_EQ(h.group, -1) << "groups below -1 are ignored";
}

TEST_F(SpotTest, SizesAreClampedSoTheCountsCannotOverflow) {
  kb::hot_spot_t h(Params({{0, 0, 1, 1}}, -1, 0xFFFFFFFFu));
  // One more than this size would wrap to 0 in 32 bits. The cut at 2^30 leaves room for counts to
  // step past the capacity, as the last check does.
  EXPECT_EQ(h.capacity, 0x40000000);
  h.set_group(2);
  EXPECT_EQ(h.count, -0x40000000);
  EXPECT_EQ(h.step_count(2), -2);
  EXPECT_EQ(h.count, -0x40000001);
}

TEST_F(SpotTest, EmptyAreaIsAtTheOriginAndNeverPulses) {
  // The rectangle is two cells high but has no width, so it holds no cell, and its size of 2 must
  // not give it a radius.
  kb::hot_spot_t h(Params({{3, 3, 3, 5}}, -1, 2));
  EXPECT_EQ(h.radius, 0.0f);
  EXPECT_EQ(h.center.x, 0.0f);
  h.update(0.1);
  EXPECT_TRUE(fx_.log.empty());
}

TEST_F(SpotTest, PulseIsMadeOnceReplacedWhenDroppedAndDeletedOnlyWhileLive) {
  kb::effect_handle_t reused;
  {
    // The inner scope ends the spot before the log is compared, so what its destructor does is
    // part of the expected text.
    kb::hot_spot_t h(Params({{0, 0, 2, 2}}, -1, 2));
    h.update(0.1);
    h.update(0.1);
    h.set_group(0);
    auto popup = std::make_shared<kb::hot_spot_t::popup_t>();
    popup->value = 1;
    popup->turns = 2;
    popup->colour = true;
    h.set_popup(popup, false);
    EXPECT_EQ(h.popup, popup);
    h.set_popup(nullptr, false);
    EXPECT_EQ(h.popup, popup) << "turns left: kept unless forced";
    fx_.Expire(h.pulse);
    // The unrelated effect takes slot 1, which h.pulse still names with the old serial.
    reused = fx_.Make();
    h.update(0.1);  // the table dropped it: a new one, the stale handle deletes nothing
    h.set_popup(nullptr, true);
    EXPECT_EQ(h.popup, nullptr);
  }
  // The second pulse starts in mode 7 because the spot belongs to group 0 by then. It sits in slot
  // 2, as slot 1 is taken, and it is the only effect destroyed.
  EXPECT_EQ(fx_.log, (std::vector<std::string>{"pulse 0 5.000000", "enable 0", "mode 7", "enable 1",
                                               "pulse 7 5.000000", "enable 1", "enable 0", "destroy 2"}));
  EXPECT_TRUE(fx_.is_live(reused));
}

TEST_F(SpotTest, CentreOfOneCellOrTheMeanOfTheCells) {
  auto ground = std::make_shared<battle_test::HeightfieldGround>();
  ground->ground = [](float, float) { return std::optional<float>(2.0f); };
  kb::set_ground_source(ground);
  // The grid is global, so it is saved here and put back at the end for the tests that follow.
  const kestrin::field::battle_grid_t saved = kestrin::field::battle_grid();
  kestrin::field::battle_grid() = {};
  kestrin::field::battle_grid().height = 10;
  kb::hot_spot_t one(Params({{1, 2, 2, 3}}));
  const D3DXVECTOR3 cell = grid_2(1, 2).to_world();
  EXPECT_FLOAT_EQ(one.center.x, cell.x);
  // The centre is lifted 0.1 above the ground, which is 2 everywhere here.
  EXPECT_FLOAT_EQ(one.center.y, 2.1f);
  EXPECT_FLOAT_EQ(one.center.z, cell.z);
  // Cells (0..1, 0) and (4, 0): centres 0.5, 1.5, 4.5 average to 6.5 / 3.
  kb::hot_spot_t two(Params({{0, 0, 2, 1}, {4, 0, 5, 1}}));
  // A cell is 5 units wide, so the mean of 6.5 / 3 cells is multiplied by 5.
  EXPECT_FLOAT_EQ(two.center.x, 6.5f / 3.0f * 5.0f);
  // World z runs against the cell's y: row 0 of a grid 10 high has its middle at (10 - 0.5) * 5 =
  // 47.5.
  EXPECT_FLOAT_EQ(two.center.z, (10.0f - 0.5f) * 5.0f);
  EXPECT_FLOAT_EQ(two.center.y, 2.1f);
  // A rectangle up to 2^31 - 2: no list, the centre is still its middle.
  const int32_t big = INT32_MAX - 1;
  kb::hot_spot_t huge(Params({{-big, -big, big, big}, {-big, -big, big, big}}));
  EXPECT_FLOAT_EQ(huge.center.x, 0.0f);
  // The middle of -big and big is 0, and (10 - 0) * 5 = 50. Adding up such corners must not
  // overflow.
  EXPECT_FLOAT_EQ(huge.center.z, 50.0f);
  kestrin::field::battle_grid() = saved;
  kb::set_ground_source(nullptr);
}

TEST_F(SpotTest, CountOffsetsFromTheTunables) {
  testkit::AbilityTables tables;
  tables.config = {{61, 1.0f}, {62, 2.0f}, {63, 3.0f}, {64, 4.0f}, {65, 5.0f}, {66, 0.5f}};
  kb::set_tables(&tables);
  const kb::vec3_t first = kb::hot_spot_count_offset(0);
  EXPECT_EQ(first.x, 0.0f);
  EXPECT_EQ(first.y, 0.0f);
  EXPECT_EQ(first.z, 5.0f);
  const kb::vec3_t third = kb::hot_spot_count_offset(2);
  EXPECT_EQ(third.x, 5.0f);
  EXPECT_EQ(third.y, 11.0f);
  EXPECT_EQ(third.z, 5.5f);
  kb::set_tables(nullptr);
  EXPECT_EQ(kb::hot_spot_count_offset(0).z, 0.0f) << "absent entries count as 0";
}

TEST_F(SpotTest, PopValuesAreCopiedWithAPositionOnlyForKinds0And1) {
  struct Case {
    int32_t kind;
    bool with_position;
    bool placed;
  };
  for (const Case& c : {Case{0, true, true}, Case{1, true, true}, Case{2, true, false}, Case{0, false, false},
                        Case{-1, true, false}}) {
    battle_.pop_values = {1.5f, 2.5f, c.kind, 7, 8};
    kb::hot_spot_t::popup_t p;
    // Starts away from 0, so the checks show that a position which is not taken is cleared rather
    // than left as it was.
    p.x = p.y = 9.0f;
    p.fill_pop_values(battle_, c.with_position);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.a, 7);
    EXPECT_EQ(p.b, 8);
    EXPECT_EQ(p.x, c.placed ? 1.5f : 0.0f) << c.kind << " " << c.with_position;
    EXPECT_EQ(p.y, c.placed ? 2.5f : 0.0f) << c.kind << " " << c.with_position;
  }
}

TEST_F(SpotTest, HotSpotFactoryGivesACounterOnlyWhenTheCountCanChange) {
  auto plain = kb::make_hot_spot(Params({{0, 0, 1, 1}}, -1, 0));
  EXPECT_TRUE(plain->count_drawer.expired()) << "capacity 1: no counter";
  EXPECT_TRUE(battle_.runners.empty());
  // Size 2 gives capacity 3. The spot holds its counter only weakly, and the battle's runners keep
  // it alive.
  auto counted = kb::make_hot_spot(Params({{0, 0, 1, 1}}, -1, 2));
  auto drawer = counted->count_drawer.lock();
  ASSERT_TRUE(drawer);
  ASSERT_EQ(battle_.runners.size(), 1u);
  counted->step_count(0);
  EXPECT_EQ(drawer->count, 1);
  EXPECT_EQ(drawer->change, 1);
  counted->set_group(2);
  EXPECT_EQ(drawer->count, -3);
  // The change is the difference to the last count: from 1 to -3 is -4.
  EXPECT_EQ(drawer->change, -4);
  const int rebuilds = drawer->rebuilds;
  counted->set_group(3);  // the count stays: nothing to rebuild
  EXPECT_EQ(drawer->rebuilds, rebuilds);
  // The lock taken above is an owner too, so it is let go before the counter's end is checked.
  drawer.reset();
  counted.reset();
  // The counter leaves the list in a tick, not at the moment its spot is destroyed.
  tick_runners(battle_, 0.1);
  EXPECT_TRUE(battle_.runners.empty()) << "the counter goes with its spot";
}

// ---- traps ----

TEST_F(SpotTest, TrapsMarkTheirCornerCellAndShowTheirMarker) {
  {
    auto t = kb::make_condition_spot(Params({{1, 1, 2, 2}}));
    EXPECT_FALSE(t->visible);
    EXPECT_FLOAT_EQ(t->center.y, (grid_2{1, 1}.to_world().y + 0.1f));
    t->show();
    t->show();
    EXPECT_TRUE(t->visible);
    kb::effect_handle_t mark = t->make_effect();
    EXPECT_TRUE(mark);
    auto d = kb::make_damage_spot(Params({{1, 1, 2, 2}}));
    EXPECT_EQ(dynamic_cast<kb::condition_spot_t*>(d.get()), nullptr);
  }
  // The old marker is destroyed before its successor is made, so slot 1 is used twice and one
  // marker is live at a time. The effect from make_effect takes slot 2, and the end of the spot
  // leaves it alone.
  EXPECT_EQ(fx_.log, (std::vector<std::string>{"trap 2.500000", "destroy 1", "trap 2.500000",
                                               "downer 3 4 0.1 c8643296", "destroy 1"}));
}

TEST_F(SpotTest, DescribeTexts) {
  kb::spot_params_t ids = Params({{1, 2, 3, 4}, {0, 5, 2, 6}});
  ids.target_mask = 0;
  ids.target_ids = {12, 4};
  // The text shows the joint bounds of both rectangles and the ids in rising order.
  EXPECT_EQ(Describe(kb::spot_t(ids)), "(0,2,3,6),[4,12]");
  ids.target_ids.clear();
  EXPECT_EQ(Describe(*kb::make_escape_spot(ids)), "(0,2,3,6),[]");
  kb::spot_params_t mask = Params({{1, 1, 2, 2}}, 2);
  mask.target_mask = 0x1;
  std::ostringstream filter;
  kb::write_side_filter(filter, 0x1);
  // A hot spot puts its owner's side in front, and a trap adds hide at the end while it is not
  // visible.
  EXPECT_EQ(Describe(kb::hot_spot_t(mask)), "enemy,(1,1,2,2)," + filter.str());
  auto trap = kb::make_damage_spot(mask);
  EXPECT_EQ(Describe(*trap), "(1,1,2,2)," + filter.str() + ",hide");
  trap->visible = true;
  EXPECT_EQ(Describe(*trap), "(1,1,2,2)," + filter.str());
}

// ---- the table ----

TEST_F(SpotTest, TableGivesIdsOfTag3AndFindsSpotsApplyingToAUnit) {
  kb::spots_t spots;
  auto all = kb::make_hot_spot(Params({{0, 0, 3, 3}}));
  kb::spot_params_t p0 = Params({{2, 2, 4, 4}});
  p0.target_mask = 0x1;
  auto group0 = kb::make_damage_spot(p0);
  kb::spot_params_t byId = Params({{0, 0, 10, 10}});
  byId.target_mask = 0;
  byId.target_ids = {7};
  auto escape = kb::make_escape_spot(byId);
  for (const auto& s : std::vector<std::shared_ptr<kb::spot_t>>{all, group0, escape}) spots.insert(s);
  EXPECT_EQ(spots.insert(nullptr), 0u);
  // Ids count up from 0x30010000 in the order of insertion, so the third spot ends in 2.
  EXPECT_EQ(all->id, 0x30010000u);
  EXPECT_EQ(escape->id, 0x30010002u);
  EXPECT_EQ(spots.escape_spots(), (std::vector<std::shared_ptr<kb::spot_t>>{escape}));

  kb::unit_t u;
  u.id = 7;
  u.group = 0;
  u.cell = {2, 2};
  // All three apply, each for its own reason: the hot spot takes every side, the damage spot takes
  // side 0, and the escape spot takes id 7.
  EXPECT_EQ(spots.at(u).size(), 3u);
  u.cell = {3, 3};
  EXPECT_EQ(spots.at(u), (std::vector<std::shared_ptr<kb::spot_t>>{group0, escape}))
      << "x2 and y2 are outside";
  u.group = 1;
  u.id = 8;
  // The cell still lies in two spots, but group 1 fails the mask of one and id 8 is not in the
  // list of the other.
  EXPECT_TRUE(spots.at(u).empty());
  u.cell = {kestrin::field::no_cell_x, 0};
  u.group = 0;
  EXPECT_TRUE(spots.at(u).empty());
}

class counting_spot_t : public kb::spot_t {
 public:
  counting_spot_t() : spot_t(kb::spot_params_t{}) {}
  void update(double dt) override { total += dt; }
  double total = 0;
};

TEST_F(SpotTest, UpdateReachesEnabledSpotsOnly) {
  kb::spots_t spots;
  auto a = std::make_shared<counting_spot_t>();
  auto b = std::make_shared<counting_spot_t>();
  b->enabled = false;
  spots.insert(a);
  spots.insert(b);
  spots.update(0.5);
  EXPECT_EQ(a->total, 0.5);
  EXPECT_EQ(b->total, 0.0);
}

TEST_F(SpotTest, StageSpotKeepsAWeakBlock) {
  kb::stage_t stage;
  kb::stage_t::add_element add(stage, 1);
  std::string bytes = testkit::TaggedFromText("[[4, 0, [3], [[1, 1, 2, 2]]], [103]]");
  kb::stage_t::load_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                          [&](const kestrin::deserialize::value_t& e) { add(e); });
  ASSERT_EQ(stage.spot_blocks.size(), 1u);
  auto block = stage.spot_blocks.begin()->block;
  kb::spot_params_t p;
  p.rects = block->area;
  p.target_mask = block->target.filter_mode;
  p.target_ids = block->target.ids;
  auto s = kb::make_stage_spot(p, block);
  EXPECT_EQ(s->block(), block);
  // The file names the last cell of a rectangle, while a rect ends one past it, so 1,1,2,2 becomes
  // 1,1,3,3.
  EXPECT_EQ(s->rects, (std::vector<rect>{{1, 1, 3, 3}}));
  EXPECT_EQ(s->group, -1);
  kb::unit_t u;
  u.id = 3;
  u.cell = {2, 2};
  EXPECT_TRUE(s->applies_to(u));
  stage.spot_blocks.clear();
  // This local pointer keeps the block alive as well, so it has to go before the spot can find its
  // block gone.
  block.reset();
  EXPECT_EQ(s->block(), nullptr);
}

}  // namespace
