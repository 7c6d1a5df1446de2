// The fireball (its ball, its gapless smoke trail, its end), the launch of
// numbers 251 and 253 (colours, sounds, the fire that waits for the ball,
// a source on its target, no flight time), and the heart flash of 252.

#include "effect/Fireball.h"

#include <array>
#include <cmath>

#include "effect/CompositionTable.h"
#include "effect/FireHits.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"
#include "tests/effect/PieceLog.h"

namespace {

using namespace efEffect;

// Follows a fireball from launch to arrival: the flying ball, the puffs it leaves, and the fire
// that starts when it lands. The tests create effects directly or through a numbered composition,
// step time, and then inspect the effect table, the blend 3 billboards and the ordered list of
// sounds. The helpers pick objects out of that shared state by dynamic type, life, colour or
// texture, so those values act as identities here. Degenerate input, such as a source on its
// target or a flight time of zero, below zero or NaN, must still give finite positions.
template <typename T>
std::vector<T*> All() {
  std::vector<T*> out;
  for (size_t i = 0; i < CEffect::TableCount(); ++i)
    if (auto* e = dynamic_cast<T*>(CEffect::At(i))) out.push_back(e);
  return out;
}

/// Whether any live billboard holds a value that is not finite.
bool AnyNaN() {
  for (int32_t blend = 0; blend < kBlendCount; ++blend)
    for (CBillboard* b : PiecesOf(blend)) {
      // The position channel's parameters are checked along with the current values, so a bad
      // direction shows up even before it has moved a piece. The isfinite test catches infinities
      // as well as NaN.
      const float* v[] = {b->current_.position, b->current_.size, b->channels_[kChPosition].p1,
                          b->channels_[kChPosition].p2};
      for (const float* f : v)
        for (int i = 0; i < 3; ++i)
          if (!std::isfinite(f[i])) return true;
    }
  return false;
}

class Fireball : public BattleEffectTest {
 protected:
  /// The smoke puffs of the trail (life 0.4, blend 3), in the order they were made.
  static std::vector<CBillboard*> Puffs() {
    std::vector<CBillboard*> out;
    // The ball shares blend 3 with its puffs, so life is what separates them. The comparison is
    // exact, which means a flight time of 0.4 would make the ball count as a puff too.
    for (CBillboard* b : PiecesOf(3))
      if (b->life_ == 0.4) out.push_back(b);
    return out;
  }
};

TEST_F(Fireball, TheBallFliesShrinksAndFadesInOverItsFlight) {
  auto* f = new CFireball(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), 0xC8C85032, 1.0, 3.0f);
  auto pieces = PiecesOf(3);
  ASSERT_EQ(pieces.size(), 1u);
  auto* ball = dynamic_cast<CBBAfter*>(pieces[0]);
  ASSERT_TRUE(ball);
  EXPECT_EQ(ball->life_, 1.0);
  EXPECT_EQ(ball->texture_.get(), TextureNamed("smoke"));
  EXPECT_EQ(ball->period_, 0.033);
  EXPECT_EQ(ball->afterLife_, 0.3);
  EXPECT_FLOAT_EQ(ball->channels_[kChPosition].p1[0], 10);
  EXPECT_FLOAT_EQ(ball->channels_[kChSize].p1[0], 0);
  EXPECT_FLOAT_EQ(ball->channels_[kChAlpha].p1[0], 0.1f);
  EXPECT_FLOAT_EQ(ball->channels_[kChAlpha].p2[0], 1.0f);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef064", "ef063"}));
  EffectHandle h = f->Handle();
  SetAge(f, 0);
  // A step is 1/64 s, which a double holds exactly: after 63 steps the age is 0.984 and the ball
  // still flies, and the 64th brings it to exactly 1.0.
  for (int i = 0; i < 63; ++i) Frame(EffectRecorder::kStep);
  EXPECT_TRUE(Listed(h));
  Frame(EffectRecorder::kStep);  // the age reaches the flight time
  EXPECT_FALSE(Listed(h));
}

