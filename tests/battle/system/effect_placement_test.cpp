/*
 * Exercises the path from an effect record to the effects played for an action: source and target
 * modes become pairs of points, pairs become a timeline of hit times, and each pair is handed to
 * the effect catalogue. Fake puppets, a fake world and a fake catalogue are installed through
 * global setters, so the expected points follow from simple arithmetic and the catalogue calls can
 * be inspected afterwards. The fixture resets those globals and the colour variant after each
 * test. Further tests cover the variant fallback of the record search, the unit lookup by cell and
 * the reading of a record from bytes.
 */
#include "battle/system/effect_placement.h"

#include <gtest/gtest.h>

#include <cmath>

#include "battle/system/actioninf.h"
#include "battle/system/tables.h"
#include "tests/testkit/BattleDataWriter.h"

namespace {

namespace kb = kestrin::battle;
using kestrin::field::grid_2;

// A puppet whose attachment points stand at its unit's position plus the
// attachment number in y.
class fake_puppet_t : public kb::puppet_t {
 public:
  explicit fake_puppet_t(kb::vec3_t at, float height = 0.0f) : at_(at), height_(height) {}
  kb::vec3_t attachment_point(int32_t n) override { return {at_.x, at_.y + static_cast<float>(n), at_.z}; }
  float effect_height() const override { return height_; }

 private:
  kb::vec3_t at_;
  float height_;
};

// Cells are 5 units wide; ground at height 0.
class fake_world_t : public kb::placement_world_t {
 public:
  // Gives the centre of the cell: {2, 3} becomes x 2 * 5 + 2.5 = 12.5 and z 3 * 5 + 2.5 = 17.5.
  kb::vec3_t cell_ground_point(grid_2 c) override { return {c.x * 5.0f + 2.5f, 0.0f, c.y * 5.0f + 2.5f}; }
  // The first unit added to the list wins when several share a cell; the second argument is
  // ignored here.
  std::shared_ptr<kb::unit_t> unit_at(grid_2 c, const kb::unit_t*) override {
    for (auto& u : units)
      if (u->cell == c) return u;
    return nullptr;
  }
  std::vector<std::shared_ptr<kb::unit_t>> units;
};

struct call_t {
  kb::vec3_t source, target;
  float height;
  bool out;
  // The global colour variant as it stood when the call came in.
  int32_t variant;
  double delay;
};

class fake_catalogue_t : public kb::effect_catalogue_t {
 public:
  bool create_by_number(const kb::effect_record_t&, bool, const kb::vec3_t& s, const kb::vec3_t& t, float h,
                        kb::vec3_t* out, bool, double delay) override {
    // Recorded before the global is overwritten below, so the variant kept is the one the player
    // had set for this call.
    calls.push_back({s, t, h, out != nullptr, kb::effect_color_variant, delay});
    kb::effect_color_variant = 99;  // the catalogue resets it; the player must put it back
    // Answers are used up front to back, one for each call that asks for a point. With none left,
    // the slot stays as the player handed it over.
    if (out && !answers.empty()) {
      *out = answers.front();
      answers.erase(answers.begin());
    }
    return true;
  }
  std::vector<call_t> calls;
  std::vector<kb::vec3_t> answers;
};

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kb::set_placement_world(&world_);
    kb::set_effect_catalogue(&catalogue_);
  }
  // The setters hold plain pointers to members of the fixture, so they have to be cleared before
  // the fixture is destroyed.
  void TearDown() override {
    kb::set_placement_world(nullptr);
    kb::set_effect_catalogue(nullptr);
    kb::effect_color_variant = 0;
  }
  // Adds a unit to the world. The cell and the point are given apart and need not agree: cell
  // lookups use the first, the puppet answers with the second. Without a puppet the point is not
  // used. puppets_ keeps each puppet alive for the whole test.
  std::shared_ptr<kb::unit_t> Unit(grid_2 cell, kb::vec3_t at, bool puppet = true) {
    auto u = std::make_shared<kb::unit_t>();
    u->cell = cell;
    if (puppet) {
      puppets_.push_back(std::make_shared<fake_puppet_t>(at, 1.5f));
      u->puppet_ref = puppets_.back();
    }
    world_.units.push_back(u);
    return u;
  }
  static kb::effect_record_t Entry(int32_t sm, int32_t tm, int32_t sa = 0, int32_t ta = 0) {
    kb::effect_record_t e;
    e.source_mode = sm;
    e.target_mode = tm;
    e.source_arg = sa;
    e.target_arg = ta;
    // NaN marks a hit slot as unused, so a test sets just the slots it needs.
    e.hits.fill(std::nanf(""));
    return e;
  }

  fake_world_t world_;
  fake_catalogue_t catalogue_;
  std::vector<std::shared_ptr<fake_puppet_t>> puppets_;
};

