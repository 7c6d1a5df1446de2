// The ambient particle scene: the settings a kind brings, the prewarm, the
// spawn rate and its guards (speed 0 or not finite, negative or huge
// density, unknown kind), reuse of dead entries, the camera turns, running
// under the adventure's pause mask, and its own batched draw.

#include <cmath>

#include "effect/AmbientScene.h"
#include "tests/effect/EffectFixture.h"
#include "tests/effect/SceneParticles.h"

namespace {

class AmbientScene : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    SceneInfo() = SceneInfoRecord{};
    SceneCamera() = SceneCameraRecord{};
    WriteEffectImage("firefly", 4, 4, 0xFFFFFF80);
    WriteEffectImage("ball_02", 4, 4, 0xFFFFFFFF);
  }
  CSceneMgr* Start(int32_t kind, float speed, double density, bool prewarm = false, const char* texture = "*") {
    CSceneMgr::SetInfo(kind, speed, 1, density, texture);
    CSceneMgr::Exec(prewarm);
    return CSceneMgr::Current();
  }
  /// The first table update of an effect has no step; this one starts the scene's clock.
  void FirstFrame() { Frame(0); }
};

TEST_F(AmbientScene, EachKindBringsItsBoxAndTexture) {
  const struct {
    int32_t kind;
    const char* name;
    const char* texture;
    float top, bottom;
  } cases[] = {{1, "*", "firefly", 20, -20},  {1, "", "firefly", 20, -20}, {0, "*", "ball_02", 50, -50},
               {3, "rain", "rain", 50, -50},  {2, "*", "ball_02", 50, -50}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.kind);
    SceneInfo() = SceneInfoRecord{};
    CSceneMgr::SetInfo(c.kind, 2, 3, 4, c.name);
    const SceneInfoRecord& info = SceneInfo();
    EXPECT_EQ(info.texture, c.texture);
    EXPECT_EQ(info.area[0], 50.0f);
    EXPECT_EQ(info.area[2], 50.0f);
    EXPECT_EQ(info.area[1], c.top);
    EXPECT_EQ(info.bottom, c.bottom);
    EXPECT_EQ(info.speed, 2.0f);
    EXPECT_EQ(info.size, 3.0f);
    EXPECT_EQ(info.density, 4.0);
  }
  // A kind outside 0-3 keeps the box it had.
  CSceneMgr::SetArea(7, 8, -9);
  CSceneMgr::SetInfo(9, 1, 1, 1, "*");
  EXPECT_EQ(SceneInfo().area[0], 7.0f);
  EXPECT_EQ(SceneInfo().area[1], 8.0f);
  EXPECT_EQ(SceneInfo().bottom, -9.0f);
  EXPECT_EQ(SceneInfo().texture, "ball_02");
}

TEST_F(AmbientScene, PrewarmRunsTheKindsStepsAtOnce) {
  const struct {
    int32_t kind;
    int steps;
  } cases[] = {{0, 150}, {1, 50}, {2, 150}, {3, 10}, {8, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.kind);
    CEffect::DeleteAll();
    CSceneMgr* scene = Start(c.kind, 10, 1, true);
    ASSERT_NE(scene, nullptr);
    EXPECT_NEAR(scene->age_, c.steps * 0.05, 1e-9);
    EXPECT_EQ(LiveParticles(*scene) > 0, c.steps > 0);
  }
}

TEST_F(AmbientScene, DensityTwoSpawnsFourFlakesInATenthOfASecond) {
  CSceneMgr* scene = Start(0, 10, 2);
  FirstFrame();
  EXPECT_EQ(scene->pool_.size(), 0u);
  Frame(0.1);
  EXPECT_EQ(scene->pool_.size(), 4u);
  EXPECT_EQ(LiveParticles(*scene), 4u);
  for (CBillboard* b : scene->pool_) {
    EXPECT_EQ(b->blend_, 3);
    EXPECT_FALSE(b->texture_);  // the scene's texture serves them all
    EXPECT_EQ(b->channels_[kChPosition].fn, &SwayVec3);
  }
  EXPECT_TRUE(scene->texture_);
}

TEST_F(AmbientScene, BadSettingsSpawnNothingAndAHugeDensityIsCapped) {
  const float inf = INFINITY, nan = NAN;
  const struct {
    const char* what;
    int32_t kind;
    float speed;
    double density;
    size_t want;
  } cases[] = {
      {"speed 0", 1, 0, 2, 0},
      {"speed not a number", 0, nan, 2, 0},
      {"speed infinite", 2, inf, 2, 0},
      {"negative density", 0, 10, -5, 0},
      {"density not a number", 0, 10, double(nan), 0},
      {"kind out of range", 4, 10, 2, 0},
      {"kind negative", -1, 10, 2, 0},
      {"huge density", 3, 10, 1e300, size_t(CSceneMgr::kMaxSpawnsPerUpdate)},
      {"infinite density", 0, 10, double(inf), size_t(CSceneMgr::kMaxSpawnsPerUpdate)},
      {"negative speed still works", 0, -10, 2, 4},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    CEffect::DeleteAll();
    CSceneMgr* scene = Start(c.kind, c.speed, c.density);
    FirstFrame();
    const size_t before = scene->pool_.size();
    Frame(0.1);
    EXPECT_EQ(scene->pool_.size() - before, c.want);
    for (CBillboard* b : scene->pool_) {
      if (b->flags_ & CSceneMgr::kAlive) {
        EXPECT_TRUE(std::isfinite(b->current_.position[1]));
      }
    }
  }
}

