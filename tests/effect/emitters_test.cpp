// The four emitters: ticks per interval boundary (none, one, several in a
// long frame), their end tests, the explosion's radius per tick, the smoke
// ring started late, the cloud's dark and light groups, and the rays' draws.

#include <cmath>

#include "effect/Emitters.h"
#include "tests/effect/EffectFixture.h"
#include "tests/effect/PieceLog.h"

namespace {

using namespace efEffect;

class Emitters : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    for (const char* name : {"ball_03", "ball_05", "smoke", "smoke_00", "explo_00"})
      WriteEffectImage(name, 4, 4, 0xFFFFFFFF);
  }
  /// Whether the table still lists an effect.
  static bool Lives(const CEffect* e) {
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (CEffect::At(i) == e) return true;
    return false;
  }
  const D3DXVECTOR3 centre_{1, 0, 2};
};

TEST_F(Emitters, AnExplosionOfNoDurationEndsWithoutAFlash) {
  CExplode* e = SpawnExplode(centre_, true, 1, 2, kFixedRadius, 0xFFFFFFFF, 1, false, 0);
  ASSERT_NE(e, nullptr);
  Frame(0);
  EXPECT_FALSE(Lives(e));
  EXPECT_EQ(CVertexMgr::Get(3), nullptr);
}

TEST_F(Emitters, AGrowingExplosionPlacesEachTickAtItsOwnRadius) {
  // A flat disc (interval 0.1) spreading from radius 1 to 5 over 1 s.
  CExplode* e = SpawnExplode(centre_, false, 2, 1, 5, 0x80FFFFFF, 1, true, 1.0);
  Frame(0);  // the first update has no step: nothing yet
  EXPECT_EQ(CVertexMgr::Get(3), nullptr);
  DrawReplay replay;
  Frame(0.35);  // one long frame covering the ticks of 0.1, 0.2 and 0.3
  auto flashes = PiecesOf(3);
  ASSERT_EQ(flashes.size(), 12u);
  EXPECT_EQ(e->flashesMade_, 12u);
  for (int tick = 0; tick < 3; ++tick) {
    const float radius = 1 + 4 * float((0.35 - 0.35 + tick * 0.1) / 1.0);
    for (int j = 0; j < 4; ++j) {
      SCOPED_TRACE(tick * 4 + j);
      const CBillboard* b = flashes[size_t(tick * 4 + j)];
      const float k = 1.2f - 0.4f * replay.rc();
      const float a = kTwoPi * replay.r();
      const uint32_t alpha = 100 + replay.step() % 100;
      const float angle = kTwoPi * replay.rc();
      const double life = 0.6 + 0.3 * replay.rc();
      const float rise = 0.4f * replay.rc() * 2;
      const float size = (0.7f + 0.7f * replay.rc()) * 2;
      EXPECT_NEAR(std::hypot(b->base_.position[0] - 1, b->base_.position[2] - 2), k * radius, 1e-5);
      EXPECT_NEAR(b->base_.position[0], 1 + std::cos(a) * k * radius, 1e-5);
      EXPECT_EQ(b->base_.color, ((alpha * 0x80 / 255) << 24) | 0xFFFFFFu);
      EXPECT_EQ(b->current_.color >> 24, 0u);  // unseen until its first update
      EXPECT_EQ(b->base_.angle, angle);
      EXPECT_EQ(b->life_, life);
      EXPECT_EQ(b->channels_[kChPosition].p1[1], rise);
      EXPECT_EQ(b->channels_[kChSize].p1[0], size);
      EXPECT_EQ(b->depthTest_, 1);
      EXPECT_EQ(b->base_.size[0], 0.0f);
    }
  }
  EXPECT_TRUE(replay.Matches());
  EXPECT_TRUE(Lives(e));
  Frame(0.7);  // past its duration
  EXPECT_FALSE(Lives(e));
}

TEST_F(Emitters, AFixedExplosionFillsABallAndHandsItsGroupToTheFlashes) {
  CExplode* e = SpawnExplode(centre_, true, 1, 2, kFixedRadius, 0xFFFFFFFF, 0x40, false, 0.5);
  EXPECT_EQ(e->interval_, 0.05);
  Frame(0);
  DrawReplay replay;
  Frame(0.0625);  // one boundary: 4 flashes
  auto flashes = PiecesOf(3);
  ASSERT_EQ(flashes.size(), 4u);
  for (const CBillboard* b : flashes) {
    const float radius = std::sqrt(replay.rc()) * 2;
    const float el = kTwoPi * replay.r(), az = kTwoPi * replay.r();
    for (int i = 0; i < 5; ++i) replay.step();  // the flash's own draws
    EXPECT_NEAR(b->base_.position[1], std::sin(el) * radius, 1e-5);
    EXPECT_NEAR(b->base_.position[0], 1 + std::cos(az) * std::cos(el) * radius, 1e-5);
    EXPECT_EQ(b->updateGroup_, 0x40u);
    EXPECT_EQ(b->drawMask_, 0x40u);
    EXPECT_EQ(b->depthTest_, 0);
  }
  EXPECT_TRUE(replay.Matches());
}

