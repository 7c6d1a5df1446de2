// The scene-object, director-list and effect-test script functions driven
// from scripts in the runner's state.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "field/CameraObject.h"
#include "field/SceneObject.h"
#include "field/Tween.h"
#include "field/TweenCurves.h"
#include "script/ScriptRunner.h"
#include "script_api/ScriptApi.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

// Gives each test a fresh script host plus two scene objects: a plain one with tag 5 and a camera
// with tag -20. The scripts in the tests name them by these tags.
class FieldScriptApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A runner left by an earlier test goes first, so that CreateScriptHost below builds a new
    // state with the API installed here.
    ReleaseScriptRunner();
    testkit::ClearProgramFolder();
    testkit::WriteBytes(testkit::ProgramFolder() / "script" / "_global.scb", "-- nothing");
    InstallScriptApi();
    SetScriptApi(nullptr);
    ASSERT_TRUE(CreateScriptHost());
    halvik::CScdList::Clear();
    halvik::ClearSceneObjects();
    object = std::make_shared<halvik::CObject>();
    object->tag = 5;
    halvik::AddSceneObject(object);
    camera = halvik::CreateCameraObj();
    camera->tag = -20;
    // Setup may log too, so the log is emptied last and holds just what the test itself causes.
    testkit::ResetLog();
  }
  void TearDown() override {
    halvik::CScdList::Clear();
    halvik::ClearSceneObjects();
    ReleaseScriptRunner();
    SetScriptApiRegistrar(nullptr);
  }
  void Run(const std::string& text) {
    // A fatal assertion in a helper leaves the helper alone, so the test goes on after a failed
    // chunk. The log is added to the message because it carries the script error.
    ASSERT_TRUE(RunScriptBuffer(text.data(), text.size(), "t")) << testkit::LogText();
  }
  // Stores the expression in a global, then reads that global from the Lua stack. lua_tonumber
  // turns nil and booleans into 0, so boolean results are tested as "x and 1 or 0".
  double Eval(const std::string& expression) {
    Run("__result = " + expression);
    lua_State* L = GetScriptRunner()->host.state;
    lua_getfield(L, LUA_GLOBALSINDEX, "__result");
    const double value = lua_tonumber(L, -1);
    // Takes the value off again, so repeated calls leave the stack at its old height.
    lua_pop(L, 1);
    return value;
  }
  std::shared_ptr<halvik::CObject> object;
  std::shared_ptr<halvik::CCameraObj> camera;
};

TEST_F(FieldScriptApiTest, ObjectFunctionsReachTheObjectByTag) {
  Run("OBJ_SetAngle(5, 1, 2, 3) OBJ_SetCenter(5, 4, 5, 6) OBJ_SetColor(5, 0.5, 0.25, 1, 1)");
  EXPECT_DOUBLE_EQ(Eval("OBJ_GetYaw(5)"), 1);
  EXPECT_DOUBLE_EQ(Eval("OBJ_GetPitch(5)"), 2);
  EXPECT_DOUBLE_EQ(Eval("OBJ_GetRoll(5)"), 3);
  EXPECT_DOUBLE_EQ(Eval("OBJ_GetCenterZ(5)"), 6);
  EXPECT_DOUBLE_EQ(Eval("OBJ_GetColorG(5)"), 0.25);
  // Direction 10 reads back as 2, the remainder of 10 by 8.
  Run("OBJ_SetDirID(5, 10)");
  EXPECT_EQ(Eval("OBJ_GetDirID(5)"), 2);
  Run("OBJ_SetDirID(5, -1)");  // DIR_NONE keeps the yaw
  EXPECT_EQ(Eval("OBJ_GetDirID(5)"), 2);
  // Writing index 5 extends the parameters to six, with the skipped index 4 reading 0. Index -1
  // adds nothing, which the count of 6 below confirms.
  Run("OBJ_SetParam(5, 5, 9) OBJ_SetParam(5, -1, 3)");
  EXPECT_EQ(Eval("OBJ_GetParam(5, 5)"), 9);
  EXPECT_EQ(Eval("OBJ_GetParam(5, 4)"), 0);
  EXPECT_EQ(Eval("OBJ_GetParam(5, -1)"), 0);
  EXPECT_EQ(object->ParamCount(), 6u);
  // Hiding must not deactivate: the two states are checked apart.
  Run("OBJ_SetVisible(5, false)");
  EXPECT_TRUE(object->Active());
  EXPECT_FALSE(object->Visible());
  // No object of the tag: setters do nothing, getters answer 0.
  Run("OBJ_SetPos(12345, 1, 2, 3) OBJ_Backup(5) OBJ_SetAnime(5, 'STAND_%d', true)");
  EXPECT_EQ(Eval("OBJ_GetPosX(12345)"), 0);
  EXPECT_EQ(Eval("OBJ_GetAnimeTime(5, nil)"), 0);
}