TEST_F(PlacementTest, EveryListedUnitSortedByIdentity) {
  auto actor = Unit({0, 0}, {0, 0, 0});
  std::vector<std::shared_ptr<kb::unit_t>> list{Unit({1, 0}, {5, 0, 0}), Unit({2, 0}, {10, 0, 0}),
                                                Unit({3, 0}, {15, 0, 0})};
  // Source mode 0 is the acting unit and target mode 2 the listed units. The last two arguments
  // are attachment numbers, which the fake puppet adds to y, so units at y 0 answer 1 and 2.
  auto pairs = kb::pair_side_entries(Entry(0, 2, 1, 2), actor, {1, 0}, list);
  ASSERT_EQ(pairs.size(), 3u);
  // std::less orders unrelated pointers, which a plain < does not promise. Addresses differ from
  // run to run, so the loop compares neighbours instead of expecting a certain unit at an index.
  std::less<const kb::unit_t*> by_address;
  for (size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(pairs[i].source.unit.lock(), actor);
    EXPECT_EQ(pairs[i].source.point.y, 1.0f) << "attachment 1";
    EXPECT_EQ(pairs[i].target.point.y, 2.0f) << "attachment 2";
    if (i > 0) {
      EXPECT_TRUE(by_address(pairs[i - 1].target.unit.lock().get(), pairs[i].target.unit.lock().get()));
    }
  }
}

TEST_F(PlacementTest, EmptyListAimsAtTheCellGround) {
  auto actor = Unit({0, 0}, {0, 0, 0});
  // With an empty list and nobody on the cell these modes end alike: one pair whose target has no
  // unit and lies at the centre of cell {2, 3}.
  for (int32_t mode : {1, 2, 3, 7}) {
    auto pairs = kb::pair_side_entries(Entry(0, mode), actor, {2, 3}, {});
    ASSERT_EQ(pairs.size(), 1u) << mode;
    EXPECT_FALSE(pairs[0].target.unit.lock()) << mode;
    EXPECT_EQ(pairs[0].target.point.x, 12.5f) << mode;
    EXPECT_EQ(pairs[0].target.point.z, 17.5f) << mode;
  }
  EXPECT_TRUE(kb::pair_side_entries(Entry(0, 1), nullptr, {2, 3}, {}).empty()) << "no acting unit, no source";
}

TEST_F(PlacementTest, SameUnitTwiceMakesOnePairTwoUnitsAtOnePointTwo) {
  auto actor = Unit({0, 0}, {0, 0, 0});
  auto a = Unit({1, 1}, {5, 0, 5});
  auto b = Unit({1, 1}, {5, 0, 5});
  // Identity decides here: a listed twice collapses into one pair, while b has the same cell and
  // point as a but is another unit and keeps its own.
  EXPECT_EQ(kb::pair_side_entries(Entry(0, 2), actor, {1, 1}, {a, a}).size(), 1u);
  EXPECT_EQ(kb::pair_side_entries(Entry(0, 2), actor, {1, 1}, {a, b}).size(), 2u);
  auto bare = Unit({4, 4}, {}, false);
  // NaN is not equal to itself, so a plain comparison of points would keep both entries of bare.
  // Three entries have to leave two pairs, one for bare and one for a.
  auto pairs = kb::pair_side_entries(Entry(0, 2), actor, {4, 4}, {bare, bare, a});
  ASSERT_EQ(pairs.size(), 2u);
  int nan_targets = 0;
  for (const auto& p : pairs) nan_targets += std::isnan(p.target.point.x);
  EXPECT_EQ(nan_targets, 1) << "a puppet-less unit's point has a NaN x";
}

