// Arrows and magic bolts: the catalogue's six recipes, the launch sounds by
// magic level, the graded impact of a normal arrow, the trail taken out of
// the effect table and driven by the arrow, path points and sparks on long
// frames, the bolt's spray, and the flights that do not move or take no time.

#include "effect/Arrow.h"

#include <cmath>

#include "app/dx/D3DObject.h"
#include "effect/BeamTrail.h"
#include "effect/CompositionTable.h"
#include "effect/EffectLight.h"
#include "effect/Emitters.h"
#include "effect/SkillHit.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"
#include "tests/effect/PieceLog.h"

namespace {

using efEffect::CArrow;

// The step the frame loops below advance by. The fixed counts further down (29 frames for 0.45 s,
// 13 for 0.2 s) were worked out for this length, so a different step means new counts.
constexpr double kStep = EffectRecorder::kStep;

// Compares component by component without stopping the test. A NaN in either vector fails too,
// because its difference is not within any tolerance.
void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// Fixture for the flights. A test shoots through the composition table, finds the new arrow in the
// effect table, sets its age by hand and then steps frames, reading the arrow's fields and
// counting the pieces and sounds it left behind.
class Arrow : public BattleEffectTest {
 protected:
  // The images are plain white, because only their names matter: each name must resolve to a
  // texture of its own, since Textured() tells the pieces apart by texture pointer. The base runs
  // first, before any image is written.
  void SetUp() override {
    BattleEffectTest::SetUp();
    for (const char* name : {"ball_02", "ball_03", "cross_00", "circle_04", "circle_11", "hit1", "hit2",
                             "shine_00", "effect06", "beam_00", "beam_02"})
      WriteEffectImage(name, 4, 4, 0xFFFFFFFF);
  }
  /// The one arrow in the table, or null.
  static CArrow* TheArrow() {
    // Takes the first arrow in table order, so a test that shoots again clears the table
    // beforehand, or it would be handed the earlier arrow.
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (auto* a = dynamic_cast<CArrow*>(CEffect::At(i))) return a;
    return nullptr;
  }
  /// Runs a number from (0, 0, 0) to `target`.
  CArrow* Shoot(int32_t number, float scale, double time, D3DXVECTOR3 target = D3DXVECTOR3(12, 0, 0),
                float extent = 2) {
    // The time is narrowed to float here, which is why an expected life is written with
    // double(0.6f) and not 0.6. The arrow is looked up afterwards in the table, because the
    // composition call does not hand it back.
    efEffect::CompositionCall call;
    call.origin = D3DXVECTOR3(0, 0, 0);
    call.target = target;
    call.extent = extent;
    call.scale = scale;
    call.time = float(time);
    EXPECT_TRUE(RunComposition(number, call));
    return TheArrow();
  }
  // Counts the pieces of one blend mode that carry the named texture. The test on `t` matters:
  // without it, a name that gives no texture would match every untextured piece.
  static size_t Textured(int32_t blend, const char* name) {
    D3DTexture* t = TextureNamed(name);
    return CountPieces([&](const CBillboard& b) { return b.blend_ == blend && t && b.texture_.get() == t; });
  }
  /// The sounds after the launch sounds.
  std::vector<std::string> SoundsAfter(size_t launch) const {
    // The clamp keeps the range valid if fewer sounds were logged than the caller counted; the
    // result is then empty.
    auto all = Sounds();
    return std::vector<std::string>(all.begin() + std::min(launch, all.size()), all.end());
  }
};

// Checks each recipe's numbers on the arrow itself. 353 to 355 are arrows with impact grades 1 to
// 3 and no magic level; 356 to 358 are bolts with levels 1 to 3 and grade 0.
TEST_F(Arrow, TheSixNumbersShootArrowsByGradeAndBoltsByLevel) {
  const struct {
    int32_t number;
    float trail, spark;
    int32_t level, grade;
    bool magic;
    float apexY;
    size_t flashes;
  } cases[] = {
      {353, 0.2f, 0, 0, 1, false, 2, 0}, {354, 0.3f, 0, 0, 2, false, 2, 0}, {355, 0.4f, 3, 0, 3, false, 2, 0},
      {356, 0.7f, 0, 1, 0, true, 0, 4},  {357, 0.7f, 4, 2, 0, true, 0, 4},  {358, 2.1f, 6, 3, 0, true, 0, 4},
  };
  for (const auto& c : cases) {
    CEffect::DeleteAll();
    // A scale other than 1 shows whether a width or spark size was multiplied at all: 353 must
    // give 0.2 × 1.5 = 0.3.
    CArrow* a = Shoot(c.number, 1.5f, 0.6);
    ASSERT_NE(a, nullptr) << c.number;
    EXPECT_FLOAT_EQ(a->size_, 1.5f);
    EXPECT_FLOAT_EQ(a->trailWidth_, c.trail * 1.5f) << c.number;
    EXPECT_FLOAT_EQ(a->sparkSize_, c.spark * 1.5f) << c.number;
    EXPECT_EQ(a->magicLevel_, c.level);
    EXPECT_EQ(a->impactGrade_, c.grade);
    EXPECT_EQ(a->magic_, c.magic);
    EXPECT_EQ(a->layer_, 3);
    // The apex lies halfway along the 12 units. An arrow's is raised by the extent of 2 that Shoot
    // passes, while a bolt gets the same extent and still flies level.
    ExpectNear(a->path_.apex, D3DXVECTOR3(6, c.apexY, 0));
    ASSERT_TRUE(a->trail_);
    EXPECT_EQ(a->trail_->color_, 0x96FFFFFFu);
    EXPECT_FALSE(a->trail_->depthTest_);
    // Each kind uses a quarter of its beam texture's width: arrows the right-hand one of beam_02,
    // bolts the left-hand one of beam_00.
    EXPECT_FLOAT_EQ(a->trail_->uLeft_, c.magic ? 0.0f : 0.75f);
    EXPECT_FLOAT_EQ(a->trail_->uRight_, c.magic ? 0.25f : 1.0f);
    EXPECT_EQ(a->trail_->texture_.get(), TextureNamed(c.magic ? "beam_00" : "beam_02"));
    ASSERT_EQ(a->trail_->billboards_.size(), 2u);
    for (CBillboard* glow : a->trail_->billboards_) {
      EXPECT_EQ(glow->base_.color, c.magic ? 0xFF6464C8u : 0xFF969632u);
      // The glows follow the trail width that is already scaled, so 353 gives 4 × 0.3 = 1.2. They
      // also outlive the flight: 0.9 s against 0.6 s.
      EXPECT_FLOAT_EQ(glow->base_.size[0], 4 * a->trailWidth_);
      EXPECT_DOUBLE_EQ(glow->life_, 1.5 * double(0.6f));
    }
    // The source flash of a bolt: four glows and three rings across the flight.
    EXPECT_EQ(Textured(3, "hit1"), c.flashes) << c.number;
    EXPECT_EQ(Textured(3, "circle_11"), c.magic ? 2u : 0u);
    EXPECT_EQ(Textured(3, "circle_04"), c.magic ? 1u : 0u);
  }
}

// Flies along z instead of x, so that rings standing across the flight must have the axis (0, 0,
// 1). The wide ring is twice the size of the other two at each level.
TEST_F(Arrow, TheBoltsSourceFlashGrowsByLevelAndItsRingsStandAcrossTheFlight) {
  const struct {
    int32_t number;
    float hit, ring, wide;
  } cases[] = {{356, 4, 10, 20}, {357, 6, 15, 30}, {358, 8, 20, 40}};
  for (const auto& c : cases) {
    CEffect::DeleteAll();
    Shoot(c.number, 1, 0.5, D3DXVECTOR3(0, 0, 7));
    size_t rings = 0;
    for (CBillboard* b : PiecesOf(3)) {
      if (b->texture_.get() == TextureNamed("hit1")) {
        // Reads the size channel's parameter rather than the current size. No frame has run since
        // the shot, so the pieces have not grown yet.
        EXPECT_FLOAT_EQ(b->channels_[kChSize].p1[0], c.hit);
        EXPECT_EQ(b->base_.color, 0x646464C8u);
      }
      if (auto* p = dynamic_cast<CPrimitive*>(b)) {
        ++rings;
        // The target is 7 units away and the axis has length 1, so the direction must have been
        // normalised.
        ExpectNear(p->axis_, D3DXVECTOR3(0, 0, 1));
        const bool wide = p->texture_.get() == TextureNamed("circle_04");
        EXPECT_FLOAT_EQ(p->channels_[kChSize].p1[0], wide ? c.wide : c.ring);
      }
    }
    EXPECT_EQ(rings, 3u);
    // A negative age is a delay: this ring stays hidden until 0.08 s have passed. Exactly one of
    // the three starts late.
    EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.age_ == -0.08; }), 1u);  // the late ring
  }
}