TEST_F(AmbientScene, TheFireflyPoolStaysBoundedWithoutSpeed) {
  // Speed 0 is the initial value: nothing immortal may pile up.
  CSceneMgr* scene = Start(1, 0, 50);
  FirstFrame();
  for (int i = 0; i < 200; ++i) Frame(0.05);
  EXPECT_TRUE(scene->pool_.empty());
}

TEST_F(AmbientScene, DeadEntriesAreReusedInPlace) {
  CSceneMgr* scene = Start(3, 10, 1);  // rain: lives of about a tenth of a second
  FirstFrame();
  Frame(0.0625);
  const std::vector<CBillboard*> first = scene->pool_;
  ASSERT_EQ(first.size(), 12u);
  ASSERT_EQ(LiveParticles(*scene), 12u);
  SceneInfo().density = 0;
  Frame(1.0);  // every drop ends, none comes
  EXPECT_EQ(LiveParticles(*scene), 0u);
  SceneInfo().density = 0.125;  // two drops in the next frame
  Frame(0.0625);
  EXPECT_EQ(scene->pool_, first);  // the same objects, no new entries
  EXPECT_EQ(LiveParticles(*scene), 2u);
}

TEST_F(AmbientScene, ATurnStartsFromWhereTheLastTurnWasHeading) {
  CSceneMgr::SetCamera(0, 10, 20, 30);  // a jump
  SceneCameraRecord& c = SceneCamera();
  EXPECT_FLOAT_EQ(c.startYaw, 10 * CSceneMgr::kDegree);
  EXPECT_EQ(c.startYaw, c.endYaw);
  EXPECT_EQ(c.startRoll, c.endRoll);
  CSceneMgr::SetCamera(0, 0, 0, 0);
  CSceneMgr::SetCamera(2, 90, 0, 0);
  EXPECT_EQ(c.startYaw, 0.0f);
  EXPECT_FLOAT_EQ(c.endYaw, 90 * CSceneMgr::kDegree);

  CSceneMgr* scene = Start(9, 1, 1);
  FirstFrame();
  Frame(1.0);
  EXPECT_EQ(c.elapsed, 1.0);
  Frame(5.0);
  EXPECT_EQ(c.elapsed, 2.0);  // held at the duration
  CSceneMgr::SetCamera(2, 180, 0, 0);  // mid-turn or not, from the last end
  EXPECT_FLOAT_EQ(c.startYaw, 90 * CSceneMgr::kDegree);
  EXPECT_EQ(c.elapsed, 0.0);
  Frame(1.0, {3});  // half way: looking along yaw 135° (the rotation's third column)
  EXPECT_NEAR(scene->drawnCamera_.at.x, -std::sin(135 * CSceneMgr::kDegree), 1e-5);
  EXPECT_NEAR(scene->drawnCamera_.at.z, std::cos(135 * CSceneMgr::kDegree), 1e-5);
  EXPECT_EQ(scene->drawnCamera_.eye, D3DXVECTOR3(0, 0, 0));
}

TEST_F(AmbientScene, TheFieldOfViewIsInDegreesAndZeroMeansSixty) {
  CSceneMgr* scene = Start(9, 1, 1);
  FirstFrame();
  CSceneMgr::SetFov(0);
  Frame(0.0625, {3});
  EXPECT_FLOAT_EQ(scene->drawnCamera_.fov, 1.0471976f);
  EXPECT_EQ(scene->drawnCamera_.zNear, 1.0f);
  EXPECT_EQ(scene->drawnCamera_.zFar, 2000.0f);
  CSceneMgr::SetFov(90);
  EXPECT_FLOAT_EQ(SceneCamera().fov, 1.5707963f);
  Frame(0.0625, {3});
  EXPECT_FLOAT_EQ(scene->drawnCamera_.fov, 1.5707963f);
}

