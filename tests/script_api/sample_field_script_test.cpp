// The sample's field scripts as the story runs them: the effect test viewer on
// the sample map with the walker, and the effect gallery started on it; the
// look over the field before the walk, whose director list moves the viewer's
// camera along its easing curves, the field camera following it at once, and
// whose cues the story's wait logs.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "app/dx/D3DApplication.h"
#include "effect/Effect.h"
#include "field/CameraObject.h"
#include "field/EffectGallery.h"
#include "field/EffectTestViewer.h"
#include "field/EnvironmentText.h"
#include "field/FieldMapLink.h"
#include "field/FieldMapSeam.h"
#include "field/SceneObject.h"
#include "field/Tween.h"
#include "script/ScriptRunner.h"
#include "script_api/ScriptApi.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979;
constexpr double kLeg = 2.5;
constexpr double kStep = 0.1;

double Rad(double degrees) { return degrees * kPi / 180; }
double Sin(double u) { return std::sin(u * kPi / 2); }
double Pow2(double u) { return u * u; }
double RSin(double u) { return std::sin(u * kPi); }
double Sqrt(double u) { return std::sqrt(u); }
double Tween(double from, double to, double e) { return from + (to - from) * e; }

struct camera_t {
  double x, y, z, yaw, pitch, zoom;
};

class SampleFieldScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseScriptRunner();
    testkit::ClearProgramFolder();
    for (const char* folder : {"script", "mesh/map", "sprite", "shader", "bmp/effect"}) {
      fs::create_directories(testkit::ProgramFolder() / folder);
      fs::copy(testkit::SourceDir() / "sample" / folder, testkit::ProgramFolder() / folder,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    ASSERT_TRUE(testkit::StartApplication(320, 180));
    SetFieldMapSeam(std::make_shared<FieldMapLink>());
    InstallScriptApi();
    SetScriptApi(nullptr);
    ASSERT_TRUE(CreateScriptHost());
    testkit::ResetLog();
  }
  void TearDown() override {
    halvik::ReleaseEffTest();
    ReleaseScriptRunner();
    SetScriptApiRegistrar(nullptr);
    SetFieldMapSeam(nullptr);
    DestroyD3DApplication();
  }
  void Run(const std::string& text) {
    ASSERT_TRUE(RunScriptBuffer(text.data(), text.size(), "t")) << testkit::LogText();
  }
  static camera_t Camera() {
    auto cam = std::dynamic_pointer_cast<halvik::CCameraObj>(halvik::LookupObject(halvik::TAG_Camera));
    if (!cam) return {};
    const D3DXVECTOR3 at = cam->GetAt();
    return {at.x, at.y, at.z, cam->GetYaw(), cam->GetAngle().x, cam->GetZoom()};
  }
  // Frames of the viewer at a fixed step, as the story's wait sees them: the cue is read after each.
  void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      RunProcessUpdate(halvik::CurrentEffTest(), kStep);
      Run("sample_director_swept()");
    }
  }
  static void ExpectCamera(const camera_t& want, double tolerance) {
    const camera_t got = Camera();
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
    EXPECT_NEAR(got.yaw, want.yaw, tolerance);
    EXPECT_NEAR(got.pitch, want.pitch, tolerance);
    EXPECT_NEAR(got.zoom, want.zoom, tolerance);
    // The field camera follows the list at once (speeds of 1), with the walker's third of a height above.
    const SFieldEnvironment& env = SharedFieldEnvironment();
    EXPECT_NEAR(env.cameraTarget[0], got.x, 1e-4);
    EXPECT_NEAR(env.cameraTarget[1], got.y + 8.0 / 3, 1e-4);
    EXPECT_NEAR(env.cameraTarget[2], got.z, 1e-4);
    EXPECT_NEAR(env.cameraAxis, got.yaw, 1e-4);
    EXPECT_NEAR(env.cameraAngle, got.pitch, 1e-4);
    EXPECT_NEAR(env.cameraZoom, got.zoom, 1e-4);
  }
};

TEST_F(SampleFieldScriptTest, TheGardenOpensTheGalleryOnTheWalker) {
  Run("assert(_include('field')) sample_field_open()");
  const std::string log = testkit::LogText();
  EXPECT_NE(log.find("sample: field"), std::string::npos) << log;
  EXPECT_NE(log.find("sample: effect gallery"), std::string::npos) << log;
  ASSERT_NE(halvik::CurrentEffTest(), nullptr);
  auto walker = halvik::LookupObject(halvik::TAG_Player);
  ASSERT_NE(walker, nullptr);
  EXPECT_EQ(walker->GetParam(halvik::kGallerySlot), 10);

  // The viewer on top shows the first effect at once.
  RunProcessUpdate(halvik::CurrentEffTest(), 1.0 / 60);
  EXPECT_EQ(walker->GetParam(halvik::kGallerySlot), 11);
  EXPECT_GT(CEffect::LiveCount(), 0u);

  Run("sample_field_close()");
  EXPECT_EQ(halvik::CurrentEffTest(), nullptr);
  EXPECT_EQ(CEffect::LiveCount(), 0u);
}

TEST_F(SampleFieldScriptTest, TheSweepMovesTheCameraAlongItsCurvesAndEnds) {
  Run("assert(EFFTEST_Create('map\\\\field_sample', 'walker')) assert(_include('director'))");
  const camera_t base = Camera();
  Run("sample_director_sweep()");
  EXPECT_NE(testkit::LogText().find("sample: camera 0 at"), std::string::npos) << testkit::LogText();

  // Half way through the first leg (the list's clock at 1.3 s): out towards the pool along "t_sin", turning
  // along "t_pow2", pushing in along "t_rsin".
  Frames(13);
  double u = 1.3 / kLeg;
  const camera_t first{Tween(base.x, 20, Sin(u)),           Tween(base.y, 0, Sin(u)),
                       Tween(base.z, 20, Sin(u)),           Tween(base.yaw, Rad(120), Pow2(u)),
                       Tween(base.pitch, Rad(55), Pow2(u)), Tween(base.zoom, 50, RSin(u))};
  ExpectCamera(first, 1e-3);
  EXPECT_NE(testkit::LogText().find("sample: camera 1 at"), std::string::npos) << testkit::LogText();

  // Half way through the second leg (3.8 s): back to the middle along "t_pow2", turning on along "t_sin",
  // away along "t_sqrt", each from where the first leg's curve ended (the push in came back).
  Frames(25);
  u = (3.8 - kLeg) / kLeg;
  const camera_t second{Tween(20, 0, Pow2(u)),           Tween(0, 0, Pow2(u)),
                        Tween(20, 0, Pow2(u)),           Tween(Rad(120), Rad(210), Sin(u)),
                        Tween(Rad(55), Rad(25), Sin(u)), Tween(base.zoom, 110, Sqrt(u))};
  ExpectCamera(second, 1e-3);
  EXPECT_NE(testkit::LogText().find("sample: camera 2 at"), std::string::npos) << testkit::LogText();

  // Past its end the list is gone, the camera where the second leg ends, and the wait is over.
  Frames(13);
  ExpectCamera({0, 0, 0, Rad(210), Rad(25), 110}, 1e-3);
  EXPECT_TRUE(halvik::CScdList::Lists().empty());
  EXPECT_NE(testkit::LogText().find("sample: camera 3 at"), std::string::npos) << testkit::LogText();
  Run("assert(sample_director_swept())");
}

}  // namespace