// The sounds are compared as an ordered list, so both their order and their number count. Each
// higher bolt level keeps the sounds of the level below and adds its own at the end.
TEST_F(Arrow, LaunchSoundsFollowTheMagicLevel) {
  const struct {
    int32_t number;
    std::vector<std::string> sounds;
  } cases[] = {
      {353, {"ef044", "ef037"}},
      {356, {"ef933", "ef037"}},
      {357, {"ef933", "ef037", "ef044", "ef048"}},
      {358, {"ef933", "ef037", "ef044", "ef048", "ef082", "ef703", "ef931"}},
  };
  for (const auto& c : cases) {
    CEffect::DeleteAll();
    // The log is emptied for each case, or the sounds of the previous recipe would be counted
    // again.
    recorder_.audio.plays.clear();
    CArrow* a = Shoot(c.number, 1, 1.0);
    // A new effect's first update steps by 0. Setting the age by hand gets past that, so the next
    // frame advances by its full step; most tests here rely on it.
    SetAge(a, 0);
    Frame(kStep);
    EXPECT_EQ(Sounds(), c.sounds) << c.number;
    // These frames stay well short of the 1 s flight, so no impact sound can join the list and a
    // repeated launch sound would show.
    for (int f = 0; f < 20; ++f) Frame(kStep);
    EXPECT_EQ(Sounds(), c.sounds) << c.number;  // once
  }
}

