// The reppa burst, its ball sphere, the wind vortices and the strikes 202,
// 203, 206, 250 and 306.

#include "effect/Reppa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "effect/BattlePieces.h"
#include "effect/CompositionTable.h"
#include "effect/EffectModel.h"
#include "effect/GodPower.h"
#include "effect/Emitters.h"
#include "effect/SoundEffect.h"
#include "effect/Tornado.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"
#include "tests/effect/PieceLog.h"
#include "tests/testkit/LogCapture.h"

namespace {

using efEffect::CReppa;

// Spawns a burst or strike and compares the pieces, sounds and waiting effects it leaves in the
// effect table with expected counts, colours and times. A negative age_ is a delay still to run,
// so many checks read the timing straight after the spawn, before a frame changes it. Start values
// are read from base_, goals from the p1 of a channel and the present pose from current_, which
// takes a frame to work out. Other tests step through the frames to see when pieces come and go,
// or replay the random draws to predict each ball.
D3DXVECTOR3 PositionOf(const CBillboard& b) {
  return D3DXVECTOR3(b.current_.position[0], b.current_.position[1], b.current_.position[2]);
}
D3DXVECTOR3 StartOf(const CBillboard& b) {
  return D3DXVECTOR3(b.base_.position[0], b.base_.position[1], b.base_.position[2]);
}
// Covers the parts of the pose that a division by a zero life or the normalising of a zero-length
// road could turn into NaN or infinity.
bool Finite(const CBillboard& b) {
  for (float v : {b.current_.position[0], b.current_.position[1], b.current_.position[2], b.current_.size[0],
                  b.current_.size[1], b.current_.angle, b.current_.pivot[0], b.current_.pivot[1]})
    if (!std::isfinite(v)) return false;
  return true;
}

class Reppa : public BattleEffectTest {
 protected:
  void SetUp() override {
    BattleEffectTest::SetUp();
    // Pieces are told apart by their textures, so each needs its own image.
    for (const char* name : {"ball_02", "ball_03", "circle_04", "circle_11", "circle_30", "hit1", "hit2", "wind_00"})
      WriteEffectImage(name, 4, 4, 0xFFFFFFFF);
  }
  /// Live pieces of blend index 3 with a texture and a start colour.
  static size_t Count(const char* texture, D3DCOLOR color) {
    D3DTexture* t = TextureNamed(texture);
    return CountPieces([&](const CBillboard& b) {
      return b.blend_ == 3 && b.texture_.get() == t && b.base_.color == color;
    });
  }
  /// The wind vortices (primitives "wind_00" in the vortex colour), in slot order.
  static std::vector<CPrimitive*> Vortices() {
    // The type, texture and colour together pick the vortices out of the other pieces of blend
    // index 3. Slot order lets a test match the entry i with the delay of 0.1 × i.
    std::vector<CPrimitive*> out;
    D3DTexture* t = TextureNamed("wind_00");
    for (CBillboard* b : PiecesOf(3))
      if (auto* p = dynamic_cast<CPrimitive*>(b); p && p->texture_.get() == t && p->base_.color == 0xC86464C8)
        out.push_back(p);
    return out;
  }
  /// Names of the delayed sounds waiting in the table, with their delays.
  static std::vector<std::pair<std::string, double>> Waiting() {
    std::vector<std::pair<std::string, double>> out;
    // A sound with a delay sits in the table as an effect until it is due; Sounds() and Played()
    // tell of those already started. The negated age is the time left, so it equals the full delay
    // only before a frame has run.
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (auto* s = dynamic_cast<CSoundEffect*>(CEffect::At(i))) out.emplace_back(s->name_, -s->age_);
    return out;
  }
  /// Frames of the recorder's step, failing on any NaN pose.
  void RunFinite(int frames) {
    for (int f = 0; f < frames; ++f) {
      Frame(EffectRecorder::kStep);
      // ASSERT_EQ returns from this helper alone. The calling test is marked as failed but goes on
      // with its next line.
      ASSERT_EQ(CountPieces([](const CBillboard& b) { return !Finite(b); }), 0u) << "frame " << f;
    }
  }
};

// ---- the ball sphere ----

TEST_F(Reppa, TheBallsNeverLeaveASphereOf072SizeAroundTheCentre) {
  const D3DXVECTOR3 P(2, 3, 4);
  const float S = 10;
  efEffect::SpawnBallSphere(P, S, 0xC8123456);
  std::vector<CBillboard*> balls = PiecesOf(3);
  ASSERT_EQ(balls.size(), 32u);
  for (CBillboard* b : balls) {
    EXPECT_EQ(b->base_.color, 0xC8123456u);
    EXPECT_EQ(b->texture_.get(), TextureNamed("ball_02"));
    EXPECT_EQ(b->life_, 0.4);
    EXPECT_EQ(b->depthTest_, 0);
    EXPECT_LE(b->age_, 0.0);
    EXPECT_GT(b->age_, -0.2) << "each ball starts up to 0.2 s late";
    const float h = b->channels_[kChSize].p1[0];
    EXPECT_GE(h, 0.15f);
    // The size is 0.15 plus up to 1.05, hence 1.2 at most; the small extra allows for float
    // rounding.
    EXPECT_LE(h, 1.2f + 1e-6f);
    EXPECT_FLOAT_EQ(b->base_.size[0], 0.5f * h);
    EXPECT_EQ(b->channels_[kChSize].curve, T_SQRT);
    // It moves outwards along one line, from half to nine tenths of its radius.
    const D3DXVECTOR3 from = StartOf(*b) - P;
    // The goal is a point in the world and not an offset, so the centre has to be taken off before
    // lengths are compared.
    const float* p1 = b->channels_[kChPosition].p1;
    const D3DXVECTOR3 to = D3DXVECTOR3(p1[0], p1[1], p1[2]) - P;
    // 0.9 of the radius over 0.5 of it gives the ratio 1.8, whatever radius the ball drew.
    EXPECT_NEAR(D3DXVec3Length(&to), 1.8f * D3DXVec3Length(&from), 1e-4f);
  }
  float farthest = 0;
  Frame(0);
  for (int f = 0; f < 60; ++f) {
    // The list is fetched anew in every frame because balls leave the table as they end, and a
    // pointer kept from before could be stale.
    for (CBillboard* b : PiecesOf(3)) {
      const D3DXVECTOR3 d = PositionOf(*b) - P;
      farthest = std::max(farthest, D3DXVec3Length(&d));
    }
    Frame(EffectRecorder::kStep);
  }
  // The radius is at most 0.8 × 10 = 8 and a ball stops at nine tenths of it, 7.2 from the centre.
  EXPECT_LE(farthest, 0.72f * S + 1e-4f);
  EXPECT_GT(farthest, 0.3f * S) << "the sphere does spread";
  EXPECT_EQ(PiecesOf(3).size(), 0u) << "every ball ends by 0.6 s";
}

TEST_F(Reppa, TheBallSphereDrawsDirectionRadiusSizeThenItsDelay) {
  // The replay has to exist before the spawn, because it predicts the draws that the spawn is
  // about to take.
  DrawReplay replay;
  const D3DXVECTOR3 P(0, 0, 0);
  efEffect::SpawnBallSphere(P, 5, 0xFFFFFFFF);
  const std::vector<CBillboard*> balls = PiecesOf(3);
  ASSERT_EQ(balls.size(), 32u);
  for (const CBillboard* b : balls) {
    // Each draw that follows is its own statement, since C++ does not fix the order in which
    // function arguments are evaluated. The order here is the order of the spawn, and swapping two
    // lines would shift the values of this ball.
    const float e = kTwoPi * replay.r();
    const float a = kTwoPi * replay.r();
    // The square root pushes the balls outwards: a draw of 0.25 gives 0.5 × 5 × 0.8 = 2, and the
    // ball starts at half of that, 1 from the centre.
    const float r = std::sqrt(replay.rc()) * 5 * 0.8f;
    const float h = 0.15f + 1.05f * replay.rc();
    const double q = replay.r53();
    const D3DXVECTOR3 D(std::cos(a) * std::cos(e), std::sin(e), std::sin(a) * std::cos(e));
    const D3DXVECTOR3 start = StartOf(*b), expected = D * (r * 0.5f);
    EXPECT_NEAR(start.x, expected.x, 1e-5f);
    EXPECT_NEAR(start.y, expected.y, 1e-5f);
    EXPECT_NEAR(start.z, expected.z, 1e-5f);
    EXPECT_FLOAT_EQ(b->channels_[kChSize].p1[0], h);
    EXPECT_DOUBLE_EQ(b->age_, -0.2 * q);
  }
  // Fails if the spawn took more or fewer draws than the loop replayed, even when the balls
  // themselves agree.
  EXPECT_TRUE(replay.Matches());
}

// ---- the reppa burst ----

TEST_F(Reppa, ABurstWaitsOutItsDelayThenMakesEverythingInOneUpdate) {
  const D3DXVECTOR3 P(1, 2, 3);
  auto* reppa = new CReppa(5, 0.3, P);
  EXPECT_EQ(reppa->layer_, kLogicLayer);
  EXPECT_EQ(reppa->age_, -0.3);
  EffectHandle h = reppa->Handle();
  int frame = 0;
  // 19 frames make 19 / 64 = 0.297 s, just short of the delay of 0.3 s, so nothing may be seen or
  // heard yet.
  for (; frame < 19; ++frame) Frame(EffectRecorder::kStep);
  EXPECT_TRUE(Listed(h));
  EXPECT_EQ(CountAll(), 0u);
  EXPECT_TRUE(Sounds().empty());
  Frame(EffectRecorder::kStep);  // 20/64 s passes 0.3
  EXPECT_FALSE(Listed(h)) << "one update, then gone";
  // The table held no piece a frame ago, so these 3 + 2 + 3 + 24 + 32 = 64 pieces all come from
  // the one update.
  EXPECT_EQ(Count("circle_11", 0x50644BC8), 3u);
  EXPECT_EQ(Count("circle_04", 0x50FFFFFF), 2u);
  EXPECT_EQ(Count("circle_30", 0x64C86496), 3u);
  EXPECT_EQ(Count("hit2", 0x646464C8), 24u);
  EXPECT_EQ(Count("ball_02", 0xC86464C8), 32u);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef933", "ef044", "ef703", "sb020"}));
  for (CBillboard* b : PiecesOf(3))
    if (b->texture_.get() == TextureNamed("circle_11") && b->base_.color == 0x50644BC8) {
      EXPECT_EQ(b->channels_[kChSize].p1[0], 11.0f);
    }
}

TEST_F(Reppa, RingsOfTheBurstStartInTheirSteps) {
  auto* reppa = new CReppa(2, 0, D3DXVECTOR3(0, 0, 0));
  SetAge(reppa, 0);
  // With a step of 0 the rings keep the ages they were made with, which allows the exact
  // comparison below.
  Frame(0);
  std::vector<double> small, white;
  for (CBillboard* b : PiecesOf(3)) {
    if (b->texture_.get() == TextureNamed("circle_11")) small.push_back(b->age_);
    if (b->texture_.get() == TextureNamed("circle_04")) white.push_back(b->age_);
  }
  EXPECT_EQ(small, (std::vector<double>{0, -0.05, -0.1}));
  EXPECT_EQ(white, (std::vector<double>{0, -0.08}));
}

// ---- the vortices and the wind strikes ----

TEST_F(Reppa, AVortexSpinsThreeTurnsOnItsWayWithItsPivotHeldBelow) {
  const D3DXVECTOR3 A(0, 0, 0), B(16, 4, -8);
  CPrimitive* v = efEffect::SpawnWindVortex(0, A, B, 3, 0.5);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->base_.angle, kPi);
  EXPECT_EQ(v->base_.size[0], 3.0f);
  EXPECT_EQ(v->axis_, D3DXVECTOR3(0, 1, 0));
  EXPECT_FALSE(v->align_);
  EXPECT_FALSE(v->faceCamera_);
  EXPECT_EQ(v->depthTest_, 0);
  // Takes the new piece in. Without this frame the 16 steps below would bring the vortex only to
  // 15 / 64 s, not to half its life.
  Frame(0);
  for (int f = 1; f <= 16; ++f) {
    Frame(EffectRecorder::kStep);
    EXPECT_NEAR(v->current_.pivot[0], 0.0f, 1e-6f);
    EXPECT_NEAR(v->current_.pivot[1], -0.5f, 1e-6f);
  }
  // Half way at 0.25 s: half the road, half of the six half-turns.
  EXPECT_NEAR(PositionOf(*v).x, 8, 1e-4f);
  EXPECT_NEAR(PositionOf(*v).y, 2, 1e-4f);
  // The angle runs from π to -5π, six half-turns. Half way it has lost 3π and stands at π - 3π =
  // -2π.
  EXPECT_NEAR(v->current_.angle, -2 * kPi, 1e-4f);
  EXPECT_EQ(v->channels_[kChAngle].p1[0], -5 * kPi);
}

