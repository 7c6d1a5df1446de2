// The computer's plan on small battles built in code: fallen units and hot
// spots as goals, the goals dropped when out of reach, the restorative
// decision, and bad input that must end in a unit that stays.

#include "battle/turn/computer_plan.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "battle/turn/skill_choice.h"
#include "foundation/Random.h"
#include "tests/battle/turn/PlanFixture.h"

namespace {

using namespace plan_test;
using choice_test::ChoiceBattle;

// Puts a unit with no life on the board and sets the battle's turn, so may_return alone decides
// whether it can come back. The cast is unchecked: it relies on Add building a pc_unit_t when
// .computer is not set.
std::shared_ptr<kb::pc_unit_t> Fallen(ChoiceBattle& b, grid_2 at, bool may_return) {
  auto u = std::static_pointer_cast<kb::pc_unit_t>(b.Add({.at = at, .life = 0.0f, .record_flags = 0x20}));
  // The turn of its fall: it may come back once its side's turn has passed it.
  u->earliest_turn = {may_return ? 0 : 5, 0};
  // Turn 1 lies after an earliest turn of 0 and before one of 5, which separates the two cases.
  b.grid.battle.player_turn = 1;
  b.grid.battle.collision->advance_units_stamp();
  return u;
}

// The last cell of the path, or (-1, -1) for a unit that stays. No grid has that cell, so staying
// can be listed as an expected end beside real cells.
grid_2 End(const kb::npc_plan_t& plan) { return plan.path.empty() ? grid_2{-1, -1} : plan.path.back(); }

// ---- goals ----

TEST(ComputerPlan, AFreePassageUnitSeeksAFallenUnitBeforeHotSpots) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool may_return;
    grid_2 end;
  };
  // The fallen unit at (2, 0) and the spot at (0, 2) are both two steps away, so distance cannot
  // decide. An end of (2, 0) means the fallen unit was sought first, and (0, 2) means it was
  // passed over for the spot.
  const Case cases[] = {
      {"free passage, a fallen unit that may come back", 0x10, true, {2, 0}},
      {"no free passage", 0, true, {0, 2}},
      {"a fallen unit that may not come back yet", 0x10, false, {0, 2}},
  };
  for (const Case& c : cases) {
    ChoiceBattle b;
    kb::spots_t spots;
    // The context holds only a pointer, so spots inserted later are still seen by plan_unit, and
    // the set has to live as long as the planning does.
    b.context.spots = &spots;
    auto u = b.Add({.at = {0, 0}, .group = 2, .computer = true, .record_flags = c.flags});
    Fallen(b, {2, 0}, c.may_return);
    // The rectangle's far edges are exclusive: {0, 2, 1, 3} covers the single cell (0, 2).
    spots.insert(HotSpot(b.grid.battle, {0, 2, 1, 3}));
    const kb::npc_plan_t plan = kb::plan_unit(b.context, u, ChoiceBattle::All(u), kComputerSide);
    EXPECT_EQ(End(plan), c.end) << c.name;
  }
}

TEST(ComputerPlan, OnlyHotSpotsOfOtherSidesOrNobodyAreGoals) {
  struct Case {
    const char* name;
    int32_t owner;
    bool fallen_on_it;
    grid_2 end;
  };
  // The spot covers (3, 0) and (4, 0), and a unit that wants it ends on the nearer cell. No enemy
  // is on the board, so (-1, -1) shows that the spot drew the unit neither as a goal nor by its
  // score.
  const Case cases[] = {
      {"unowned", -1, false, {3, 0}},
      {"the player's", 0, false, {3, 0}},
      {"its own side's", 2, false, {-1, -1}},
      {"a fallen unit that may not come back lies on it", -1, true, {-1, -1}},
  };
  for (const Case& c : cases) {
    ChoiceBattle b;
    kb::spots_t spots;
    b.context.spots = &spots;
    auto u = b.Computer({0, 0});
    spots.insert(HotSpot(b.grid.battle, {3, 0, 5, 1}, c.owner));
    // The fallen unit lies on the farther cell only, yet the expected end is to stay: it rules out
    // the whole spot, the free cell (3, 0) included.
    if (c.fallen_on_it) Fallen(b, {4, 0}, false);
    const kb::npc_plan_t plan = kb::plan_unit(b.context, u, ChoiceBattle::All(u), kComputerSide);
    EXPECT_EQ(End(plan), c.end) << c.name;
  }
}