// Steps up to the last frame before arrival, then takes exactly one more and looks at what that
// frame produced. Bolts go through the same steps with nothing to show for it, because their
// impact grade is 0.
TEST_F(Arrow, ANormalArrowHitsOnceAtItsFlightTimeWithItsGradesPieces) {
  const struct {
    int32_t number;
    std::vector<std::string> impact;
    size_t explosions, spins, lights;
  } cases[] = {
      {353, {"sb023"}, 0, 0, 0},
      {354, {"sb023", "ef060"}, 1, 0, 1},
      {355, {"sb023", "ef060", "ef803"}, 1, 1, 1},
      {356, {}, 0, 0, 0},
      {358, {}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    CEffect::DeleteAll();
    recorder_.audio.plays.clear();
    CArrow* a = Shoot(c.number, 1, 0.5);
    SetAge(a, 0);
    while (a->age_ + kStep < 0.5) Frame(kStep);
    // Everything logged so far belongs to the launch. Taking the count here lets the impact sounds
    // be compared alone, whatever the recipe plays at the start.
    const size_t launch = Sounds().size();
    EXPECT_FALSE(a->arrived_);
    // The loop stopped because one more step reaches 0.5 s, so the arrival falls in this frame.
    Frame(kStep);
    EXPECT_TRUE(a->arrived_);
    EXPECT_EQ(SoundsAfter(launch), c.impact) << c.number;
    EXPECT_EQ(CountEffects<efEffect::CExplode>(), c.explosions) << c.number;
    EXPECT_EQ(CountEffects<efEffect::CRotateHit>(), c.spins) << c.number;
    EXPECT_EQ(CountEffects<efEffect::CAutoLight>(), c.lights) << c.number;  // the impact burst's light
    const bool normal = c.number < 356;
    // Eight orbs come with each normal impact, and 24 more with the burst that also brings the
    // light: 8 for 353, 32 for 354 and 355.
    EXPECT_EQ(Textured(3, "ball_03"), normal ? 8u + 24 * c.lights : 0u);  // orbs and the impact burst
    EXPECT_EQ(Textured(3, "hit2"), normal ? 12u : 0u);                    // the shard burst
    EXPECT_EQ(CountColored(3, 0x286464C8), normal ? 2u : 0u);             // the hit ring
    // The handle is taken while the arrow still lives. It ends within the next 40 frames, after
    // which only the handle may be asked about it.
    EffectHandle h = a->Handle();
    for (int f = 0; f < 40; ++f) Frame(kStep);
    EXPECT_FALSE(Listed(h));
    EXPECT_EQ(SoundsAfter(launch), c.impact) << c.number;
  }
}

// An arrow and a bolt with a 0.5 s flight both last until 0.7 s: still listed after each frame
// that stays below that time, gone after the one that reaches it.
TEST_F(Arrow, TheArrowEndsAtTheLatestAFifthOfASecondAfterItsFlight) {
  for (int32_t number : {353, 358}) {
    CEffect::DeleteAll();
    CArrow* a = Shoot(number, 1, 0.5);
    EffectHandle h = a->Handle();
    SetAge(a, 0);
    while (a->age_ + kStep < 0.7) {
      Frame(kStep);
      ASSERT_TRUE(Listed(h)) << number << " " << a->age_;
    }
    Frame(kStep);
    EXPECT_FALSE(Listed(h)) << number;
  }
}

// The trail is a beam that the arrow has taken over. It has no entry and no handle in the effect
// table, so nothing but the arrow updates or draws it; the matching ages and the added draw calls
// show that both happen.
TEST_F(Arrow, TheTrailLeavesTheTableAndTheArrowDrivesAndDrawsIt) {
  CArrow* a = Shoot(353, 1, 0.5);
  ASSERT_TRUE(a->trail_);
  EXPECT_EQ(CountEffects<CEffectBeam>(), 0u);
  EXPECT_FALSE(a->trail_->Handle());
  EXPECT_TRUE(a->trail_->flags_ & kEffectSurviveEnding);
  SetAge(a, 0);
  for (int f = 0; f < 8; ++f) Frame(kStep);
  EXPECT_DOUBLE_EQ(a->trail_->age_, a->age_);
  // last_ is an index, so 2 means three recorded points.
  EXPECT_GE(a->trail_->last_, 2);
  const size_t before = Draws().size();
  Frame(kStep, {3});
  EXPECT_GT(Draws().size(), before);
  // The trail's head rides on the path point.
  ExpectNear(a->trail_->points_[a->trail_->last_], a->path_.At(a->age_ / 0.5));
}

// With an extent of 0 the path is a straight line covered at 12 units per second, so a point's x
// gives its time: 0.36 was recorded at 0.03 s. Points spaced only by frames would lie 1.2 apart.
TEST_F(Arrow, ALongFrameAppendsEveryPathPointItPassesEachAtItsOwnTime) {
  CArrow* a = Shoot(353, 1, 1.0, D3DXVECTOR3(12, 0, 0), 0);
  SetAge(a, 0);
  Frame(0.1);
  ASSERT_EQ(a->trail_->last_, 2);  // 0, 0.03 and 0.06, the newest moved on to the head
  ExpectNear(a->trail_->points_[0], D3DXVECTOR3(0, 0, 0));
  ExpectNear(a->trail_->points_[1], D3DXVECTOR3(12 * 0.03f, 0, 0));
  ExpectNear(a->trail_->points_[2], D3DXVECTOR3(12 * 0.1f, 0, 0));
  Frame(0.1);
  // The second frame starts sampling at its own start, 0.1 s, and adds three points again. Point 3
  // therefore coincides with point 2, the old head, and point 5 is the new head.
  EXPECT_EQ(a->trail_->last_, 5);
  ExpectNear(a->trail_->points_[3], D3DXVECTOR3(12 * 0.1f, 0, 0));
  ExpectNear(a->trail_->points_[4], D3DXVECTOR3(12 * 0.13f, 0, 0));
}

TEST_F(Arrow, SparksStopAPathStepBeforeArrival) {
  CArrow* a = Shoot(355, 1, 0.5);
  // Only primitives count as sparks; a plain billboard with the same texture is left out.
  auto sparks = [] {
    return CountPieces([](const CBillboard& b) {
      return dynamic_cast<const CPrimitive*>(&b) && b.texture_.get() == TextureNamed("effect06");
    });
  };
  // Sparks are thrown only if the sample plus one path step of 0.03 s still lies before the
  // arrival at 0.5 s. 0.44 + 0.03 = 0.47 passes and throws three; 0.475 + 0.03 = 0.505 does not,
  // though the trail still gets its point.
  SetAge(a, 0.44);
  Frame(0.02);  // samples 0.44: 0.47 is still before arrival
  EXPECT_EQ(sparks(), 3u);
  SetAge(a, 0.475);
  const int32_t points = a->trail_->last_;
  Frame(0.02);  // samples 0.475: too late for sparks, not for a path point
  EXPECT_EQ(sparks(), 3u);
  EXPECT_EQ(a->trail_->last_, points + 1);
}

// One short frame of a level-three bolt must leave one cone and one spray. The arrow shot
// afterwards covers the opposite case, with neither.
TEST_F(Arrow, LevelThreeBoltsAlsoThrowConesAndEveryBoltSprays) {
  CArrow* bolt = Shoot(358, 1, 1.0);
  SetAge(bolt, 0);
  Frame(0.04);  // one path step, one spray
  // The cone is recognised by its life of 0.225 s.
  EXPECT_EQ(CountModels([](const CEffectModel& m) { return m.life_ == 0.225; }), 1u);
  EXPECT_EQ(CountColored(3, 0xC86464C8), 3u);  // the spray's glow and two crosses
  EXPECT_EQ(Textured(3, "cross_00"), 2u);
  for (CBillboard* b : PiecesOf(3))
    if (b->texture_.get() == TextureNamed("cross_00")) {
      // The crosses fly on a ballistic curve and flicker out through their alpha. Their life is
      // checked as a range of 0.8 to 1 s, not as one value.
      EXPECT_EQ(b->channels_[kChPosition].fn, &BallisticVec3);
      EXPECT_EQ(b->channels_[kChAlpha].curve, &CurveFlicker);
      EXPECT_GE(b->life_, 0.8);
      EXPECT_LE(b->life_, 1.0);
    }

  CEffect::DeleteAll();
  CArrow* arrow = Shoot(355, 1, 1.0);
  SetAge(arrow, 0);
  Frame(0.04);
  EXPECT_EQ(Textured(3, "cross_00"), 0u);
  EXPECT_EQ(CountModels(), 0u);
}

// Row 0 of the pose turns with the spin. An odd number of half turns leaves it reversed and an
// even number brings it back, so 25 must give the opposite of the unturned row and 32 the row
// itself.
TEST_F(Arrow, TheSpinIsAWholeNumberOfHalfTurnsOverTheFlight) {
  auto side = [&](double flight) {
    CEffect::DeleteAll();
    auto* a = new CArrow(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(10, 0, 0), 1, 0, 0, 0, 1,
                         false, flight);
    // Puts the arrow at the end of its flight with the arrival already marked, so the impact is
    // not played, and a frame of 0 then computes the pose without moving the age.
    SetAge(a, flight);
    a->arrived_ = true;
    Frame(0);
    return Row(a->world_, 0);
  };
  D3DXVECTOR3 none = side(0.01), odd = side(0.4), even = side(0.5);  // 0, 25 and 32 half turns
  ExpectNear(odd, -none);
  ExpectNear(even, none);
}

// The scale multiplies trail width and spark size, so both become 0 and neither piece is made. The
// arrow itself still runs its 0.25 s flight and the 0.2 s after it.
TEST_F(Arrow, AScaleOfZeroMakesNoTrailNoSparksAndEndsAfterItsFlight) {
  CArrow* a = Shoot(355, 0, 0.25);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->trail_);
  EffectHandle h = a->Handle();
  SetAge(a, 0);
  int frames = RunUntilGone(h);
  EXPECT_EQ(frames, 29);  // 0.45 s
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.texture_.get() == TextureNamed("effect06"); }),
            0u);
}

