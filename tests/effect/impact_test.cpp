// The shock wave (number 403) and the directed blast (number 404), and how
// they and the god power take a size of zero.

#include "effect/Impact.h"

#include <cmath>
#include <functional>

#include "effect/CompositionTable.h"
#include "effect/GodPower.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"

namespace {

using efEffect::CDirImpact;
using efEffect::CWaveImpact;

constexpr double kStep = EffectRecorder::kStep;

// Fixture for the wave and the blast. Both build their shapes from CEffectModel, so the tests find
// them by life instead of by type: 0.4 s for discs and stepped cones, 0.56 s for the blast's
// leading cone.
class Impact : public BattleEffectTest {
 protected:
  /// Live models of a life, in slot order.
  static std::vector<CEffectModel*> Models(double life) {
    // The lives are compared exactly, which works because the tests pass the same literal the
    // model was given. Discs and cones share 0.4 s, so a test must not leave both in the table.
    std::vector<CEffectModel*> out;
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (auto* m = dynamic_cast<CEffectModel*>(CEffect::At(i)))
        if (m->life_ == life) out.push_back(m);
    return out;
  }
  static bool Finite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(v[i])) return false;
    return true;
  }
  // Returns null once no blast is left, which the aiming test uses to check that it has ended.
  static CDirImpact* OnlyBlast() {
    CDirImpact* out = nullptr;
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (auto* d = dynamic_cast<CDirImpact*>(CEffect::At(i))) out = d;
    return out;
  }
};

TEST_F(Impact, TheWaveEndsAtItsFirstIntervalAfterExactlyTwoDiscsWhateverTheStep) {
  // The steps run from well below the 0.1 s interval to far above it, so the interval is reached
  // after several frames, in exactly one, or in the middle of one.
  for (double step : {kStep, 0.05, 0.1, 0.3, 2.0}) {
    CEffect::DeleteAll();
    auto* w = new CWaveImpact(8, D3DXVECTOR3(0, 0.1f, 0), 0.4, 0.1);
    EXPECT_EQ(w->count_, 2);
    // The first disc is already there after construction; only the second has to wait for the
    // interval.
    EXPECT_EQ(Models(0.4).size(), 1u) << step;
    EffectHandle h = w->Handle();
    SetAge(w, 0);
    double age = 0;
    // The age limit keeps a wave that never ends from hanging the test.
    while (Listed(h) && age < 1) {
      Frame(step);
      age += step;
    }
    EXPECT_FALSE(Listed(h)) << step;
    // It ends in the frame that reaches 0.1 s, whatever that frame's length.
    EXPECT_GE(age, 0.1 - 1e-9) << step;
    // The frame before must still have been short of the interval. At 1/64 s, six frames give
    // 0.09375 s and the seventh 0.109375 s, so it ends in the seventh.
    EXPECT_LT(age - step, 0.1) << step;
    // Exactly two discs (the longest step has outlived the first).
    if (step < 0.4) {
      EXPECT_EQ(Models(0.4).size(), 2u) << step;
    }
  }
}

TEST_F(Impact, TheWaveDiscsLieFlatInTheirColours) {
  new CWaveImpact(8, D3DXVECTOR3(1, 0.1f, 2), 0.4, 0.1);
  auto discs = Models(0.4);
  ASSERT_EQ(discs.size(), 1u);
  EXPECT_FLOAT_EQ(discs[0]->base_.position[1], 0.1f);
  // A disc turned to the camera would no longer lie on the ground.
  EXPECT_FALSE(discs[0]->faceCamera_);
}

TEST_F(Impact, Number403LiesAtOneTenthWhateverTheTargetsHeight) {
  // The heights on both sides of 0.1 show that the target's own height is replaced, not added to
  // or limited.
  for (float height : {0.0f, 12.5f, -3.0f}) {
    CEffect::DeleteAll();
    efEffect::CompositionCall c;
    c.target = D3DXVECTOR3(4, height, -6);
    ASSERT_TRUE(RunComposition(403, c));
    ASSERT_EQ(CountEffects<CWaveImpact>(), 1u);
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (auto* w = dynamic_cast<CWaveImpact*>(CEffect::At(i))) {
        EXPECT_EQ(w->position_, D3DXVECTOR3(4, 0.1f, -6));
        EXPECT_FLOAT_EQ(w->size_, 8);
        EXPECT_DOUBLE_EQ(w->life_, 0.4);
        EXPECT_DOUBLE_EQ(w->interval_, 0.1);
      }
  }
  // The sound log covers the whole loop, one wave for each of the three heights.
  EXPECT_EQ(Played("ef073"), 3u);
}

