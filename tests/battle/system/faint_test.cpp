// The faint pass, the life blocks, the spot phase's handlers and the finalize
// phase that runs the pass and the judgement from the battle's frame.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "battle/system/faint.h"
#include "battle/system/records.h"
#include "tests/battle/system/JudgeFixture.h"
#include "tests/testkit/TaggedValueWriter.h"

namespace {

namespace kb = kestrin::battle;
using judge_fixture::JudgeFixture;
using judge_fixture::test_body_t;

// Adds what these tests need on top of the judge fixture: stage text read into the battle, the
// codes of returned commands, the animations of one body and a root phase. The tests place units,
// change their life or the stage, call the battle directly and read the outcome off units, bodies
// and phases.
class FaintTest : public JudgeFixture {
 protected:
  /// Reads stage commands in the fixture text form into the battle's stage.
  void ReadStage(const std::string& text) {
    const std::string bytes = testkit::TaggedFromText(text);
    // One handler takes the elements in order, because the commands after a block opener belong to
    // that block.
    kb::stage_t::add_element handler(battle->stage, 1);
    ASSERT_TRUE(kb::stage_t::load_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                        [&](const kestrin::deserialize::value_t& e) { handler(e); }));
  }
  static std::vector<int32_t> Codes(const kb::stage_t::command_list_t& list) {
    std::vector<int32_t> out;
    // A null command becomes 0, so it shows up in a comparison instead of being dropped.
    for (const auto& c : list) out.push_back(c ? c->code : 0);
    return out;
  }
  std::vector<std::string> AnimesOf(const kb::puppet_t* body) const {
    std::vector<std::string> out;
    // The log is shared by all bodies; filtering by pointer keeps the order in which this body's
    // animations were played.
    for (const auto& [b, name] : bodies_.animes)
      if (b == body) out.push_back(name);
    return out;
  }
  // Installs a new root phase in place of the old one. The parity of the argument decides the side
  // noted for a fainted unit: 4 gives 2, 7 gives 0.
  std::shared_ptr<kb::phase_t> Root(int32_t argument) {
    auto root = std::make_shared<kb::phase_t>(kb::phase_args_t{&battle->phases, argument});
    battle->phases.root = root;
    return root;
  }
};

// ---- the faint pass ----

TEST_F(FaintTest, AUnitBelowOneLifeFaintsOrOnlyFalls) {
  // A life of 0.6 is above 0 but below 1, which already counts as fainted. rf6 is what separates
  // this unit from the falling one: with it the life drops to 0 and the body is given something to
  // hold, without it only the animation plays.
  auto fainting = Pc(1, 0.6f);
  fainting->rf6 = true;
  auto body = std::make_shared<test_body_t>();
  fainting->body = body;
  Place(fainting);
  auto falling = Pc(2, 0.6f);
  auto other_body = std::make_shared<test_body_t>();
  falling->body = other_body;
  Place(falling);
  // Exactly 1.0 is the boundary and still counts as standing.
  auto standing = Npc(0x20010000, 1.0f);
  auto standing_body = std::make_shared<test_body_t>();
  standing->body = standing_body;
  Place(standing);

  battle->process_fainted_units();
  EXPECT_EQ(fainting->life, 0.0f);
  EXPECT_EQ(AnimesOf(body.get()), (std::vector<std::string>{"faint"}));
  ASSERT_EQ(body->held.size(), 1u) << "the faint counter before the faint";
  EXPECT_EQ(battle->guard_counter, 1) << "raised while the body holds the counter";
  // Releasing what the body holds is enough to lower the counter; no further pass is needed.
  body->held.clear();
  EXPECT_EQ(battle->guard_counter, 0);

  EXPECT_EQ(falling->life, 0.6f) << "without record_flag_6 the life stays";
  EXPECT_EQ(AnimesOf(other_body.get()), (std::vector<std::string>{"faint"}));
  EXPECT_TRUE(other_body->held.empty());
  EXPECT_EQ(AnimesOf(standing_body.get()), (std::vector<std::string>{kb::passive_ground_name}));

  fainting->body.reset();
  fainting->life = -3.0f;
  battle->process_fainted_units();
  EXPECT_EQ(fainting->life, 0.0f) << "no body: the same handling without the animation";
}

