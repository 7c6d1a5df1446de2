// The computer's cell scores on small maps built in code: the flee mode's
// edge scores, the approach mode's goal values, the spread, the fill, and
// the destination they lead to.

#include "battle/turn/cell_scores.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Random.h"
#include "tests/battle/turn/PlanFixture.h"

namespace {

using namespace plan_test;
using choice_test::ChoiceBattle;
using choice_test::SkillLine;
using Table = std::vector<std::vector<int32_t>>;

// ---- flee mode ----

TEST(CellScores, FleeEdgeScoresMarkDeadEndsCornersAndCorridors) {
  ChoiceBattle b({"xxxxx", "xxxxx", "    x", "xxx x", "xxx x"});
  auto u = b.Computer({0, 2});
  const kb::npc_plan_t plan = RangesOf(u);
  kb::npc_score_table_t t = kb::make_score_table(u, plan);
  kb::flee_edge_scores(t);
  // The unit's own dead end 4, the corridor 1, the corner 3, the corridor down 1, its end 4.
  const Table expected{{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {4, 1, 1, 3, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 4, 0}};
  EXPECT_EQ(Rows(t), expected);
}

TEST(CellScores, FleeEdgeScoresOnOpenGround) {
  ChoiceBattle b(std::vector<std::string>(9, "         "));
  auto u = b.Computer({4, 4});
  const kb::npc_plan_t plan = RangesOf(u);
  kb::npc_score_table_t t = kb::make_score_table(u, plan);
  kb::flee_edge_scores(t);
  // Four links inside: 0; three along the edges: 1; the corners' two links turn: 3.
  Table expected(9, std::vector<int32_t>(9, 0));
  for (int i = 0; i < 9; ++i) expected[0][i] = expected[8][i] = expected[i][0] = expected[i][8] = 1;
  expected[0][0] = expected[0][8] = expected[8][0] = expected[8][8] = 3;
  EXPECT_EQ(Rows(t), expected);

  ChoiceBattle boxed({"xxx", "x x", "xxx"});
  auto v = boxed.Computer({1, 1});
  const kb::npc_plan_t alone = RangesOf(v);
  kb::npc_score_table_t t2 = kb::make_score_table(v, alone);
  kb::flee_edge_scores(t2);
  EXPECT_EQ(Rows(t2), Table(3, std::vector<int32_t>(3, 0))) << "no link at all scores 0";
}

TEST(CellScores, FleeingLeadsAwayFromTheEnemy) {
  ChoiceBattle b(std::vector<std::string>(9, "         "));
  auto u = b.Computer({4, 4});
  b.Player({1, 4});
  kb::npc_plan_t plan = RangesOf(u);
  const std::vector<std::shared_ptr<kb::unit_t>> enemies{b.grid.battle.units[1]};
  const std::vector<std::shared_ptr<kb::hot_spot_t>> spots;
  const kb::npc_candidate_t c = ChoiceBattle::All(u);
  kb::npc_score_input_t in{&b.context, u, kComputerSide, &enemies, &spots, &plan, &c, true};
  const kb::npc_score_table_t t = kb::cell_scores(in);
  EXPECT_EQ(t.at({1, 4})->score, 0) << "the enemy's cell may not be entered";
  EXPECT_LT(t.at({2, 4})->score, t.at({6, 4})->score);
  ASSERT_TRUE(kb::choose_destination(plan, u, t, true));
  ASSERT_FALSE(plan.path.empty());
  EXPECT_GT(plan.path.back().x, 4) << "away from the enemy on the left";
}

// ---- approach mode ----

// A computer unit at (0, 0) whose default action reaches the four neighbours, a unit of the
// player's group at (3, 3) and a hot spot over x 2 to 4, y 1 to 2.
struct SpotBattle {
  explicit SpotBattle(int32_t owner) {
    user = b.Computer({0, 0});
    ChoiceBattle::Give(user, b.Skill({.id = 1, .use_type = 1, .kind_word = 0, .range = 2}), 1.0f);
    foe = b.Add({.at = {3, 3}, .group = 0, .computer = true});
    spots.push_back(HotSpot(b.grid.battle, {2, 1, 5, 3}, owner));
    enemies.push_back(foe);
    plan = RangesOf(user);
    candidate = ChoiceBattle::All(user);
  }
  kb::npc_score_input_t Input() {
    return {&b.context, user, kComputerSide, &enemies, &spots, &plan, &candidate, false};
  }

  ChoiceBattle b;
  std::shared_ptr<kb::unit_t> user, foe;
  std::vector<std::shared_ptr<kb::unit_t>> enemies;
  std::vector<std::shared_ptr<kb::hot_spot_t>> spots;
  kb::npc_plan_t plan;
  kb::npc_candidate_t candidate;
};

TEST(CellScores, ApproachGoalValuesOfReachAndHotSpots) {
  struct Case {
    const char* name;
    int32_t owner;
    int32_t spot;  // a spot cell that reaches no enemy
  };
  const Case cases[] = {{"unowned", -1, 18}, {"the player's", 0, 18}, {"its own side's", 2, 0}};
  for (const Case& c : cases) {
    SpotBattle s(c.owner);
    kb::npc_score_table_t t = kb::make_score_table(s.user, s.plan);
    kb::approach_goal_scores(t, s.Input());
    const int32_t o = c.spot, r = 15, both = c.spot ? 23 : 15;  // 8 + 5 + 10 on the spot beside the enemy
    const Table expected{{0, 0, 0, 0, 0, 0, 0}, {0, 0, o, o, o, 0, 0}, {0, 0, o, both, o, 0, 0},
                         {0, 0, r, 0, r, 0, 0}, {0, 0, 0, r, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0},
                         {0, 0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(Rows(t), expected) << c.name;
    EXPECT_TRUE(t.at({3, 2})->goal) << c.name;
  }
}

TEST(CellScores, HotSpotsWeighLessForAUnitThatTakesThemAsNoGoal) {
  SpotBattle s(-1);
  s.user->unitinf->bytes[kestrin::unit_fields::flags_at + 2] |= 0x08;  // 0x80000
  kb::npc_score_table_t t = kb::make_score_table(s.user, s.plan);
  kb::approach_goal_scores(t, s.Input());
  EXPECT_EQ(t.at({2, 1})->score, 13);
  EXPECT_EQ(t.at({3, 2})->score, 18);
}

TEST(CellScores, SwimmersPayOffGround) {
  struct Case {
    const char* name;
    uint16_t water;
    uint32_t flags;
    bool condition;
    int32_t penalty;
  };
  const Case cases[] = {
      {"a swimmer", 1, 0, false, -2},
      {"no water move", 0, 0, false, 0},
      {"the record's flag", 1, 0x1000, false, 0},
      {"condition 980", 1, 0, true, 0},
  };
  for (const Case& c : cases) {
    ChoiceBattle b({"  w", "x#f", "ww "});
    auto u = b.Add({.at = {0, 0}, .group = 2, .computer = true, .water = c.water, .record_flags = c.flags});
    if (c.condition) testkit::BattleGrid::GiveCondition(*u, 980, 1.0f);
    const kb::npc_plan_t plan = RangesOf(u);
    kb::npc_score_table_t t = kb::make_score_table(u, plan);
    const std::vector<std::shared_ptr<kb::unit_t>> none;
    const std::vector<std::shared_ptr<kb::hot_spot_t>> spots;
    const kb::npc_candidate_t cand = ChoiceBattle::All(u);
    kb::approach_goal_scores(t, {&b.context, u, kComputerSide, &none, &spots, &plan, &cand, false});
    Table saved(3, std::vector<int32_t>(3, 0));
    for (const auto& rec : t.cells) saved[rec.cell.y][rec.cell.x] = rec.saved;
    const int32_t p = c.penalty;
    EXPECT_EQ(saved, (Table{{0, 0, p}, {p, 0, p}, {p, p, 0}})) << c.name;
    EXPECT_EQ(Rows(t), Table(3, std::vector<int32_t>(3, 0))) << c.name << ": penalties wait for the spread";
  }
}

TEST(CellScores, FarAndNearUnitsMarkTheEnemiesReach) {
  // AI value 3 with a second skill makes the range 103 (far): the ring of cells two steps around
  // an enemy whose own default reaches the ring gets -2, and a cell it cannot attack from -1.
  SpotBattle s(-1);
  s.spots.clear();
  s.b.Give(s.foe, s.b.Skill({.id = 3, .use_type = 1, .kind_word = 0, .range = 2}), 1.0f);
  ChoiceBattle::Give(s.user, s.b.Skill({.id = 2, .kind_word = 6}), 1.0f);
  s.user->unitinf->bytes[kestrin::unit_fields::ai_value_at] = 3;
  kb::npc_score_table_t t = kb::make_score_table(s.user, s.plan);
  kb::approach_goal_scores(t, s.Input());
  EXPECT_EQ(t.at({3, 1})->saved, -2);
  EXPECT_EQ(t.at({1, 3})->saved, -2);
  EXPECT_EQ(t.at({4, 4})->saved, -2);
  EXPECT_EQ(t.at({3, 2})->saved, 0) << "inside the ring";
  EXPECT_EQ(t.at({0, 0})->saved, -1) << "nothing to attack from where it stands";
}

// ---- spread and fill ----

TEST(CellScores, TheSpreadDecaysByOneAndByTwoWhileCarryingAGoal) {
  struct Case {
    const char* name;
    bool carry;
    bool toward;
    bool second_goal;
    std::vector<int32_t> row;
  };
  const Case cases[] = {
      {"from a goal, then plain", false, false, false, {6, 7, 8, 10, 8, 7, 6}},
      {"carrying the goal", true, false, false, {4, 6, 8, 10, 8, 6, 4}},
      {"a goal cell stays and stops it", false, false, true, {6, 7, 8, 10, 8, 1, 0}},
  };
  for (const Case& c : cases) {
    ChoiceBattle b({"       "});
    auto u = b.Computer({0, 0});
    const kb::npc_plan_t plan = RangesOf(u);
    kb::npc_score_table_t t = kb::make_score_table(u, plan);
    t.at({3, 0})->score = 10;
    t.at({3, 0})->goal = true;
    if (c.second_goal) {
      t.at({5, 0})->score = 1;
      t.at({5, 0})->goal = true;
    }
    EXPECT_TRUE(kb::spread(t, c.carry, c.toward)) << c.name;
    EXPECT_EQ(Rows(t)[0], c.row) << c.name;
  }
  ChoiceBattle b({"       "});
  auto u = b.Computer({0, 0});
  const kb::npc_plan_t plan = RangesOf(u);
  kb::npc_score_table_t t = kb::make_score_table(u, plan);
  t.at({3, 0})->score = 10;
  EXPECT_TRUE(kb::spread(t, false, true));
  EXPECT_EQ(Rows(t)[0], (std::vector<int32_t>{7, 8, 9, 10, 0, 0, 0})) << "toward the unit only";
  EXPECT_FALSE(kb::spread(t, false, true)) << "nothing left to change";
}

TEST(CellScores, TheSpreadKeepsToCellsWithinTheClimbLimit) {
  // The middle column stands 3 high: a jump of 1 climbs 2.6 and cannot pass it.
  testkit::BattleGrid g(std::vector<std::string>(3, "   "), {{0, 3, 0}, {0, 3, 0}, {0, 3, 0}});
  auto u = g.Add({.at = {0, 0}, .group = 2, .computer = true});
  const kb::npc_plan_t plan = RangesOf(u);
  kb::npc_score_table_t t = kb::make_score_table(u, plan);
  t.at({2, 1})->score = 10;
  kb::spread(t, true, false);
  EXPECT_EQ(Rows(t), (Table{{0, 0, 9}, {0, 0, 10}, {0, 0, 9}}));
}

TEST(CellScores, TheFillMatchesRepeatedSweeps) {
  Random r{11, 12, 13, 14};
  for (int round = 0; round < 20; ++round) {
    const int w = 4 + static_cast<int>(r.Next() % 9), h = 4 + static_cast<int>(r.Next() % 9);
    std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), ' '));
    std::vector<std::vector<float>> heights(static_cast<size_t>(h),
                                            std::vector<float>(static_cast<size_t>(w), 0.0f));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (r.Next() % 6 == 0) rows[y][x] = 'x';
        heights[y][x] = static_cast<float>(r.Next() % 4) * 1.5f;
      }
    rows[0][0] = ' ';
    testkit::BattleGrid g(rows, heights);
    auto u = g.Add({.at = {0, 0}, .group = 2, .computer = true});
    const kb::npc_plan_t plan = RangesOf(u);
    kb::npc_score_table_t a = kb::make_score_table(u, plan);
    for (auto& c : a.cells) {
      const uint32_t k = r.Next() % 10;
      c.score = k < 2   ? static_cast<int32_t>(r.Next() % 5) + 1
                : k < 4 ? -static_cast<int32_t>(r.Next() % 3)
                        : 0;
    }
    kb::npc_score_table_t b = a;
    kb::fill_scores(a);
    FillBySweeps(b);
    EXPECT_EQ(Rows(a), Rows(b)) << "round " << round;
  }
}