TEST_F(PlacementTest, MeanPointAndUnitOnCell) {
  auto actor = Unit({0, 0}, {0, 0, 0});
  auto a = Unit({1, 0}, {4, 0, 0});
  auto b = Unit({2, 0}, {8, 0, 6});
  // Target mode 3 aims between the listed units: x (4 + 8) / 2 = 6 and z (0 + 6) / 2 = 3. The
  // point belongs to no unit, and cell {9, 9} has no influence on it.
  auto mean = kb::pair_side_entries(Entry(0, 3), actor, {9, 9}, {a, b});
  ASSERT_EQ(mean.size(), 1u);
  EXPECT_EQ(mean[0].target.point.x, 6.0f);
  EXPECT_EQ(mean[0].target.point.z, 3.0f);
  EXPECT_FALSE(mean[0].target.unit.lock());
  // Target mode 1 picks the unit on the given cell, so b is chosen although a comes first in the
  // list.
  auto on = kb::pair_side_entries(Entry(0, 1), actor, {2, 0}, {a, b});
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].target.unit.lock(), b);
  auto at = kb::pair_entries_at_unit(Entry(0, 1), actor, {1, 0});
  ASSERT_EQ(at.size(), 1u);
  EXPECT_EQ(at[0].target.unit.lock(), a);
  // no_cell_x means the unit is on no cell, so the actor's cell {0, 0} is used, with its centre at
  // x 2.5. The actor stands there but is not taken as the target.
  auto no_cell = Unit({kestrin::field::no_cell_x, 0}, {1, 1, 1});
  auto target = kb::pair_entries_at_target(Entry(0, 1), actor, no_cell);
  ASSERT_EQ(target.size(), 1u);
  EXPECT_FALSE(target[0].target.unit.lock()) << "the acting unit's cell, where the target does not stand";
  EXPECT_EQ(target[0].target.point.x, 2.5f);
}

TEST_F(PlacementTest, TimelineCountsNegativeTimesFromArrival) {
  kb::effect_record_t e = Entry(0, 1);
  // A negative time is multiplied by the distance: 0.1 over 30 units gives a travel of 3.0. A
  // negative delay or hit counts from arrival, so with start 2.0 the end is 2 + 3 + 1 = 6 and slot
  // 0 hits at 2 + 3 + 0.5 = 5.5. The positive slot 3 counts from the start: 2 + 0.2 = 2.2.
  e.time = -0.1f;
  e.delay = -1.0f;
  e.hits[0] = -0.5f;
  e.hits[3] = 0.2f;
  kb::effect_pair_t p{{{0, 0, 0}, {}}, {{0, 0, 30}, {}}};
  auto tl = kb::build_timeline(e, 2.0, {p});
  // travel_end is measured from the start, whereas end and the hit times already include it.
  EXPECT_NEAR(tl.travel_end, 3.0, 1e-5);
  EXPECT_NEAR(tl.end, 6.0, 1e-5);
  ASSERT_EQ(tl.hits.size(), 2u);
  // Hits are ordered by time, not by slot, so slot 3 comes before slot 0.
  EXPECT_NEAR(tl.hits[0].time, 2.2, 1e-5);
  EXPECT_NEAR(tl.hits[1].time, 5.5, 1e-5);
  // The action description's name for the same timeline.
  auto same = kb::actioninf_t::build_timeline(e, 2.0, {p});
  EXPECT_EQ(same.end, tl.end);
  ASSERT_EQ(same.hits.size(), 2u);
  EXPECT_EQ(same.hits[1].time, tl.hits[1].time);

  e.hits.fill(std::nanf(""));
  // Positive values ignore the distance. The travel ends at 0.5, and the end is start 1.0 plus
  // delay 0.25 = 1.25, without the travel time.
  e.time = 0.5f;
  e.delay = 0.25f;
  tl = kb::build_timeline(e, 1.0, {p, p});
  EXPECT_TRUE(tl.hits.empty());
  EXPECT_EQ(tl.travel_end, 0.5);
  EXPECT_EQ(tl.end, 1.25);
}

