// Area healing: the crosses' count and peak alpha, the centre flash, the
// star rounds on their own clock.

#include "effect/AreaHealing.h"
#include "effect/CompositionTable.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"

namespace {

using efEffect::CAreaHealing;

class AreaHealing : public BattleEffectTest {
 protected:
  // Crosses and stars share the RGB 6464C8, so only the alpha byte of the start colour tells them
  // apart: 00 here, FF for stars.
  static size_t Crosses() {
    return CountPieces([](const CBillboard& b) { return b.base_.color == 0x006464C8; });
  }
  // The centre flash has this start colour too, so a test with a flash counts one more than its
  // star rounds give.
  static size_t Stars() {
    return CountPieces([](const CBillboard& b) { return b.base_.color == 0xFF6464C8; });
  }
};

TEST_F(AreaHealing, TheScaleGrowsWithTheRadiusBeyondThree) {
  const struct {
    float radius;
    float scale;
  } cases[] = {{1, 1.5f}, {3, 1.5f}, {9, 3}};
  for (auto& c : cases) {
    auto* area = new CAreaHealing(D3DXVECTOR3(0, 0, 0), c.radius, 4, 1.5f, 2);
    EXPECT_FLOAT_EQ(area->scale_, c.scale) << c.radius;
  }
  EXPECT_EQ(Played("ef071"), 1u);  // the guard holds the repeats back
}

TEST_F(AreaHealing, SetParamScalesThePeaksOfLaterCrosses) {
  auto* area = new CAreaHealing(D3DXVECTOR3(0, 0, 0), 3, 4, 1, 2);
  area->SetParam(100);
  // Marks the effect as already updated at age 0, so the next frame is a full 0.1 s step: 300 ×
  // 0.1 = 30 crosses.
  SetAge(area, 0);
  Frame(0.1);
  EXPECT_EQ(Crosses(), 30u);  // 300 a second
  // CountPieces serves as a visitor here: the lambda returns false and the count is dropped. With
  // a parameter of 100, peaks lie between 50 and 99 out of 255.
  CountPieces([](const CBillboard& b) {
    if (b.base_.color != 0x006464C8) return false;
    EXPECT_GE(b.channels_[kChAlpha].p1[0], 50.0f / 255 - 1e-6f);
    EXPECT_LE(b.channels_[kChAlpha].p1[0], 99.0f / 255 + 1e-6f);
    return false;
  });
  // The parameter is clamped to 0–255.
  area->SetParam(-40);
  EXPECT_EQ(area->alpha_, 0);
  area->SetParam(999);
  EXPECT_EQ(area->alpha_, 255);
}

TEST_F(AreaHealing, ALongFrameFromFourToSixTenthsMakesCrossesFlashAndFourRounds) {
  auto* area = new CAreaHealing(D3DXVECTOR3(0, 0, 0), 3, 4, 1, 2);
  // The handle is taken while the effect lives, because the area leaves the table in the second
  // frame.
  EffectHandle handle = area->Handle();
  SetAge(area, 0.4);
  Frame(0.2);
  EXPECT_EQ(Crosses(), 2u * 30u);  // the multiples of 1/150 s in (0.4, 0.6]
  EXPECT_EQ(Played("ef112"), 1u);
  EXPECT_EQ(area->roundsDone_, 4);
  EXPECT_EQ(Stars(), 1u + 8u);  // the flash and four rounds of two
  Frame(0.1);
  EXPECT_FALSE(Listed(handle));
  // Six rounds of two plus the flash; the stars outlive the effect that made them.
  EXPECT_EQ(Stars(), 1u + 12u);
}

TEST_F(AreaHealing, WithoutAFlashOnlyTheSmallSoundButStillTheStars) {
  auto* area = new CAreaHealing(D3DXVECTOR3(0, 0, 0), 3, 4, 1, 0);
  EffectHandle handle = area->Handle();
  // RunUntilGone answers -1 at its frame limit, so a positive result proves the effect ended.
  EXPECT_GT(RunUntilGone(handle), 0);
  EXPECT_EQ(Played("ef108"), 1u);
  EXPECT_EQ(Played("ef112"), 0u);
  EXPECT_EQ(Stars(), 12u);
}

TEST_F(AreaHealing, Number113UsesTheScaleAsRadiusAndTheExtentAsHeight) {
  efEffect::CompositionCall call;
  call.scale = 5;
  call.extent = 7;
  ASSERT_TRUE(RunComposition(113, call));
  auto* area = dynamic_cast<CAreaHealing*>(CEffect::At(CEffect::TableCount() - 1));
  ASSERT_NE(area, nullptr);
  EXPECT_FLOAT_EQ(area->radius_, 5);
  EXPECT_FLOAT_EQ(area->height_, 7);
  EXPECT_FLOAT_EQ(area->flashSize_, 6);
}

}  // namespace