// ---- destination ----

struct Destination {
  explicit Destination(uint16_t move = 2, grid_2 at = {3, 3},
                       const std::vector<std::string>& rows = std::vector<std::string>(7, "       "))
      : b(rows) {
    u = b.Add({.at = at, .group = 2, .computer = true, .ground = move});
    plan = RangesOf(u);
  }
  kb::npc_score_table_t Table() { return kb::make_score_table(u, plan); }

  ChoiceBattle b;
  std::shared_ptr<kb::unit_t> u;
  kb::npc_plan_t plan;
};

TEST(CellScores, TheOwnCellHighestOnTheWholeGridStays) {
  Destination d(2, {3, 3});
  auto t = d.Table();
  t.at({3, 3})->score = 9;
  t.at({6, 6})->score = 9;  // as high, beyond reach
  t.at({4, 3})->score = 5;
  EXPECT_TRUE(kb::choose_destination(d.plan, d.u, t, false));
  EXPECT_TRUE(d.plan.path.empty());
  t.at({6, 6})->score = 10;
  EXPECT_TRUE(kb::choose_destination(d.plan, d.u, t, false));
  EXPECT_TRUE(d.plan.path.empty()) << "higher beyond reach: the own cell is still the best it reaches";
  t.at({4, 3})->score = 11;
  EXPECT_TRUE(kb::choose_destination(d.plan, d.u, t, false));
  EXPECT_EQ(d.plan.path, (std::vector<grid_2>{{4, 3}}));
}