TEST_F(FieldScriptApiTest, TweenCurveConstantsNumberTheTweenCurves) {
  // What a script passes as T_NONE ... T_RPOW4 selects the numbered curve; the T_PI curves are names only.
  const std::pair<const char*, const char*> constants[] = {
      {"T_LERP", "t_lerp"},   {"T_SIN", "t_sin"},       {"T_COS", "t_cos"},       {"T_SQRT", "t_sqrt"},
      {"T_SQRT2", "t_sqrt2"}, {"T_SQRT3", "t_sqrt3"},   {"T_SQRT4", "t_sqrt4"},   {"T_POW", "t_pow"},
      {"T_POW2", "t_pow2"},   {"T_POW3", "t_pow3"},     {"T_POW4", "t_pow4"},     {"T_RLERP", "t_rlerp"},
      {"T_RSIN", "t_rsin"},   {"T_RCOS", "t_rcos"},     {"T_RSQRT", "t_rsqrt"},   {"T_RSQRT2", "t_rsqrt2"},
      {"T_RSQRT3", "t_rsqrt3"}, {"T_RSQRT4", "t_rsqrt4"}, {"T_RPOW", "t_rpow"}, {"T_RPOW2", "t_rpow2"},
      {"T_RPOW3", "t_rpow3"}, {"T_RPOW4", "t_rpow4"}};
  for (const auto& [constant, name] : constants) {
    // The constant is evaluated in the script state, so this compares the number a script really
    // passes with the curve found by name.
    const halvik::TweenCurve curve = halvik::FindTweenCurve(int32_t(Eval(constant)));
    ASSERT_NE(curve, nullptr) << constant;
    EXPECT_EQ(curve(0.3), halvik::FindEasingCurve(name)(0.3)) << constant;
  }
  ASSERT_NE(halvik::FindTweenCurve(int32_t(Eval("T_NONE"))), nullptr);
  // T_NONE still yields a callable curve, one already at its end value 1 when the time is 0.3.
  EXPECT_EQ(halvik::FindTweenCurve(int32_t(Eval("T_NONE")))(0.3), 1.0f);
  for (const char* constant : {"T_PI", "T_PI4", "T_SIZE"})
    EXPECT_EQ(halvik::FindTweenCurve(int32_t(Eval(constant))), nullptr) << constant;
}

TEST_F(FieldScriptApiTest, CameraPositionIsItsEye) {
  // The target is at z = 3 and the eye at z = -7, so the distance 10 shows up as the scale's z.
  Run("OBJ_SetCenter(-20, 1, 2, 3) OBJ_SetPos(-20, 1, 2, -7)");
  EXPECT_NEAR(Eval("OBJ_GetScaleZ(-20)"), 10, 1e-5);
  EXPECT_NEAR(Eval("OBJ_GetPosZ(-20)"), -7, 1e-4);
  Run("OBJ_SetPos(-20, 1, 2, 3)");  // the eye on the target
  // With the distance 0 there is no direction to derive angles from, and the pitch must still be a
  // number.
  EXPECT_EQ(Eval("OBJ_GetScaleZ(-20)"), 0);
  EXPECT_FALSE(std::isnan(Eval("OBJ_GetPitch(-20)")));
}