TEST_F(Fireball, ALongFrameLeavesOnePuffPerPeriodAlongTheLine) {
  auto* f = new CFireball(D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(10, 1, 0), 0xC8C85032, 1.0, 3.0f);
  SetAge(f, 0);
  // Two frames of 0.1 s hold four periods of 0.025 s each, so eight puffs are due. The first sits
  // at the start, x = 0, and the eighth at 7 × 0.25 = 1.75; the one due at 0.2 s belongs to the
  // next frame.
  Frame(0.1);
  Frame(0.1);
  auto puffs = Puffs();
  ASSERT_EQ(puffs.size(), 8u);
  for (size_t i = 0; i < puffs.size(); ++i) {
    EXPECT_NEAR(puffs[i]->base_.position[0], 0.25 * double(i), 1e-5) << i;  // 10 units × 0.025 s
    EXPECT_FLOAT_EQ(puffs[i]->base_.position[1], 1);
    EXPECT_EQ(puffs[i]->base_.color, 0xC8C85032u);
  }
  // Short frames leave the same even spacing.
  CEffect::DeleteAll();
  f = new CFireball(D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(10, 1, 0), 0xC8C85032, 1.0, 3.0f);
  SetAge(f, 0);
  // 13 / 64 = 0.203 s, just past the eighth period, so the count matches that of the long frames.
  for (int i = 0; i < 13; ++i) Frame(EffectRecorder::kStep);
  puffs = Puffs();
  ASSERT_EQ(puffs.size(), 8u);
  // The slack leaves room for a puff placed up to one frame late: the ball covers 10 / 64 = 0.156
  // units per step, and 0.25 + 0.156 = 0.406 stays under the limit of 0.425.
  for (size_t i = 1; i < puffs.size(); ++i)
    EXPECT_LT(puffs[i]->base_.position[0] - puffs[i - 1]->base_.position[0], 0.25f * 1.7f) << i;
}

TEST_F(Fireball, RedAndBlueDifferOnlyInColours) {
  struct Case {
    int32_t number;
    D3DCOLOR puff, smoke, flame;
  } cases[] = {{251, 0xC8C85032, 0xA0C85032, 0xC8F0321F}, {253, 0x966464C8, 0x786464C8, 0xC81F32F0}};
  for (const Case& c : cases) {
    CEffect::DeleteAll();
    recorder_.audio.plays.clear();
    CompositionCall call;
    call.origin = D3DXVECTOR3(-10, 0, 0);
    call.target = D3DXVECTOR3(10, 0, 0);
    // A half is exact in both float and double, so the flight time can be compared without a
    // tolerance below.
    call.time = 0.5f;
    ASSERT_TRUE(RunComposition(c.number, call));
    EXPECT_EQ(CountColored(3, c.puff), 9u) << "eight launch puffs and the ball";
    auto balls = All<CFireball>();
    ASSERT_EQ(balls.size(), 1u);
    EXPECT_EQ(balls[0]->color_, c.puff);
    EXPECT_EQ(balls[0]->flightTime_, 0.5);
    EXPECT_FLOAT_EQ(balls[0]->size_, 3);
    auto fires = All<CFire>();
    ASSERT_EQ(fires.size(), 1u);
    EXPECT_EQ(fires[0]->smokeColor_, c.smoke);
    EXPECT_EQ(fires[0]->flameColor_, c.flame);
    EXPECT_EQ(fires[0]->flameCount_, 18);
    EXPECT_FLOAT_EQ(fires[0]->flameReach_, 12);
    EXPECT_FLOAT_EQ(fires[0]->waveSize_, 0);
    EXPECT_EQ(fires[0]->flameLife_, 1.6);
    EXPECT_DOUBLE_EQ(fires[0]->age_, -0.5) << "the fire waits for the ball";
    EXPECT_FLOAT_EQ(fires[0]->position_.x, 10);
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef064", "ef063"}));
    // 40 steps make 0.625 s, which outlasts the 0.5 s flight. The fire's age climbs from -0.5 and
    // reaches zero at step 32, so four more sounds follow the launch pair.
    for (int i = 0; i < 40; ++i) Frame(EffectRecorder::kStep);
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef064", "ef063", "ef063", "ef064", "ef704", "ef703"}));
  }
}

