// The spawn recipes: each one's pieces (texture, blend index, kind, sizes,
// channels, depth test, ages) and the order of its random draws for a seed,
// read back from the vertex managers and replayed on a copy of the generator.

#include <cmath>

#include "effect/SpawnHelpers.h"
#include "tests/effect/EffectFixture.h"
#include "tests/effect/PieceLog.h"

namespace {

// SetUp writes a small white image for each of these names, so a recipe finds its texture and
// TextureNamed has something to compare with. A recipe tested with a new texture needs its name
// added here.
const char* const kTextures[] = {"spark", "smoke", "smoke_00", "shine_00", "ball_03", "circle_18", "spark_ball",
                                 "hit2", "wind_00", "cross_00", "cross_01", "circle_01", "effect06"};

class SpawnHelpers : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    for (const char* name : kTextures) WriteEffectImage(name, 4, 4, 0xFFFFFFFF);
  }
  // Three different coordinates, so a mixed-up axis shows in the results.
  const D3DXVECTOR3 at_{1, 2, 3};
};

TEST(SpawnCurves, RiseHoldAndBlink) {
  // 0.0375 is a quarter of the 0.15 rise yet gives half the height, so the curve climbs faster
  // than a straight line at first.
  EXPECT_FLOAT_EQ(CurveRiseHold(0.0375), 0.5f);
  EXPECT_EQ(CurveRiseHold(0.15), 1.0f);
  EXPECT_EQ(CurveRiseHold(0.9), 1.0f);
  // The zeros sit on the tenths and the peak half way between them, so one blink takes a tenth of
  // the life. Near-comparison allows for rounding in the curve.
  for (double x : {0.0, 0.1, 0.5, 1.0}) EXPECT_NEAR(CurveBlink(x), 0.0f, 1e-5) << x;
  EXPECT_NEAR(CurveBlink(0.05), 1.0f, 1e-6);
}

// One row per recipe. The spawn call is wrapped in a function taking just the position, so recipes
// with different parameter lists can share one loop of checks.
struct GrowerCase {
  const char* what;
  std::function<CBillboard*(const D3DXVECTOR3&)> spawn;
  int32_t blend;
  EffectCurve curve;
  int32_t depthTest;
  bool primitive;
  bool align;
};

TEST_F(SpawnHelpers, SimpleGrowersStartAtNothingAndGrowByTheirCurve) {
  const D3DXVECTOR3 up(0, 0, 1);
  const GrowerCase cases[] = {
      {"growing", [](auto& p) { return efEffect::SpawnGrowingBillboard("spark", p, 2, 0xFF102030, 5, 1.0); }, 5,
       T_SQRT2, 0, false, false},
      {"burst", [](auto& p) { return efEffect::SpawnBurstBillboard("spark", p, 2, 0xFF102030, 1.0); }, 3, T_SQRT, 0,
       false, false},
      {"flat", [](auto& p) { return efEffect::SpawnFlatQuad("spark", p, 2, 0xFF102030, 2, 1.0); }, 2, T_SQRT2, 1,
       true, false},
      {"axis", [&](auto& p) { return efEffect::SpawnAxisQuad("spark", p, 2, 0xFF102030, &up, 1.0); }, 3, T_SQRT, 1,
       true, true},
      {"axis none", [](auto& p) { return efEffect::SpawnAxisQuad("spark", p, 2, 0xFF102030, nullptr, 1.0); }, 3,
       T_SQRT, 1, true, false},
  };
  for (const GrowerCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no pieces left from the one before.
    CEffect::DeleteAll();
    CBillboard* b = c.spawn(at_);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->blend_, c.blend);
    EXPECT_EQ(b->base_.size[0], 0.0f);
    EXPECT_EQ(b->base_.size[1], 0.0f);
    EXPECT_EQ(b->depthTest_, c.depthTest);
    EXPECT_EQ(b->texture_.get(), TextureNamed("spark"));
    EXPECT_EQ(b->channels_[kChSize].curve, c.curve);
    EXPECT_EQ(b->channels_[kChAlpha].fn, &EnvelopeFloat);
    EXPECT_EQ(b->channels_[kChAlpha].p2[0], 0.7f);
    auto* p = dynamic_cast<CPrimitive*>(b);
    EXPECT_EQ(p != nullptr, c.primitive);
    if (p) {
      EXPECT_EQ(p->align_, c.align);
      EXPECT_FALSE(p->faceCamera_);
      // Without an axis the quad is not aligned, and axis_ stays at the upright (0, 1, 0).
      EXPECT_EQ(p->axis_, c.align ? up : D3DXVECTOR3(0, 1, 0));
    }
    // Setting the age and updating by 0 evaluates the channels at exactly half of the one-second
    // life, with no stepping error. The size runs from 0 to the passed 2, so it must be 2 times
    // the curve's value there.
    b->age_ = 0.5;
    b->Update(0);
    EXPECT_FLOAT_EQ(b->current_.size[0], 2 * c.curve(0.5));
  }
}