// Drawn in the middle of another scene's effect layer, the particles leave that scene's camera and
// effect context as they found them: what it draws, marks and picks afterwards goes through its own view.
TEST_F(AmbientScene, DrawingGivesTheCameraAndTheEffectContextBack) {
  CSceneMgr* scene = Start(0, 10, 4);
  FirstFrame();
  Frame(0.25);
  ASSERT_GT(LiveParticles(*scene), 0u);
  const D3DXVECTOR3 eye(5, 40, -30), at(5, 0, 10), up(0, 1, 0);
  D3D_SetView(&eye, &at, &up);
  D3D_SetProjection(0.5f, 16.0f / 9.0f, 2.0f, 800.0f);
  CEffectContext::Capture();
  const CEffectContext before = CEffectContext::Get();
  D3DXMATRIX view, projection;
  D3dapp->Device->GetTransform(D3DTS_VIEW, &view);
  D3dapp->Device->GetTransform(D3DTS_PROJECTION, &projection);

  Draws().clear();
  CEffect::DrawLayer(3, 0xFFFFFFFFu);
  ASSERT_FALSE(Draws().empty()) << "the particles were drawn";
  EXPECT_EQ(scene->drawnCamera_.eye, D3DXVECTOR3(0, 0, 0)) << "through the scene's own camera";
  EXPECT_NE(scene->drawnCamera_.fov, 0.5f);

  D3DXMATRIX viewAfter, projectionAfter;
  D3dapp->Device->GetTransform(D3DTS_VIEW, &viewAfter);
  D3dapp->Device->GetTransform(D3DTS_PROJECTION, &projectionAfter);
  EXPECT_EQ(viewAfter, view);
  EXPECT_EQ(projectionAfter, projection);
  EXPECT_EQ(D3dapp->Eye, eye);
  EXPECT_EQ(D3dapp->At, at);
  EXPECT_EQ(D3dapp->Fov, 0.5f);
  EXPECT_EQ(D3dapp->Near, 2.0f);
  EXPECT_EQ(D3dapp->Far, 800.0f);
  EXPECT_EQ(CEffectContext::Get().eye, before.eye);
  EXPECT_EQ(CEffectContext::Get().viewProjection, before.viewProjection);
}

TEST_F(AmbientScene, ItKeepsRunningWhileTheAdventurePausesOtherEffects) {
  CSceneMgr* scene = Start(0, 10, 4);
  auto* ordinary = new ProbeEffect;
  FirstFrame();
  CEffect::PauseMask() = kGroupAmbientScene;
  Frame(0.25);
  ASSERT_GT(LiveParticles(*scene), 0u);
  CBillboard* flake = scene->pool_[0];
  const float y = flake->current_.position[1];
  Frame(0.25);
  EXPECT_LT(flake->current_.position[1], y);  // still falling
  EXPECT_EQ(ordinary->age_, 0.0);             // held
  EXPECT_EQ(scene->updateGroup_, kGroupAmbientScene);
  EXPECT_EQ(scene->drawMask_, kGroupAmbientScene);
  EXPECT_EQ(scene->layer_, 3);
}

TEST_F(AmbientScene, ItDrawsItsParticlesInBatchesOfAThousandAndTwentyFourVertices) {
  CSceneMgr* scene = Start(0, 10, 60);
  FirstFrame();
  Frame(0.3);  // about 360 flakes
  const uint32_t n = uint32_t(LiveParticles(*scene));
  ASSERT_GT(n, 256u);
  ASSERT_LT(n, 512u);
  // Put them where the scene's camera (at the origin, looking down +z) sees them.
  for (CBillboard* b : scene->pool_) {
    b->current_.position[0] = 0;
    b->current_.position[1] = 0;
    b->current_.position[2] = 20;
  }
  Draws().clear();
  CEffect::DrawLayer(3, 0xFFFFFFFFu);
  ASSERT_EQ(Draws().size(), 2u);
  EXPECT_EQ(Draws()[0].vertexCount, 1024u);
  EXPECT_EQ(Draws()[0].primitiveCount, 512u);
  EXPECT_EQ(Draws()[1].vertexCount, 4 * n - 1024);
  EXPECT_EQ(Draws()[0].fvf, kScreenFvf);
  EXPECT_TRUE(Draws()[0].indexed && Draws()[0].userMemory);
  EXPECT_NE(Draws()[0].texture0, nullptr);
  // A mask without the scene's bit leaves it out.
  Draws().clear();
  CEffect::DrawLayer(3, 1);
  EXPECT_TRUE(Draws().empty());
}

TEST_F(AmbientScene, AMissingTextureDrawsUntextured) {
  CSceneMgr* scene = Start(0, 10, 10, false, "no_such_texture");
  EXPECT_FALSE(scene->texture_);
  FirstFrame();
  Frame(0.5, {3});
  EXPECT_GT(LiveParticles(*scene), 0u);
}

TEST_F(AmbientScene, ExecResetsALiveSceneAndReleaseEndsIt) {
  CSceneMgr::Release();  // no scene: nothing happens
  CSceneMgr* scene = Start(0, 10, 2);
  FirstFrame();
  Frame(0.5);
  const size_t live = LiveParticles(*scene);
  ASSERT_GT(live, 0u);
  scene->drawEnabled_ = false;
  CSceneMgr::Exec(false);
  EXPECT_EQ(CSceneMgr::Current(), scene);
  EXPECT_EQ(LiveParticles(*scene), live);  // the particles stay
  EXPECT_TRUE(scene->drawEnabled_);
  CSceneMgr::Release();
  EXPECT_EQ(CSceneMgr::Current(), nullptr);
  EXPECT_EQ(CEffect::LiveCount(), 0u);
  Start(0, 10, 2);
  CEffect::DeleteAll();
  EXPECT_EQ(CSceneMgr::Current(), nullptr);
  EXPECT_EQ(SceneInfo().density, 2.0);  // the settings outlive the scene
}

}  // namespace