TEST_F(Emitters, AFrameThatCrossesNoBoundaryEmitsNothingButStillEnds) {
  auto* rays = new CConcentrate(centre_, 0xFFFFFFFF, 0.25, 0.5, 2, 1);
  Frame(0);
  Frame(0.25);  // no multiple of 0.5 crossed, and the emit time is reached
  EXPECT_EQ(CVertexMgr::Get(3), nullptr);
  EXPECT_FALSE(Lives(rays));
}

TEST_F(Emitters, RaysDrawInTheirOrderAndNeverReachFullOpacity) {
  new CConcentrate(centre_, 0xFF204060, 0.5, 1.0 / 64, 3, 2);
  Frame(0);
  DrawReplay replay;
  auto census = recorder_.Run(1);  // the first ray, at age 1/64
  auto rays = PiecesOf(3);
  ASSERT_EQ(rays.size(), 1u);
  const CBillboard* first = rays[0];
  const double life = 0.5 + 0.4 * replay.rc();
  const float angle = kTwoPi * replay.rc();
  const uint32_t alpha = 200 + replay.step() % 55;
  const float pivotY = 1.1f + 0.7f * replay.rc();
  const float w = (0.5f + 0.5f * replay.rc()) * 2;
  const float start = replay.rc() * w;
  const bool five = replay.step() & 1;
  const float length = (0.5f + 0.5f * replay.rc()) * 3;
  EXPECT_EQ(first->life_, life);
  EXPECT_EQ(first->base_.angle, angle);
  EXPECT_EQ(first->base_.color, (alpha << 24) | 0x204060u);
  EXPECT_EQ(first->base_.pivot[1], pivotY);
  EXPECT_EQ(first->base_.size[0], start);
  EXPECT_EQ(first->base_.size[1], 0.0f);
  EXPECT_EQ(first->texture_.get(), TextureNamed(five ? "ball_05" : "ball_03"));
  EXPECT_EQ(first->channels_[kChSize].p1[0], w);
  EXPECT_EQ(first->channels_[kChSize].p1[1], length);
  EXPECT_TRUE(replay.Matches());
  // One ray per frame until the emit time of 0.5 s is reached at frame 32.
  auto rest = recorder_.Run(39);
  EXPECT_EQ(rest[29].effects, census[0].effects);
  EXPECT_EQ(rest[30].effects, census[0].effects - 1);
  for (const CBillboard* b : PiecesOf(3)) EXPECT_LE(b->base_.color >> 24, 254u);
}

TEST_F(Emitters, ASmokeRingStartedLateBeginsTwoThirdsOutAndLivesTheRest) {
  // R0 = 1, R1 = 4: at p = 2/3 the ring has radius 3.
  auto* smoke = new CSmoke(centre_, 4, 0xC0806040, 0.05, 1, 1);
  smoke->age_ = 0.4;
  EXPECT_TRUE(smoke->Update(0.05));  // the tick at age 0.4
  auto puffs = PiecesOf(1);
  ASSERT_EQ(puffs.size(), 1u);
  const CBillboard* b = puffs[0];
  EXPECT_NEAR(std::hypot(b->base_.position[0] - 1, b->base_.position[2] - 2), 3, 1e-5);
  const double p = 2.0 / 3.0;
  const float outward = float((0.3 + 0.7 * std::sqrt(1 - p * p)) * 4);
  EXPECT_NEAR(std::hypot(b->channels_[kChPosition].p1[0], b->channels_[kChPosition].p1[2]), outward, 1e-5);
  EXPECT_NEAR(b->channels_[kChPosition].p2[1], std::pow(p, 4) * 0.25 * 4, 1e-6);
  EXPECT_EQ(b->channels_[kChColor].curve, T_POW2);
  EXPECT_LE(b->base_.color >> 24, 255u);
  EXPECT_EQ(b->depthTest_, 1);

  CEffect::DeleteAll();
  smoke = new CSmoke(centre_, 4, 0xC0806040, 0.05, 1, 1);
  smoke->age_ = 0.4;
  Frame(0);
  int frames = 0;
  while (Lives(smoke) && frames < 100) {
    Frame(EffectRecorder::kStep);
    ++frames;
  }
  EXPECT_EQ(frames, 13);  // 0.4 + 13/64 is the first age at or past 0.6
}

TEST_F(Emitters, TheCloudAlternatesDarkAndLightGroupsStartingDark) {
  auto* cloud = new CSmokeBall(centre_, 2);  // 0.5 s, a group every 0.01 s
  ASSERT_EQ(recorder_.audio.plays.size(), 1u);
  EXPECT_NE(recorder_.audio.plays[0].path.find("ef072"), std::string::npos);
  Frame(0);
  Frame(0.025);  // two groups
  auto puffs = PiecesOf(1);
  ASSERT_EQ(puffs.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(puffs[i]->base_.color & 0xFFFFFF, i < 3 ? 0xB4B4B4u : 0xF0F0F0u) << i;
    EXPECT_GE(puffs[i]->base_.color >> 24, 70u);
    EXPECT_LT(puffs[i]->base_.color >> 24, 140u);
    EXPECT_LT(puffs[i]->life_, 1.2 / 2);  // the trio's life divided by the speed
  }
  EXPECT_FALSE(cloud->toggle_);
  Frame(0.5);
  EXPECT_FALSE(Lives(cloud));
}

}  // namespace
