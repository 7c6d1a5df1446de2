// The piercing thrust hit, number 309 and the thrust sparks.

#include <cmath>

#include "effect/CompositionTable.h"
#include "effect/ThrustHit.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"

namespace {

using efEffect::CHitThrust2;

class ThrustHit : public BattleEffectTest {
 protected:
  static CHitThrust2* Make(float scale = 1, bool blue = false) {
    auto* hit = new CHitThrust2(scale, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), blue);
    SetAge(hit, 0);
    return hit;
  }
  // Pieces are told apart by their life alone, compared exactly; if a life changes in the effect,
  // the helper below that names it counts zero.
  static size_t Models(double life) {
    return CountModels([=](const CEffectModel& m) { return m.life_ == life; });
  }
  static size_t Opening() { return Models(0.3); }
  static size_t Travelling() { return Models(0.225); }
  static size_t Tubes() { return Models(0.2); }
};

// The cones open once the age reaches 0.005 s. Steps of 0.001 reach 0.003 after three frames and
// make none; steps of 0.004 open them on the second frame, at 0.008. With 0.5 the first frame
// opens them even though it passes the end of the effect, and the next one outlasts their 0.3 s
// life.
TEST_F(ThrustHit, OpensItsTwoConesOnceWhateverTheStep) {
  for (double step : {0.001, 0.004, 0.005, 0.02, 0.5}) {
    CEffect::DeleteAll();
    Make();
    Frame(step);
    EXPECT_EQ(Opening(), step >= 0.005 ? 2u : 0u) << step;
    Frame(step);
    Frame(step);
    // never a second pair; the long steps have outlived the first
    EXPECT_EQ(Opening(), step * 3 >= 0.005 && step < 0.1 ? 2u : 0u) << step;
  }
}

TEST_F(ThrustHit, ALongFrameMakesOneTravellingConePerBoundaryAllAtOnePoint) {
  Make();
  Frame(0.1);  // boundaries 0.045 and 0.09
  ASSERT_EQ(Travelling(), 2u);
  std::vector<float> x;
  for (size_t i = 0; i < CEffect::TableCount(); ++i)
    if (auto* m = dynamic_cast<CEffectModel*>(CEffect::At(i)))
      if (m->life_ == 0.225) x.push_back(m->base_.position[0]);
  // Both cones take their place from the age at the end of the frame, 0.1 of 0.35 s along a path
  // of 3, about 0.857. The boundaries at 0.045 and 0.09 decide how many are made, not where.
  EXPECT_FLOAT_EQ(x[0], 3 * float(0.1 / 0.35));
  EXPECT_FLOAT_EQ(x[1], x[0]);
}

TEST_F(ThrustHit, TheRingLimitIsLookedAtOncePerFrame) {
  // 0.15 s crosses four boundaries at once; a frame starting at four rings makes none.
  auto* hit = Make();
  Frame(0.15);
  EXPECT_EQ(hit->ringsEmitted_, 4u);
  EXPECT_EQ(Tubes(), 4u);
  // This frame runs from 0.15 to 0.25 and crosses 0.175, 0.21 and 0.245, but it starts with four
  // rings and so adds none.
  Frame(0.1);
  EXPECT_EQ(hit->ringsEmitted_, 4u);
  // Starting at three, one long frame finishes all of its boundaries.
  CEffect::DeleteAll();
  hit = Make();
  Frame(0.11);  // boundaries 0.035, 0.07, 0.105
  EXPECT_EQ(hit->ringsEmitted_, 3u);
  // Starting at three rings passes the check, and both boundaries then fire, so the total can go
  // beyond four.
  Frame(0.08);  // boundaries 0.14, 0.175
  EXPECT_EQ(hit->ringsEmitted_, 5u);
}

// The handle is taken before the frames run, because the effect leaves the table at 0.35 s and the
// pointer must not be used after that. Scale 0 checks that no size turns into NaN.
TEST_F(ThrustHit, EndsAtThirtyFiveHundredthsEvenWithScaleZero) {
  for (float scale : {1.0f, 0.0f}) {
    CEffect::DeleteAll();
    EffectHandle h = Make(scale)->Handle();
    Frame(0.34);
    EXPECT_TRUE(Listed(h));
    Frame(0.01);
    EXPECT_FALSE(Listed(h));
    EXPECT_EQ(CountPieces([](const CBillboard& b) { return std::isnan(b.current_.size[0]); }), 0u);
  }
}

TEST_F(ThrustHit, TheBlueVariantRecoloursTheRingQuads) {
  Make(1, true);
  // 0.04 s crosses just the first ring boundary, at 0.035, so one quad is expected.
  Frame(0.04);
  EXPECT_EQ(CountColored(3, 0x646464C8), 1u);
  CEffect::DeleteAll();
  Make(1, false);
  Frame(0.04);
  EXPECT_EQ(CountColored(3, 0x64C89664), 1u);
}

TEST_F(ThrustHit, Number309AimsFromTheOriginAtTheTarget) {
  efEffect::CompositionCall call;
  call.origin = D3DXVECTOR3(0, 0, 0);
  call.target = D3DXVECTOR3(0, 0, 5);
  call.scale = 2;
  ASSERT_TRUE(RunComposition(309, call));
  ASSERT_EQ(CountEffects<CHitThrust2>(), 1u);
  for (size_t i = 0; i < CEffect::TableCount(); ++i)
    if (auto* hit = dynamic_cast<CHitThrust2*>(CEffect::At(i))) {
      // The direction is the normalised step from origin to target: (0, 0, 5) becomes (0, 0, 1).
      EXPECT_NEAR(hit->direction_.x, 0, 1e-6f);
      EXPECT_NEAR(hit->direction_.z, 1, 1e-6f);
      EXPECT_FLOAT_EQ(hit->scale_, 1);
    }
  // The whole list is compared, so the order of the sounds counts as well.
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef704", "ef044"}));
}

TEST_F(ThrustHit, SparksAreTwentyFourDelayedWhiteBalls) {
  efEffect::SpawnThrustSparks(D3DXVECTOR3(0, 0, 0), 1);
  // Alpha is masked out, so white of any opacity matches; the age range allows start delays of 0
  // up to just under 0.2 s.
  EXPECT_EQ(CountPieces([](const CBillboard& b) {
              return (b.base_.color & 0xFFFFFF) == 0xFFFFFF && b.age_ <= 0 && b.age_ > -0.2;
            }),
            24u);
}

}  // namespace
