/*
 * Checks the numbered and named easing curves, then the tween lists that play on a scene object,
 * by stepping the object with exact time steps and comparing its state with hand-computed values.
 * A list is opened for a tag with Begin, filled by the Add calls and closed by End; it has its own
 * clock, which the object's Update moves forward while it applies the commands. Lists, scene
 * objects, the script host and the script error counter are shared by the whole program, so tests
 * have to clear what they touch. Names missing from the curve table go to a script function, which
 * is why several tests load Lua code first.
 */
#include "field/Tween.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

#include "field/CameraObject.h"
#include "field/SceneObject.h"
#include "field/TweenCurves.h"
#include "script/LuaScript.h"
#include "script/ScriptRunner.h"
#include "tests/testkit/LogCapture.h"

namespace {

using halvik::CObject;
using halvik::CScdList;

// As a tween target, NaN means "leave this component alone".
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Lists and scene objects outlive a test, so both are cleared before and after each one. The
// script runner is released in TearDown for every test here, including those that never created a
// host.
class TweenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CScdList::Clear();
    halvik::ClearSceneObjects();
    object = std::make_shared<CObject>();
    // Begin(7) in the tests finds the object by this tag, so it must be registered in the scene
    // before a list is opened.
    object->tag = 7;
    halvik::AddSceneObject(object);
  }
  void TearDown() override {
    CScdList::Clear();
    halvik::ClearSceneObjects();
    ReleaseScriptRunner();
  }
  // Runs the object's update in steps of dt until the list clock reaches t.
  void RunTo(double from, double to, double dt = 0.25) {
    // The small tolerance stops a rounded sum from adding one step too many. The list keeps its
    // own clock and from just counts steps, so a call has to continue where the previous one
    // ended: 0 to 0.5 is two updates of 0.25.
    for (double t = from; t < to - 1e-9; t += dt) object->Update(dt);
  }
  std::shared_ptr<CObject> object;
};

TEST(EasingCurves, TableHoldsTheTwentySevenNamedCurves) {
  const auto& table = halvik::EasingTable();
  // The case list below also has 27 different names, so an added curve fails here until it gets a
  // case.
  ASSERT_EQ(table.size(), 27u);
  struct Case {
    // The samples are picked so that the result can be worked out by hand: t_sqrt2 at 0.0625 is
    // the fourth root, 0.5, and t_rpow3 at 0.25 is (2 * 0.25) cubed, 0.125.
    const char* name;
    double t;
    float expected;
  } cases[] = {
      {"t_none", 0.3, 0.3f},     {"t_lerp", 0.3, 0.3f},      {"t_sin", 1.0, 1.0f},
      {"t_cos", 0.5, 0.5f},      {"t_sqrt", 0.25, 0.5f},     {"t_sqrt2", 0.0625, 0.5f},
      {"t_sqrt3", 1.0, 1.0f},    {"t_sqrt4", 0.0, 0.0f},     {"t_pow", 0.4, 0.4f},
      {"t_pow2", 0.5, 0.25f},    {"t_pow3", 0.5, 0.125f},    {"t_pow4", 0.5, 0.0625f},
      {"t_rlerp", 0.25, 0.5f},   {"t_rsin", 0.5, 1.0f},      {"t_rcos", 0.5, 1.0f},
      {"t_rsqrt", 0.125, 0.5f},  {"t_rsqrt2", 0.5, 1.0f},    {"t_rsqrt3", 1.0, 0.0f},
      {"t_rsqrt4", 0.5, 1.0f},   {"t_rpow", 0.75, 0.5f},     {"t_rpow2", 0.25, 0.25f},
      {"t_rpow3", 0.25, 0.125f}, {"t_rpow4", 0.25, 0.0625f}, {"t_pi", 0.5, 1.0f},
      {"t_pi2", 0.25, 1.0f},     {"t_pi3", 0.5, 1.0f},       {"t_pi4", 0.125, 1.0f},
  };
  for (const Case& c : cases) {
    halvik::EasingCurve curve = halvik::FindEasingCurve(c.name);
    ASSERT_NE(curve, nullptr) << c.name;
    EXPECT_NEAR(curve(c.t), c.expected, 1e-5) << c.name;
  }
  // The round trips end at 0 and the straight ones at 1.
  for (const auto& entry : table) {
    const std::string name = entry.name;
    // With position 0, rfind can match at the start of the name alone, so this is a prefix test.
    // "t_pow" shares "t_p" with the "t_pi" group but ends at 1, hence the longer prefix.
    const bool back = name.rfind("t_r", 0) == 0 || name.rfind("t_pi", 0) == 0;
    EXPECT_NEAR(entry.curve(1.0), back ? 0.0f : 1.0f, 1e-5) << name;
  }
  // The match is exact: letter case counts.
  EXPECT_EQ(halvik::FindEasingCurve("T_LERP"), nullptr);
  EXPECT_EQ(halvik::FindEasingCurve("t_lerp "), nullptr);
}