TEST_F(Reppa, Number203BurstsAsTheFirstVortexArrivesAndTheOthersFollow) {
  // A battle's piece managers are already running: keep the one of blend index 3 busy.
  efEffect::MakeSprite(3, "hit1", D3DXVECTOR3(0, 50, 0), 1, 1, 0, 0x01010101, 100);
  Frame(0);
  const D3DXVECTOR3 A(0, 0, 0), B(20, 0, 0);
  const double t = 0.5;
  efEffect::SpawnEffect203(A, B, t);
  ASSERT_EQ(CountEffects<CReppa>(), 1u);
  const std::vector<CPrimitive*> vortices = Vortices();
  ASSERT_EQ(vortices.size(), 3u);
  // The vortices leave 0.1 s apart but fly equally long, so they also arrive 0.1 s apart.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(vortices[size_t(i)]->life_, t);
    EXPECT_DOUBLE_EQ(vortices[size_t(i)]->age_, -0.1 * i);
    EXPECT_EQ(vortices[size_t(i)]->base_.size[0], 4.0f);
  }
  EXPECT_EQ(Played("se907"), 1u);
  auto waiting = Waiting();
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0].first, "se907");
  EXPECT_DOUBLE_EQ(waiting[0].second, 0.1);
  EXPECT_DOUBLE_EQ(waiting[1].second, 0.2);

  // Frame by frame: when the burst comes and when each vortex reaches the target.
  int burstFrame = -1;
  int arrived[3] = {-1, -1, -1};
  for (int f = 1; f <= 64; ++f) {
    Frame(EffectRecorder::kStep);
    // The burst is an effect that waits in the table and goes in the update that sets it off, so
    // its absence marks the frame.
    if (burstFrame < 0 && CountEffects<CReppa>() == 0) burstFrame = f;
    // A vortex ends in the update that takes it to the end of its life, at the target.
    const std::vector<CPrimitive*> live = Vortices();
    // An ended vortex no longer exists, so the saved pointer is compared as an address and not
    // followed.
    for (int i = 0; i < 3; ++i)
      if (arrived[i] < 0 && std::find(live.begin(), live.end(), vortices[size_t(i)]) == live.end()) arrived[i] = f;
    if (burstFrame < 0) {
      EXPECT_EQ(Count("ball_02", 0xC86464C8), 0u);
    }
  }
  // 0.5 s × 64 frames per second = 32.
  EXPECT_EQ(burstFrame, 32) << "the burst after the flight time";
  // Both run for the flight time; a piece made without delay spends its first frame being taken in.
  EXPECT_EQ(arrived[0], burstFrame + 1) << "with the first vortex";
  EXPECT_GT(arrived[1], burstFrame);
  EXPECT_GT(arrived[2], arrived[1]);
  // 0.1 s is 6.4 frames, but arrivals fall on whole frames. The tolerance of one and a half
  // frames, about 0.023 s, takes up that rounding.
  EXPECT_NEAR((arrived[1] - arrived[0]) * EffectRecorder::kStep, 0.1, 1.5 * EffectRecorder::kStep);
  EXPECT_NEAR((arrived[2] - arrived[0]) * EffectRecorder::kStep, 0.2, 1.5 * EffectRecorder::kStep);
  EXPECT_EQ(Played("se907"), 3u);
}

