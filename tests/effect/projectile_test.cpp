// Thrown and shot missiles: the raised flight path, the pose along it, the
// launch sounds, the spark trail, the impact and the explosion at the end,
// the rest at the target, the launchers of the catalogue, and the burst of
// sparks with its light.

#include "effect/Projectile.h"

#include <cmath>

#include "app/dx/D3DObject.h"
#include "effect/CompositionTable.h"
#include "effect/EffectLight.h"
#include "effect/Emitters.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"
#include "tests/effect/PieceLog.h"

namespace {

using efEffect::CProjectile;
using efEffect::FlightPath;

constexpr double kStep = EffectRecorder::kStep;

D3DXVECTOR3 Origin(const D3DXMATRIX& m) { return D3DXVECTOR3(m._41, m._42, m._43); }

/// The heading at the apex of the path (0, 0, 0) over (5, 4, 0) to (10, 0, 0): the step from u = 0 to 0.1
/// of the second piece, 0.2 (B + Q − B) + 0.01 (B − 2 (B + Q) + C) = (0.5, −0.04, 0), normalised.
D3DXVECTOR3 ApexHeading() {
  D3DXVECTOR3 d(0.5f, -0.04f, 0);
  D3DXVec3Normalize(&d, &d);
  return d;
}

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

class Projectile : public BattleEffectTest {
 protected:
  /// Steps of 1/64 s until the effect's age reaches `age` (the effect counts as updated from age 0).
  void RunTo(CEffect* e, double age) {
    SetAge(e, 0);
    while (e->age_ + kStep <= age + 1e-12) Frame(kStep);
  }
  /// Billboards of blend index 3 with a texture.
  static size_t Textured(const char* name) {
    D3DTexture* t = TextureNamed(name);
    return CountPieces([&](const CBillboard& b) { return b.blend_ == 3 && t && b.texture_.get() == t; });
  }
  void SetUp() override {
    BattleEffectTest::SetUp();
    for (const char* name : {"ball_02", "ball_03", "cross_00", "circle_04", "throw"})
      WriteEffectImage(name, 4, 4, 0xFFFFFFFF);
  }
};

TEST_F(Projectile, ThePathPassesItsApexAtHalfTimeParallelToTheChord) {
  FlightPath path{D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 4, 0), D3DXVECTOR3(10, 0, 0)};
  ExpectNear(path.At(0), D3DXVECTOR3(0, 0, 0));
  ExpectNear(path.At(0.5), D3DXVECTOR3(5, 4, 0));
  ExpectNear(path.At(1), D3DXVECTOR3(10, 0, 0));
  D3DXVECTOR3 d;
  // The heading is the step to the point a tenth further on: at the apex it already bends down a little.
  ASSERT_TRUE(path.DirectionAt(0.5, &d));
  ExpectNear(d, ApexHeading());
  // Beyond u = 0.9 the last piece runs on past its end: still a downward heading, not a zero one.
  ASSERT_TRUE(path.DirectionAt(1, &d));
  EXPECT_GT(d.x, 0);
  EXPECT_LT(d.y, 0);
  // A path on the chord's midpoint is a straight line flown at constant speed.
  FlightPath straight{D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(10, 0, 0)};
  for (double t : {0.1, 0.25, 0.6, 0.9}) ExpectNear(straight.At(t), D3DXVECTOR3(float(10 * t), 0, 0));
}

TEST_F(Projectile, KindZeroPassesTheRaisedApexAtHalfTimeAndRestsAtItsTargetUntil12) {
  CProjectile* p = efEffect::SpawnEffect28(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), 4, 1, 1.0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->kind_, 0);
  EXPECT_FLOAT_EQ(p->size_, 1.5f);
  EffectHandle h = p->Handle();
  RunTo(p, 0.5);
  ASSERT_DOUBLE_EQ(p->age_, 0.5);
  // The prop sits ahead of the path point along its heading by 3 × (1 − 0.8 t) × size.
  ExpectNear(Origin(p->world_), D3DXVECTOR3(5, 4, 0) + ApexHeading() * (3 * 0.6f * 1.5f));
  ExpectNear(Row(p->world_, 1), ApexHeading() * 1.5f);  // its own axis along the flight
  RunTo(p, 1.0);
  ExpectNear(Origin(p->world_) - Row(p->world_, 1) * (3 * 0.2f), D3DXVECTOR3(10, 0, 0));
  while (p->age_ + kStep < 1.2) {
    Frame(kStep);
    ASSERT_TRUE(Listed(h)) << p->age_;
  }
  Frame(kStep);
  EXPECT_FALSE(Listed(h));
  EXPECT_TRUE(Sounds().empty());
}