TEST(ComputerPlan, HotSpotGoalsNeedTheCaptureCountWithinTheProgress) {
  struct Case {
    const char* name;
    int32_t capacity;
    int32_t count;
    size_t goals;
  };
  // The sign of the progress does not matter, and a spot counts when at most one step is missing:
  // 3 against 2 or -2 leaves 1 and gives both cells as goals, 3 against 1 leaves 2 and gives none.
  // The extremes guard the arithmetic, since the magnitude of INT_MIN does not fit in an int32_t
  // and INT_MAX cannot be raised by one.
  const Case cases[] = {
      {"count 3, progress 1: too far off", 3, 1, 0},
      {"count 3, progress -2", 3, -2, 2},
      {"count 3, progress 2", 3, 2, 2},
      {"a count of 0", 0, 0, 2},
      {"a negative count", -5, 0, 2},
      {"the lowest progress", INT_MAX, INT_MIN, 2},
      {"the largest count, no progress", INT_MAX, 0, 0},
  };
  for (const Case& c : cases) {
    ChoiceBattle b;
    auto u = b.Computer({0, 0});
    const kb::npc_plan_t plan = RangesOf(u);
    std::vector<kb::npc_goal_t> goals;
    const std::vector<std::shared_ptr<kb::hot_spot_t>> spots{
        HotSpot(b.grid.battle, {3, 0, 5, 1}, -1, c.capacity, c.count)};
    // The result is true even in the cases that add no goal. It says that there were spots to look
    // at, so callers must check the list itself for goals.
    EXPECT_TRUE(kb::goals_from_hot_spots(plan, spots, kComputerSide, goals)) << c.name;
    EXPECT_EQ(goals.size(), c.goals) << c.name;
  }
  ChoiceBattle b;
  auto u = b.Computer({0, 0});
  const kb::npc_plan_t plan = RangesOf(u);
  std::vector<kb::npc_goal_t> goals;
  EXPECT_FALSE(kb::goals_from_hot_spots(plan, {}, kComputerSide, goals));
  // Three cells, (6, 6), (7, 6) and (8, 6), of which only the first is on the board. Cells off the
  // board are still listed, with a null entry that whoever uses the goals must expect.
  const std::vector<std::shared_ptr<kb::hot_spot_t>> beyond{HotSpot(b.grid.battle, {6, 6, 9, 7})};
  EXPECT_TRUE(kb::goals_from_hot_spots(plan, beyond, kComputerSide, goals));
  ASSERT_EQ(goals.size(), 3u);
  EXPECT_NE(goals[0].entry, nullptr);
  EXPECT_EQ(goals[1].entry, nullptr) << "outside the grid: no entry";
  EXPECT_EQ(goals[2].entry, nullptr);
}

