// Skill hits: the slash's streaks, the spinning strike's bands and swirls,
// and the blood splash.

#include "effect/CompositionTable.h"
#include "effect/SkillHit.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"

namespace {

using efEffect::CIbukiSkill1;
using efEffect::CRotateHit;

class SkillHit : public BattleEffectTest {
 protected:
  static size_t Streaks() { return CountColored(3, 0x786464C8); }
};

// SetAge puts the slash at age 0, so both 0.1 s frames count from a known point. The test asks for
// it by handle because the object itself is gone after the second frame.
TEST_F(SkillHit, TheSlashMakesTwoStreaksInALongFrameAndEndsWithTheThird) {
  auto* slash = new CIbukiSkill1(D3DXVECTOR3(0, 0, 0), 70, -0.1f);
  EffectHandle handle = slash->Handle();
  SetAge(slash, 0);
  Frame(0.1);
  EXPECT_EQ(Streaks(), 2u);
  EXPECT_TRUE(Listed(handle));
  Frame(0.1);  // three ticks pass, but the third streak ends it
  EXPECT_EQ(Streaks(), 3u);
  EXPECT_FALSE(Listed(handle));
}

TEST_F(SkillHit, TheSpinningStrikeTurnsTwoBandsAndSwirlsForItsDuration) {
  auto* strike = new CRotateHit(D3DXVECTOR3(0, 0, 0), 0xC86464C8, 0.3, 12);
  EffectHandle handle = strike->Handle();
  ASSERT_EQ(CountModels(), 2u);
  float rates[2];
  int i = 0;
  CountModels([&](const CEffectModel& m) {
    // Nothing bounds i here; the ASSERT_EQ on two models above keeps the writes inside the array.
    rates[i++] = m.channels_[kMcAngle].p1[0];
    EXPECT_EQ(m.base_.colorA >> 24, 255u);
    // 50 is a quarter of the alpha passed in, 0xC8 or 200.
    EXPECT_EQ(m.base_.colorB >> 24, 50u);
    return true;
  });
  EXPECT_FLOAT_EQ(rates[0], -rates[1]);
  SetAge(strike, 0);
  // 0.3125 / 0.025 is 12.5, so twelve whole intervals fit with half a one to spare against
  // rounding, and the frame also outruns the 0.3 s duration.
  Frame(0.3125);
  EXPECT_FALSE(Listed(handle));
  // Swirls every 0.025 s: twelve by 0.3125 s, white with alpha 100..149.
  size_t swirls = CountPieces([](const CBillboard& b) {
    uint32_t a = b.base_.color >> 24;
    return (b.base_.color & 0xFFFFFF) == 0xFFFFFF && a >= 100 && a < 150;
  });
  EXPECT_EQ(swirls, 12u);
}

TEST_F(SkillHit, BloodDropsAppearOneAfterTheOtherFromAQuarterSecond) {
  efEffect::CompositionCall call;
  call.scale = 3;
  ASSERT_TRUE(RunComposition(116, call));
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return dynamic_cast<const CBBSprite*>(&b) != nullptr; }),
            25u);
  // The drop with index 23 waits 0.28 + 0.02 * 23 = 0.74 s, held as a negative age. Ages are
  // compared exactly, so this sum must give the very same double.
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.age_ == -(0.28 + 0.02 * 23); }), 1u);
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.age_ == 0 && b.base_.size[0] == 2.8f; }), 1u);
  EXPECT_EQ(Played("ef098") + Played("sb022") + Played("sb023"), 3u);
}

}  // namespace