TEST_F(Projectile, KindTwoHitsExactlyOnceInTheUpdateThatReachesItsFlightTime) {
  CProjectile* p = efEffect::SpawnEffect209(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), 2, 1, 0.5, 0);
  ASSERT_NE(p, nullptr);
  EffectHandle h = p->Handle();
  SetAge(p, 0);
  while (p->age_ + kStep < 0.5) {
    Frame(kStep);
    ASSERT_TRUE(Listed(h));
  }
  EXPECT_EQ(Played("ef803"), 0u);
  EXPECT_EQ(CountEffects<efEffect::CExplode>(), 0u);
  Frame(kStep);
  EXPECT_FALSE(Listed(h));
  EXPECT_EQ(Played("ef803"), 1u);
  EXPECT_EQ(CountEffects<efEffect::CExplode>(), 1u);
  EXPECT_EQ(Textured("ball_03"), 24u);   // the impact burst
  EXPECT_EQ(Textured("circle_04"), 1u);  // the ground ring
  EXPECT_EQ(efEffect::CLight::All().size(), 1u);
  for (int f = 0; f < 30; ++f) Frame(kStep);
  EXPECT_EQ(Played("ef803"), 1u);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef044", "ef037", "ef803"}));
}

TEST_F(Projectile, KindSevenEndsInAnExplosionWithoutAlpha) {
  auto* p = new CProjectile(7, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(4, 0, 0), 2, 0.25);
  EffectHandle h = p->Handle();
  EXPECT_EQ(RunUntilGone(h), 17);  // 0.25 s after the first (zero) step
  ASSERT_EQ(CountEffects<efEffect::CExplode>(), 1u);
  for (size_t i = 0; i < CEffect::TableCount(); ++i)
    if (auto* e = dynamic_cast<efEffect::CExplode*>(CEffect::At(i))) {
      EXPECT_EQ(e->color_, 0x00C85032u);
      EXPECT_EQ(e->flashGroup_, 0xFFFFFFFFu);
      EXPECT_FLOAT_EQ(e->endRadius_, 4.4f * 2);
      ExpectNear(e->centre_, D3DXVECTOR3(4, 2, 0));
    }
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef060", "ef061"}));
}

TEST_F(Projectile, ADelayedMissileLaunchesAfterItsDelay) {
  CProjectile* p = efEffect::SpawnEffect209(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), 2, 1, 1.0, 0.5);
  ASSERT_NE(p, nullptr);
  EXPECT_DOUBLE_EQ(p->age_, -0.5);
  double since = 0;
  while (Sounds().empty() && since < 2) {
    Frame(kStep);
    since += kStep;
  }
  // The delay runs out in the 32nd frame, whose update holds the age at 0; the next one passes 0.01 s.
  EXPECT_NEAR(since, 0.5 + kStep, 1e-9);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef044", "ef037"}));
}

TEST_F(Projectile, TheSpinIsAWholeNumberOfHalfTurnsOverTheFlight) {
  // At the target, an odd number of half turns turns the prop's side axis round; 0.01 s gives none.
  auto side = [&](double flight) {
    CEffect::DeleteAll();
    auto* p =
        new CProjectile(0, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(10, 0, 0), 1, flight);
    SetAge(p, flight);
    Frame(0);
    return Row(p->world_, 0);
  };
  D3DXVECTOR3 none = side(0.01), odd = side(0.4), even = side(0.5);  // 0, 25 and 32 half turns
  ExpectNear(odd, -none);
  ExpectNear(even, none);
}

TEST_F(Projectile, AFlightTimeOfZeroOrBelowArrivesInTheFirstUpdateWithItsImpact) {
  for (double flight : {0.0, -1.0, double(NAN)}) {
    CEffect::DeleteAll();
    recorder_.audio.plays.clear();
    auto* hit =
        new CProjectile(2, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(3, 2, 0), D3DXVECTOR3(6, 0, 0), 1, flight);
    auto* rest =
        new CProjectile(0, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(3, 2, 0), D3DXVECTOR3(6, 0, 0), 1, flight);
    EffectHandle hitHandle = hit->Handle(), restHandle = rest->Handle();
    Frame(kStep);  // the first update of a new effect steps by 0
    EXPECT_FALSE(Listed(hitHandle)) << flight;
    EXPECT_EQ(Played("ef803"), 1u) << flight;
    ASSERT_TRUE(Listed(restHandle));
    EXPECT_TRUE(Finite(rest->world_)) << flight;
    ExpectNear(Origin(rest->world_) - Row(rest->world_, 1) * (3 * 0.2f), D3DXVECTOR3(6, 0, 0));
    // It rests at its target for the usual 0.2 s.
    EXPECT_EQ(RunUntilGone(restHandle), 13) << flight;
  }
}