TEST_F(SpawnHelpers, DiscsAreRingsOfTheConeMeshOnLayerThree) {
  CEffectModel* facing = efEffect::SpawnFacingDisc(at_, 0xFFFF0000, 4, 0x000000FF, 2, 1.0);
  CEffectModel* flat = efEffect::SpawnFlatDisc(at_, 0xFFFF0000, 4, 0x000000FF, 2, 1.0);
  ASSERT_TRUE(facing && flat);
  EXPECT_TRUE(facing->faceCamera_);
  EXPECT_FALSE(facing->depthTest_);
  EXPECT_FALSE(flat->faceCamera_);
  EXPECT_TRUE(flat->depthTest_);
  EXPECT_EQ(flat->layer_, 3);
  EXPECT_EQ(flat->base_.rect[2], 8.0f);
  EXPECT_EQ(flat->base_.rect[3], 2.0f);
  EXPECT_EQ(flat->texture_.get(), TextureNamed("effect06"));
  std::vector<ModelVertex> v;
  ASSERT_TRUE(flat->mesh_.ReadVertices(&v));
  // Two rings of 33 vertices, the inner one first: 32 segments plus a repeated seam vertex. That
  // is why v[33] below is the first vertex of the outer ring.
  ASSERT_EQ(v.size(), 66u);
  EXPECT_NEAR(std::hypot(v[0].x, v[0].z), 0.5, 1e-5);  // inner edge in the inner colour
  EXPECT_EQ(v[0].color, 0xFFFF0000u);
  EXPECT_NEAR(std::hypot(v[33].x, v[33].z), 1.0, 1e-5);
  EXPECT_EQ(v[33].color, 0x000000FFu);
  flat->age_ = 0.25;
  flat->Update(0);
  EXPECT_FLOAT_EQ(flat->current_.scale[0], 4 * T_SQRT(0.25));
  // A height scale of zero presses the cone mesh flat. Its outer radius is 1, so the sideways
  // scale is the disc's radius in world units.
  EXPECT_EQ(flat->current_.scale[1], 0.0f);
}

TEST_F(SpawnHelpers, GroundCircleSparkBallAndWindRing) {
  ASSERT_TRUE(efEffect::SpawnGroundCircle(at_, 1, 3, 0xFFFFFFFF, 2, 1.0));
  auto circle = PiecesOf(2);
  ASSERT_EQ(circle.size(), 1u);
  EXPECT_EQ(circle[0]->base_.size[0], 1.0f);
  EXPECT_EQ(circle[0]->channels_[kChSize].p1[0], 3.0f);
  EXPECT_EQ(circle[0]->depthTest_, 0);
  EXPECT_EQ(circle[0]->texture_.get(), TextureNamed("circle_18"));

  CBillboard* spark = efEffect::SpawnSparkBall(at_, 0xFFFFFFFF, 4, 2, 0.5f, 1.5f, 1.0);
  ASSERT_NE(spark, nullptr);
  EXPECT_FLOAT_EQ(spark->base_.size[0], 1.4f);
  EXPECT_FLOAT_EQ(spark->base_.size[1], 2.8f);
  EXPECT_EQ(spark->base_.rect[2], 0.25f);
  EXPECT_EQ(spark->base_.angle, 0.5f);
  EXPECT_EQ(spark->channels_[kChPivot].p1[1], 1.5f);

  // Repeated so that the randomly chosen direction of turn gets several chances to come out either
  // way.
  for (int i = 0; i < 4; ++i) {
    // The replay must be made before the recipe runs, since it starts from the generator's current
    // state. It then repeats the draws by hand, and Matches fails if the recipe drew more, fewer
    // or other kinds of values.
    DrawReplay replay;
    float angle = kTwoPi * replay.r();
    float rate = 0.5f + 0.5f * replay.r();
    // The low bit only picks the direction. A draw of 0.5 gives a rate of 0.75, and a clear bit
    // turns that into -0.75.
    if (!(replay.step() & 1)) rate = -rate;
    CPrimitive* ring = efEffect::SpawnWindRing(at_, 0xFFFFFFFF, 1, 2, 3, 1.0);
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(replay.Matches());
    EXPECT_EQ(ring->base_.angle, angle);
    EXPECT_EQ(ring->channels_[kChAngle].p1[0], rate);
    EXPECT_TRUE(ring->align_);
    EXPECT_EQ(ring->depthTest_, 1);
  }
}

