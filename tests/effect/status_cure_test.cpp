// The status cure and the shared hit bursts.

#include "effect/CompositionTable.h"
#include "effect/StatusCure.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"

namespace {

using efEffect::CCureBadStatus;

class StatusCure : public BattleEffectTest {};

// The tick period is 0.4 / 17 s, so a frame of 3.5 periods crosses three ticks and stops half a
// period clear of the fourth, where rounding cannot change the count. Three pairs make six pieces.
TEST_F(StatusCure, NarrowModeEmitsOnePairPerTickUntilSevenSeventeenths) {
  auto* cure = new CCureBadStatus(1, D3DXVECTOR3(0, 0, 0), 1.0f);  // exactly 1: narrow
  EffectHandle handle = cure->Handle();
  EXPECT_EQ(Played("ef109"), 1u);
  SetAge(cure, 0);
  Frame(0.4 / 17 * 3.5);  // three ticks
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return dynamic_cast<const CBBAfter*>(&b) != nullptr; }),
            6u);
  Frame(1.0);
  EXPECT_FALSE(Listed(handle));
}

// The same three ticks as in narrow mode now give 18 / 3 = 6 pieces per tick instead of 2.
TEST_F(StatusCure, WideModeEmitsThreeTimesAsMany) {
  auto* cure = new CCureBadStatus(1, D3DXVECTOR3(0, 0, 0), 4.0f);
  SetAge(cure, 0);
  Frame(0.4 / 17 * 3.5);
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return dynamic_cast<const CBBAfter*>(&b) != nullptr; }),
            18u);
}

TEST_F(StatusCure, Number118RainsSixtyStreaksThenCuresLate) {
  efEffect::CompositionCall call;
  call.scale = 6;
  ASSERT_TRUE(RunComposition(118, call));
  EXPECT_EQ(CountColored(3, 0x786464C8), 60u);
  CCureBadStatus* cure = nullptr;
  for (size_t i = 0; i < CEffect::TableCount(); ++i)
    if (auto* c = dynamic_cast<CCureBadStatus*>(CEffect::At(i))) cure = c;
  ASSERT_NE(cure, nullptr);
  // A negative age is a start delay: the cure waits 0.6 s while the sixty streaks are already
  // there.
  EXPECT_DOUBLE_EQ(cure->age_, -0.6);
  EXPECT_FLOAT_EQ(cure->size_, 1.0f);  // max(1, 6 / 12)
  EXPECT_FLOAT_EQ(cure->spread_, 6.0f);
}

// Size and fall use different limits. The size factor k is s held between 1.5 and 4.5, while the
// fall fits 7 - 10 * s with a floor of -33: s = 0.5 gives 2, although its k is already raised to
// 1.5.
TEST_F(StatusCure, HitSparksSizeClampsWhileTheirFallFollowsTheScale) {
  const struct {
    float s;
    float k;
    float gravity;
  } cases[] = {{0.5f, 1.5f, 2}, {2, 2, -13}, {4, 4, -33}, {10, 4.5f, -33}};
  for (auto& c : cases) {
    CEffect::DeleteAll();
    efEffect::SpawnHitSparks(D3DXVECTOR3(0, 0, 0), c.s);
    // The checks run inside the predicate, which accepts all pieces, so the count of 16 also
    // proves that they ran.
    size_t n = CountPieces([&](const CBillboard& b) {
      EXPECT_FLOAT_EQ(b.channels_[kChPosition].p2[1], c.gravity) << c.s;
      EXPECT_GE(b.base_.size[0], 0.05f * c.k - 1e-6f) << c.s;
      EXPECT_LE(b.base_.size[0], 0.12f * c.k + 1e-6f) << c.s;
      return true;
    });
    EXPECT_EQ(n, 16u);
  }
}

TEST_F(StatusCure, TheFlashHitUsesGOfOneBelowKOne) {
  const struct {
    float k;
    float g;
  } cases[] = {{0.5f, 1}, {1, 1}, {2, 1.3f}};
  for (auto& c : cases) {
    CEffect::DeleteAll();
    efEffect::SpawnFlashHit(D3DXVECTOR3(0, 0, 0), 0x8C5A5AE6, 2, 0.3f, 0xC85A5AE6, c.k, 0.1);
    EXPECT_EQ(CountAll(), 6u);
    size_t star = CountPieces([&](const CBillboard& b) {
      // Picks out the star by exact float equality, so the product must be formed as in the
      // spawner. For k = 0.5 the target is 2.4 by 1.2, because g stays at 1 while k shrinks the
      // other side.
      if (b.channels_[kChSize].p1[1] != 1.2f * 2 * c.k) return false;
      EXPECT_FLOAT_EQ(b.channels_[kChSize].p1[0], 1.2f * 2 * c.g);
      EXPECT_DOUBLE_EQ(b.age_, -0.1);
      return true;
    });
    EXPECT_EQ(star, 1u) << c.k;
    EXPECT_EQ(CountColored(3, 0x645A5AE6), 2u);  // the streaks at half alpha
  }
}

TEST_F(StatusCure, NeedleAndOrbBurstsMakeTheirCounts) {
  efEffect::SpawnNeedleBurst(D3DXVECTOR3(0, 0, 0), 0xC8C83232, 2, 0.15f, 0.6, 0);
  EXPECT_EQ(CountAll(), 12u);
  CEffect::DeleteAll();
  efEffect::SpawnOrbBurst(4, D3DXVECTOR3(0, 0, 0), 0x8C6464C8, 2, 0.15f, 0.6, 0.2);
  // The delay is 0.2 s plus a spread of up to 0.03 s, hence a range of ages.
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.age_ <= -0.2 && b.age_ >= -0.2 - 0.03; }), 4u);
}

}  // namespace
