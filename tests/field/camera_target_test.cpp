/*
 * Checks how a camera eases from its current record towards a target record. Both start as the
 * shared default camera and are copied only when written. The setters choose an aim and a speed
 * and raise the moving flag; step then brings the current values closer, in whole sixtieths of a
 * second or, on a display the program keeps pace with, by the exact frame time. Values close
 * enough snap to the aim, and the flag falls once nothing is left to move.
 */
#include "field/CameraTarget.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "app/MainWindow.h"
#include "engine/FieldMath.h"
#include "engine/SystemRoot.h"
#include "tests/testkit/AppDevice.h"

namespace {

using kestrin::field::camera_target_t;

// A display the program keeps pace with: full screen at 60 Hz, presented at
// the default interval (without it, as in the other tests, frames are paced).
class SixtyHertzDisplay {
 public:
  SixtyHertzDisplay() {
    EXPECT_TRUE(testkit::CreateApplication(64, 36));
    g_windowed = 0;
    D3dapp->PresentParameters.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    D3dapp->PresentParameters.FullScreen_RefreshRateInHz = 60;
    // Must follow the changes above, or a rate cached earlier would still decide how step counts
    // time.
    kestrin::system::reset_refresh_cache();
  }
  ~SixtyHertzDisplay() {
    DestroyD3DApplication();
    // Windowed mode is a global that outlives the application, so it is put back by hand, and the
    // cache is dropped so later tests ask again.
    g_windowed = windowed_;
    kestrin::system::reset_refresh_cache();
  }

