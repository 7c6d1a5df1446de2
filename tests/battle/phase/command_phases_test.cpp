// The stage-command phases: ordinary commands one a frame, a unit command
// whose unit cannot be made dropped, a turn's block played once, and a
// decided battle handing over to the game end before any command is taken.
#include "battle/phase/command_phases.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/phase/event_phase.h"
#include "battle/system/battle_drawer.h"
#include "battle/system/element.h"
#include "battle/system/judgement.h"
#include "battle/system/posting.h"
#include "battle/system/unit.h"
#include "tests/battle/phase/InputFixture.h"

namespace {

using namespace phase_fixture;

class CommandPhases : public InputFixture {
 protected:
  template <class Command>
  static kb::stage_t::command_ptr Make() {
    // The command is built from a cursor on null, so there is no stage data behind it and its
    // values are whatever the command falls back to.
    kb::element_cursor_t none(nullptr);
    return std::make_shared<Command>(none);
  }
  kb::phase_args_t Args(int32_t side) { return kb::phase_args_t{&Manager(), side}; }
};

TEST_F(CommandPhases, OrdinaryCommandsPlayOneAFrame) {
  // The retire command sets `retire_allowed` to 1 and the second one sets `rapable` to 0. Both
  // values start the other way round below, so the frame in which each command played can be read
  // from the battle.
  kb::stage_t::command_list_t list{Make<kb::stage_t::retire_t>(), Make<kb::stage_t::unrapable_t>(),
                                   std::make_shared<kb::stage_t::command_t>(9999)};
  battle->retire_allowed = 0;
  battle->rapable = 1;
  auto phase = kb::push_spot_command_phase(*root, list);
  ASSERT_TRUE(phase);
  EXPECT_TRUE(list.empty()) << "the commands were moved into the phase";

  Tick();
  EXPECT_EQ(battle->retire_allowed, 1);
  EXPECT_EQ(battle->rapable, 1) << "the second waits for the next frame";
  Tick();
  EXPECT_EQ(battle->rapable, 0);
  Tick();
  EXPECT_NE(testkit::LogText().find("error: unknown stage command"), std::string::npos)
      << "the executor reports a command it does not know";
  // Playing the last command does not end the phase in the same frame. It takes a fourth update,
  // which finds the list empty.
  EXPECT_EQ(phase->parent(), root) << "three commands, three frames";
  Tick();
  EXPECT_TRUE(root->children.empty()) << "nothing placed: no closing line, the phase ends";
  EXPECT_TRUE(battle->events.empty());
}

TEST_F(CommandPhases, AUnitThatCannotBeMadeIsDroppedAndTheBlockGoesOn) {
  // Race 0 has no records: making the unit throws.
  kb::stage_t::command_list_t list{Make<kb::stage_t::unit_t>(), Make<kb::stage_t::unrapable_t>()};
  battle->rapable = 1;
  auto phase = kb::push_spot_command_phase(*root, list);
  ASSERT_TRUE(phase);
  // The dropped unit command does not use up the frame, unlike an ordinary command that played.
  Tick();
  // The flag is set although nobody was there to speak, so the step before the first unit is not
  // tried again.
  EXPECT_TRUE(phase->voices_done);
  EXPECT_FALSE(phase->placed);
  EXPECT_EQ(battle->rapable, 0) << "the next command plays in the same frame";
  EXPECT_NE(testkit::LogText().find("error:"), std::string::npos);
  Tick();
  EXPECT_TRUE(root->children.empty());
  EXPECT_TRUE(battle->events.empty()) << "no closing line without a unit placed";
}

// Voice queues that play their first request and count the requests by voice kind.
class speaking_drawers_t : public kb::battle_drawers_t {
 public:
  class queue_t : public kb::voice_queue_t {
   public:
    // The map belongs to the drawers object and is shared by the queues it makes, so the counts
    // add up across queues. The drawers object must outlive them.
    explicit queue_t(std::map<int32_t, int>* k) : kinds(k) {}
    void push(kb::voice_key_t key, int32_t kind, bool flag) override {
      ++(*kinds)[kind];
      voice_queue_t::push(key, kind, flag);
    }
    // Reports whether a request was waiting and drops them all, so a second flush without a new
    // push returns false.
    bool flush_played() override {
      const bool played = !pending.empty();
      pending.clear();
      return played;
    }
    std::map<int32_t, int>* kinds;
  };
  std::unique_ptr<kb::voice_queue_t> make_voice_queue() override { return std::make_unique<queue_t>(&kinds); }
  std::map<int32_t, int> kinds;
};

TEST_F(CommandPhases, AVoiceBeforeTheFirstUnitPutsItsCommandBackBehindAHalfSecondWait) {
  speaking_drawers_t drawers;
  // The installed pointer aims at a local object, so it has to be taken out again at the end of
  // the test.
  kb::set_battle_drawers(&drawers);
  // A living unit in group 2 is needed on the board, for without a speaker there would be no voice
  // and so no wait.
  auto enemy = std::make_shared<kb::npc_unit_t>();
  enemy->id = 7;
  enemy->set_group(2);
  enemy->set_system(&battle->board);
  enemy->life = enemy->max_life = 10.0f;
  battle->board.units.push_back(enemy);

  // Race 0 has no records: once its turn comes the unit cannot be made and is dropped.
  kb::stage_t::command_list_t list{Make<kb::stage_t::unit_t>(), Make<kb::stage_t::unit_t>()};
  auto phase = kb::push_spot_command_phase(*root, list);
  ASSERT_TRUE(phase);
  Tick();
  EXPECT_TRUE(phase->voices_done);
  EXPECT_EQ(drawers.kinds[kb::command_voice_before], 1) << "the enemy speaks before the first unit";
  // One command was taken and put back, so the count is 2 again and no command has been lost to
  // the voice.
  ASSERT_EQ(phase->commands.size(), 2u) << "the unit command is back at the front";
  ASSERT_EQ(battle->events.size(), 1u);
  auto wait = std::dynamic_pointer_cast<kb::time_wait_event_t>(battle->events.front());
  ASSERT_TRUE(wait);
  EXPECT_EQ(wait->seconds, kb::command_unit_wait);

  // The frames of 0.25 seconds let the wait run out and the two unit commands be dropped. The
  // limit of 20 frames stops the test from hanging if the phase never ends.
  for (int i = 0; i < 20 && !root->children.empty(); ++i) Tick(0.25);
  EXPECT_TRUE(root->children.empty());
  EXPECT_EQ(drawers.kinds[kb::command_voice_before], 1) << "the voices before the first unit play once";
  EXPECT_EQ(drawers.kinds[kb::command_voice_after], 0) << "no unit placed: no greeting";
  kb::set_battle_drawers(nullptr);
}

TEST_F(CommandPhases, ATurnsBlockIsPlayedOnce) {
  battle->board.player_turn = 2;
  // The first index is the turn and the second the side, with 0 for the player and 1 for the
  // computer. Both blocks are filled, so taking the wrong one would show.
  battle->stage.turn_blocks[2][0] = {Make<kb::stage_t::unrapable_t>()};
  battle->stage.turn_blocks[2][1] = {Make<kb::stage_t::retire_t>()};
  battle->rapable = 1;
  battle->retire_allowed = 0;
  auto first = root->push<kb::turn_command_phase_t>(Args(kb::side_player));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->commands.size(), 1u);
  EXPECT_TRUE(battle->stage.turn_blocks[2][0].empty()) << "taken out of the stage";
  EXPECT_EQ(battle->stage.turn_blocks[2][1].size(), 1u) << "the computer's block stays";
  Tick();
  // The first frame plays the single command and the second finds the list empty and ends the
  // phase.
  Tick();
  EXPECT_EQ(battle->rapable, 0);
  EXPECT_TRUE(root->children.empty());

