// The poison, condition and smelling phases on a battle of real units: the
// poison's amount rules, an instant revival, the units it fells and the
// judgement after them, the texts through the checked formatter, the
// remembered command flags forgotten, and fainted player units coming back.

#include "battle/phase/poison_phases.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "battle/system/judgement.h"
#include "battle/system/system.h"
#include "tests/battle/phase/TurnStatusFixture.h"
#include "tests/testkit/LogCapture.h"

namespace {

using namespace phase_fixture;

// Pushes the poison, condition and smelling phases onto a fixture battle and compares the queued
// events, the lives and the phase step with the expected ones. The poison phase works out and
// applies its damage while it is being pushed, so its checks come straight after Push, and Play
// then runs what is left. It stands at step 1, the judgement, when a unit fell and at step 2 when
// none did. Lives, flags and conditions therefore have to be in place before the push.
constexpr int32_t kPc = kb::side_player;
constexpr int32_t kNpc = kb::side_computer;

// A poison record: its share of the maximum life and its addend.
kb::ability_record_t Poison(int32_t id, float rate, float addend = 0.0f) {
  return AbilityOf(
      id, 5, {{kb::poison_words::rate, FloatWord(rate)}, {kb::poison_words::addend, FloatWord(addend)}});
}
kb::ability_record_t Rate(int32_t id, float rate) {
  // Holds no addend word. The amount test gives records 16 and 11 this way, and there they raise
  // the poison's own amount by their share instead of dealing damage themselves.
  return AbilityOf(id, 5, {{kb::poison_words::rate, FloatWord(rate)}});
}

// A computer unit whose equipment grants a revival.
class revivable_t : public kb::npc_unit_t {
 public:
  // Ability 310 has its name set in the revival test, and that name is what the caption shows.
  int32_t equipment() const override { return 310; }
  std::string name() const override { return "R"; }
};

using PoisonPhases = TurnStatusFixture;

TEST_F(PoisonPhases, ThePoisonsAmountRules) {
  const struct {
    const char* what;
    std::vector<kb::ability_record_t> held;
    bool bit17;
    float damage;
  } rows[] = {
      {"the strong poison over the plain one", {Poison(3, 0.1f), Poison(2, 0.5f)}, false, 5.0f},
      {"boosted and added: 5 + 2.5 + 1.25 = 8.75",
       {Poison(2, 0.1f), Rate(16, 0.5f), Rate(11, 0.25f)},
       false,
       9.0f},
      {"placed with bit 17: a fifth, 1.75", {Poison(2, 0.1f), Rate(16, 0.5f), Rate(11, 0.25f)}, true, 2.0f},
      {"never below 1", {Poison(2, 0.0f, 0.4f)}, false, 1.0f},
  };
  int32_t id = 1;
  for (const auto& row : rows) {
    events.clear();
    auto u = Add(id, 2, 40, 50);
    for (const kb::ability_record_t& r : row.held) Give(u, r);
    // Has to be set before the push, which already computes the damage.
    dynamic_cast<kb::npc_unit_t&>(*u).stage_flag_17 = row.bit17;
    auto poison = Push<kb::poison_phase_t>(Args(kNpc));
    ASSERT_TRUE(poison) << row.what;
    const std::string d = Number(row.damage);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "popup 409 " + d + " #" + std::to_string(id), "wait 0.4",
                          "message 1 'U" + std::to_string(id) + " to " + d + " poison damage.'"}))
        << row.what;
    EXPECT_EQ(u->life, 40.0f - row.damage) << row.what;
    EXPECT_EQ(poison->step, 2) << "nobody fell: the judgement is skipped";
    EXPECT_LT(Play(), 20) << row.what;
    EXPECT_FALSE(Manager().pending) << "no game end without a judgement";
    // Empties the board so that the next row's phase finds just its own unit and queues one popup.
    battle->board.units.clear();
    ++id;
  }
}

TEST_F(PoisonPhases, OnlyTheSidesLivingPoisonedUnitsAreHurt) {
  // A life of 0.5 is above zero but still counts as down, so this unit gets no popup.
  auto down = Add(1, 2, 0.5f, 50);
  Give(down, Poison(2, 0.1f));
  auto other_side = Add(2, 0, 40, 50);
  Give(other_side, Poison(2, 0.1f));
  Add(3, 2, 40, 50);  // not poisoned
  ASSERT_TRUE(Push<kb::poison_phase_t>(Args(kNpc)));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(other_side->life, 40.0f);
  EXPECT_LT(Play(), 5) << "nothing to play: it ends at its first update";
}