TEST_F(SpawnHelpers, SmokeTrioSpreadsThreePuffsAThirdOfATurnApart) {
  const D3DXVECTOR3 drift(10, 20, 30);
  // Both the null drift, which adds nothing, and a real one are run; the draws must be the same in
  // either case.
  for (const D3DXVECTOR3* d : {static_cast<const D3DXVECTOR3*>(nullptr), &drift}) {
    CEffect::DeleteAll();
    DrawReplay replay;
    ASSERT_TRUE(efEffect::SpawnSmokeTrio(at_, 0xFF808080, 2, d, -0.25, 2));
    auto puffs = PiecesOf(1);
    ASSERT_EQ(puffs.size(), 3u);
    // Drawn once for the whole trio; each puff then adds its own third of a turn, 2.0943952 being
    // two thirds of pi.
    float a0 = kTwoPi * replay.r();
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      CBillboard* b = puffs[size_t(i)];
      // From here the declarations follow the recipe's draw order, so they cannot be rearranged.
      // Six draws per puff and the shared one make nineteen.
      float side = (0.4f + 0.2f * replay.rc()) * 2;
      float angle = kTwoPi * replay.rc();
      // A draw of 0.5 gives (0.8 + 0.2) / 2 = 0.5 s.
      double life = (0.8 + 0.4 * replay.r53()) / 2;
      float a = a0 + float(i) * 2.0943952f;
      float k = 1.5f + replay.rc();
      float lift = 3 * replay.rc() * 2;
      // Covers an eighth of a turn to either side; a draw of 0.5 means no turn at all.
      float turn = replay.rc() * kPi / 2 - kPi / 4;
      EXPECT_EQ(b->base_.size[0], side);
      EXPECT_EQ(b->base_.angle, angle);
      EXPECT_EQ(b->life_, life);
      // The spawn point is not part of the sum, so this channel holds a displacement from at_ and
      // not a place.
      EXPECT_FLOAT_EQ(b->channels_[kChPosition].p1[0], std::cos(a) * k * 2 + (d ? 10 : 0));
      EXPECT_FLOAT_EQ(b->channels_[kChPosition].p1[1], d ? 20.0f : 0.0f);
      EXPECT_FLOAT_EQ(b->channels_[kChPosition].p1[2], std::sin(a) * k * 2 + (d ? 30 : 0));
      EXPECT_EQ(b->channels_[kChPosition].p2[1], lift);
      EXPECT_FLOAT_EQ(b->channels_[kChAngle].p1[0], angle + turn);
      EXPECT_EQ(b->current_.color >> 24, 0u);  // unseen until its first update
      // This recipe takes its delay as a ready negative age, unlike SpawnShine and
      // SpawnHitStreaks, which take a positive delay and negate it.
      EXPECT_EQ(b->age_, -0.25);
      EXPECT_EQ(b->depthTest_, 0);
      EXPECT_EQ(b->texture_.get(), TextureNamed("smoke_00"));
    }
    EXPECT_TRUE(replay.Matches());
  }
}

