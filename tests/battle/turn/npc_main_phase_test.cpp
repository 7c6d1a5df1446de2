// The computer main phase on a small battle: which unit acts, turns to reach a cell, the turn's
// range cache, the decision loop's pushes and the move phase's start.

#include "battle/turn/npc_main_phase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "battle/system/collision.h"
#include "battle/system/npc_memory.h"
#include "battle/system/spot.h"
#include "battle/system/system.h"
#include "battle/turn/computer_plan.h"
#include "battle/turn/crt_rand.h"
#include "battle/turn/move_area.h"
#include "tests/battle/turn/ChoiceFixture.h"
#include "tests/battle/turn/PlanFixture.h"

namespace {

namespace kb = kestrin::battle;
using choice_test::ChoiceBattle;
using kb::grid_2;

constexpr int32_t kComputerSide = 0xfffc;

class NpcMainPhase : public ::testing::Test {
 protected:
  NpcMainPhase() : phase(std::make_shared<kb::npc_main_phase_t>(kb::phase_args_t{nullptr, kComputerSide})) {
    phase->board = &b.grid.battle;
    b.grid.battle.computer_turn = 3;
  }
  ~NpcMainPhase() override { kb::set_npc_unit_policy(nullptr); }

  /// A computer unit with a body, entered before this turn.
  std::shared_ptr<kb::unit_t> Monster(grid_2 at, uint32_t entered = 1) {
    auto u = b.Add({.at = at, .group = 2, .computer = true, .body_height = 1.0f});
    u->appear_turn = entered;
    return u;
  }

