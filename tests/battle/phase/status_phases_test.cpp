// The per-turn status phases on a battle of real units: hot-spot income, the
// cure rules, the spirit upkeep with the falls that follow it, and the
// conditions that wear off by turn and by chance. Each phase is pushed as an
// upkeep pushes it; its events are listed as they are queued, then played.

#include "battle/phase/message_phases.h"
#include "battle/phase/status_phases.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MainSettings.h"
#include "battle/phase/event_kinds.h"
#include "battle/phase/utility.h"
#include "battle/system/collision.h"
#include "battle/system/difficulty.h"
#include "battle/system/formulas.h"
#include "battle/system/helpers.h"
#include "battle/system/spot.h"
#include "foundation/Random.h"
#include "tests/battle/phase/EventDescriptions.h"
#include "tests/battle/phase/TurnStatusFixture.h"
#include "tests/testkit/UnitRecords.h"

namespace {

using namespace phase_fixture;
using kestrin::field::grid_2;

// Runs the hot-spot income, cure, spirit cost and turn phases against units whose lives, spirits
// and held abilities are set by hand. A phase does its first share of work during the push, so the
// events are compared right after it and again after Play has run the later steps and callbacks.
// The fixture fixes the difficulty bonus and the random generator, which makes the amounts and the
// number of draws exact. Those are global, as are the race and unit tables, so they are put back
// after each test.
constexpr int32_t kPc = kb::side_player;
constexpr int32_t kNpc = kb::side_computer;

// Ability words are unsigned, so signed figures such as INT_MIN go in with their bit pattern kept.
uint32_t I(int32_t v) { return static_cast<uint32_t>(v); }

// A race record whose upkeep figure is the fixed cost.
kestrin::raceinf_t CostRace(uint32_t race, uint32_t form, float cost) {
  kestrin::raceinf_t r = testkit::RaceInf(race, form, 1);
  testkit::PutRecordWord(r.bytes.data() + 12, 2);  // the fixed-figure flag
  // The record stores the cost as the bits of a float, not as a converted integer.
  testkit::PutRecordWord(r.bytes.data() + kb::race_upkeep_base_at, std::bit_cast<uint32_t>(cost));
  return r;
}

class StatusPhases : public TurnStatusFixture {
 protected:
  void SetUp() override {
    TurnStatusFixture::SetUp();
    tables.texts[kb::unit_message_text_id] = "%s: %s";
    // The player's bonus at setting 0: half again of life, a quarter of spirit.
    kb::difficulty_record_t bonus;
    bonus.words[8] = FloatWord(0.5f);
    bonus.words[9] = FloatWord(0.25f);
    tables.difficulty.push_back(bonus);
    // The settings and the generator are shared with other tests in the process, so the old values
    // are kept for TearDown.
    saved_difficulty_ = Settings().BattleDifficulty;
    Settings().BattleDifficulty = 0;
    // These two resets drop what an earlier test may have left behind, so that the ratios come
    // from the record added above.
    kb::reset_difficulty_online();
    kb::reset_difficulty_bonus_ratios();
    mode_.number = 0;
    // The battle record points into the fixture from here on, so a test can change the mode's
    // figures directly.
    kestrin::battle_record()->mode = &mode_;
    saved_random_ = GlobalRandom();
    // A fixed seed gives the same draws on each run. Tests copy this state and step the copy to
    // predict where a phase leaves the generator.
    GlobalRandom() = Random{11, 22, 33, 44};
  }
  void TearDown() override {
    GlobalRandom() = saved_random_;
    Settings().BattleDifficulty = saved_difficulty_;
    kb::reset_difficulty_bonus_ratios();
    kb::reset_difficulty_online();
    kb::race_table().reset("btlRace");
    kb::unit_table().reset("btlUnit");
    // Comes last, after this class has put back its own changes, in the reverse of the order in
    // SetUp.
    TurnStatusFixture::TearDown();
  }

  kb::unit_list_args_t ListArgs(int32_t side) {
    kb::unit_list_args_t a;
    a.manager = &Manager();
    a.argument = side;
    return a;
  }
  // The global generator's state after n more steps from a copy.
  static Random After(Random r, int n) {
    // Steps the copy taken by value, so the caller's generator is not moved.
    for (int i = 0; i < n; ++i) r.Next();
    return r;
  }
  static bool Same(const Random& a, const Random& b) {
    // All four state words are compared, so one draw too many or too few shows up even when the
    // amounts happen to agree.
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
  }

  kestrin::mode_record_t mode_;

