// The trap and cleanup phases on a battle of real units: traps that give
// conditions or hurt, flying units and the seeing race revealing hidden
// traps, units felled by a trap and the judgement after; the hot spots'
// stayers counted at the end of each turn and the change of owner.

#include "battle/phase/trap_phases.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "battle/phase/spot_phases.h"
#include "battle/system/condition_tables.h"
#include "battle/system/judgement.h"
#include "battle/system/system.h"
#include "battle/system/unit_body.h"
#include "tests/battle/phase/TurnStatusFixture.h"
#include "tests/battle/system/RecordingBody.h"

namespace {

using namespace phase_fixture;

// Sets units and spots on a battle board, pushes a trap or cleanup phase as one side's and
// compares what it queues and changes. The phase builds its work as it is pushed, so units, spots
// and configuration must be in place before Push; the lists or children can be checked straight
// after it, and Play then runs the queued steps. Those steps arrive in events as strings, where
// "#7" is the unit's id, while voices and body animations are recorded separately. Life, trap
// visibility and the hot spot's count and group are read from the objects themselves.
constexpr int32_t kPc = kb::side_player;
constexpr int32_t kNpc = kb::side_computer;
constexpr uint32_t kFlying = 8;

class TrapPhases : public TurnStatusFixture {
 protected:
  void SetUp() override {
    TurnStatusFixture::SetUp();
    // The recorder is reached through a global function and outlives a single test, so requests
    // left by an earlier test would otherwise show up in Animes().
    battle_test::recording_body_services().requests.clear();
  }
  // The animations the bodies were given, in order.
  static std::vector<std::string> Animes() {
    std::vector<std::string> out;
    for (const battle_test::body_request_t& r : battle_test::recording_body_services().requests)
      if (r.kind == battle_test::body_request_t::kind_t::anime) out.push_back(r.text);
    return out;
  }
};

TEST_F(TrapPhases, AFlyingUnitOnADamageTrapRevealsItInsteadOfSpringingIt) {
  auto flyer = Add(1, 0, 30, 30, {4, 4});
  // The flying value has to be set before the push, because that is when the unit is sorted into
  // detectors rather than damaged.
  flyer->unitinf = testkit::UnitInf(1, 0, kFlying);
  auto trap = Trap({4, 4});
  auto phase = Push<kb::trap_phase_t>(Args(kPc));
  ASSERT_TRUE(phase);
  EXPECT_EQ(phase->detectors.size(), 1u);
  EXPECT_TRUE(phase->damaged.empty());
  Play();
  EXPECT_EQ(events, (std::vector<std::string>{"camera 10 #1", "wait 0.1", "callback", "wait 0.3"}));
  EXPECT_EQ(flyer->life, 30.0f);
  EXPECT_TRUE(trap->visible);
  EXPECT_TRUE(Animes().empty()) << "nothing sprang";
}

TEST_F(TrapPhases, ADamageTrapTakesItsShareOfTheMaximumLifeRoundedToEven) {
  // The share is a fraction of maximum life: 42 * 0.25 = 10.5, a tie that goes to the even 10,
  // leaving 42 - 10 = 32. Rounding halves up would give 11 and 31.
  tables.config[kb::trap_values::damage_share_config] = 0.25f;
  auto u = Add(1, 0, 42, 42, {2, 3});
  auto trap = Trap({2, 3});
  ASSERT_TRUE(Push<kb::trap_phase_t>(Args(kPc)));
  Play();
  EXPECT_EQ(events, (std::vector<std::string>{"camera 10 #1", "callback", "popup 409 10 #1", "wait 0.75"}))
      << "10.5 rounds to the even 10";
  EXPECT_EQ(u->life, 32.0f);
  EXPECT_EQ(SetVoices(), std::vector<std::string>{"1:10"}) << "it still stands and cries";
  EXPECT_EQ(Animes(), std::vector<std::string>{"damage"}) << "the body plays its hurt";
  EXPECT_TRUE(trap->visible) << "a sprung trap shows itself";
}

TEST_F(TrapPhases, AUnitFelledByATrapIsBookedAndItsLinkedUnitCalls) {
  battle->at_end.turns = 2;
  // With this condition set, the judgement that follows the trap has an outcome to find, which is
  // what lets the test see when it runs.
  battle->at_end.conditions_a = {static_cast<int32_t>(kb::condition_bits::turn_limit)};
  auto payer = Add(5, 0, 20, 20, {9, 9});
  // Life 3 against a maximum of 42 keeps the two apart: the popup must show 42, the full damage,
  // and not the 3 points that were left.
  auto u = Add(1, 0, 3, 42, {2, 3});
  // The cast to a reference throws if Add did not make a player unit, so a wrong setup stops the
  // test here instead of leaving the link unset.
  dynamic_cast<kb::pc_unit_t&>(*u).linked = payer;
  Trap({2, 3});
  auto phase = Push<kb::trap_phase_t>(Args(kPc));
  ASSERT_TRUE(phase);
  // Ticks only until the phase has left its parent, since playing on would run into the game end's
  // own steps.
  while (phase->parent()) {
    Collect();
    Tick(0.5);
  }
  // The loop collects before each tick, so what the last tick queued still has to be gathered
  // here.
  Collect();
  // The game end's closing show follows at once: only what the trap queued is looked at.
  ASSERT_GE(events.size(), 5u);
  // The size is asserted first because resize would pad a shorter list with empty strings.
  events.resize(5);
  ASSERT_GE(SetVoices().size(), 2u);
  SetVoices().resize(2);
  EXPECT_EQ(events, (std::vector<std::string>{"camera 10 #1", "callback", "popup 409 42 #1", "wait 0.75",
                                              "kill 1 #1 by #-"}))
      << "the whole maximum without a share in the table";
  EXPECT_EQ(SetVoices(), (std::vector<std::string>{"1:13", "5:24"}));
  EXPECT_EQ(battle->result.defeated.size(), 1u);
  EXPECT_EQ(battle->result_value, kestrin::BTLRESULT_Win) << "judged once the lists are done";
  // The game end is only pending at this point; it has not yet become the root.
  EXPECT_TRUE(std::dynamic_pointer_cast<kb::gameend_phase_t>(Manager().pending));
}

TEST_F(TrapPhases, AConditionTrapGivesItsConditionCancelsItsOppositeAndCalls) {
  Give(Add(99, 2, 1, 1), AbilityOf(13, 5));  // the record of 13 in the tables
  tables.abilities[8] = AbilityOf(8, 5);
  auto u = Add(1, 0, 30, 30, {1, 1});
  // Condition 13 is the opposite of 8, so the trap must both add 8 and take 13 away.
  u->conditions.add(kb::source_action, {AbilityOf(13, 5)});
  auto holder = Add(2, 0, 30, 30, {2, 1});
  // This unit already carries what its trap gives. It must end with one instance still, and add no
  // camera step or voice.
  holder->conditions.add(kb::source_action, {AbilityOf(8, 5)});
  Trap({1, 1}, 8);
  Trap({2, 1}, 8);
  ASSERT_TRUE(Push<kb::trap_phase_t>(Args(kPc)));
  Play();
  EXPECT_EQ(events, (std::vector<std::string>{"camera 10 #1", "callback", "wait 0.75"}))
      << "the unit that already carries it takes nothing from its trap";
  EXPECT_TRUE(u->has_condition(8));
  EXPECT_FALSE(u->has_condition(13));
  EXPECT_EQ(SetVoices(), std::vector<std::string>{"1:" + std::to_string(kb::condition_voice(8))});
  EXPECT_EQ(holder->conditions.entries.at(8).instances.size(), 1u);
}

TEST_F(TrapPhases, TheUnitsAreHandledInDescendingIdOrderOncePerList) {
  auto low = Add(1, 0, 30, 30, {1, 1});
  auto high = Add(7, 0, 30, 30, {3, 1});
  auto foe = Add(3, 2, 30, 30, {5, 1});
  // One trap over two cells of the low unit's: only its first cell holds it.
  kb::spot_params_t p;
  p.battle = &battle->board;
  p.rects = {{1, 1, 2, 2}};
  // Unit 1 now stands on two traps, this one and the single-cell one below, yet may enter the
  // damaged list only once. A second entry would make the size 3.
  battle->spots.insert(kb::make_damage_spot(p));
  Trap({1, 1});
  Trap({3, 1});
  Trap({5, 1});
  auto phase = Push<kb::trap_phase_t>(Args(kPc));
  ASSERT_TRUE(phase);
  ASSERT_EQ(phase->damaged.size(), 2u) << "the low unit once, the other side's unit not at all";
  Play();
  // Id 7 comes before id 1 although it was added later. No share is configured here, so each takes
  // its whole maximum of 30 and falls.
  EXPECT_EQ(events, (std::vector<std::string>{"camera 10 #7", "callback", "popup 409 30 #7", "wait 0.75",
                                              "kill 1 #7 by #-", "camera 10 #1", "callback",
                                              "popup 409 30 #1", "wait 0.75", "kill 1 #1 by #-"}));
  EXPECT_EQ(foe->life, 30.0f);
}

TEST_F(TrapPhases, TheSeeingRaceRevealsTheHiddenTrapsOfItsArea) {
  const struct {
    const char* reach;
    float config;
    std::vector<bool> shown;
  } rows[] = {{"pattern 1: its own cell", -1.0f, {true, false, false, false}},
              {"pattern 3: two cells round it", 2.0f, {true, true, true, false}}};
  for (const auto& row : rows) {
    // Both rows use the same battle, so units, traps and events of the first must go before the
    // second is set up.
    battle->board.units.clear();
    battle->spots.clear();
    events.clear();
    // A negative value stands for no entry in the table, which is a different case from an entry
    // of zero.
    if (row.config >= 0.0f)
      tables.config[kb::trap_values::reach_config] = row.config;
    else
      tables.config.erase(kb::trap_values::reach_config);
    // The unit of id 10 looks for traps wherever it stands, whatever its life.
    auto seer = Add(kb::trap_values::seeing_unit_id, 0, 0, 30, {5, 5});
    seer->race = kb::trap_values::seeing_race;
    seer->facing = 1;
    // Seen from {5, 5}, a reach of 2 takes in {7, 5} and {4, 4} but not {8, 5}, three cells away.
    // Without an entry only the trap under the unit shows.
    const std::vector<std::shared_ptr<kb::trap_spot_t>> traps{Trap({5, 5}), Trap({7, 5}), Trap({4, 4}),
                                                              Trap({8, 5})};
    ASSERT_TRUE(Push<kb::trap_phase_t>(Args(kPc))) << row.reach;
    Play();
    EXPECT_EQ(events, (std::vector<std::string>{"camera 10 #10", "wait 0.1", "callback", "wait 0.3"}))
        << row.reach;
    for (size_t i = 0; i < traps.size(); ++i)
      EXPECT_EQ(traps[i]->visible, row.shown[i]) << row.reach << " " << i;
  }
}

TEST_F(TrapPhases, UnitsGoneBeforeTheirEntryAreSkipped) {
  Add(1, 0, 30, 30, {1, 1});
  Trap({1, 1});
  auto phase = Push<kb::trap_phase_t>(Args(kPc));
  ASSERT_TRUE(phase);
  // The phase took its entry for the unit at the push; emptying the board now leaves that entry
  // without a unit, and nothing may be queued for it.
  battle->board.units.clear();
  EXPECT_LT(Play(), 5);
  EXPECT_TRUE(events.empty());
}

// ---- the hot spots' stayers ----

using Cleanup = TrapPhases;

TEST_F(Cleanup, ACapacityOfTwoNeedsTwoPlayerTurnsHeldThrough) {
  auto hot = HotSpot({3, 3}, -1, 2);
  auto stayer = Add(1, 0, 30, 30, {3, 3});
  for (int turn = 1; turn <= 2; ++turn) {
    events.clear();
    // Cleanup empties the visitors, so they are filled again for each turn, as an upkeep would do.
    hot->visitors = {stayer->id};
    auto cleanup = Push<kb::cleanup_phase_t>(Args(kPc));
    ASSERT_TRUE(cleanup);
    EXPECT_EQ(hot->count, turn);
    EXPECT_TRUE(hot->visitors.empty());
    // The count goes 1, then 2. Only when it reaches the capacity of 2 does the change of owner
    // become a child.
    ASSERT_EQ(cleanup->children.size(), turn == 2 ? 1u : 0u) << turn;
    Play();
  }
  EXPECT_EQ(events, (std::vector<std::string>{"wait 0.3", "change to 0"}));
  EXPECT_EQ(hot->group, 0);
}

TEST_F(Cleanup, AUnitThatCameOnDuringTheTurnDoesNotCount) {
  // With a capacity of 1 a single wrongly counted unit would already push the change of owner.
  auto hot = HotSpot({3, 3}, -1, 1);
  Add(1, 0, 30, 30, {3, 3});
  // A stayer must be among the visitors and still be on the spot: unit 2 fails the second test,
  // unit 1 the first.
  hot->visitors = {2};  // another unit stood there at the upkeep and moved on
  auto cleanup = Push<kb::cleanup_phase_t>(Args(kPc));
  ASSERT_TRUE(cleanup);
  EXPECT_EQ(hot->count, 0);
  EXPECT_TRUE(cleanup->children.empty());
}

TEST_F(Cleanup, AComputerUnitPlacedWithBit17CountsTwice) {
  auto hot = HotSpot({3, 3}, -1, 2);
  auto big = Add(4, 2, 30, 30, {3, 3});
  // The flag exists only on computer units, and the reference cast throws for any other kind.
  dynamic_cast<kb::npc_unit_t&>(*big).stage_flag_17 = true;
  hot->visitors = {4};
  auto cleanup = Push<kb::cleanup_phase_t>(Args(kNpc));
  ASSERT_TRUE(cleanup);
  // The count is signed, upwards for the player and downwards for the computer. One flagged unit
  // gives -2, whose size meets the capacity of 2 within a single turn.
  EXPECT_EQ(hot->count, -2);
  ASSERT_EQ(cleanup->children.size(), 1u);
  auto change = std::dynamic_pointer_cast<kb::change_hotspot_phase_t>(cleanup->children.front());
  ASSERT_TRUE(change);
  EXPECT_EQ(change->owner, 2);
  EXPECT_FALSE(change->unit) << "no unit caused it";
  Play();
  EXPECT_EQ(hot->group, 2);
}

}  // namespace
