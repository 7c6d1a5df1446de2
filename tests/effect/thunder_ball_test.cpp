/*
 * Checks how a thunder ball throws lightning bolts as it ages: how many, how far they reach and
 * with which sparks. The ball is stepped with frames of chosen length, and the bolts it leaves in
 * the effect table are collected and measured from the ball's centre. Long frames must make up
 * their ticks one bolt at a time, and a ball whose time is up must drop the rest. The composition
 * numbers are then checked for the values they hand to the ball.
 */
#include "effect/ThunderBall.h"

#include <gtest/gtest.h>

#include <cmath>

#include "effect/CompositionTable.h"
#include "effect/Lightning.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"

namespace {

class ThunderBall : public BattleEffectTest {
 protected:
  // Lists the bolts in table order; the tests below rely on this being the order of throwing. The
  // table keeps ownership, so the pointers are good only until the next frame or deletion.
  static std::vector<CLightningVolt*> Volts() {
    std::vector<CLightningVolt*> out;
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (auto* v = dynamic_cast<CLightningVolt*>(CEffect::At(i))) out.push_back(v);
    return out;
  }
};

TEST_F(ThunderBall, HalfASecondThrowsSeventeenBoltsWithTwoSparksEach) {
  auto* ball = new CThunderBall({0, 0, 0}, true, 0.5, 18, 1.0f);
  EffectHandle h = ball->Handle();
  int frames = RunUntilGone(h);
  EXPECT_GT(frames, 0);
  // The bolts live 0.7 s, longer than the ball's half second, so the first ones can still be
  // counted after it has gone.
  auto volts = Volts();
  EXPECT_EQ(volts.size(), 17u);
  EXPECT_EQ(CountColored(3, 0xFF6464C8), 34u);
  for (CLightningVolt* v : volts) {
    EXPECT_TRUE(v->pointedEnds_);
    EXPECT_FALSE(v->depthTest_);
    EXPECT_GE(v->segments_, 5);
    EXPECT_LE(v->segments_, 8);
    EXPECT_EQ(v->last_, v->segments_);
    // The life comes from a float, and 0.7f widened to double differs from 0.7, so the cast is
    // needed for exact equality.
    EXPECT_EQ(v->life_, double(0.7f));
    EXPECT_EQ(v->start_, D3DXVECTOR3(0, 0, 0));
  }
  // The bolts reach further as the ball ages (unit 1, size 18).
  D3DXVECTOR3 first = volts.front()->end_, late = volts.back()->end_;
  EXPECT_LT(D3DXVec3Length(&first), D3DXVec3Length(&late));
  EXPECT_LE(D3DXVec3Length(&late), 18.0f * 1.0001f * 1.2f);
}

TEST_F(ThunderBall, ALongFrameThrowsOneBoltPerTickAndTheFirstFrameReachesNothing) {
  auto* ball = new CThunderBall({1, 2, 3}, false, 2.0, 18, 1.0f);
  Frame(0);
  SetAge(ball, 0);
  Frame(0.0451);  // three ticks, all progressing from the start of the frame at age 0
  auto volts = Volts();
  ASSERT_EQ(volts.size(), 3u);
  EXPECT_EQ(ball->boltsThrown_, 3);
  D3DXVECTOR3 d0 = volts[0]->end_ - D3DXVECTOR3(1, 2, 3);
  EXPECT_NEAR(D3DXVec3Length(&d0), 0, 1e-5) << "progress 0 at the frame's start";
  for (int i = 1; i < 3; ++i) {
    D3DXVECTOR3 d = volts[i]->end_ - D3DXVECTOR3(1, 2, 3);
    // The reach grows with the fourth root of the progress, fast at first: 18 * 0.03^0.25 is about
    // 7.49 and 18 * 0.06^0.25 about 8.91.
    float expected = 18 * std::pow(float(0.03 * i / 1.0), 0.25f);
    EXPECT_NEAR(D3DXVec3Length(&d), expected, 1e-3) << i;
  }
  EXPECT_EQ(CountColored(3, 0xFFC86432), 6u) << "red sparks without blue";
}

TEST_F(ThunderBall, AVeryShortBallEndsAfterOneBolt) {
  auto* ball = new CThunderBall({0, 0, 0}, true, 0.01, 18, 1.0f);
  EffectHandle h = ball->Handle();
  // The empty frame takes up the ball's first one, so that the next step counts in full.
  Frame(0);
  Frame(0.05);  // several ticks; the later ones are dropped
  EXPECT_FALSE(Listed(h));
  EXPECT_EQ(Volts().size(), 1u);
}

TEST_F(ThunderBall, Numbers64And65MakeABlueBallAndItsSound) {
  for (int32_t number : {64, 65}) {
    CEffect::DeleteAll();
    efEffect::CompositionCall call;
    call.target = D3DXVECTOR3(4, 0, 2);
    call.scale = 10;
    ASSERT_TRUE(RunComposition(number, call));
    CThunderBall* ball = nullptr;
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (auto* b = dynamic_cast<CThunderBall*>(CEffect::At(i))) ball = b;
    ASSERT_NE(ball, nullptr);
    EXPECT_TRUE(ball->blue_);
    EXPECT_EQ(ball->duration_, 0.5);
    EXPECT_FLOAT_EQ(ball->size_, 18.0f);
    EXPECT_FLOAT_EQ(ball->unit_, 1.0f);
    EXPECT_FLOAT_EQ(ball->widthFactor_, 0.7f);
    EXPECT_EQ(ball->centre_, call.target);
  }
  // Deleting the effects does not clear the recorded sounds, so the two runs add up to 2.
  EXPECT_EQ(Played("ef153"), 2u);
}

}  // namespace