TEST_F(SpawnHelpers, SmokeAndDriftSmokeDrawInTheirOrder) {
  DrawReplay replay;
  CBillboard* smoke = efEffect::SpawnSmoke(at_, 0xFF808080, 2);
  ASSERT_NE(smoke, nullptr);
  float side = (0.4f + 0.2f * replay.r()) * 2;
  EXPECT_EQ(smoke->base_.size[0], side);
  EXPECT_EQ(smoke->life_, 0.7 + 0.2 * replay.r53());
  EXPECT_EQ(smoke->blend_, 1);
  EXPECT_EQ(smoke->depthTest_, 1);
  // The puff doubles in size over its life: a draw of 0.5 starts it at a side of 1 and ends it at
  // 2.
  EXPECT_EQ(smoke->channels_[kChSize].p1[0], 2 * side);
  EXPECT_TRUE(replay.Matches());

  const D3DXVECTOR3 drift(4, 0, 0);
  CBillboard* drifting = efEffect::SpawnDriftSmoke(at_, 0xFF808080, 2, &drift, 0.5);
  ASSERT_NE(drifting, nullptr);
  replay.r();  // the draw the recipe leaves unused
  side = (0.4f + 0.2f * replay.r()) * 2;
  // Initializers in one declaration run left to right, so the distance is drawn before the angle.
  float d = 5 * replay.r(), a = kTwoPi * replay.r();
  D3DXVECTOR3 v(std::cos(a) * d * 2, 0, std::sin(a) * d * 2);
  // The negative factor makes B, which is q times V, work against the puff's own sideways motion.
  // A draw of 0.5 gives q = -1.45, so half way the puff has lost about 0.18 V of the 0.5 V it
  // would have covered; the drift is not slowed.
  float q = -(1.3f + 0.3f * replay.r());
  float up = (1.5f + 0.5f * replay.r()) * 2;
  EXPECT_TRUE(replay.Matches());
  EXPECT_EQ(drifting->base_.size[0], side);
  EXPECT_EQ(drifting->blend_, 3);
  // Over its life the puff would move by V + drift + B/2 sideways and rise by
  // up/2; half way it has moved (V + drift)/2 + B/8 and risen up/8.
  drifting->age_ = 0.25;
  drifting->Update(0);
  EXPECT_NEAR(drifting->current_.position[0], 1 + (v.x + 4) / 2 + q * v.x / 8, 1e-4);
  EXPECT_NEAR(drifting->current_.position[1], 2 + up / 8, 1e-4);
  EXPECT_NEAR(drifting->current_.position[2], 3 + v.z / 2 + q * v.z / 8, 1e-4);
}