TEST(TweenCurves, NumberZeroFinishesAtOnceUnlikeTheNamedStraightLine) {
  const halvik::TweenCurve none = halvik::FindTweenCurve(halvik::kTweenCurveNone);
  ASSERT_NE(none, nullptr);
  for (double p : {0.0, 0.25, 0.5, 1.0}) {
    // Curve 0 gives 1 even at progress 0, so a tween using it stands on its target from its first
    // evaluation. The named "t_none" returns the progress itself, so the two must not be swapped.
    EXPECT_EQ(none(p), 1.0f) << p;
    EXPECT_FLOAT_EQ(halvik::FindEasingCurve("t_none")(p), float(p)) << p;
  }
}

TEST(TweenCurves, NumbersOneToTwentyTwoShapeLikeTheirNamedCurves) {
  // Entry 0 is a placeholder that makes the index equal to the curve number; the loop below starts
  // at 1 because of it.
  const char* names[] = {nullptr,    "t_lerp",   "t_sin",    "t_cos",    "t_sqrt",  "t_sqrt2",
                         "t_sqrt3",  "t_sqrt4",  "t_pow",    "t_pow2",   "t_pow3",  "t_pow4",
                         "t_rlerp",  "t_rsin",   "t_rcos",   "t_rsqrt",  "t_rsqrt2", "t_rsqrt3",
                         "t_rsqrt4", "t_rpow",   "t_rpow2",  "t_rpow3",  "t_rpow4"};
  ASSERT_EQ(std::size(names), halvik::kTweenCurveCount);
  for (int32_t n = 1; n <= halvik::kTweenCurveLast; ++n) {
    const halvik::TweenCurve curve = halvik::FindTweenCurve(n);
    ASSERT_NE(curve, nullptr) << n;
    // The comparison is exact, without a tolerance: both lookups must lead to the same arithmetic.
    for (double p : {0.0, 0.2, 0.5, 0.7, 1.0})
      EXPECT_EQ(curve(p), halvik::FindEasingCurve(names[n])(p)) << names[n] << " at " << p;
  }
  // Spot values, so a shifted table shows.
  EXPECT_FLOAT_EQ(halvik::FindTweenCurve(9)(0.5), 0.25f);  // squared
  // Number 13 is "t_rsin", which peaks at half the progress; a table shifted by one to "t_rlerp"
  // would also give 1 here, so the squared value above is the sharper check.
  EXPECT_FLOAT_EQ(halvik::FindTweenCurve(13)(0.5), 1.0f);  // there and back along a sine
}

TEST(TweenCurves, NumbersOutsideTheTableHaveNoCurve) {
  // 23 is the first number past the end. 26 would still be a valid index into the table of 27
  // named curves, so it shows that numbers are not looked up there.
  for (int32_t n : {-1, 23, 26, INT32_MAX, INT32_MIN}) EXPECT_EQ(halvik::FindTweenCurve(n), nullptr) << n;
}

TEST(EasingCurves, UnknownNamesCallTheScriptFunctionOrFallBackToTheProgress) {
  CreateScriptHost();
  const std::string code =
      "function square(t) return t * t end\n"
      "function word(t) return 'x' end\n"
      "function broken(t) return 0 / 0 end\n";
  ASSERT_TRUE(RunScriptBuffer(code.data(), code.size(), "easing"));
  EXPECT_FLOAT_EQ(halvik::EvaluateScriptCurve("square", 0.5), 0.25f);
  // A result that is not a number counts as 0, whereas a function that does not exist gives back
  // the progress.
  EXPECT_FLOAT_EQ(halvik::EvaluateScriptCurve("word", 0.5), 0.0f);
  // A NaN would reach the object's matrices.
  EXPECT_FLOAT_EQ(halvik::EvaluateScriptCurve("broken", 0.5), 0.0f);
  EXPECT_FLOAT_EQ(halvik::EvaluateScriptCurve("", 0.3), 0.3f);
  // Emptied so that the message searched for below can come from this one call.
  testkit::ResetLog();
  EXPECT_FLOAT_EQ(halvik::EvaluateScriptCurve("missing", 0.3), 0.3f);
  EXPECT_NE(testkit::LogText().find("the function not found."), std::string::npos) << testkit::LogText();
  // This test does not use the fixture, so no TearDown releases the runner for it.
  ReleaseScriptRunner();
}

