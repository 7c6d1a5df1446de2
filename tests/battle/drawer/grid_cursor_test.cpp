// The grid cursor: clamping and the setters, the pointer's cell, the 4-pixel
// drag threshold, the grab-drag that keeps the grabbed ground under the
// pointer, stick steps with the repeat delay and the camera's turn, the
// stick lock, an inactive cursor, and a missing field camera.

#include "battle/drawer/grid_cursor.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "tests/battle/drawer/ControlFixture.h"

namespace {

using namespace control_test;

constexpr float kTop = 0.0f;  // the stick's angle towards the screen's top

TEST(GridCursorCells, PicksUseTheFloorOfFiniteValuesClampedIntoTheGrid) {
  kestrin::field::battle_grid_t& g = kestrin::field::battle_grid();
  const kestrin::field::battle_grid_t saved = g;
  g = kestrin::field::battle_grid_t{};
  g.width = 4;
  g.height = 3;
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    D3DXVECTOR3 point;
    bool found;
    grid_2 cell;
  } cases[] = {
      {{2.0f, 0, 14.0f}, true, {0, 0}},
      {{7.5f, 0, 2.5f}, true, {1, 2}},
      {{-0.5f, 0, 7.0f}, true, {0, 1}},      // just left of the grid: the floor is -1, clamped
      {{1e30f, 0, -1e30f}, true, {3, 2}},     // far off: clamped without overflow
      {{std::nanf(""), 0, 2.0f}, false, {9, 9}},
      {{2.0f, 0, inf}, false, {9, 9}},
  };
  for (const Case& c : cases) {
    grid_2 out{9, 9};
    EXPECT_EQ(kb::cursor_cell_at(c.point, out), c.found) << c.point.x << "," << c.point.z;
    EXPECT_EQ(out, c.cell) << c.point.x << "," << c.point.z;
  }
  g = saved;
}

TEST_F(ControlTest, ClampTakesTheUpperBoundFirstAndTheSettersCallAsAsked) {
  EXPECT_EQ(cursor->clamp({9, -3}), grid_2(6, 0));
  EXPECT_EQ(cursor->clamp({-1, 7}), grid_2(0, 6));
  kestrin::field::battle_grid_t& g = kestrin::field::battle_grid();
  const kestrin::field::battle_grid_t saved = g;
  g.width = 0;
  g.height = 0;
  EXPECT_EQ(cursor->clamp({5, 5}), grid_2(0, 0)) << "an empty grid gives 0";
  g = saved;

  int calls = 0;
  cursor->on_change = [&](grid_2) { ++calls; };
  cursor->set_cell({2, 3}, false);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(battle->grid_cursor.cell, grid_2(2, 3)) << "the battle's stored cursor cell follows";
  cursor->set_cell({2, 3}, false);
  EXPECT_EQ(calls, 1) << "the same cell without force calls nothing";
  cursor->set_cell({2, 3}, true);
  EXPECT_EQ(calls, 2) << "force calls";

  std::vector<grid_2> taken;
  cursor->set_cell({2, 3}, [&](grid_2 c) { taken.push_back(c); });
  EXPECT_EQ(taken, (std::vector<grid_2>{{2, 3}})) << "a new callback is always called";
  EXPECT_EQ(calls, 2);
  cursor->set_cell({40, 1}, false);
  EXPECT_EQ(taken.back(), grid_2(6, 1));

  // The stick lock is the one live int while held.
  std::shared_ptr<int> lock = cursor->stick_lock();
  EXPECT_EQ(*lock, 1);
  EXPECT_EQ(cursor->stick_lock(), lock);
  lock.reset();
  EXPECT_TRUE(cursor->stick_lock_ref.expired());
}

TEST_F(ControlTest, ThePointerPicksItsCellAndAMovingCameraRepicksOnlyWithTheFlag) {
  ActiveCursor();
  Pointer(50, 50);
  EXPECT_FALSE(CursorFrame());
  EXPECT_EQ(cursor->cell, grid_2(3, 3));
  EXPECT_EQ(changes, (std::vector<grid_2>{{3, 3}}));

  // The camera moves under a still pointer: picked again while the flag is set.
  battle->camera_->set_point(D3DXVECTOR3(7.5f, 0, 27.5f), FLT_MAX);
  LookDown();
  CursorFrame();
  EXPECT_EQ(cursor->cell, grid_2(1, 1));
  cursor->repick = false;
  battle->camera_->set_point(D3DXVECTOR3(27.5f, 0, 7.5f), FLT_MAX);
  LookDown();
  CursorFrame();
  EXPECT_EQ(cursor->cell, grid_2(1, 1)) << "without the flag the cell stays";
  Pointer(51, 50);
  CursorFrame();
  EXPECT_EQ(cursor->cell, grid_2(5, 5)) << "a moving pointer always picks";
}

