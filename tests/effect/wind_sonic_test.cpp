// The wind sonic's whirl, burst and two waves, and the smoke burst's sheet of puffs.

#include "effect/WindSonic.h"

#include <gtest/gtest.h>

#include <cmath>

#include "effect/CompositionTable.h"
#include "effect/EffectModel.h"
#include "effect/Emitters.h"
#include "effect/SoundEffect.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"
#include "tests/effect/PieceLog.h"

namespace {

using efEffect::CWindSonic;

/// A frame step exact in binary, so that ages land on known values.
constexpr double kStep = 1.0 / 128.0;

// Finds a wind sonic's pieces by blend, colour, size, texture and life alone. A change to one of
// those values in the effect has to be repeated in these helpers, or their counts fall to zero.
class WindSonic : public BattleEffectTest {
 protected:
  void SetUp() override {
    BattleEffectTest::SetUp();
    for (const char* name : {"circle_11", "wind_03"}) WriteEffectImage(name, 4, 4, 0xFFFFFFFF);
  }
  /// Wind discs of the whirl (shrinking from 13.5) and of the burst (growing from 0).
  static size_t WhirlDiscs() {
    return CountPieces([](const CBillboard& b) {
      return b.blend_ == 3 && b.base_.color == 0xC86464C8 && b.base_.size[0] == 13.5f;
    });
  }
  // The burst has discs of two end sizes, so the caller names the one to count. The end size is
  // compared within 1e-5 because a computed float need not equal the literal bit for bit.
  static size_t BurstDiscs(float endSize) {
    return CountPieces([&](const CBillboard& b) {
      return b.blend_ == 3 && b.base_.color == 0xC86464C8 && b.base_.size[0] == 0 &&
             std::fabs(b.channels_[kChSize].p1[0] - endSize) < 1e-5f;
    });
  }
  /// Ground waves made: each is one flat disc model and one "circle_11" quad.
  static size_t WaveDiscs() {
    return CountModels([](const CEffectModel& m) { return m.base_.colorA == 0x7864C832 && m.life_ == 0.6; });
  }
  static size_t WaveQuads() {
    return CountPieces([](const CBillboard& b) {
      return b.blend_ == 3 && b.base_.color == 0x966464C8 && b.life_ == 0.7 &&
             b.texture_.get() == TextureNamed("circle_11");
    });
  }
};

// Steps the effect in 1/128 s frames and notes the first age at which each phase shows. Each
// expected age is the first multiple of 1/128 to reach its limit: 39/128 = 0.3047 for 0.3, 52/128
// = 0.40625 for 0.4 and 77/128 = 0.6016 for 0.6. The exact comparisons hold because these
// multiples carry no rounding error.
TEST_F(WindSonic, TheWhirlBurstsAtThreeTenthsAndTheSecondWaveEndsIt) {
  const D3DXVECTOR3 centre(4, 0, -2);
  auto* w = new CWindSonic(centre);
  EXPECT_EQ(w->layer_, kLogicLayer);
  EXPECT_EQ(w->size_, 9.0f);
  EXPECT_EQ(w->duration_, 0.3);
  std::vector<double> clapDelays;
  for (size_t i = 0; i < CEffect::TableCount(); ++i)
    if (auto* s = dynamic_cast<CSoundEffect*>(CEffect::At(i))) {
      EXPECT_EQ(s->name_, "ef075b");
      // A waiting sound holds its delay as a negative age, so the sign is turned back before
      // comparing. The vector comparison also fixes the order of the claps in the table.
      clapDelays.push_back(-s->age_);
    }
  EXPECT_EQ(clapDelays, (std::vector<double>{0.01, 0.21, 0.41}));
  EffectHandle h = w->Handle();
  // From age 0, f frames bring the age to f * kStep, which the loop below relies on.
  SetAge(w, 0);

  double burstAt = -1, firstWaveAt = -1, endAt = -1;
  uint32_t discsAtBurst = 0;
  for (int f = 1; f <= 200 && Listed(h); ++f) {
    Frame(kStep);
    const double age = f * kStep;
    // The effect can end inside the frame, so the handle is asked before w is read.
    if (!Listed(h)) {
      endAt = age;
      break;
    }
    if (burstAt < 0 && w->phase_ == 1) {
      burstAt = age;
      // 39/128 s holds 20.3 periods of 0.015 s, hence 20 discs at the burst. The whirl runs on
      // through phase 1 and reaches its 24th disc at 0.36 s, ahead of the first wave at 0.4 s.
      discsAtBurst = w->discsMade_;
      // All 30 burst discs come in the frame that enters phase 1. Their end sizes are 1.5 and 0.8
      // times the size_ of 9.
      EXPECT_EQ(BurstDiscs(13.5f), 20u);
      EXPECT_EQ(BurstDiscs(7.2f), 10u);
      EXPECT_EQ(WaveDiscs(), 0u);
    }
    if (firstWaveAt < 0 && w->phase_ == 2) {
      firstWaveAt = age;
      EXPECT_EQ(w->discsMade_, CWindSonic::kWhirlDiscs);
      EXPECT_EQ(WaveDiscs(), 1u);
      EXPECT_EQ(WaveQuads(), 1u);
    }
  }
  // The first updates at or after 0.3, 0.4 and 0.6 s.
  EXPECT_EQ(burstAt, 39 * kStep);
  EXPECT_EQ(firstWaveAt, 52 * kStep);
  EXPECT_EQ(endAt, 77 * kStep);
  EXPECT_EQ(discsAtBurst, 20u) << "one disc every 0.015 s";
  // The first wave is about 0.2 s old here, less than the lives of 0.6 and 0.7 that its pieces
  // have, so both waves can still be counted.
  EXPECT_EQ(WaveDiscs(), 2u);
  EXPECT_EQ(WaveQuads(), 2u);
  EXPECT_EQ(Played("ef810"), 2u);
  EXPECT_EQ(Played("ef061"), 2u);
  EXPECT_EQ(Played("ef075b"), 3u) << "the three claps of the whirl, 0.2 s apart";
  EXPECT_EQ(CountEffects<CSoundEffect>(), 0u);
}

TEST_F(WindSonic, TheWavesLieOnTheGroundAtTheCentre) {
  const D3DXVECTOR3 centre(4, 1, -2);
  auto* w = new CWindSonic(centre);
  SetAge(w, 0.35);
  // With the disc count already full the whirl adds nothing more. The single frame below then
  // takes the age from 0.35 to 0.41, past 0.3 and 0.4 but short of 0.6.
  w->discsMade_ = CWindSonic::kWhirlDiscs;
  Frame(0.06);  // the burst and the first wave
  ASSERT_EQ(w->phase_, 2u);
  size_t discs = 0;
  for (size_t i = 0; i < CEffect::TableCount(); ++i)
    if (auto* m = dynamic_cast<CEffectModel*>(CEffect::At(i))) {
      // Every effect model is counted, whatever its colour, so a total of 1 also shows that the
      // burst makes none.
      ++discs;
      EXPECT_EQ(D3DXVECTOR3(m->base_.position[0], m->base_.position[1], m->base_.position[2]), centre);
      EXPECT_EQ(m->base_.colorB, 0x966464C8u);
      EXPECT_EQ(m->channels_[kMcScale].p1[0], 18.0f);
    }
  EXPECT_EQ(discs, 1u);
  for (CBillboard* b : PiecesOf(3))
    if (b->base_.color == 0x966464C8) {
      EXPECT_EQ(D3DXVECTOR3(b->base_.position[0], b->base_.position[1], b->base_.position[2]), centre);
      EXPECT_EQ(b->channels_[kChSize].p1[0], 10.8f);
    }
}

// 0.39 / 0.015 gives 26 periods in one frame, two more than the whirl may make, so catching up has
// to stop at 24. The burst, due at 0.3 s, falls in the same frame.
TEST_F(WindSonic, ALongFirstFrameMakesAtMost24DiscsThenTheBurst) {
  auto* w = new CWindSonic(D3DXVECTOR3(0, 0, 0));
  EffectHandle h = w->Handle();
  SetAge(w, 0);
  Frame(0.39);  // 26 whirl periods
  ASSERT_TRUE(Listed(h));
  EXPECT_EQ(w->discsMade_, 24u);
  EXPECT_EQ(WhirlDiscs(), 24u);
  EXPECT_EQ(BurstDiscs(13.5f), 20u);
  EXPECT_EQ(BurstDiscs(7.2f), 10u);
  EXPECT_LE(WaveDiscs(), 1u);
  // The age becomes 0.395, still in phase 1, where a second update must add neither whirl nor
  // burst discs.
  Frame(0.005);  // short of the next wave time
  ASSERT_TRUE(Listed(h));
  EXPECT_EQ(w->discsMade_, 24u);
  EXPECT_EQ(BurstDiscs(13.5f) + BurstDiscs(7.2f), 30u) << "the burst comes once";
}

// The burst is seen at 39/128 = 0.3047 s, so even the shortest jump ends at 0.6047, just past the
// second wave. A jump of 0.5 also passes 0.8 and one of 2.0 passes many more multiples of 0.2, yet
// the count must stay at two.
TEST_F(WindSonic, AFramePassingTwoWaveTimesMakesBothWavesAndEnds) {
  for (double jump : {0.3, 0.5, 2.0}) {
    SCOPED_TRACE(jump);
    // Clears the pieces of the previous jump, which would otherwise be counted again.
    CEffect::DeleteAll();
    auto* w = new CWindSonic(D3DXVECTOR3(0, 0, 0));
    EffectHandle h = w->Handle();
    SetAge(w, 0);
    while (Listed(h) && w->phase_ == 0) Frame(kStep);
    ASSERT_EQ(w->phase_, 1u);
    Frame(jump);  // passes 0.4 and 0.6 (and further multiples for the longer jumps)
    EXPECT_FALSE(Listed(h));
    // Both discs must be listed even after the 2 s jump, although their life is 0.6: the frame
    // that makes a wave must not age it away.
    EXPECT_EQ(WaveDiscs(), 2u) << "never a third wave";
    EXPECT_EQ(WaveQuads(), 2u);
  }
}

TEST_F(WindSonic, Number138MakesTheWindSonicAtTheEffectPoint) {
  efEffect::CompositionCall call;
  call.target = D3DXVECTOR3(1, 2, 3);
  ASSERT_TRUE(RunComposition(138, call));
  ASSERT_EQ(CountEffects<CWindSonic>(), 1u);
  for (size_t i = 0; i < CEffect::TableCount(); ++i)
    if (auto* w = dynamic_cast<CWindSonic*>(CEffect::At(i))) {
      EXPECT_EQ(w->centre_, call.target);
    }
}

// ---- the smoke burst ----

class SmokeBurst : public BattleEffectTest {
 protected:
  void SetUp() override {
    BattleEffectTest::SetUp();
    WriteEffectImage("smoke_00", 4, 4, 0xFFFFFFFF);
    D3D_UpdateViewVectors();  // the scenes keep the view direction as they set their cameras
  }
  /// The sheet's puffs (the smoke ball's own puffs are fainter, alpha below 140).
  static std::vector<CBillboard*> Puffs() {
    // The order of PiecesOf is kept, because the tests read puff i as a member of ring i / 3.
    std::vector<CBillboard*> out;
    for (CBillboard* b : PiecesOf(1))
      if (b->texture_.get() == TextureNamed("smoke_00") && (b->base_.color >> 24) >= 140) out.push_back(b);
    return out;
  }
  static D3DXVECTOR3 At(const CBillboard* b) {
    return D3DXVECTOR3(b->base_.position[0], b->base_.position[1], b->base_.position[2]);
  }
  /// The unit direction from the look-at point to the eye.
  static D3DXVECTOR3 TowardsEye() { return -D3dapp->ViewDirection; }
};

// The sheet has 200 rings of three puffs. Ring k reaches out to 30 * sqrt(k / 200), so ring 50 has
// a limit of 15 and ring 199 one of 29.92; the square root gives each ring an equal share of the
// area. Delay and size grow with k as well, which makes the sheet open from its centre.
TEST_F(SmokeBurst, Makes600PuffsRingByRingOnASheetTenUnitsTowardsTheCamera) {
  const D3DXVECTOR3 T(3, 1, 2);
  efEffect::SpawnEffect104(T);
  EXPECT_EQ(CountEffects<efEffect::CSmokeBall>(), 1u);
  const std::vector<CBillboard*> puffs = Puffs();
  ASSERT_EQ(puffs.size(), 600u);
  const D3DXVECTOR3 V = TowardsEye();
  const D3DXVECTOR3 centre = T + V * 10;
  for (size_t i = 0; i < puffs.size(); ++i) {
    const CBillboard* b = puffs[i];
    const int k = int(i / 3);
    SCOPED_TRACE(i);
    const D3DXVECTOR3 offset = At(b) - T;
    EXPECT_NEAR(D3DXVec3Dot(&offset, &V), 10.0f, 1e-4f) << "on the sheet";
    const D3DXVECTOR3 fromCentre = At(b) - centre;
    EXPECT_LE(D3DXVec3Length(&fromCentre), 30 * std::sqrt(k / 200.0f) + 1e-4f) << "inside its ring";
    EXPECT_EQ(b->base_.color & 0xFFFFFF, (k & 1) ? 0xF0F0F0u : 0xB4B4B4u);
    EXPECT_GE(b->base_.color >> 24, 140u);
    EXPECT_LT(b->base_.color >> 24, 200u);
    EXPECT_EQ(b->current_.color >> 24, 0u) << "hidden until its first update";
    EXPECT_EQ(b->depthTest_, 0);
    // Ring 0 waits 0.5 s and ring 199 waits 1.495 s.
    EXPECT_DOUBLE_EQ(b->age_, -0.5 - 0.005 * k);
    EXPECT_GE(b->life_, 0.8 / 0.7);
    EXPECT_LE(b->life_, 1.2 / 0.7);
    const float F = 1 + k / 200.0f;
    EXPECT_GE(b->base_.size[0], 2.0f * F - 1e-5f);
    EXPECT_LE(b->base_.size[0], 3.0f * F + 1e-5f);
    EXPECT_EQ(b->base_.size[0], b->base_.size[1]);
  }
  // Ring 0 has radius 0: its three puffs sit at the sheet's centre.
  for (int i = 0; i < 3; ++i) {
    const D3DXVECTOR3 d = At(puffs[i]) - centre;
    EXPECT_LT(D3DXVec3Length(&d), 1e-5f);
  }
  EXPECT_EQ(Played("ef072"), 1u);
}

// Repeats the random draws beside the effect and works out each value anew. Adding, dropping or
// swapping a draw in the effect shifts all later values, so the replay calls must stay in the same
// order as the effect's.
TEST_F(SmokeBurst, EachPuffDrawsItsValuesInTheirOrder) {
  DrawReplay replay;
  efEffect::SpawnEffect104(D3DXVECTOR3(0, 0, 0));
  const std::vector<CBillboard*> puffs = Puffs();
  ASSERT_EQ(puffs.size(), 600u);
  for (int i = 0; i < 4; ++i) {  // ring 0 (radius 0) and the first puff of ring 1
    SCOPED_TRACE(i);
    const CBillboard* b = puffs[size_t(i)];
    const float F = 1 + (i / 3) / 200.0f;
    // Ring 0 has radius 0, so these two results do not show in its positions, but they must still
    // be drawn to keep the sequence in step.
    replay.rc();  // the radius fraction
    replay.r();   // the angle round the sheet
    const uint32_t alpha = 140 + replay.step() % 60;
    const float s = (0.4f + 0.2f * replay.rc()) * 5 * F;
    const float angle = kTwoPi * replay.rc();
    const uint32_t a = replay.step(), c = replay.step();
    // Joins the top 26 bits of two draws into a 52-bit number and divides by 2^52, which gives a
    // double from 0 up to but not including 1. The first draw supplies the high half.
    const double d = (double(a >> 6) * 67108864.0 + double(c >> 6)) / 4503599627370496.0;
    const float phi = kTwoPi * replay.rc();
    const float spread = 0.75f + 0.5f * replay.rc();
    const float rise = 15 * replay.rc();
    const float turn = kPi / 2 * replay.rc() - kPi / 4;
    EXPECT_EQ(b->base_.color >> 24, alpha);
    EXPECT_FLOAT_EQ(b->base_.size[0], s);
    EXPECT_FLOAT_EQ(b->base_.angle, angle);
    EXPECT_DOUBLE_EQ(b->life_, (0.8 + 0.4 * d) / 0.7);
    const EffectChannel& pos = b->channels_[kChPosition];
    EXPECT_EQ(pos.fn, BallisticVec3);
    EXPECT_FLOAT_EQ(pos.p1[0], 5 * spread * std::cos(phi));
    EXPECT_EQ(pos.p1[1], 0.0f);
    EXPECT_FLOAT_EQ(pos.p1[2], 5 * spread * std::sin(phi));
    EXPECT_FLOAT_EQ(pos.p2[1], rise);
    EXPECT_FLOAT_EQ(b->channels_[kChSize].p1[0], 2.4f * s);
    EXPECT_FLOAT_EQ(b->channels_[kChAngle].p1[0], angle + turn);
    EXPECT_EQ(b->channels_[kChAlpha].fn, EnvelopeFloat);
    EXPECT_EQ(b->channels_[kChAlpha].p1[0], 0.2f);
    EXPECT_EQ(b->channels_[kChAlpha].p2[0], 0.7f);
  }
}

TEST_F(SmokeBurst, TheSheetTurnsWithTheCamera) {
  D3DXVECTOR3 eye(-6, 12, -9), at(1, 0, 2), up(0, 1, 0);
  D3D_SetView(&eye, &at, &up);
  D3D_UpdateViewVectors();
  const D3DXVECTOR3 T(1, 0, 2);
  efEffect::SpawnEffect104(T);
  // Worked out from the camera points rather than from ViewDirection, so a wrong sign or a stale
  // direction would show.
  D3DXVECTOR3 V = eye - at;
  D3DXVec3Normalize(&V, &V);
  const std::vector<CBillboard*> puffs = Puffs();
  ASSERT_EQ(puffs.size(), 600u);
  float widest = 0;
  for (const CBillboard* b : puffs) {
    const D3DXVECTOR3 offset = At(b) - T;
    ASSERT_NEAR(D3DXVec3Dot(&offset, &V), 10.0f, 1e-4f);
    const D3DXVECTOR3 across = offset - V * 10;
    widest = std::max(widest, D3DXVec3Length(&across));
  }
  EXPECT_GT(widest, 20.0f) << "the sheet spreads across the view";
  EXPECT_LE(widest, 30.0f + 1e-4f);
}

// Neither NaN nor a zero vector can be normalised. The sheet must then fall back to straight up:
// every puff lies at height 10 over the target, with no NaN in its position.
TEST_F(SmokeBurst, AnUnusableViewDirectionKeepsTheSheetUprightAndFinite) {
  for (float bad : {NAN, 0.0f}) {
    CEffect::DeleteAll();
    D3dapp->ViewDirection = D3DXVECTOR3(bad, bad, bad);
    const D3DXVECTOR3 T(0, 0, 0);
    efEffect::SpawnEffect104(T);
    for (const CBillboard* b : Puffs()) {
      ASSERT_TRUE(std::isfinite(b->base_.position[0]) && std::isfinite(b->base_.position[1]) &&
                  std::isfinite(b->base_.position[2]));
      EXPECT_NEAR(b->base_.position[1], 10.0f, 1e-5f);
    }
  }
}

TEST_F(SmokeBurst, TheSheetShowsAfterHalfASecondAndBlossomsOutwardsOverASecond) {
  efEffect::SpawnEffect104(D3DXVECTOR3(0, 0, 0));
  auto visible = [&] {
    size_t n = 0;
    for (const CBillboard* b : Puffs())
      if (b->age_ >= 0) ++n;
    return n;
  };
  Frame(0);  // the first frame only takes the new effects in
  int frame = 0;
  for (; frame < 31; ++frame) Frame(EffectRecorder::kStep);
  EXPECT_EQ(visible(), 0u) << "nothing before 0.5 s";
  for (; frame < 64; ++frame) Frame(EffectRecorder::kStep);
  // At 1.0 s the rings with 0.5 + 0.005 * k up to 1.0 have started, k = 0 to 100, which makes
  // about 303 puffs.
  const size_t atOne = visible();
  EXPECT_GT(atOne, 250u);
  EXPECT_LT(atOne, 350u) << "about half the rings by 1.0 s";
  for (; frame < 97; ++frame) Frame(EffectRecorder::kStep);
  // Frame 97 lies just past the last ring's start at 1.495 s, and the first puffs, which live at
  // least 1.14 s from 0.5 s on, have not yet gone.
  EXPECT_GT(visible(), 590u);
  for (; frame < 3 * 64 + 20; ++frame) Frame(EffectRecorder::kStep);
  EXPECT_EQ(Puffs().size(), 0u) << "the last puff, 1.5 s late, lives at most 1.72 s";
}

TEST_F(SmokeBurst, Number104RunsTheSmokeBurstAtTheEffectPoint) {
  efEffect::CompositionCall call;
  call.target = D3DXVECTOR3(5, 0, 5);
  ASSERT_TRUE(RunComposition(104, call));
  EXPECT_EQ(CountEffects<efEffect::CSmokeBall>(), 1u);
  const std::vector<CBillboard*> puffs = Puffs();
  ASSERT_EQ(puffs.size(), 600u);
  const D3DXVECTOR3 d = At(puffs[0]) - (call.target + TowardsEye() * 10);
  EXPECT_LT(D3DXVec3Length(&d), 1e-5f);
}

}  // namespace
