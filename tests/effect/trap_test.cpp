// The trap marker: its emitters' firing counts over long frames, and hiding.

#include "effect/Trap.h"

#include "tests/effect/BattleEffectFixture.h"

namespace {

using efEffect::CTrap;

class TrapMarker : public BattleEffectTest {};

// One row per emitter: blend and colour together identify its pieces, and the last field is the
// number expected between ages 0.1 and 0.4.
struct Emitter {
  const char* name;
  int32_t blend;
  D3DCOLOR color;
  size_t fromTenthToFourTenths;
};

TEST_F(TrapMarker, ALongFrameFiresEachEmitterOncePerPeriodPassed) {
  const Emitter emitters[] = {
      {"shadow square, 0.2 s", 1, 0x5E000000, 2}, {"glyph, 0.1 s", 3, 0x3C643296, 3},
      {"wave, 0.9 s", 3, 0x8C643296, 0},          {"streak, 0.1 s", 3, 0x78643296, 3},
      {"glow ball, 0.1 s", 3, 0x5D643296, 3},
  };
  auto* trap = new CTrap(2.5f, D3DXVECTOR3(1, 0, 2));
  // The boundary at the starting age itself is not fired again, while the one at the end is. From
  // 0.1 to 0.4 a 0.1 s emitter fires at 0.2, 0.3 and 0.4, and the 0.2 s one at 0.2 and 0.4.
  SetAge(trap, 0.1);
  Frame(0.3);
  EXPECT_DOUBLE_EQ(trap->age_, 0.4);
  for (const Emitter& e : emitters)
    EXPECT_EQ(CountColored(e.blend, e.color), e.fromTenthToFourTenths) << e.name;
  // 2 + 3 + 0 + 3 + 3 = 11, so nothing outside the five rows was made.
  EXPECT_EQ(CountAll(), 11u);
}

TEST_F(TrapMarker, PiecesScaleWithTheSizeAndSitAtTheCentre) {
  auto* trap = new CTrap(2.0f, D3DXVECTOR3(1, 0, 2));
  SetAge(trap, 0);
  Frame(0.9);
  size_t checked = 0;
  // Used only to visit the pieces, so the predicate returns false and the count is ignored. The
  // checked counter proves that the four squares, at 0.2, 0.4, 0.6 and 0.8, and the wave at 0.9
  // were really met.
  CountPieces([&](const CBillboard& b) {
    if (b.base_.color == 0x5E000000) {
      EXPECT_FLOAT_EQ(b.base_.size[0], 2.4f);
      EXPECT_FLOAT_EQ(b.base_.position[0], 1);
      EXPECT_FLOAT_EQ(b.base_.position[2], 2);
      ++checked;
    }
    if (b.base_.color == 0x8C643296) {
      EXPECT_FLOAT_EQ(b.base_.size[0], 0);
      EXPECT_FLOAT_EQ(b.channels_[kChSize].p1[0], 2.4f);
      EXPECT_DOUBLE_EQ(b.life_, 2.4);
      ++checked;
    }
    return false;
  });
  EXPECT_EQ(checked, 4u + 1u);
}

TEST_F(TrapMarker, AHiddenMarkerKeepsItsAgeAndResumesOnTheNextBoundary) {
  auto* trap = new CTrap(2.5f, D3DXVECTOR3(0, 0, 0));
  EffectHandle handle = trap->Handle();
  EXPECT_FALSE(trap->SetEnable(false, 7));
  for (int i = 0; i < 200; ++i) Frame(EffectRecorder::kStep);
  ASSERT_TRUE(Listed(handle));
  EXPECT_EQ(CountAll(), 0u);
  double hiddenAge = trap->age_;
  // The first frame does not advance a new effect, so 200 frames give 199 steps, or 3.109375 s.
  EXPECT_NEAR(hiddenAge, 199 * EffectRecorder::kStep, 1e-12);
  EXPECT_TRUE(trap->SetEnable(true, 0));
  Frame(0.05);  // 3.109375 → 3.159375: no 0.1 s boundary passed
  EXPECT_EQ(CountAll(), 0u);
  // The age goes on to 3.209375. The boundaries that passed while hidden are not made up: one
  // piece per emitter appears, not a backlog.
  Frame(0.05);  // passes 3.2: the 0.1 s and 0.2 s emitters fire
  EXPECT_EQ(CountColored(3, 0x3C643296), 1u);
  EXPECT_EQ(CountColored(1, 0x5E000000), 1u);
}

TEST_F(TrapMarker, ItNeverEndsByItselfAndItsPiecesStayBounded) {
  auto* trap = new CTrap(2.5f, D3DXVECTOR3(0, 0, 0));
  EffectHandle handle = trap->Handle();
  size_t most = 0;
  // Ten seconds is several times the longest piece life of 2.4 s, so the number of pieces has
  // levelled off by then.
  for (int i = 0; i < 64 * 10; ++i) {
    Frame(EffectRecorder::kStep);
    most = std::max(most, CountAll());
  }
  EXPECT_TRUE(Listed(handle));
  // Each emitter's pieces outlive it by at most their life: a fixed ceiling.
  EXPECT_LE(most, size_t(0.5 / 0.2 + 0.5 / 0.1 + 2.4 / 0.9 + 1 + 1.2 / 0.1 + 1.4 / 0.1 + 10));
  CEffect::DeleteLive(handle);
  EXPECT_FALSE(Listed(handle));
  // Pieces already made outlive the deleted marker; three seconds is enough for the 2.4 s waves to
  // run out.
  for (int i = 0; i < 64 * 3; ++i) Frame(EffectRecorder::kStep);
  EXPECT_EQ(CountAll(), 0u);
}

}  // namespace
