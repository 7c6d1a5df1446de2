/*
 * Checks the starting values and the ownership rules of small battle records and of the field's
 * camera controller. Spots and units are reached through their common group base, a finalize phase
 * must outlast the arguments it was built from, and a timed entry takes its order from the object
 * it queues. The camera's current and target views share one record until the target is asked for
 * writing.
 */
#include "battle/system/records.h"

#include <gtest/gtest.h>

#include "battle/system/spot.h"
#include "battle/system/unit.h"

namespace {

namespace kb = kestrin::battle;

TEST(Bases, SpotsAndUnitsShareTheGroupWord) {
  kb::spot_params_t params;
  params.group = 2;
  kb::spot_t spot(params);
  kb::unit_t unit;
  kb::has_group_t* both[] = {&spot, &unit};
  // The group is set through the base but read back through each derived type, so a second group
  // field in either class would show up here.
  for (kb::has_group_t* g : both) g->set_group(5);
  EXPECT_EQ(spot.group, 5);
  EXPECT_EQ(unit.group, 5);
  EXPECT_EQ(kb::has_group_t().group, -1);

  params.rects = {{1, 1, 2, 2}};
  kb::condition_spot_t trap(params);
  EXPECT_FALSE(trap.visible);
  EXPECT_EQ(trap.group, 2);
}

TEST(Records, CockpitStateIsBuiltEmpty) {
  kb::cockpit_state_t s(2);
  EXPECT_EQ(s.side_scheme, 2);
  EXPECT_EQ(s.marks_scheme, 2);
  EXPECT_EQ(s.grid_line_mode, 1);
  EXPECT_FALSE(s.cursor_cell || s.caption || s.range_cell || s.range_param || s.preview);
  EXPECT_FALSE(s.focus_cursor || s.cursor_panel || s.grid_lines || s.affinity_follows_cursor);
  EXPECT_FALSE(s.cursor_updater || s.camera_unit || s.affinity_unit);
  for (const auto& p : s.panels) EXPECT_FALSE(p.cells || p.parameter);
}

TEST(Records, FinalizePhaseCopiesItsArguments) {
  auto unit = std::make_shared<kb::unit_t>();
  kb::finalize_args_t args;
  args.argument = 0xfffc;
  args.unit = unit;
  args.skip_low_life = true;
  args.requests.resize(2);
  args.requests[0].actor = unit;
  kb::finalize_phase_t phase(args);
  // Emptying the arguments after construction proves that the phase holds its own list and its own
  // link.
  args.requests.clear();
  args.unit.reset();
  EXPECT_EQ(phase.argument, 0xfffc);
  EXPECT_EQ(phase.queued_requests.size(), 2u);
  EXPECT_EQ(phase.queued_requests[0].actor, unit);
  EXPECT_TRUE(phase.skip_low_life);
  EXPECT_FALSE(phase.low_life_done);
  EXPECT_EQ(phase.acting_unit.lock(), unit) << "a weak link";
  // The queued request owns its actor, so the weak link expires only once both the queue and the
  // local pointer have let go.
  phase.queued_requests.clear();
  unit.reset();
  EXPECT_TRUE(phase.acting_unit.expired());
}

TEST(Records, TimedEntriesTakeTheObjectsOrder) {
  struct runner_t {
    int32_t order = 7;
  };
  std::vector<kb::timed_entry_t<runner_t>> queue;
  // A null object is dropped without an entry, since there is no order to read from it.
  kb::add_timed_entry(queue, 3, std::shared_ptr<runner_t>());
  EXPECT_TRUE(queue.empty());
  kb::add_timed_entry(queue, 3, std::make_shared<runner_t>());
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].time, 0.0);
  EXPECT_EQ(queue[0].value, 3);
  EXPECT_EQ(queue[0].order, 7);
}

}  // namespace

#include "field/CameraTarget.h"

namespace {

// The field command builds its camera controller from the field's class:
// nothing moving, five speeds of 1, five clocks of 1/60 and 1/48 with both
// flags set, current and target sharing one record until the first change.
TEST(Records, CameraControllerStartsStillOnOneSharedCamera) {
  kestrin::field::camera_target_t c;
  EXPECT_FALSE(c.moving);
  for (float s : c.speeds) EXPECT_EQ(s, 1.0f);
  for (const auto& k : c.clocks) {
    EXPECT_EQ(k.step, 1.0 / 60);
    EXPECT_EQ(k.long_step, 1.0 / 48);
    EXPECT_EQ(k.accumulator, 0.0);
    EXPECT_EQ(k.first, 1);
    EXPECT_EQ(k.second, 1);
  }
  EXPECT_EQ(&c.current(), &c.target());
  // The call alone splits the shared record, even if nothing is written through its result.
  c.target_for_write();
  EXPECT_NE(&c.current(), &c.target());
}

}  // namespace