  ChoiceBattle b;
  std::shared_ptr<kb::npc_main_phase_t> phase;
};

TEST_F(NpcMainPhase, TurnsToReachSplitTheCostByTheBudgetAndAUnitThatCannotMoveReachesOnlyItsCell) {
  auto u = Monster({0, 3});
  kb::collision_t& c = *b.grid.battle.collision;
  const int32_t flags = kb::move_flags_for(*u);
  const std::vector<kb::move_cell_t> whole = c.move_range(u->grid_view(), flags | kb::move_flag::unlimited);
  const int32_t budget = c.move_budget(u->grid_view(), flags).budget;
  ASSERT_GT(budget, 0);
  const int32_t own = kb::range_entry(whole, {0, 3})->remaining;
  struct Case {
    grid_2 cell;
    int32_t budget;
    int32_t turns;
  };
  const int32_t far_cost = own - kb::range_entry(whole, {6, 3})->remaining;
  for (const Case& k : std::vector<Case>{{{0, 3}, budget, 1},
                                         {{1, 3}, budget, 1},
                                         {{6, 3}, budget, (far_cost - 1) / budget + 1},
                                         {{6, 3}, 1, far_cost},
                                         {{7, 3}, budget, kb::npc_turn::unreachable},
                                         {{-1, 3}, budget, kb::npc_turn::unreachable},
                                         // A unit that cannot move: its own cell alone.
                                         {{0, 3}, 0, 1},
                                         {{1, 3}, 0, kb::npc_turn::unreachable},
                                         {{1, 3}, -2, kb::npc_turn::unreachable}})
    EXPECT_EQ(kb::turns_to_reach(*u, whole, k.budget, k.cell), k.turns)
        << k.cell.x << "," << k.cell.y << " budget " << k.budget;
}

TEST_F(NpcMainPhase, UnitsThatEnteredThisTurnActFirstAndAUnitThatJustMovedActsNext) {
  auto old = Monster({0, 0}, 1);
  auto fresh = Monster({6, 6}, 3);
  b.Player({3, 3});
  EXPECT_EQ(phase->pick_acting_unit(nullptr).unit, fresh) << "entered on turn 3, the computer's turn";

  // The older unit moved and may still act: it goes before the one that entered.
  b.grid.battle.moved.insert(old->id);
  kb::npc_ai_memory().current_unit = old;
  const kb::npc_candidate_t again = phase->pick_acting_unit(nullptr);
  EXPECT_EQ(again.unit, old);
  EXPECT_FALSE(again.flags[0]);
  EXPECT_TRUE(again.flags[1]);

  // Excluded units are left out; with every unit excluded nobody is picked.
  kb::npc_ai_memory().current_unit.reset();
  std::vector<std::shared_ptr<kb::unit_t>> excluded{fresh};
  EXPECT_EQ(phase->pick_acting_unit(&excluded).unit, old);
  excluded.push_back(old);
  std::sort(excluded.begin(), excluded.end());
  EXPECT_FALSE(phase->pick_acting_unit(&excluded).unit);
}

TEST_F(NpcMainPhase, UnitsWithoutTheirAiSwitchOrDownAreNeverPickedAndThePolicyChoosesWhoIs) {
  auto off = Monster({0, 0});
  static_cast<kb::npc_unit_t&>(*off).ai_enabled = 0;
  Monster({6, 0}, 1)->life = 0.5f;
  auto player = b.Player({3, 3});
  EXPECT_FALSE(phase->pick_acting_unit(nullptr).unit);
  EXPECT_EQ(phase->decide(), 0);
  EXPECT_TRUE(phase->children.empty()) << "nothing to push: the turn ends";

  // A policy may hand the computer another side's units (with the phase's mask for that side).
  kb::set_npc_unit_policy([](const kb::unit_t& u) { return u.group == 0; });
  auto pc_phase = std::make_shared<kb::npc_main_phase_t>(kb::phase_args_t{nullptr, 1});
  pc_phase->board = &b.grid.battle;
  EXPECT_EQ(pc_phase->pick_acting_unit(nullptr).unit, player);
}

TEST_F(NpcMainPhase, TheNearestUnitToTheEnemyActsFirstWhenNoneIsBesideOne) {
  auto near = Monster({2, 0});
  auto far = Monster({6, 0});
  b.Player({0, 6});
  // Give neither a default action, so the attack fringe finds nobody either.
  EXPECT_EQ(phase->order_candidates({ChoiceBattle::All(far), ChoiceBattle::All(near)}).unit, near);
  auto beside = Monster({1, 6});
  EXPECT_EQ(phase->order_candidates({ChoiceBattle::All(near), ChoiceBattle::All(beside)}).unit, beside)
      << "a unit beside an enemy goes before a nearer search";
}

TEST_F(NpcMainPhase, TheNearestOfManySearchesOnlyUnitsThatCouldBeNearestAndFindsTheNearest) {
  // Monsters spread over the grid, none beside the player nor with an attack: the pick falls to
  // nearness, the most a unit has left at a cell beside the player.
  const grid_2 player{0, 6};
  b.Player(player);
  std::vector<std::shared_ptr<kb::unit_t>> monsters;
  for (const grid_2 at : {grid_2{7, 0}, grid_2{5, 1}, grid_2{3, 3}, grid_2{7, 7}, grid_2{6, 4}, grid_2{4, 6},
                          grid_2{2, 0}, grid_2{7, 3}})
    monsters.push_back(Monster(at));
  std::vector<kb::npc_candidate_t> candidates;
  for (const auto& m : monsters) candidates.push_back(ChoiceBattle::All(m));
  const std::shared_ptr<kb::unit_t> picked = phase->order_candidates(candidates).unit;
  ASSERT_TRUE(picked);
  EXPECT_LT(phase->ranges.searches, monsters.size()) << "units too far to be nearest are never searched";

  kb::collision_t& c = *b.grid.battle.collision;
  auto nearness = [&](const std::shared_ptr<kb::unit_t>& u) {
    const std::vector<kb::move_cell_t> whole =
        c.move_range(u->grid_view(), kb::move_flags_for(*u) | kb::move_flag::unlimited);
    float best = kb::npc_turn::no_nearness;
    for (const grid_2 d : {grid_2{0, 0}, grid_2{1, 0}, grid_2{-1, 0}, grid_2{0, 1}, grid_2{0, -1}}) {
      const kb::move_cell_t* e = kb::range_entry(whole, {player.x + d.x, player.y + d.y});
      if (e && e->remaining >= 0) best = std::max(best, static_cast<float>(e->remaining));
    }
    return best;
  };
  float most = kb::npc_turn::no_nearness;
  for (const auto& m : monsters) most = std::max(most, nearness(m));
  EXPECT_EQ(nearness(picked), most) << "picked " << picked->cell.x << "," << picked->cell.y;
}

// Equally near units are ranked in the order the `rand` shuffle leaves them: the first of them in
// that order acts, whichever it is in the candidate list.
TEST_F(NpcMainPhase, OfEquallyNearUnitsTheFirstInTheShuffledOrderActs) {
  const grid_2 player{0, 6};
  b.Player(player);
  const std::vector<std::shared_ptr<kb::unit_t>> tied{Monster({3, 6}), Monster({0, 3}), Monster({2, 5})};
  const auto farther = Monster({7, 0});
  std::vector<kb::npc_candidate_t> candidates;
  for (const auto& m : {tied[0], farther, tied[1], tied[2]}) candidates.push_back(ChoiceBattle::All(m));

  kb::collision_t& c = *b.grid.battle.collision;
  auto steps_left = [&](const std::shared_ptr<kb::unit_t>& u) {
    const std::vector<kb::move_cell_t> whole =
        c.move_range(u->grid_view(), kb::move_flags_for(*u) | kb::move_flag::unlimited);
    int32_t most = -1;
    for (const grid_2 d : {grid_2{0, 0}, grid_2{1, 0}, grid_2{-1, 0}, grid_2{0, 1}, grid_2{0, -1}})
      if (const kb::move_cell_t* e = kb::range_entry(whole, {player.x + d.x, player.y + d.y}))
        most = std::max(most, e->remaining);
    return most;
  };
  ASSERT_EQ(steps_left(tied[0]), steps_left(tied[1]));
  ASSERT_EQ(steps_left(tied[0]), steps_left(tied[2]));

  const uint32_t saved = kb::crt_rand().state;
  std::set<std::shared_ptr<kb::unit_t>> winners;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    kb::crt_rand().state = seed;
    std::vector<std::shared_ptr<kb::unit_t>> shuffled;
    for (const auto& k : candidates) shuffled.push_back(k.unit);
    kb::crt_rand_t copy;
    copy.state = seed;
    kb::shuffle_with_crt_rand(shuffled, copy);
    const auto expected = *std::find_if(shuffled.begin(), shuffled.end(), [&](const auto& u) { return u != farther; });
    const std::shared_ptr<kb::unit_t> picked = phase->order_candidates(candidates).unit;
    EXPECT_EQ(picked, expected) << "seed " << seed;
    winners.insert(picked);
  }
  EXPECT_GT(winners.size(), 1u) << "the seeds give more than one order";
  kb::crt_rand().state = saved;
}

