// The settling of an action or an upkeep (the finalize phase's steps) and
// the phases that hold the tree meanwhile: the wait for a unit's body, and
// the custom script queued on the engine root.
#include "battle/phase/finalize_phases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "battle/system/action_request.h"
#include "battle/system/collision.h"
#include "battle/system/pc_main_notice.h"
#include "battle/system/posting.h"
#include "battle/system/unit.h"
#include "tests/battle/phase/InputFixture.h"
#include "tests/testkit/BattleDataWriter.h"

namespace {

using namespace phase_fixture;

// A body that stays busy while told so.
class busy_body_t : public kb::puppet_t {
 public:
  kb::vec3_t attachment_point(int32_t) override { return position; }
  // The wait phase goes by this answer, so the tests hold or release it by switching `busy`.
  bool is_busy() const override { return busy; }
  bool busy = true;
};

class FinalizePhases : public InputFixture {};

TEST_F(FinalizePhases, AWaitForABodyEndsOnceItIsIdleOrItsUnitIsGone) {
  auto u = std::make_shared<kb::npc_unit_t>();
  auto body = std::make_shared<busy_body_t>();
  u->body = body;
  kb::wait_puppet_args_t args;
  args.manager = &Manager();
  args.unit = u;
  auto wait = root->push<kb::wait_puppet_phase_t>(args);
  ASSERT_TRUE(wait);
  Tick();
  Tick();
  EXPECT_EQ(wait->parent(), root) << "held while the body is busy";
  body->busy = false;
  Tick();
  EXPECT_TRUE(root->children.empty());

  // The body is busy again and kept alive by the local pointer, so the second wait can end only
  // because its unit has gone.
  body->busy = true;
  ASSERT_TRUE(root->push<kb::wait_puppet_phase_t>(args));
  // Both references held by the test must be dropped, or the unit would live on and the phase
  // would keep waiting.
  u.reset();
  args.unit.reset();
  Tick();
  EXPECT_TRUE(root->children.empty()) << "a unit gone ends the wait at once";
}

TEST_F(FinalizePhases, ACustomScriptIsQueuedOnceAndEndsWhenTheRootIsDone) {
  int ended = 0;
  kb::custom_script_args_t args;
  args.manager = &Manager();
  // The key is given as a function and not as a value, so it can be made later, when the script is
  // due to run.
  args.script_key = [] { return kestrin::system::script_key_t{"low_life", "main"}; };
  args.on_end = [&ended] { ++ended; };
  battle->script_keys.clear();
  battle->script_running = false;
  auto phase = root->push<kb::custom_script_phase_t>(args);
  ASSERT_TRUE(phase);
  Tick();
  ASSERT_EQ(battle->script_keys.size(), 1u) << "queued at the first top";
  EXPECT_TRUE(phase->running);
  Tick();
  EXPECT_EQ(phase->parent(), root) << "held while the key waits";
  // Plays the part of the engine root: the key leaves the queue and the script starts. The phase
  // must watch both, since the queue is already empty while the script runs.
  battle->script_keys.clear();
  battle->script_running = true;
  Tick();
  EXPECT_EQ(phase->parent(), root) << "held while the script runs";
  battle->script_running = false;
  Tick();
  EXPECT_TRUE(root->children.empty());
  // The end function runs once, after the script is over, and not in the frames spent waiting.
  EXPECT_EQ(ended, 1);

  // An empty key ends the phase at its first update.
  kb::custom_script_args_t empty;
  empty.manager = &Manager();
  ASSERT_TRUE(root->push<kb::custom_script_phase_t>(empty));
  Tick();
  EXPECT_TRUE(root->children.empty());
  EXPECT_TRUE(battle->script_keys.empty());
}

// ---- the finalize phase ----

// The script variables the low-life key sets, kept in order.
class script_vars_t : public kestrin::system::root_services_t {
 public:
  // Notes the call and does not keep a value per name, so order and repeated settings stay
  // visible.
  void set_script_var(const std::string& name, int32_t value) override { vars.emplace_back(name, value); }
  std::vector<std::pair<std::string, int32_t>> vars;
};

class Finalize : public FinalizePhases {
 protected:
  void SetUp() override {
    FinalizePhases::SetUp();
    kestrin::system::set_services(vars);
    // Stands in for the notice to the acting side and notes the unit. The tests read from
    // `notified` whether the finalize reached that step or held it back.
    kb::set_pc_main_acted_hook([this](kb::phase_manager_t& m, const std::shared_ptr<kb::unit_t>& u) {
      EXPECT_EQ(&m, &Manager());
      notified.push_back(u);
    });
    // Notes the parent and the number of requests, then returns null, so no action phase joins the
    // tree. The finalize has to cope with that.
    kb::set_action_phase_maker([this](kb::phase_t& parent, const kb::action_phase_args_t& args) {
      actions.push_back({&parent, args.requests.size()});
      return std::shared_ptr<kb::phase_t>();
    });
    // The relinking of the units is seen through this object's stamp, so every test here starts
    // with a fresh one.
    battle->collision = std::make_shared<kb::collision_t>();
    battle->script_keys.clear();
    battle->script_running = false;
  }
  // The two functions hold a pointer to this fixture, so they are removed before it is torn down.
  void TearDown() override {
    kb::set_action_phase_maker(nullptr);
    kb::set_pc_main_acted_hook(nullptr);
    kestrin::system::set_services(nullptr);
    FinalizePhases::TearDown();
  }
  // Life is out of 100 unless a maximum is given, so a life of 20 reads as a ratio of 0.2. The
  // unit is put on the board, and a test that wants it elsewhere must move it.
  std::shared_ptr<kb::unit_t> Add(int32_t id, int32_t group, float life, float max_life = 100.0f) {
    std::shared_ptr<kb::unit_t> u = NamedUnit(group, "u" + std::to_string(id));
    u->id = id;
    u->set_group(group);
    u->set_system(&battle->board);
    u->life = life;
    u->max_life = max_life;
    battle->board.units.push_back(u);
    return u;
  }
  std::shared_ptr<kb::finalize_phase_t> Push(int32_t side, const std::shared_ptr<kb::unit_t>& actor,
                                             bool skip_low_life = false, size_t requests = 0) {
    // The root gets the same side as the finalize, so that parent and child agree on whose action
    // is being settled.
    root->argument = side;
    kb::finalize_args_t args;
    args.manager = &Manager();
    args.argument = side;
    args.unit = actor;
    args.skip_low_life = skip_low_life;
    // The requests are empty and have no actor. A test that needs one sets it after the push.
    for (size_t i = 0; i < requests; ++i) args.requests.push_back(kb::action_request_t{});
    return root->push<kb::finalize_phase_t>(args);
  }
  // The front child of the phase as the type, or null.
  template <class T>
  static std::shared_ptr<T> Front(const kb::phase_t& p) {
    // Null stands both for no child and for a child of another type.
    return p.children.empty() ? nullptr : std::dynamic_pointer_cast<T>(p.children.front());
  }
  // The queued script keys made: the keys, with the variables each set.
  std::vector<std::string> RunKeys() {
    std::vector<std::string> out;
    for (auto& make : battle->script_keys) {
      // Cleared before each key is made, so a line shows the variables set by that key and none
      // left from the one before.
      vars->vars.clear();
      const kestrin::system::script_key_t key = make();
      std::string line = key.name + ":" + key.label;
      for (const auto& [name, value] : vars->vars) line += " " + name + "=" + std::to_string(value);
      out.push_back(line);
    }
    // Emptying the queue also lets a waiting script phase go on, as if the engine root had taken
    // the key.
    battle->script_keys.clear();
    return out;
  }
  // The stamp goes up by one when the units are relinked, so comparing two readings shows whether
  // that step has run.
  uint32_t Links() const { return static_cast<uint32_t>(battle->collision->units_stamp()); }