// The poison takes 5 from a life of 3, which would fell the unit. The revival steps in while the
// damage is applied, so its caption is queued ahead of the damage popup and the phase goes on as
// if nobody had fallen.
TEST_F(PoisonPhases, AnInstantRevivalKeepsTheUnitStandingWithACaptionAndALogLine) {
  tables.names[310] = "second wind";
  // Built by hand because it needs the overridden equipment and name; the id, group, board and
  // lives have to be filled in here before the phase can find the unit.
  auto u = std::make_shared<revivable_t>();
  u->id = 1;
  u->set_group(2);
  u->set_system(&battle->board);
  u->life = 3;
  u->max_life = 50;
  battle->board.units.push_back(u);
  Give(u, Poison(2, 0.1f));
  // The revival ability comes from the equipment source and has an id of its own, 311, while the
  // caption takes the name of the equipment, 310.
  u->conditions.add(kb::source_equipment,
                    {AbilityOf(311, kb::ability_ids::instant_alive_kind, {{7, FloatWord(1.0f)}})});
  auto poison = Push<kb::poison_phase_t>(Args(kNpc));
  ASSERT_TRUE(poison);
  EXPECT_EQ(u->life, kb::survivor_life);
  EXPECT_EQ(events, (std::vector<std::string>{"caption 'second wind' #1", "popup 409 5 #1", "wait 0.4",
                                              "message 1 'R to 5 poison damage.'"}));
  EXPECT_NE(testkit::LogText().find("instant_alive"), std::string::npos);
  EXPECT_EQ(poison->step, 2) << "no defeat";
  Play();
}

// Both units have less life than the 5 damage, so both fall in one phase. The popups share one
// wait and one message, the kills follow one by one, and the money, experience and message entries
// close the list once for both.
TEST_F(PoisonPhases, FelledUnitsAreBookedToTheirPoisonerAndTheBattleIsJudged) {
  battle->at_end.turns = 2;
  // Gives the battle an end condition that is met, so that the judgement after the falls has
  // something to decide and leaves a game end pending.
  battle->at_end.conditions_a = {static_cast<int32_t>(kb::condition_bits::turn_limit)};
  auto giver = Add(9, 0, 40, 50);
  auto poisoned = Add(1, 2, 3, 50);
  Give(poisoned, Poison(2, 0.1f));
  dynamic_cast<kb::npc_unit_t&>(*poisoned).poison_giver = giver;
  // Has no poisoner, so its kill is booked to nobody, which the event list writes as "#-".
  auto alone = Add(2, 2, 2, 50);
  Give(alone, Poison(2, 0.1f));
  auto poison = Push<kb::poison_phase_t>(Args(kNpc));
  ASSERT_TRUE(poison);
  EXPECT_EQ(events, (std::vector<std::string>{"popup 409 5 #1", "popup 409 5 #2", "wait 0.4",
                                              "message 1 'U1 to 5 poison damage.' 'U2 to 5 poison damage.'",
                                              "callback", "kill 1 #1 by #9", "callback", "kill 1 #2 by #-",
                                              "static money", "static exp", "static message"}));
  // 3 - 5 would be -2; the life stops at 0.
  EXPECT_EQ(poisoned->life, 0.0f);
  ASSERT_EQ(battle->result.defeated.size(), 2u);
  EXPECT_EQ(poison->step, 1) << "the judgement is next";
  Play();
  EXPECT_EQ(sound.played, (std::vector<std::string>{"1:13", "2:13"})) << "each felled unit's cry";
  EXPECT_EQ(battle->result_value, kestrin::BTLRESULT_Win);
  EXPECT_TRUE(battle->result.ended) << "the lead unit was chosen";
  auto end = std::dynamic_pointer_cast<kb::gameend_phase_t>(Manager().pending);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->wait, 1.0);
  EXPECT_EQ(end->argument, kNpc);
}