// Of the units that reach an open hot spot this turn, the one farthest from the enemy takes it first, and
// the nearer one stays to face the enemy; either order of the list gives the same pick.
TEST_F(NpcMainPhase, TheUnitFarthestFromTheEnemyTakesTheHotSpot) {
  b.Player({0, 6});
  kb::spots_t spots;
  phase->view = std::make_shared<kb::npc_battle_t>();
  phase->view->spots = &spots;
  spots.insert(plan_test::HotSpot(b.grid.battle, {4, 3, 5, 4}));
  auto nearer = Monster({4, 4});
  auto farther = Monster({4, 2});
  EXPECT_EQ(phase->order_candidates({ChoiceBattle::All(nearer), ChoiceBattle::All(farther)}).unit, farther);
  EXPECT_EQ(phase->order_candidates({ChoiceBattle::All(farther), ChoiceBattle::All(nearer)}).unit, farther);
}

TEST_F(NpcMainPhase, TheTurnsRangesAreSearchedOnceUntilTheUnitsChange) {
  auto u = Monster({2, 2});
  const int32_t flags = kb::move_flags_for(*u);
  const std::vector<kb::move_cell_t> first = phase->ranges.whole_range(u, flags);
  const std::vector<kb::move_cell_t> second = phase->ranges.whole_range(u, flags);
  EXPECT_EQ(phase->ranges.searches, 1u);
  ASSERT_EQ(first.size(), second.size());
  const std::vector<kb::move_cell_t> fresh =
      b.grid.battle.collision->move_range(u->grid_view(), flags | kb::move_flag::unlimited);
  ASSERT_EQ(first.size(), fresh.size());
  for (size_t i = 0; i < fresh.size(); ++i) EXPECT_EQ(first[i].remaining, fresh[i].remaining) << i;
  // An action or a finished walk moves the stamp on; while everyone stands as before the kept
  // range still holds.
  auto other = Monster({4, 4});
  b.grid.battle.collision->advance_units_stamp();
  phase->ranges.whole_range(u, flags);
  EXPECT_EQ(phase->ranges.searches, 2u) << "a unit joined: searched again";
  b.grid.battle.collision->advance_units_stamp();
  phase->ranges.whole_range(u, flags);
  EXPECT_EQ(phase->ranges.searches, 2u) << "nobody moved";
  other->cell = {4, 5};
  b.grid.battle.collision->advance_units_stamp();
  const std::vector<kb::move_cell_t>& moved = phase->ranges.whole_range(u, flags);
  EXPECT_EQ(phase->ranges.searches, 3u) << "a unit moved: searched again";
  const std::vector<kb::move_cell_t> now =
      b.grid.battle.collision->move_range(u->grid_view(), flags | kb::move_flag::unlimited);
  ASSERT_EQ(moved.size(), now.size());
  for (size_t i = 0; i < now.size(); ++i) EXPECT_EQ(moved[i].remaining, now[i].remaining) << i;
  other->life = 0.0f;
  b.grid.battle.collision->advance_units_stamp();
  phase->ranges.whole_range(u, flags);
  EXPECT_EQ(phase->ranges.searches, 4u) << "a unit fell: searched again";
}