TEST(CellScores, OneBestCellIsRoutedTo) {
  Destination d(2, {3, 3});
  auto t = d.Table();
  t.at({3, 5})->score = 4;
  t.at({4, 3})->score = 2;
  EXPECT_TRUE(kb::choose_destination(d.plan, d.u, t, false));
  EXPECT_EQ(d.plan.path, (std::vector<grid_2>{{3, 5}}));
}

TEST(CellScores, RoutesToSeveralBestCellsTakeTheBestMean) {
  // Two best cells two steps away: the way through the 3 beats the way through the 1; fleeing
  // takes the lowest mean as written.
  for (bool flee : {false, true}) {
    Destination d(2, {3, 3});
    auto t = d.Table();
    t.at({1, 3})->score = 5;
    t.at({5, 3})->score = 5;
    t.at({2, 3})->score = 1;
    t.at({4, 3})->score = 3;
    EXPECT_TRUE(kb::choose_destination(d.plan, d.u, t, flee));
    EXPECT_EQ(d.plan.path, (std::vector<grid_2>{flee ? grid_2{1, 3} : grid_2{5, 3}})) << flee;
  }
}

TEST(CellScores, ManyBestCellsGoPartWayTowardTheBestBeyond) {
  // Five of the six cells the unit may end on share the best score (over 3 and over 75 %): the
  // unit heads for the higher cell beyond its reach instead.
  Destination d(2, {0, 0});
  auto t = d.Table();
  for (grid_2 c : {grid_2{1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}}) t.at(c)->score = 5;
  t.at({6, 0})->score = 9;
  EXPECT_TRUE(kb::choose_destination(d.plan, d.u, t, false));
  EXPECT_EQ(d.plan.path, (std::vector<grid_2>{{2, 0}}));

  t.at({6, 0})->score = 0;
  EXPECT_FALSE(kb::choose_destination(d.plan, d.u, t, false)) << "every best cell lies within reach";
  EXPECT_TRUE(d.plan.path.empty());

  t.at({2, 0})->score = 0;
  t.at({0, 2})->score = 0;
  EXPECT_TRUE(kb::choose_destination(d.plan, d.u, t, false)) << "three best cells route directly";
  EXPECT_EQ(d.plan.path.size(), 1u);
}

TEST(CellScores, PartialRoutesGiveUpAfterTenScoreLevels) {
  // Only (1, 0) is reached this turn. The levels 20, 19, ... lie down the first column, whose
  // routes never pass (1, 0); the level after them lies along the first row. Fleeing, so that the
  // part of the way over a cell of score 0 still counts (approaching needs a mean above 0).
  for (int blocked : {9, 10}) {
    Destination d(9, {0, 0}, std::vector<std::string>(12, "       "));
    for (auto& e : d.plan.move_range) e.remaining = -1;
    d.plan.move_range[kb::cell_index(1, 0)].remaining = 0;
    auto t = d.Table();
    for (int i = 0; i < blocked; ++i) t.at({0, 1 + i})->score = 20 - i;
    t.at({6, 0})->score = 20 - blocked;
    const bool moved = kb::choose_destination(d.plan, d.u, t, true);
    if (blocked == 9) {
      EXPECT_TRUE(moved);
      EXPECT_EQ(d.plan.path, (std::vector<grid_2>{{1, 0}}));
    } else {
      EXPECT_FALSE(moved) << "ten levels tried";
      EXPECT_TRUE(d.plan.path.empty());
    }
  }
}

}  // namespace