 private:
  // Member initialisers run before the constructor's body, so this holds the value from before the
  // body sets it to 0.
  uint8_t windowed_ = g_windowed;
};

TEST(CameraTargetTest, StartsOnTheDefaultCameraAndNeverWritesIt) {
  camera_target_t c;
  EXPECT_EQ(&c.current(), kestrin::graphic::default_camera().get());
  // The first write gives the target its own record; the step below does the same for the current
  // camera. Without these copies every user of the default camera would move.
  c.target_for_write().orbit.z = 50;
  c.moving = true;
  c.step(1.0 / 60);
  EXPECT_EQ(kestrin::graphic::default_camera()->orbit.z, 0);
  EXPECT_NE(&c.current(), kestrin::graphic::default_camera().get());
}

TEST(CameraTargetTest, OneStepPerSixtiethAtSpeedOne) {
  camera_target_t c;
  c.target_for_write().orbit.z = 60;
  c.moving = true;
  // The first step uses 1/60 s whatever dt is.
  c.step(1.0);
  // One step at speed 1 covers 1/60 of the way left: 60 / 60 = 1. The next covers 59 / 60, so the
  // steps shrink as the aim nears.
  EXPECT_FLOAT_EQ(c.current().orbit.z, 1);
  c.step(1.0 / 60);
  EXPECT_FLOAT_EQ(c.current().orbit.z, 1 + 59.0f / 60);
  const float before = c.current().orbit.z;
  // Half a sixtieth is only saved up and nothing moves; the second half completes a step.
  c.step(1.0 / 120);
  EXPECT_EQ(c.current().orbit.z, before);
  c.step(1.0 / 120);
  EXPECT_GT(c.current().orbit.z, before);
}

TEST(CameraTargetTest, SixtyHertzModeTakesPartialSteps) {
  SixtyHertzDisplay display;
  camera_target_t c;
  c.target_for_write().orbit.z = 100;
  c.moving = true;
  c.step(0.018);  // the first step: 1/60 s, no remainder
  const float first = c.current().orbit.z;
  c.step(0.018);
  // The way left times the frame time: first is 100 / 60, about 1.667, so this step adds about
  // 98.333 * 0.018 = 1.77. Nothing is saved up for later, hence the accumulator of 0.
  EXPECT_NEAR(c.current().orbit.z, first + (100 - first) * 0.018f, 1e-4);
  EXPECT_EQ(c.clocks[camera_target_t::kDistance].accumulator, 0);
}

TEST(CameraTargetTest, SnapsAndStops) {
  constexpr float kDeg = kestrin::kPi / 180;
  camera_target_t c;
  c.current_for_write().orbit.x = 0;
  // Close enough to snap, so one step lands exactly on the aim and, with no other component on its
  // way, ends the move.
  c.target_for_write().orbit.x = 0.005f * kDeg;
  c.moving = true;
  c.step(1.0 / 60);
  EXPECT_EQ(c.current().orbit.x, c.target().orbit.x);
  EXPECT_FALSE(c.moving);
  // 350° away: the plain difference is used (the long way), snapping by the short angle.
  camera_target_t far;
  far.target_for_write().orbit.x = 350 * kDeg;
  far.moving = true;
  far.step(1.0 / 60);
  // One step goes up by 350 / 60, about 5.83 degrees, rather than down by a part of the 10 degrees
  // the short way.
  EXPECT_NEAR(far.current().orbit.x, 350 * kDeg / 60, 1e-5);
  // Distances snap below 0.005, points below 0.0025.
  camera_target_t d;
  d.target_for_write().orbit.z = 0.004f;
  d.target_for_write().target = D3DXVECTOR3(0.002f, 0, 0);
  d.moving = true;
  d.step(1.0 / 60);
  EXPECT_EQ(d.current().orbit.z, 0.004f);
  EXPECT_EQ(d.current().target, D3DXVECTOR3(0.002f, 0, 0));
  EXPECT_FALSE(d.moving);
}

TEST(CameraTargetTest, DistancesJustOutsideTheSnapDistanceStillEase) {
  camera_target_t d;
  d.target_for_write().orbit.z = 0.01f;  // twice the snap distance
  d.moving = true;
  d.step(1.0 / 60);
  // Only 1/60 of the way, about 0.00017, so the flag stays up for further steps.
  EXPECT_FLOAT_EQ(d.current().orbit.z, 0.01f / 60);
  EXPECT_TRUE(d.moving);
}

TEST(CameraTargetTest, BadAimsAndSpeedsLeaveTheCameraAndEndTheStep) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float aim;    // the distance aimed at
    float speed;  // of the distance
    bool stays;   // the distance stays where it was
  } cases[] = {
      {"NaN aim", nan, 1, true},          {"infinite aim", inf, 1, true},      {"minus infinite aim", -inf, 1, true},
      {"NaN speed", 100, nan, true},      {"largest speed", 100, FLT_MAX, false},
      {"infinite speed", 100, inf, false}, {"largest aim and speed", FLT_MAX, FLT_MAX, false},
  };
  for (const Case& c : cases) {
    camera_target_t cam;
    cam.current_for_write().orbit.z = 10;
    // The first step counts as 1/60 s whatever it is given. Spending it here lets the calls below
    // use the time they pass.
    cam.step(1.0 / 60);  // clears the first-step flags
    cam.target_for_write().orbit.z = c.aim;
    cam.speeds[camera_target_t::kDistance] = c.speed;
    cam.moving = true;
    for (int i = 0; i < 3; ++i) cam.step(1.0);  // each call ends (a hang fails the test by time-out)
    const float z = cam.current().orbit.z;
    if (c.stays) {
      EXPECT_EQ(z, 10) << c.name;
      // A bad aim ends the move; a NaN speed only makes no progress.
      if (!std::isfinite(c.aim)) { EXPECT_FALSE(cam.moving) << c.name; }
    } else {
      // The product of way, speed and time overflows a float in these cases; the camera must still
      // end on a finite value beyond its start of 10.
      EXPECT_TRUE(std::isfinite(z)) << c.name;
      EXPECT_GT(z, 10) << c.name;
    }
  }
  // The same for a look-at point aimed through set_point.
  camera_target_t at;
  at.set_point(D3DXVECTOR3(nan, 0, 0), 1);
  // Even the largest time, which otherwise jumps at once, must not carry a bad point into the
  // current camera.
  at.set_point(D3DXVECTOR3(0, inf, 0), FLT_MAX);
  at.step(1.0 / 60);
  EXPECT_EQ(at.current().target, kestrin::graphic::default_camera()->target);
  EXPECT_FALSE(at.moving);
}

TEST(CameraTargetTest, SetPointJumpsWithTheLargestTime) {
  camera_target_t c;
  c.set_point(D3DXVECTOR3(1, 2, 3), 2.0f);
  EXPECT_TRUE(c.moving);
  EXPECT_EQ(c.speeds[camera_target_t::kAt], 2.0f);
  camera_target_t j;
  j.set_point(D3DXVECTOR3(1, 2, 3), FLT_MAX);
  // Checked before any step: the largest time moves the current point inside set_point itself. The
  // step after it only finds nothing left to do and lowers the flag.
  EXPECT_EQ(j.current().target, D3DXVECTOR3(1, 2, 3));
  j.step(1.0 / 60);
  EXPECT_FALSE(j.moving);
}