// A table text is used when its placeholders fit a name followed by a number. "%s %s" would read
// the number as a string and "%n%s" would write through an argument, so both give way to the
// built-in English text, as does a missing entry.
TEST_F(PoisonPhases, TheDamageTextGoesThroughTheCheckedFormatter) {
  const struct {
    const char* table;
    const char* shown;
  } rows[] = {
      {nullptr, "U1 to 7 poison damage."},
      {"%s loses %d", "U1 loses 7"},
      {"%s %s", "U1 to 7 poison damage."},
      {"%n%s", "U1 to 7 poison damage."},
  };
  for (const auto& row : rows) {
    if (row.table)
      tables.texts[kb::poison_ids::damage_text] = row.table;
    else
      tables.texts.erase(kb::poison_ids::damage_text);
    EXPECT_EQ(kb::poison_damage_text("U1", 7), row.shown) << (row.table ? row.table : "(none)");
  }
}

TEST_F(PoisonPhases, PoisonAndConditionForgetTheRememberedCommandFlags) {
  for (int kind = 0; kind < 2; ++kind) {
    // Leaves one remembered entry behind, since an empty map would prove nothing. It is put back
    // for the second kind because the first push has emptied the map.
    battle->unit_flag_records[1][4] = {};
    auto p = kind == 0 ? std::static_pointer_cast<kb::phase_t>(Push<kb::poison_phase_t>(Args(kPc)))
                       : std::static_pointer_cast<kb::phase_t>(Push<kb::condition_phase_t>(Args(kPc)));
    ASSERT_TRUE(p);
    EXPECT_TRUE(battle->unit_flag_records.empty()) << kind;
    EXPECT_EQ(Play(), 1) << "ends at its first update as top";
  }
}

// With 5 as the first number of the earliest turn, counter 6 is still too soon and counter 7 is
// enough. The two rows sit on either side of that limit.
TEST_F(PoisonPhases, AFaintedPlayerUnitComesBackOnlyWhenItHasBeenDownLongEnough) {
  tables.texts[kb::poison_ids::return_text] = "%s is back!";
  const struct {
    int32_t counter;
    bool back;
  } rows[] = {{6, false}, {7, true}};
  for (const auto& row : rows) {
    events.clear();
    sound.played.clear();
    battle->board.units.clear();
    auto u = Add(1, 0, 0, 30);
    auto silent = Add(2, 0, 0, 30);
    Give(silent, AbilityOf(kb::poison_ids::silence, 5));
    auto waiting = Add(3, 0, 0, 30);  // no turn to return on
    // The third unit is left out and keeps its initial value, so it stays down even at counter 7.
    for (const auto& p : {u, silent}) dynamic_cast<kb::pc_unit_t&>(*p).earliest_turn = {5, 0};
    battle->board.player_turn = row.counter;
    ASSERT_TRUE(Push<kb::smelling_phase_t>(Args(kPc)));
    Play();
    if (!row.back) {
      EXPECT_TRUE(events.empty()) << row.counter;
      EXPECT_EQ(u->life, 0.0f);
      continue;
    }
    EXPECT_EQ(events, (std::vector<std::string>{"camera 10 #1", "callback", "message 2 'U1 is back!'",
                                                "camera 10 #2", "callback", "message 2 'U2 is back!'"}));
    EXPECT_EQ(u->life, kb::survivor_life);
    EXPECT_EQ(silent->life, kb::survivor_life);
    EXPECT_EQ(waiting->life, 0.0f);
    EXPECT_EQ(sound.played, std::vector<std::string>{"1:43"}) << "the silent unit comes back without a word";
    // The return also clears the stored turn.
    EXPECT_EQ(dynamic_cast<kb::pc_unit_t&>(*u).earliest_turn, (std::pair<int32_t, int32_t>{0, -1}));
  }
}

// Unlike the damage text, a rejected return text has no English fallback: the message is queued
// empty. The unit must come back all the same, with its camera move and its life.
TEST_F(PoisonPhases, AReturnTextThatIsNoPatternForANameShowsNothingOfIt) {
  tables.texts[kb::poison_ids::return_text] = "%n%s";
  auto u = Add(1, 0, 0, 30);
  dynamic_cast<kb::pc_unit_t&>(*u).earliest_turn = {1, 0};
  battle->board.player_turn = 5;
  ASSERT_TRUE(Push<kb::smelling_phase_t>(Args(kPc)));
  Play();
  EXPECT_EQ(events, (std::vector<std::string>{"camera 10 #1", "callback", "message 2 ''"}));
  EXPECT_EQ(u->life, kb::survivor_life);
}

}  // namespace