TEST_F(FieldScriptApiTest, DirectorListsPlayOnTheObjectsUpdate) {
  // A list for no object is not opened, and the script is told.
  EXPECT_EQ(Eval("SCD_Begin(404) and 1 or 0"), 0);
  EXPECT_EQ(Eval("SCD_GetTag()"), 0);
  EXPECT_EQ(Eval("SCD_Begin(5) and 1 or 0"), 1);
  // The move runs from 0 for 1 second to x = 10, with NaN for y. The angle has length 0 and the
  // parameter is due at 0.5, so both are in place after the updates below.
  Run("SCD_Begin(5)"
      " SCD_SetPos(0, 1, 't_lerp', 10, QuietNaN, 0)"
      " SCD_SetAngle(0, 0, 't_lerp', 1, 2, 3)"
      " SCD_SetParam(0.5, 1, 4)");
  EXPECT_EQ(Eval("SCD_GetTag()"), 5);
  Run("SCD_End(2)");
  EXPECT_EQ(Eval("SCD_GetTag()"), 0);
  // A starting height other than 0 makes it visible that the track overwrites y.
  object->pos.y = 7;
  object->Update(0.5);
  object->Update(0.25);
  // 0.5 + 0.25 = 0.75 of a one-second linear move to 10 gives 7.5.
  EXPECT_FLOAT_EQ(object->pos.x, 7.5f);
  EXPECT_FLOAT_EQ(object->pos.y, 0);  // the track's base value, NaN never reaches it
  EXPECT_FLOAT_EQ(object->GetYaw(), 1);
  EXPECT_FLOAT_EQ(object->angle.x, 2);
  EXPECT_EQ(object->GetParam(1), 4);
  // The total time becomes 2.25, past the end given to SCD_End(2), so the finished list has to be
  // gone.
  object->Update(1.5);
  EXPECT_TRUE(halvik::CScdList::Lists().empty());
}

TEST_F(FieldScriptApiTest, UnknownCurveNameCallsTheScriptFunction) {
  // The script curve answers 0.5 at any time, so x is 10 x 0.5 = 5 after 0.1 seconds, where a
  // linear curve would give 1.
  Run("function half(t) return 0.5 end SCD_Begin(5) SCD_SetPos(0, 1, 'half', 10, 0, 0) SCD_End(5)");
  object->Update(0.1);
  EXPECT_FLOAT_EQ(object->pos.x, 5);
}

TEST_F(FieldScriptApiTest, CameraCommandsAreTheOrdinaryCommands) {
  Run("SCD_Begin(-20) SCD_SetCameraZoom(0, 0, '', 50) SCD_SetCameraLock(0, -10)"
      " SCD_SetCameraSpeed(0, 0, '', 2, 3, 4, 5) SCD_End(1)");
  // The commands start at 0 with no duration, so a single short update applies them.
  camera->Update(0.1);
  EXPECT_FLOAT_EQ(camera->GetZoom(), 50);
  // The zoom is kept apart from the scale, which stays at 1.
  EXPECT_FLOAT_EQ(camera->scale.x, 1);
  EXPECT_EQ(camera->GetLock(), -10);
  EXPECT_FLOAT_EQ(camera->GetSpeed().w, 5);
}

TEST_F(FieldScriptApiTest, EffectTestWithoutAViewerDoesNothing) {
  EXPECT_EQ(Eval("EFFTEST_Begin() and 1 or 0"), 0);
  Run("EFFTEST_SetEnable(false) EFFTEST_Capture() EFFTEST_Release()");
  EXPECT_EQ(Eval("EFFTEST_Create('../outside', 'walker') and 1 or 0"), 0);
  // A false result alone does not show that the call was reported, so the log must name the
  // function.
  EXPECT_NE(testkit::LogText().find("EFFTEST_Create"), std::string::npos);
}

}  // namespace