TEST_F(ControlTest, ThreePixelsWithTheGrabHeldNeverDragAndFourDo) {
  ActiveCursor();
  Pointer(50, 50);
  CursorFrame();
  Mouse(0, true);
  EXPECT_TRUE(CursorFrame()) << "a press is taken";
  EXPECT_EQ(cursor->mode, kb::cursor_mode::pressed);
  EXPECT_NE(cursor->mode_holder, nullptr) << "the input's mode holder is held";
  for (float x : {53.0f, 50.0f, 47.0f, 50.0f}) {
    Pointer(x, 50);
    CursorFrame();
    EXPECT_EQ(cursor->mode, kb::cursor_mode::pressed) << x;
  }
  Pointer(50, 54);
  CursorFrame();
  EXPECT_EQ(cursor->mode, kb::cursor_mode::dragging);

  // The release ends the drag and lets the holder go.
  Mouse(0, false);
  CursorFrame();
  EXPECT_EQ(cursor->mode, kb::cursor_mode::idle);
  EXPECT_EQ(cursor->mode_holder, nullptr);
  // Released before 4 pixels: back to idle without a drag.
  Mouse(0, true);
  CursorFrame();
  Mouse(0, false);
  Pointer(52, 54);
  EXPECT_FALSE(CursorFrame());
  EXPECT_EQ(cursor->mode, kb::cursor_mode::idle);
}

TEST_F(ControlTest, AGrabDragKeepsTheGrabbedGroundPointUnderThePointer) {
  ActiveCursor();
  Pointer(50, 50);
  CursorFrame();
  const D3DXVECTOR3 grabbed = GroundUnder(50, 50);
  Mouse(0, true);
  CursorFrame();
  Pointer(50, 54);
  CursorFrame();
  ASSERT_EQ(cursor->mode, kb::cursor_mode::dragging);

  for (auto [x, y] : {std::pair{62.0f, 58.0f}, std::pair{40.0f, 45.0f}}) {
    const D3DXVECTOR3 before = GroundUnder(x, y);
    Pointer(x, y);
    EXPECT_TRUE(CursorFrame(1.0));  // f = 0.99 while held
    LookDown();                      // the view follows the camera's target, as the field's does
    const D3DXVECTOR3 now = GroundUnder(x, y);
    const D3DXVECTOR3 miss = now - grabbed, span = before - grabbed;
    EXPECT_LE(D3DXVec3Length(&miss), 0.011f * D3DXVec3Length(&span) + 1e-3f) << x << "," << y;
    EXPECT_EQ(Current().target, Target().target) << "held, the camera moves at once";
  }
  EXPECT_EQ(battle->followed(), nullptr);

  // Released: the camera settles on the cell under its target.
  Mouse(0, false);
  Pointer(40, 45);
  EXPECT_FALSE(CursorFrame());
  EXPECT_EQ(cursor->mode, kb::cursor_mode::idle);
  grid_2 under;
  ASSERT_TRUE(kb::cursor_cell_at(Target().target, under));
  EXPECT_FLOAT_EQ(Target().target.x, (static_cast<float>(under.x) + 0.5f) * 5.0f);
  EXPECT_FLOAT_EQ(Target().target.z, (7.0f - (static_cast<float>(under.y) + 0.5f)) * 5.0f);
}

TEST_F(ControlTest, TheStickStepsAtOnceThenAfterTheDelayThenPerIntervalAndTurnsWithTheCamera) {
  ActiveCursor();
  Pointer(50, 50);
  CursorFrame();
  cursor->set_cell({3, 6}, false);
  changes.clear();
  Stick(kTop, 0.5f);
  // Frames of 1/8 s with a delay of 0.5 s and an interval of 0.25 s.
  std::vector<int> stepped_at;
  for (int frame = 0; frame < 8; ++frame) {
    const size_t before = changes.size();
    EXPECT_TRUE(CursorFrame(0.125));
    if (changes.size() > before) stepped_at.push_back(frame);
  }
  EXPECT_EQ(stepped_at, (std::vector<int>{0, 4, 6}));
  EXPECT_EQ(changes, (std::vector<grid_2>{{3, 5}, {3, 4}, {3, 3}})) << "the top is -y at yaw 0";
  EXPECT_FALSE(cursor->repick) << "a stick step clears the repick flag";
  const D3DXVECTOR3 centre = kb::grid_position_t(0.0f, grid_2(3, 3)).to_world();
  EXPECT_FLOAT_EQ(Target().target.x, centre.x) << "the camera is pointed at the new cell";
  EXPECT_FLOAT_EQ(Target().target.z, centre.z);

  // A quarter turn of the camera turns the step.
  Stick(kTop, 0.0f);
  CursorFrame();
  EXPECT_EQ(cursor->mode, kb::cursor_mode::idle);
  battle->camera_->current_for_write().orbit.x = std::numbers::pi_v<float> / 2;
  Stick(kTop, 0.5f);
  CursorFrame();
  EXPECT_EQ(cursor->cell, grid_2(4, 3));

  // Input 2 gives the first stick to the camera.
  Stick(kTop, 0.0f);
  CursorFrame();
  Key(0x2A, true);  // left Shift
  Stick(kTop, 0.9f);
  EXPECT_FALSE(CursorFrame());
  EXPECT_EQ(cursor->cell, grid_2(4, 3));
}