TEST_F(Reppa, Number202WaitsAtTheTargetWhileOnlyTheVortexAndItsSoundStartAtOnce) {
  const D3DXVECTOR3 A(-10, 0, 0), B(10, 2, 5);
  const double t = 0.4;
  efEffect::SpawnEffect202(A, B, t);
  const std::vector<CPrimitive*> vortices = Vortices();
  ASSERT_EQ(vortices.size(), 1u);
  const CPrimitive* vortex = vortices[0];
  EXPECT_EQ(StartOf(*vortex), A);
  EXPECT_EQ(vortex->base_.size[0], 3.0f);
  EXPECT_EQ(vortex->life_, t);
  EXPECT_EQ(vortex->age_, 0.0);
  size_t atTarget = 0;
  // Goes through every blend index, so a piece of the strike that started too early or in the
  // wrong place would be found in whichever list it is.
  for (int32_t blend = 0; blend < kBlendCount; ++blend)
    for (CBillboard* b : PiecesOf(blend)) {
      if (b == vortex) continue;
      ++atTarget;
      EXPECT_EQ(StartOf(*b), B);
      // The pieces may wait longer than the flight time, as the later rings do, but not less; 1e-9
      // allows for rounding.
      EXPECT_LE(b->age_, -t + 1e-9) << "waits for the flight time";
    }
  // Flash 6, orbs 8, streaks 12, two shines of three, four rings.
  EXPECT_EQ(atTarget, 6u + 8u + 12u + 6u + 4u);
  EXPECT_EQ(Count("circle_11", 0x645A5AE6), 2u);
  EXPECT_EQ(Count("circle_30", 0x645A5AE6), 2u);
  EXPECT_EQ(Count("ball_03", 0x8C6464C8), 8u);
  EXPECT_EQ(Count("hit2", 0xF03232C8), 12u);
  EXPECT_EQ(Sounds(), std::vector<std::string>{"se907"});
  auto waiting = Waiting();
  // The sounds of the hit are held back by the same flight time as its pieces, while the vortex's
  // own sound has already played.
  ASSERT_EQ(waiting.size(), 3u);
  for (auto& [name, delay] : waiting) EXPECT_DOUBLE_EQ(delay, t) << name;
  EXPECT_EQ(waiting[0].first, "ef061");
  EXPECT_EQ(waiting[1].first, "ef044");
  EXPECT_EQ(waiting[2].first, "sb020");
}

