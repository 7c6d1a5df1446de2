// The computer's target search: the filters of each skill kind, the threat
// flags with the enemies' reach after their move, the tie draw, self-centred
// and placing skills, and the condition tests.

#include "battle/turn/skill_targets.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/battle/turn/ChoiceFixture.h"

namespace {

using namespace choice_test;

// The count of a skill at a cell.
int32_t Count(const std::shared_ptr<kb::unit_t>& user, const kb::skill_record_t* skill, grid_2 cell,
              bool probe = false) {
  kb::npc_skill_choice_t record;
  record.skill = skill;
  kb::npc_target_map_t results;
  const int32_t n = kb::evaluate_target(user, record, cell, results, nullptr, probe);
  EXPECT_EQ(results.count(cell), 1u) << "every evaluated cell keeps its area";
  return n;
}

TEST(SkillTargets, KindTwoCountsOnlyTargetsStrictlyBelowTheLowLifeRatio) {
  ChoiceBattle b;
  auto user = b.Computer({0, 0});
  // Life is out of 10 here, so the two units sit on either side of the limit: 5.0 gives 0.5 and
  // 4.9 gives 0.49, and only a strict comparison tells them apart.
  auto half = b.Computer({2, 2}, 5.0f);
  auto below = b.Computer({4, 4}, 4.9f);
  const kb::skill_record_t* heal = b.Skill({.kind_word = 2, .mask = 0x10000000});  // its own side
  EXPECT_EQ(Count(user, heal, half->cell), 0) << "0.5 is not below 0.5";
  EXPECT_EQ(Count(user, heal, below->cell), 1);
  std::vector<kb::npc_skill_choice_t> one(1);
  one[0].skill = heal;
  ASSERT_TRUE(kb::find_targets(user, one, nullptr, false));
  EXPECT_EQ(one[0].target, below->cell);
}

TEST(SkillTargets, KindEightCountsUnitsThatMovedOrActedUnlessProbing) {
  ChoiceBattle b;
  auto user = b.Computer({0, 0});
  auto foe = b.Player({3, 3});
  const kb::skill_record_t* skill = b.Skill({.kind_word = 8});
  EXPECT_EQ(Count(user, skill, foe->cell), 0);
  EXPECT_EQ(Count(user, skill, foe->cell, true), 1) << "the probe counts every matching unit";
  b.grid.battle.moved.insert(foe->id);
  EXPECT_EQ(Count(user, skill, foe->cell), 1);
  // Cleared so that only `acted` holds the id; otherwise the last count could pass on the move
  // alone and say nothing of the second set.
  b.grid.battle.moved.clear();
  b.grid.battle.acted.insert(foe->id);
  EXPECT_EQ(Count(user, skill, foe->cell), 1);
}

TEST(SkillTargets, KindNineCountsOtherSidesOnly) {
  ChoiceBattle b;
  auto user = b.Computer({0, 0});
  auto friendUnit = b.Computer({2, 2});
  auto foe = b.Player({3, 3});
  // The mask admits both sides: the filter table below counts a computer's unit for a computer
  // user under the same 0xffff. The 0 for the friend therefore comes from kind 9.
  const kb::skill_record_t* skill = b.Skill({.kind_word = 9, .mask = 0xffff});
  EXPECT_EQ(Count(user, skill, friendUnit->cell), 0);
  EXPECT_EQ(Count(user, skill, foe->cell), 1);
}

struct FilterCase {
  const char* name;
  uint32_t flags_a;
  uint32_t flags_b;
  // The target's life. 0.5 already stands for a fallen unit though it is above zero, so a test for
  // exactly zero life would fail the rows that use it.
  float life;
  bool guarded;
  bool on_user;
  int32_t count;
};

TEST(SkillTargets, TheMaskLifeSelfAndGuardFilters) {
  const FilterCase cases[] = {
      {"a living target", 0, 0, 10.0f, false, false, 1},
      {"a fallen target", 0, 0, 0.5f, false, false, 0},
      {"fallen targets wanted, a living one", 0x80000, 0, 10.0f, false, false, 0},
      {"fallen targets wanted, a fallen one", 0x80000, 0, 0.5f, false, false, 1},
      {"not on itself", 0x8000, 0, 10.0f, false, true, 0},
      {"not on itself unless self-centred", 0x8000 | 0x10, 0, 10.0f, false, true, 1},
      {"guarded targets only, unguarded", 0, 0x10000, 10.0f, false, false, 0},
      {"guarded targets only, guarded", 0, 0x10000, 10.0f, true, false, 1},
  };
  for (const FilterCase& c : cases) {
    ChoiceBattle b;
    auto user = b.Computer({0, 0}, c.on_user ? c.life : 10.0f);
    // In a row aimed at the user, `target` is the same unit, so the row's life goes to the user
    // and nobody stands at (3, 3). In the others the user keeps 10.
    auto target = c.on_user ? user : b.Computer({3, 3}, c.life);
    if (c.guarded) testkit::BattleGrid::GiveCondition(*target, kb::guard_condition, 1.0f);
    const kb::skill_record_t* skill = b.Skill({.mask = 0xffff, .flags_a = c.flags_a, .flags_b = c.flags_b});
    EXPECT_EQ(Count(user, skill, target->cell), c.count) << c.name;
  }
}

TEST(SkillTargets, AModeValueDropsThePlayerGroupsWhenTheSkillAsks) {
  ChoiceBattle b;
  auto user = b.Computer({0, 0});
  auto foe = b.Player({3, 3});
  const kb::skill_record_t* skill = b.Skill({.mask = 0xffff, .flags_b = 0x400});
  EXPECT_EQ(Count(user, skill, foe->cell), 1);
  b.grid.battle.mode_value = 1;
  EXPECT_EQ(Count(user, skill, foe->cell), 0);
}

// The threat flags: an ally of the user next to an enemy (inside the enemy's reach) and one far
// away; the enemy walks one cell and strikes its neighbours.
class ThreatBattle : public ::testing::Test {
 protected:
  void SetUp() override {
    user = b.Computer({0, 0});
    // Distances along the grid from the enemy at (6, 3) decide these tests: `near` is 1 cell off,
    // `far` is 6 + 3 = 9. A step of 1 and a strike of 1 cover 2 cells, so only the first lies
    // inside the enemy's reach.
    near = b.Computer({5, 3});
    far = b.Computer({0, 6});
    enemy = b.Add({.at = {6, 3}, .computer = true, .ground = 1});  // group 0, acting as the computer does
    ChoiceBattle::Give(enemy, b.Skill({.id = 1, .use_type = 1, .mask = 0xffff, .range = 2}), 1.0f);
  }
  int32_t CountWith(uint32_t flags, const std::shared_ptr<kb::unit_t>& t) {
    // The threat flags share one word with the kind, so they are or-ed onto kind 6. Each caller
    // also counts with other flags or another target, which shows what the flag alone changes.
    return Count(user, b.Skill({.kind_word = 6 | flags, .mask = 0x10000000}), t->cell);
  }
  ChoiceBattle b;
  std::shared_ptr<kb::unit_t> user, near, far, enemy;
};

TEST_F(ThreatBattle, OutsideReachSkipsATargetTheEnemyCanStrikeAfterItsMove) {
  EXPECT_EQ(CountWith(0, near), 1);
  EXPECT_EQ(CountWith(0x800, near), 0);
  EXPECT_EQ(CountWith(0x800, far), 1);
}

TEST_F(ThreatBattle, TheReachCountsTheEnemysMoveFirst) {
  // Two cells from the enemy: struck only once it has stepped to (6, 2).
  auto afterMove = b.Computer({6, 1});
  EXPECT_EQ(CountWith(0, afterMove), 1);
  // A reach measured from where the enemy stands now would cover distance 1 only and turn both
  // flagged results round: 1 for 0x800 and 0 for 0x400.
  EXPECT_EQ(CountWith(0x800, afterMove), 0);
  EXPECT_EQ(CountWith(0x400, afterMove), 1);
}

TEST_F(ThreatBattle, InsideReachWantsOne) {
  EXPECT_EQ(CountWith(0x400, near), 1);
  EXPECT_EQ(CountWith(0x400, far), 0);
}

TEST_F(ThreatBattle, TheTargetsOwnReachLooksForAnEnemy) {
  // The allies strike their neighbours after a move of four.
  ChoiceBattle::Give(near, b.Skill({.id = 2, .use_type = 1, .mask = 0xffff, .range = 2}), 1.0f);
  ChoiceBattle::Give(far, b.Skill({.id = 3, .use_type = 1, .mask = 0xffff, .range = 2}), 1.0f);
  // These flags look the other way: the reach is the target's own, and 0x1000 wants an enemy in
  // it, 0x2000 none. `far` covers 4 + 1 = 5 cells against a distance of 9.
  EXPECT_EQ(CountWith(0x1000, near), 1) << "the enemy stands beside it";
  EXPECT_EQ(CountWith(0x2000, near), 0);
  EXPECT_EQ(CountWith(0x1000, far), 0) << "too far to reach the enemy";
  EXPECT_EQ(CountWith(0x2000, far), 1);
}

TEST_F(ThreatBattle, ThereachOfEachUnitIsKeptForTheDecision) {
  kb::npc_reach_cache_t cache;
  const std::vector<grid_2>& first = cache.reach(enemy);
  EXPECT_TRUE(std::binary_search(first.begin(), first.end(), near->cell));
  EXPECT_FALSE(std::binary_search(first.begin(), first.end(), far->cell));
  // Equal addresses show that the second call hands out the stored list and not an equal copy.
  // `first` is read again at the end, after `far` was asked for, so a stored list must stay in
  // place while the cache grows.
  EXPECT_EQ(&cache.reach(enemy), &first) << "computed once";
  EXPECT_TRUE(cache.reach(far).empty()) << "no default action, no reach";
  const std::vector<grid_2>& others = cache.others_reach(b.grid.battle, 2);
  EXPECT_EQ(others, first) << "the computer side's enemies: the one player unit";
}

// ---- the search ----

TEST(SkillTargets, TiesSpendOneDrawAndNoTargetNone) {
  ChoiceBattle b;
  auto user = b.Computer({0, 0});
  const kb::skill_record_t* skill = b.Skill({});
  std::vector<kb::npc_skill_choice_t> list(1);
  list[0].skill = skill;
  Random before = GlobalRandom();
  EXPECT_FALSE(kb::find_targets(user, list, nullptr, false));
  EXPECT_TRUE(list.empty()) << "a record without a target is dropped";
  EXPECT_TRUE(SameState(GlobalRandom(), before)) << "no tie list, no draw";

  b.Player({4, 1});
  b.Player({2, 5});
  list.assign(1, kb::npc_skill_choice_t{});
  list[0].skill = skill;
  before = GlobalRandom();
  ASSERT_TRUE(kb::find_targets(user, list, nullptr, false));
  const std::vector<grid_2> ties{{4, 1}, {2, 5}};  // in the range's order
  // Both cells count 1, so they tie, and the one draw picks by the remainder of `w`: even gives
  // (4, 1), odd gives (2, 5). Visiting the cells in another order would change the choice for the
  // same random state.
  EXPECT_EQ(list[0].target, ties[After(before, 1).w % 2]);
  EXPECT_TRUE(SameState(GlobalRandom(), After(before, 1)));
  EXPECT_EQ(list[0].covered, (std::vector<grid_2>{list[0].target}));
  EXPECT_TRUE(std::is_sorted(list[0].extra_cells.begin(), list[0].extra_cells.end()));
  EXPECT_TRUE(std::binary_search(list[0].extra_cells.begin(), list[0].extra_cells.end(), grid_2{4, 1}));
}

TEST(SkillTargets, TheHighestCountWins) {
  ChoiceBattle b;
  auto user = b.Computer({0, 0});
  b.Player({5, 1});
  b.Player({2, 4});
  b.Player({3, 4});
  const kb::skill_record_t* skill = b.Skill({.area = 2});  // the cell and its four neighbours
  std::vector<kb::npc_skill_choice_t> list(1);
  list[0].skill = skill;
  ASSERT_TRUE(kb::find_targets(user, list, nullptr, false));
  // Centred on (2, 4) or (3, 4) the area covers both neighbouring players and counts 2; a cell
  // elsewhere reaches 1 at best, as (5, 1) does. The two best cells tie, hence either is accepted.
  EXPECT_TRUE(list[0].target == (grid_2{2, 4}) || list[0].target == (grid_2{3, 4}));
}

TEST(SkillTargets, ASelfCentredSkillIsEvaluatedAtTheUsersCellWithoutMinion) {
  ChoiceBattle b;
  auto user = b.Computer({3, 3});
  b.Player({3, 4});
  // Places on the free ground around the user; with the minion (which has no records) it
  // would count nothing.
  const kb::skill_record_t* skill = b.Skill({.range = 3, .area = 2, .flags_a = 0x80000000u | 0x10});
  kb::element_cursor_t none(nullptr);
  const kb::stage_t::minion_t minion(none);
  std::vector<kb::npc_skill_choice_t> list(1);
  list[0].skill = skill;
  const Random before = GlobalRandom();
  ASSERT_TRUE(kb::find_targets(user, list, &minion, false));
  EXPECT_EQ(list[0].target, user->cell);
  EXPECT_TRUE(SameState(GlobalRandom(), before)) << "no tie draw";
}

TEST(SkillTargets, PlacingCountsFreeGroundAndCellsTheMinionCanEnter) {
  ChoiceBattle b({"       ", "  w#x  ", "       ", "       ", "       ", "       ", "       "});
  auto user = b.Computer({3, 0});
  b.Player({2, 0});
  const kb::skill_record_t* skill = b.Skill({.area = 3, .flags_a = 0x80000000u});
  // The area round (3, 1): ground (3, 0) holds the user, (2, 0) a player; free are (2, 1) water,
  // (3, 1) '#', (4, 1) closed, (1, 1), (5, 1), (3, 2), (2, 2), (4, 2), (3, 3) and (4, 0).
  kb::npc_skill_choice_t record;
  record.skill = skill;
  kb::npc_target_map_t results;
  // Indexing creates the entry before the call; evaluate_target has to fill that same entry in
  // place for the reference to show the area afterwards.
  const std::vector<grid_2>& area = results[grid_2{3, 1}].covered;
  const int32_t n = kb::evaluate_target(user, record, {3, 1}, results, nullptr, false);
  int32_t expected = 0;
  // Counted over the evaluated area itself, so the test checks which cells count and not the
  // area's shape. The user, the player, the water and the closed cell are left out, '#' stays in:
  // of the 12 cells listed above, 8 remain.
  for (const grid_2& c : area)
    if (!(c == grid_2{3, 0}) && !(c == grid_2{2, 0}) && !(c == grid_2{2, 1}) && !(c == grid_2{4, 1})) ++expected;
  EXPECT_EQ(n, expected);
  EXPECT_GT(n, 0);
}

// ---- the condition tests ----

struct ConditionCase {
  const char* name;
  // Negative values stand for groups: -2 for every ailment, -1 for the ids 2 and 3. A positive
  // value is one condition id, and 0 names none, so both tests answer false.
  int32_t parameter;
  std::vector<int32_t> held;
  bool cures;  // type 66 with a zero value
  // Not the opposite of `cures`: in a group one held member is enough to cure and one missing
  // member is enough to lack. With -1 and only 3 held both are true; with 2 and 3 held only
  // `cures` is.
  bool lacks;  // type 65
};

TEST(SkillTargets, CuresAndLacksReadTheConditionParameter) {
  const ConditionCase cases[] = {
      {"every ailment, one held", -2, {7}, true, true},
      {"every ailment, none held", -2, {}, false, true},
      {"the two states, one held", -1, {3}, true, true},
      {"the two states, both held", -1, {2, 3}, true, false},
      {"an id held", 9, {9}, true, false},
      {"an id not held", 9, {8}, false, true},
      {"no condition", 0, {5}, false, false},
  };
  for (const ConditionCase& c : cases) {
    ChoiceBattle b;
    auto unit = b.Computer({1, 1});
    for (int32_t id : c.held) testkit::BattleGrid::GiveCondition(*unit, id, 1.0f);
    b.Effect(800, 66, c.parameter, 0);
    b.Effect(801, 65, c.parameter, 0);
    EXPECT_EQ(kb::cures_own_condition(*b.Skill({.effects = 800}), *unit), c.cures) << c.name;
    EXPECT_EQ(kb::lacks_applied_condition(*b.Skill({.effects = 801}), *unit), c.lacks) << c.name;
  }
  ChoiceBattle b;
  auto unit = b.Computer({1, 1});
  testkit::BattleGrid::GiveCondition(*unit, 4, 1.0f);
  b.Effect(802, 66, 4, 0x10);  // takes from a group mask: not a cure of its own
  EXPECT_FALSE(kb::cures_own_condition(*b.Skill({.effects = 802}), *unit));
}

TEST(SkillTargets, RatiosOfAZeroMaximumNeverPass) {
  ChoiceBattle b;
  auto unit = b.Computer({1, 1}, 0.0f);
  unit->max_life = 0.0f;
  // A plain quotient would be 0 / 0 here, and the answer must be false. Once the maximum is 10, 0
  // / 10 is an ordinary low ratio and passes.
  unit->spirit = unit->max_spirit = 0.0f;
  EXPECT_FALSE(kb::low_life(*unit));
  EXPECT_FALSE(kb::low_spirit(*unit));
  unit->max_spirit = 10.0f;
  EXPECT_TRUE(kb::low_spirit(*unit));
}

TEST(SkillTargets, TheTunablesAreReadAgainForANewBattle) {
  ChoiceBattle b;
  auto unit = b.Computer({1, 1}, 6.0f);
  // 6 of 10 is 0.6, not below the present limit. This call comes before the config changes so that
  // the old limit is already held for the battle; 0.7 applies only after the counter moves on, and
  // 0.6 is below it.
  EXPECT_FALSE(kb::low_life(*unit));
  b.tables.config[76] = 0.7f;
  EXPECT_FALSE(kb::low_life(*unit)) << "kept for the battle";
  kestrin::advance_battle_counter();
  EXPECT_TRUE(kb::low_life(*unit));
}

}  // namespace