TEST_F(Projectile, ASourceOnItsTargetKeepsTheIdentityHeadingForEveryKind) {
  for (int32_t kind = 0; kind < efEffect::kProjectileKinds; ++kind) {
    CEffect::DeleteAll();
    const D3DXVECTOR3 at(1, 2, 3);
    auto* p = new CProjectile(kind, at, at, at, 2, 0.5);
    EffectHandle h = p->Handle();
    SetAge(p, 0);
    for (int f = 0; f < 20 && Listed(h); ++f) {
      Frame(kStep, {0, 3});
      ASSERT_TRUE(Finite(p->world_)) << kind;
    }
    // No turn: the spin about y is all the rotation there is.
    EXPECT_NEAR(p->world_._22, 2, 1e-5) << kind;
    EXPECT_EQ(CountPieces([](const CBillboard& b) {
                return !std::isfinite(b.current_.position[0]) || !std::isfinite(b.current_.position[1]) ||
                       !std::isfinite(b.current_.position[2]);
              }),
              0u)
        << kind;
  }
}

TEST_F(Projectile, AHeadingOnceTakenStaysWhereThePathStops) {
  // A missile whose whole arc folds into one point after its apex: the heading of the rise stays.
  auto* p = new CProjectile(0, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 4, 0), D3DXVECTOR3(0, 0, 0), 1, 1.0);
  RunTo(p, 0.25);
  const D3DXVECTOR3 rising = p->direction_;
  EXPECT_GT(rising.y, 0.99f);
  p->path_.apex = p->path_.end = p->path_.start;
  Frame(kStep);
  ExpectNear(p->direction_, rising);
  EXPECT_TRUE(Finite(p->world_));
}

TEST_F(Projectile, KindOneShedsOneGlowAndTwoSparksInAFrameThatPassesATrailPeriod) {
  auto* p = efEffect::SpawnEffect207(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(20, 0, 0), 1, 1.0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->kind_, 1);
  EXPECT_EQ(p->layer_, 3);
  ASSERT_TRUE(p->sprite_);
  EXPECT_EQ(p->sprite_->base_.color, 0xFF6464C8u);
  ExpectNear(p->path_.apex, D3DXVECTOR3(10, 0, 0));  // not raised
  SetAge(p, 0);
  Frame(0.1);  // five periods in one long frame: still one glow and two sparks
  EXPECT_EQ(Textured("ball_02"), 1u);
  EXPECT_EQ(Textured("cross_00"), 2u);
  Frame(0.005);  // no multiple of 0.02 passed
  EXPECT_EQ(Textured("cross_00"), 2u);
  Frame(0.016);
  EXPECT_EQ(Textured("cross_00"), 4u);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef933", "ef037"}));
  // Sparks fly ahead along the flight (+x) on top of their spread, and fall.
  for (CBillboard* b : PiecesOf(3))
    if (b->texture_.get() == TextureNamed("cross_00")) {
      EXPECT_EQ(b->channels_[kChPosition].fn, &BallisticVec3);
      EXPECT_FLOAT_EQ(b->channels_[kChPosition].p2[1], -30);
      EXPECT_EQ(b->channels_[kChAlpha].curve, &CurveFlicker);
      EXPECT_EQ(b->depthTest_, 0);
    }
}

TEST_F(Projectile, SpriteKindsCutTheirCellOfTheThrowSheet) {
  const struct {
    int32_t kind;
    float height;
    float rect[4];
  } cases[] = {
      {6, 0.675f, {4, 6, 28, 33}},
      {7, 1.056f, {36, 4, 61, 37}},
      {8, 1.0431373f, {3, 55, 54, 93}},
      {9, 1.02f, {60, 44, 100, 95}},
  };
  for (const auto& c : cases) {
    CEffect::DeleteAll();
    auto* p = new CProjectile(c.kind, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(2, 0, 0), 2, 1);
    ASSERT_TRUE(p->sprite_) << c.kind;
    EXPECT_EQ(p->sprite_->blend_, 0);
    EXPECT_NEAR(p->sprite_->base_.size[1], c.height * 2, 1e-5) << c.kind;
    EXPECT_FLOAT_EQ(p->sprite_->base_.pivot[1], 0.8f);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(p->sprite_->base_.rect[i], c.rect[i] / 128) << c.kind;
    EXPECT_FALSE(p->prop_);
  }
}

