// The explosion, the tornado, the fire storm and their spawners.

#include <cmath>

#include "effect/CompositionTable.h"
#include "effect/Tornado.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"

namespace {

using efEffect::CExplosion;
using efEffect::CFireStorm;
using efEffect::CTornado;

class Tornado : public BattleEffectTest {
 protected:
  /// Frames of a fixed step until the effect leaves; answers its age at the end.
  double AgeAtEnd(CEffect* e, double step) {
    EffectHandle h = e->Handle();
    SetAge(e, 0);
    double age = 0;
    for (int f = 0; f < 10000 && Listed(h); ++f) {
      Frame(step);
      age += step;
    }
    return age;
  }
};

TEST_F(Tornado, TheCatalogueTornadoEmits216SwirlsAndEndsNearTwoThirdsOfASecond) {
  auto* t = new CTornado(10.8f, 36, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(t->total_, 216);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef077", "ef121"}));
  double end = AgeAtEnd(t, 0.001);
  EXPECT_NEAR(end, 1 / 1.5, 0.002);
  EXPECT_EQ(CountColored(1, 0xA0FFFFFF), 216u);
}

TEST_F(Tornado, ColumnCountersNeverPassTheirTotalsOnLongFrames) {
  // The frames stop short of each effect's end so that its counters can still be read.
  auto* t = new CTornado(10.8f, 36, D3DXVECTOR3(0, 0, 0));
  SetAge(t, 0);
  Frame(0.5);
  EXPECT_EQ(t->emitted_, 185);  // five swirls for each of the 37 periods of 1/75 s
  Frame(0.16);                  // twelve more periods, room for only 31 swirls
  EXPECT_EQ(t->emitted_, 216);
  EXPECT_EQ(CountColored(1, 0xA0FFFFFF), 216u);

  CEffect::DeleteAll();
  auto* s = new CFireStorm(1.6f, D3DXVECTOR3(0, 0, 0));
  SetAge(s, 0);
  Frame(0.31);  // 75 layers' worth of periods
  EXPECT_EQ(s->emitted_, 57u);
  EXPECT_EQ(s->bursts_, 3u);
  s->bursts_ = 5;
  Frame(0.3);  // three burst periods, room for one
  EXPECT_EQ(s->bursts_, 6u);
  EXPECT_EQ(CountColored(3, 0x64C86432), 4u);  // one flame tongue per burst made
}

TEST_F(Tornado, TheTornadoWaitsForItsWholeColumnAndItsAge) {
  // A column of one swirl is complete at once, but the tornado lives past 1 / speed.
  auto* t = new CTornado(1, 0.2f, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(t->total_, 1);
  EffectHandle h = t->Handle();
  SetAge(t, 0);
  Frame(0.6);
  EXPECT_TRUE(Listed(h));
  Frame(0.1);
  EXPECT_FALSE(Listed(h));
}

TEST_F(Tornado, TheFireStormOf16Has57LayersAndEndsAt0628) {
  auto* s = new CFireStorm(1.6f, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(s->total_, 57u);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef077", "ef933", "ef803", "ef063", "ef064", "ef072"}));
  EffectHandle h = s->Handle();
  SetAge(s, 0);
  Frame(0.625);
  EXPECT_TRUE(Listed(h));
  Frame(0.005);
  EXPECT_FALSE(Listed(h));
}

TEST_F(Tornado, ZeroAndBadSizesMakeEmptyColumnsWithoutNaN) {
  for (float v : {0.0f, -1.0f, NAN}) {
    CEffect::DeleteAll();
    auto* s = new CFireStorm(v, D3DXVECTOR3(0, 0, 0));
    auto* t = new CTornado(v, v, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(s->total_, 0u);
    EXPECT_EQ(t->total_, 0);
    SetAge(s, 0);
    SetAge(t, 0);
    Frame(0.1);
  }
  CEffect::DeleteAll();
  new CFireStorm(0, D3DXVECTOR3(0, 0, 0));
  new CExplosion(0, D3DXVECTOR3(0, 0, 0), 1);
  for (int f = 0; f < 20; ++f) Frame(EffectRecorder::kStep);
  EXPECT_EQ(CountPieces([](const CBillboard& b) {
              return std::isnan(b.current_.position[0]) || std::isnan(b.current_.position[1]) ||
                     std::isnan(b.current_.size[0]) || std::isnan(b.current_.size[1]);
            }),
            0u);
}

TEST_F(Tornado, TheExplosionOpensAtOnceAndEndsAtThreeQuarters) {
  for (int32_t sound : {1, 0}) {
    CEffect::DeleteAll();
    recorder_.audio.plays.clear();
    auto* e = new CExplosion(10, D3DXVECTOR3(0, 0, 0), sound);
    EXPECT_EQ(CountModels([](const CEffectModel& m) { return m.life_ == 1.5; }), 9u);  // six domes, three cones
    EXPECT_EQ(Sounds().size(), sound ? 3u : 0u);
    EXPECT_NEAR(AgeAtEnd(e, 0.01), 0.75, 0.011);
    EXPECT_EQ(CountColored(3, 0x64C85032), 7u);  // a swirl pair at each tenth up to 0.7 s
  }
}

TEST_F(Tornado, WindShrinksByPow2AndGrowsBySqrt) {
  CBillboard* same = efEffect::SpawnWindBillboard(D3DXVECTOR3(0, 0, 0), 2, 2, 1);
  CBillboard* grow = efEffect::SpawnWindBillboard(D3DXVECTOR3(0, 0, 0), 1, 2, 1);
  CBillboard* flat = efEffect::SpawnWindPrimitive(D3DXVECTOR3(0, 0, 0), 2, 0, 1);
  ASSERT_TRUE(same && grow && flat);
  EXPECT_EQ(same->channels_[kChSize].curve, T_POW2);
  EXPECT_EQ(grow->channels_[kChSize].curve, T_SQRT);
  EXPECT_EQ(flat->channels_[kChSize].curve, T_POW2);
  EXPECT_EQ(flat->blend_, 3);
  EXPECT_EQ(same->blend_, 1);
}

TEST_F(Tornado, NumbersRunTheTornadoAndTheFireStorm) {
  ASSERT_TRUE(RunComposition(139, efEffect::CompositionCall{}));
  ASSERT_TRUE(RunComposition(131, efEffect::CompositionCall{}));
  EXPECT_EQ(CountEffects<CTornado>(), 1u);
  EXPECT_EQ(CountEffects<CFireStorm>(), 1u);
}

}  // namespace