TEST_F(ControlTest, AHeldStickLockBlocksStickModeAndARepeatOfZeroStepsOncePerFrame) {
  ActiveCursor();
  cursor->set_cell({3, 3}, false);
  Pointer(50, 50);
  CursorFrame();
  std::shared_ptr<int> lock = cursor->stick_lock();
  Stick(std::numbers::pi_v<float> / 2, 1.0f);
  EXPECT_FALSE(CursorFrame());
  EXPECT_EQ(cursor->mode, kb::cursor_mode::idle);
  EXPECT_EQ(cursor->cell, grid_2(3, 3));
  lock.reset();

  DIapp->RepeatDelay = 0.0;
  DIapp->RepeatInterval = -1.0;
  for (int frame = 1; frame <= 3; ++frame) {
    CursorFrame(0.001);
    EXPECT_EQ(cursor->cell, grid_2(3 + frame, 3)) << frame;
  }
}

TEST_F(ControlTest, AnInactiveCursorAnswersTheGivenFlagKeepsItsCellAndEndsADragOnce) {
  StartDrag();
  ASSERT_EQ(cursor->mode, kb::cursor_mode::dragging);
  const grid_2 kept = cursor->cell;

  cursor->active_count = 0;
  Pointer(70, 70);
  EXPECT_FALSE(CursorFrame(1.0 / 60, false));
  EXPECT_EQ(cursor->mode, kb::cursor_mode::idle) << "the drag ended";
  EXPECT_FALSE(cursor->engaged);
  EXPECT_EQ(cursor->cell, kept);
  // Ended once: the camera is not pointed again.
  battle->camera_->set_point(D3DXVECTOR3(1, 2, 3), FLT_MAX);
  EXPECT_TRUE(CursorFrame(1.0 / 60, true));
  EXPECT_EQ(Target().target, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(cursor->cell, kept);

  // No callback, not playing, the input flag off: the same.
  cursor->active_count = 1;
  for (int gate = 0; gate < 3; ++gate) {
    auto keep = cursor->on_change;
    if (gate == 0) cursor->on_change = nullptr;
    if (gate == 1) battle->state = kb::battle_states::shown;
    if (gate == 2) battle->may_update_now = false;
    Pointer(10.0f + static_cast<float>(gate), 10);
    EXPECT_FALSE(CursorFrame()) << gate;
    EXPECT_EQ(cursor->cell, kept) << gate;
    cursor->on_change = keep;
    battle->state = kb::battle_states::playing;
    battle->may_update_now = true;
  }
}

TEST_F(ControlTest, WithoutAFieldCameraTheDragEndsAndTheBattleLogsEmpty) {
  StartDrag();
  ASSERT_EQ(cursor->mode, kb::cursor_mode::dragging);
  battle->camera_.reset();
  Pointer(60, 60);
  EXPECT_THROW(CursorFrame(), std::runtime_error);
  EXPECT_EQ(cursor->mode, kb::cursor_mode::idle);
  EXPECT_EQ(cursor->mode_holder, nullptr);

  // Through the battle's frame: one error line, and the frame goes on.
  Mouse(0, false);
  BattleFrame();
  Mouse(0, true);
  Pointer(20, 20);
  BattleFrame();
  ASSERT_EQ(cursor->mode, kb::cursor_mode::pressed);
  Pointer(30, 20);
  testkit::ResetLog();
  BattleFrame();
  EXPECT_NE(testkit::LogText().find("empty."), std::string::npos) << testkit::LogText();
  EXPECT_EQ(cursor->mode, kb::cursor_mode::idle);
}

}  // namespace