// Zero, negative and NaN times are all stored as 0. Such a flight still plays its impact once and
// then stays 0.2 s at the target.
TEST_F(Arrow, AFlightTimeOfZeroOrBelowArrivesInTheFirstUpdateWithItsImpact) {
  for (double flight : {0.0, -0.5, double(NAN)}) {
    CEffect::DeleteAll();
    recorder_.audio.plays.clear();
    CArrow* a = Shoot(354, 1, flight);
    ASSERT_NE(a, nullptr);
    EXPECT_DOUBLE_EQ(a->flightTime_, 0);
    EffectHandle h = a->Handle();
    Frame(kStep);  // the first update of a new effect steps by 0
    EXPECT_TRUE(a->arrived_) << flight;
    EXPECT_EQ(Played("sb023"), 1u) << flight;
    EXPECT_EQ(CountEffects<efEffect::CExplode>(), 1u);
    EXPECT_TRUE(Finite(a->world_));
    // With age and flight time both 0 a plain division would give NaN; the fraction must come out
    // as 1, the end of the path.
    ExpectNear(a->path_.At(efEffect::FlightFraction(a->age_, a->flightTime_)), D3DXVECTOR3(12, 0, 0));
    EXPECT_EQ(RunUntilGone(h), 13) << flight;  // then 0.2 s at the target
    EXPECT_EQ(Played("sb023"), 1u);
  }
}

