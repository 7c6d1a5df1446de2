// The uppercut blast's column of bombs and spark fan, the twinkle bomb's
// shower, and the lift spawners.

#include "battle/system/effect_link.h"
#include "battle/system/effect_placement.h"
#include "battle/system/services.h"
#include "effect/CompositionTable.h"
#include "effect/EffectLight.h"
#include "effect/UpperHit.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/testkit/BattleProcess.h"

namespace {

using efEffect::CTwinkleBom;
using efEffect::CUpperHitEx;

/// A battle that records the quakes it is asked for.
class QuakeBattle : public kestrin::battle::battle_host_t {
 public:
  void queue_quake(const kestrin::battle::quake_entry_t& e) override { quakes.push_back(e); }
  std::vector<kestrin::battle::quake_entry_t> quakes;
};

class UpperHit : public BattleEffectTest {
 protected:
  void SetUp() override {
    BattleEffectTest::SetUp();
    kestrin::battle::install_effect_link();
  }
  void TearDown() override {
    kestrin::battle::set_effect_catalogue(nullptr);
    efEffect::SetCatalogueBattle(nullptr);
    BattleEffectTest::TearDown();
  }
  static size_t SparkBalls() {
    return CountPieces([](const CBillboard& b) {
      return (b.base_.color & 0xFFFFFF) == 0xC84146 && (b.base_.color >> 24) >= 160;
    });
  }
};

TEST_F(UpperHit, TheBlastOpensWithEmbersALightAQuakeAndSixSounds) {
  testkit::BattleProcess<QuakeBattle> battle;
  efEffect::SpawnEffect402(D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(CountPieces(
                [](const CBillboard& b) { return (b.base_.color & 0xFFFFFF) == 0xC86432 && b.life_ >= 0.8; }),
            24u);
  EXPECT_EQ(efEffect::CLight::All().size(), 1u);
  ASSERT_EQ(battle.quakes.size(), 1u);
  EXPECT_DOUBLE_EQ(battle.quakes[0].duration, 1.2);
  EXPECT_EQ(Sounds().size(), 6u);
}

TEST_F(UpperHit, ALongFrameMakesOneBombPerPeriodAndStopsAtTheFirstThatReachesTheTop) {
  auto* blast = new CUpperHitEx(6, D3DXVECTOR3(0, 0, 0));
  EffectHandle handle = blast->Handle();
  SetAge(blast, 0);
  Frame(0.1);  // two periods, both from the frame's start: f = 0 and 0.1
  EXPECT_EQ(blast->bombs_, 2);
  EXPECT_EQ(CountEffects<CTwinkleBom>(), 2u);
  Frame(1.0);  // twenty periods pending: f = 2 (0.1 + 0.05 n) = 0.4 .. 1.0, the seventh ends it
  EXPECT_FALSE(Listed(handle));
  EXPECT_EQ(CountEffects<CTwinkleBom>(), 2u + 7u);
}

TEST_F(UpperHit, TheSparkFanStopsOnceAFrameStartsAtAQuarterSecond) {
  auto* blast = new CUpperHitEx(6, D3DXVECTOR3(0, 0, 0));
  SetAge(blast, 0.2);
  blast->bombs_ = -100;  // keeps the column from ending the blast in this test
  Frame(0.05);           // starts at 0.2: five sparks
  EXPECT_EQ(SparkBalls(), 5u);
  Frame(0.05);  // starts at 0.25: none
  EXPECT_EQ(SparkBalls(), 5u);
}

TEST_F(UpperHit, ATwinkleBombShowersOnlyBetweenSixAndNineTenthsOfItsLife) {
  auto* bomb = new CTwinkleBom(2, D3DXVECTOR3(0, 0, 0), 3, 1.0);
  EffectHandle handle = bomb->Handle();
  EXPECT_EQ(CountColored(3, 0x80C84146), 2u);
  SetAge(bomb, 0);
  Frame(0.55);
  EXPECT_EQ(CountColored(3, 0x80C84146), 2u);
  Frame(0.1);  // 0.65: passes 0.6 (a multiple of 0.15): five sparks
  EXPECT_EQ(CountColored(3, 0x80C84146), 2u + 5u);
  Frame(0.3);  // 0.95: passes 0.75 and 0.9, then ends
  EXPECT_EQ(CountColored(3, 0x80C84146), 2u + 15u);
  EXPECT_FALSE(Listed(handle));
}

// A lift spark rises by its size over its life, grows to 1.6 times its start and fades to black.
TEST_F(UpperHit, ALiftSparkRisesByItsSizeGrowsAndFadesToBlack) {
  struct Case {
    float size;
    double life;
  };
  const Case cases[] = {{1, 1.0}, {0.6f, 1.0}, {2, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    CBillboard* spark = efEffect::SpawnLiftSpark(D3DXVECTOR3(0, 0, 0), 0x5A3232C8, c.size, c.life);
    ASSERT_NE(spark, nullptr);
    EXPECT_EQ(spark->blend_, 3);
    EXPECT_EQ(spark->life_, c.life);
    EXPECT_EQ(spark->base_.color, 0x5A3232C8u);
    const float s0 = spark->base_.size[0];
    EXPECT_GE(s0, 0.8f * c.size - 1e-5f);
    EXPECT_LE(s0, c.size + 1e-5f);
    EXPECT_FLOAT_EQ(spark->channels_[kChSize].p1[0], 1.6f * s0);
    for (float channel : spark->channels_[kChColor].p1) EXPECT_EQ(channel, 0);
    EXPECT_FLOAT_EQ(spark->channels_[kChAlpha].p1[0], 0.2f);
    EXPECT_FLOAT_EQ(spark->channels_[kChAlpha].p2[0], 0.6f);
    const float t = float(c.life);
    EXPECT_FLOAT_EQ(spark->channels_[kChPosition].p1[1], c.size / t);
    const float lift = spark->channels_[kChPosition].p2[1] * t * t / c.size;
    EXPECT_GE(lift, 5 - 1e-4f);
    EXPECT_LE(lift, 8 + 1e-4f);
  }
}

TEST_F(UpperHit, LiftSmokeGoesOnBlendOne) {
  CBillboard* smoke = efEffect::SpawnLiftSmoke(D3DXVECTOR3(0, 0, 0), 0x82643296, 1, 2, 0.5);
  ASSERT_NE(smoke, nullptr);
  EXPECT_EQ(smoke->blend_, 1);
  EXPECT_FLOAT_EQ(smoke->channels_[kChPosition].p1[1], 4);  // rise / life
}

}  // namespace
