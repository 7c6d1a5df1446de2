// The magic circle: rings every 0.1 s for its duration, or on while held.

#include <cmath>

#include "effect/MagicSquare.h"
#include "tests/effect/BattleEffectFixture.h"

namespace {

using efEffect::CCombo;
using efEffect::CGlaciation;
using efEffect::CMagicSquare;

class MagicSquare : public BattleEffectTest {};

TEST_F(MagicSquare, RingsEveryTenthUntilTheDuration) {
  auto* square = new CMagicSquare(D3DXVECTOR3(0, 0, 0), 0x286464C8, -1, 1.0, 3);
  EffectHandle handle = square->Handle();
  // With the age set to 0, the next Frame counts in full instead of only marking the effect as
  // running.
  SetAge(square, 0);
  Frame(0.45);
  // Rings come at 0.1, 0.2, 0.3 and 0.4; there is none at age 0.
  EXPECT_EQ(CountColored(3, 0x286464C8), 4u);
  // CountPieces serves as a loop here: the lambda checks each piece and its count is ignored. The
  // turn of -0.2 has the sign of the -1 passed to the constructor.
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
  // 128 steps of 1/64 s make two seconds, four times the duration of 0.5.
  for (int i = 0; i < 64 * 2; ++i) Frame(EffectRecorder::kStep);
  EXPECT_TRUE(Listed(handle));
  EXPECT_GT(CountColored(3, 0x506464C8), 0u);
  // The age is already past the duration, so releasing the hold ends the circle on the very next
  // frame.
  square->SetParam(0);
  Frame(EffectRecorder::kStep);
  EXPECT_FALSE(Listed(handle));
}

// ---- the combo ----

struct RingTimes {
  double age;
  // Both counts are running totals reached by that age, not the rings added in that step.
  uint32_t first;
  uint32_t second;
};

TEST_F(MagicSquare, TheComboRingsComeOnTheirTimesAndItEndsAtTheFourthFirstRing) {
  auto* combo = new CCombo(D3DXVECTOR3(0, 0, 0), 0x64C85050, 0x78C83232, true, 3, 2);
  EffectHandle handle = combo->Handle();
  EXPECT_EQ(Played("ef802"), 1u);
  EXPECT_EQ(CountColored(3, 0xFFC85050), 1u);  // the opaque ground flash
  SetAge(combo, 0);
  // First rings fall on multiples of 0.1 and second rings on multiples of 0.07. The second kind
  // stops at three: 0.28 has passed by the 0.3 row, yet the total stays at 3.
  const RingTimes steps[] = {{0.06, 0, 0}, {0.07, 0, 1}, {0.1, 1, 1}, {0.14, 1, 2},
                             {0.2, 2, 2},  {0.21, 2, 3}, {0.3, 3, 3}, {0.39, 3, 3}};
  double age = 0;
  for (const RingTimes& t : steps) {
    // Frame takes a time difference, so the age reached so far is subtracted. The extra 1e-9 puts
    // the age just past each mark, where rounding could otherwise leave it just short.
    Frame(t.age - age + 1e-9);
    age = t.age + 1e-9;
    EXPECT_EQ(combo->firstRings_, t.first) << t.age;
    EXPECT_EQ(combo->secondRings_, t.second) << t.age;
  }
  EXPECT_TRUE(Listed(handle));
  Frame(0.4 - age + 1e-9);
  EXPECT_FALSE(Listed(handle));
  // Each first ring brings a band and each second ring one: seven models made, none lost.
  EXPECT_LE(CountModels(), 7u);
}

TEST_F(MagicSquare, ALongFrameGivesTheComboFourFirstAndThreeSecondRingsAtMost) {
  auto* combo = new CCombo(D3DXVECTOR3(0, 0, 0), 0x64C85050, 0x78C83232, false, 3, 2);
  EffectHandle handle = combo->Handle();
  EXPECT_EQ(Played("ef802"), 0u);
  SetAge(combo, 0);
  uint32_t first = 0, second = 0;
  CountModels([&](const CEffectModel&) { return true; });
  // Three seconds would hold thirty first rings at 0.1 s spacing, so this shows that the limits of
  // four and three also hold inside a single update. The needles have no such limit.
  Frame(3.0);
  EXPECT_FALSE(Listed(handle));
  // A band's rect[2] tells its origin: 3 for a first ring, another value for a second one.
  CountModels([&](const CEffectModel& m) {
    (m.base_.rect[2] == 3 ? first : second) += 1;
    return true;
  });
  EXPECT_EQ(first, 4u);
  EXPECT_EQ(second, 3u);
  // Needles every 0.02 s: 150 in three seconds, all made in that one frame.
  EXPECT_EQ(CountPieces(
                [](const CBillboard& b) { return (b.base_.color & 0xFFFFFF) == 0xC83232 && b.life_ < 0.35; }),
            150u);
}

// ---- the glaciation ----

TEST_F(MagicSquare, TheCrystalDirectionsAreFilledByTheFirstGlaciation) {
  auto* ice = new CGlaciation(D3DXVECTOR3(0, 0, 0), 0.9f);
  ASSERT_TRUE(CGlaciation::DirectionsFilled());
  const D3DXVECTOR3* d = CGlaciation::Directions();
  EXPECT_FLOAT_EQ(d[0].y, 1);
  for (int i = 0; i < 25; ++i) EXPECT_NEAR(D3DXVec3Length(&d[i]), 1, 1e-5) << i;
  // The angle is 3 * pi / 8, so crystal 1 rises 67.5 degrees above the ground.
  EXPECT_NEAR(d[1].y, std::sin(1.1780972f), 1e-6);
  EXPECT_NEAR(d[24].y, 0, 1e-6);
  // 0.34906587 is pi / 9, a heading of 20 degrees.
  EXPECT_NEAR(std::atan2(d[19].z, d[19].x), 0.34906587f, 1e-5);  // the first horizontal one
  (void)ice;
}

TEST_F(MagicSquare, GlaciationMakesTwentyFiveCrystalsThatShatterTogether) {
  auto* ice = new CGlaciation(D3DXVECTOR3(0, 0, 0), 0.9f);
  EffectHandle handle = ice->Handle();
  EXPECT_EQ(Played("ef376"), 1u);
  EXPECT_EQ(Played("ef051"), 1u);
  SetAge(ice, 0);
  Frame(0.1);  // a long frame: ten crystals at once
  EXPECT_EQ(ice->crystals_, 10u);
  Frame(0.2);
  // One crystal comes per 0.01 s, so age 0.3 would allow thirty, but the count stops at 25.
  EXPECT_EQ(ice->crystals_, 25u);
  EXPECT_EQ(CountModels(), 25u);
  EXPECT_TRUE(Listed(handle));
  // The limit of 20 steps, about 0.31 s, makes a glaciation that never ends fail the test instead
  // of hanging it.
  for (int i = 0; i < 20 && Listed(handle); ++i) Frame(EffectRecorder::kStep);
  EXPECT_FALSE(Listed(handle));
  EXPECT_EQ(Played("ef095"), 1u);
  EXPECT_EQ(Played("ef806"), 1u);
  // Every crystal shatters into triangles and sparks (those made in the long
  // frames took their first, empty step one frame later).
  for (int i = 0; i < 16; ++i) Frame(EffectRecorder::kStep);
  EXPECT_EQ(CountModels(), 0u);
  // More than 25 triangles means more than one per crystal on average.
  EXPECT_GT(CountPieces([](const CBillboard& b) { return dynamic_cast<const CTriangle*>(&b) != nullptr; }),
            25u);
  EXPECT_GE(CountPieces([](const CBillboard& b) { return dynamic_cast<const CBBAfter*>(&b) != nullptr; }),
            1u);
}

TEST_F(MagicSquare, GlaciationWhoseCrystalsCannotBeBuiltStillEndsAtTheShatterMark) {
  auto* ice = new CGlaciation(D3DXVECTOR3(0, 0, 0), 0.9f);
  EffectHandle handle = ice->Handle();
  SetAge(ice, 0);
  auto device = std::move(D3dapp->Device);  // no device: no mesh can be built
  Frame(0.3);
  // By 0.3 s all 25 would normally stand; crystals_ counts only those that were really built, so
  // the ending cannot depend on it reaching 25.
  EXPECT_EQ(ice->crystals_, 0u);
  EXPECT_EQ(CountModels(), 0u);
  Frame(0.3);
  // The device goes back before the checks, so what runs after this test finds it in place.
  D3dapp->Device = std::move(device);
  EXPECT_FALSE(Listed(handle));
  EXPECT_EQ(Played("ef095"), 1u);
}

TEST_F(MagicSquare, ASmallGlaciationEndsWithoutTheBigCrash) {
  auto* ice = new CGlaciation(D3DXVECTOR3(0, 0, 0), 0.5f);
  EffectHandle handle = ice->Handle();
  SetAge(ice, 0);
  Frame(5.0);
  EXPECT_FALSE(Listed(handle));
  EXPECT_EQ(Played("ef095"), 1u);
  // The constructor's second argument decides this sound: 0.9 plays it and 0.5 does not.
  EXPECT_EQ(Played("ef806"), 0u);
}

}  // namespace