TEST(ComputerPlan, RoutesGoToTheGoalWithTheMostMoveLeft) {
  ChoiceBattle b({"       ", "       ", "       ", "    x  ", "       ", "       ", "       "});
  auto u = b.Computer({0, 0});
  kb::npc_plan_t plan = RangesOf(u);
  // The entry is looked up in this plan's own move_range, so these goals are only meaningful
  // together with this plan.
  auto goal = [&](grid_2 c) { return kb::npc_goal_t{c, kb::range_entry(plan.move_range, c)}; };
  // The three goals that cannot be reached stand in front on purpose: the search must pass over
  // them. (2, 0) and (0, 2) both cost two steps, so the one listed first wins.
  std::vector<kb::npc_goal_t> goals{goal({6, 6}), goal({4, 3}), goal({9, 9}), goal({2, 0}), goal({0, 2})};
  EXPECT_TRUE(kb::route_to_goals(plan, u, goals));
  EXPECT_EQ(plan.path, (std::vector<grid_2>{{2, 0}})) << "nearest first, the first of equals";
  EXPECT_EQ(goals.size(), 5u) << "a routed goal stays listed";

  // Out of reach, closed, outside the grid, and the unit's own cell (routed, but no way to it).
  goals = {goal({6, 6}), goal({4, 3}), goal({9, 9}), goal({0, 0})};
  EXPECT_FALSE(kb::route_to_goals(plan, u, goals));
  EXPECT_TRUE(goals.empty());
  EXPECT_TRUE(plan.path.empty());
}

TEST(ComputerPlan, UnreachedHotSpotsFallThroughToTheScores) {
  // The spot lies beyond this turn's reach: its goals are dropped, and the scores lead part of
  // the way there.
  ChoiceBattle b;
  kb::spots_t spots;
  b.context.spots = &spots;
  // With a move of 2 the unit cannot cover the twelve steps to (6, 6).
  auto u = b.Add({.at = {0, 0}, .group = 2, .computer = true, .ground = 2});
  spots.insert(HotSpot(b.grid.battle, {6, 6, 7, 7}));
  const kb::npc_plan_t plan = kb::plan_unit(b.context, u, ChoiceBattle::All(u), kComputerSide);
  ASSERT_FALSE(plan.path.empty());
  const grid_2 end = End(plan);
  // Only the distance is checked: (2, 0), (1, 1) and (0, 2) are all two steps along some cheapest
  // way to the spot, and the test does not depend on which is taken.
  EXPECT_EQ(end.x + end.y, 2) << "two steps toward the spot";
}

TEST(ComputerPlan, HotSpotsAreNoGoalsForAUnitWithTheFlagButStillScore) {
  // A reachable unowned spot at (2, 0) and an enemy at (0, 4) that the unit's attack reaches from
  // (0, 3). As a goal the spot wins; scored at 3 + 10 it loses to 5 + 10 beside the enemy.
  for (bool flag : {false, true}) {
    ChoiceBattle b;
    kb::spots_t spots;
    b.context.spots = &spots;
    auto u = b.Add({.at = {0, 0}, .group = 2, .computer = true, .record_flags = flag ? 0x80000u : 0u});
    // Range 2 reaches the four neighbouring cells, so (0, 3) is the first cell down the column
    // from which the enemy at (0, 4) can be hit.
    ChoiceBattle::Give(u, b.Skill({.id = 1, .use_type = 1, .kind_word = 0, .range = 2}), 1.0f);
    b.Player({0, 4});
    spots.insert(HotSpot(b.grid.battle, {2, 0, 3, 1}));
    const kb::npc_plan_t plan = kb::plan_unit(b.context, u, ChoiceBattle::All(u), kComputerSide);
    const grid_2 end = flag ? grid_2{0, 3} : grid_2{2, 0};
    EXPECT_EQ(End(plan), end) << flag;
  }
}