TEST_F(FaintTest, AFaintedPlayerUnitKeepsTheEarliestReturnTurn) {
  auto unit = Pc(1, 0.0f);
  unit->rf6 = true;
  Place(unit);
  battle->player_turns = 5;
  // The first number is the smallest turn seen over the passes: 5, then min(5, 3) = 3, then min(3,
  // 9) = 3. The second is taken anew from the root phase on each pass.
  battle->process_fainted_units();
  EXPECT_EQ(unit->earliest_turn, (std::pair<int32_t, int32_t>{5, -1})) << "no root: side -1";

  Root(4);
  battle->player_turns = 3;
  battle->process_fainted_units();
  EXPECT_EQ(unit->earliest_turn, (std::pair<int32_t, int32_t>{3, 2})) << "the smaller turn; an even argument";

  Root(7);
  battle->player_turns = 9;
  battle->process_fainted_units();
  EXPECT_EQ(unit->earliest_turn, (std::pair<int32_t, int32_t>{3, 0})) << "the turn stays, the side follows";

  // With life back at 1 or more the noted turn 3 is dropped, not kept as a minimum.
  unit->life = 4.0f;
  battle->process_fainted_units();
  EXPECT_EQ(unit->earliest_turn, (std::pair<int32_t, int32_t>{0, -1})) << "a living player unit";
}

TEST_F(FaintTest, TheLivingTalliesCallOnPlacedWhenTheyChange) {
  auto a = Pc(1, 5.0f);
  auto b = Npc(0x20010000, 5.0f);
  Place(a);
  Place(b);
  EXPECT_TRUE(battle->process_fainted_units()) << "the first pass stores the tally";
  EXPECT_EQ(a->placed_calls, 1);
  EXPECT_EQ(b->placed_calls, 1);
  // The return value tells whether the tally changed; when it did not, the units are not called
  // either.
  EXPECT_FALSE(battle->process_fainted_units());
  EXPECT_EQ(a->placed_calls, 1);

  // 0.9 is below 1, so b leaves the tally. Its group then has no entry at all, not a count of 0,
  // and a is called again although nothing about a changed.
  b->life = 0.9f;
  EXPECT_TRUE(battle->process_fainted_units());
  EXPECT_EQ(a->placed_calls, 2);
  EXPECT_EQ(battle->living_tally, (std::map<int32_t, int32_t>{{0, 1}}));
}

TEST_F(FaintTest, ALivingFormOneUnitResetsTheCensusCache) {
  auto a = Pc(1, 5.0f);
  a->form = 1;
  Place(a);
  battle->process_fainted_units();
  ASSERT_TRUE(battle->field_state);
  EXPECT_EQ(*battle->field_state, (std::array<int32_t, 9>{}));
  (*battle->field_state)[0] = 7;
  // The 7 is a marker written by the test. It survives a pass that finds the same living units
  // with form 1 and is wiped to 0 once that set differs.
  battle->process_fainted_units();
  EXPECT_EQ((*battle->field_state)[0], 7) << "the same set: the cache stays";
  a->life = 0.0f;
  battle->process_fainted_units();
  EXPECT_EQ((*battle->field_state)[0], 0) << "the set changed";
}

// ---- life blocks ----