TEST_F(Impact, TheBlastLeadsWithAPointedConeAndStepsEightConesForwardEndingAt032) {
  auto* d = new CDirImpact(15, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0));
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef073", "ef044"}));
  auto lead = Models(0.56);
  ASSERT_EQ(lead.size(), 1u);
  // The leading cone sits half the size of 15 along the direction, which here is the x axis, so
  // one coordinate is enough to check it.
  EXPECT_FLOAT_EQ(lead[0]->base_.position[0], 7.5f);
  EXPECT_FLOAT_EQ(lead[0]->base_.scale[1], -7.5f);
  EXPECT_TRUE(lead[0]->align_);
  EffectHandle h = d->Handle();
  SetAge(d, 0);
  std::vector<float> starts, widths;
  int frames = 0;
  while (Listed(h) && frames < 100) {
    Frame(kStep);
    ++frames;
  }
  // Eight cones at 0.04 s each give the 0.32 s.
  EXPECT_NEAR(frames * kStep, 0.32, kStep);
  auto cones = Models(0.4);
  // All eight can still be counted at the end: the cone made at 0.04 s is only about 0.28 s old by
  // then, short of its 0.4 s.
  ASSERT_EQ(cones.size(), 8u);
  for (CEffectModel* m : cones) {
    starts.push_back(m->base_.position[0]);
    widths.push_back(m->base_.scale[0]);
  }
  // Slot order need not be the order of creation, so both lists are sorted. Starts grow with each
  // cone and widths shrink; sorting through the reverse iterators puts the widths in descending
  // order.
  std::sort(starts.begin(), starts.end());
  std::sort(widths.rbegin(), widths.rend());
  // With a size of 15, the first cone starts at 3.75 + 6 = 9.75 and is 3 wide, and the last starts
  // at 16.875 + 6 = 22.875 and is 1.25 wide.
  for (int n = 0; n < 8; ++n) {
    // B = P + s (n + 2) / 8 D, and the cone starts 0.4 s beyond it.
    EXPECT_NEAR(starts[n], 15 * float(n + 2) / 8 + 6, 1e-4f) << n;
    EXPECT_NEAR(widths[n], 0.2f * 15 * float(12 - n) / 12, 1e-4f) << n;
  }
}

TEST_F(Impact, ALongFrameMakesOneBlastConePerPeriodStoppingAtEight) {
  auto* d = new CDirImpact(15, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1));
  EffectHandle h = d->Handle();
  SetAge(d, 0);
  Frame(0.125);  // periods at 0.04, 0.08 and 0.12
  EXPECT_EQ(d->emitted_, 3u);
  EXPECT_EQ(Models(0.4).size(), 3u);
  // This frame covers 25 more periods, but only five cones are left to make.
  Frame(1.0);
  EXPECT_FALSE(Listed(h));
  // Eight in all: a cone starts ageing in the frame after the one that made it.
  EXPECT_EQ(Models(0.4).size(), 8u);
}

TEST_F(Impact, ABlastWithoutMeshesEndsAtItsFirstConeButStillSounds) {
  // The device is moved out, not destroyed, so that it can be handed back below before the fixture
  // is torn down.
  auto device = std::move(D3dapp->Device);  // no device: no mesh can be built
  auto* d = new CDirImpact(15, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0));
  EffectHandle h = d->Handle();
  SetAge(d, 0);
  Frame(0.03125);
  EXPECT_TRUE(Listed(h));
  // The first half of the time, 0.03125 s, falls short of the first cone at 0.04 s; this frame
  // reaches 0.0625 s, and the cone that cannot be built ends the blast.
  Frame(0.03125);
  D3dapp->Device = std::move(device);
  EXPECT_FALSE(Listed(h));
  EXPECT_EQ(Models(0.56).size() + Models(0.4).size(), 0u);
  // The sounds belong to the construction and do not depend on a mesh.
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"ef073", "ef044"}));
}