// A curve the script cannot give leaves the script error counter as it found it: a scene updated beside the
// story evaluates its tweens just before the story's next step, which a counted error would stop, and a
// working curve must not clear an error the story itself made.
TEST(EasingCurves, AScriptCurveLeavesTheScriptErrorCounterAsItFoundIt) {
  CreateScriptHost();
  const std::string code =
      "function square(t) return t * t end\n"
      "function raising(t) error('no curve') end\n";
  ASSERT_TRUE(RunScriptBuffer(code.data(), code.size(), "easing"));
  struct Case {
    const char* name;
    float want;
  };
  // Both failing curves fall back to the progress, 0.3, while the working one gives 0.3 * 0.3 =
  // 0.09.
  for (const Case& c : {Case{"missing", 0.3f}, Case{"raising", 0.3f}, Case{"square", 0.09f}}) {
    // Starting from 0 shows that a failure is not added; starting from 1 shows that neither a
    // failure nor a success wipes an earlier error.
    for (int32_t before : {0, 1}) {
      ResetScriptErrors();
      if (before) CountScriptError();
      EXPECT_FLOAT_EQ(halvik::EvaluateScriptCurve(c.name, 0.3), c.want) << c.name;
      EXPECT_EQ(ScriptErrorCount(), before) << c.name << " with " << before << " error(s) before";
    }
  }
  // The counter is shared, and the last round leaves it at 1.
  ResetScriptErrors();
  ReleaseScriptRunner();
}

TEST_F(TweenTest, ChainedPositionTweensMoveFromWhereTheEarlierOneEnds) {
  ASSERT_TRUE(CScdList::Begin(7));
  CScdList::AddPos("t_lerp", 10, 0, 0, 0, 1);
  // The last two arguments are start and duration. This tween takes over at 1 from x = 10, so at
  // 1.5 it is at 10 + (20 - 10) * 0.5 = 15.
  CScdList::AddPos("t_lerp", 20, 0, 0, 1, 1);
  ASSERT_TRUE(CScdList::End(5));
  RunTo(0, 0.5);
  EXPECT_FLOAT_EQ(object->pos.x, 5);
  RunTo(0.5, 1.0);
  EXPECT_FLOAT_EQ(object->pos.x, 10);
  RunTo(1.0, 1.5);
  EXPECT_FLOAT_EQ(object->pos.x, 15);
  RunTo(1.5, 2.0);
  EXPECT_FLOAT_EQ(object->pos.x, 20);
}

TEST_F(TweenTest, ACommandAddedFirstStillStartsFromTheBase) {
  ASSERT_TRUE(CScdList::Begin(7));
  // Chaining follows the order of adding, not the start times. At 1.5 this tween is halfway from 0
  // to 20, which is 10; chained by time behind the other it would give 10 + (20 - 10) * 0.5 = 15.
  CScdList::AddPos("t_lerp", 20, 0, 0, 1, 1);
  CScdList::AddPos("t_lerp", 10, 0, 0, 0, 1);
  // The list was never closed with End, and it plays all the same.
  RunTo(0, 0.5);
  EXPECT_FLOAT_EQ(object->pos.x, 5);
  // At 1.5 the later-added command wins from its own chain: 10 is where the first left it (20 from 0).
  RunTo(0.5, 1.5);
  EXPECT_FLOAT_EQ(object->pos.x, 10);
}

TEST_F(TweenTest, RoundTripCurveComesBackAndNaNKeepsAComponent) {
  object->pos = D3DXVECTOR3(1, 2, 3);
  ASSERT_TRUE(CScdList::Begin(7));
  CScdList::AddPos("t_rsin", 10, kNaN, kNaN, 0, 2);
  // Starts when the round trip is over. Its NaN for x must keep 1, the value the round trip came
  // back to, and not the peak of 10.
  CScdList::AddPos("t_lerp", kNaN, 5, kNaN, 2, 1);
  RunTo(0, 1.0);
  EXPECT_NEAR(object->pos.x, 10, 1e-5);
  EXPECT_FLOAT_EQ(object->pos.y, 2);
  // At 2.0 the first tween has progress 1, where "t_rsin" is back at 0, so x returns to its base
  // of 1.
  RunTo(1.0, 2.0);
  EXPECT_NEAR(object->pos.x, 1, 1e-5);
  RunTo(2.0, 3.0);
  EXPECT_NEAR(object->pos.x, 1, 1e-5);
  EXPECT_FLOAT_EQ(object->pos.y, 5);
  EXPECT_FLOAT_EQ(object->pos.z, 3);
}