TEST(ComputerPlan, StorageLeftByEarlierPlansAndAGivenWholeRangeChangeNothing) {
  // The scores decide here (the spot is no goal for the flagged unit), so every part of the plan
  // runs: the ranges, the score table, the routes. Plans made after others reuse their storage;
  // one is given the whole range searched before.
  auto same_cells = [](const std::vector<kb::move_cell_t>& a, const std::vector<kb::move_cell_t>& b) {
    // The sizes are compared first because memcmp reads a.size() cells from both vectors.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(kb::move_cell_t)) == 0;
  };
  ChoiceBattle b;
  kb::spots_t spots;
  b.context.spots = &spots;
  auto u = b.Add({.at = {0, 0}, .group = 2, .computer = true, .record_flags = 0x80000u});
  ChoiceBattle::Give(u, b.Skill({.id = 1, .use_type = 1, .kind_word = 0, .range = 2}), 1.0f);
  b.Player({0, 4});
  spots.insert(HotSpot(b.grid.battle, {2, 0, 3, 1}));
  const kb::npc_plan_t first = kb::plan_unit(b.context, u, ChoiceBattle::All(u), kComputerSide);
  ASSERT_EQ(End(first), (grid_2{0, 3}));
  for (int round = 0; round < 3; ++round) {
    // Rounds 0 and 1 search the whole range anew, and round 2 passes in the one from the first
    // plan. That range still fits because nothing on the board changes between the rounds.
    const std::vector<kb::move_cell_t>* given = round == 2 ? &first.whole_range : nullptr;
    const kb::npc_plan_t again = kb::plan_unit(b.context, u, ChoiceBattle::All(u), kComputerSide, given);
    EXPECT_EQ(again.path, first.path) << round;
    EXPECT_TRUE(same_cells(again.move_range, first.move_range)) << round;
    EXPECT_TRUE(same_cells(again.whole_range, first.whole_range)) << round;
  }
}

// ---- the restorative decision ----

TEST(ComputerPlan, AUnitAboutToHealItselfFleesOnlyBelowTheRatio) {
  struct Case {
    const char* name;
    float life;
    bool flees;
  };
  // The comparison is strict: a unit at exactly half its life stays, and only one below it flees.
  const Case cases[] = {{"exactly half its life", 5.0f, false}, {"below half", 4.0f, true}};
  for (const Case& c : cases) {
    ChoiceBattle b;
    auto u = b.Add({.at = {3, 3}, .group = 2, .life = c.life, .computer = true, .record_flags = 0x40000});
    u->spirit = u->max_spirit = 10.0f;
    const kb::skill_record_t* heal = b.Skill({.id = 700, .kind_word = 2, .mask = 0x10000000});
    ChoiceBattle::Give(u, heal, 1.0f);
    b.Computer({6, 6}, 4.0f);  // an ally to heal
    b.Player({2, 3});
    const kb::npc_plan_t plan = kb::plan_unit(b.context, u, ChoiceBattle::All(u), kComputerSide);
    // The heal is remembered in both cases, so the unit that stays did decide on it and was merely
    // not low enough to flee.
    EXPECT_EQ(kb::npc_ai_memory().remembered_skill[u->id], 700) << c.name;
    EXPECT_EQ(!plan.path.empty(), c.flees) << c.name;
    if (c.flees) {
      EXPECT_GT(End(plan).x, 3) << c.name << ": away from the enemy";
    }
  }
}

TEST(ComputerPlan, AnotherChoiceBarsTheRestorativeSkillsForTheTurn) {
  ChoiceBattle b;
  auto u = b.Add({.at = {3, 3}, .group = 2, .computer = true, .record_flags = 0x40000});
  const kb::skill_record_t* heal = b.Skill({.id = 700, .kind_word = 2, .mask = 0x10000000});
  const kb::skill_record_t* blast = b.Skill({.id = 701, .kind_word = 6});
  ChoiceBattle::Give(u, heal, 1.0f);  // nobody is low: it finds no target
  ChoiceBattle::Give(u, blast, 1.0f);
  b.Player({0, 0});
  kb::plan_unit(b.context, u, ChoiceBattle::All(u), kComputerSide);
  // Despite its name, used_skills also holds skills that were barred without being used: the heal
  // found no target, yet it is the one listed, and the blast is not.
  const auto& used = kb::npc_ai_memory().counters[u->id].used_skills;
  EXPECT_EQ(used.count(heal), 1u);
  EXPECT_EQ(used.count(blast), 0u);
  // The blast is not remembered in the heal's place: the entry is 0, not 701.
  EXPECT_EQ(kb::npc_ai_memory().remembered_skill[u->id], 0);
}

// ---- bad input ----

