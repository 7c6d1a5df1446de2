// The spot phase working off the spots a moving unit touched, the hot-spot
// change it and the cleanup push, and the wait for an acting unit's body
// with its votes on the camera control.

#include "battle/phase/spot_phases.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "battle/system/faint.h"
#include "battle/system/judgement.h"
#include "battle/system/posting.h"
#include "battle/system/records.h"
#include "battle/system/system.h"
#include "tests/battle/phase/TurnStatusFixture.h"

namespace {

using namespace phase_fixture;

// Queues spot touches by hand, pushes a spot phase and steps it frame by frame to see which
// touches are taken when. Hot-spot changes and escapes hold the phase back, script touches take a
// frame each, and the remaining trap and stage touches go together in the update that replaces the
// tree with a finalize phase. The phase's last unit becomes the finalize's acting unit. The other
// tests push the hot-spot change and the wait for an acting body directly under the root.
constexpr int32_t kPc = kb::side_player;

class SpotPhases : public TurnStatusFixture {
 protected:
  std::shared_ptr<kb::spot_t> Escape(grid_2 cell) {
    kb::spot_params_t p;
    p.battle = &battle->board;
    // The rectangle's far edges are exclusive: cell {1, 1} gives {1, 1, 2, 2}, which is a single
    // cell.
    p.rects = {{cell.x, cell.y, cell.x + 1, cell.y + 1}};
    p.target_mask = 1;
    auto spot = kb::make_escape_spot(p);
    battle->spots.insert(spot);
    return spot;
  }
  std::shared_ptr<kb::spot_t> StageSpot(grid_2 cell) {
    kb::spot_params_t p;
    p.battle = &battle->board;
    p.rects = {{cell.x, cell.y, cell.x + 1, cell.y + 1}};
    auto spot = kb::make_stage_spot(p, nullptr);
    battle->spots.insert(spot);
    return spot;
  }
  void Trigger(const std::shared_ptr<kb::spot_t>& spot, const std::shared_ptr<kb::unit_t>& unit) {
    // Appends to the queue a move would fill, so the order of the calls is the order of the
    // touches and no unit has to walk.
    battle->spot_triggers.emplace_back(spot, unit);
  }
  std::shared_ptr<kb::spot_phase_t> PushSpotPhase() {
    auto p = Push<kb::spot_phase_t>(Args(kPc));
    // An EXPECT, because the fatal ASSERT form returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(p);
    return p;
  }
  std::shared_ptr<kb::finalize_phase_t> Finalize() {
    // Looks at the root's first child alone, so it gives null for an empty tree and also while
    // another phase stands there.
    return root->children.empty() ? nullptr
                                  : std::dynamic_pointer_cast<kb::finalize_phase_t>(root->children.front());
  }
};

// The same trap is queued twice to show that duplicates go in one update too. One Tick is enough
// for dropping both and starting the finalize, since no touch here asks for a wait.
TEST_F(SpotPhases, OnlyTrapTriggersAreDroppedAndTheFinalizeStartsInTheSameUpdate) {
  auto u = Add(1, 0, 30, 30, {1, 1});
  auto trap = Trap({1, 1});
  Trigger(trap, u);
  Trigger(trap, u);
  auto spot_phase = PushSpotPhase();
  // Without this the finalize would have no acting unit to receive, and the check below could not
  // tell a kept unit from a missing one.
  spot_phase->last_unit = u;  // from an earlier move: traps store no unit
  Tick();
  EXPECT_TRUE(battle->spot_triggers.empty());
  // The test's own pointer keeps the phase alive after it was taken out of the tree, so its
  // missing parent can still be read.
  EXPECT_FALSE(spot_phase->parent()) << "the tree was cleared";
  auto finalize = Finalize();
  ASSERT_TRUE(finalize);
  EXPECT_EQ(finalize->acting_unit.lock(), u);
  EXPECT_TRUE(finalize->skip_low_life) << "the low-life script is skipped";
}

// Script spots rank after every other kind; each touch of one is taken in a frame of its own, its unit
// kept as the last one, before the stage spots and the finalize.
TEST_F(SpotPhases, ScriptSpotTouchesAreTakenOneAFrameBeforeTheStageSpots) {
  auto first = Add(1, 0, 30, 30, {1, 1});
  auto second = Add(2, 0, 30, 30, {2, 2});
  kb::spot_params_t p;
  p.battle = &battle->board;
  // Covers the cells from 1 to 2 in both directions, so both units stand on the one script spot.
  p.rects = {{1, 1, 3, 3}};
  auto script = std::make_shared<kb::script_spot_t>(p);
  battle->spots.insert(script);
  EXPECT_GT(script->trigger_rank(), StageSpot({5, 5})->trigger_rank());
  auto staged = StageSpot({2, 2});
  Trigger(script, first);
  // Queued between the two script touches on purpose: if the phase went by queue order instead of
  // rank, this touch would be gone after the second frame.
  Trigger(staged, second);
  Trigger(script, second);
  auto spot_phase = PushSpotPhase();
  Tick();
  EXPECT_EQ(battle->spot_triggers.size(), 2u) << "one script touch a frame";
  EXPECT_EQ(spot_phase->last_unit.lock(), first);
  Tick();
  ASSERT_EQ(battle->spot_triggers.size(), 1u);
  EXPECT_EQ(battle->spot_triggers.front().first, staged) << "the stage spot waits for the script spots";
  EXPECT_EQ(spot_phase->last_unit.lock(), second);
  EXPECT_FALSE(Finalize());
  Tick();
  EXPECT_TRUE(battle->spot_triggers.empty());
  ASSERT_TRUE(Finalize());
}

// Both escape touches are answered in the first update, and the longer of 1.0 and 0.0 becomes the
// countdown. The frame that sets it does not use it up, so it takes two more frames of 0.5 before
// the trap and stage touches are handled.
TEST_F(SpotPhases, EscapeHandlersWaitTheLongestAnswerBeforeTheRestIsHandled) {
  auto pc = Add(1, 0, 30, 30, {1, 1});
  auto npc = Add(2, 2, 30, 30, {2, 2});
  auto walker = Add(3, 0, 30, 30, {3, 3});
  auto exit = Escape({1, 1});
  Trigger(exit, pc);   // a player unit escapes: 1.0
  Trigger(exit, npc);  // no player unit: 0.0
  Trigger(Trap({3, 3}), walker);
  Trigger(StageSpot({3, 3}), walker);
  auto spot_phase = PushSpotPhase();
  Tick(0.5);
  EXPECT_EQ(spot_phase->countdown, kb::escape_wait);
  EXPECT_EQ(battle->spot_triggers.size(), 2u) << "the trap and stage triggers wait";
  // An escape touch stores its unit even when the answer is no wait, so the later of the two is
  // kept here.
  EXPECT_EQ(spot_phase->last_unit.lock(), npc);
  Tick(0.5);
  EXPECT_EQ(battle->spot_triggers.size(), 2u) << "half a second is not enough";
  Tick(0.5);
  EXPECT_TRUE(battle->spot_triggers.empty());
  auto finalize = Finalize();
  ASSERT_TRUE(finalize);
  EXPECT_EQ(finalize->acting_unit.lock(), walker) << "the last trigger's unit acts in the finalize";
}

TEST_F(SpotPhases, AHotSpotChangePushedBelowHoldsTheSpotPhaseUntilItEnds) {
  auto u = Add(1, 0, 30, 30, {4, 4});
  // Belongs to group -1 at first, so the player unit's touch has an owner to change: the event
  // list ends with the change to group 0.
  auto hot = HotSpot({4, 4}, -1, 1);
  Trigger(hot, u);
  auto npc = Add(2, 2, 30, 30, {6, 6});
  Trigger(Escape({6, 6}), npc);
  auto spot_phase = PushSpotPhase();
  Tick(0.5);
  // Being above zero it still counts as a wait, but it is far too short to matter as time. What
  // holds the phase is the change pushed below it.
  EXPECT_EQ(spot_phase->countdown, DBL_MIN) << "the smallest positive double";
  ASSERT_EQ(spot_phase->children.size(), 1u);
  auto change = std::dynamic_pointer_cast<kb::change_hotspot_phase_t>(spot_phase->children.front());
  ASSERT_TRUE(change);
  EXPECT_TRUE(change->started);
  EXPECT_EQ(change->unit, u);
  EXPECT_EQ(battle->spot_triggers.size(), 1u) << "the escape trigger waits for the change";
  Play();
  EXPECT_EQ(events, (std::vector<std::string>{"wait 0.3", "change to 0"}));
  EXPECT_EQ(hot->group, 0);
  EXPECT_TRUE(battle->spot_triggers.empty()) << "then the escape trigger";
  EXPECT_FALSE(spot_phase->parent()) << "and the finalize in place of the tree";
}

TEST_F(SpotPhases, AHotSpotChangeWhoseSpotIsGoneEndsWithoutJudging) {
  // A turn limit that is already met makes the last check meaningful: a judgement here would leave
  // a game end pending.
  battle->at_end.turns = 1;
  battle->at_end.conditions_a = {static_cast<int32_t>(kestrin::battle::condition_bits::turn_limit)};
  kb::change_hotspot_args_t args;
  args.manager = &Manager();
  args.argument = kPc;
  args.owner = 0;
  // The argument does not own the spot. Once the battle's table is cleared nothing does, and the
  // phase is pushed with a reference that has expired.
  args.spot = HotSpot({4, 4}, -1, 1);  // gone at once: the table keeps it
  battle->spots.clear();
  ASSERT_TRUE(args.spot.expired());
  auto change = root->push<kb::change_hotspot_phase_t>(args);
  ASSERT_TRUE(change);
  EXPECT_FALSE(change->started);
  EXPECT_EQ(Play(), 1) << "it ends at its first update as top";
  EXPECT_TRUE(battle->events.empty());
  EXPECT_FALSE(Manager().pending) << "not judged, though the battle would be decided";
}

// ---- the wait for an acting body ----

class busy_body_t : public standing_body_t {
 public:
  using standing_body_t::standing_body_t;
  bool is_busy() const override { return busy; }
  // Starts true so that the wait has something to wait for; the test switches it off to let the
  // body finish.
  bool busy = true;
};

TEST_F(SpotPhases, TheWaitForAnActingBodyVotesWhileTopAndConsumesOnlyWhenItFinishes) {
  ASSERT_TRUE(battle->camera_controller);
  // Flag 0 finishes without a follow-up and flag 1 asks for a finalize phase; the waiting and the
  // votes are the same for both.
  for (int32_t flags : {0, 1}) {
    auto u = Add(1, 0, 30, 30, {1, 1});
    auto body = std::make_shared<busy_body_t>(grid_2{1, 1});
    u->body = body;
    kb::camera_control_base_t& control = *battle->camera_controller;
    // The counts are compared with these starting values, because other holders may already have
    // votes on the same control.
    const int32_t input = control.active_count, zoom = control.zoom_count;
    kb::wait_action_args_t args;
    args.manager = &Manager();
    args.argument = kPc;
    args.unit = u;
    args.follow = true;
    args.finish_flags = flags;
    auto wait = Push<kb::wait_action_phase_t>(args);
    ASSERT_TRUE(wait);
    // The last argument says whether the phase is top. The true passed before it is not handed
    // back while the body acts, so this call and the next direct one both return false.
    EXPECT_FALSE(wait->update(0.0, true, false)) << "not top";
    Tick();
    EXPECT_TRUE(wait->top);
    EXPECT_EQ(control.active_count, input + 1);
    EXPECT_EQ(control.zoom_count, zoom + 1);
    EXPECT_FALSE(wait->update(0.0, true, true)) << "its body still acts";
    body->busy = false;
    EXPECT_TRUE(wait->update(0.0, false, true)) << "consumed in the update in which it finishes";
    // The flags are cleared on finishing, so a further update could not start a second finalize.
    EXPECT_EQ(wait->finish_flags, 0);
    EXPECT_FALSE(wait->parent());
    auto finalize = Finalize();
    EXPECT_EQ(static_cast<bool>(finalize), flags == 1) << flags;
    if (finalize) {
      EXPECT_EQ(finalize->acting_unit.lock(), u);
    }
    // Drops the test's own reference, so that the phase is gone before the votes are counted
    // again.
    wait.reset();
    EXPECT_EQ(control.active_count, input) << "the votes went back";
    EXPECT_EQ(control.zoom_count, zoom);
    // Removes the finalize left by flag 1 and the unit with id 1, which the next pass adds again.
    root->children.clear();
    battle->board.units.clear();
  }
}

// The unit is left unset in the arguments. The phase must not wait for a body that cannot finish:
// its first update as top consumes the frame, and with flags 0 nothing is left under the root.
TEST_F(SpotPhases, TheWaitForAUnitThatIsGoneFinishesAtOnce) {
  kb::wait_action_args_t args;
  args.manager = &Manager();
  args.argument = kPc;
  args.finish_flags = 0;
  auto wait = Push<kb::wait_action_phase_t>(args);
  ASSERT_TRUE(wait);
  EXPECT_TRUE(wait->update(0.0, false, true));
  EXPECT_TRUE(root->children.empty());
}

}  // namespace