TEST_F(Projectile, ItDrawsItsSpriteAtThePoseAndItsPropUnlit) {
  std::string cube = testkit::ReadBytes(testkit::ExternalTestData() / "x" / "test_cube_text.x");
  ASSERT_FALSE(cube.empty());
  testkit::WriteBytes(testkit::ProgramFolder() / "mesh" / "obj" / "arrow01.x", cube);
  auto* arrow = new CProjectile(0, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(2, 0, 0), 1, 1);
  auto* rock = new CProjectile(6, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(2, 0, 0), 1, 1);
  ASSERT_TRUE(arrow->prop_);
  SetAge(arrow, 0);
  SetAge(rock, 0);
  device_->SetRenderState(D3DRS_LIGHTING, 1);
  size_t before = Draws().size();
  Frame(kStep, {0});
  EXPECT_GT(Draws().size(), before);
  ExpectNear(Origin(arrow->prop_->WorldMatrix), Origin(arrow->world_));
  D3DXVECTOR3 head(rock->sprite_->current_.position[0], rock->sprite_->current_.position[1],
                   rock->sprite_->current_.position[2]);
  ExpectNear(head, Origin(rock->world_));
  uint32_t lighting = 0;
  device_->GetRenderState(D3DRS_LIGHTING, &lighting);
  EXPECT_EQ(lighting, 1u);  // put back after the prop
}

TEST_F(Projectile, ABadKindFliesAsAPlainArrowWithoutReadingPastTheTable) {
  auto* p = new CProjectile(12, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(2, 0, 0), 1, 0.1);
  EffectHandle h = p->Handle();
  EXPECT_EQ(p->layer_, 0);
  EXPECT_GT(RunUntilGone(h), 0);
}

TEST_F(Projectile, TheImpactBurstSpraysOverAFlattenedDomeAndLightsUp) {
  const D3DXVECTOR3 X(1, 2, 3);
  DrawReplay replay;
  efEffect::SpawnImpactBurst(X, 0xC8C86432, 2);
  std::vector<CBillboard*> sparks = PiecesOf(3);
  ASSERT_EQ(sparks.size(), 24u);
  for (CBillboard* b : sparks) {
    const double life = 0.3 + 0.2 * replay.rc();
    const float k = 0.7f * (0.3f + 0.4f * replay.rc());
    const uint32_t alpha = 128 + replay.step() % 127;
    const float R = (0.6f + 0.6f * replay.rc()) * 2;
    const float phi = kTwoPi * replay.r();
    replay.r();
    EXPECT_DOUBLE_EQ(b->life_, life);
    EXPECT_FLOAT_EQ(b->base_.size[0], k);
    EXPECT_EQ(b->base_.color, (alpha << 24) | 0xC86432u);
    EXPECT_EQ(b->depthTest_, 0);
    EXPECT_EQ(b->channels_[kChPosition].curve, &T_SQRT);
    EXPECT_NEAR(b->channels_[kChPosition].p1[1], 2 + std::abs(3 * R * std::sin(phi)), 1e-4);
    EXPECT_GE(b->channels_[kChPosition].p1[1], X.y);  // never downwards
  }
  EXPECT_TRUE(replay.Matches());
  ASSERT_EQ(efEffect::CLight::All().size(), 1u);
}

TEST_F(Projectile, TheCatalogueNumbersLaunchTheirKinds) {
  efEffect::CompositionCall call;
  call.origin = D3DXVECTOR3(0, 0, 0);
  call.target = D3DXVECTOR3(10, 0, 0);
  call.extent = 3;
  call.scale = 2;
  call.time = 0.75f;
  call.delay = 0.25;
  const struct {
    int32_t number;
    int32_t kind;
    float apexY;
    double age;
  } cases[] = {{28, 0, 3, 0}, {207, 1, 0, 0}, {209, 2, 3, -0.25}};
  for (const auto& c : cases) {
    CEffect::DeleteAll();
    ASSERT_TRUE(RunComposition(c.number, call)) << c.number;
    ASSERT_EQ(CountEffects<CProjectile>(), 1u);
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (auto* p = dynamic_cast<CProjectile*>(CEffect::At(i))) {
        EXPECT_EQ(p->kind_, c.kind);
        EXPECT_FLOAT_EQ(p->size_, 3);
        EXPECT_DOUBLE_EQ(p->flightTime_, 0.75);
        ExpectNear(p->path_.apex, D3DXVECTOR3(5, c.apexY, 0));
        EXPECT_DOUBLE_EQ(p->age_, c.age);
      }
  }
}

TEST_F(Projectile, ADelayThatIsNotANumberStartsTheMissileAtOnce) {
  for (double delay : {double(NAN), double(INFINITY)}) {
    CEffect::DeleteAll();
    CProjectile* p = efEffect::SpawnEffect209(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), 2, 1, 0.25, delay);
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->age_, 0);
    EXPECT_EQ(RunUntilGone(p->Handle()), 17) << delay;
  }
}

}  // namespace