TEST_F(FaintTest, LifeBlocksFireOnceInFileOrder) {
  // Each [3, ...] opens a life block with a threshold, a kind and, for kind 0, a list of ids; the
  // commands up to the next opener belong to it. The blocks watch 7 below 0.5, 8 below 0.5, 9
  // below 1.0 and kind 4 below 0.5.
  ReadStage(
      "[[3, 0.5, 0, [7]], [103], [3, 0.5, 0, [8]], [105], [3, 1.0, 0, [9]], [104, [1]],"
      " [3, 0.5, 4], [103, 1]]");
  auto kept = Npc(7, 10.0f);
  kept->max_life = 20.0f;
  Place(kept);
  EXPECT_TRUE(battle->take_pending_commands().empty()) << "10 of 20 is not below 0.5; 8 withdrawn, no record";
  EXPECT_EQ(battle->stage.life_blocks.size(), 4u);

  // 9 / 20 = 0.45 is below 0.5. Unit 9 is not placed, yet its entry in the defeat records fires
  // its block. The commands come in the order of the text, and the 105 for unit 8 stays behind.
  kept->life = 9.0f;
  battle->board.defeat_records[9] = {};
  const kb::stage_t::command_list_t fired = battle->take_pending_commands();
  EXPECT_EQ(Codes(fired), (std::vector<int32_t>{103, 104, 103})) << "9 of 20; 9 defeated; kind 4 after a defeat";
  EXPECT_EQ(battle->stage.life_blocks.size(), 1u);
  EXPECT_EQ(battle->stage.life_blocks.begin()->block->target.ids, (std::vector<int32_t>{8}));
  EXPECT_TRUE(battle->take_pending_commands().empty()) << "a fired block is gone";
}

TEST_F(FaintTest, AZeroMaximumLifeNeverFires) {
  ReadStage("[[3, 0.5, 6], [103]]");
  auto u = Npc(0x20010000, 0.0f);
  u->max_life = 0.0f;
  Place(u);
  // A comparison with NaN is false for any threshold, so the block is kept and can still fire
  // below at 9 / 20 = 0.45.
  EXPECT_TRUE(battle->take_pending_commands().empty()) << "0 / 0 is NaN";
  u->life = 9.0f;
  u->max_life = 20.0f;
  EXPECT_EQ(battle->take_pending_commands().size(), 1u) << "kind 6 selects groups 1 and 2";
}

// ---- the spot phase's handlers ----

TEST_F(FaintTest, FireSpotCommandsRunsTheSpotsCommandsOnce) {
  ReadStage("[[4, 1, [], [[2, 2]]], [103], [105], [4, 1, [], [[3, 3]]], [103]]");
  ASSERT_EQ(battle->stage.spot_blocks.size(), 2u);
  const auto& block = battle->stage.spot_blocks.begin()->block;
  kb::spot_params_t p;
  p.battle = &battle->board;
  p.rects = block->area;
  auto spot = kb::make_stage_spot(p, block);
  battle->spots.insert(spot);
  auto unit = Pc(1, 5.0f, {2, 2});
  Place(unit);
  const kb::spot_trigger_t trigger{spot, unit};
  // Cleared first, so the 1 found after the call has to come from command 103.
  battle->retire_allowed = 0;
  EXPECT_EQ(battle->fire_spot_commands(trigger, unit, nullptr), kb::spot_handled_wait);
  EXPECT_EQ(battle->retire_allowed, 1);
  EXPECT_EQ(battle->rapable, 0);
  EXPECT_EQ(battle->fire_spot_commands(trigger, unit, nullptr), 0.0) << "the second time";

  auto second = kb::make_stage_spot(p, std::next(battle->stage.spot_blocks.begin())->block);
  auto slot = Root(1);
  // With a slot the commands are not run here but wrapped in a phase pushed under it. DBL_MIN is
  // positive, so the caller can tell this from the 0.0 for nothing done, yet it adds practically
  // no wait.
  EXPECT_EQ(battle->fire_spot_commands({second, unit}, unit, slot), DBL_MIN);
  ASSERT_EQ(slot->children.size(), 1u);
  auto pushed = std::dynamic_pointer_cast<kb::general_command_phase_t>(slot->children.front());
  ASSERT_TRUE(pushed);
  EXPECT_EQ(Codes(pushed->commands), (std::vector<int32_t>{103}));
  EXPECT_EQ(battle->fire_spot_commands({nullptr, unit}, unit, slot), 0.0) << "the spot has gone";
}

