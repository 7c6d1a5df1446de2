// The small pieces of arrows and bolts: the hit flash, the shard burst, the
// double ring, the sparks shed from the path and the cone thrown along it.

#include <cmath>

#include "effect/ArrowBursts.h"
#include "effect/SpawnHelpers.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/PieceLog.h"

namespace {

using namespace efEffect;

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

D3DXVECTOR3 At(const float* p) { return D3DXVECTOR3(p[0], p[1], p[2]); }

class ArrowBursts : public BattleEffectTest {
 protected:
  void SetUp() override {
    BattleEffectTest::SetUp();
    for (const char* name : {"ball_02", "hit1", "hit2", "circle_11", "effect06"})
      WriteEffectImage(name, 4, 4, 0xFFFFFFFF);
  }
};

TEST_F(ArrowBursts, TheHitFlashWaitsForItsDelayThenGrowsThreeGlows) {
  const D3DXVECTOR3 P(1, 2, 3);
  SpawnHitFlash(P, 0xDCC85032, 2, 0.3);
  std::vector<CBillboard*> glows = PiecesOf(3);
  ASSERT_EQ(glows.size(), 3u);
  const struct {
    const char* texture;
    float end;
  } expected[] = {{"ball_02", 0.8f}, {"ball_02", 1.8f}, {"hit1", 2.4f}};
  for (size_t i = 0; i < 3; ++i) {
    CBillboard* b = glows[i];
    EXPECT_EQ(b->texture_.get(), TextureNamed(expected[i].texture));
    EXPECT_DOUBLE_EQ(b->age_, -0.3);
    EXPECT_DOUBLE_EQ(b->life_, 0.2);
    EXPECT_FLOAT_EQ(b->channels_[kChSize].p1[0], expected[i].end);
    EXPECT_EQ(b->channels_[kChSize].curve, &T_SQRT);
    EXPECT_EQ(b->base_.color, 0xDCC85032u);
    EXPECT_EQ(b->depthTest_, 0);
  }
  // Nothing shows until the delay has run; then they grow over 0.2 s and are gone.
  for (int f = 0; f < 19; ++f) Frame(1.0 / 64);
  EXPECT_FLOAT_EQ(glows[2]->current_.size[0], 0);
  for (int f = 0; f < 8; ++f) Frame(1.0 / 64);
  EXPECT_GT(PiecesOf(3).front()->current_.size[0], 0);
  for (int f = 0; f < 8; ++f) Frame(1.0 / 64);
  EXPECT_TRUE(PiecesOf(3).empty());
}

TEST_F(ArrowBursts, TheShardBurstIsTheHitStreaksOfTwelveWithTheSameDraws) {
  const D3DXVECTOR3 P(0, 1, 0);
  const Random seed = GlobalRandom();
  SpawnShardBurst(P, 0xF0C85032, 3, 0.5f, 0.8, 0.1);
  std::vector<CBillboard*> shards = PiecesOf(3);
  const Random after = GlobalRandom();
  ASSERT_EQ(shards.size(), 12u);
  CEffect::DeleteAll();
  GlobalRandom() = seed;
  SpawnHitStreaks(P, 0xF0C85032, 3, 12, 0.5f, 0.8, 0.1);
  std::vector<CBillboard*> streaks = PiecesOf(3);
  ASSERT_EQ(streaks.size(), 12u);
  EXPECT_EQ(GlobalRandom().x, after.x);
  EXPECT_EQ(GlobalRandom().w, after.w);
  for (size_t i = 0; i < 12; ++i) {
    // Start width 0.21 L k and end width 0.07 L k with k = 0.5: 0.105 L and 0.035 L.
    const float L = streaks[i]->channels_[kChSize].p1[1];
    EXPECT_NEAR(streaks[i]->base_.size[0], 0.105f * L, 1e-5);
    EXPECT_NEAR(streaks[i]->channels_[kChSize].p1[0], 0.035f * L, 1e-5);
    EXPECT_DOUBLE_EQ(streaks[i]->life_, 0.35 * 0.8);
  }
}

TEST_F(ArrowBursts, TheHitRingIsTwoRingsTheSecondAFewHundredthsLate) {
  SpawnHitRing(D3DXVECTOR3(0, 0, 0), 4);
  std::vector<CBillboard*> rings = PiecesOf(3);
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_DOUBLE_EQ(rings[0]->age_, 0);
  EXPECT_DOUBLE_EQ(rings[1]->age_, -0.05);
  for (CBillboard* r : rings) {
    EXPECT_EQ(r->base_.color, 0x286464C8u);
    EXPECT_FLOAT_EQ(r->channels_[kChSize].p1[0], 6);
    EXPECT_DOUBLE_EQ(r->life_, 0.4);
    EXPECT_EQ(r->texture_.get(), TextureNamed("circle_11"));
  }
}

TEST_F(ArrowBursts, APathSparkStartsOnARingAroundThePathAndFliesBackAlongIt) {
  // Upwards needs no turn; downwards is a half turn (not "no turn"): the spark flies up, back along the path.
  const D3DXVECTOR3 P(1, 2, 3);
  const float rgba[4] = {200 / 255.0f, 80 / 255.0f, 50 / 255.0f, 0.1f};
  for (float dy : {1.0f, -1.0f}) {
    CEffect::DeleteAll();
    DrawReplay replay;
    CPrimitive* p = SpawnPathSpark(P, D3DXVECTOR3(0, dy, 0), rgba, 2, 1.5f);
    ASSERT_NE(p, nullptr);
    const uint32_t high = replay.step() >> 6, low = replay.step() >> 6;
    const double life = 0.14 + 0.07 * (double(high) * 67108864.0 + double(low)) * (1.0 / 4503599627370496.0);
    const float thickness = (0.02f + 0.04f * replay.rc()) * 1.5f;
    const float length = (0.8f + 0.8f * replay.rc()) * 1.5f;
    const float c = 0.7f + 0.2f * replay.rc();
    const float phi = kTwoPi * replay.r();
    const float alpha = 0.6f + 0.4f * replay.rc();
    const float b = (2 + replay.rc()) * 1.5f;
    EXPECT_TRUE(replay.Matches());
    EXPECT_NEAR(p->life_, life, 1e-12);
    EXPECT_FLOAT_EQ(p->base_.size[0], thickness);
    EXPECT_FLOAT_EQ(p->base_.size[1], length);
    const D3DXVECTOR3 start = At(p->base_.position);
    EXPECT_NEAR(start.y, P.y, 1e-5);  // a horizontal ring around the path
    D3DXVECTOR3 radial = start - P;
    // Up: at φ round the ring; down: the half turn about x mirrors the ring in z.
    ExpectNear(radial, D3DXVECTOR3(std::cos(phi), 0, dy * std::sin(phi)) * (c * 2));
    const D3DXVECTOR3 end = At(p->channels_[kChPosition].p1);
    EXPECT_NEAR(end.y, P.y - dy * b, 1e-4);
    D3DXVECTOR3 out = end - P;
    out.y = 0;
    EXPECT_NEAR(D3DXVec3Length(&out), 1.25f * c * 2, 1e-4);
    // The drawn alpha replaces the caller's, rounded.
    const uint32_t a = uint32_t(std::trunc(alpha * 255 + 0.5f));
    EXPECT_EQ(p->base_.color, (a << 24) | 0xC85032u);
    EXPECT_TRUE(p->align_);
    EXPECT_TRUE(p->faceCamera_);
    EXPECT_EQ(p->depthTest_, 1);
    D3DXVECTOR3 course = end - start;
    D3DXVec3Normalize(&course, &course);
    ExpectNear(p->axis_, course);
  }
}

TEST_F(ArrowBursts, AConeSparkLooksTheSameWhateverColourItIsGiven) {
  const D3DXVECTOR3 P(0, 0, 0), D(1, 0, 0);
  std::vector<std::vector<ModelVertex>> meshes;
  for (D3DCOLOR color : {0x003232C8u, 0xFFFF0000u}) {
    CEffect::DeleteAll();
    float rgba[4];
    ColorToFloats(color, rgba);
    CEffectModel* m = SpawnConeSpark(P, D, rgba, 2);
    ASSERT_NE(m, nullptr);
    EXPECT_DOUBLE_EQ(m->life_, 0.225);
    EXPECT_EQ(m->layer_, 3);
    EXPECT_EQ(m->base_.colorA >> 24, 150u);
    EXPECT_EQ(m->base_.colorB >> 24, 100u);
    EXPECT_TRUE(m->align_);
    ExpectNear(m->current_.axis, D);
    EXPECT_FLOAT_EQ(m->channels_[kMcScale].p1[1], 6);
    EXPECT_TRUE(m->channels_[kMcColorA].IsNoop());
    std::vector<ModelVertex> vertices;
    ASSERT_TRUE(m->mesh_.ReadVertices(&vertices));
    ASSERT_EQ(vertices.size(), 42u);  // two rings of 21
    meshes.push_back(vertices);
  }
  for (size_t i = 0; i < meshes[0].size(); ++i) EXPECT_EQ(meshes[0][i].color, meshes[1][i].color);
  EXPECT_EQ(meshes[0].front().color, 0x00FFFFFFu);  // white on the top ring
  EXPECT_EQ(meshes[0].back().color, 0x001E91FFu);   // light blue on the bottom ring
}

}  // namespace