TEST_F(Fireball, ASourceOnItsTargetLaunchesAlongTheRestDirection) {
  // With the same draws, a source on its target throws its puffs exactly as
  // a target straight ahead along +z does: no zero direction, no NaN.
  auto launch = [&](const D3DXVECTOR3& target) {
    CEffect::DeleteAll();
    // Both launches must start from the same generator state, because the velocities are compared
    // exactly, float for float. Without the reset the second launch would continue the first one's
    // draws and differ even with the same direction.
    GlobalRandom() = Random{5, 6, 7, 8};
    SpawnEffect251(D3DXVECTOR3(1, 0, 1), target, 0.25, true);
    std::vector<std::array<float, 3>> velocities;
    for (CBillboard* b : PiecesOf(3))
      if (b->life_ == 0.4 && b->base_.color == 0xC8C85032)
        velocities.push_back({b->channels_[kChPosition].p1[0], b->channels_[kChPosition].p1[1],
                              b->channels_[kChPosition].p1[2]});
    return velocities;
  };
  auto still = launch(D3DXVECTOR3(1, 0, 1));
  auto ahead = launch(D3DXVECTOR3(1, 0, 9));
  ASSERT_EQ(still.size(), 8u);
  EXPECT_EQ(still, ahead);

  CEffect::DeleteAll();
  SpawnEffect251(D3DXVECTOR3(1, 0, 1), D3DXVECTOR3(1, 0, 1), 0.25, false);
  for (int i = 0; i < 40; ++i) {
    Frame(EffectRecorder::kStep);
    ASSERT_FALSE(AnyNaN()) << "frame " << i;
  }
}

TEST_F(Fireball, NoFlightTimeArrivesAtOnce) {
  // Zero, a negative time and NaN must all end up as a flight time of exactly 0. NaN needs its own
  // case because every ordered comparison with it is false, so a plain "less than zero" test would
  // let it through.
  for (double t : {0.0, -1.0, double(NAN)}) {
    CEffect::DeleteAll();
    recorder_.audio.plays.clear();
    SpawnEffect251(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), t, true);
    auto balls = All<CFireball>();
    ASSERT_EQ(balls.size(), 1u);
    EXPECT_EQ(balls[0]->flightTime_, 0.0) << t;
    // The handle is taken while the ball exists, since the next frame removes it and the pointer
    // can't be used after that.
    EffectHandle h = balls[0]->Handle();
    ASSERT_EQ(All<CFire>().size(), 1u);
    EXPECT_EQ(All<CFire>()[0]->age_, 0.0) << "the fire starts at once";
    Frame(EffectRecorder::kStep);
    EXPECT_FALSE(Listed(h)) << t;
    Frame(EffectRecorder::kStep);
    EXPECT_EQ(Played("ef704"), 1u) << t;
    EXPECT_FALSE(AnyNaN()) << t;
  }
  // A ball of no flight time that still gets a long frame puts its puffs at the goal.
  CEffect::DeleteAll();
  auto* f = new CFireball(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), 0xC8C85032, 0, 3.0f);
  SetAge(f, 0);
  // The frame spans two puff periods of a flight that is already over. Dividing the age by the
  // flight time would give infinity or NaN here, so the positions have to resolve to the goal
  // instead.
  Frame(0.05);
  for (CBillboard* b : PiecesOf(3))
    if (b->life_ == 0.4) {
      EXPECT_FLOAT_EQ(b->base_.position[0], 10);
    }
  EXPECT_FALSE(AnyNaN());
}

TEST_F(Fireball, TheHeartSwellsAndFades) {
  WriteEffectImage("heart_01", 4, 4, 0xFFFF80C0);
  const D3DXVECTOR3 P(0, 2, 0);
  ASSERT_TRUE(RunComposition(252, CompositionCall{P, D3DXVECTOR3(0, 0, 0), 5.0f}));
  std::vector<CBillboard*> hearts;
  for (CBillboard* b : PiecesOf(3))
    if (b->texture_.get() == TextureNamed("heart_01")) hearts.push_back(b);
  ASSERT_EQ(hearts.size(), 1u);
  CBillboard* h = hearts[0];
  // The starting size is random, so it is bounded first, between 2 and 3 at scale 5, and the size
  // channel is then checked against the value actually drawn: a heart of 2.5 must have 7.5 there.
  const float half = h->base_.size[0];
  EXPECT_GE(half, 0.4f * 5 - 1e-5f);
  EXPECT_LE(half, 0.6f * 5 + 1e-5f);
  EXPECT_GE(h->base_.angle, -0.2f - 1e-6f);
  EXPECT_LE(h->base_.angle, 0.2f + 1e-6f);
  EXPECT_EQ(h->base_.color, 0xC8C86496u);
  EXPECT_EQ(h->life_, 0.4);
  EXPECT_EQ(h->depthTest_, 0);
  EXPECT_FLOAT_EQ(h->channels_[kChSize].p1[0], 3 * half);
  EXPECT_GT(PiecesOf(3).size(), 1u) << "the shine";
}

}  // namespace