TEST_F(SpawnHelpers, ShineWaitsOutItsDelayThenRunsItsFullLife) {
  CBillboard* third = efEffect::SpawnShine(at_, 0x11223344, 2, 0x00FF0000, 0.25, 0.125);
  auto layers = PiecesOf(3);
  ASSERT_EQ(layers.size(), 3u);
  // The caller gets the last of the three layers, the small ball.
  EXPECT_EQ(third, layers[2]);
  const struct {
    float size, angle;
    uint32_t alpha;
    const char* texture;
  } want[] = {{1.2f, 0, 200, "shine_00"}, {2.8f, 0.1f, 100, "shine_00"}, {0.8f, 0, 240, "ball_03"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(layers[i]->base_.size[0], want[i].size);
    EXPECT_EQ(layers[i]->base_.angle, want[i].angle);
    // Only the red, green and blue of the passed colour survive; its alpha 0x11 is replaced by
    // each layer's own.
    EXPECT_EQ(layers[i]->base_.color, (want[i].alpha << 24) | 0x223344u);
    EXPECT_EQ(layers[i]->age_, -0.125);
    EXPECT_EQ(layers[i]->texture_.get(), TextureNamed(want[i].texture));
  }
  // The manager's first update has no step, so 0.125 s of delay take 9 frames.
  auto census = recorder_.Run(8);
  // Eight frames end just inside the delay, so the channels have not yet changed the colour. The
  // pointers are read now because the pieces are deleted during the next run.
  for (CBillboard* b : layers) EXPECT_EQ(b->current_.color, b->base_.color);
  census = recorder_.Run(17);  // the delay ends at age 0, then the full 0.25 s life
  // Counting starts again with the new run: index 0 is the ninth frame, where the age is 0, and
  // index 16 lies sixteen steps later, past the 0.25 s life.
  EXPECT_EQ(census[15].billboards[3], 3u);
  EXPECT_EQ(census[16].billboards[3], 0u);
}

TEST_F(SpawnHelpers, FireSparksMakeSixteenSparksAndAShine) {
  DrawReplay replay;
  efEffect::SpawnFireSparks(at_, 2);
  auto pieces = PiecesOf(3);
  // Sixteen sparks come first, then the three layers of a shine, so indices 16 to 18 below belong
  // to the shine.
  ASSERT_EQ(pieces.size(), 19u);
  for (int i = 0; i < 16; ++i) {
    CBillboard* b = pieces[size_t(i)];
    EXPECT_EQ(b->life_, 0.35 + 0.15 * replay.r53());
    EXPECT_EQ(b->base_.size[0], 0.2f + 0.3f * replay.rc());
    // A draw of 0.5 gives 0.9 * 2 * 2.5 = 4.5.
    float v = (0.6f + 0.6f * replay.rc()) * 2 * 2.5f;
    float e = kTwoPi * replay.r(), h = kTwoPi * replay.r();
    // e is the elevation and h the heading of the spark's direction. The fixed 5 added to the
    // height shifts the whole burst upwards, so even sparks thrown down do not sink as far.
    EXPECT_EQ(b->channels_[kChPosition].p1[1], 2.5f * 2 + std::sin(e) * v);
    EXPECT_EQ(b->channels_[kChPosition].p1[0], std::cos(h) * std::cos(e) * v);
    EXPECT_EQ(b->channels_[kChPosition].curve, T_SQRT);
    EXPECT_EQ(b->base_.color, 0xC8C86432u);
  }
  // The shine has been made by this point as well, so a match also shows that it uses no random
  // draws.
  EXPECT_TRUE(replay.Matches());
  EXPECT_EQ(pieces[16]->base_.color, 0xC8C86432u);
  EXPECT_EQ(pieces[18]->life_, 0.2);
}

TEST_F(SpawnHelpers, HitStreaksLieAlongTheirDirectionAndStartLate) {
  efEffect::SpawnHitStreaks(at_, 0xFFFFFFFF, 2, 0, 1, 1.0, 0);
  EXPECT_TRUE(PiecesOf(3).empty());
  // Asking for zero streaks must return before a manager is created, not just leave it empty.
  EXPECT_EQ(CVertexMgr::Get(3), nullptr);  // nothing asked for a manager

  DrawReplay replay;
  efEffect::SpawnHitStreaks(at_, 0xFFFFFFFF, 2, 3, 1.5f, 2.0, 0.25);
  auto streaks = PiecesOf(3);
  ASSERT_EQ(streaks.size(), 3u);
  for (CBillboard* b : streaks) {
    auto* p = dynamic_cast<CPrimitive*>(b);
    ASSERT_NE(p, nullptr);
    float theta = kTwoPi * replay.rc();
    float length = (0.8f + 0.4f * replay.rc()) * 2;
    // Negative, so the streak moves backwards along its axis: a draw of 0.5 gives -3.
    float m = -(1.2f + 0.6f * replay.rc()) * 2;
    // The stagger is at most 0.05 * 2.0 = 0.1 s on top of the 0.25 s delay, which gives the bounds
    // -0.35 and -0.25 checked below.
    double age = -(0.05 * 2.0 * replay.r53()) - 0.25;
    EXPECT_EQ(p->base_.angle, theta);
    // Width follows length: a length of 2 gives 0.21 * 2 * 1.5 = 0.63. The width is there from the
    // start, while the height grows from 0 to the full length.
    EXPECT_EQ(p->base_.size[0], 0.21f * length * 1.5f);
    EXPECT_EQ(p->base_.size[1], 0.0f);
    EXPECT_EQ(p->channels_[kChSize].p1[1], length);
    // Here the target is a place, not a displacement: 2 is the y of at_.
    EXPECT_EQ(p->channels_[kChPosition].p1[1], 2 + std::cos(theta) * m);
    EXPECT_EQ(p->age_, age);
    EXPECT_LE(age, -0.25);
    EXPECT_GE(age, -0.35);
    EXPECT_EQ(p->life_, 0.7);
    EXPECT_TRUE(p->align_ && p->faceCamera_);
    // The axis is built from the same angle as the rotation, so the quad stretches and travels
    // along one line.
    EXPECT_EQ(p->axis_, D3DXVECTOR3(std::sin(theta), std::cos(theta), 0));
  }
  EXPECT_TRUE(replay.Matches());
}

TEST_F(SpawnHelpers, CrossSparkBlinksToZeroAtEachTenth) {
  CBBAfter* star = efEffect::SpawnCrossSpark(at_, 1, D3DXVECTOR3(5, 2, 3), 0xFF00FF00, 1.0);
  ASSERT_NE(star, nullptr);
  EXPECT_EQ(star->period_, 0.1);
  EXPECT_EQ(star->afterLife_, 1.0);
  // The base colour has no alpha of its own; what is seen comes from the blink.
  EXPECT_EQ(star->base_.color, 0x0000FF00u);
  for (double t : {0.0, 0.1, 0.3, 0.7}) {
    star->age_ = t;
    star->Update(0);
    // One step of alpha is allowed because the curve need not reach exactly zero at these ages.
    EXPECT_LE(star->current_.color >> 24, 1u) << t;
  }
  // 0.25 lies midway between two zeros, so the blink is at full strength. Only x differs between
  // start and target, by 5 - 1 = 4.
  star->age_ = 0.25;
  star->Update(0);
  EXPECT_FLOAT_EQ(star->current_.position[0], 1 + 4 * T_SQRT(0.25));
  EXPECT_EQ(star->current_.color >> 24, 255u);
}

TEST_F(SpawnHelpers, TwinkleAnswersItsFaintHalo) {
  CBillboard* halo = efEffect::SpawnTwinkle(at_, 0xFE123456, 2, 0.5f, 1.0);
  auto pieces = PiecesOf(3);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(halo, pieces[1]);
  EXPECT_EQ(pieces[0]->base_.angle, 0.5f);
  EXPECT_EQ(pieces[0]->base_.size[0], 0.0f);
  EXPECT_EQ(pieces[0]->channels_[kChSize].curve, T_RSIN);
  // The halo gets a third of the passed alpha in whole numbers: 254 / 3 is 84, or 0x54.
  EXPECT_EQ(halo->base_.color, 0x54123456u);  // 254 / 3
  EXPECT_FLOAT_EQ(halo->base_.size[0], 0.6f);
  EXPECT_FLOAT_EQ(halo->channels_[kChSize].p1[0], 0.8f);
}

TEST_F(SpawnHelpers, AMissingTextureStillMakesThePiece) {
  CBillboard* b = efEffect::SpawnBurstBillboard("no_such_image", at_, 1, 0xFFFFFFFF, 1.0);
  ASSERT_NE(b, nullptr);
  // The texture pointer stays empty, yet the piece is still counted and drawn, so a missing image
  // must not be treated as a failed spawn.
  EXPECT_FALSE(b->texture_);
  auto census = recorder_.Run(2);
  EXPECT_EQ(census[1].billboards[3], 1u);
  EXPECT_GE(census[1].draws, 1u);
}

TEST_F(SpawnHelpers, ABlendOutsideTheManagersMakesNothing) {
  // kBlendCount is the first index past the valid ones; below it, -1 and 99 try the other side and
  // a value far outside. Callers get null or false and have to check before using the piece.
  EXPECT_EQ(efEffect::SpawnGrowingBillboard("spark", at_, 1, 0xFFFFFFFF, kBlendCount, 1.0), nullptr);
  EXPECT_FALSE(efEffect::SpawnGroundCircle(at_, 1, 2, 0xFFFFFFFF, -1, 1.0));
  EXPECT_EQ(efEffect::SpawnWindRing(at_, 0xFFFFFFFF, 1, 2, 99, 1.0), nullptr);
}

}  // namespace