// With both ends on one point there is no direction to normalise. The pose, pieces and cones must
// stay finite on every frame until the arrow ends.
TEST_F(Arrow, ASourceOnItsTargetKeepsTheIdentityHeadingForArrowSparksConesAndRings) {
  const D3DXVECTOR3 at(1, 2, 3);
  for (int32_t number : {355, 358}) {
    CEffect::DeleteAll();
    CArrow* a = Shoot(number, 1, 0.5, at, 0);
    // The arrow's own call starts at the origin: put both ends on the one point.
    a->path_ = efEffect::FlightPath{at, at, at};
    EffectHandle h = a->Handle();
    SetAge(a, 0);
    for (int f = 0; f < 60; ++f) {
      Frame(kStep, {3});
      if (!Listed(h)) break;
      ASSERT_TRUE(Finite(a->world_)) << number;
      // Row 1 of the pose is the heading, and the spin turns around it. The entry therefore stays
      // 1 at any spin angle as long as the heading is the identity one.
      EXPECT_NEAR(a->world_._22, 1, 1e-5);  // no turn
    }
    EXPECT_FALSE(Listed(h));
    EXPECT_EQ(CountPieces([](const CBillboard& b) {
                const auto* p = dynamic_cast<const CPrimitive*>(&b);
                return !std::isfinite(b.current_.position[0]) || !std::isfinite(b.current_.position[1]) ||
                       !std::isfinite(b.current_.position[2]) || (p && !Finite(p->axis_));
              }),
              0u)
        << number;
    EXPECT_EQ(CountModels([](const CEffectModel& m) { return !Finite(m.current_.axis); }), 0u);
  }
  // A bolt shot at its own source lays its rings flat instead of across a missing direction.
  CEffect::DeleteAll();
  // Called directly, because a call through the table would start at the origin and so have a
  // direction.
  efEffect::SpawnEffect356(at, at, 1, 0.5);
  size_t rings = 0;
  for (CBillboard* b : PiecesOf(3))
    if (auto* p = dynamic_cast<CPrimitive*>(b)) {
      ++rings;
      ExpectNear(p->axis_, D3DXVECTOR3(0, 1, 0));
    }
  EXPECT_EQ(rings, 3u);
}