TEST_F(Reppa, RingsOf202StartInStepsAfterTheFlightTime) {
  efEffect::SpawnEffect202(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 0, 0), 0.25);
  for (const char* texture : {"circle_11", "circle_30"}) {
    std::vector<double> ages;
    for (CBillboard* b : PiecesOf(3))
      if (b->texture_.get() == TextureNamed(texture) && b->base_.color == 0x645A5AE6) ages.push_back(b->age_);
    ASSERT_EQ(ages.size(), 2u) << texture;
    EXPECT_DOUBLE_EQ(ages[0], -0.25);
    // The second ring comes 0.05 s after the first: -0.25 - 0.05 = -0.3.
    EXPECT_DOUBLE_EQ(ages[1], -0.3);
  }
}

TEST_F(Reppa, WindStrikesWithoutFlightTimeOrRoadDrawNoNaN) {
  for (double t : {0.0, -1.0}) {
    SCOPED_TRACE(t);
    CEffect::DeleteAll();
    const D3DXVECTOR3 P(3, 0, 3);
    // Source and target are the same point, so the road has no length and no direction, and the
    // flight time is zero or negative on top of that.
    efEffect::SpawnEffect202(P, P, t);
    efEffect::SpawnEffect203(P, P, t);
    // 40 frames are 0.625 s, enough to see the balls out: they start up to 0.2 s late and live 0.4
    // s.
    RunFinite(40);
    EXPECT_EQ(CountEffects<CReppa>(), 0u) << "the burst comes at once";
  }
}