TEST(CameraTargetTest, AnUnchangedAimWritesNothingAndTheFlagFollowsTheTwoPoints) {
  camera_target_t c;
  c.set_point(D3DXVECTOR3(1, 2, 3), 2.0f);
  const camera_target_t copy = c;  // shares both records
  c.set_point(D3DXVECTOR3(1, 2, 3), 0.0f);
  EXPECT_EQ(&c.target(), &copy.target()) << "the same point is not written, so the record stays shared";
  // A time of 0 is raised to the smallest normal float, so the stored speed stays above zero.
  EXPECT_EQ(c.speeds[camera_target_t::kAt], FLT_MIN) << "the time is still taken";
  c.set_point(D3DXVECTOR3(1, 2, 4), 1.0f);
  // The new point differs, so the target is copied before the write and the two cameras part.
  EXPECT_NE(&c.target(), &copy.target());
  EXPECT_EQ(copy.target().target, D3DXVECTOR3(1, 2, 3)) << "the copy keeps the old aim";

  // The scene took the change: an unchanged aim raises the flag again only while the target
  // still differs from the current point.
  c.moving = false;
  c.set_point(D3DXVECTOR3(1, 2, 4), 1.0f);
  EXPECT_TRUE(c.moving);
  camera_target_t at_rest;
  at_rest.set_point(at_rest.current().target, 1.0f);
  EXPECT_FALSE(at_rest.moving);
  EXPECT_EQ(&at_rest.target(), &at_rest.current()) << "nothing was copied";
}

TEST(CameraTargetTest, OrbitSettersAimOneComponentAndJumpWithTheLargestTime) {
  using setter_t = void (camera_target_t::*)(float, float);
  struct Case {
    setter_t set;
    int component;
  } cases[] = {{&camera_target_t::set_yaw, camera_target_t::kYaw},
               {&camera_target_t::set_pitch, camera_target_t::kPitch},
               {&camera_target_t::set_distance, camera_target_t::kDistance}};
  // Reads the component by its index: 0 is orbit.x, 1 is orbit.y, anything else orbit.z. The order
  // has to match kYaw, kPitch and kDistance, which also index speeds.
  auto part = [](const kestrin::graphic::raw_camera_t& r, int c) { return c == 0 ? r.orbit.x : c == 1 ? r.orbit.y : r.orbit.z; };
  for (const Case& k : cases) {
    camera_target_t c;
    const float before = part(c.current(), k.component);
    (c.*k.set)(before, 3.0f);
    EXPECT_FALSE(c.moving) << "the current value asks for no move";
    EXPECT_EQ(&c.target(), &c.current()) << "nothing was copied";
    (c.*k.set)(before + 1.0f, 0.0f);
    EXPECT_TRUE(c.moving);
    EXPECT_EQ(part(c.target(), k.component), before + 1.0f);
    EXPECT_EQ(part(c.current(), k.component), before) << "the camera eases there";
    EXPECT_EQ(c.speeds[k.component], FLT_MIN);
    (c.*k.set)(std::nanf(""), 5.0f);
    EXPECT_EQ(part(c.target(), k.component), before + 1.0f) << "not a number: nothing changes";
    // The bad value is turned away before the time is taken, so the speed is still the one from
    // the call before, not 5.
    EXPECT_EQ(c.speeds[k.component], FLT_MIN);
    (c.*k.set)(before + 2.0f, FLT_MAX);
    EXPECT_EQ(part(c.current(), k.component), before + 2.0f);
    EXPECT_EQ(part(c.target(), k.component), before + 2.0f);
    EXPECT_EQ(c.current().target, c.target().target) << "the other components stay";
  }
}

TEST(CameraTargetTest, IdleClocksKeepTheirPhase) {
  camera_target_t c;
  c.step(1.0 / 60);  // clears the first flags
  c.step(0.025);
  // One whole sixtieth is taken out of 0.025 and about 0.0083 stays, although nothing is moving; a
  // move started later picks up at that phase.
  EXPECT_NEAR(c.clocks[0].accumulator, 0.025 - 1.0 / 60, 1e-12);
  // Made while the camera already holds a remainder: the display is asked on each step, so the
  // same camera changes over and drops what it had saved.
  SixtyHertzDisplay display;
  c.step(0.025);
  EXPECT_EQ(c.clocks[0].accumulator, 0);
}

}  // namespace