// Floats in the order red, green, blue, alpha become a packed colour with alpha on top. In the
// last row NaN becomes 0, and the rounding shows on either side of a step: 0.0019 × 255 + 0.5 =
// 0.98 gives 0, 0.0021 × 255 + 0.5 = 1.04 gives 1.
TEST_F(Arrow, TheRotatingHitTakesItsColourClampedAndRounded) {
  const struct {
    float rgba[4];
    D3DCOLOR packed;
  } cases[] = {
      {{1.0f, 100 / 255.0f, 70 / 255.0f, 200 / 255.0f}, 0xC8FF6446},
      {{2.0f, -1.0f, 0.5f, 1.0f}, 0xFFFF0080},  // 0.5 × 255 + 0.5 = 128
      {{NAN, 0.0019f, 0.0021f, 0}, 0x00000001},
  };
  for (const auto& c : cases) {
    CEffect::DeleteAll();
    efEffect::CRotateHit* hit = efEffect::SpawnRotateHitColor(D3DXVECTOR3(0, 0, 0), 7, 0.3, c.rgba);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->color_, c.packed);
    EXPECT_FLOAT_EQ(hit->size_, 7);
    EXPECT_DOUBLE_EQ(hit->duration_, 0.3);
  }
}

TEST_F(Arrow, AnArrowDrawsItsModelUnlitAtItsPoseAndABoltHasNone) {
  std::string cube = testkit::ReadBytes(testkit::ExternalTestData() / "x" / "test_cube_text.x");
  ASSERT_FALSE(cube.empty());
  // The model file must be in place before the shot, since the arrow is expected to hold its model
  // as soon as it exists.
  testkit::WriteBytes(testkit::ProgramFolder() / "mesh" / "obj" / "arrow01.x", cube);
  CArrow* arrow = Shoot(353, 1, 0.5);
  ASSERT_TRUE(arrow->model_);
  SetAge(arrow, 0);
  // Lighting is switched on beforehand, so that a draw which changed the state and left it changed
  // would be noticed afterwards.
  device_->SetRenderState(D3DRS_LIGHTING, 1);
  Frame(kStep, {3});
  const D3DXMATRIX& placed = arrow->model_->WorldMatrix;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(placed.m[r][c], arrow->world_.m[r][c]);
  uint32_t lighting = 0;
  device_->GetRenderState(D3DRS_LIGHTING, &lighting);
  EXPECT_EQ(lighting, 1u);  // put back after the model

  CEffect::DeleteAll();
  // The model file is still there, so the bolt goes without a model by its kind and not because
  // loading failed.
  CArrow* bolt = Shoot(356, 1, 0.5);
  EXPECT_FALSE(bolt->model_);
}

