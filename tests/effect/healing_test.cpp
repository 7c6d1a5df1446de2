// Healing, revival and stat-up effects: timelines, counters, the rainbow
// cycle and the healing opacity hook.

#include "effect/CompositionTable.h"
#include "effect/Healing.h"
#include "tests/effect/BattleEffectFixture.h"

namespace {

using efEffect::CUpper;

class Healing : public BattleEffectTest {
 protected:
  void SetUp() override {
    BattleEffectTest::SetUp();
    efEffect::RainbowIndex() = 0;
  }
  static size_t Needles() {
    return CountPieces([](const CBillboard& b) { return b.life_ == 0.3 && dynamic_cast<const CPrimitive*>(&b); });
  }
};

TEST_F(Healing, TheUpperMakesSixtyNeedlesAndBandsEveryTwentiethThenEnds) {
  auto* upper = new CUpper(D3DXVECTOR3(0, 0, 0), 0xC8C85032, 3, 2);
  EffectHandle handle = upper->Handle();
  EXPECT_EQ(Played("ef064") + Played("ef109") + Played("ef802"), 3u);
  int frames = RunUntilGone(handle);
  EXPECT_EQ(Needles(), 60u);
  // Needles every 0.005 s: the sixtieth at 0.3 s (frame 1 + 20 of 1/64 s).
  EXPECT_EQ(frames, 1 + 20);
  // Bands at 0.05 .. 0.3 s, each 0.3 s long: those of 0.05 s are gone by then.
  EXPECT_GE(CountModels(), 5u);
  EXPECT_LE(CountModels(), 6u);
}

TEST_F(Healing, ALongFrameNeverPassesTheNeedleTotal) {
  auto* upper = new CUpper(D3DXVECTOR3(0, 0, 0), 0xC8C85032, 3, 2);
  EffectHandle handle = upper->Handle();
  SetAge(upper, 0);
  Frame(2.0);
  EXPECT_FALSE(Listed(handle));
  EXPECT_EQ(Needles(), 60u);
}

TEST_F(Healing, TheBandColourIsTheColourWithFourFifthsOfItsAlpha) {
  auto* upper = new CUpper(D3DXVECTOR3(0, 0, 0), 0xC8C85032, 3, 2);
  SetAge(upper, 0);
  Frame(0.05);
  ASSERT_EQ(CountModels(), 1u);
  CountModels([](const CEffectModel& m) {
    EXPECT_EQ(m.base_.colorB, 0xA0C85032u);
    EXPECT_EQ(m.base_.colorA >> 24, 0u);  // the top edge is transparent
    EXPECT_EQ(m.layer_, 3);
    return true;
  });
}

TEST_F(Healing, RainbowUppersContinueTheCycleWhereThePreviousOneStopped) {
  const D3DCOLOR rainbow[7] = {0xC83232, 0xC86432, 0x969632, 0x32C832, 0x5FBEFF, 0x3232C8, 0x643296};
  auto* first = new CUpper(D3DXVECTOR3(0, 0, 0), 0xC8000000, 3, 2);
  SetAge(first, 0);
  Frame(0.005);  // one needle
  EXPECT_EQ(efEffect::RainbowIndex(), 1);
  EXPECT_EQ(CountPieces([&](const CBillboard& b) { return (b.base_.color & 0xFFFFFF) == rainbow[0]; }), 1u);
  auto* second = new CUpper(D3DXVECTOR3(0, 0, 0), 0xC8000000, 3, 2);
  SetAge(first, 0.006);
  SetAge(second, 0.001);
  Frame(0.005);  // one needle each, the second taking the next colour
  EXPECT_EQ(efEffect::RainbowIndex(), 3);
  EXPECT_EQ(CountPieces([&](const CBillboard& b) { return (b.base_.color & 0xFFFFFF) == rainbow[2]; }), 1u);
  CEffect::DeleteAll();
  // Number 305 draws on layer 1: no rainbow, its own black.
  efEffect::CompositionCall call;
  call.scale = 2;
  efEffect::RunComposition(305, call);
  ASSERT_EQ(CountEffects<CUpper>(), 1u);
  for (int i = 0; i < 32; ++i) Frame(EffectRecorder::kStep);
  EXPECT_EQ(efEffect::RainbowIndex(), 3);
}

TEST_F(Healing, UpperNumbersUseTheirColoursAndLayers) {
  const struct {
    int32_t number;
    D3DCOLOR color;
    int32_t layer;
  } cases[] = {{74, 0xC8C85032, 3}, {75, 0xC8C85032, 3}, {76, 0xC8C83232, 3}, {77, 0xC8C83232, 3},
               {78, 0xC8643296, 3}, {79, 0xC8643296, 3}, {80, 0xC83232C8, 3}, {81, 0xC83232C8, 3},
               {82, 0xC8FFFFFF, 3}, {83, 0xC8FFFFFF, 3}, {304, 0xC8000000, 3}, {305, 0xC8000000, 1}};
  for (auto& c : cases) {
    efEffect::CompositionCall call;
    call.scale = 4;
    call.target = D3DXVECTOR3(1, 2, 3);
    ASSERT_TRUE(efEffect::RunComposition(c.number, call)) << c.number;
    CUpper* made = nullptr;
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (auto* u = dynamic_cast<CUpper*>(CEffect::At(i))) made = u;
    ASSERT_NE(made, nullptr) << c.number;
    EXPECT_EQ(made->color_, c.color) << c.number;
    EXPECT_EQ(made->layer_, c.layer) << c.number;
    EXPECT_FLOAT_EQ(made->size_, 4) << c.number;
    EXPECT_FLOAT_EQ(made->position_.y, 2) << c.number;
    CEffect::DeleteAll();
  }
}

TEST_F(Healing, TheSparkleMakesTwoNeedlesAndSixLiftingSparks) {
  efEffect::SpawnUpperSparkle(D3DXVECTOR3(0, 0, 0), 2);
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.life_ == 0.4; }), 2u);
  EXPECT_EQ(CountColored(3, 0x3C643296), 3u);
  EXPECT_EQ(CountColored(3, 0x5A3232C8), 3u);
}

}  // namespace