 private:
  int saved_difficulty_ = 0;
  Random saved_random_;
};

// ---- the first turn ----

TEST_F(StatusPhases, OnTheFirstTurnNothingChangesAndEachPhaseEndsAtOnce) {
  // The rest of the setup gives each phase work to do: a held hot spot with a hurt unit on it, a
  // fixed heal of 2, and a form 1 unit with an upkeep of 3. That nothing happens is then due to
  // the turn alone.
  battle->board.player_turn = 1;
  tables.config[65] = 0.5f;
  HotSpot({1, 1}, 0);
  auto a = Add(1, 0, 5, 10, 5, 10, {1, 1});
  a->form = 1;
  a->raceinf = CostRace(9, 1, 3.0f);
  a->conditions.add(kb::source_action,
                    {AbilityOf(60, kb::cure_kinds::random_heal, {{4, I(0)}, {5, I(2)}, {6, I(2)}})});
  ASSERT_TRUE(Push<kb::hotspot_phase_t>(Args(kPc)));
  ASSERT_TRUE(Push<kb::cure_phase_t>(Args(kPc)));
  ASSERT_TRUE(Push<kb::cost_phase_t>(Args(kPc)));
  EXPECT_LT(Play(), 10) << "hot spot, cure and cost end in turn; the cost leaves a fall phase that ends too";
  EXPECT_TRUE(root->children.empty());
  EXPECT_TRUE(events.empty()) << events.front();
  EXPECT_EQ(a->life, 5.0f);
  EXPECT_EQ(a->spirit, 5.0f);
  EXPECT_EQ(a->form, 1);
}

// ---- hot-spot income ----

TEST_F(StatusPhases, ASideHoldingNoHotSpotGainsSpiritEverywhereAndNoLife) {
  // This figure applies to a side without hot spots and is added to the mode's base of 0.2. The
  // sum is a share of the maximum spirit, not of the current one.
  tables.config[65] = 0.1f;
  mode_.spirit_base = 0.2f;
  HotSpot({4, 4}, 2);  // the other side's: standing on it counts for nothing
  // Stands on the other side's hot spot and still gains by the same rule as the unit elsewhere:
  // 3.75 rounds to 4, and 2 + 4 = 6. The second unit gets at least its rounded 1, and 1.25 stays
  // 1.
  auto a = Add(1, 0, 5, 10, 2, 10, {4, 4});
  auto b = Add(2, 0, 5, 10, 0, 3);
  auto foe = Add(3, 2, 5, 10, 0, 10);
  ASSERT_TRUE(Push<kb::hotspot_phase_t>(Args(kPc)));
  // (0.1 + 0.2) x 10 = 3, and 0.9 rounds to 1; the player's bonus of a quarter: 3.75 and 1.25.
  EXPECT_EQ(events, (std::vector<std::string>{"popup 410 4 #1", "popup 410 1 #2", "wait 0.4"}));
  EXPECT_EQ(a->spirit, 6.0f);
  EXPECT_EQ(b->spirit, 1.0f);
  EXPECT_EQ(a->life, 5.0f);
  EXPECT_EQ(foe->spirit, 0.0f) << "not its turn";
  EXPECT_LT(Play(), 10);
  EXPECT_TRUE(root->children.empty()) << "the phase ended once its events played";
}

TEST_F(StatusPhases, UnitsOnTheSidesHotSpotsGainLifeFirstThenEveryoneSpirit) {
  // Two held spots of capacity 1: x = 0, y = 0.5, z = y x 0.2.
  tables.config[61] = 0.0f;
  // The share for units on a held spot. Together with the 0.2 below it also fixes what units away
  // from the spots receive: 0.5 x 0.2 = 0.1 of their maximum.
  tables.config[63] = 0.5f;
  tables.config[66] = 0.2f;
  HotSpot({2, 2}, 0);
  HotSpot({3, 3}, 0);
  auto off = Add(1, 0, 5, 20, 1, 10, {7, 7});
  // Full life and a negative spirit in one unit: it shows that a life popup appears without any
  // gain, and that the spirit starts from 0, so 0 + 6 = 6 and not 2.
  auto full = Add(2, 0, 20, 20, -4, 10, {2, 2});
  auto boosted = Add(3, 0, 5, 20, 10, 10, {3, 3});
  // Both boosts are of the same kind and size and differ in their id. 972 acts on life and 973 on
  // spirit, which is why this unit's spirit popup stays at 6, the same as the unboosted one beside
  // it.
  boosted->conditions.add(kb::source_innate, {AbilityOf(972, 30, {{7, FloatWord(0.5f)}})});
  off->conditions.add(kb::source_innate, {AbilityOf(973, 30, {{7, FloatWord(0.5f)}})});
  tables.names[972] = "income";
  tables.names[973] = "spirit income";
  ASSERT_TRUE(Push<kb::hotspot_phase_t>(Args(kPc)));
  // n = 2: y = 0.5, z = 0.1. On a spot: 10 x 0.5 - 10 x 0.1 + 0.1 x 10 = 5, with the bonus 6.25 -> 6.
  // Off the spots: 0.1 x 10 = 1, boosted to 1.5, with the bonus 1.875 -> 2. Life: x = 0 still gives 1.
  EXPECT_EQ(events,
            (std::vector<std::string>{"popup 408 1 #2", "caption 'U3: income' #3", "popup 408 1 #3",
                                      "wait 0.4", "popup 410 6 #2", "popup 410 6 #3",
                                      "caption 'U1: spirit income' #1", "popup 410 2 #1", "wait 0.4"}));
  EXPECT_EQ(full->life, 20.0f) << "full life stays full, the popup still shows";
  EXPECT_EQ(boosted->life, 6.0f);
  EXPECT_EQ(full->spirit, 6.0f) << "a spirit below 0 counts as 0";
  // Already at its maximum of 10, so the 6 in the popup is the amount granted and not the amount
  // gained.
  EXPECT_EQ(boosted->spirit, 10.0f);
  EXPECT_EQ(off->spirit, 3.0f);
  EXPECT_EQ(off->life, 5.0f);
  Play();
}

// Both units would get 10 x 0.25 = 2.5. Exactly half way, rounding goes to the even number, so the
// computer's unit gains 2; the player's 3.125 rounds to 3.
TEST_F(StatusPhases, TheComputerSideGetsNoDifficultyBonus) {
  tables.config[65] = 0.25f;
  auto pc = Add(1, 0, 5, 10, 0, 10);
  // Group 3 is taken as part of the computer side just as group 2 is in the other tests.
  auto npc = Add(2, 3, 5, 10, 0, 10);
  ASSERT_TRUE(Push<kb::hotspot_phase_t>(Args(kNpc)));
  // 2.5 goes to the even 2; the player's 2.5 x 1.25 would have been 3.
  EXPECT_EQ(events, (std::vector<std::string>{"popup 410 2 #2", "wait 0.4"}));
  EXPECT_EQ(npc->spirit, 2.0f);
  EXPECT_EQ(pc->spirit, 0.0f);
  Play();
  events.clear();
  ASSERT_TRUE(Push<kb::hotspot_phase_t>(Args(kPc)));
  EXPECT_EQ(events, (std::vector<std::string>{"popup 410 3 #1", "wait 0.4"}));
}

// ---- healing ----

TEST_F(StatusPhases, RandomHealsDrawTheirAmountAndInvertedOrFullRangesStayDefined) {
  // In these records word 4 selects the target, 0 for life and 1 for spirit, and words 5 and 6 are
  // the two ends of the range. A range from 3 to 3 has a single outcome but still costs a draw.
  auto fixed = Add(1, 0, 5, 30, 5, 30);
  fixed->conditions.add(kb::source_action,
                        {AbilityOf(60, kb::cure_kinds::random_heal, {{4, I(0)}, {5, I(3)}, {6, I(3)}})});
  auto inverted = Add(2, 2, 5, 30, 5, 30);
  inverted->conditions.add(kb::source_action,
                           {AbilityOf(61, kb::cure_kinds::random_heal, {{4, I(1)}, {5, I(5)}, {6, I(4)}})});
  auto full = Add(3, 0, 5, 30, 5, 30);
  // This range has 2^32 values, one more than a 32-bit unsigned number can hold, so a width
  // computed in 32 bits would wrap to 0. The expected amount is INT_MIN plus the whole draw.
  full->conditions.add(kb::source_action, {AbilityOf(62, kb::cure_kinds::random_heal,
                                                   {{4, I(1)}, {5, I(INT_MIN)}, {6, I(INT_MAX)}})});
  // Target 2 is neither life nor spirit. The entry must change nothing and must not draw, or the
  // generator would end one step further than expected.
  auto other_target = Add(4, 0, 5, 30, 5, 30);
  other_target->conditions.add(kb::source_action,
                               {AbilityOf(63, kb::cure_kinds::random_heal, {{4, I(2)}, {5, I(1)}, {6, I(1)}})});

  // The player side first: rule 0 draws for the fixed and the full range, not for another target.
  Random expected = GlobalRandom();
  const uint32_t fixed_draw = expected.Next();
  // The second draw belongs to the full range because the units are visited in the order they were
  // added.
  const uint32_t full_draw = expected.Next();
  (void)fixed_draw;
  auto cure = Push<kb::cure_phase_t>(Args(kPc));
  ASSERT_TRUE(cure);
  EXPECT_TRUE(Same(GlobalRandom(), expected)) << "one draw for each life or spirit entry";
  // Widened to 64 bits first: INT_MIN plus a draw of up to 2^32 - 1 always fits there, while the
  // sum in mixed 32-bit types would be taken as unsigned.
  const float full_gain = static_cast<float>(static_cast<int64_t>(INT_MIN) + full_draw);
  // A gain of at least 1 adds a spirit popup and its wait to the two life entries; a smaller or
  // negative one is dropped without an event.
  ASSERT_EQ(events.size(), full_gain >= 1.0f ? 4u : 2u);
  EXPECT_EQ(events[0], "popup 408 4.5 #1") << "3, and the player's bonus makes it 4.5";
  EXPECT_EQ(fixed->life, 9.5f);
  EXPECT_EQ(other_target->life, 5.0f);
  EXPECT_EQ(other_target->spirit, 5.0f);
  EXPECT_EQ(full->life, 5.0f) << "the full range's draw went to spirit";
  // A gain this large is cut at the maximum of 30, and a negative draw must not take spirit away.
  EXPECT_EQ(full->spirit, full_gain >= 1.0f ? 30.0f : 5.0f);
  // The first rule was worked off by the push, and the phase now stands at the next one.
  EXPECT_EQ(cure->step, 1);
  Play();
  EXPECT_EQ(cure->step, kb::cure_phase_t::done_step);

  // The computer side: [5, 4] is [4, 5]; the amount is whole.
  events.clear();
  Random npc_expected = GlobalRandom();
  const uint32_t drawn = npc_expected.Next();
  ASSERT_TRUE(Push<kb::cure_phase_t>(Args(kNpc)));
  EXPECT_TRUE(Same(GlobalRandom(), npc_expected));
  // The swapped ends give the values 4 and 5, so the width is 2: an even draw heals 4 and an odd
  // one 5. The computer side has no bonus, which keeps the amount whole.
  const int32_t gain = 4 + static_cast<int32_t>(drawn % 2);
  EXPECT_EQ(events, (std::vector<std::string>{"popup 410 " + std::to_string(gain) + " #2", "wait 0.4"}));
  EXPECT_EQ(inverted->spirit, 5.0f + gain);
  Play();
}

TEST_F(StatusPhases, TwoAurasReachingOneUnitSumAndEachIsCaptioned) {
  tables.names[979] = "aura";
  // Word 5 is the reach, word 7 the share of the maximum and word 8 an addend, so a unit of 30
  // life gets 30 x 0.1 + 1 = 4 from one aura.
  const kb::ability_record_t aura =
      AbilityOf(70, kb::cure_kinds::aura, {{4, I(0)}, {5, I(2)}, {7, FloatWord(0.1f)}, {8, FloatWord(1.0f)}});
  // With a reach of 0 this aura touches nobody, not even its holder. Otherwise its half share
  // would add 15 to unit 3.
  const kb::ability_record_t no_area =
      AbilityOf(71, kb::cure_kinds::aura, {{4, I(0)}, {5, I(0)}, {7, FloatWord(0.5f)}});
  // The holders stand two cells apart with the ally between them. They reach the ally but not each
  // other, so each of them gets one share: 4 x 1.5 = 6.
  auto left = Add(1, 0, 30, 30, 0, 0, {1, 1});
  auto ally = Add(2, 0, 10, 30, 0, 0, {2, 1});
  auto right = Add(3, 0, 30, 30, 0, 0, {3, 1});
  auto far = Add(4, 0, 10, 30, 0, 0, {8, 8});
  left->conditions.add(kb::source_innate, {aura});
  right->conditions.add(kb::source_innate, {aura, no_area});

  auto cure = Push<kb::cure_phase_t>(Args(kPc));
  ASSERT_TRUE(cure);
  ASSERT_TRUE(events.empty()) << "no rule 0 entries";
  // Taken before the step and compared after it, so a pattern that stays in use shows as a higher
  // count.
  const int held = kb::area_pattern_use_count();
  // Run by hand instead of through Play, so that the events of the aura rule can be looked at
  // before the later rules add theirs.
  cure->run_step();
  Collect();
  // Each holder stands in its own area; the ally between them takes both: 4 + 4 = 8, and 12 with the bonus.
  EXPECT_EQ(events,
            (std::vector<std::string>{"caption 'U1: aura' #1", "caption 'U1: aura' #2",
                                      "caption 'U3: aura' #2", "caption 'U3: aura' #3", "popup 408 6 #1",
                                      "popup 408 12 #2", "popup 408 6 #3", "wait 0.4"}));
  EXPECT_EQ(ally->life, 22.0f);
  EXPECT_EQ(far->life, 10.0f) << "out of reach";
  EXPECT_EQ(left->life, 30.0f);
  EXPECT_EQ(kb::area_pattern_use_count(), held) << "the patterns are let go with the step";
  Play();
}

TEST_F(StatusPhases, WaterAndSleepHealOnlyWhereTheyApply) {
  tables.names[980] = "water";
  tables.names[974] = "sleep";
  // An empty collision object, so that the water rule has something to ask about the unit's cell.
  battle->collision = std::make_shared<kb::collision_t>();
  // Without a loaded grid every cell is ground: the water rule finds no water.
  auto swimmer = Add(1, 2, 10, 20, 10, 20, {1, 1});
  // On water this would heal 20 x 0.25 + 1 = 6, so an empty event list after the water step means
  // that the cell was checked.
  swimmer->conditions.add(
      kb::source_innate, {AbilityOf(80, kb::cure_kinds::water_heal, {{4, I(0)}, {7, FloatWord(0.25f)}, {8, FloatWord(1.0f)}})});
  auto sleeper = Add(2, 2, 10, 20, 10, 20);
  // For this kind words 7 and 8 are two shares, one for life and one for spirit: 20 x 0.1 = 2 and
  // 20 x 0.2 = 4. The water record uses word 8 differently.
  sleeper->conditions.add(kb::source_innate,
                          {AbilityOf(81, kb::cure_kinds::sleep_heal, {{7, FloatWord(0.1f)}, {8, FloatWord(0.2f)}})});
  // Holds the same healing ability but does not sleep, which shows that the ability alone is not
  // enough.
  auto awake = Add(3, 2, 10, 20, 10, 20);
  awake->conditions.add(kb::source_innate,
                        {AbilityOf(81, kb::cure_kinds::sleep_heal, {{7, FloatWord(0.1f)}, {8, FloatWord(0.2f)}})});
  sleeper->conditions.add(kb::source_action, {AbilityOf(kb::status_abilities::sleep, 30)});

  auto cure = Push<kb::cure_phase_t>(Args(kNpc));
  ASSERT_TRUE(cure);
  // The push has already done the random heals, so the first step by hand is the auras, followed
  // by water and then sleep. The test depends on this order.
  cure->run_step();  // auras: none
  cure->run_step();  // water
  Collect();
  EXPECT_TRUE(events.empty());
  cure->run_step();  // sleep: 2 life and 4 spirit
  Collect();
  EXPECT_EQ(events, (std::vector<std::string>{"caption 'U2: sleep' #2", "popup 408 2 #2", "wait 0.4",
                                              "popup 410 4 #2", "wait 0.4"}));
  EXPECT_EQ(sleeper->life, 12.0f);
  EXPECT_EQ(sleeper->spirit, 14.0f);
  EXPECT_EQ(awake->life, 10.0f);
  Play();
}

// Two rules apply to the one unit. The push queues the random heal alone, 2 x 1.5 = 3, and the
// sleep heal of 40 x 0.1 x 1.5 = 6 is added during play, once its turn comes: 5 + 3 + 6 = 14.
TEST_F(StatusPhases, TheCurePhasePlaysOneRuleAtATimeAndEnds) {
  tables.names[974] = "sleep";
  auto u = Add(1, 0, 5, 40, 5, 40);
  u->conditions.add(
      kb::source_action,
      {AbilityOf(60, kb::cure_kinds::random_heal, {{4, I(0)}, {5, I(2)}, {6, I(2)}}),
       AbilityOf(kb::status_abilities::sleep, 30), AbilityOf(81, kb::cure_kinds::sleep_heal, {{7, FloatWord(0.1f)}})});
  auto cure = Push<kb::cure_phase_t>(Args(kPc));
  ASSERT_TRUE(cure);
  EXPECT_EQ(events, (std::vector<std::string>{"popup 408 3 #1", "wait 0.4"}));
  const int frames = Play();
  EXPECT_EQ(events, (std::vector<std::string>{"popup 408 3 #1", "wait 0.4", "caption 'U1: sleep' #1",
                                              "popup 408 6 #1", "wait 0.4"}));
  EXPECT_EQ(u->life, 14.0f);
  EXPECT_LT(frames, 20);
}

// ---- spirit upkeep and falls ----

class SpiritUpkeep : public StatusPhases {
 protected:
  void SetUp() override {
    StatusPhases::SetUp();
    // Records for both forms are needed, since a unit that drops from form 1 to form 0 takes on
    // another form's data. TearDown of the base class resets both tables.
    kb::race_table().replace({CostRace(9, 0, 1.0f), CostRace(9, 1, 3.0f)});
    kb::unit_table().replace({testkit::UnitInf(9, 0, 0), testkit::UnitInf(9, 1, 0)});
  }
  // A player unit of race 9 in form 1 with its unit data.
  std::shared_ptr<kb::unit_t> FormOne(int32_t id, float spirit) {
    auto u = Add(id, 0, 10, 10, spirit, 10);
    auto* pc = dynamic_cast<kb::pc_unit_t*>(u.get());
    // The unit data has to agree with the race, form and race record set on the unit itself below.
    pc->data = std::make_shared<kestrin::unit_data_t>(nullptr, 9, 9, 1, CostRace(9, 1, 3.0f),
                                                      testkit::UnitInf(9, 1, 0));
    u->race = 9;
    u->form = 1;
    u->raceinf = CostRace(9, 1, 3.0f);
    return u;
  }
  // A summoned player unit paid for by another.
  std::shared_ptr<kb::unit_t> Summoned(int32_t id, const std::shared_ptr<kb::unit_t>& payer, float cost) {
    auto u = Add(id, 0, 10, 10, 10, 10);
    u->group_flag = 1;
    // With a cost of 0 the unit keeps the race record it was added with and no upkeep is charged
    // for it; it is there for its link alone.
    if (cost > 0) u->raceinf = CostRace(9, 0, cost);
    // The link makes the other unit the payer. Links can form a chain, which the fall phase
    // follows.
    dynamic_cast<kb::pc_unit_t*>(u.get())->linked = payer;
    return u;
  }
  static bool Present(kb::system_t& battle, const std::shared_ptr<kb::unit_t>& u) {
    // Compares pointers, not ids, so another unit with the same id would not count.
    for (const auto& v : battle.units)
      if (v == u) return true;
    return false;
  }
};

// The upkeep of 3 is more than the 2.6 held. The popup shows the full cost, the spirit stops at 0
// and the unit goes back to form 0 instead of leaving the board.
TEST_F(SpiritUpkeep, AFormOneUnitThatRunsDryReforms) {
  tables.texts[kb::status_texts::reform] = "%s re-forms!";
  auto unit = FormOne(1, 2.6f);
  auto cost = Push<kb::cost_phase_t>(Args(kPc));
  ASSERT_TRUE(cost);
  // One unit with a cost makes one batch. It is built by the push and charged later, while the
  // phase plays.
  ASSERT_EQ(cost->batches.size(), 1u);
  Play();
  EXPECT_EQ(events,
            (std::vector<std::string>{"popup 411 3 #1", "wait 0.4", "camera 10 #1", "callback",
                                      "popup 103 3 #1", "wait 0.3", "callback", "message 1 'U1 re-forms!'"}));
  EXPECT_EQ(unit->spirit, 0.0f);
  EXPECT_EQ(unit->form, 0) << "back in its first form";
  EXPECT_TRUE(Present(*battle, unit));
}

TEST_F(SpiritUpkeep, APayerThatRunsDrySendsItsUnitAwayAndTheFallPhaseTheUnitsLinkedToIt) {
  auto payer = Add(1, 0, 10, 10, 2.6f, 10);
  auto summoned = Summoned(2, payer, 3.0f);
  // Linked to the summoned unit and not to the payer, so it falls because that unit has left. The
  // next one hangs on this follower in the same way and goes one pass later.
  auto follower = Summoned(3, summoned, 0.0f);
  auto second = Summoned(4, follower, 0.0f);
  auto other_payer = Add(5, 0, 10, 10, 10, 10);
  // Its payer still stands, so it must remain when the others go.
  auto stays = Summoned(6, other_payer, 0.0f);
  ASSERT_TRUE(Push<kb::cost_phase_t>(Args(kPc)));
  Play();
  EXPECT_EQ(events, (std::vector<std::string>{"popup 411 3 #1", "wait 0.4", "camera 10 #2", "callback",
                                              "callback", "message 1 'U2 return.'", "camera 10 #3",
                                              "callback", "message 1 'U3 return.'", "camera 10 #4",
                                              "callback", "message 1 'U4 return.'"}))
      << "the payer's voice, the withdrawal and the message; then each follower, pass after pass";
  EXPECT_EQ(payer->spirit, 0.0f);
  EXPECT_TRUE(Present(*battle, payer)) << "the payer stays";
  EXPECT_FALSE(Present(*battle, summoned));
  EXPECT_FALSE(Present(*battle, follower));
  EXPECT_FALSE(Present(*battle, second));
  EXPECT_TRUE(Present(*battle, stays));
}

TEST_F(SpiritUpkeep, TwoUnitsOnOnePayerShowOneTotalAndOnlyTheSecondLeaves) {
  tables.texts[kb::status_texts::payer_dry] = "%d bad pattern";  // not a pattern for a name: the fallback
  // Enough for one cost of 2 but not for two: 3 - 2 = 1 covers the first unit, and 1 - 2 falls
  // short for the second. The popup shows the sum of 4, and just the unit whose cost could not be
  // met is sent away.
  auto payer = Add(1, 0, 10, 10, 3.0f, 10);
  payer->conditions.add(kb::source_action, {AbilityOf(kb::status_abilities::silence, 30)});
  auto first = Summoned(2, payer, 2.0f);
  auto second = Summoned(3, payer, 2.0f);
  ASSERT_TRUE(Push<kb::cost_phase_t>(Args(kPc)));
  Play();
  EXPECT_EQ(events, (std::vector<std::string>{"popup 411 4 #1", "wait 0.4", "camera 10 #3", "callback",
                                              "callback", "message 1 'U3 return.'"}))
      << "a silent payer's voice set is still made and played";
  EXPECT_TRUE(Present(*battle, first));
  EXPECT_FALSE(Present(*battle, second));
}

TEST_F(SpiritUpkeep, TheComputersUpkeepChargesItsOwnUnitsFromThePlayersSecondTurn) {
  auto npc = Add(1, 2, 10, 10, 10, 10);
  npc->form = 1;
  npc->raceinf = CostRace(9, 1, 3.0f);
  auto pc = FormOne(2, 10.0f);
  // The two counters are set against each other: the computer's is well past its first turn while
  // the player's is not. The second half swaps them.
  battle->board.player_turn = 1;
  battle->board.computer_turn = 5;
  auto idle = Push<kb::cost_phase_t>(Args(kNpc));
  ASSERT_TRUE(idle);
  EXPECT_TRUE(idle->batches.empty()) << "the player's counter decides";
  Play();
  battle->board.player_turn = 2;
  battle->board.computer_turn = 1;
  ASSERT_TRUE(Push<kb::cost_phase_t>(Args(kNpc)));
  Play();
  EXPECT_EQ(events, (std::vector<std::string>{"popup 411 3 #1", "wait 0.4"}));
  EXPECT_EQ(npc->spirit, 7.0f);
  // Has an upkeep of its own, but it is not charged while the computer's side pays.
  EXPECT_EQ(pc->spirit, 10.0f);
}

TEST_F(SpiritUpkeep, AUnitGoneBeforeItsBatchIsSkipped) {
  auto payer = Add(1, 0, 10, 10, 1.0f, 10);
  auto summoned = Summoned(2, payer, 3.0f);
  auto cost = Push<kb::cost_phase_t>(Args(kPc));
  ASSERT_TRUE(cost);
  // Takes out the summoned unit, which was added last. With the reset below no owner is left, so
  // its batch finds nothing to charge and the payer keeps its 1.0.
  battle->board.units.pop_back();
  summoned.reset();
  Play();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(payer->spirit, 1.0f);
}

TEST_F(SpiritUpkeep, AUnitGoneBeforeItsCallbacksRunIsLeftAlone) {
  auto unit = FormOne(1, 1.0f);
  std::weak_ptr<kb::unit_t> weak = unit;
  ASSERT_TRUE(Push<kb::cost_phase_t>(Args(kPc)));
  // One frame is enough to charge the batch and queue its events, but not to play them to the end,
  // so the callbacks are still waiting when the unit goes.
  Tick(0.5);  // the batch is charged and its events queued
  Collect();
  ASSERT_EQ(events.size(), 8u);
  battle->board.units.clear();
  unit.reset();
  // Makes sure that neither the phase nor a queued callback keeps the unit alive; otherwise the
  // rest would test nothing.
  ASSERT_TRUE(weak.expired());
  EXPECT_LT(Play(), 100);
  EXPECT_TRUE(root->children.empty()) << "the events played without it";
}

// ---- conditions wearing off ----

class Recoveries : public StatusPhases {
 protected:
  // An ability that wears off by chance, held since the turn.
  void Hold(const std::shared_ptr<kb::unit_t>& u, int32_t id, int32_t chance, int32_t minimum,
            int32_t since) {
    // Creates the entry if the unit does not hold the ability yet.
    kb::condition_entry_t& e = u->conditions.entries[id];
    // Word 5 is the chance in percent and word 6 the number of turns it is kept at least.
    e.record = AbilityOf(id, 5, {{5, I(chance)}, {6, I(minimum)}});
    // A permanent duration keeps the turn rule out of it, so that an ability held this way can go
    // by its chance alone.
    e.instances.insert({kb::source_action, since, kb::permanent_turn, true});
  }
};

TEST_F(Recoveries, WakingAndFindingOnesVoiceAreAnnouncedAtTheUpkeepOneMessageAtATime) {
  tables.texts[kb::status_texts::awoke] = "%s wakes up.";
  auto a = Add(1, 0, 10, 10, 0, 0);
  auto b = Add(2, 0, 0, 10, 0, 0);  // fallen units lose theirs too
  auto foe = Add(3, 2, 10, 10, 0, 0);
  Hold(a, kb::status_abilities::sleep, 100, 0, 1);
  Hold(a, kb::status_abilities::silence, 100, 0, 1);
  Hold(b, kb::status_abilities::sleep, 100, 0, 1);
  Hold(b, 2, 100, 0, 1);
  Hold(b, 3, 100, 0, 1);
  Hold(foe, kb::status_abilities::sleep, 100, 0, 1);
  a->guards.push_back(foe);
  // Two abilities on the first unit and three on the second make five draws. The foe's sleep is
  // not counted, as it is not its side's turn.
  const Random expected = After(GlobalRandom(), 5);
  auto turn = Push<kb::upkeep_turn_phase_t>(ListArgs(kPc));
  ASSERT_TRUE(turn);
  EXPECT_TRUE(Same(GlobalRandom(), expected)) << "one draw for each held 2, 3, 4 and 7 of the side";
  EXPECT_TRUE(a->guards.empty()) << "the upkeep empties the guard lists";
  // Five abilities are lost, but the list is kept by ability id: both units' sleep shares one
  // entry, beside silence, 2 and 3. This is also why the two awakenings share one message.
  EXPECT_EQ(turn->removed.size(), 4u);
  EXPECT_TRUE(foe->has_condition(kb::status_abilities::sleep));
  Play();
  EXPECT_EQ(events, (std::vector<std::string>{"message 2 'U1 wakes up.' 'U2 wakes up.'",
                                              "message 2 'U1 find one's voice.'"}))
      << "2 and 3 go silently";
  EXPECT_FALSE(a->has_condition(kb::status_abilities::sleep) || b->has_condition(2) || b->has_condition(3));
}

TEST_F(Recoveries, AtTheEndOfATurnTheyGoWithoutAWord) {
  auto a = Add(1, 0, 10, 10, 0, 0);
  auto guard = Add(2, 0, 10, 10, 0, 0);
  Hold(a, kb::status_abilities::sleep, 100, 0, 1);
  // The list is filled so that its size can show the difference from the upkeep, which would empty
  // it.
  a->guards.push_back(guard);
  ASSERT_TRUE(Push<kb::end_turn_phase_t>(ListArgs(kPc)));
  Play();
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(a->has_condition(kb::status_abilities::sleep));
  EXPECT_EQ(a->guards.size(), 1u) << "only the upkeep empties the guard lists";
}

TEST_F(Recoveries, AMinimumKeepsAnAbilityItsTurnsAndAChanceOfZeroNeverLetsGo) {
  auto u = Add(1, 0, 10, 10, 0, 0);
  // Held since turn 5 with a minimum of 2: on turn 6 one turn has passed and it stays whatever is
  // drawn, on turn 7 two have passed and the chance of 100 lets it go.
  Hold(u, kb::status_abilities::sleep, 100, 2, 5);
  Hold(u, kb::status_abilities::silence, 0, 0, 1);
  const struct {
    int32_t turn;
    bool sleeping;
  } turns[] = {{6, true}, {7, false}};
  for (const auto& t : turns) {
    // The unit is not set up again between the rows, so the second turn goes on from what the
    // first one left.
    battle->board.player_turn = t.turn;
    // Both held abilities draw, whether they go or not.
    const Random expected = After(GlobalRandom(), 2);
    ASSERT_TRUE(Push<kb::upkeep_turn_phase_t>(ListArgs(kPc)));
    EXPECT_TRUE(Same(GlobalRandom(), expected)) << t.turn;
    Play();
    EXPECT_EQ(u->has_condition(kb::status_abilities::sleep), t.sleeping) << t.turn;
    EXPECT_TRUE(u->has_condition(kb::status_abilities::silence)) << t.turn;
  }
  // The list was not cleared between the turns, so this also shows that the turn without a change
  // queued nothing.
  EXPECT_EQ(events, std::vector<std::string>{"message 2 'U1 awoke.'"})
      << "the English text without a table text";
}

TEST_F(Recoveries, TimedConditionsEndByTheContainersTurnRule) {
  auto u = Add(1, 0, 10, 10, 0, 0);
  u->conditions.entries[40].record = AbilityOf(40, 5);
  // The two entries start on the same turn with the same length of 2 and differ in the last field
  // alone, which decides whether the upkeep or the end of the turn removes them.
  u->conditions.entries[40].instances.insert({kb::source_action, 1, 2, true});
  u->conditions.entries[41].record = AbilityOf(41, 5);
  u->conditions.entries[41].instances.insert({kb::source_action, 1, 2, false});
  auto upkeep = Push<kb::upkeep_turn_phase_t>(ListArgs(kPc));
  ASSERT_TRUE(upkeep);
  EXPECT_FALSE(u->has_condition(40)) << "a positive duration ends at the turn's start";
  EXPECT_TRUE(u->has_condition(41));
  EXPECT_EQ(upkeep->removed.count(40), 1u);
  Play();
  ASSERT_TRUE(Push<kb::end_turn_phase_t>(ListArgs(kPc)));
  EXPECT_FALSE(u->has_condition(41)) << "a negative one at its end";
  Play();
  // Neither ability has an announcement, so even the one lost at the upkeep goes without a
  // message.
  EXPECT_TRUE(events.empty());
}

}  // namespace