TEST_F(PlacementTest, EqualHitTimesKeepTheirOrder) {
  kb::effect_record_t e = Entry(0, 1);
  e.hits[0] = 1.0f;
  kb::effect_pair_t p1{{{0, 0, 0}, {}}, {{1, 0, 0}, {}}};
  kb::effect_pair_t p2{{{0, 0, 0}, {}}, {{2, 0, 0}, {}}};
  // Both hits fall at 0.0 + 1.0, so the sort has to be stable for the targets to stay in the order
  // of the pairs.
  auto tl = kb::build_timeline(e, 0.0, {p1, p2});
  ASSERT_EQ(tl.hits.size(), 2u);
  EXPECT_EQ(tl.hits[0].target.point.x, 1.0f);
  EXPECT_EQ(tl.hits[1].target.point.x, 2.0f);
}

TEST_F(PlacementTest, PlayPutsTheColourBackAndMergesPoints) {
  auto t = Unit({1, 0}, {5, 0, 0});
  kb::effect_color_variant = 4;
  // Only a has a target unit, whose puppet gives effect height 1.5; pairs without a unit are
  // played with height 0.
  kb::effect_pair_t a{{{0, 0, 0}, {}}, {{2, 0, 0}, t}};
  kb::effect_pair_t b{{{0, 0, 0}, {}}, {{4, 0, 0}, {}}};
  kb::effect_pair_t c{{{0, 0, 0}, {}}, {{6, 0, 0}, {}}};
  // One answer for each call. The usable x values give (2 + 4) / 2 = 3, while letting the NaN in
  // would turn the whole result into NaN.
  catalogue_.answers = {{2, 0, 0}, {std::nanf(""), 0, 0}, {4, 0, 0}};
  kb::vec3_t out;
  kb::play_action_effects(false, Entry(0, 1), {a, b, c}, &out, true, 0.5);
  ASSERT_EQ(catalogue_.calls.size(), 3u);
  // The fake leaves 99 behind after each call, so seeing 4 three times shows that the variant is
  // set again for every pair, not once before the loop.
  for (const auto& call : catalogue_.calls) {
    EXPECT_EQ(call.variant, 4);
    EXPECT_TRUE(call.out);
    EXPECT_EQ(call.delay, 0.5);
  }
  EXPECT_EQ(catalogue_.calls[0].height, 1.5f);
  EXPECT_EQ(catalogue_.calls[1].height, 0.0f);
  EXPECT_EQ(kb::effect_color_variant, 0);
  EXPECT_FLOAT_EQ(out.x, 3.0f) << "the centre of the points the catalogue gave, NaN left out";

  catalogue_.answers.clear();
  // out still holds 3.0 from the first play, so the NaN shows that the player overwrites it even
  // when the catalogue gives no point.
  kb::play_action_effects(false, Entry(0, 1), {a}, &out, false, 0.0);
  EXPECT_TRUE(std::isnan(out.x));
}

// A puppet that answers a scripted point per call, so one unit can stand at points that differ.
class scripted_puppet_t : public kb::puppet_t {
 public:
  explicit scripted_puppet_t(std::vector<kb::vec3_t> points) : points_(std::move(points)) {}
  // Each call moves on to the next point and wraps round at the end, whatever attachment is asked
  // for. The expected results therefore rely on one question per listed entry, and the list of
  // points must not be empty.
  kb::vec3_t attachment_point(int32_t) override { return points_[next_++ % points_.size()]; }
  float effect_height() const override { return 0.0f; }

 private:
  std::vector<kb::vec3_t> points_;
  size_t next_ = 0;
};

