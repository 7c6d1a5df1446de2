/*
 * Checks the scene layer from plain objects up to whole field draws. Plain CObject tests cover
 * angles, direction ids, parameters and lookup by tag; free-function tests cover how a view angle
 * picks an animation name and mirror. Sprite tests then run those rules on a sprite built from a
 * written file, and the camera and field-object tests replace the map side with small FieldMapSeam
 * classes that record what they are handed. The scene list, the CScdList scripts, the field
 * environment and the installed seam are global, so fixtures clear the first two and tests that
 * install a seam take it out again at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "effect/Effect.h"
#include "engine/Sprite.h"
#include "field/CameraObject.h"
#include "field/FieldMap.h"
#include "field/FieldMapSeam.h"
#include "field/SceneObject.h"
#include "field/Tween.h"
#include "tests/engine/SpriteFixture.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/SpriteWriter.h"

namespace {

using halvik::CObject;

// Angles are held in radians while the tables below are written in degrees; multiplying by this
// converts one way and dividing converts back.
constexpr float kDeg = 3.14159265f / 180.0f;

// Scripts and scene objects live in global lists and are found by tag, so both are emptied before
// and after each test. Otherwise a tag used by one test could answer a lookup or feed an Update in
// the next.
class SceneObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    halvik::CScdList::Clear();
    halvik::ClearSceneObjects();
  }
  void TearDown() override {
    halvik::CScdList::Clear();
    halvik::ClearSceneObjects();
  }
};

// The arguments are yaw, pitch, roll but the vector holds pitch in x and yaw in y, so (1, 2, 3) is
// stored as (2, 1, 3). SetYaw must change y alone.
TEST_F(SceneObjectTest, AnglesAreGivenYawFirstAndStoredPitchFirst) {
  CObject o;
  o.SetAngle(1, 2, 3);
  EXPECT_EQ(o.GetAngle(), D3DXVECTOR3(2, 1, 3));
  EXPECT_FLOAT_EQ(o.GetYaw(), 1);
  o.SetYaw(0.5f);
  EXPECT_EQ(o.GetAngle(), D3DXVECTOR3(2, 0.5f, 3));
}

TEST_F(SceneObjectTest, DirectionIdsTurnIntoYawsAndBack) {
  CObject o;
  o.SetAngle(0, 0.25f, 0.5f);
  // Ids count 45 degree steps and wrap at eight: 9 becomes 1, which is 45 degrees. Pitch stays at
  // the 0.25 given above.
  o.SetDirID(9);
  EXPECT_FLOAT_EQ(o.GetYaw(), 45 * kDeg);
  EXPECT_FLOAT_EQ(o.angle.x, 0.25f);
  o.SetDirID(2);
  EXPECT_EQ(o.GetDirID(), 2);
  // DIR_NONE and other negative ids leave the yaw alone.
  o.SetDirID(-1);
  // The yaw checked next is still the 90 degrees left by id 2.
  o.SetDirID(-9);
  EXPECT_FLOAT_EQ(o.GetYaw(), 90 * kDeg);
  struct Case {
    float yaw;
    // The yaw is wrapped into one turn and rounded to the nearest step. -45 is 315, step 7; 3.0
    // radians is about 172 degrees, 3.8 steps, so 4; 337.5 is exactly 7.5 steps, rounds up to 8
    // and wraps to 0. 22.4 and 23 lie on either side of the first half step.
    int32_t dir;
  } cases[] = {{-45 * kDeg, 7},    {3.0f, 4},         {359 * kDeg, 0},
               {337.5f * kDeg, 0}, {22.4f * kDeg, 0}, {23 * kDeg, 1}};
  for (const Case& c : cases) {
    o.SetYaw(c.yaw);
    EXPECT_EQ(o.GetDirID(), c.dir) << c.yaw;
  }
}

TEST_F(SceneObjectTest, ParametersGrowForwardAndIgnoreNegativeIndexes) {
  CObject o;
  // Writing slot 5 of an empty list creates six slots, the skipped ones zero. Reading slot 6 gives
  // 0 and must not grow the list, which the count of 6 further down confirms.
  o.SetParam(5, 7);
  EXPECT_EQ(o.params, (std::vector<int32_t>{0, 0, 0, 0, 0, 7}));
  EXPECT_EQ(o.GetParam(6), 0);
  o.SetParam(-1, 3);
  o.SetParam(INT32_MIN, 3);
  EXPECT_EQ(o.ParamCount(), 6u);
  EXPECT_EQ(o.GetParam(-1), 0);
}

// The last index below the cap allocates the full list; the cap itself and anything beyond is
// dropped without allocating, so the count stays 0 and the read gives 0.
TEST_F(SceneObjectTest, ParameterIndexesPastTheCapAreIgnored) {
  struct Case {
    int32_t index;
    size_t count;  // slots held afterwards
    int32_t read;  // GetParam(index) afterwards
  } cases[] = {
      {CObject::kMaxObjectParams - 1, size_t(CObject::kMaxObjectParams), 7},
      {CObject::kMaxObjectParams, 0, 0},
      {2000000000, 0, 0},
      {INT32_MAX, 0, 0},
      {-1, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh object for each row, so the count comes from that single SetParam call.
    CObject o;
    o.SetParam(c.index, 7);
    EXPECT_EQ(o.ParamCount(), c.count) << c.index;
    EXPECT_EQ(o.GetParam(c.index), c.read) << c.index;
  }
}

TEST_F(SceneObjectTest, FindByTagRemembersItsObjectUntilItDies) {
  auto a = std::make_shared<CObject>();
  a->tag = 3;
  halvik::AddSceneObject(a);
  EXPECT_EQ(CObject::FindByTag(3), a.get());
  // The miss for tag 4 sits between two lookups of tag 3 so that a remembered result is neither
  // returned for the wrong tag nor spoiled by a failed search.
  EXPECT_EQ(CObject::FindByTag(4), nullptr);
  EXPECT_EQ(CObject::FindByTag(3), a.get());
  // Both owners have to let go, this pointer and the scene list, before the object dies. A
  // remembered raw pointer would then dangle, so the lookup has to notice the death and give null.
  a.reset();
  halvik::ClearSceneObjects();
  EXPECT_EQ(CObject::FindByTag(3), nullptr);
}

TEST_F(SceneObjectTest, RemoveFlaggedObjectsKeepsTheOrderOfTheRest) {
  for (int i = 0; i < 4; ++i) {
    auto o = std::make_shared<CObject>();
    o->tag = i;
    // Odd tags are flagged: 1 and 3 go, while 0 and 2 close up in their old order.
    o->SetFlag(halvik::kObjRemove, i % 2 == 1);
    halvik::AddSceneObject(o);
  }
  EXPECT_EQ(halvik::RemoveFlaggedObjects(), 2u);
  ASSERT_EQ(halvik::SceneObjects().size(), 2u);
  EXPECT_EQ(halvik::SceneObjects()[0]->tag, 0);
  EXPECT_EQ(halvik::SceneObjects()[1]->tag, 2);
}

// Mode 4 covers four quarters with two pictures: digit 3 for the quarters around 0 and digit 1 for
// those around 180, mirrored in the rows below 180 degrees. Mode 8 adds the unmirrored digits 4 at
// 0 and 0 at 180. The negative modes shown pick a digit without mirroring, and mode 3 falls back
// to digit 0.
TEST(SceneDirections, ModeTableGivesDigitsAndMirrors) {
  struct Case {
    int32_t mode;
    float n;
    int digit;
    bool mirror;
  } cases[] = {
      {4, 100, 1, true},  {4, 200, 1, false},  {4, 300, 3, false},  {4, 10, 3, true},   {1, 100, 1, false},
      {2, 100, 1, true},  {8, 0, 4, false},    {8, 45, 3, true},    {8, 180, 0, false}, {8, 225, 1, false},
      {-1, 90, 0, false}, {-2, 200, 7, false}, {-4, 100, 7, false}, {-8, 45, 5, false}, {3, 45, 0, false},
  };
  for (const Case& c : cases) {
    const auto choice = halvik::ChooseDirection(c.mode, c.n);
    EXPECT_EQ(choice.digit, c.digit) << c.mode << " at " << c.n;
    EXPECT_EQ(choice.mirror, c.mirror) << c.mode << " at " << c.n;
  }
}

// Near a boundary the previous angle decides which side the result lands on, one degree away from
// the line, so a sprite does not flicker between two pictures. An angle of 10 becomes 1 after 0
// but 359 after 200, and 40 becomes 44 after 0 but 46 after 50. 66.5 is far enough from a boundary
// to pass unchanged.
TEST(SceneDirections, SnappingHoldsItsSideNearTheBoundaries) {
  struct Case {
    float previous, angle, expected;
  } cases[] = {{0, 10, 1},      {200, 10, 359}, {0, 90, 91},  {0, 170, 179},
               {190, 170, 181}, {0, 40, 44},    {50, 40, 46}, {0, 66.5f, 66.5f}};
  for (const Case& c : cases)
    EXPECT_NEAR(halvik::SnapViewAngle(c.previous * kDeg, c.angle * kDeg) / kDeg, c.expected, 1e-3)
        << c.previous << " " << c.angle;
}

// The number replaces the last two characters when they are "%d", and whatever stands before them
// is copied as it is. So "%x%%d" loses only its final "%d" and gives "%x%3", which a printf-style
// call would not.
TEST(SceneDirections, OnlyATrailingPercentDIsReplaced) {
  struct Case {
    const char* pattern;
    bool isPattern;
    const char* name;
  } cases[] = {
      {"RUN_%d", true, "RUN_3"}, {"%d", true, "3"},
      {"A", false, ""},          {"RUN_%s", false, ""},  // never a format: a plain name
      {"R%n%d", true, "R%n3"},                           // an earlier '%' stays literally
      {"%x%%d", true, "%x%3"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(halvik::FormatAnimePattern(c.pattern, 3, &out), c.isPattern) << c.pattern;
    // The output text is checked only for accepted patterns; for a plain name just the false
    // result counts.
    if (c.isPattern) {
      EXPECT_EQ(out, c.name) << c.pattern;
    }
  }
  // Long names are kept whole.
  const std::string longName(60, 'W');
  std::string out;
  ASSERT_TRUE(halvik::FormatAnimePattern(longName + "%d", 5, &out));
  EXPECT_EQ(out, longName + "5");
}

// Components come in as red, green, blue, alpha and are packed with alpha in the top byte. 0.5 *
// 255 is 127.5 and rounds to 0x80, 2 clamps to 0xFF, and both -1 and NaN become 0.
TEST(SceneDirections, ColoursPackClampedAndRounded) {
  EXPECT_EQ(halvik::PackObjectColor(D3DXVECTOR4(1, 0, 2, 0.5f)), 0x80FF00FFu);
  EXPECT_EQ(halvik::PackObjectColor(D3DXVECTOR4(-1, 0.5f, std::nanf(""), 1)), 0xFF008000u);
}

// ---- sprite objects on a real sprite ----

class SpriteObjectTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    halvik::ClearSceneObjects();
    testkit::SpriteFileLayout layout;
    layout.textures = {{"tex.png", 0}};
    layout.parts = {{0, 0, 0, 0, 8, 8, 0, 0}};
    // Only digits 1 and 3 exist, which are the two that direction mode 4 can ask for. "A%B" is
    // there to be played as a plain name.
    for (const char* name : {"RUN_1", "RUN_3", "STAND_1", "STAND_3", "A%B"})
      layout.animations.push_back({name, "p0 10 p0 10 p0 10 p0 10 p0 10 p0 10"});
    WriteSprite("walker", layout);
    // With the camera axis at 0 the view angle follows from the object's yaw alone, which the
    // expected picture names rely on.
    SharedFieldEnvironment().cameraAxis = 0;
  }
  // Reverse order of SetUp: the scene list drops its sprite objects before the base fixture takes
  // down what they were built on.
  void TearDown() override {
    halvik::ClearSceneObjects();
    SpriteTest::TearDown();
  }
};

// The setting is a count of halvings: 2 turns the 64 wide picture into 16 and 1 into 32, while 0
// and negative values leave it whole.
TEST_F(SpriteObjectTest, SpritesLoadTheirTexturesReducedByCharReduce) {
  struct Case {
    int32_t charReduce;
    uint32_t width;  // of the 64 x 32 picture
  } cases[] = {{2, 16}, {1, 32}, {-3, 64}, {0, 64}};
  for (const Case& c : cases) {
    halvik::ClearSceneObjects();
    // Without this a later row could be served the texture already loaded at the previous row's
    // size.
    ClearTextureFileCache();
    GetFieldRenderSettings().charReduce = c.charReduce;
    auto player = halvik::CreateSpriteObj("walker");
    ASSERT_NE(player, nullptr) << testkit::LogText();
    uint32_t widest = 0;
    D3DTextureList().ForEach([&](D3DTexture& t) {
      widest = std::max(widest, t.TextureWidth);
      return true;
    });
    EXPECT_EQ(widest, c.width) << c.charReduce;
    // The divisor is global, so leaving it raised would shrink textures loaded afterwards for
    // other uses.
    EXPECT_EQ(TextureReduction, 1u) << "the divisor goes back after the load";
  }
  // The render settings outlive the test, so the reduction is switched off again.
  GetFieldRenderSettings().charReduce = 0;
}

TEST_F(SpriteObjectTest, DirectionModeFourPicksRunVariantsAndMirrors) {
  auto player = halvik::CreateSpriteObj("walker");
  ASSERT_NE(player, nullptr) << testkit::LogText();
  EXPECT_EQ(player->sprite->Managed, 1u);
  EXPECT_FLOAT_EQ(player->sprite->PixelsPerUnit, 40.0f);
  player->look.directionMode = 4;
  struct Case {
    float yaw;
    const char* name;
    bool mirror;
  } cases[] = {
      {100, "RUN_1", true}, {210, "RUN_1", false}, {300, "RUN_3", false}};  // snapped to 91, 224, 314
  // The yaw is set before SetAnime because the digit and mirror are chosen from it at that call.
  // For 210 degrees the view angle snaps to 224, mode 4 gives digit 1 unmirrored, and "RUN_%d"
  // becomes RUN_1.
  for (const Case& c : cases) {
    player->SetYaw(c.yaw * kDeg);
    player->SetAnime("RUN_%d", true, 0);
    EXPECT_EQ(player->playing, c.name) << c.yaw;
    EXPECT_EQ((player->sprite->Flags & SPRITE_FLIP_X) != 0, c.mirror) << c.yaw;
    EXPECT_EQ(player->sprite->Flags & SPRITE_LOOP, SPRITE_LOOP);
  }
}

// Object values and look values combine in the sprite. The position is the sum of position and
// offset with the foot offset added to y, (1+1, 2+1+2, 3+1); the scale is the look's 2 times (1,
// 0.5). No Update call is needed here: the sprite already holds all of it when SetAnime returns.
TEST_F(SpriteObjectTest, UpdatePlacesScalesAndColoursTheSprite) {
  auto player = halvik::CreateSpriteObj("walker");
  ASSERT_NE(player, nullptr);
  player->look.footOffset = 2;
  player->look.scale = 2;
  player->SetPos(1, 2, 3);
  player->SetOffset(1, 1, 1);
  player->SetScale(1, 0.5f, 1);
  player->SetColor(1, 1, 1, 0.5f);
  player->SetAnime("A%B", false, 0);  // a '%' that is not a trailing "%d": a plain name
  EXPECT_EQ(player->playing, "A%B");
  EXPECT_EQ(player->sprite->Position, D3DXVECTOR3(2, 5, 4));
  EXPECT_FLOAT_EQ(player->sprite->ScaleX, 2);
  EXPECT_FLOAT_EQ(player->sprite->ScaleY, 1);
  EXPECT_EQ(player->sprite->Color >> 24, 128u);
  // A sprite that cannot be loaded gives null and must not leave a half-made object in the scene,
  // so the count stays at the one player.
  EXPECT_EQ(halvik::CreateSpriteObj("absent"), nullptr);
  EXPECT_EQ(halvik::SceneObjects().size(), 1u);
}

TEST_F(SpriteObjectTest, DirectorAnimeStartsInsideTheStep) {
  auto player = halvik::CreateSpriteObj("walker");
  ASSERT_NE(player, nullptr);
  player->tag = -10;
  player->look.directionMode = 4;
  player->SetYaw(300 * kDeg);
  // The script is tied to the object through its tag, so the id given here has to equal the tag
  // set above.
  ASSERT_TRUE(halvik::CScdList::Begin(-10));
  halvik::CScdList::AddAnime("STAND_%d", true, 2, 0);
  player->Update(1.9);
  EXPECT_TRUE(player->playing.empty());
  // This step runs from 1.9 to 2.05 and passes the cue at 2 by 0.05. The sprite's time then holds
  // that overshoot plus the full step of 0.15, 0.2 in all. The yaw of 300 makes the pattern
  // resolve to digit 3.
  player->Update(0.15);
  EXPECT_EQ(player->playing, "STAND_3");
  EXPECT_NEAR(player->sprite->TotalTime, 0.05 + 0.15, 1e-6);
}

// ---- the camera object ----

class RecordingSeam : public FieldMapSeam {
 public:
  // The goal is copied out of the reference so it can be checked after Update has returned.
  void FollowFieldCamera(double elapsed, double frame, const field_camera_goal_t& g) override {
    ++follows;
    lastElapsed = elapsed;
    lastFrame = frame;
    goal = g;
  }
  int follows = 0;
  double lastElapsed = 0, lastFrame = 0;
  field_camera_goal_t goal;
};

// The camera stores a target, a pitch, a yaw and a distance, and the eye is worked out from them.
// Setting an eye therefore converts to angles and getting it converts back, hence the 1e-4
// tolerance.
TEST_F(SceneObjectTest, CameraEyeRoundTripsThroughTargetAnglesAndDistance) {
  halvik::CCameraObj camera;
  EXPECT_EQ(camera.look.kind, halvik::kLookKindCamera);
  camera.SetAt(1, 2, 3);
  // Ten units straight along negative z is the zero pose: distance 10 with pitch and yaw both 0.
  camera.SetEye(1, 2, -7);
  EXPECT_FLOAT_EQ(camera.GetZoom(), 10);
  EXPECT_FLOAT_EQ(camera.angle.x, 0);
  EXPECT_FLOAT_EQ(camera.GetYaw(), 0);
  const D3DXVECTOR3 eyes[] = {{1, 2, -7}, {6, 9, -1}, {-4, 12, 8}, {1, -3, 3.5f}};
  for (const D3DXVECTOR3& e : eyes) {
    camera.SetPos(e);
    const D3DXVECTOR3 back = camera.GetPos();
    EXPECT_NEAR(back.x, e.x, 1e-4);
    EXPECT_NEAR(back.y, e.y, 1e-4);
    EXPECT_NEAR(back.z, e.z, 1e-4);
  }
  // Ten up and only 0.001 back is almost vertical, a pitch just under pi / 2 (1.5708).
  camera.SetEye(1, 12, 3 - 1e-3f);  // above the target: a positive pitch
  EXPECT_GT(camera.angle.x, 1.5f);
  // The eye on the target keeps the previous pitch and yaw, distance 0, nothing NaN.
  camera.SetAngle(0.5f, 0.25f, 0.75f);
  // There is no direction to derive angles from at distance 0, so the old ones have to survive;
  // dividing by that length would spread NaN into the eye.
  camera.SetEye(1, 2, 3);
  EXPECT_FLOAT_EQ(camera.GetZoom(), 0);
  EXPECT_FLOAT_EQ(camera.angle.x, 0.25f);
  EXPECT_FLOAT_EQ(camera.GetYaw(), 0.5f);
  const D3DXVECTOR3 eye = camera.GetEye();
  EXPECT_FALSE(std::isnan(eye.x) || std::isnan(eye.y) || std::isnan(eye.z));
}

TEST_F(SceneObjectTest, CameraHandsItsGoalAndSpeedsToTheFieldCamera) {
  auto seam = std::make_shared<RecordingSeam>();
  SetFieldMapSeam(seam);
  halvik::CCameraObj camera;
  camera.SetAt(1, 2, 3);
  camera.SetAtOffset(0, 4, 0);
  camera.SetAngle(0.5f, 0.25f, 0);
  camera.SetZoom(50);
  camera.SetSpeed(2, 3, 4, 5);
  camera.SetLock(-10);
  EXPECT_EQ(camera.GetLock(), -10);
  camera.Update(0);  // follows even with no time passing
  ASSERT_EQ(seam->follows, 1);
  // The goal's target includes the offset: 2 + 4 in y.
  EXPECT_FLOAT_EQ(seam->goal.target[1], 6);
  EXPECT_FLOAT_EQ(seam->goal.axis, 0.5f);
  EXPECT_FLOAT_EQ(seam->goal.angle, 0.25f);
  EXPECT_FLOAT_EQ(seam->goal.zoom, 50);
  EXPECT_DOUBLE_EQ(seam->lastFrame, 1.0 / 60);
  // The first speed fills the three target slots and the other three follow in order, so four
  // arguments become six values.
  const float expected[6] = {2, 2, 2, 3, 4, 5};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(SharedFieldEnvironment().cameraSpeed[i], expected[i]) << i;

  // Backup saves the field camera; restore gives it back to the object (y and z speeds from x).
  SFieldEnvironment& env = SharedFieldEnvironment();
  env.cameraTarget[0] = 7;
  env.cameraAxis = 1;
  env.cameraAngle = 0.5f;
  env.cameraZoom = 90;
  // Reads the environment values just written, not the object's own, which is why Restore brings
  // back 7, 1, 0.5 and 90 after the object has been changed.
  camera.Backup();
  camera.SetAt(0, 0, 0);
  camera.SetZoom(1);
  camera.Restore();
  EXPECT_FLOAT_EQ(camera.GetAt().x, 7);
  EXPECT_FLOAT_EQ(camera.GetYaw(), 1);
  EXPECT_FLOAT_EQ(camera.angle.x, 0.5f);
  EXPECT_FLOAT_EQ(camera.GetZoom(), 90);
  EXPECT_EQ(camera.GetSpeed().y, 3);
  camera.SyncFromField();
  EXPECT_FLOAT_EQ(camera.GetAt().x, 7);
  SetFieldMapSeam(nullptr);
}

// The scale script is reused for the camera with its third value as the distance. From 10 towards
// 30 over one second, half a second gives 10 + 20 * 0.5 = 20; the two leading ones have no effect
// on that.
TEST_F(SceneObjectTest, CameraZoomDirectorTweensOnlyTheDistanceThatMatters) {
  auto camera = halvik::CreateCameraObj();
  camera->tag = -20;
  camera->SetZoom(10);
  ASSERT_TRUE(halvik::CScdList::Begin(-20));
  halvik::CScdList::AddScale("t_lerp", 1, 1, 30, 0, 1);
  camera->Update(0.5);
  EXPECT_FLOAT_EQ(camera->GetZoom(), 20);
}

// ---- the field object's layer hook ----

class PassRecorder : public CObject {
 public:
  // Pass and layer are folded into one number, so 31 reads as pass 3 in layer 1 and a bare 1 as
  // pass 0 in layer 1.
  void Draw(int pass, int layer) override { passes.push_back(pass * 10 + layer); }
  void DrawShadow() override { ++shadows; }
  std::vector<int> passes;
  int shadows = 0;
};

class HookSeam : public FieldMapSeam {
 public:
  bool HasMaps() override { return true; }
  void SetLayerHook(FieldSeamLayerHook h) override {
    // An empty hook is ignored, so the last real one stays callable from DrawMap.
    if (h) hook = std::move(h);
  }
  void DrawMap(SFieldEnvironment*, const win32::RECT*, FieldMapHandle*) override {
    hook(4, 0, true);  // a shadow-map pass: ignored
    // Plays the part of a map drawing its groups, in an order that is not sorted, so the recorded
    // passes show that objects follow the map's calls.
    for (int group : {4, 1, 3, 5, 2}) answers.push_back(hook(group, 0, false));
  }
  FieldSeamLayerHook hook;
  std::vector<int> answers;
};

TEST_F(SceneObjectTest, FieldObjectDrawsTheOtherObjectsInTheMapsGroups) {
  auto seam = std::make_shared<HookSeam>();
  SetFieldMapSeam(seam);
  auto field = std::make_shared<halvik::CEffFieldObj>();
  field->map = std::make_shared<FieldMapHandle>();
  auto recorder = std::make_shared<PassRecorder>();
  halvik::AddSceneObject(field);
  halvik::AddSceneObject(recorder);
  field->DrawField(nullptr);
  // Group 4: pass 3 and the shadow; group 1: passes 0 and 1; group 3: pass 2; all in layer 1.
  EXPECT_EQ(recorder->passes, (std::vector<int>{31, 1, 11, 21}));
  EXPECT_EQ(recorder->shadows, 1);
  // Groups 5 and 2 are answered with 1 as well, although they add no object pass.
  EXPECT_EQ(seam->answers, (std::vector<int>{1, 1, 1, 1, 1}));
  // An invisible field draws nothing.
  recorder->passes.clear();
  field->SetFlag(halvik::kObjVisible, false);
  field->DrawField(nullptr);
  EXPECT_TRUE(recorder->passes.empty());
  SetFieldMapSeam(nullptr);
}

TEST_F(SceneObjectTest, FieldObjectClearsTheEffectContextsChangeFlagsAfterItsUpdateAndDraw) {
  // Looks at the flag in the middle of the draw, since by the time DrawField returns it has been
  // cleared again.
  class CaptureSeam : public HookSeam {
   public:
    void DrawMap(SFieldEnvironment*, const win32::RECT*, FieldMapHandle*) override {
      capturedWhileDrawing = CEffectContext::Get().captured;
    }
    void UpdateMaps(double) override {}
    bool capturedWhileDrawing = false;
  };
  auto seam = std::make_shared<CaptureSeam>();
  SetFieldMapSeam(seam);
  auto field = std::make_shared<halvik::CEffFieldObj>();
  field->map = std::make_shared<FieldMapHandle>();
  // Raised by hand so that the check after Update shows a flag being cleared and not one that was
  // never set.
  CEffectContext::Get().spare = true;
  field->Update(1.0 / 30);
  EXPECT_FALSE(CEffectContext::Get().captured);
  EXPECT_FALSE(CEffectContext::Get().spare);
  field->DrawField(nullptr);
  EXPECT_TRUE(seam->capturedWhileDrawing);
  EXPECT_FALSE(CEffectContext::Get().captured);
  SetFieldMapSeam(nullptr);
}

TEST_F(SceneObjectTest, FieldObjectHandsItsShakeAmplitudeToTheEnvironmentEachUpdate) {
  SFieldEnvironment& env = SharedFieldEnvironment();
  env.SetShakeAmplitude(3);  // left behind by an earlier scene
  auto field = std::make_shared<halvik::CEffFieldObj>();
  field->map = std::make_shared<FieldMapHandle>();
  field->Update(1.0 / 30);
  // A new field object has amplitude 0, and Update writes that over the leftover 3, so a shake
  // cannot carry on into the next scene.
  EXPECT_EQ(env.ShakeAmplitude(), 0);
  field->shakeAmplitude = 2;
  field->Update(1.0 / 30);
  EXPECT_EQ(env.ShakeAmplitude(), 2);
  // An inactive field object does not update, so the record keeps the last amplitude.
  field->SetFlag(halvik::kObjActive, false);
  field->shakeAmplitude = 5;
  field->Update(1.0 / 30);
  EXPECT_EQ(env.ShakeAmplitude(), 2);
  // The environment is shared by the other tests, so the amplitude goes back to 0.
  env.SetShakeAmplitude(0);
}

}  // namespace
