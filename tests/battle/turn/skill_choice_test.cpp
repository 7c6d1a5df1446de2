// The computer's skill choice: the candidates' filters, the summon gate, the
// roulette, the remembered skill, the specials of races 900, 920 and 925
// and the retries, under generators set to known states.

#include "battle/turn/skill_choice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "battle/system/element.h"
#include "battle/system/spot.h"
#include "battle/system/unitinf.h"
#include "tests/battle/turn/ChoiceFixture.h"

namespace {

using namespace choice_test;

// Projects candidates to their skill ids in list order, so the comparisons below check the order
// as well as the content. Each entry must have a skill, since the pointer is dereferenced
// unchecked.
std::vector<int32_t> Ids(const std::vector<kb::npc_skill_choice_t>& list) {
  std::vector<int32_t> out;
  for (const auto& c : list) out.push_back(c.skill->id);
  return out;
}

// ---- the roulette ----

struct RouletteCase {
  // The draw, from 0 up to but not including 1, that npc_roulette scales by the sum of the
  // weights.
  float x;
  size_t pick;
};

// Each case sits next to a boundary. With x = 0.17, u is 1.02; taking off the first weight leaves
// 0.02, which is below 2, so index 1 wins. With x = 0.5, u is exactly 3 and leaves 2 at the second
// entry; 2 is not below 2, so a boundary belongs to the next entry.
TEST(SkillChoice, TheRouletteWalksTheWeights) {
  std::vector<kb::npc_skill_choice_t> list(3);
  list[0].weight = 1.0f;
  list[1].weight = 2.0f;
  list[2].weight = 3.0f;
  // u = 6x: below 1 the first, below 3 the second, else the third.
  const RouletteCase cases[] = {{0.0f, 0}, {0.16f, 0}, {0.17f, 1}, {0.49f, 1}, {0.5f, 2}, {0.99999994f, 2}};
  for (const RouletteCase& c : cases) EXPECT_EQ(kb::npc_roulette(list, c.x), c.pick) << "x = " << c.x;
}

// Pins the fallback when no weight exceeds the remainder. Half of infinity is still infinity, and
// zero times infinity is NaN, which fails every comparison, so both draws run off the end and must
// give the last valid index, not the list's size.
TEST(SkillChoice, ARouletteThatPassesEveryEntryTakesTheLast) {
  std::vector<kb::npc_skill_choice_t> list(2);
  list[0].weight = std::numeric_limits<float>::max();
  list[1].weight = std::numeric_limits<float>::max();  // the sum overflows to infinity
  EXPECT_EQ(kb::npc_roulette(list, 0.5f), 1u);
  EXPECT_EQ(kb::npc_roulette(list, 0.0f), 1u) << "0 x infinity is not a number";
}

// Recomputes the whole pick by hand and checks both generators. The C rand drives the shuffle and
// the global generator drives the roulette, so an extra or missing draw in either shows up in the
// state checks at the end.
TEST(SkillChoice, TheRoulettePicksAfterTheRandShuffleWithTheGlobalDraw) {
  ChoiceBattle b;
  auto user = b.Computer({0, 0});
  b.Player({6, 6});
  for (int i = 0; i < 3; ++i) b.Give(user, b.Skill({.id = 601 + i}), static_cast<float>(i + 1));
  // The shuffle from rand state 1: i = 1 swaps with 41 % 2, i = 2 with 18467 % 3.
  std::vector<int32_t> order{601, 602, 603};
  // 41 % 2 is 1 and 18467 % 3 is 2, so both swaps exchange an entry with itself: the order stays
  // 601, 602, 603 and the weights 1, 2, 3.
  std::swap(order[1], order[41 % 2]);
  std::swap(order[2], order[18467 % 3]);
  std::vector<float> weights;
  for (int32_t id : order) weights.push_back(static_cast<float>(id - 600));
  const Random before = GlobalRandom();
  // The top 24 bits of w times 2^-24 give a float in [0, 1) without rounding. The value is worked
  // out from the saved state, so the global generator has not moved when choose_skill runs.
  const float x = static_cast<float>(After(before, 1).w >> 8) * (1.0f / 16777216.0f);
  float u = x * (weights[0] + weights[1] + weights[2]);
  // Starts at the last index to mirror the roulette's own fallback when no weight exceeds u.
  size_t expected = 2;
  for (size_t i = 0; i < 3; ++i) {
    if (weights[i] > u) {
      expected = i;
      break;
    }
    u -= weights[i];
  }
  const kb::npc_skill_choice_t choice = kb::choose_skill(b.context, user, b.All(user), {}, 0, false);
  ASSERT_TRUE(choice.chosen());
  EXPECT_EQ(choice.skill->id, order[expected]);
  EXPECT_EQ(choice.target, (grid_2{6, 6}));
  EXPECT_TRUE(SameState(GlobalRandom(), After(before, 2))) << "the roulette's draw and one tie draw";
  // Three entries need two rand draws, one each for i = 1 and i = 2; a default-constructed
  // generator stepped twice gives the expected state.
  EXPECT_EQ(kb::crt_rand().state, [] {
    kb::crt_rand_t r;
    r.next();
    r.next();
    return r.state;
  }());
}

// ---- the candidates ----

TEST(SkillChoice, WeightsOfZeroOrNotANumberGiveNoCandidate) {
  ChoiceBattle b;
  auto user = b.Computer({0, 0});
  b.Player({3, 3});
  b.Give(user, b.Skill({.id = 601}), 0.0f);
  b.Give(user, b.Skill({.id = 602}), -1.0f);
  // NaN is neither above nor below zero, so the filter has to ask for a weight above zero; one
  // that only rejected weights of zero or less would let this entry through and spoil the
  // roulette's sum.
  b.Give(user, b.Skill({.id = 603}), std::nanf(""));
  EXPECT_TRUE(kb::skill_candidates(b.context, user, b.All(user), {}).empty());
  // With no candidates the choice must return before it draws, leaving both generators where they
  // were.
  const Random before = GlobalRandom();
  EXPECT_FALSE(kb::choose_skill(b.context, user, b.All(user), {}, 0, false).skill);
  EXPECT_TRUE(SameState(GlobalRandom(), before));
  EXPECT_EQ(kb::crt_rand().state, 1u) << "no shuffle of an empty list";
}

TEST(SkillChoice, AUsedSkillIsBlockedButABasicActionNever) {
  ChoiceBattle b;
  auto user = b.Computer({0, 0});
  const kb::skill_record_t* basic = b.Skill({.id = 601, .use_type = 1});
  const kb::skill_record_t* skill = b.Skill({.id = 602});
  const kb::skill_record_t* other = b.Skill({.id = 603});
  b.Give(user, basic, 1.0f);
  b.Give(user, skill, 1.0f);
  b.Give(user, other, 1.0f);
  // Both a basic action and a skill are marked as used, yet only 602 drops out: use_type 1 is
  // exempt from this filter. The set holds record pointers, not ids.
  const std::set<const kb::skill_record_t*> used{basic, skill};
  EXPECT_EQ(Ids(kb::skill_candidates(b.context, user, b.All(user), used)), (std::vector<int32_t>{601, 603}));
}

// One combination of the two command flags and the ids that should survive it, in the order they
// were given.
struct CommandFlagsCase {
  const char* name;
  bool basic_flag;
  bool skill_flag;
  std::vector<int32_t> ids;
};

TEST(SkillChoice, TheCommandFlagsGateEachUseType) {
  const CommandFlagsCase cases[] = {
      {"both", true, true, {601, 602}},
      {"basic actions only", true, false, {601}},
      {"skills only", false, true, {602}},
      {"neither", false, false, {}},
  };
  for (const CommandFlagsCase& c : cases) {
    ChoiceBattle b;
    auto user = b.Computer({0, 0});
    b.Give(user, b.Skill({.id = 601, .use_type = 1}), 1.0f);
    b.Give(user, b.Skill({.id = 602}), 1.0f);
    kb::npc_candidate_t candidate = b.All(user);
    // The flag index matches the use type: flags[1] rules the use_type 1 action 601, and flags[2]
    // rules 602, which keeps the default use type.
    candidate.flags[1] = c.basic_flag;
    candidate.flags[2] = c.skill_flag;
    EXPECT_EQ(Ids(kb::skill_candidates(b.context, user, candidate, {})), c.ids) << c.name;
  }
}

// Spirit 4.9 counts as 4, and a cost equal to that still passes. A negative cost is a percentage
// of the maximum, so -50 becomes 5 and is too dear, although the raw number is below any spirit.
TEST(SkillChoice, ASkillCostingMoreThanTheTruncatedSpiritIsDropped) {
  ChoiceBattle b;
  auto user = b.Computer({0, 0});
  user->spirit = 4.9f;
  b.Give(user, b.Skill({.id = 601, .cost = 4.0f}), 1.0f);
  b.Give(user, b.Skill({.id = 602, .cost = 5.0f}), 1.0f);
  b.Give(user, b.Skill({.id = 603, .cost = -50.0f}), 1.0f);  // half the maximum: 5
  const auto list = kb::skill_candidates(b.context, user, b.All(user), {});
  ASSERT_EQ(Ids(list), (std::vector<int32_t>{601}));
  // The candidate carries the resolved cost and a weak reference to its user, which has to be
  // locked before use.
  EXPECT_EQ(list[0].user.cost, 4.0f);
  EXPECT_EQ(list[0].user.user.lock(), user);
}

TEST(SkillChoice, Race900KeepsItsLowLifeSpecialUpToTheRatioAndOncePerTurn) {
  struct Case {
    const char* name;
    float life;
    // Goes into skill_uses under key 1. The special is blocked while this value is at least
    // computer_turn, which is 1 here: a stored 1 blocks it and a stored 0 does not.
    int32_t blocked_until;
    bool kept;
  };
  const Case cases[] = {
      {"exactly 0.6", 6.0f, 0, true},
      {"above 0.6", 6.01f, 0, false},
      {"used this turn", 3.0f, 1, false},
      {"used last turn", 3.0f, 0, true},
  };
  // The unit's maximum life is 10, so 6.0 is a ratio of exactly 0.6 and still qualifies, while
  // 6.01 is just over.
  for (const Case& c : cases) {
    ChoiceBattle b;
    b.grid.battle.computer_turn = 1;
    auto user = b.Computer({0, 0}, c.life);
    user->race = 900;
    static_cast<kb::npc_unit_t&>(*user).skill_uses[1] = c.blocked_until;
    b.Give(user, b.Skill({.id = 704}), 1.0f);
    EXPECT_EQ(kb::skill_candidates(b.context, user, b.All(user), {}).size(), c.kept ? 1u : 0u) << c.name;
  }
}

// Skills 732 and 743 share the single block under key 1. On turn 3 a stored 3 removes both and a
// stored 2 lets both back in, so the stored turn itself is still blocked.
TEST(SkillChoice, Races920And925KeepTheirSpecialsBlockedThroughTheStoredTurn) {
  for (int32_t race : {920, 925}) {
    ChoiceBattle b;
    b.grid.battle.computer_turn = 3;
    auto user = b.Computer({0, 0}, 5.0f);
    user->race = race;
    b.Give(user, b.Skill({.id = 732}), 1.0f);
    b.Give(user, b.Skill({.id = 743}), 1.0f);
    // Must be a reference: the edits below have to reach the unit that skill_candidates reads.
    auto& map = static_cast<kb::npc_unit_t&>(*user).skill_uses;
    map[1] = 3;
    EXPECT_TRUE(kb::skill_candidates(b.context, user, b.All(user), {}).empty()) << race;
    map[1] = 2;
    EXPECT_EQ(kb::skill_candidates(b.context, user, b.All(user), {}).size(), 2u) << race;
  }
}

// The two flags are opposites, so each case keeps exactly one skill. Side 2 is the computer unit's
// own; a spot that is unowned or held by the player counts as one its side may take.
TEST(SkillChoice, HotSpotFlagsFollowTheSpotUnderTheUnit) {
  struct Case {
    const char* name;
    int32_t owner;  // none: no spot
    std::vector<int32_t> ids;
  };
  // 601 has 0x4000 (not on a spot another side may take), 602 has 0x8000 (only there).
  const Case cases[] = {
      {"no spot", -2, {601}},
      {"an unowned spot", -1, {602}},
      {"a spot of the player", 0, {602}},
      {"its own side's spot", 2, {601}},
  };
  for (const Case& c : cases) {
    ChoiceBattle b;
    // Cell (2, 2) lies inside the spot's rectangle below, so the unit stands on the spot whenever
    // there is one.
    auto user = b.Computer({2, 2});
    b.Give(user, b.Skill({.id = 601, .kind_word = 6 | 0x4000}), 1.0f);
    b.Give(user, b.Skill({.id = 602, .kind_word = 6 | 0x8000}), 1.0f);
    kb::spots_t spots;
    if (c.owner != -2) {
      kb::spot_params_t p;
      p.battle = &b.grid.battle;
      p.rects = {{1, 1, 4, 4}};
      p.group = c.owner;
      spots.insert(kb::make_hot_spot(p));
    }
    // The context keeps a raw pointer to this local, so the collection has to outlive the call
    // below. Without a spot it points to an empty collection, not to null.
    b.context.spots = &spots;
    EXPECT_EQ(Ids(kb::skill_candidates(b.context, user, b.All(user), {})), c.ids) << c.name;
  }
}

TEST(SkillChoice, StockAndSelfRestoreGateTheirSkills) {
  ChoiceBattle b;
  auto user = b.Computer({0, 0}, 9.5f);
  // Bit 0x10000 ties the skill to the unit's stock_count: it is dropped until the count becomes 1
  // below.
  b.Give(user, b.Skill({.id = 601, .kind_word = 6 | 0x10000}), 1.0f);
  b.Effect(900, 63, 0x10, 0);  // a life drain
  b.Give(user, b.Skill({.id = 602, .kind_word = 1, .effects = 900}), 1.0f);
  EXPECT_TRUE(kb::skill_candidates(b.context, user, b.All(user), {}).empty())
      << "no stock, and life at 0.95 needs no drain";
  static_cast<kb::npc_unit_t&>(*user).stock_count = 1;
  // 8.9 of 10 is 0.89, just under the 0.9 below which a drain is worth using.
  user->life = 8.9f;
  EXPECT_EQ(Ids(kb::skill_candidates(b.context, user, b.All(user), {})), (std::vector<int32_t>{601, 602}));
}

TEST(SkillChoice, NeedsSelfRestoreReadsTheDrainEntries) {
  ChoiceBattle b;
  auto user = b.Computer({0, 0}, 9.5f);
  user->spirit = 5.0f;
  b.Effect(901, 63, 0x10, 0);         // drains life
  b.Effect(902, 64, 0x10 | 0x40, 0);  // drains spirit
  b.Effect(903, 63, 0, 0);            // a plain blow
  const kb::skill_record_t* life = b.Skill({.effects = 901});
  const kb::skill_record_t* spirit = b.Skill({.effects = 902});
  const kb::skill_record_t* plain = b.Skill({.effects = 903});
  EXPECT_FALSE(kb::needs_self_restore(*life, *user)) << "life 0.95";
  EXPECT_TRUE(kb::needs_self_restore(*spirit, *user)) << "spirit 0.5";
  EXPECT_TRUE(kb::needs_self_restore(*plain, *user)) << "no drain entry";
  // 9.5 divided by zero is infinity in floating point, which is not below 0.9, so the drain is
  // refused.
  user->max_life = 0.0f;
  EXPECT_FALSE(kb::needs_self_restore(*life, *user)) << "a ratio that is not below 0.9";
}

// ---- the summon gate ----

TEST(SkillChoice, AtItsDefaultTheSideLimitNeverSummons) {
  ChoiceBattle b;
  auto user = b.Computer({0, 0});
  b.Player({0, 1});
  EXPECT_FALSE(kb::summon_allowed(*user)) << "its own side counts itself";
  // Kind 7 is a summon, so filtering it consults the gate and stores the verdict in npc_ai_memory.
  b.Give(user, b.Skill({.id = 601, .kind_word = 7}), 1.0f);
  EXPECT_TRUE(kb::skill_candidates(b.context, user, b.All(user), {}).empty());
  EXPECT_EQ(kb::npc_ai_memory().summon, kb::summon_decision::refused) << "decided once for the turn";
}

TEST(SkillChoice, TheSummonGateWeighsTheNearestOtherUnit) {
  struct Case {
    const char* name;
    int32_t distance;
    float power;
    // The sign picks the side: 0.7 asks for a draw below 0.7, -0.71 for one above 0.71. It is
    // ignored when draws is 0.
    float draw_below;  // the draw is made below this (negative: above it)
    bool allowed;
    int draws;
  };
  // near 1, far 5: w = ((5 - d) / 4) ^ power, p = sqrt(w).
  const Case cases[] = {
      {"at near", 1, 1.0f, 0.0f, true, 0},
      {"between, a low draw", 3, 1.0f, 0.7f, true, 1},
      {"between, a high draw", 3, 1.0f, -0.71f, false, 1},
      {"at far", 5, 1.0f, 0.0f, false, 0},
      {"a power that is not a number", 3, std::nanf(""), 0.0f, false, 0},
      {"an infinite power", 3, -INFINITY, 0.0f, false, 0},
  };
  for (const Case& c : cases) {
    ChoiceBattle b;
    // Raises the side limit above its default, so that the distance decides. Entries 80, 81 and 82
    // are the near distance, the far distance and the power.
    b.SetConfig(121, 3.0f);
    b.SetConfig(80, 1.0f);
    b.SetConfig(81, 5.0f);
    b.SetConfig(82, c.power);
    auto user = b.Computer({0, 0});
    b.Player({0, c.distance});
    // Find a generator state whose draw falls on the wanted side.
    Random r{1, 2, 3, 4};
    // The condition tests draws, not the seed: cases without a draw skip the search, and the
    // others leave it only through the break.
    for (uint32_t seed = 1; c.draws; ++seed) {
      r = Random{seed, 2, 3, 4};
      const float x = static_cast<float>(After(r, 1).w >> 8) * (1.0f / 16777216.0f);
      if (c.draw_below >= 0 ? x < c.draw_below : x > -c.draw_below) break;
    }
    GlobalRandom() = r;
    EXPECT_EQ(kb::summon_allowed(*user), c.allowed) << c.name;
    // Also proves that a NaN or infinite weight is refused before any draw is made.
    EXPECT_TRUE(SameState(GlobalRandom(), After(r, c.draws))) << c.name;
  }
}

// ---- the draws ----

TEST(SkillChoice, TheRememberedSkillIsTriedFirst) {
  ChoiceBattle b;
  auto user = b.Computer({0, 0});
  b.Player({6, 6});
  // The weights are a million to one against 602, so picking it shows that the remembered id went
  // ahead of the roulette.
  b.Give(user, b.Skill({.id = 601}), 1000.0f);
  b.Give(user, b.Skill({.id = 602}), 0.001f);
  const Random before = GlobalRandom();
  const kb::npc_skill_choice_t choice = kb::choose_skill(b.context, user, b.All(user), {}, 602, false);
  ASSERT_TRUE(choice.chosen());
  EXPECT_EQ(choice.skill->id, 602);
  EXPECT_TRUE(SameState(GlobalRandom(), After(before, 1))) << "no roulette draw, one tie draw";
}

TEST(SkillChoice, ARememberedSkillWithoutTargetFallsBackToTheRoulette) {
  ChoiceBattle b;
  auto user = b.Computer({0, 0});
  b.Player({6, 6});
  // With an empty target mask the remembered skill fails without using a tie draw, so the two
  // draws counted below both belong to the second pass.
  b.Give(user, b.Skill({.id = 601, .mask = 0}), 1.0f);  // aims at nobody
  b.Give(user, b.Skill({.id = 602}), 1.0f);
  const Random before = GlobalRandom();
  const kb::npc_skill_choice_t choice = kb::choose_skill(b.context, user, b.All(user), {}, 601, false);
  ASSERT_TRUE(choice.chosen());
  EXPECT_EQ(choice.skill->id, 602);
  EXPECT_TRUE(SameState(GlobalRandom(), After(before, 2))) << "the second pass draws, then one tie draw";
}

// The first pass takes 704, finds no target and drops it; the second draws for the special again
// and takes 743. The heavy weight of 601 would win almost surely if the roulette were reached.
TEST(SkillChoice, TheSpecialIsDrawnAgainOnEachRetry) {
  ChoiceBattle b;
  b.SetConfig(114, 1.0f);  // at low life the special always wins its draw
  b.grid.battle.computer_turn = 2;
  auto user = b.Computer({0, 0}, 3.0f);
  user->race = 900;
  b.Player({6, 6});
  b.Give(user, b.Skill({.id = 704, .mask = 0}), 1.0f);  // finds no target
  b.Give(user, b.Skill({.id = 743}), 1.0f);
  b.Give(user, b.Skill({.id = 601}), 1000.0f);
  const Random before = GlobalRandom();
  const kb::npc_skill_choice_t choice = kb::choose_skill(b.context, user, b.All(user), {}, 0, false);
  ASSERT_TRUE(choice.chosen());
  EXPECT_EQ(choice.skill->id, 743);
  EXPECT_TRUE(SameState(GlobalRandom(), After(before, 3))) << "a special draw per pass and one tie draw";
  const auto& map = static_cast<kb::npc_unit_t&>(*user).skill_uses;
  // The use is recorded when 704 is taken, even though it found no target. Key 0 counts it, and
  // key 1 gets the current turn 2 plus 1.
  EXPECT_EQ(map.at(0), 1) << "704 was taken once";
  EXPECT_EQ(map.at(1), 3) << "and stays blocked next turn";
}

// While key 0 is 0, a unit at low life gets its special even with a winning chance of zero. Once
// key 0 is 1 the draw counts, fails, and leaves the choice to the roulette, where 601 holds 1000
// of the 1001 parts.
TEST(SkillChoice, AtLowLifeTheFirstSpecialNeedsNoLuck) {
  ChoiceBattle b;
  b.SetConfig(118, 0.0f);  // the draw never wins
  b.grid.battle.computer_turn = 1;
  auto user = b.Computer({0, 0}, 3.0f);
  user->race = 925;
  b.Player({6, 6});
  b.Give(user, b.Skill({.id = 601}), 1000.0f);
  b.Give(user, b.Skill({.id = 743}), 1.0f);
  const kb::npc_skill_choice_t first = kb::choose_skill(b.context, user, b.All(user), {}, 0, false);
  ASSERT_TRUE(first.chosen());
  EXPECT_EQ(first.skill->id, 743) << "key 0 is still 0";
  static_cast<kb::npc_unit_t&>(*user).skill_uses[0] = 1;
  const kb::npc_skill_choice_t second = kb::choose_skill(b.context, user, b.All(user), {}, 0, false);
  ASSERT_TRUE(second.chosen());
  EXPECT_EQ(second.skill->id, 601) << "then the roulette decides";
}

TEST(SkillChoice, ASummonPicksAMinionAndKeepsACopy) {
  ChoiceBattle b;
  // Raises the side limit so that the gate can grant the summon with the player on the next cell.
  b.SetConfig(121, 5.0f);
  auto user = b.Computer({0, 0});
  user->race = 40;
  b.Player({0, 1});
  // A placing skill of range 2 aimed at empty cells: the free cells beside the user.
  b.Give(user, b.Skill({.id = 601, .kind_word = 7, .range = 2, .flags_a = 0x80000000u | 0x40}), 1.0f);
  EXPECT_FALSE(kb::choose_skill(b.context, user, b.All(user), {}, 0, false).skill) << "no minion list";

  kb::element_cursor_t none(nullptr);
  std::vector<kb::stage_t::minion_t> minions(1, kb::stage_t::minion_t(none));
  minions[0].race = 77;
  // Captures the local vector by reference and hands out its address, so the callback is valid
  // only within this test. Only the user's race, 40, has a list.
  b.context.minions = [&](int32_t race) { return race == 40 ? &minions : nullptr; };
  // The gate's verdict is kept between calls; clearing it makes the next choice decide afresh.
  kb::reset_npc_ai_memory();
  EXPECT_FALSE(kb::choose_skill(b.context, user, b.All(user), {}, 0, false).skill)
      << "a minion without race and unit records is placed nowhere";

  // Placing the minion needs both a race record and a unit record for race 77, so both global
  // tables are replaced for one call.
  std::vector<kestrin::raceinf_t> races{testkit::RaceInf(77, 0, 1)};
  races[0].bytes[16] = 3;  // a ground move
  kb::race_table().replace(std::move(races));
  kb::unit_table().replace({testkit::UnitInf(77, 0, 0)});
  kb::reset_npc_ai_memory();
  const kb::npc_skill_choice_t choice = kb::choose_skill(b.context, user, b.All(user), {}, 0, false);
  // The tables are put back before the first ASSERT, because a failing ASSERT returns from the
  // test at once and would leave the replacements in place for later tests.
  kb::race_table().reset("btlRace");
  kb::unit_table().reset("btlUnit");
  ASSERT_TRUE(choice.chosen());
  ASSERT_TRUE(choice.minion);
  EXPECT_EQ(choice.minion->race, 77);
  EXPECT_EQ(kb::npc_ai_memory().summon, kb::summon_decision::granted);
}

}  // namespace
