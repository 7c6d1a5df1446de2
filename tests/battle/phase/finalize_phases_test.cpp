// The phases that hold the tree while an action settles: the wait for a
// unit's body, and the custom script queued on the engine root.
#include "battle/phase/finalize_phases.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "battle/system/unit.h"
#include "tests/battle/phase/InputFixture.h"

namespace {

using namespace phase_fixture;

// A body that stays busy while told so.
class busy_body_t : public kb::puppet_t {
 public:
  kb::vec3_t attachment_point(int32_t) override { return position; }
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

  body->busy = true;
  ASSERT_TRUE(root->push<kb::wait_puppet_phase_t>(args));
  u.reset();
  args.unit.reset();
  Tick();
  EXPECT_TRUE(root->children.empty()) << "a unit gone ends the wait at once";
}

TEST_F(FinalizePhases, ACustomScriptIsQueuedOnceAndEndsWhenTheRootIsDone) {
  int ended = 0;
  kb::custom_script_args_t args;
  args.manager = &Manager();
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
  battle->script_keys.clear();
  battle->script_running = true;
  Tick();
  EXPECT_EQ(phase->parent(), root) << "held while the script runs";
  battle->script_running = false;
  Tick();
  EXPECT_TRUE(root->children.empty());
  EXPECT_EQ(ended, 1);

  // An empty key ends the phase at its first update.
  kb::custom_script_args_t empty;
  empty.manager = &Manager();
  ASSERT_TRUE(root->push<kb::custom_script_phase_t>(empty));
  Tick();
  EXPECT_TRUE(root->children.empty());
  EXPECT_TRUE(battle->script_keys.empty());
}

}  // namespace