TEST(ComputerPlan, BadBoardsEndInAUnitThatStays) {
  {
    ChoiceBattle b({"xxx", "x x", "xxx"});
    kb::spots_t spots;
    b.context.spots = &spots;
    auto u = b.Computer({1, 1});
    // The spot spans the whole board, so its cells are the closed ones and the unit's own, none of
    // which gives a way to go.
    spots.insert(HotSpot(b.grid.battle, {0, 0, 3, 3}));
    b.Player({0, 0});
    const kb::npc_plan_t plan = kb::plan_unit(b.context, u, ChoiceBattle::All(u), kComputerSide);
    EXPECT_TRUE(plan.path.empty()) << "no free cell";
  }
  {
    ChoiceBattle b;
    kb::spots_t spots;
    b.context.spots = &spots;
    // Both coordinates are off the board, one too large and one negative, so a lookup by the
    // unit's own cell has to cope with either.
    auto u = b.Computer({20, -3});
    spots.insert(HotSpot(b.grid.battle, {2, 2, 3, 3}));
    b.Player({30, 30});
    const kb::npc_plan_t plan = kb::plan_unit(b.context, u, ChoiceBattle::All(u), kComputerSide);
    EXPECT_TRUE(plan.path.empty()) << "a unit outside the grid";
  }
  {
    ChoiceBattle b;
    // 65535 is the largest 16-bit value. The climb limit made from it must not wrap round to a
    // small or negative one, which would shut the unit in.
    auto u = b.Add({.at = {0, 0}, .group = 2, .computer = true, .jump = 65535});
    ChoiceBattle::Give(u, b.Skill({.id = 1, .use_type = 1, .kind_word = 0, .range = 2}), 1.0f);
    b.Player({6, 6});
    const kb::npc_plan_t plan = kb::plan_unit(b.context, u, ChoiceBattle::All(u), kComputerSide);
    EXPECT_FALSE(plan.path.empty()) << "a huge climb limit only climbs everything";
  }
  {
    ChoiceBattle b;
    auto u = b.Computer({0, 0});
    u->system = nullptr;
    // A unit without a system and no unit at all both give a plan with an empty path, so a caller
    // can read either as a unit that stays.
    EXPECT_TRUE(kb::plan_unit(b.context, u, ChoiceBattle::All(u), kComputerSide).path.empty());
    EXPECT_TRUE(kb::plan_unit(b.context, nullptr, {}, kComputerSide).path.empty());
  }
}

// ---- the generator ----

TEST(ComputerPlan, OnlyTheRoutesTieDrawsSpendTheGenerator) {
  ChoiceBattle b;
  kb::spots_t spots;
  b.context.spots = &spots;
  auto u = b.Add({.at = {0, 0}, .group = 2, .computer = true, .ground = 3});
  ChoiceBattle::Give(u, b.Skill({.id = 1, .use_type = 1, .kind_word = 0, .range = 2}), 1.0f);
  b.Player({5, 5});
  spots.insert(HotSpot(b.grid.battle, {6, 0, 7, 1}, 0));  // the player's, beyond reach: scored
  // A copy taken after the setup, so that only draws made by the plan itself are counted.
  const Random before = GlobalRandom();
  const kb::npc_plan_t plan = kb::plan_unit(b.context, u, ChoiceBattle::All(u), kComputerSide);
  // The spot is six steps away and the unit moves three, so the scores take it halfway along the
  // row.
  EXPECT_EQ(plan.path, (std::vector<grid_2>{{3, 0}}));
  // One route search, one draw among its equally cheap ways.
  EXPECT_TRUE(choice_test::SameState(GlobalRandom(), choice_test::After(before, 1)));
  // The check above is relative to the state before the plan. This one pins the exact words, so it
  // also fails if the state the battle starts from changes.
  EXPECT_TRUE(choice_test::SameState(GlobalRandom(), Random{0x5678, 0x9abc, 0xdef0, 0x0091fd76}));
}

}  // namespace
