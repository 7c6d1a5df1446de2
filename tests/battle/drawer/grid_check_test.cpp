// The grid check on a 7 x 7 battle built in code: which cells a skill can be
// aimed at, which are refused and why, the areas, and the cell helpers.

#include "battle/drawer/grid_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "battle/system/area_pattern.h"
#include "battle/system/unit.h"
#include "tests/testkit/BattleGrid.h"

namespace {

using kestrin::battle::grid_2;
using kestrin::battle::grid_error_t;
using kestrin::battle::grid_reasons_t;
using kestrin::battle::range_query_t;
using kestrin::battle::range_result_t;
using testkit::BattleGrid;
using testkit::GridSkill;
using testkit::GridUnitSetup;

const std::vector<std::string> kOpen(7, "       ");

// Every result keeps its lists sorted, without duplicates and apart.
void ExpectWellFormed(const range_result_t& r) {
  EXPECT_TRUE(std::is_sorted(r.targets.begin(), r.targets.end()));
  EXPECT_TRUE(std::is_sorted(r.rejected.begin(), r.rejected.end()));
  EXPECT_EQ(std::adjacent_find(r.targets.begin(), r.targets.end()), r.targets.end());
  EXPECT_EQ(std::adjacent_find(r.rejected.begin(), r.rejected.end()), r.rejected.end());
  for (const grid_2& c : r.rejected)
    EXPECT_FALSE(std::binary_search(r.targets.begin(), r.targets.end(), c)) << c.x << "," << c.y;
}

bool Has(const std::vector<grid_2>& cells, grid_2 c) { return std::find(cells.begin(), cells.end(), c) != cells.end(); }

// The reason of a refused cell, none (0) when it has none.
int32_t Reason(const grid_reasons_t& reasons, grid_2 c) {
  auto it = reasons.find(c);
  return it == reasons.end() ? 0 : static_cast<int32_t>(it->second);
}

range_result_t Check(const std::shared_ptr<kestrin::battle::unit_t>& user, const GridSkill& skill,
                     grid_reasons_t& reasons, bool testUnits = true) {
  const kestrin::battle::skill_record_t record = skill.Record();
  range_query_t q;
  q.skill = &record;
  q.test_units = testUnits;
  q.reasons = &reasons;
  range_result_t r = kestrin::battle::range_check(user, q);
  ExpectWellFormed(r);
  return r;
}

// ---- the settings and the first two tests ----

TEST(GridCheck, AnchorOnlyKeepsTheAnchorAndRefusesTheRestWithoutReason) {
  BattleGrid g(kOpen);
  ASSERT_TRUE(g.loaded);
  auto user = g.Add({.at = {3, 3}});
  GridSkill skill;
  skill.range = 2;  // the anchor and its four neighbours
  skill.flags = kestrin::battle::range_flag::anchor_only;
  grid_reasons_t reasons;
  range_result_t r = Check(user, skill, reasons);
  EXPECT_EQ(r.targets, (std::vector<grid_2>{{3, 3}}));
  EXPECT_EQ(r.rejected, (std::vector<grid_2>{{3, 2}, {2, 3}, {4, 3}, {3, 4}}));
  EXPECT_TRUE(reasons.empty());
}

struct PlaceCase {
  const char* name;
  grid_2 cell;
  int32_t moved;   // reason with a moved unit that walks but does not swim
  int32_t placed;  // reason with placed values (ground 1, water 0, not flying)
  int32_t plain;   // reason with neither
};

TEST(GridCheck, EmptyStandableCellsRefuseUnitsWaterAndClosedCells) {
  // y 1: a closed cell, y 2: a flying cell, y 3: water left of the user, a unit right of it.
  BattleGrid g({"       ", "   x   ", "   f   ", "  w    ", "       ", "       ", "       "});
  auto user = g.Add({.at = {3, 3}});
  g.Add({.at = {4, 3}, .group = 2});
  auto walker = g.Add({.at = {6, 6}, .ground = 3, .water = 0});
  const PlaceCase cases[] = {
      {"occupied", {4, 3}, 1, 1, 1},   {"the user's own cell", {3, 3}, 1, 1, 1},
      {"water", {2, 3}, 6, 6, 0},      {"closed", {3, 1}, 3, 3, 3},
      {"flying", {3, 2}, 3, 3, 0},     {"ground", {3, 5}, 0, 0, 0},
  };
  GridSkill skill;
  skill.range = 3;
  skill.flags = kestrin::battle::range_flag::empty_standable;
  const kestrin::battle::skill_record_t record = skill.Record();
  const kestrin::battle::unit_moves_t moves{1, 0};
  const kestrin::unitinf_t placedRecord = testkit::UnitInf(9, 0, 0);
  for (int mode = 0; mode < 3; ++mode) {
    grid_reasons_t reasons;
    range_query_t q;
    q.skill = &record;
    q.reasons = &reasons;
    if (mode == 0) q.moved_unit = &walker;
    if (mode == 1) {
      q.placed_moves = &moves;
      q.placed_record = &placedRecord;
    }
    range_result_t r = kestrin::battle::range_check(user, q);
    ExpectWellFormed(r);
    for (const PlaceCase& c : cases) {
      const int32_t want = mode == 0 ? c.moved : mode == 1 ? c.placed : c.plain;
      EXPECT_EQ(Reason(reasons, c.cell), want) << c.name << " mode " << mode;
      EXPECT_EQ(Has(r.targets, c.cell), want == 0) << c.name << " mode " << mode;
    }
  }
}

TEST(GridCheck, SwapAsksForOwnSummonedUnitsThatCanTradePlaces) {
  // The user walks but does not swim; its own summoned units stand on ground and in water.
  BattleGrid g({"       ", "       ", "       ", " w     ", "       ", "       ", "       "});
  auto user = g.Add({.at = {3, 3}, .group = 0});
  g.Add({.at = {5, 3}, .group = 0, .summoned = 1});               // can trade: a target
  g.Add({.at = {1, 3}, .group = 0, .summoned = 1, .water = 2});  // in water: the user cannot stand there
  g.Add({.at = {3, 5}, .group = 0, .summoned = 1, .ground = 0, .water = 2});  // cannot stand on the user's cell
  g.Add({.at = {3, 1}, .group = 0});                              // not summoned: no candidate
  g.Add({.at = {5, 5}, .group = 2, .summoned = 1});               // another group: no candidate
  GridSkill skill;
  const kestrin::battle::skill_record_t record = skill.Record();
  grid_reasons_t reasons;
  range_query_t q;
  q.skill = &record;
  q.swap = true;
  q.reasons = &reasons;
  range_result_t r = kestrin::battle::range_check(user, q);
  ExpectWellFormed(r);
  EXPECT_EQ(r.targets, (std::vector<grid_2>{{5, 3}}));
  EXPECT_EQ(r.rejected, (std::vector<grid_2>{{1, 3}, {3, 5}}));
  EXPECT_EQ(Reason(reasons, {1, 3}), 6);
  EXPECT_EQ(Reason(reasons, {3, 5}), 3);
}

// ---- the unit tests ----

struct UnitCase {
  const char* name;
  uint32_t mask;
  uint32_t flags;
  uint32_t flags2;
  bool computerUser;
  std::vector<std::pair<grid_2, int32_t>> expected;  // cell, reason (0: target, -2: refused without reason)
};

TEST(GridCheck, UnitTestsByMaskLifeSpecterAndGuard) {
  BattleGrid g(kOpen);
  // Around (3, 3): an enemy, a fainted enemy, an ally, an ally specter, an
  // enemy under guard of the user's group and an empty cell.
  g.Add({.at = {4, 3}, .group = 2});
  g.Add({.at = {2, 3}, .group = 2, .life = 0.0f});
  g.Add({.at = {3, 4}, .group = 0});
  g.Add({.at = {3, 2}, .group = 0, .specter = true});
  auto guarded = g.Add({.at = {4, 4}, .group = 2});
  BattleGrid::GiveCondition(*guarded, 4, 1.0f);
  const uint32_t enemies = 0x4, anyone = 0xffff;
  using kestrin::battle::range_flag::area_or_no_mask;
  using kestrin::battle::range_flag::needs_down;
  using kestrin::battle::range_flag::specters_only;
  const UnitCase cases[] = {
      {"enemies alive", enemies, 0, 0, false,
       {{{4, 3}, 0}, {{2, 3}, 7}, {{3, 4}, -2}, {{3, 2}, -2}, {{4, 4}, 0}, {{2, 2}, -2}}},
      {"enemies down", enemies, needs_down, 0, false, {{{4, 3}, 8}, {{2, 3}, 0}, {{3, 4}, -2}, {{4, 4}, 8}}},
      {"no mask: the life test only", enemies, area_or_no_mask, 0, false,
       {{{4, 3}, 0}, {{2, 3}, 7}, {{3, 4}, 0}, {{2, 2}, 0}}},
      {"group 0 must be specters", anyone, specters_only, 0, false,
       {{{3, 4}, 9}, {{3, 2}, 0}, {{4, 3}, 0}, {{3, 3}, 9}}},
      {"computer user: own guarded units only", 0x10000000, area_or_no_mask, 0x800, true,
       {{{4, 4}, 0}, {{4, 3}, -2}, {{3, 4}, -2}, {{2, 2}, 0}}},
      {"player user: the guard rule does not apply", 0x10000000, area_or_no_mask, 0x800, false,
       {{{4, 4}, 0}, {{4, 3}, 0}, {{3, 4}, 0}}},
  };
  for (const UnitCase& c : cases) {
    // A fresh user per case: a player unit of group 0, or a computer unit of group 2.
    auto user = g.Add({.at = {3, 3}, .group = c.computerUser ? 2 : 0, .computer = c.computerUser});
    GridSkill skill;
    skill.range = 3;
    skill.mask = c.mask;
    skill.flags = c.flags;
    skill.flags2 = c.flags2;
    grid_reasons_t reasons;
    range_result_t r = Check(user, skill, reasons);
    for (const auto& [cell, want] : c.expected) {
      EXPECT_EQ(Has(r.targets, cell), want == 0) << c.name << " " << cell.x << "," << cell.y;
      EXPECT_EQ(Has(r.rejected, cell), want != 0) << c.name << " " << cell.x << "," << cell.y;
      EXPECT_EQ(Reason(reasons, cell), want > 0 ? want : 0) << c.name << " " << cell.x << "," << cell.y;
    }
    g.battle.units.pop_back();
  }
}

TEST(GridCheck, AreaUnitTestNamesTheLastMatchingUnitsState) {
  BattleGrid g(kOpen);
  auto user = g.Add({.at = {0, 0}});
  g.Add({.at = {3, 3}, .group = 2, .life = 0.0f});  // a fainted enemy
  g.Add({.at = {6, 6}, .group = 2});                // a living enemy
  g.Add({.at = {6, 0}, .group = 0});                // an ally only
  GridSkill skill;
  skill.range = 0x10000;  // every cell
  skill.area = 2;         // the cell and its neighbours
  skill.mask = 0x4;
  skill.flags = kestrin::battle::range_flag::area_or_no_mask;
  skill.flags2 = kestrin::battle::range_flag2::area_unit_test;
  grid_reasons_t reasons;
  range_result_t r = Check(user, skill, reasons);
  EXPECT_TRUE(Has(r.targets, {6, 5}));  // next to the living enemy
  EXPECT_EQ(Reason(reasons, {3, 4}), 7);  // only a fainted enemy in the area
  EXPECT_EQ(Reason(reasons, {6, 1}), 0);  // only an ally: refused without reason
  EXPECT_TRUE(Has(r.rejected, {6, 1}));
  skill.flags |= kestrin::battle::range_flag::needs_down;
  r = Check(user, skill, reasons);
  EXPECT_TRUE(Has(r.targets, {3, 4}));
  EXPECT_EQ(Reason(reasons, {6, 5}), 8);
}

TEST(GridCheck, NeverAnchorAndTheModeValueDropTheirCells) {
  BattleGrid g(kOpen);
  auto user = g.Add({.at = {3, 3}, .group = 0});
  g.Add({.at = {3, 4}, .group = 0});
  g.Add({.at = {4, 3}, .group = 1});
  GridSkill skill;
  skill.range = 0x10004;  // the living units of the mask
  skill.mask = 0x7;
  skill.flags = kestrin::battle::range_flag::never_anchor;
  grid_reasons_t reasons;
  EXPECT_EQ(Check(user, skill, reasons).targets, (std::vector<grid_2>{{4, 3}, {3, 4}}));
  skill.flags2 = kestrin::battle::range_flag2::drop_player_groups;
  EXPECT_EQ(Check(user, skill, reasons).targets, (std::vector<grid_2>{{4, 3}, {3, 4}}));
  g.battle.mode_value = 1;
  EXPECT_TRUE(Check(user, skill, reasons).targets.empty());
}

// ---- the way test ----

TEST(GridCheck, WayTestRefusesWhatLiesBehindUnitsClosedCellsAndSteps) {
  // Around the user at (3, 3): a closed cell to the left, a step up of 5 above.
  std::vector<std::vector<float>> heights(7, std::vector<float>(7, 0.0f));
  heights[1][3] = 5.0f;
  heights[0][3] = 5.0f;
  BattleGrid g({"       ", "       ", "       ", "  x    ", "       ", "       ", "       "}, heights);
  auto user = g.Add({.at = {3, 3}, .jump = 1});  // climb limit 2.6
  g.Add({.at = {4, 3}, .group = 1});             // not a target
  g.Add({.at = {5, 3}, .group = 2});             // behind it
  g.Add({.at = {3, 5}, .group = 2});             // an open way
  g.Add({.at = {1, 3}, .group = 2});             // behind the closed cell
  g.Add({.at = {3, 0}, .group = 2});             // behind the step
  GridSkill skill;
  skill.range = 4;
  skill.mask = 0x4;
  skill.flags2 = kestrin::battle::range_flag2::way_test;
  grid_reasons_t reasons;
  range_result_t r = Check(user, skill, reasons, false);
  EXPECT_TRUE(Has(r.targets, {3, 5}));
  EXPECT_EQ(Reason(reasons, {5, 3}), 5);
  EXPECT_EQ(Reason(reasons, {1, 3}), 12);
  EXPECT_EQ(Reason(reasons, {3, 0}), -1);
  EXPECT_EQ(kestrin::battle::grid_error_text(Reason(reasons, {3, 0})), "");
  // A cell without a unit, or with one that is no target, has no way of its own.
  EXPECT_EQ(Reason(reasons, {3, 4}), -1);
  EXPECT_EQ(Reason(reasons, {4, 3}), -1);
  EXPECT_EQ(r.targets, (std::vector<grid_2>{{3, 5}}));
}

TEST(GridCheck, WayTestStopsAtTheFirstRingWithoutCandidates) {
  BattleGrid g(kOpen);
  auto user = g.Add({.at = {3, 3}});
  g.Add({.at = {3, 4}, .group = 2});  // distance 1
  g.Add({.at = {6, 3}, .group = 2});  // distance 3: nothing at 2
  GridSkill skill;
  skill.range = 0x10004;
  skill.mask = 0x4;
  skill.flags2 = kestrin::battle::range_flag2::way_test;
  grid_reasons_t reasons;
  range_result_t r = Check(user, skill, reasons, false);
  EXPECT_EQ(r.targets, (std::vector<grid_2>{{3, 4}}));
  EXPECT_EQ(Reason(reasons, {6, 3}), -1);
}

// ---- the height window ----

struct HeightCase {
  const char* name;
  int16_t lower;
  int16_t upper;
  int16_t recordLower;
  int16_t recordUpper;
  float height;
  int32_t reason;
};

TEST(GridCheck, HeightWindowRefusesCellsTooLowAndTooHigh) {
  const float one = kestrin::battle::height_step(1);
  const HeightCase cases[] = {
      {"level", -1, 1, 0, 0, 0.0f, 0},
      {"just above the lower bound", -1, 1, 0, 0, -1.88f, 0},
      {"below the lower bound", -1, 1, 0, 0, -1.9f, 14},
      {"just below the upper bound", -1, 1, 0, 0, 1.88f, 0},
      {"at the upper bound", -1, 1, 0, 0, one, 13},
      {"lower value 0: level is too low", 0, 1, 0, 0, 0.0f, 14},
      {"lower value 0: above 0.6125 stays", 0, 1, 0, 0, 0.62f, 0},
      {"a positive lower value takes the record's", 3, 1, -1, 0, -1.9f, 14},
      {"a negative upper value takes the record's", -1, -1, 0, 2, 4.0f, 0},
  };
  for (const HeightCase& c : cases) {
    std::vector<std::vector<float>> heights(7, std::vector<float>(7, 0.0f));
    heights[3][5] = c.height;
    BattleGrid g(kOpen, heights);
    auto user = g.Add({.at = {3, 3}, .lower_height = c.recordLower, .upper_height = c.recordUpper});
    GridSkill skill;
    skill.range = 3;
    skill.lower = c.lower;
    skill.upper = c.upper;
    skill.flags = kestrin::battle::range_flag::height_window;
    grid_reasons_t reasons;
    range_result_t r = Check(user, skill, reasons, false);
    EXPECT_EQ(Reason(reasons, {5, 3}), c.reason) << c.name;
    EXPECT_EQ(Has(r.targets, {5, 3}), c.reason == 0) << c.name;
  }
}

TEST(GridCheck, HeightStepsCarryTheSignWithZeroPositive) {
  EXPECT_FLOAT_EQ(kestrin::battle::height_step(0), 0.6125f);
  EXPECT_FLOAT_EQ(kestrin::battle::height_step(1), 1.8875f);
  EXPECT_FLOAT_EQ(kestrin::battle::height_step(-1), -1.8875f);
  EXPECT_FLOAT_EQ(kestrin::battle::height_step(2), 4.3875f);
  EXPECT_FLOAT_EQ(kestrin::battle::height_step(-2), -4.3875f);
}

// ---- the arc test ----

TEST(GridCheck, ArcTestSamplesTheGroundUnderTheLine) {
  struct ArcCase {
    const char* name;
    grid_2 target;
    std::optional<float> body;
    int32_t reason;
  };
  // (3, 1) rises 4 between the user and (3, 0); (4, 4) rises 40 diagonally
  // and so does the neighbour (3, 4); (5, 3) is closed (counts 25 higher);
  // (1, 3) has no ground at all.
  std::vector<std::vector<float>> heights(7, std::vector<float>(7, 0.0f));
  heights[1][3] = 4.0f;
  heights[4][4] = 40.0f;
  heights[4][3] = 40.0f;
  heights[3][1] = std::nanf("");
  const ArcCase cases[] = {
      {"over a rise", {3, 0}, std::nullopt, 13},
      {"over a rise with a tall body", {3, 0}, 10.0f, 0},
      {"a neighbour however high", {3, 4}, std::nullopt, 0},
      {"the anchor", {3, 3}, std::nullopt, 0},
      {"a high diagonal", {4, 4}, std::nullopt, 13},
      {"behind a closed cell", {6, 3}, std::nullopt, 13},
      {"over a cell without ground", {0, 3}, std::nullopt, 0},
      {"flat", {6, 0}, std::nullopt, 0},
  };
  for (const ArcCase& c : cases) {
    BattleGrid g({"       ", "       ", "       ", "     x ", "       ", "       ", "       "}, heights);
    g.tables.Effect(77, 0, 2.0f);
    GridUnitSetup setup{.at = {3, 3}, .body_height = c.body};
    auto user = g.Add(setup);
    // The arc goes by the body's height, not by the height handed to effects.
    if (c.body) std::static_pointer_cast<testkit::GridTestPuppet>(user->body)->effect = 0.0f;
    GridSkill skill;
    skill.range = 0x10000;
    skill.effect = 77;
    skill.flags = kestrin::battle::range_flag::arc;
    grid_reasons_t reasons;
    range_result_t r = Check(user, skill, reasons, false);
    EXPECT_EQ(Reason(reasons, c.target), c.reason) << c.name;
    EXPECT_EQ(Has(r.targets, c.target), c.reason == 0) << c.name;
  }
}

TEST(GridCheck, ArcTestTakesTheUsersEffectAndSkipsWithoutAnArc) {
  std::vector<std::vector<float>> heights(7, std::vector<float>(7, 0.0f));
  heights[1][3] = 4.0f;
  const float arcs[] = {2.0f, 0.0f, -1.0f, std::nanf("")};
  for (float arc : arcs) {
    BattleGrid g(kOpen, heights);
    g.tables.Effect(88, 0, arc);
    auto user = g.Add({.at = {3, 3}, .effect = 88});
    GridSkill skill;
    skill.range = 0x10000;
    skill.effect = -1;  // the user's own effect
    skill.flags = kestrin::battle::range_flag::arc;
    grid_reasons_t reasons;
    Check(user, skill, reasons, false);
    EXPECT_EQ(Reason(reasons, {3, 0}), arc > 0 ? 13 : 0) << arc;
  }
}

TEST(GridCheck, ArcSamplesRoundHalfToEven) {
  const float s = kestrin::battle::arc_sample_length;
  EXPECT_EQ(kestrin::battle::arc_sample_count(1.4f * s), 1);
  EXPECT_EQ(kestrin::battle::arc_sample_count(1.5f * s), 2);
  EXPECT_EQ(kestrin::battle::arc_sample_count(2.5f * s), 2);
  EXPECT_EQ(kestrin::battle::arc_sample_count(std::nanf("")), 0);
  EXPECT_EQ(kestrin::battle::arc_sample_count(INFINITY), 0);
  EXPECT_LE(kestrin::battle::arc_sample_count(1e30f), 4096);
}

// ---- candidates ----

TEST(GridCheck, StandableCellsGoStraightToTheRejectedWithoutReason) {
  BattleGrid g({"x      ", "       ", "       ", "       ", "       ", "       ", "      w"});
  auto user = g.Add({.at = {3, 3}});
  g.Add({.at = {1, 1}, .group = 2});
  GridSkill skill;
  skill.range = 0x10001;
  grid_reasons_t reasons;
  range_result_t r = Check(user, skill, reasons, false);
  EXPECT_EQ(r.rejected, (std::vector<grid_2>{{0, 0}, {1, 1}, {3, 3}, {6, 6}}));
  EXPECT_EQ(r.targets.size(), 45u);
  EXPECT_TRUE(reasons.empty());
}

TEST(GridCheck, MoveKindsListTheFreeReachableCells) {
  BattleGrid g(kOpen);
  auto user = g.Add({.at = {0, 0}, .ground = 1});
  g.Add({.at = {1, 0}, .group = 0});
  GridSkill skill;
  skill.range = 0x10003;
  grid_reasons_t reasons;
  // One step: the neighbour below (the ally's cell is passed but not free); the user's own cell is not free either.
  EXPECT_EQ(Check(user, skill, reasons, false).targets, (std::vector<grid_2>{{0, 1}}));
  skill.range = 0x10002;
  EXPECT_EQ(Check(user, skill, reasons, false).targets.size(), 47u);
}

TEST(GridCheck, RangeGrowthWidensTheRangeOrTheArea) {
  BattleGrid g(kOpen);
  auto user = g.Add({.at = {3, 3}});
  GridSkill skill;
  skill.range = 2;
  grid_reasons_t reasons;
  EXPECT_EQ(Check(user, skill, reasons, false).targets.size(), 5u);
  BattleGrid::GiveCondition(*user, 20, 1.0f);  // one step
  EXPECT_EQ(Check(user, skill, reasons, false).targets.size(), 13u);
  BattleGrid::GiveCondition(*user, 20, 1.0f);  // two instances: two steps
  EXPECT_EQ(Check(user, skill, reasons, false).targets.size(), 25u);
  // The same growth widens the area instead when the skill says so.
  skill.flags = kestrin::battle::range_flag::growth_widens_area;
  EXPECT_EQ(Check(user, skill, reasons, false).targets.size(), 5u);
  // Range 1 never grows.
  skill.flags = 0;
  skill.range = 1;
  EXPECT_EQ(Check(user, skill, reasons, false).targets.size(), 1u);
  // Every pattern held on the way was given back.
  EXPECT_EQ(kestrin::battle::area_pattern_use_count(), 0);
}

TEST(GridCheck, BadGrowthAndBadIdsStayOnTheGrid) {
  BattleGrid g(kOpen);
  auto user = g.Add({.at = {3, 3}});
  GridSkill skill;
  skill.range = 2;
  grid_reasons_t reasons;
  const float amounts[] = {-3.0f, std::nanf(""), 1e30f};
  const size_t expected[] = {5u, 5u, 49u};
  for (size_t i = 0; i < 3; ++i) {
    auto u = g.Add({.at = {3, 3}});
    BattleGrid::GiveCondition(*u, 20, amounts[i]);
    EXPECT_EQ(Check(u, skill, reasons, false).targets.size(), expected[i]) << amounts[i];
    g.battle.units.pop_back();
  }
  EXPECT_EQ(kestrin::battle::range_growth_steps(*user, 14), 0);
  skill.range = 0;  // an unknown pattern: no candidates
  EXPECT_TRUE(Check(user, skill, reasons, false).targets.empty());
  skill.range = 987654;
  EXPECT_TRUE(Check(user, skill, reasons, false).targets.empty());
  // A user (and anchor) off the grid: only cells of the grid, none of them read outside it.
  auto away = g.Add({.at = {-40, 90}});
  skill.range = 50;
  range_result_t r = Check(away, skill, reasons, false);
  for (const grid_2& c : r.targets) EXPECT_TRUE(c.in_grid());
}

TEST(GridCheck, TheReasonMapIsClearedOnEveryCall) {
  BattleGrid g(kOpen);
  grid_reasons_t reasons{{{1, 1}, grid_error_t::too_high}};
  GridSkill skill;
  const kestrin::battle::skill_record_t record = skill.Record();
  range_query_t q;
  q.skill = &record;
  q.reasons = &reasons;
  range_result_t r = kestrin::battle::range_check(nullptr, q);
  EXPECT_TRUE(reasons.empty());
  EXPECT_TRUE(r.targets.empty() && r.rejected.empty());
  // A null map is fine.
  auto user = g.Add({.at = {3, 3}});
  q.reasons = nullptr;
  EXPECT_EQ(kestrin::battle::range_check(user, q).targets, (std::vector<grid_2>{{3, 3}}));
}

TEST(GridCheck, WrappersFillTheQueryAsTheyName) {
  BattleGrid g(kOpen);
  auto user = g.Add({.at = {3, 3}});
  g.Add({.at = {3, 4}, .group = 2});
  GridSkill skill;
  skill.range = 2;
  skill.flags = kestrin::battle::range_flag::empty_standable;
  const kestrin::battle::skill_record_t record = skill.Record();
  const grid_2 anchor{0, 0};
  grid_reasons_t reasons;
  EXPECT_EQ(kestrin::battle::range_cells(user, &record, nullptr, &anchor, false, -1, &reasons).targets,
            (std::vector<grid_2>{{0, 0}, {1, 0}, {0, 1}}));
  const kestrin::battle::unit_moves_t moves{1, 0};
  const kestrin::unitinf_t placed = testkit::UnitInf(9, 0, 0);
  EXPECT_EQ(kestrin::battle::range_cells_for_placed(user, &record, &moves, &placed).targets,
            (std::vector<grid_2>{{3, 2}, {2, 3}, {4, 3}}));
  const kestrin::battle::placed_unit_t pair{&placed, moves};
  kestrin::battle::range_cells_at(user, &record, &pair, false, &reasons);
  EXPECT_EQ(Reason(reasons, {3, 4}), 1);
}

// ---- texts ----

TEST(GridCheck, ErrorTextsComeFromTheTableOrTheirEnglishFallbacks) {
  BattleGrid g(kOpen);
  const std::pair<int32_t, const char*> cases[] = {
      {0, ""},          {-1, ""},           {15, ""},
      {1, "exist unit."}, {2, "no exist unit."}, {3, "keep out."},
      {4, "THROUGH TRAFFIC PROHIBITED"}, {5, "THROUGH TRAFFIC PROHIBITED"}, {6, "no waterfront."},
      {7, "faint."},    {8, "alive."},      {9, "no specter."},
      {10, "blockade."}, {11, "mismatch group."}, {12, "interjacent blockade."},
      {13, "too high."}, {14, "too low."},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(kestrin::battle::grid_error_text(code), text) << code;
  g.tables.texts[149] = "table text";
  EXPECT_EQ(kestrin::battle::grid_error_text(10), "table text");
}

// ---- areas and directions ----

TEST(GridCheck, DirectionOfTurnsExactDiagonalsClockwise) {
  const std::pair<std::pair<int, int>, int32_t> cases[] = {
      {{0, 1}, 0}, {{1, 0}, 1}, {{0, -1}, 2}, {{-1, 0}, 3},
      {{1, 1}, 1}, {{1, -1}, 2}, {{-1, -1}, 3}, {{-1, 1}, 0},
  };
  for (const auto& [d, want] : cases)
    EXPECT_EQ(kestrin::battle::direction_of(static_cast<float>(std::atan2(d.second, d.first))), want)
        << d.first << "," << d.second;
  EXPECT_EQ(kestrin::battle::direction_of(std::nanf("")), 0);
}

// A "btlBound" pattern 150 drawn as " X " over "XXX".
void UseTeePattern() {
  auto record = [](int32_t number, const std::string& text) {
    std::string r(64, '\0');
    std::memcpy(r.data(), &number, 4);
    std::memcpy(r.data() + 8, text.data(), text.size());
    return r;
  };
  const std::string bytes = record(150, "") + record(-2, " X ") + record(-2, "XXX");
  kestrin::battle::clear_area_pattern_caches();
  kestrin::battle::read_btl_bound_patterns(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(GridCheck, AreaCellsTurnTowardsTheTargetOrMergeOnTheUser) {
  BattleGrid g(kOpen);
  UseTeePattern();
  auto user = g.Add({.at = {3, 3}});
  GridSkill skill;
  skill.area = 150;
  const kestrin::battle::skill_record_t record = skill.Record();
  // On the user's own cell without a direction: all four turns merged.
  EXPECT_EQ(kestrin::battle::area_cells(user, &record, {3, 3}, nullptr),
            (std::vector<grid_2>{{3, 2}, {2, 3}, {3, 3}, {4, 3}, {3, 4}}));
  // On the user's cell with a direction: that direction, left as it was.
  int32_t dir = 1;
  EXPECT_EQ(kestrin::battle::area_cells(user, &record, {3, 3}, &dir),
            (std::vector<grid_2>{{3, 2}, {3, 3}, {4, 3}, {3, 4}}));
  EXPECT_EQ(dir, 1);
  // Aimed at (3, 5) (+y): direction 0, given back.
  dir = 3;
  EXPECT_EQ(kestrin::battle::area_cells(user, &record, {3, 5}, &dir),
            (std::vector<grid_2>{{2, 5}, {3, 5}, {4, 5}, {3, 6}}));
  EXPECT_EQ(dir, 0);
  // Placed on the user with its flag; cells off the grid dropped.
  kestrin::battle::skill_record_t onUser = record;
  onUser.flags_a = kestrin::battle::range_flag::area_on_user;
  EXPECT_EQ(kestrin::battle::area_cells(user, &onUser, {3, 0}, nullptr),
            (std::vector<grid_2>{{3, 2}, {2, 3}, {3, 3}, {4, 3}}));
  EXPECT_EQ(kestrin::battle::area_cells(nullptr, &record, {0, 0}, nullptr),
            (std::vector<grid_2>{{0, 0}, {1, 0}, {0, 1}}));
  EXPECT_EQ(kestrin::battle::area_pattern_use_count(), 0);
  kestrin::battle::clear_area_pattern_caches();
}

TEST(GridCheck, PatternCellsOfSingleAndEmptyPatterns) {
  BattleGrid g(kOpen);
  EXPECT_EQ(kestrin::battle::pattern_cells(kestrin::battle::area_pattern(1), {2, 2}, 3),
            (std::vector<grid_2>{{2, 2}}));
  EXPECT_TRUE(kestrin::battle::pattern_cells(kestrin::battle::area_pattern(0), {2, 2}, 4).empty());
  EXPECT_TRUE(kestrin::battle::pattern_cells(kestrin::battle::area_pattern(2), {2, 2}, 5).empty());
  EXPECT_EQ(kestrin::battle::pattern_cells(kestrin::battle::area_pattern(2), {0, 6}, 4),
            (std::vector<grid_2>{{0, 5}, {0, 6}, {1, 6}}));
}

// ---- cell helpers ----

TEST(GridCheck, FreeReachableCellsInRowOrder) {
  BattleGrid g(kOpen);
  std::vector<kestrin::battle::move_cell_t> range(49);
  auto at = [&](int x, int y) -> kestrin::battle::move_cell_t& { return range[static_cast<size_t>(x + 7 * y)]; };
  at(5, 0) = {.group = -1, .remaining = 0};
  at(1, 2) = {.group = -1, .remaining = 3};
  at(0, 2) = {.group = 2, .remaining = 3};   // a unit
  at(6, 6) = {.group = -1, .remaining = -1};  // unreached
  at(2, 6) = {.group = -1, .remaining = 1};
  at(3, 3) = {.group = -2, .remaining = 4};  // the mover's own cell, never looked up
  EXPECT_EQ(kestrin::battle::free_reachable_cells(range), (std::vector<grid_2>{{5, 0}, {1, 2}, {2, 6}}));
}

TEST(GridCheck, FindSortedCell) {
  const std::vector<grid_2> cells{{1, 0}, {0, 1}, {4, 1}, {2, 3}};
  auto [it, found] = kestrin::battle::find_sorted_cell({4, 1}, cells);
  EXPECT_TRUE(found);
  EXPECT_EQ(it - cells.begin(), 2);
  std::tie(it, found) = kestrin::battle::find_sorted_cell({3, 1}, cells);
  EXPECT_FALSE(found);
  EXPECT_EQ(it - cells.begin(), 2);
  std::tie(it, found) = kestrin::battle::find_sorted_cell({0, 5}, cells);
  EXPECT_FALSE(found);
  EXPECT_EQ(it, cells.end());
}

struct LineCase {
  const char* name;
  std::vector<std::string> rows;
  std::vector<grid_2> units;
  grid_2 target;
  kestrin::battle::line_blocker_t expected;
};

TEST(GridCheck, FirstBlockerOnTheLine) {
  const std::vector<std::string> wall{"       ", "       ", "   x   ", "       ", "       ", "       ", "       "};
  const LineCase cases[] = {
      {"a unit in the way", kOpen, {{3, 1}}, {3, 0}, {{3, 2}, {3, 1}, true}},
      {"the target itself", kOpen, {{3, 0}}, {3, 0}, {{3, 1}, {3, 0}, true}},
      {"the unit nearest the user", kOpen, {{3, 0}, {3, 2}}, {3, 0}, {{3, 3}, {3, 2}, true}},
      {"a diagonal", kOpen, {{5, 5}}, {6, 6}, {{4, 4}, {5, 5}, true}},
      {"nobody in the way", kOpen, {}, {3, 0}, {{3, 3}, {3, 0}, false}},
      {"no standing before the unit", wall, {{3, 1}}, {3, 0}, {{3, 3}, {3, 0}, false}},
      {"a target off the grid", kOpen, {}, {3, -4}, {{3, 3}, {3, -4}, false}},
  };
  for (const LineCase& c : cases) {
    BattleGrid g(c.rows);
    auto user = g.Add({.at = {3, 3}});
    for (const grid_2& at : c.units) g.Add({.at = at, .group = 2});
    const kestrin::battle::line_blocker_t r = kestrin::battle::first_blocker_on_line(user, c.target);
    EXPECT_EQ(r.found, c.expected.found) << c.name;
    EXPECT_EQ(r.before, c.expected.before) << c.name;
    EXPECT_EQ(r.blocker, c.expected.blocker) << c.name;
  }
}

TEST(GridCheck, FirstBlockerWalkSidestepsAUnitWhenTheNextCellIsAsNear) {
  // On a long line the two nearest next cells differ by less than 0.01:
  // (71, 0) lies 71 from the user, (71, 1) 71.007.
  BattleGrid g({}, std::vector<std::vector<float>>(2, std::vector<float>(80, 0.0f)));
  auto user = g.Add({.at = {0, 0}});
  auto unit = g.Add({.at = {71, 1}, .group = 2});
  kestrin::battle::line_blocker_t r = kestrin::battle::first_blocker_on_line(user, {72, 1});
  EXPECT_FALSE(r.found);
  // Further from the target the walk has no such choice and meets it.
  unit->cell = {40, 0};
  r = kestrin::battle::first_blocker_on_line(user, {72, 1});
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.blocker, (grid_2{40, 0}));
  EXPECT_EQ(r.before, (grid_2{39, 0}));
}

}  // namespace