TEST_F(NpcMainPhase, AUnitWithAPathIsMovedAndRecordedAndAUnitWithoutABodyDoesNothing) {
  auto bodiless = b.Add({.at = {6, 6}, .group = 2, .computer = true});
  bodiless->appear_turn = 3;
  b.Player({0, 0});
  EXPECT_EQ(phase->decide(), 0);
  EXPECT_TRUE(phase->children.empty()) << "the only unit has no body";
  EXPECT_TRUE(b.grid.battle.moved.empty());

  // An open hot spot in reach draws it.
  kb::spots_t spots;
  phase->view = std::make_shared<kb::npc_battle_t>();
  phase->view->spots = &spots;
  spots.insert(plan_test::HotSpot(b.grid.battle, {4, 0, 5, 1}));
  auto walker = Monster({6, 0}, 3);
  phase->decide();
  ASSERT_EQ(phase->children.size(), 1u);
  auto move = std::dynamic_pointer_cast<kb::npc_move_phase_t>(phase->children.front());
  ASSERT_TRUE(move);
  EXPECT_EQ(move->unit.lock(), walker);
  EXPECT_EQ(b.grid.battle.moved.count(walker->id), 1u);
  EXPECT_EQ(kb::npc_ai_memory().current_unit.lock(), walker);
  EXPECT_EQ(kb::npc_ai_memory().counters[walker->id].moves, 1);
  EXPECT_NE(walker->puppet()->position.x, 0.0f) << "the body walked (bodies without time stand at the end)";
}

TEST_F(NpcMainPhase, AMovePhaseWithoutAPathOrABodyIsDropped) {
  auto u = Monster({2, 2});
  kb::npc_move_args_t args;
  args.argument = kComputerSide;
  args.unit = u;
  EXPECT_FALSE(phase->push<kb::npc_move_phase_t>(args)) << "no path";
  args.path = {{2, 3}};
  args.unit = b.Add({.at = {4, 4}, .group = 2, .computer = true});
  EXPECT_FALSE(phase->push<kb::npc_move_phase_t>(args)) << "no body";
  args.unit = nullptr;
  EXPECT_FALSE(phase->push<kb::npc_move_phase_t>(args)) << "no unit";
  EXPECT_TRUE(phase->children.empty());
}