TEST_F(FaintTest, ASpotCommandThatFailsIsLoggedAndTheOthersStillRun) {
  // The party member's race has no unit data in this battle, so its creation throws.
  ReadStage("[[4, 1, [], [[2, 2]]], [200, 77, 0, 0, [5, 5], 0], [103]]");
  ASSERT_EQ(battle->stage.spot_blocks.size(), 1u);
  kb::spot_params_t p;
  p.battle = &battle->board;
  p.rects = battle->stage.spot_blocks.begin()->block->area;
  auto spot = kb::make_stage_spot(p, battle->stage.spot_blocks.begin()->block);
  battle->spots.insert(spot);
  auto unit = Pc(1, 5.0f, {2, 2});
  Place(unit);
  battle->retire_allowed = 0;
  // Earlier text is cleared so that the line found below must stem from this call.
  testkit::ResetLog();
  // The exception does not leave the call: it ends as a log line, and the return value is the same
  // as for a run without failures.
  EXPECT_EQ(battle->fire_spot_commands({spot, unit}, unit, nullptr), kb::spot_handled_wait);
  EXPECT_NE(testkit::LogText().find("error: unit data not found. race:77"), std::string::npos) << testkit::LogText();
  EXPECT_EQ(battle->retire_allowed, 1) << "the command after the failing one ran";
}

TEST_F(FaintTest, AHotSpotChangesOwnerByTheVisitsCount) {
  auto spot = Hot({1, 1}, 0);
  auto own = Pc(1, 5.0f, {1, 1});
  Place(own);
  auto slot = Root(1);
  EXPECT_EQ(battle->update_hot_spot_owner({spot, own}, own, slot), 0.0) << "its own group holds it";
  EXPECT_TRUE(slot->children.empty());

  auto enemy = Npc(0x20010000, 5.0f, {1, 1});
  Place(enemy);
  // Entered by hand, to show that the handler takes the unit off the visitors when the owner is
  // about to change.
  spot->visitors.insert(enemy->id);
  EXPECT_EQ(battle->update_hot_spot_owner({spot, enemy}, enemy, slot), DBL_MIN);
  EXPECT_FALSE(spot->visitors.count(enemy->id));
  ASSERT_EQ(slot->children.size(), 1u);
  auto change = std::dynamic_pointer_cast<kb::change_hotspot_phase_t>(slot->children.front());
  ASSERT_TRUE(change);
  EXPECT_EQ(change->owner, 2) << "the computer side takes it";
  EXPECT_EQ(change->unit, enemy);
  EXPECT_EQ(spot->group, 0) << "the phase changes it";

  auto free_spot = Hot({2, 1}, -1);
  // Without a slot there is no phase to do the change, so the group goes from -1 to 2 inside the
  // call and the longer wait is returned instead of DBL_MIN.
  EXPECT_EQ(battle->update_hot_spot_owner({free_spot, enemy}, enemy, nullptr), kb::spot_handled_wait);
  EXPECT_EQ(free_spot->group, 2) << "at once without a phase";
  EXPECT_EQ(battle->update_hot_spot_owner({free_spot, {}}, nullptr, nullptr), 0.0) << "the unit has gone";
}

TEST_F(FaintTest, EscapeTakesTheUnitAndItsLinkedUnitsOff) {
  auto spot = Escape({0, 0});
  auto unit = Pc(1, 5.0f, {0, 0});
  Place(unit);
  auto linked = Pc(2, 5.0f, {4, 4});
  linked->group_flag = 1;
  // This link decides who leaves along with the unit. The stranger has the same group_flag but no
  // link and stays, and linked goes although it stands at {4, 4}, away from the spot.
  linked->linked = unit;
  Place(linked);
  auto stranger = Pc(3, 5.0f, {5, 4});
  stranger->group_flag = 1;
  Place(stranger);
  auto enemy = Npc(0x20010000, 5.0f, {0, 0});
  Place(enemy);

  // The refusals are checked before the escape that works, while linked is still on the field, so
  // its 0.0 cannot come from being away already.
  EXPECT_EQ(battle->escape_with_linked({spot, enemy}, enemy), 0.0) << "not a player unit";
  EXPECT_EQ(battle->escape_with_linked({spot, linked}, linked), 0.0) << "a summoned unit";
  EXPECT_EQ(battle->escape_with_linked({spot, unit}, unit), kb::escape_wait);
  EXPECT_TRUE(unit->away);
  EXPECT_TRUE(linked->away);
  EXPECT_FALSE(stranger->away);
  EXPECT_EQ(battle->escape_with_linked({spot, {}}, nullptr), 0.0);
}

}  // namespace