// ---- the large burst ----

TEST_F(Reppa, Number306MakesALargeBurstAtOnce) {
  const D3DXVECTOR3 P(0, 5, 0);
  efEffect::SpawnEffect306(P);
  // No frame has run since the spawn, so what is counted here was made by the call itself. The
  // delayed burst of CReppa would still be waiting.
  EXPECT_EQ(Count("circle_04", 0x50FFFFFF), 2u);
  EXPECT_EQ(Count("circle_30", 0x64C86496), 3u);
  EXPECT_EQ(Count("ball_02", 0xC8C85032), 32u);
  EXPECT_EQ(CountEffects<efEffect::CConcentrate>(), 1u);
  for (size_t i = 0; i < CEffect::TableCount(); ++i)
    if (auto* c = dynamic_cast<efEffect::CConcentrate*>(CEffect::At(i))) {
      EXPECT_EQ(c->color_, 0x78C85032u);
      // 0.15 s at one interval of 0.005 s spans 30 intervals.
      EXPECT_EQ(c->emitTime_, 0.15);
      EXPECT_EQ(c->interval_, 0.005);
      EXPECT_EQ(c->length_, 49.0f);
      EXPECT_EQ(c->width_, 0.2f);
    }
  std::vector<double> streakAges;
  for (CBillboard* b : PiecesOf(3)) {
    if (b->texture_.get() != TextureNamed("ball_03") || b->base_.color != 0x78C85032) continue;
    streakAges.push_back(b->age_);
    // The streak starts with no width and a height of 2.625 and ends 52.5 wide with no height: it
    // stretches sideways as it thins out.
    EXPECT_EQ(b->base_.size[0], 0.0f);
    EXPECT_EQ(b->base_.size[1], 2.625f);
    EXPECT_EQ(b->base_.angle, -0.1f);
    EXPECT_EQ(b->channels_[kChSize].p1[0], 52.5f);
    EXPECT_EQ(b->channels_[kChSize].p1[1], 0.0f);
  }
  EXPECT_EQ(streakAges, (std::vector<double>{-0.04, -0.08, -0.12}));
  std::vector<double> whiteAges, pinkAges;
  for (CBillboard* b : PiecesOf(3)) {
    if (b->texture_.get() == TextureNamed("circle_04") && b->base_.color == 0x50FFFFFF) {
      whiteAges.push_back(b->age_);
      EXPECT_FLOAT_EQ(b->channels_[kChSize].p1[0], 36.4f);
    }
    if (b->texture_.get() == TextureNamed("circle_30") && b->base_.color == 0x64C86496) {
      pinkAges.push_back(b->age_);
      EXPECT_FLOAT_EQ(b->channels_[kChSize].p1[0], 11.2f);
    }
  }
  EXPECT_EQ(whiteAges, (std::vector<double>{0, -0.08}));
  EXPECT_EQ(pinkAges, (std::vector<double>{0, -0.05, -0.1}));
  for (CBillboard* b : PiecesOf(3))
    if (b->base_.color == 0xC8C85032) {
      const D3DXVECTOR3 d = StartOf(*b) - P;
      // The size is 7, so the largest radius is 0.8 × 7 = 5.6 and the farthest start is half of
      // that, 2.8.
      EXPECT_LE(D3DXVec3Length(&d), 0.4f * 7 + 1e-5f) << "the balls start within half their sphere";
    }
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"se909", "ef933", "ef044", "ef703", "sb022"}));
  // Fire sparks come too (sixteen of them); the rays come while the emitter runs.
  RunFinite(40);
}

