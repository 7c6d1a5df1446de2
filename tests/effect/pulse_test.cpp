// The hot-spot pulse: emitter counts over long frames, mode colours, the
// change burst and the rim smoke.

#include "effect/Pulse.h"

#include "tests/effect/BattleEffectFixture.h"

namespace {

using efEffect::CPulse;

class HotSpotPulse : public BattleEffectTest {
 protected:
  /// Glow balls of the change bursts: 60 per burst, told apart by their start colour.
  static size_t BurstBalls(D3DCOLOR color) {
    D3DCOLOR start = (color & 0xFFFFFF) | (uint32_t(0.6 * double(color >> 24)) << 24);
    return CountPieces([&](const CBillboard& b) {
      return b.base_.color == start && b.life_ == 0.7 && !dynamic_cast<const CPrimitive*>(&b);
    });
  }
};

TEST_F(HotSpotPulse, ALongFrameFiresEachEmitterOncePerPeriodPassed) {
  auto* pulse = new CPulse(D3DXVECTOR3(0, 0, 0), 7, 2.5f);
  SetAge(pulse, 0.1);
  Frame(0.3);
  // Shadow discs (0.2 s): black with alpha 120 for an opaque mode colour.
  EXPECT_EQ(CountColored(1, 0x78000000), 2u);
  // Turning rings (0.1 s), streaks (0.1 s): alpha 0.6 × 255.
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.base_.color == 0x991E30FF && b.life_ == 0.5; }),
            3u);
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.base_.color == 0x991E30FF && b.life_ == 1.2; }),
            3u);
  // Glow balls (0.1 s): 0.6 × floor(255 × 255 / 255).
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.life_ == 1.4; }), 3u);
  // Expanding waves (0.9 s): none; light walls (0.2 s): two models.
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.life_ == 2.4; }), 0u);
  EXPECT_EQ(CountModels(), 2u);
  EXPECT_EQ(Played("ef70z2"), 0u);
}

TEST_F(HotSpotPulse, ModesOtherThanSevenAndEightAreGrey) {
  const struct {
    int32_t mode;
    D3DCOLOR color;
  } cases[] = {{7, 0xFF1E30FF}, {8, 0xFFDC2014}, {0, 0xA0808080}, {-1, 0xA0808080}, {5, 0xA0808080}};
  for (auto& c : cases) EXPECT_EQ(efEffect::PulseModeColor(c.mode), c.color) << c.mode;
  // Grey: the shadow disc's alpha is 120 × 160 / 255 = 75.
  auto* pulse = new CPulse(D3DXVECTOR3(0, 0, 0), 0, 2.5f);
  SetAge(pulse, 0);
  Frame(0.2);
  EXPECT_EQ(CountColored(1, 0x4B000000), 1u);
}

TEST_F(HotSpotPulse, AModeChangeBurstsTheOldColourThenTheNewOneHalfASecondLater) {
  auto* pulse = new CPulse(D3DXVECTOR3(0, 0, 0), 7, 2.5f);
  for (int i = 0; i < 3; ++i) Frame(EffectRecorder::kStep);
  EXPECT_EQ(BurstBalls(0xFF1E30FF) + BurstBalls(0xFFDC2014), 0u);
  pulse->SetMode(8);
  Frame(EffectRecorder::kStep);
  EXPECT_EQ(BurstBalls(0xFF1E30FF), 60u);
  EXPECT_EQ(BurstBalls(0xFFDC2014), 60u);
  EXPECT_EQ(Played("ef70z2"), 1u);
  // Both run their sixty steps 0.01 s apart; the new colour's wait 0.5 s longer.
  double lastOld = 0, lastNew = 0;
  CountPieces([&](const CBillboard& b) {
    if (b.base_.color == 0x991E30FF && b.life_ == 0.7) lastOld = std::min(lastOld, b.age_);
    if (b.base_.color == 0x99DC2014 && b.life_ == 0.7) lastNew = std::min(lastNew, b.age_);
    return false;
  });
  EXPECT_NEAR(lastOld - lastNew, 0.5, 1e-9);
  EXPECT_LE(lastOld, -0.59 + EffectRecorder::kStep);
  Frame(EffectRecorder::kStep);
  EXPECT_EQ(Played("ef70z2"), 1u);
}

TEST_F(HotSpotPulse, OnlyTheLastPairOfModeCallsBetweenUpdatesCounts) {
  auto* pulse = new CPulse(D3DXVECTOR3(0, 0, 0), 7, 2.5f);
  Frame(EffectRecorder::kStep);
  pulse->SetMode(7);
  pulse->SetMode(7);
  Frame(EffectRecorder::kStep);
  EXPECT_EQ(Played("ef70z2"), 0u);
  pulse->SetMode(8);
  pulse->SetMode(7);
  Frame(EffectRecorder::kStep);
  EXPECT_EQ(Played("ef70z2"), 1u);
  EXPECT_EQ(BurstBalls(0xFFDC2014), 60u);  // from red
  EXPECT_EQ(BurstBalls(0xFF1E30FF), 60u);  // back to blue
  EXPECT_EQ(pulse->previousMode_, 7);
}

TEST_F(HotSpotPulse, RimSmokeOnlyWhileEnabled) {
  auto* pulse = new CPulse(D3DXVECTOR3(0, 0, 0), 8, 2.5f);
  SetAge(pulse, 0);
  Frame(0.25);
  auto smoke = [] {
    return CountPieces([](const CBillboard& b) { return b.blend_ == 1 && b.life_ == 1.0; });
  };
  EXPECT_EQ(smoke(), 0u);
  EXPECT_TRUE(pulse->SetEnable(true, 99));
  Frame(0.04);  // 0.29: no boundary yet
  EXPECT_EQ(smoke(), 0u);
  Frame(0.02);  // passes 0.3
  EXPECT_EQ(smoke(), 20u);
  EXPECT_EQ(CountColored(1, 0x82643296), 10u);
  EXPECT_EQ(CountColored(1, 0x82000000), 10u);
}

TEST_F(HotSpotPulse, DeletedThroughItsHandleItStaysGoneAfterTheTableIsCleared) {
  auto* pulse = new CPulse(D3DXVECTOR3(0, 0, 0), 7, 2.5f);
  EffectHandle handle = pulse->Handle();
  Frame(EffectRecorder::kStep);
  CEffect::DeleteAll();
  EXPECT_FALSE(Listed(handle));
  new CPulse(D3DXVECTOR3(0, 0, 0), 8, 2.5f);  // may take the same slot
  CEffect::DeleteLive(handle);                // must not delete the newcomer
  EXPECT_EQ(CountEffects<CPulse>(), 1u);
}

}  // namespace
