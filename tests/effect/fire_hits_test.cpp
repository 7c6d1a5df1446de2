// The fire emitter and the small compositions of numbers 10 to 101.

#include "effect/CompositionTable.h"
#include "effect/Emitters.h"
#include "effect/FireHits.h"
#include "effect/MagicSquare.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"

namespace {

using efEffect::CFire;

// Checks how a fire's output follows from elapsed time and its constructor arguments, and what a
// few numbered compositions spawn and play. The tests advance time in explicit frames, then read
// shared state: the effect table, the live pieces and models, and the recorded sounds. That state
// accumulates, so a test looping over cases deletes the effects first, and clears the sound list
// where it counts sounds.
class FireHits : public BattleEffectTest {
 protected:
  static CFire* MakeFire(float waveSize, int32_t flames, double interval) {
    return new CFire(D3DXVECTOR3(0, 0, 0), 1, waveSize, 0.5f, 1.5f, flames, 0xA06464C8, 0xC83232C8, true,
                     interval, 1.4);
  }
  // Flames are recognised by blend 3 and their colour alone, so this literal has to match the
  // flame colour MakeFire passes.
  static size_t FireBalls() { return CountColored(3, 0xC83232C8); }
  static size_t Waves() { return CountModels(); }
};

TEST_F(FireHits, TheFireLivesHalfASecondAndThrowsItsFlameCount) {
  auto* fire = MakeFire(1, 13, 0.035);
  EffectHandle handle = fire->Handle();
  SetAge(fire, 0);
  // At one flame per 0.035 s, 0.2 / 0.035 = 5.7 gives five and 0.4 / 0.035 = 11.4 gives eleven. By
  // 0.5 s fourteen intervals have passed, so it is the flame count that holds the total at 13.
  Frame(0.2);
  EXPECT_EQ(fire->flames_, 5);
  EXPECT_EQ(fire->waves_, 2);
  Frame(0.2);
  EXPECT_EQ(fire->flames_, 11);
  Frame(0.1);  // age 0.5: the thirteenth and last, then it ends (and is gone)
  EXPECT_FALSE(Listed(handle));
  EXPECT_EQ(FireBalls(), 13u);
  EXPECT_EQ(Waves(), 2u);
}

TEST_F(FireHits, NoFlamesWithoutAnIntervalOrACountAndNoWavesWithoutASize) {
  const struct {
    float waves;
    int32_t flames;
    double interval;
  } cases[] = {{0, 13, 0.035}, {1, 0, 0.035}, {1, 13, 0}, {-1, 13, 0}};
  for (auto& c : cases) {
    CEffect::DeleteAll();
    auto* fire = MakeFire(c.waves, c.flames, c.interval);
    SetAge(fire, 0);
    Frame(1.0);
    EXPECT_EQ(FireBalls(), (c.flames > 0 && c.interval > 0) ? 13u : 0u);
    EXPECT_EQ(Waves(), c.waves > 0 ? 2u : 0u);
  }
}

// Zero wave size, flame count and interval leave just the smoke, picked out by its life of 0.6.
TEST_F(FireHits, ALongFrameMakesOneSmokePuffPerTick) {
  auto* fire = MakeFire(0, 0, 0);
  SetAge(fire, 0);
  Frame(0.0625);
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.life_ == 0.6; }), 6u);
}

TEST_F(FireHits, Number29PlaysItsBigSoundsByScale) {
  const struct {
    float scale;
    size_t sounds;
  } cases[] = {{4.9f, 2}, {5, 3}, {7, 4}};
  for (auto& c : cases) {
    CEffect::DeleteAll();
    recorder_.audio.plays.clear();
    efEffect::SpawnEffect29(D3DXVECTOR3(0, 0, 0), c.scale);
    EXPECT_EQ(Sounds().size(), c.sounds) << c.scale;
    EXPECT_EQ(Played("ef064") + Played("ef228"), 2u);
    // Relies on number 29 adding its fire to the table last.
    auto* fire = dynamic_cast<CFire*>(CEffect::At(CEffect::TableCount() - 1));
    ASSERT_NE(fire, nullptr);
    EXPECT_FLOAT_EQ(fire->flameReach_, 9 * c.scale / 6);
    EXPECT_TRUE(fire->lowLayer_);
  }
}

TEST_F(FireHits, TheRingBurstLeavesOneSparkEveryHundredthAfterItsDelay) {
  efEffect::SpawnRingBurst(D3DXVECTOR3(0, 0, 0), 0xC8C83232, 2, 0.3);
  size_t n = CountPieces([](const CBillboard& b) {
    EXPECT_EQ(b.base_.color, 0x78C83232u);  // alpha 200 × 0.6
    return true;
  });
  EXPECT_EQ(n, 30u);
  // A spark's delay is a negative starting age: the last of thirty, index 29, waits 0.29 + 0.3 =
  // 0.59 s. The doubles are compared exactly, so the order of this arithmetic matters.
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.age_ == -(0.01 * 29 + 0.3); }), 1u);
}

TEST_F(FireHits, OneHundredAndOneHundredOneMakeTwoCombosAndTheirSoundsOnlyWithTheFlag) {
  for (int32_t number : {100, 101}) {
    for (bool sound : {true, false}) {
      CEffect::DeleteAll();
      recorder_.audio.plays.clear();
      efEffect::CompositionCall call;
      call.scale = 3;
      call.sound = sound;
      RunComposition(number, call);
      EXPECT_EQ(CountEffects<efEffect::CCombo>(), 2u);
      EXPECT_EQ(Played("ef802") + Played("ef082") + Played("ef109"), sound ? 3u : 0u) << number;
    }
  }
}

TEST_F(FireHits, TheSmokeNumbersStartTheirRingsLate) {
  efEffect::SpawnEffect12(D3DXVECTOR3(0, 0, 0), 2);
  auto* smoke = dynamic_cast<efEffect::CSmoke*>(CEffect::At(CEffect::TableCount() - 1));
  ASSERT_NE(smoke, nullptr);
  EXPECT_DOUBLE_EQ(smoke->age_, 0.4);
  EXPECT_FLOAT_EQ(smoke->centre_.y, 0.5f);
  CEffect::DeleteAll();
  efEffect::SpawnEffect11(D3DXVECTOR3(0, 0, 0), 2);
  EXPECT_EQ(CountAll(), 2u);
  // Number 11's effects are still listed here, so the explosion is looked up as the newest entry.
  efEffect::SpawnEffect10(D3DXVECTOR3(0, 0, 0), 2);
  auto* explode = dynamic_cast<efEffect::CExplode*>(CEffect::At(CEffect::TableCount() - 1));
  ASSERT_NE(explode, nullptr);
  EXPECT_FLOAT_EQ(explode->flashSize_, 1.3f);
}

}  // namespace