TEST_F(PlacementTest, NearEqualPairsOfOneUnitPairMergeWhereverTheExactSortPutsThem) {
  auto actor = Unit({0, 0}, {0, 0, 0});
  // Built by hand, since Unit would attach a puppet with one fixed point.
  auto target = std::make_shared<kb::unit_t>();
  target->cell = {1, 1};
  // The exact keys (z, then y) put the pair at y 9 between the two near ones.
  auto puppet = std::make_shared<scripted_puppet_t>(
      std::vector<kb::vec3_t>{{0, 5, 0}, {0, 9, 0}, {0, 5, 0.0005f}, {0, 5.0015f, 0}});
  target->puppet_ref = puppet;
  // Sorted exactly, the targets are y 5, y 5.0015, y 9 and last y 5 with z 0.0005. Comparing
  // neighbours alone would set that last one against y 9 and keep it, so the merge has to look
  // further back. It joins the first, and three pairs remain.
  auto pairs = kb::pair_side_entries(Entry(0, 2), actor, {1, 1}, {target, target, target, target});
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].target.point.y, 5.0f);
  EXPECT_EQ(pairs[0].target.point.z, 0.0f) << "the first of the near pairs stays";
  EXPECT_EQ(pairs[1].target.point.y, 5.0015f) << "0.0015 apart is not near";
  EXPECT_EQ(pairs[2].target.point.y, 9.0f);
}

TEST_F(PlacementTest, EverySourceMeetsEveryTargetOrderedBySourceThenTarget) {
  auto actor = Unit({0, 0}, {0, 0, 0});
  auto a = Unit({1, 0}, {5, 0, 0});
  auto b = Unit({2, 0}, {10, 0, 0});
  auto pairs = kb::pair_side_entries(Entry(2, 2), actor, {1, 0}, {a, b});
  // Two sources joined with two targets. The strict order checked below also rules out a pair that
  // occurs twice.
  ASSERT_EQ(pairs.size(), 4u);
  std::less<const kb::unit_t*> by_address;
  for (size_t i = 1; i < pairs.size(); ++i) {
    const kb::unit_t* s0 = pairs[i - 1].source.unit.lock().get();
    const kb::unit_t* s1 = pairs[i].source.unit.lock().get();
    const kb::unit_t* t0 = pairs[i - 1].target.unit.lock().get();
    const kb::unit_t* t1 = pairs[i].target.unit.lock().get();
    EXPECT_TRUE(by_address(s0, s1) || (s0 == s1 && by_address(t0, t1))) << i;
  }
  // A source mode outside the table is the acting unit.
  for (int32_t mode : {-1, 4, 9}) {
    auto odd = kb::pair_side_entries(Entry(mode, 2), actor, {1, 0}, {a, b});
    ASSERT_EQ(odd.size(), 2u) << mode;
    EXPECT_EQ(odd[0].source.unit.lock(), actor) << mode;
  }
}

TEST_F(PlacementTest, PointsWithoutAPuppetGoToTheCatalogueAndStayOutOfTheReturnedPoint) {
  auto actor = Unit({0, 0}, {0, 0, 0});
  auto bare = Unit({1, 0}, {}, false);
  auto a = Unit({2, 0}, {6, 0, 0});
  auto b = Unit({3, 0}, {0, 0, 3});
  auto c = Unit({4, 0}, {0, 0, 0});
  // The pairs come back in address order, so the answers are taken from the pairs themselves; that
  // keeps each answer with its own call.
  auto pairs = kb::pair_side_entries(Entry(0, 2), actor, {1, 0}, {bare, a, b, c});
  ASSERT_EQ(pairs.size(), 4u);
  // The catalogue answers each target point as its effect point.
  for (const auto& p : pairs) catalogue_.answers.push_back(p.target.point);
  kb::vec3_t out;
  kb::play_action_effects(false, Entry(0, 2), pairs, &out, true, 0.0);
  ASSERT_EQ(catalogue_.calls.size(), 4u);
  int nan_calls = 0;
  for (const auto& call : catalogue_.calls) nan_calls += std::isnan(call.target.x);
  EXPECT_EQ(nan_calls, 1) << "the puppet-less unit's point is passed on as it is";
  // The centre of the bounding sphere of (0,0,0), (6,0,0) and (0,0,3): their mean.
  EXPECT_FLOAT_EQ(out.x, 2.0f);
  EXPECT_FLOAT_EQ(out.y, 0.0f);
  EXPECT_FLOAT_EQ(out.z, 1.0f);
  // Without an out slot the catalogue is asked for no point.
  catalogue_.calls.clear();
  kb::play_action_effects(false, Entry(0, 2), pairs, nullptr, true, 0.0);
  for (const auto& call : catalogue_.calls) EXPECT_FALSE(call.out);
}