  auto again = root->push<kb::turn_command_phase_t>(Args(kb::side_player));
  ASSERT_TRUE(again) << "always installed";
  EXPECT_TRUE(again->commands.empty());
  Tick();
  EXPECT_TRUE(root->children.empty()) << "an empty block ends at the first update";
  // Still 0, so the computer's command did not run in either of the player's phases.
  EXPECT_EQ(battle->retire_allowed, 0);
}

TEST_F(CommandPhases, ADecidedBattleSchedulesTheGameEndAndTakesNoCommands) {
  // The limit of 3 turns equals the player turn set below, so the turn limit condition already
  // holds when the phase is pushed. The checks that follow need no frame.
  battle->at_end.turns = 3;
  battle->at_end.conditions_a = {static_cast<int32_t>(kb::condition_bits::turn_limit)};
  battle->board.player_turn = 3;
  battle->stage.turn_blocks[3][0] = {Make<kb::stage_t::unrapable_t>()};
  auto phase = root->push<kb::turn_command_phase_t>(Args(kb::side_player));
  ASSERT_TRUE(phase);
  EXPECT_TRUE(phase->commands.empty());
  // The decision comes before the block is taken, so the block is not emptied as it is in an
  // undecided turn.
  EXPECT_EQ(battle->stage.turn_blocks[3][0].size(), 1u) << "the turn's commands stay in the stage";
  EXPECT_EQ(battle->result_value, kestrin::BTLRESULT_Win);
  EXPECT_TRUE(battle->result.ended);
  // The game end waits as the pending root and is not a child of this phase, which is why it is
  // looked for on the manager.
  auto end = std::dynamic_pointer_cast<kb::gameend_phase_t>(Manager().pending);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->wait, 1.0);
  EXPECT_EQ(end->argument, kb::side_player);
}

}  // namespace