  std::shared_ptr<script_vars_t> vars = std::make_shared<script_vars_t>();
  std::vector<std::shared_ptr<kb::unit_t>> notified;
  std::vector<std::pair<kb::phase_t*, size_t>> actions;
};

// Every later step is given something to do: an event, a low-life entry that would fire at 10 of
// 100, a winning condition and a request. An untouched result then proves that the step was held
// back.
TEST_F(Finalize, ABusyFrontActorHoldsEveryStep) {
  auto actor = Add(1, 0, 10.0f);
  auto body = std::make_shared<busy_body_t>();
  actor->body = body;
  battle->low_life_callbacks[1] = {0.5f, true};
  battle->events.push_back(std::make_shared<kb::event_t>());
  battle->at_end.conditions_a = {0x00100000};
  auto finalize = Push(1, actor, false, 1);
  ASSERT_TRUE(finalize);
  // The actor is set here because Push makes its requests empty. Its busy body is what the
  // finalize has to wait for.
  finalize->queued_requests.front().actor = actor;
  const uint32_t links = Links();

  Tick();
  EXPECT_TRUE(Front<kb::wait_puppet_phase_t>(*finalize));
  EXPECT_EQ(battle->events.size(), 1u) << "no events played";
  EXPECT_EQ(Links(), links);
  EXPECT_TRUE(battle->low_life_callbacks[1].second);
  EXPECT_TRUE(battle->script_keys.empty());
  EXPECT_FALSE(Manager().pending) << "not judged";
  EXPECT_TRUE(actions.empty());
  EXPECT_TRUE(notified.empty());

  // Idle again: the wait ends, and the steps start again from the first.
  body->busy = false;
  // This frame ends the wait alone. The finalize is still in the tree and has its steps ahead of
  // it.
  Tick();
  EXPECT_EQ(finalize->parent(), root);
  EXPECT_FALSE(Front<kb::wait_puppet_phase_t>(*finalize));
}

TEST_F(Finalize, TheComputersSideSkipsTheFirstEventFlushAndTheNotice) {
  auto actor = Add(1, 2, 100.0f);
  // Side 1 is the player here and 0xfffc the computer. The same actor is used for both, so the
  // side alone makes the difference.
  for (const int32_t side : {1, 0xfffc}) {
    SCOPED_TRACE(side);
    notified.clear();
    battle->events.push_back(std::make_shared<kb::event_t>());
    auto finalize = Push(side, actor);
    ASSERT_TRUE(finalize);
    // Read after the push and before the first frame, so just the relinking done by the steps is
    // counted.
    const uint32_t links = Links();
    Tick();
    ASSERT_TRUE(Front<kb::event_phase_t>(*finalize)) << "the events play below the finalize";
    // The player's side leaves at the first flush, before the units are relinked; the computer's at
    // the second, after.
    EXPECT_EQ(Links(), side == 1 ? links : links + 1);
    while (!root->children.empty()) Tick();
    EXPECT_TRUE(battle->events.empty());
    if (side == 1) {
      ASSERT_EQ(notified.size(), 1u);
      EXPECT_EQ(notified[0], actor);
    } else {
      EXPECT_TRUE(notified.empty());
    }
  }
}

TEST_F(Finalize, LowLifeEntriesFireOnceEachInAscendingIdEachInItsOwnScript) {
  battle->stage_number = 12;
  battle->stage_argument = 0xf3;
  // The units are added in the order 7, 3, 5, so neither this order nor that of the entries gives
  // the expected result by chance. At a threshold of 0.5, 20 and 50 of 100 fire, and 90 does not.
  Add(7, 2, 20.0f);
  Add(3, 0, 50.0f);
  Add(5, 2, 90.0f);
  battle->low_life_callbacks[7] = {0.5f, true};
  battle->low_life_callbacks[3] = {0.5f, true};
  battle->low_life_callbacks[5] = {0.5f, true};
  auto finalize = Push(1, nullptr);
  ASSERT_TRUE(finalize);

  std::vector<std::string> fired;
  for (int frame = 0; frame < 20 && finalize->parent(); ++frame) {
    Tick();
    // The key has to be taken after each frame, because the script phase holds the finalize while
    // it is queued. That is also why the two entries come out one after the other.
    for (const std::string& k : RunKeys()) fired.push_back(k);
  }
  EXPECT_FALSE(finalize->parent()) << "the finalize ended";
  EXPECT_TRUE(finalize->low_life_done);
  // The variables are the stage number 12, the stage argument 0xf3, which is 243, and the id of
  // the unit. Unit 3 comes before unit 7.
  EXPECT_EQ(fired, (std::vector<std::string>{"main:low_life BtlArg0=12 BtlArg1=243 Code=3",
                                             "main:low_life BtlArg0=12 BtlArg1=243 Code=7"}));
  EXPECT_FALSE(battle->low_life_callbacks[3].second);
  EXPECT_FALSE(battle->low_life_callbacks[7].second);
  EXPECT_TRUE(battle->low_life_callbacks[5].second) << "above its threshold: still armed";

  // Disarmed: a second finalize fires nothing.
  ASSERT_TRUE(Push(1, nullptr));
  Tick();
  EXPECT_TRUE(RunKeys().empty());
  EXPECT_TRUE(root->children.empty());
}

TEST_F(Finalize, WhichLowLifeEntriesFire) {
  Add(1, 2, 50.0f);
  Add(2, 2, 51.0f);
  Add(3, 2, 0.0f, 0.0f);
  Add(4, 2, std::numeric_limits<float>::quiet_NaN());
  Add(5, 2, 1.0f, 3.0f);
  // Life is 0 of 100, a ratio of 0, so the threshold of 0.0 is just met. The unit is then moved
  // from the field to the away list, where the lookup must still find it.
  auto away = Add(6, 0, 0.0f);
  battle->board.units.pop_back();
  battle->board.away.push_back(away);
  battle->board.defeat_records[8] = kb::defeat_record_t{};
  struct case_t {
    int32_t id;
    float threshold;
    bool fires;
  };
  // Unit 8 has just a defeat record and no life to compare. It fires even at -1, a threshold that
  // no ratio of life could reach.
  const case_t cases[] = {
      {1, 0.5f, true},         // 50 of 100, at the threshold
      {2, 0.5f, false},        // 51 of 100
      {3, 1.0f, false},        // 0 of 0: no ratio
      {4, 1.0f, false},        // a NaN life
      {5, 1.0f / 3.0f, true},  // the ratio in single precision
      {6, 0.0f, true},         // a player unit off the field
      {8, -1.0f, true},        // a defeated unit
      {9, 1.0f, false},        // a unit the battle does not know
  };
  for (const case_t& c : cases)
    EXPECT_EQ(kb::low_life_fires(*battle, c.id, c.threshold), c.fires) << "unit " << c.id;
}

// The arguments are the old and the new level. Equal levels give the text for a fall, so a caller
// must not ask for a caption when nothing changed.
TEST(FinalizeCaptions, ALevelRisesOrFallsByUnsignedComparison) {
  EXPECT_EQ(kb::level_caption_text(3, 4), kb::finalize_text_level_rose);
  EXPECT_EQ(kb::level_caption_text(4, 3), kb::finalize_text_level_fell);
  EXPECT_EQ(kb::level_caption_text(4, 4), kb::finalize_text_level_fell);
  // Read as unsigned, -1 turns into the highest value, so going from 1 to -1 is a rise and the way
  // back a fall.
  EXPECT_EQ(kb::level_caption_text(1, -1), kb::finalize_text_level_rose) << "-1 is the largest";
  EXPECT_EQ(kb::level_caption_text(-1, 1), kb::finalize_text_level_fell);
}

// The step is marked as done although it was skipped, so the finalize can go on and end in the
// same frame. The entry stays armed for a later finalize.
TEST_F(Finalize, SkippingTheLowLifeTableLeavesItsEntriesArmed) {
  Add(1, 2, 10.0f);
  battle->low_life_callbacks[1] = {0.5f, true};
  auto finalize = Push(1, nullptr, true);
  ASSERT_TRUE(finalize);
  Tick();
  EXPECT_TRUE(battle->script_keys.empty());
  EXPECT_TRUE(finalize->low_life_done);
  EXPECT_TRUE(battle->low_life_callbacks[1].second);
  EXPECT_FALSE(finalize->parent());
}

TEST_F(Finalize, ADecisionStillPushesTheQueuedRequestsButTellsNobody) {
  auto actor = Add(1, 2, 100.0f);
  // This condition is met at once and decides the battle as a win, so the judging step has a
  // result while two requests are still queued.
  battle->at_end.conditions_a = {0x00100000};
  auto finalize = Push(1, actor, false, 2);
  ASSERT_TRUE(finalize);
  Tick();
  EXPECT_EQ(battle->result_value, kestrin::BTLRESULT_Win);
  auto end = std::dynamic_pointer_cast<kb::gameend_phase_t>(Manager().pending);
  ASSERT_TRUE(end) << "the game end is the pending root";
  EXPECT_EQ(end->wait, 1.0);
  EXPECT_EQ(end->argument, 1);
  ASSERT_EQ(actions.size(), 1u);
  // The requests go to the parent because the finalize itself ends in this frame and could not
  // hold an action phase.
  EXPECT_EQ(actions[0].first, root.get()) << "pushed on the parent";
  EXPECT_EQ(actions[0].second, 2u);
  EXPECT_TRUE(finalize->queued_requests.empty());
  EXPECT_TRUE(notified.empty());
  EXPECT_FALSE(finalize->parent());
}

// The battle is not decided here, so the single queued request is the one reason left for the
// notice to stay away.
TEST_F(Finalize, QueuedRequestsAloneAlsoKeepTheNoticeBack) {
  auto actor = Add(1, 0, 100.0f);
  ASSERT_TRUE(Push(1, actor, false, 1));
  Tick();
  EXPECT_EQ(actions.size(), 1u);
  EXPECT_TRUE(notified.empty());
  EXPECT_FALSE(Manager().pending);
}

TEST_F(Finalize, TheLifeBlocksThatFireFollowAsASibling) {
  auto actor = Add(1, 0, 10.0f);
  Add(2, 2, 100.0f);
  // Two life blocks with the threshold 0.5, the first for unit 1 with command 103 and the second
  // for unit 2 with command 104. Unit 1 stands at 10 of 100 and unit 2 at 100 of 100, so just the
  // first block fires.
  const std::string bytes = testkit::TaggedFromText("[[3, 0.5, 0, [1]], [103], [3, 0.5, 0, [2]], [104]]");
  kb::stage_t::add_element handler(battle->stage, 1);
  ASSERT_TRUE(kb::stage_t::load_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                      [&](const kestrin::deserialize::value_t& e) { handler(e); }));
  ASSERT_TRUE(Push(1, actor));
  Tick();
  ASSERT_EQ(root->children.size(), 1u) << "the finalize ended; the life block's commands follow";
  // The command phase hangs on the root, beside where the finalize was, so it goes on after the
  // finalize has left the tree.
  auto commands = Front<kb::general_command_phase_t>(*root);
  ASSERT_TRUE(commands);
  ASSERT_EQ(commands->commands.size(), 1u);
  EXPECT_EQ(commands->commands[0]->code, 103) << "only the block of the unit below half its life";
}

}  // namespace