class effect_tables_t : public kb::tables_t {
 public:
  const kb::effect_record_t* effect_record(int32_t effect, int32_t variant) override {
    // Logs misses as well as hits, so a test can check which variants were tried and in what
    // order.
    asked.emplace_back(effect, variant);
    return effect == 40 && variant == 0 ? &record : nullptr;
  }
  kb::effect_record_t record;
  std::vector<std::pair<int32_t, int32_t>> asked;
};

TEST_F(PlacementTest, EffectRecordFallsBackToVariantZero) {
  effect_tables_t t;
  kb::set_tables(&t);
  EXPECT_EQ(kb::find_effect_record(40, 3), &t.record);
  EXPECT_EQ(t.asked, (std::vector<std::pair<int32_t, int32_t>>{{40, 3}, {40, 0}}));
  t.asked.clear();
  EXPECT_EQ(kb::find_effect_record(41, 0), nullptr);
  EXPECT_EQ(t.asked.size(), 1u) << "no second search for variant 0";
  auto u = Unit({1, 0}, {5, 0, 0});
  // Effect 41 has no record and must not reach the catalogue, so the single call counted below
  // comes from effect 40.
  EXPECT_FALSE(kb::play_effect_on_unit(41, 1.0, u));
  EXPECT_TRUE(kb::play_effect_on_unit(40, 1.0, u));
  EXPECT_EQ(catalogue_.calls.size(), 1u);
  // t is a local and the fixture does not reset the tables, so the pointer has to be taken out
  // before the test ends.
  kb::set_tables(nullptr);
}

TEST(UnitAtCellTest, LinkedUnitThenTableOrder) {
  auto linked = std::make_shared<kb::unit_t>();
  auto first = std::make_shared<kb::unit_t>();
  auto second = std::make_shared<kb::unit_t>();
  linked->cell = {1, 1};
  first->cell = {2, 2};
  // Shares its cell with first, so the lookup on {2, 2} shows that the earlier table entry wins.
  second->cell = {2, 2};
  std::vector<std::shared_ptr<kb::unit_t>> table{linked, first, second};
  EXPECT_EQ(kb::unit_at_cell(linked, table, {1, 1}), linked);
  EXPECT_EQ(kb::unit_at_cell(linked, table, {2, 2}), first) << "a stale link: the table decides";
  EXPECT_EQ(kb::unit_at_cell(linked, table, {3, 3}), nullptr);
  EXPECT_EQ(kb::unit_at_cell(nullptr, table, {2, 2}), nullptr) << "no linked unit, none";
}

TEST(EffectRecordTest, ReadsFieldByField) {
  testkit::EffectRecordFields f;
  f.number = 403;
  f.sourceMode = 2;
  f.sourceArg = 5;
  f.targetMode = 3;
  f.time = -0.1f;
  f.delay = 0.75f;
  f.hits[2] = 0.5f;
  // Fields not set above keep the writer's defaults; hits[1] and extent_min are among them and
  // read back as NaN.
  std::string bytes = testkit::EffectRecord(f);
  auto r = kb::effect_record_t::read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->number, 403);
  EXPECT_EQ(r->source_mode, 2);
  EXPECT_EQ(r->source_arg, 5);
  EXPECT_EQ(r->target_mode, 3);
  EXPECT_EQ(r->time, -0.1f);
  EXPECT_EQ(r->delay, 0.75f);
  EXPECT_TRUE(std::isnan(r->hits[1]));
  EXPECT_EQ(r->hits[2], 0.5f);
  EXPECT_TRUE(std::isnan(r->extent_min));
  EXPECT_EQ(r->bytes.size(), 84u);
  // One byte short of the 84 a record takes: the read gives nothing instead of a partly filled
  // record.
  EXPECT_FALSE(kb::effect_record_t::read(reinterpret_cast<const uint8_t*>(bytes.data()), 83));
}

}  // namespace