TEST_F(TweenTest, EndRemovesTheListAfterWritingThatFramesValues) {
  ASSERT_TRUE(CScdList::Begin(7));
  // Four units in four seconds, so x equals the clock and shows exactly when the last write
  // happened.
  CScdList::AddPos("t_lerp", 4, 0, 0, 0, 4);
  EXPECT_EQ(CScdList::CurrentTag(), 7);
  ASSERT_TRUE(CScdList::End(3));
  EXPECT_EQ(CScdList::CurrentTag(), 0);
  RunTo(0, 3.0, 0.5);
  // After six steps the clock stands exactly on the end time. The list survives that, since the
  // end has to be passed and not just reached.
  EXPECT_EQ(CScdList::Lists().size(), 1u);
  object->Update(0.5);  // the clock passes 3
  // The closing frame still evaluates at its full clock of 3.5 and is not cut back to the end time
  // of 3.
  EXPECT_FLOAT_EQ(object->pos.x, 3.5f);
  EXPECT_TRUE(CScdList::Lists().empty());
  object->Update(0.5);
  EXPECT_FLOAT_EQ(object->pos.x, 3.5f);
}

TEST_F(TweenTest, OneShotsActWhenTheClockPassesTheirStart) {
  ASSERT_TRUE(CScdList::Begin(7));
  CScdList::AddParam(1.0, 2, 9);
  CScdList::AddVisible(1.0, false);
  CScdList::AddTimeRate("", 2.0, 0, 2.0);
  CScdList::AddRemove(2.0, true);
  object->Update(1.0);  // ends exactly at the start: not passed
  EXPECT_EQ(object->GetParam(2), 0);
  EXPECT_TRUE(object->Visible());
  object->Update(0.5);
  EXPECT_EQ(object->GetParam(2), 9);
  EXPECT_FALSE(object->Visible());
  // Overwritten by hand so that a second firing would show as 9 again. The next step begins at
  // 1.5, after the command's start of 1.0, so it must not fire.
  object->SetParam(2, 1);
  object->Update(1.0);  // from 1.5 to 2.5: the rate and the remove mark, the parameter stays
  EXPECT_EQ(object->GetParam(2), 1);
  EXPECT_DOUBLE_EQ(object->GetTimeRate(), 2.0);
  EXPECT_TRUE(object->flags & halvik::kObjRemove);
  // The command sets a flag; taking the object out of the scene is a separate call, which returns
  // how many were removed.
  EXPECT_EQ(halvik::RemoveFlaggedObjects(), 1u);
}

TEST_F(TweenTest, InactiveObjectFreezesItsList) {
  ASSERT_TRUE(CScdList::Begin(7));
  CScdList::AddActive(0.5, false);
  CScdList::AddPos("t_lerp", 10, 0, 0, 0, 1);
  // Never reached: the list's clock stands still with the object, so a list cannot wake its own
  // object up again.
  CScdList::AddActive(0.75, true);
  object->Update(0.6);
  EXPECT_FALSE(object->Active());
  // Read back rather than computed, because the point is that the later update changes nothing.
  const float frozen = object->pos.x;
  object->Update(0.5);
  EXPECT_FLOAT_EQ(object->pos.x, frozen);
}

TEST_F(TweenTest, BeginWithoutAnObjectKeepsTheCurrentList) {
  ASSERT_TRUE(CScdList::Begin(7));
  EXPECT_FALSE(CScdList::Begin(99));
  EXPECT_EQ(CScdList::CurrentTag(), 7);
  CScdList::End(1);
  EXPECT_FALSE(CScdList::Begin(99));
  // With no list open, the command is ignored, and so is the End below, which reports it by
  // returning false.
  CScdList::AddPos("t_lerp", 1, 1, 1, 0, 1);  // dropped
  EXPECT_FALSE(CScdList::End(2));
  ASSERT_EQ(CScdList::Lists().size(), 1u);
  // The single command is the End(1) from above: the end time is stored as a command of the list.
  // The dropped AddPos would have made it two.
  EXPECT_EQ(CScdList::Lists()[0]->commands.size(), 1u);
  // A new list for the same object replaces the old one.
  ASSERT_TRUE(CScdList::Begin(7));
  EXPECT_EQ(CScdList::Lists().size(), 1u);
  EXPECT_TRUE(CScdList::Lists()[0]->commands.empty());
  // A list without commands is erased by its first replay.
  object->Update(0.1);
  EXPECT_TRUE(CScdList::Lists().empty());
}