// ---- the lead-ins ----

TEST_F(Reppa, Number206GlowsForTheGodPowerStrikingStraightUp) {
  const D3DXVECTOR3 P(4, 0, 7);
  efEffect::SpawnEffect206(P);
  // The strike itself is the god power's own effect, straight up at size 15.
  std::vector<efEffect::CGodPower*> strikes;
  for (size_t slot = 0; slot < CEffect::TableCount(); ++slot)
    if (auto* g = dynamic_cast<efEffect::CGodPower*>(CEffect::At(slot))) strikes.push_back(g);
  // Exactly one strike is required before strikes[0] is read; an empty list stops the test here.
  ASSERT_EQ(strikes.size(), 1u);
  EXPECT_EQ(strikes[0]->size_, 15.0f);
  EXPECT_EQ(strikes[0]->position_, P);
  EXPECT_EQ(strikes[0]->direction_, D3DXVECTOR3(0, 1, 0));
  const std::vector<CBillboard*> pieces = PiecesOf(3);
  ASSERT_EQ(pieces.size(), 1u);
  auto* glow = dynamic_cast<CPrimitive*>(pieces[0]);
  ASSERT_NE(glow, nullptr);
  EXPECT_EQ(glow->texture_.get(), TextureNamed("ball_03"));
  EXPECT_EQ(glow->base_.color, 0xFF6464C8u);
  EXPECT_EQ(glow->base_.size[0], 9.0f);
  EXPECT_EQ(glow->life_, 1.0);
  EXPECT_EQ(glow->axis_, D3DXVECTOR3(0, 1, 0));
  EXPECT_FALSE(glow->align_ || glow->faceCamera_);
  EXPECT_EQ(glow->channels_[kChAlpha].p1[0], 0.8f);
  EXPECT_EQ(glow->channels_[kChAlpha].p2[0], 0.9f);
  // It fades in over 0.8 s and out in the last tenth.
  Frame(0);
  for (int f = 0; f < 32; ++f) Frame(EffectRecorder::kStep);
  // 0.5 s of the 0.8 s fade is 0.625, and 0.625 × 255 = 159.4. The tolerance of 1 leaves the
  // rounding open.
  EXPECT_NEAR(glow->current_.color >> 24, 159u, 1u) << "5/8 of the way in at 0.5 s";
  // Brings the glow to 57 / 64 = 0.89 s, between the end of the fade-in at 0.8 and the start of
  // the fade-out at 0.9. One more frame, 0.906 s, would already find it dimmer.
  for (int f = 32; f < 57; ++f) Frame(EffectRecorder::kStep);
  EXPECT_EQ(glow->current_.color >> 24, 255u);
}