TEST_F(Impact, Number404AimsFromTheSourceAndASourceOnItsTargetBlastsStraightUp) {
  struct Case {
    D3DXVECTOR3 origin, target, direction;
  };
  // A NaN coordinate spoils the length of the heading as well, so it must take the same upward
  // fallback as a heading of zero length. The second case is a plain 3-4-5 triangle, (3, 4, 0)
  // over 5.
  const float nan = std::nanf("");
  const Case cases[] = {
      {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(0, 0, 1)},
      {D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(4, 6, 3), D3DXVECTOR3(0.6f, 0.8f, 0)},
      {D3DXVECTOR3(5, 1, 5), D3DXVECTOR3(5, 1, 5), D3DXVECTOR3(0, 1, 0)},    // on its target
      {D3DXVECTOR3(5, 1, 5), D3DXVECTOR3(nan, 1, 5), D3DXVECTOR3(0, 1, 0)},  // a target without a point
  };
  for (const Case& c : cases) {
    CEffect::DeleteAll();
    efEffect::CompositionCall call;
    call.origin = c.origin;
    call.target = c.target;
    ASSERT_TRUE(RunComposition(404, call));
    CDirImpact* d = OnlyBlast();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->position_, c.origin);
    EXPECT_FLOAT_EQ(d->size_, 15);
    EXPECT_NEAR(d->direction_.x, c.direction.x, 1e-6f);
    EXPECT_NEAR(d->direction_.y, c.direction.y, 1e-6f);
    EXPECT_NEAR(d->direction_.z, c.direction.z, 1e-6f);
    // Nothing it draws has an undefined pose, all the way through.
    SetAge(d, 0);
    // Forty steps are 0.625 s, well past the blast's end at 0.32 s, so the cones are also checked
    // while they outlive it.
    for (int f = 0; f < 40; ++f) {
      Frame(kStep);
      for (CEffectModel* m : Models(0.4)) {
        ASSERT_TRUE(Finite(m->current_.position, 3));
        ASSERT_TRUE(Finite(m->current_.scale, 3));
        ASSERT_TRUE(std::isfinite(m->current_.axis.x) && std::isfinite(m->current_.axis.y));
        D3DXMATRIX world;
        // The world matrix is checked too, because position, scale and axis can each be finite and
        // still combine into an undefined matrix.
        m->GetWorldMatrix(&world);
        ASSERT_TRUE(Finite(&world.m[0][0], 16));
      }
    }
    EXPECT_EQ(OnlyBlast(), nullptr);
  }
}

TEST_F(Impact, ASizeOfZeroKeepsEveryTimelineAndDrawsNothingUndefined) {
  struct Case {
    const char* name;
    // A factory and not a ready object: each effect must be made after the table is emptied in the
    // loop, not while the cases are being listed.
    std::function<CEffect*()> make;
    double end;  // the age it ends at, within a step
  };
  const Case cases[] = {
      {"wave", [] { return new CWaveImpact(0, D3DXVECTOR3(0, 0.1f, 0), 0.4, 0.1); }, 0.1},
      {"blast", [] { return new CDirImpact(0, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0)); }, 0.32},
      {"strike", [] { return new efEffect::CGodPower(0, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0)); }, 1.36},
  };
  for (const Case& c : cases) {
    CEffect::DeleteAll();
    CEffect* e = c.make();
    EffectHandle h = e->Handle();
    SetAge(e, 0);
    int frames = 0;
    // Two hundred steps are 3.125 s, more than twice the longest timeline of 1.36 s, so the limit
    // only stops an effect that never ends.
    while (Listed(h) && frames < 200) {
      Frame(kStep, {3});
      ++frames;
      for (size_t i = 0; i < CEffect::TableCount(); ++i)
        if (auto* m = dynamic_cast<CEffectModel*>(CEffect::At(i))) {
          D3DXMATRIX world;
          // With a size of zero the scales taken from it vanish too, and dividing by such a length
          // would give NaN; every model is therefore checked after every frame.
          m->GetWorldMatrix(&world);
          ASSERT_TRUE(Finite(&world.m[0][0], 16)) << c.name;
        }
      ASSERT_EQ(CountPieces([](const CBillboard& b) {
                  return !Finite(b.current_.position, 3) || !Finite(b.current_.size, 2);
                }),
                0u)
          << c.name;
    }
    // The size must not shift the timeline, so each effect has to end at its usual time, give or
    // take a step.
    EXPECT_NEAR(frames * kStep, c.end, kStep) << c.name;
  }
}

}  // namespace
