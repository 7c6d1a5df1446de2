// The battle camera control: turns across the wrap without a jump, the tilt
// and zoom bounds, the wheel and the zoom keys by the zoom count, the stick's
// speed, the mouse turn's threshold, the yaw snap once settled; and, through
// the real battle frame, the input handed from the cursor to the camera
// control and on to what sits above them.

#include "battle/drawer/camera_control.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>

#include "tests/battle/drawer/ControlFixture.h"

namespace {

using namespace control_test;

constexpr float kPi = std::numbers::pi_v<float>;

TEST(CameraStickSpeed, RisesFromATenthAtTheThresholdToOneAtNinetyPercent) {
  const double dt = 0.02;
  const std::pair<float, float> cases[] = {{0.3f, 0.1f}, {0.6f, 0.55f}, {0.9f, 1.0f}, {1.0f, 1.0f}, {0.1f, 0.1f}};
  for (auto [magnitude, factor] : cases)
    EXPECT_NEAR(kb::camera_stick_speed(magnitude, dt), factor * dt * 2, 1e-6) << magnitude;
}

TEST_F(ControlTest, ATurnAcrossTheWrapShiftsTheCurrentYawAlikeSoNothingJumps) {
  struct Case {
    float from, change, target;
  } cases[] = {
      {6.2f, 0.2f, 6.4f - 6.2831855f},
      {0.1f, -0.2f, 6.2831855f - 0.1f},
      {1.0f, 0.5f, 1.5f},
  };
  for (const Case& c : cases) {
    battle->camera_->set_yaw(c.from, FLT_MAX);
    control->turn(c.change, kb::camera_move_time);
    EXPECT_NEAR(Target().orbit.x, c.target, 1e-5) << c.from;
    EXPECT_GE(Target().orbit.x, 0.0f);
    EXPECT_LT(Target().orbit.x, 6.2831855f);
    EXPECT_NEAR(Target().orbit.x - Current().orbit.x, c.change, 1e-5) << "the camera still has the same way to go";
    EXPECT_FLOAT_EQ(battle->camera_->speeds[kestrin::field::camera_target_t::kYaw], kb::camera_move_time);
  }
}

TEST_F(ControlTest, TiltStopsAtThirtyAndSeventyDegrees) {
  const std::pair<float, float> cases[] = {{0.3f, 1.1f}, {2.0f, 1.2217305f}, {-3.0f, kPi / 6}};
  for (auto [change, pitch] : cases) {
    battle->camera_->set_pitch(0.8f, FLT_MAX);
    control->tilt(change, kb::camera_move_time);
    EXPECT_FLOAT_EQ(Target().orbit.y, pitch) << change;
    EXPECT_FLOAT_EQ(Current().orbit.y, 0.8f) << "the camera eases there";
  }
}

TEST_F(ControlTest, ZoomStepsGrowWithTheDistanceAndStayInsideTheBounds) {
  struct Case {
    float base, distance, step, expected;
  } cases[] = {
      {80.0f, 100.0f, 1.0f, 110.0f},   // step × √100
      {80.0f, 100.0f, -1.0f, 90.0f},
      {80.0f, 155.0f, 2.0f, 160.0f},   // twice the base at most
      {80.0f, 45.0f, -2.0f, 40.0f},    // 40 at least
      {10.0f, 100.0f, -1.0f, 40.0f},   // a base below 20: every distance is 40
      {10.0f, 30.0f, 1.0f, 40.0f},
  };
  for (const Case& c : cases) {
    battle->field().loaded.cameraZoom = c.base;
    battle->camera_->set_distance(c.distance, FLT_MAX);
    control->zoom(c.step, kb::camera_move_time);
    EXPECT_NEAR(Target().orbit.z, c.expected, 1e-3) << c.base << " " << c.distance << " " << c.step;
  }
}

TEST_F(ControlTest, TheWheelZoomsOnlyWithAZoomVoteAndTheKeysAlsoWithInputTwo) {
  control->active_count = 1;
  const float start = Target().orbit.z;
  WheelNotch(true);
  EXPECT_FALSE(CameraFrame()) << "without a zoom vote the wheel is not used";
  EXPECT_EQ(Target().orbit.z, start);
  EXPECT_TRUE(battle->input->events.empty()) << "but its event is taken";

  Key(0xC9, true);  // Page Up: input 3
  CameraFrame();
  EXPECT_EQ(control->mode, kb::camera_mode::key_zoom);
  EXPECT_FALSE(CameraFrame()) << "without a zoom vote or input 2 the keys are not used";
  EXPECT_EQ(control->mode, kb::camera_mode::key_zoom) << "the mode stays";
  EXPECT_EQ(Target().orbit.z, start);
  Key(0x2A, true);  // Shift: input 2
  EXPECT_TRUE(CameraFrame(0.25));
  EXPECT_NEAR(Target().orbit.z, start + 0.25f * 12.0f * 10.0f, 1e-3) << "12 × dt × √distance farther";
  Key(0xC9, false);
  Key(0x2A, false);
  EXPECT_FALSE(CameraFrame());
  EXPECT_EQ(control->mode, kb::camera_mode::idle);

  control->zoom_count = 1;
  const float before = Target().orbit.z;
  WheelNotch(true);
  EXPECT_TRUE(CameraFrame());
  EXPECT_NEAR(Target().orbit.z, before - 10.0f, 1e-3) << "event 14 comes nearer";
  WheelNotch(false);
  EXPECT_TRUE(CameraFrame());
  EXPECT_NEAR(Target().orbit.z, before, 1e-3) << "event 15 goes farther";
  Key(0xD1, true);  // Page Down: input 4, with the zoom vote alone
  EXPECT_TRUE(CameraFrame(0.25));
  EXPECT_NEAR(Target().orbit.z, before - 0.25f * 12.0f * 10.0f, 1e-3);
}

TEST_F(ControlTest, TheSticksTurnAndTiltAtTheirSpeedAndTheFirstOnlyWithInputTwo) {
  control->active_count = 1;
  const float yaw = Target().orbit.x, pitch = Target().orbit.y;
  Stick(kPi / 2, 0.9f);
  EXPECT_FALSE(CameraFrame(0.1)) << "the first stick belongs to the cursor";
  EXPECT_EQ(Target().orbit.x, yaw);

  RightStick(kPi / 2, 0.9f);  // towards the right: the yaw turns back
  EXPECT_TRUE(CameraFrame(0.1));
  EXPECT_EQ(control->mode, kb::camera_mode::stick_turn);
  EXPECT_NEAR(Target().orbit.x, 6.2831855f + yaw - 0.9f * 1.0f * 0.1f * 2, 1e-5);
  EXPECT_NEAR(Target().orbit.y, pitch, 1e-6);
  RightStick(0.0f, 0.3f);  // towards the top at the threshold: tilts at a tenth of the speed
  CameraFrame(0.1);
  EXPECT_NEAR(Target().orbit.y, pitch + 0.3f * 0.1f * 0.1f * 2, 1e-6);
  RightStick(0.0f, 0.0f);
  EXPECT_FALSE(CameraFrame(0.1));
  EXPECT_EQ(control->mode, kb::camera_mode::idle);

  Key(0x2A, true);
  const float tilted = Target().orbit.y;
  Stick(kPi, 0.9f);  // the first stick towards the bottom, given to the camera
  EXPECT_TRUE(CameraFrame(0.1));
  EXPECT_NEAR(Target().orbit.y, tilted - 0.9f * 0.1f * 2, 1e-5);
}

TEST_F(ControlTest, AMouseTurnStartsAfterFourPixelsAndTheYawSnapsOnceSettled) {
  control->active_count = 1;
  Pointer(500, 300);
  CameraFrame();
  Mouse(1, true);  // the right button: input 12
  EXPECT_TRUE(CameraFrame());
  EXPECT_EQ(control->mode, kb::camera_mode::pressed);
  Pointer(503, 300);
  CameraFrame();
  EXPECT_EQ(control->mode, kb::camera_mode::pressed);
  Pointer(504, 300);
  CameraFrame();
  ASSERT_EQ(control->mode, kb::camera_mode::mouse_turn);
  const float yaw = Target().orbit.x, pitch = Target().orbit.y;
  Pointer(504 + 256, 300 - 36);
  EXPECT_TRUE(CameraFrame());
  EXPECT_NEAR(Target().orbit.x, yaw + 256.0f / 1024.0f * kPi, 1e-5) << "a whole width turns half round";
  EXPECT_NEAR(Target().orbit.y, pitch - 36.0f / 576.0f * kPi, 1e-5);
  Mouse(1, false);
  EXPECT_FALSE(CameraFrame());
  EXPECT_EQ(control->mode, kb::camera_mode::idle);

  // A yaw outside [0, 2π) that has arrived is wrapped at once where it stands.
  battle->camera_->set_yaw(7.0f, FLT_MAX);
  control->snap_pending = true;
  CameraFrame();
  EXPECT_NEAR(Current().orbit.x, 7.0f - 6.2831855f, 1e-5);
  EXPECT_EQ(Current().orbit.x, Target().orbit.x);
  EXPECT_FALSE(control->snap_pending);
}

TEST_F(ControlTest, InTheBattlesFrameInputTheCursorUsedIsNotSeenByTheCameraControl) {
  ActiveCursor();
  control->active_count = 1;
  control->zoom_count = 1;
  Pointer(50, 50);
  EXPECT_FALSE(BattleFrame()) << "nothing used the input: a menu on top sees it";

  // The camera control takes a right-button turn.
  Mouse(1, true);
  EXPECT_TRUE(BattleFrame());
  Pointer(50, 56);
  BattleFrame();
  ASSERT_EQ(control->mode, kb::camera_mode::mouse_turn);
  EXPECT_TRUE(BattleFrame()) << "the camera control used it";

  // The cursor takes a press: the camera control sees the input used and drops its mode.
  Mouse(0, true);
  EXPECT_TRUE(BattleFrame());
  EXPECT_EQ(cursor->mode, kb::cursor_mode::pressed);
  EXPECT_EQ(control->mode, kb::camera_mode::idle);
  EXPECT_FALSE(control->engaged);
  Mouse(0, false);
  Mouse(1, false);
  BattleFrame();

  // A wheel zoom is used by the camera control alone.
  const float distance = Target().orbit.z;
  WheelNotch(false);
  EXPECT_TRUE(BattleFrame());
  EXPECT_GT(Target().orbit.z, distance);
  EXPECT_FALSE(BattleFrame());

  // With the cursor's vote gone and no camera vote, nothing takes the input.
  cursor->active_count = 0;
  control->active_count = 0;
  Mouse(0, true);
  EXPECT_FALSE(BattleFrame());
  WheelNotch(true);
  EXPECT_FALSE(BattleFrame());
}

}  // namespace
