// The result judgement: every condition bit alone and in the stage's
// combinations, the capture, the decided results and the list order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <vector>

#include "tests/battle/system/JudgeFixture.h"

namespace {

namespace kb = kestrin::battle;
using judge_fixture::JudgeFixture;
using kestrin::BTLRESULT_Draw;
using kestrin::BTLRESULT_Lose;
using kestrin::BTLRESULT_Retry;
using kestrin::BTLRESULT_Win;
constexpr int32_t kUndecided = kb::judge_undecided;

// ---- the truth table of the condition words ----

enum : unsigned {
  // The shifts are the presence indexes, so bit i of a mask stands for placed_flags[i], and the
  // test unpacks it in that order.
  kRf7 = 1u << kb::presence::rf7_player,
  kRf9 = 1u << kb::presence::rf9_player,
  kRf5 = 1u << kb::presence::rf5_player,
  kEnemies = 1u << kb::presence::enemies,
  kMarked = 1u << kb::presence::marked_enemies,
};

// One row of the truth table: a condition word, the kinds of unit placed so far, the judged state
// and turn count, and whether the word passes. The name is printed on failure because the
// generated test names hold just an index.
struct word_case_t {
  const char* name;
  uint32_t word;
  unsigned placed;
  kb::judge_state_t state;
  int32_t player_turns;
  bool passes;
};

// Edits a default state, or leaves it alone for a null pointer. Because the parameter is a plain
// function pointer, a lambda passed here may not capture anything.
kb::judge_state_t State(void (*change)(kb::judge_state_t&)) {
  kb::judge_state_t s;
  if (change) change(s);
  return s;
}

class ConditionWords : public JudgeFixture, public ::testing::WithParamInterface<word_case_t> {};

TEST_P(ConditionWords, TestsEveryBitOfTheWord) {
  const word_case_t& c = GetParam();
  for (int i = 0; i < 5; ++i) battle->placed_flags[i] = (c.placed >> i) & 1;
  battle->player_turns = c.player_turns;
  // With one word in the list, the list's result is the word's own. List entries are signed, and
  // the braces would reject an unsigned value without the cast.
  EXPECT_EQ(battle->test_conditions({static_cast<int32_t>(c.word)}, c.state), c.passes) << c.name;
}

const auto kDown = [](kb::judge_state_t& s) { s.players_down = true; };
const auto kUp = [](kb::judge_state_t& s) { s.players_down = false; };

// The bits of one word are joined by "and": 0x01000000 | 0x100 meets its turn limit of 0 but fails
// because no enemy was ever placed. A word without bits has nothing to fail. The "gone" and
// "fallen" bits also need a matching placed flag, so a stage is not decided by units it never had.
// Turns compare as unsigned, which makes -1 the number 4294967295, past the limit of 3.
INSTANTIATE_TEST_SUITE_P(
    Judgement, ConditionWords,
    ::testing::Values(
        word_case_t{"no bit passes at once", 0, 0, State(kUp), 0, true},
        word_case_t{"disabled", 0x00200000, 0, State(kUp), 0, false},
        word_case_t{"disabled rejects a word that would pass", 0x00200000 | 0x01000000, kMarked, State(kUp), 5, false},
        word_case_t{"had marked: yes", 0x40000000, kMarked, State(kUp), 0, true},
        word_case_t{"had marked: no", 0x40000000, 0, State(kUp), 0, false},
        word_case_t{"no marked: yes", 0x80000000, 0, State(kUp), 0, true},
        word_case_t{"no marked: no", 0x80000000, kMarked, State(kUp), 0, false},
        word_case_t{"turn limit 0 passes at once", 0x01000000, 0, State(kUp), 0, true},
        word_case_t{"turn limit not reached", 0x01000000, 0,
                    State([](kb::judge_state_t& s) { s.turn_limit = 3; }), 2, false},
        word_case_t{"turn limit reached", 0x01000000, 0, State([](kb::judge_state_t& s) { s.turn_limit = 3; }), 3,
                    true},
        word_case_t{"turn counter compared unsigned", 0x01000000, 0,
                    State([](kb::judge_state_t& s) { s.turn_limit = 3; }), -1, true},
        word_case_t{"rf7 fallen", 0x10, kRf7, State([](kb::judge_state_t& s) { s.fallen_rf79 = true; }), 0, true},
        word_case_t{"rf9 fallen away", 0x10, kRf9, State([](kb::judge_state_t& s) { s.away_fallen_rf79 = true; }),
                    0, true},
        word_case_t{"rf79 fallen but never placed", 0x10, kRf5,
                    State([](kb::judge_state_t& s) { s.fallen_rf79 = true; }), 0, false},
        word_case_t{"rf79 placed, none fallen", 0x10, kRf7 | kRf9, State(kUp), 0, false},
        word_case_t{"rf5 fallen", 0x20, kRf5, State([](kb::judge_state_t& s) { s.fallen_rf5 = true; }), 0, true},
        word_case_t{"rf5 fallen away", 0x20, kRf5, State([](kb::judge_state_t& s) { s.away_fallen_rf5 = true; }),
                    0, true},
        word_case_t{"rf5 fallen but never placed", 0x20, 0,
                    State([](kb::judge_state_t& s) { s.fallen_rf5 = true; }), 0, false},
        word_case_t{"rf5 away fallen", 0x40, kRf5, State([](kb::judge_state_t& s) { s.away_fallen_rf5 = true; }),
                    0, true},
        word_case_t{"rf5 fallen on the field is not away", 0x40, kRf5,
                    State([](kb::judge_state_t& s) { s.fallen_rf5 = true; }), 0, false},
        word_case_t{"enemies gone", 0x100, kEnemies, State(kUp), 0, true},
        word_case_t{"enemies never placed", 0x100, 0, State(kUp), 0, false},
        word_case_t{"enemies present", 0x100, kEnemies,
                    State([](kb::judge_state_t& s) { s.enemies_present = true; }), 0, false},
        word_case_t{"marked gone", 0x200, kMarked | kEnemies, State(kUp), 0, true},
        word_case_t{"marked present", 0x200, kMarked,
                    State([](kb::judge_state_t& s) { s.marked_enemy_present = true; }), 0, false},
        word_case_t{"marked never placed", 0x200, 0, State(kUp), 0, false},
        word_case_t{"players down", 0x00100000, 0, State(kDown), 0, true},
        word_case_t{"players up", 0x00100000, 0, State(kUp), 0, false},
        word_case_t{"hot spots lost", 2, 0, State([](kb::judge_state_t& s) { s.hot_spot_state = -1; }), 0, true},
        word_case_t{"hot spots mixed", 2, 0, State([](kb::judge_state_t& s) { s.hot_spot_state = 0; }), 0, false},
        word_case_t{"no hot spots: word 2 never", 2, 0, State(kUp), 0, false},
        word_case_t{"hot spots held with enemies", 1, 0,
                    State([](kb::judge_state_t& s) { s.enemies_present = true; }), 0, true},
        word_case_t{"some free with enemies", 1, 0,
                    State([](kb::judge_state_t& s) {
                      // State 1 fails word 1 only together with enemies, so both fields are set
                      // here; the next case leaves the enemies out and passes.
                      s.enemies_present = true;
                      s.hot_spot_state = 1;
                    }),
                    0, false},
        word_case_t{"some free without enemies", 1, 0,
                    State([](kb::judge_state_t& s) { s.hot_spot_state = 1; }), 0, true},
        word_case_t{"hot spots mixed: word 1 fails", 1, 0,
                    State([](kb::judge_state_t& s) { s.hot_spot_state = 0; }), 0, false},
        word_case_t{"default win without marked enemies", 0x80000001, kEnemies, State(kUp), 0, true},
        word_case_t{"no marked and all enemies gone: never once marked were placed", 0x80000000 | 0x100,
                    kEnemies | kMarked, State(kUp), 0, false},
        word_case_t{"marked and marked gone", 0x40000000 | 0x200, kEnemies | kMarked,
                    State([](kb::judge_state_t& s) { s.enemies_present = true; }), 0, true},
        word_case_t{"one failing bit rejects the word", 0x01000000 | 0x100, 0, State(kUp), 0, false}),
    [](const ::testing::TestParamInfo<word_case_t>& info) { return "case" + std::to_string(info.index); });

TEST_F(JudgeFixture, AListPassesWhenAnyWordPasses) {
  kb::judge_state_t s;
  // Words in a list are joined by "or". players_down is false so that 0x00100000 fails in the
  // second check; in the third, the turn limit word passes beside a disabled one.
  s.players_down = false;
  EXPECT_FALSE(battle->test_conditions({}, s)) << "an empty list never passes";
  EXPECT_FALSE(battle->test_conditions({0x00200000, 0x00100000}, s));
  EXPECT_TRUE(battle->test_conditions({0x00200000, 0x01000000}, s));
}

// ---- the state ----

TEST_F(JudgeFixture, TheStateComesFromOneWalkOverUnitsAwaySetAndSpots) {
  kb::judge_state_t empty = kb::build_judge_state(*battle);
  EXPECT_TRUE(empty.players_down) << "no player unit at all";
  EXPECT_EQ(empty.hot_spot_state, 2) << "no hot spots";

  auto alive = battle->board.units.emplace_back(Pc(1, 5.0f));
  // Life 0.9 is below 1, so this unit counts as fallen, but one standing player unit is enough to
  // keep players_down false.
  auto down = Pc(2, 0.9f);
  down->rf9 = true;
  Place(down);
  auto marked = Npc(0x20010000, 3.0f);
  marked->stage_flag_16 = true;
  Place(marked);
  // A fallen unit in the away list sets the away flags and not the others, so fallen_rf5 stays
  // false although this unit has rf5.
  auto away = Pc(3, 0.0f);
  away->rf5 = true;
  battle->board.away.push_back(away);
  battle->at_end.turns = -4;
  const kb::judge_state_t s = kb::build_judge_state(*battle);
  EXPECT_EQ(s.turn_limit, 0) << "never below 0";
  EXPECT_FALSE(s.players_down);
  EXPECT_TRUE(s.fallen_rf79);
  EXPECT_FALSE(s.fallen_rf5);
  EXPECT_TRUE(s.away_fallen_rf5);
  EXPECT_FALSE(s.away_fallen_rf79);
  EXPECT_TRUE(s.enemies_present);
  EXPECT_TRUE(s.marked_enemy_present);
}

TEST_F(JudgeFixture, HotSpotStateByOwners) {
  struct hot_case_t {
    std::vector<int32_t> owners;
    int32_t state;
  };
  // Owner 0 is the player, -1 is free and a positive number is the enemy. The state is 2 when the
  // player holds every spot or there are none, 1 when some are free and none is the enemy's, -1
  // when the enemy holds them all, and 0 for other mixtures such as {1, -1}.
  const hot_case_t cases[] = {
      {{}, 2},      {{0}, 2},     {{0, 0}, 2},     {{-1, 0}, 1},    {{-1}, 1},
      {{1}, -1},    {{1, 2}, -1}, {{1, 0}, 0},     {{1, -1}, 0},    {{0, -1, 2}, 0},
  };
  for (const hot_case_t& c : cases) {
    battle->spots.clear();
    int32_t x = 0;
    for (int32_t o : c.owners) Hot({x++, 0}, o);
    EXPECT_EQ(kb::build_judge_state(*battle).hot_spot_state, c.state) << ::testing::PrintToString(c.owners);
  }
}

// ---- the escape word ----

TEST_F(JudgeFixture, AnEscapedPlayerUnitPassesTheEscapeWord) {
  // The state is built once, before a unit is away. The escape word still follows the changes
  // below because it looks at the battle's away list and spots when it is tested.
  const kb::judge_state_t s = kb::build_judge_state(*battle);
  auto escaped = Pc(4, 8.0f, {3, 7});
  battle->board.away.push_back(escaped);
  EXPECT_FALSE(battle->test_conditions({0x00040000}, s)) << "no escape spot";
  // The unit at {3, 7} passes with the spot given at {2, 7}, while {4, 7} fails further down: the
  // spot reaches one cell further along x.
  Escape({2, 7});
  EXPECT_TRUE(battle->test_conditions({0x00040000}, s));
  escaped->life = 0.5f;
  EXPECT_FALSE(battle->test_conditions({0x00040000}, s)) << "a fallen unit has not escaped";
  escaped->life = 8.0f;
  escaped->cell = {4, 7};
  EXPECT_FALSE(battle->test_conditions({0x00040000}, s)) << "off the spot";
  // The first unit is off the spot by now, so the result hangs on this one, which has life and
  // place right and is held back by its flag.
  auto stays = Pc(5, 8.0f, {2, 7}, 0x2);
  battle->board.away.push_back(stays);
  EXPECT_FALSE(battle->test_conditions({0x00040000}, s)) << "flag bit 1 set: it does not count";
}

// ---- judge_result ----

TEST_F(JudgeFixture, ADecidedResultIsReturnedWithoutAJudgement) {
  // A fallen rf5 unit and an enemy with sage share a cell, the layout of a capture. The empty
  // last_actor below therefore shows that the board was not judged at all.
  auto fallen = Pc(1, 0.0f, {2, 2});
  fallen->rf5 = true;
  Place(fallen);
  auto captor = Npc(0x20010000, 9.0f, {2, 2});
  captor->sage = true;
  Place(captor);
  battle->result_value = BTLRESULT_Draw;
  EXPECT_EQ(battle->judge_result(true), BTLRESULT_Draw);
  EXPECT_TRUE(battle->result.last_actor.unit.expired()) << "no capture recorded";

  battle->result_value = BTLRESULT_Retry;
  EXPECT_EQ(battle->judge_result(true), BTLRESULT_Lose) << "3 is judged like -2";
}

TEST_F(JudgeFixture, ACaptureLosesWhateverTheListsSay) {
  auto fallen = Pc(1, 0.0f, {2, 2}, kb::result_flags::remains_fainted);
  fallen->rf5 = true;
  Place(fallen);
  auto captor = Npc(0x20010000, 9.0f, {2, 2});
  Place(captor);
  // A word of 0 passes at once, so the lists alone would give a win. The loss further down shows
  // that a capture is looked for before they count.
  battle->at_end.conditions_a = {0};
  EXPECT_EQ(battle->judge_result(true), BTLRESULT_Win) << "without needs_sage no capture";
  EXPECT_TRUE(battle->result.last_target.unit.expired());

  captor->sage = true;
  EXPECT_EQ(battle->judge_result(true), BTLRESULT_Lose);
  EXPECT_EQ(battle->result.last_actor.unit.lock(), captor);
  EXPECT_EQ(battle->result.last_target.unit.lock(), fallen);
  ASSERT_EQ(battle->result.defeated.size(), 1u);
  EXPECT_EQ(battle->result.defeated[0].unit.lock(), fallen);

  // Once the records are closed the captured unit that must stay down still loses.
  battle->result.choose_lead_unit_once();
  // Without sage no new capture can be found, and the victory list still passes, so this loss
  // rests on the capture made earlier.
  captor->sage = false;
  EXPECT_EQ(battle->judge_result(true), BTLRESULT_Lose);
}

TEST_F(JudgeFixture, TheJudgementOfTheLists) {
  battle->player_turns = 0;
  battle->at_end.conditions_a = {0x100};
  EXPECT_EQ(battle->judge_result(true), kUndecided) << "no enemy ever placed";
  auto enemy = Npc(0x20010000, 9.0f);
  Place(enemy);
  EXPECT_EQ(battle->judge_result(true), kUndecided);
  // Clearing the board leaves the placed flags set by Place. They separate beaten enemies, which
  // win, from enemies that never came, which leave the battle undecided.
  battle->board.units.clear();
  EXPECT_EQ(battle->judge_result(true), BTLRESULT_Win);

  battle->at_end.conditions_a = {0x01000000};
  battle->at_end.turns = 0;
  EXPECT_EQ(battle->judge_result(true), BTLRESULT_Win) << "turn limit 0";

  // Both lists pass now, as the turn limit is 0 and no player unit is on the board. The argument
  // picks the list that is tried first and so the result.
  battle->at_end.conditions_b = {0x00100000};
  EXPECT_EQ(battle->judge_result(true), BTLRESULT_Win) << "victory first";
  EXPECT_EQ(battle->judge_result(false), BTLRESULT_Lose) << "defeat first";

  battle->at_end.conditions_a.clear();
  battle->at_end.conditions_b.clear();
  EXPECT_EQ(battle->judge_result(true), kUndecided) << "empty lists";
}

TEST_F(JudgeFixture, TheDefaultListsWinAndLose) {
  const kb::at_end_values_t defaults;
  const auto judge = [&] {
    // Both lists are refilled before each judgement, so no step depends on what an earlier one
    // left in them.
    battle->at_end.conditions_a = defaults.conditions_a;
    battle->at_end.conditions_b = defaults.conditions_b;
    return battle->judge_result(false);
  };
  Place(Pc(1, 9.0f));
  auto enemy = Npc(0x20010000, 9.0f);
  Place(enemy);
  EXPECT_EQ(judge(), BTLRESULT_Win) << "no marked enemy, no hot spots";
  auto hot = Hot({1, 1}, 1);
  EXPECT_EQ(judge(), BTLRESULT_Lose) << "every hot spot the enemy's";
  hot->group = -1;
  EXPECT_EQ(judge(), kUndecided) << "a free hot spot while enemies remain";
  hot->group = 0;
  EXPECT_EQ(judge(), BTLRESULT_Win) << "every hot spot the player's";

  enemy->stage_flag_16 = true;
  // The mark was set after Place had noted the unit, so it has to be noted again. Otherwise the
  // flags would still say that no marked enemy was placed, the situation that won above.
  kb::note_placed_unit(*battle, *enemy);
  EXPECT_EQ(judge(), kUndecided) << "a marked enemy stands";
  enemy->life = 0.0f;
  battle->board.units.erase(std::find(battle->board.units.begin(), battle->board.units.end(), enemy));
  EXPECT_EQ(judge(), BTLRESULT_Win) << "every marked enemy gone";

  // The win through the beaten marked enemy still holds from here on. The losses below come out
  // because judge() tries defeat first.
  Place(Npc(0x20010001, 9.0f));
  auto leader = Pc(2, 0.0f);
  leader->rf7 = true;
  Place(leader);
  EXPECT_EQ(judge(), BTLRESULT_Lose) << "a player unit with rf7 fell";
  battle->board.units.erase(std::find(battle->board.units.begin(), battle->board.units.end(), leader));
  // Taking the unit off the board does not clear its placed flag, so that is done by hand before
  // the rf5 case.
  battle->placed_flags[kb::presence::rf7_player] = 0;
  auto sage = Pc(3, 0.0f);
  sage->rf5 = true;
  // This unit goes straight to the away list without Place, so its placement must be noted by
  // hand; a fallen rf5 unit that was never placed does not pass the word.
  kb::note_placed_unit(*battle, *sage);
  battle->board.away.push_back(sage);
  EXPECT_EQ(judge(), BTLRESULT_Lose) << "a player unit with rf5 down away";
}

TEST_F(JudgeFixture, ADecidedJudgementSchedulesTheGameEnd) {
  battle->at_end.conditions_a = {0};
  // Settling stores the result in the battle, marks the records as ended and leaves a game end
  // phase pending, which carries the last argument on.
  EXPECT_EQ(kb::settle_judgement(*battle, true, 5), BTLRESULT_Win);
  EXPECT_EQ(battle->result_value, BTLRESULT_Win);
  EXPECT_TRUE(battle->result.ended);
  auto end = std::dynamic_pointer_cast<kb::gameend_phase_t>(battle->phases.pending);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->wait, 1.0);
  EXPECT_EQ(end->argument, 5);

  battle->phases.pending.reset();
  // A stored win would be returned again without a judgement, so the result goes back to a value
  // that lets the lists be judged. The pending phase is emptied first so that one found afterwards
  // would be new.
  battle->result_value = kestrin::BTLRESULT_Error;
  battle->at_end.conditions_a.clear();
  EXPECT_EQ(kb::settle_judgement(*battle, true, 5), kUndecided);
  EXPECT_FALSE(battle->phases.pending);
}

}  // namespace
