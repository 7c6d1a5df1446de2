// The magic circle: rings every 0.1 s for its duration, or on while held.

#include "effect/MagicSquare.h"
#include "tests/effect/BattleEffectFixture.h"

namespace {

using efEffect::CMagicSquare;

class MagicSquare : public BattleEffectTest {};

TEST_F(MagicSquare, RingsEveryTenthUntilTheDuration) {
  auto* square = new CMagicSquare(D3DXVECTOR3(0, 0, 0), 0x286464C8, -1, 1.0, 3);
  EffectHandle handle = square->Handle();
  SetAge(square, 0);
  Frame(0.45);
  EXPECT_EQ(CountColored(3, 0x286464C8), 4u);
  CountPieces([](const CBillboard& b) {
    EXPECT_FLOAT_EQ(b.base_.position[1], 0.3f);
    EXPECT_FLOAT_EQ(b.channels_[kChAngle].p1[0] - b.base_.angle, -0.2f);
    return false;
  });
  Frame(0.55);  // age 1.0: the duration is reached
  EXPECT_FALSE(Listed(handle));
}

TEST_F(MagicSquare, SetParamKeepsItTurningPastTheDurationUntilSetBack) {
  auto* square = new CMagicSquare(D3DXVECTOR3(0, 0, 0), 0x506464C8, 1, 0.5, 3);
  EffectHandle handle = square->Handle();
  square->SetParam(1);
  for (int i = 0; i < 64 * 2; ++i) Frame(EffectRecorder::kStep);
  EXPECT_TRUE(Listed(handle));
  EXPECT_GT(CountColored(3, 0x506464C8), 0u);
  square->SetParam(0);
  Frame(EffectRecorder::kStep);
  EXPECT_FALSE(Listed(handle));
}

}  // namespace