// A path that collapses in mid-flight gives no new direction. The last good heading must then be
// kept, unlike an arrow that never had one and uses the identity.
TEST_F(Arrow, AHeadingOnceTakenStaysWhereThePathStops) {
  CArrow* a = Shoot(358, 1, 1.0, D3DXVECTOR3(12, 0, 0));
  SetAge(a, 0);
  Frame(0.1);
  const D3DXVECTOR3 level = a->direction_;
  ExpectNear(level, D3DXVECTOR3(1, 0, 0));
  // The path folds into one point: sparks, cones, spray and pose keep the level heading, not the identity
  // one.
  a->path_ = efEffect::FlightPath{a->path_.start, a->path_.start, a->path_.start};
  Frame(0.1);
  ExpectNear(a->direction_, level);
  ExpectNear(Row(a->world_, 1), level);
  EXPECT_TRUE(Finite(a->world_));
  EXPECT_EQ(CountModels([](const CEffectModel& m) { return !Finite(m.current_.axis); }), 0u);
}

TEST_F(Arrow, TheSampleArrowFliesWithItsModel) {
  testkit::WriteBytes(testkit::ProgramFolder() / "mesh" / "obj" / "arrow01.x",
                      testkit::ReadBytes(testkit::SourceDir() / "sample" / "mesh" / "obj" / "arrow01.x"));
  CArrow* arrow = Shoot(353, 1, 0.5);
  ASSERT_TRUE(arrow->model_);
  // The shaft, the head and the fletching.
  int meshes = 0;
  // The callback counts and returns true on each call, so the walk goes on through all the frames.
  EnumMeshContainers(
      arrow->model_->RootFrame, [&meshes](D3DMesh*, void*) { return ++meshes > 0; }, nullptr);
  EXPECT_EQ(meshes, 3);
}

}  // namespace