TEST_F(Reppa, Number250FlashesThreeRingsAndSetsOffTheExplosion) {
  const D3DXVECTOR3 P(1, 0, 1);
  efEffect::SpawnEffect250(P);
  ASSERT_EQ(CountEffects<efEffect::CExplosion>(), 1u);
  for (size_t i = 0; i < CEffect::TableCount(); ++i)
    if (auto* e = dynamic_cast<efEffect::CExplosion*>(CEffect::At(i))) {
      EXPECT_EQ(e->size_, 10.0f);
      EXPECT_EQ(e->position_, P);
      EXPECT_NE(e->withSound_, 0);
    }
  std::vector<std::pair<float, double>> rings;
  for (CBillboard* b : PiecesOf(3)) {
    auto* q = dynamic_cast<CPrimitive*>(b);
    // The explosion may share this blend index, so the type and the life of 0.4 s single out the
    // rings.
    if (!q || b->life_ != 0.4) continue;
    if (b->texture_.get() == TextureNamed("circle_11")) {
      EXPECT_EQ(b->base_.color, 0x64C86432u);
      rings.emplace_back(b->channels_[kChSize].p1[0], b->age_);
    } else if (b->texture_.get() == TextureNamed("circle_04")) {
      EXPECT_EQ(b->base_.color, 0x64FFFFFFu);
      rings.emplace_back(b->channels_[kChSize].p1[0], b->age_);
    }
  }
  // The list is in slot order, so it fixes the order in which the rings are made as well as their
  // sizes and delays.
  EXPECT_EQ(rings, (std::vector<std::pair<float, double>>{{30, 0}, {30, -0.08}, {60, 0}}));
}

// ---- the numbers ----

TEST_F(Reppa, TheNumbersPassSourceTargetAndFlightTime) {
  for (int32_t number : {202, 203, 206, 250, 306}) EXPECT_NE(efEffect::FindComposition(number), nullptr);
  efEffect::CompositionCall call;
  call.origin = D3DXVECTOR3(-5, 0, 0);
  call.target = D3DXVECTOR3(5, 1, 0);
  call.time = 0.75f;
  ASSERT_TRUE(RunComposition(203, call));
  ASSERT_EQ(CountEffects<CReppa>(), 1u);
  for (size_t i = 0; i < CEffect::TableCount(); ++i)
    if (auto* r = dynamic_cast<CReppa*>(CEffect::At(i))) {
      EXPECT_EQ(r->position_, call.target);
      EXPECT_EQ(r->size_, 5.0f);
      // The flight time of the call becomes the burst's delay, so that it goes off at the target
      // when the first vortex gets there.
      EXPECT_EQ(r->age_, -0.75);
    }
  for (CPrimitive* v : Vortices()) {
    EXPECT_EQ(StartOf(*v), call.origin);
    EXPECT_EQ(v->channels_[kChPosition].p1[0], 5.0f);
    EXPECT_EQ(v->life_, 0.75);
  }
  // Without clearing the table the three vortices of 203 would be counted along with the single
  // one of 202.
  CEffect::DeleteAll();
  ASSERT_TRUE(RunComposition(202, call));
  ASSERT_EQ(Vortices().size(), 1u);
  EXPECT_EQ(StartOf(*Vortices()[0]), call.origin);
  CEffect::DeleteAll();
  ASSERT_TRUE(RunComposition(306, call));
  EXPECT_EQ(CountEffects<efEffect::CConcentrate>(), 1u);
  CEffect::DeleteAll();
  ASSERT_TRUE(RunComposition(250, call));
  EXPECT_EQ(CountEffects<efEffect::CExplosion>(), 1u);
}

}  // namespace