TEST_F(TweenTest, ZeroDurationSetsTheTargetInTheFirstFrameAfterTheStart) {
  ASSERT_TRUE(CScdList::Begin(7));
  CScdList::AddColor("t_lerp", 0.5f, 0.25f, 0, 0.5f, 1, 0);
  CScdList::AddAngle("t_lerp", 2, 1, 3, 0, 0);  // stored as given: pitch, yaw, roll
  object->Update(1.0);
  // The step ends exactly on the start of 1, which does not count as passed, so the colour still
  // has its initial 1.
  EXPECT_FLOAT_EQ(object->color.x, 1);
  object->Update(0.01);
  EXPECT_FLOAT_EQ(object->color.x, 0.5f);
  EXPECT_FLOAT_EQ(object->color.w, 0.5f);
  EXPECT_FLOAT_EQ(object->GetYaw(), 1);
  EXPECT_FLOAT_EQ(object->angle.x, 2);
}

TEST_F(TweenTest, UnknownEasingCallsTheScriptFunctionEachFrame) {
  CreateScriptHost();
  const std::string code = "calls = 0\nfunction half(t) calls = calls + 1 return 0.5 end\n";
  ASSERT_TRUE(RunScriptBuffer(code.data(), code.size(), "easing"));
  ASSERT_TRUE(CScdList::Begin(7));
  CScdList::AddPos("half", 10, 0, 0, 0, 1);
  // A name outside the table leaves the curve pointer null, which sends each evaluation to the
  // script by name.
  ASSERT_EQ(CScdList::Lists()[0]->commands[0].easing, nullptr);
  object->Update(0.25);
  // The function gives 0.5 whatever the progress, so x is 0 + 10 * 0.5 although a quarter of the
  // time has passed.
  EXPECT_FLOAT_EQ(object->pos.x, 5);
  std::vector<LuaArg> results;
  const std::string read = "function count() return calls end\n";
  ASSERT_TRUE(RunScriptBuffer(read.data(), read.size(), "count"));
  ASSERT_TRUE(CallScriptFunction("count", &results, 1, nullptr));
  // A single update makes two calls, so a script curve with side effects performs them more than
  // once per frame.
  EXPECT_EQ(results[0].number, 2);  // e and f
}

TEST_F(TweenTest, RestoreRestartsTheTracksFromTheObjectEveryFrame) {
  auto camera = halvik::CreateCameraObj();
  camera->tag = 20;
  camera->SetAt(1, 2, 3);
  ASSERT_TRUE(CScdList::Begin(20));
  CScdList::AddRestore(0.5);
  CScdList::AddCenter("t_lerp", 11, 2, 3, 0, 1);
  // Set after the command was added, so the restore has to read the backup while playing and not
  // when the list is built.
  camera->backupTarget[0] = 5;
  camera->Update(0.25);
  EXPECT_FLOAT_EQ(camera->center.x, 3.5f);
  camera->Update(0.5);  // restore: the target is 5, then a quarter... from 5 towards 11
  // The base becomes 5, but progress still counts from the tween's own start at 0: the clock is at
  // 0.75, giving 5 + 6 * 0.75 = 9.5.
  EXPECT_FLOAT_EQ(camera->center.x, 5 + (11 - 5) * 0.75f);
}

TEST_F(TweenTest, LongCurveAndAnimationNamesAreKeptWhole) {
  CreateScriptHost();
  // The script function has the same 60-letter name, so a shortened copy would miss it and x would
  // be 8 * 0.5 = 4 instead of 8 * 0.25 = 2.
  const std::string curve(60, 'q');
  const std::string code = "function " + curve + "(t) return 0.25 end\n";
  ASSERT_TRUE(RunScriptBuffer(code.data(), code.size(), "long"));
  ASSERT_TRUE(CScdList::Begin(7));
  CScdList::AddPos(curve.c_str(), 8, 0, 0, 0, 1);
  const std::string anime = std::string(40, 'A') + "_%d";
  CScdList::AddAnime(anime.c_str(), true, 0, 0);
  const auto& commands = CScdList::Lists()[0]->commands;
  EXPECT_EQ(commands[0].easingName, curve);
  // The "%d" must be stored as it stands, not filled in when the command is added.
  EXPECT_EQ(commands[1].anime, anime);
  object->Update(0.5);
  EXPECT_FLOAT_EQ(object->pos.x, 2);
}

}  // namespace
