// The ambient scene's script functions on the game's operations: the
// settings and camera records they write, the field of view in degrees
// (0 standing for 60°), and making and releasing the scene from a script.

#include <gtest/gtest.h>

#include <string>

#include "effect/AmbientScene.h"
#include "script/ScriptRunner.h"
#include "script_api/ScriptApi.h"
#include "tests/effect/SceneParticles.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

// Runs short scripts that write the ambient scene's settings and camera records or make and
// release the scene, then reads the results directly. The records and the effects outlive a test,
// so SetUp resets both records and deletes the effects before it creates the script host, and
// TearDown deletes the effects again before it releases the runner.
class SceneFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseScriptRunner();
    CEffect::DeleteAll();
    SceneInfo() = SceneInfoRecord{};
    SceneCamera() = SceneCameraRecord{};
    testkit::ClearProgramFolder();
    testkit::WriteBytes(testkit::ProgramFolder() / "script" / "_global.scb", "-- nothing shared\n");
    InstallScriptApi();
    SetScriptApi(nullptr);
    ASSERT_TRUE(CreateScriptHost());
    testkit::ResetLog();
  }
  void TearDown() override {
    CEffect::DeleteAll();
    ReleaseScriptRunner();
    SetScriptApiRegistrar(nullptr);
  }
  bool Run(const std::string& text) { return RunScriptBuffer(text.data(), text.size(), "t"); }
};

TEST_F(SceneFunctions, SetInfoWithAStarTakesTheKindsTextureAndBox) {
  ASSERT_TRUE(Run("_SceneSetInfo(1, 2.5, 1.5, 3, '*')")) << testkit::LogText();
  // A reference to the shared record, so the _SceneSetArea call further down shows through it
  // without asking again.
  const SceneInfoRecord& info = SceneInfo();
  EXPECT_EQ(info.kind, 1);
  EXPECT_EQ(info.speed, 2.5f);
  EXPECT_EQ(info.size, 1.5f);
  EXPECT_EQ(info.density, 3.0);
  EXPECT_EQ(info.texture, "firefly");
  EXPECT_EQ(info.area[0], 50.0f);
  EXPECT_EQ(info.area[1], 20.0f);
  EXPECT_EQ(info.area[2], 50.0f);
  EXPECT_EQ(info.bottom, -20.0f);
  // The first number sets both area[0] and area[2], the second area[1] and the third the bottom:
  // 30, 10, -5 gives a box of 30, 10, 30.
  ASSERT_TRUE(Run("_SceneSetArea(30, 10, -5)"));
  EXPECT_EQ(info.area[0], 30.0f);
  EXPECT_EQ(info.area[2], 30.0f);
  EXPECT_EQ(info.area[1], 10.0f);
  EXPECT_EQ(info.bottom, -5.0f);
}

TEST_F(SceneFunctions, CameraAnglesAndFieldOfViewAreInDegrees) {
  // The call with time 0 sets the start of the move and the one with time 2 its end and duration;
  // 90 degrees are stored as 1.5707963 radians.
  ASSERT_TRUE(Run("_SceneSetCamera(0, 0, 0, 0) _SceneSetCamera(2, 90, 0, 0)"));
  EXPECT_EQ(SceneCamera().startYaw, 0.0f);
  EXPECT_FLOAT_EQ(SceneCamera().endYaw, 1.5707963f);
  EXPECT_EQ(SceneCamera().duration, 2.0);
  ASSERT_TRUE(Run("_SceneSetFov(90)"));
  EXPECT_FLOAT_EQ(SceneCamera().fov, 1.5707963f);
  ASSERT_TRUE(Run("_SceneSetFov(0)"));
  EXPECT_EQ(SceneCamera().fov, 0.0f);  // drawn as 60 degrees
}

TEST_F(SceneFunctions, ExecMakesTheSceneAndReleaseEndsIt) {
  ASSERT_TRUE(Run("_SceneRelease()"));  // none yet: nothing happens
  // The settings are written before _SceneExec, which makes the scene from them.
  ASSERT_TRUE(Run("_SceneSetInfo(0, 10, 1, 1, '') _SceneExec(true)")) << testkit::LogText();
  ASSERT_NE(CSceneMgr::Current(), nullptr);
  EXPECT_GT(LiveParticles(*CSceneMgr::Current()), 0u);  // the prewarm ran
  ASSERT_TRUE(Run("_SceneRelease()"));
  EXPECT_EQ(CSceneMgr::Current(), nullptr);
}

}  // namespace