// A unit felled on its walk (a trap under its path) is neither placed where its body stopped nor
// reported: only a living unit takes its body's cell.
TEST_F(NpcMainPhase, AMovePhaseSettlesOnlyALivingUnit) {
  for (const bool lives : {true, false}) {
    SCOPED_TRACE(lives ? "lives" : "felled");
    auto u = Monster({2, 2});
    kb::npc_move_args_t args;
    args.argument = kComputerSide;
    args.unit = u;
    args.path = {{2, 3}};
    auto move = phase->push<kb::npc_move_phase_t>(args);
    ASSERT_TRUE(move);
    if (!lives) u->life = 0.0f;
    move->update(0.0, false, true);
    EXPECT_EQ(u->cell, lives ? grid_2(2, 3) : grid_2(2, 2));
    phase->children.clear();
    b.grid.battle.units.clear();
  }
}

TEST_F(NpcMainPhase, EachMainPhaseLoadsTheSeedTheLastOneSavedAndSavesAnother) {
  const Random saved = kb::npc_stored_seed();
  kb::npc_stored_seed() = Random{1, 2, 3, 4};
  kb::seed_npc_ai();
  EXPECT_TRUE(choice_test::SameState(GlobalRandom(), choice_test::After(Random{1, 2, 3, 4}, 40)));
  const Random next = kb::npc_stored_seed();
  EXPECT_FALSE(choice_test::SameState(next, Random{1, 2, 3, 4})) << "a fresh seed for the next phase";
  kb::seed_npc_ai();
  EXPECT_TRUE(choice_test::SameState(GlobalRandom(), choice_test::After(next, 40)));
  kb::npc_stored_seed() = saved;
}

}  // namespace

// A unit of race 920 or 925 that takes skill 732 or 743 blocks it until its side's next turn and
// marks it used; any other race or skill leaves both keys alone.
TEST(NpcMainPhaseAction, TheBlockingRacesSkillsSetTheirPerTurnKeys) {
  struct Case {
    int32_t race;
    int32_t skill;
    bool blocks;
  };
  const Case cases[] = {
      {920, 732, true}, {925, 743, true}, {920, 743, true}, {920, 600, false}, {921, 732, false}};
  for (const Case& c : cases) {
    ChoiceBattle b;
    b.grid.battle.computer_turn = 3;
    auto phase = std::make_shared<kb::npc_main_phase_t>(kb::phase_args_t{nullptr, kComputerSide});
    phase->board = &b.grid.battle;
    phase->view = std::make_shared<kb::npc_battle_t>();
    auto user = b.Add({.at = {3, 3}, .group = 2, .computer = true, .body_height = 1.0f});
    user->race = c.race;
    // Low on life: the blocking skills are open to it.
    user->life = 1.0f;
    b.Give(user, b.Skill({.id = c.skill}), 1.0f);
    b.Player({3, 4});
    // It has walked this turn: it acts.
    b.grid.battle.moved.insert(user->id);
    int32_t decided = 0;
    kb::set_npc_decision_observer([&decided](const kb::npc_decision_t& d) { decided = d.skill; });
    phase->decide();
    kb::set_npc_decision_observer(nullptr);
    EXPECT_EQ(decided, c.skill) << "race " << c.race;
    auto* npc = dynamic_cast<kb::npc_unit_t*>(user.get());
    ASSERT_NE(npc, nullptr);
    EXPECT_EQ(b.grid.battle.acted.count(user->id), 1u) << "race " << c.race << " skill " << c.skill;
    const auto key = [&](int32_t k) {
      auto it = npc->skill_uses.find(k);
      return it == npc->skill_uses.end() ? 0 : it->second;
    };
    EXPECT_EQ(key(kb::npc_special::key_blocked_until), c.blocks ? 4 : 0)
        << "race " << c.race << " skill " << c.skill;
    EXPECT_EQ(key(kb::npc_special::key_used_once), c.blocks ? 1 : 0)
        << "race " << c.race << " skill " << c.skill;
  }
}
