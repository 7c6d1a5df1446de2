// The move area's cells on a 7 x 7 battle built in code: the move flags, the
// cells a unit can move to and the reach of its default attack beyond them.

#include "battle/turn/move_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "battle/system/unit.h"
#include "tests/testkit/BattleGrid.h"

namespace {

using kestrin::battle::grid_2;
using testkit::BattleGrid;
using testkit::GridSkill;
using testkit::GridUnitSetup;

const std::vector<std::string> kOpen(7, "       ");

// The cells at a Manhattan distance from a cell that lie on the 7 x 7 grid, sorted.
std::vector<grid_2> Ring(grid_2 c, int d) {
  std::vector<grid_2> out;
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x)
      if (std::abs(x - c.x) + std::abs(y - c.y) == d) out.push_back({x, y});
  return out;
}

// A computer unit whose default action is a skill of a range.
std::shared_ptr<kestrin::battle::unit_t> Attacker(BattleGrid& g, kestrin::battle::skill_record_t& skill,
                                                  GridUnitSetup setup, int32_t range) {
  GridSkill s;
  s.range = range;
  skill = s.Record();
  skill.kind = 1;  // a basic action
  setup.computer = true;
  auto u = g.Add(setup);
  u->actions.push_back({&skill, 0, 0});
  return u;
}

struct FlagsCase {
  const char* name;
  bool computer;
  uint32_t recordFlags;
  std::optional<float> passThrough;
  bool sage;
  int32_t flags;
};

TEST(MoveArea, MoveFlagsFromThePassThroughConditionAndFreePassage) {
  const FlagsCase cases[] = {
      {"a plain unit", false, 0, std::nullopt, false, 0},
      {"pass-through with a value", false, 0, 1.0f, false, 0x12},
      {"pass-through without a value", false, 0, 0.0f, false, 0},
      {"pass-through whose value is not a number", false, 0, std::nanf(""), false, 0},
      {"a computer unit with the sage bit", true, 0x10, std::nullopt, false, 0x20},
      {"its race has a sage here", true, 0x10, std::nullopt, true, 0},
      {"both", true, 0x10, 2.0f, false, 0x32},
      {"a player unit never has free passage", false, 0x10, std::nullopt, false, 0},
  };
  for (const FlagsCase& c : cases) {
    BattleGrid g(kOpen);
    auto u = g.Add({.at = {3, 3}, .computer = c.computer, .record_flags = c.recordFlags});
    if (c.passThrough) BattleGrid::GiveCondition(*u, kestrin::battle::pass_through_condition, *c.passThrough);
    if (c.sage) g.battle.sage_set.insert(u->race);
    EXPECT_EQ(kestrin::battle::move_flags_for(*u), c.flags) << c.name;
  }
}

TEST(MoveArea, AttackFringeIsTheReachBeyondTheMoveCells) {
  BattleGrid g(kOpen);
  kestrin::battle::skill_record_t skill;
  auto u = Attacker(g, skill, {.at = {3, 3}, .ground = 2}, 2);  // two steps, then the neighbours
  const std::vector<grid_2> moves = kestrin::battle::move_cells(u);
  std::vector<grid_2> within2 = Ring({3, 3}, 0);
  for (int d = 1; d <= 2; ++d)
    for (const grid_2& c : Ring({3, 3}, d)) within2.push_back(c);
  std::sort(within2.begin(), within2.end());
  EXPECT_EQ(moves, within2);
  const std::vector<grid_2> fringe = kestrin::battle::attack_fringe(u, moves);
  EXPECT_EQ(fringe, Ring({3, 3}, 3));
  for (const grid_2& c : fringe) EXPECT_FALSE(std::binary_search(moves.begin(), moves.end(), c));
  EXPECT_FALSE(std::binary_search(fringe.begin(), fringe.end(), grid_2{3, 3}));
  // Without a default action there is no fringe.
  u->actions.clear();
  EXPECT_TRUE(kestrin::battle::attack_fringe(u, moves).empty());
}

TEST(MoveArea, PassThroughReachesCellsBehindEnemies) {
  BattleGrid g(kOpen);
  kestrin::battle::skill_record_t skill;
  auto u = Attacker(g, skill, {.at = {3, 3}, .group = 0, .ground = 2}, 2);
  for (grid_2 at : {grid_2{2, 3}, grid_2{4, 3}, grid_2{3, 2}, grid_2{3, 4}}) g.Add({.at = at, .group = 2});
  // Boxed in: only its own cell, and the fringe is the four enemies' cells.
  std::vector<grid_2> moves = kestrin::battle::move_cells(u);
  EXPECT_EQ(moves, (std::vector<grid_2>{{3, 3}}));
  EXPECT_EQ(kestrin::battle::attack_fringe(u, moves), Ring({3, 3}, 1));
  BattleGrid::GiveCondition(*u, kestrin::battle::pass_through_condition, 1.0f);
  EXPECT_EQ(kestrin::battle::move_flags_for(*u), 0x12);
  moves = kestrin::battle::move_cells(u);
  for (grid_2 behind : {grid_2{1, 3}, grid_2{5, 3}, grid_2{3, 1}, grid_2{3, 5}})
    EXPECT_TRUE(std::binary_search(moves.begin(), moves.end(), behind)) << behind.x << "," << behind.y;
  // The enemies' own cells are passed, never moved to; the fringe holds them no more.
  EXPECT_FALSE(std::binary_search(moves.begin(), moves.end(), grid_2{3, 4}));
  const std::vector<grid_2> fringe = kestrin::battle::attack_fringe(u, moves);
  EXPECT_TRUE(std::binary_search(fringe.begin(), fringe.end(), grid_2{3, 4}));
  for (const grid_2& c : fringe) EXPECT_FALSE(std::binary_search(moves.begin(), moves.end(), c));
}

TEST(MoveArea, TheDeveloperSwitchOpensTheWholeGridToGroupZeroOnly) {
  BattleGrid g(kOpen);
  auto player = g.Add({.at = {0, 0}, .group = 0, .ground = 1});
  auto enemy = g.Add({.at = {6, 6}, .group = 2, .ground = 1});
  EXPECT_EQ(kestrin::battle::move_cells(player).size(), 3u);
  g.battle.developer_switch = true;
  // Every cell but the enemy's: its own and the 47 free ones.
  EXPECT_EQ(kestrin::battle::move_cells(player).size(), 48u);
  EXPECT_EQ(kestrin::battle::move_cells(enemy).size(), 3u);
}

TEST(MoveArea, NoBattleGridNoCells) {
  BattleGrid g(kOpen);
  auto u = g.Add({.at = {3, 3}});
  g.battle.collision.reset();
  EXPECT_TRUE(kestrin::battle::unit_move_range(u).empty());
  EXPECT_EQ(kestrin::battle::move_cells(u), (std::vector<grid_2>{{3, 3}}));
  EXPECT_TRUE(kestrin::battle::move_cells(nullptr).empty());
  EXPECT_TRUE(kestrin::battle::attack_fringe(nullptr, {}).empty());
}

}  // namespace
