// Healing, revival and stat-up effects: timelines, counters, the rainbow
// cycle and the healing opacity hook.

#include "effect/Healing.h"

#include "effect/CompositionTable.h"
#include "effect/StatusCure.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"

namespace {

using efEffect::CHealing;
using efEffect::CRevival;
using efEffect::CUpper;

// Fixture for the healing, revival and stat-up effects. They are created straight in the effect
// table, stepped with Frame, and judged by the pieces, models and sounds they leave behind.
class Healing : public BattleEffectTest {
 protected:
  void SetUp() override {
    BattleEffectTest::SetUp();
    // The rainbow index is shared by every CUpper and outlives the effects that advance it, so it
    // is set back here. Without this the colours expected below would depend on which test ran
    // before.
    efEffect::RainbowIndex() = 0;
  }
  // Needles are recognised by their life of 0.3 s together with being a CPrimitive; the life alone
  // could match other billboards.
  static size_t Needles() {
    return CountPieces(
        [](const CBillboard& b) { return b.life_ == 0.3 && dynamic_cast<const CPrimitive*>(&b); });
  }
};

TEST_F(Healing, TheUpperMakesSixtyNeedlesAndBandsEveryTwentiethThenEnds) {
  auto* upper = new CUpper(D3DXVECTOR3(0, 0, 0), 0xC8C85032, 3, 2);
  // The effect removes itself when it is done, so the end is checked through the handle and the
  // raw pointer is not used after that.
  EffectHandle handle = upper->Handle();
  EXPECT_EQ(Played("ef064") + Played("ef109") + Played("ef802"), 3u);
  // A new effect spends its first frame without ageing. After that, 0.3 s at 64 frames a second is
  // 19.2 frames, so the twentieth ageing frame is the one that crosses it.
  int frames = RunUntilGone(handle);
  EXPECT_EQ(Needles(), 60u);
  // Needles every 0.005 s: the sixtieth at 0.3 s (frame 1 + 20 of 1/64 s).
  EXPECT_EQ(frames, 1 + 20);
  // Bands at 0.05 .. 0.3 s, each 0.3 s long: those of 0.05 s are gone by then.
  EXPECT_GE(CountModels(), 5u);
  // The times 0.05 to 0.3 in steps of 0.05 make six bands; the range leaves room for the earliest
  // to have expired.
  EXPECT_LE(CountModels(), 6u);
}

TEST_F(Healing, ALongFrameNeverPassesTheNeedleTotal) {
  auto* upper = new CUpper(D3DXVECTOR3(0, 0, 0), 0xC8C85032, 3, 2);
  EffectHandle handle = upper->Handle();
  // Setting the age to 0 skips the frame in which a new effect does not age yet, so the whole
  // length of the next Frame counts.
  SetAge(upper, 0);
  // Two seconds hold 400 needle periods of 0.005 s, far more than the sixty allowed, so the total
  // must stop the loop within a single frame.
  Frame(2.0);
  EXPECT_FALSE(Listed(handle));
  EXPECT_EQ(Needles(), 60u);
}

TEST_F(Healing, TheBandColourIsTheColourWithFourFifthsOfItsAlpha) {
  // The alpha 0xC8 is 200, and four fifths of it is 160, or 0xA0; the red, green and blue of
  // 0xC85032 must come through unchanged.
  auto* upper = new CUpper(D3DXVECTOR3(0, 0, 0), 0xC8C85032, 3, 2);
  SetAge(upper, 0);
  Frame(0.05);
  ASSERT_EQ(CountModels(), 1u);
  // The predicate is used as a visitor here: it checks each model and returns true. The count
  // asserted just before makes sure it has a model to look at.
  CountModels([](const CEffectModel& m) {
    EXPECT_EQ(m.base_.colorB, 0xA0C85032u);
    EXPECT_EQ(m.base_.colorA >> 24, 0u);  // the top edge is transparent
    EXPECT_EQ(m.layer_, 3);
    return true;
  });
}

TEST_F(Healing, RainbowUppersContinueTheCycleWhereThePreviousOneStopped) {
  const D3DCOLOR rainbow[7] = {0xC83232, 0xC86432, 0x969632, 0x32C832, 0x5FBEFF, 0x3232C8, 0x643296};
  // Black on layer 3 is what selects the rainbow; the alpha 0xC8 still applies, which is why the
  // colour checks below mask it off.
  auto* first = new CUpper(D3DXVECTOR3(0, 0, 0), 0xC8000000, 3, 2);
  SetAge(first, 0);
  Frame(0.005);  // one needle
  EXPECT_EQ(efEffect::RainbowIndex(), 1);
  EXPECT_EQ(CountPieces([&](const CBillboard& b) { return (b.base_.color & 0xFFFFFF) == rainbow[0]; }), 1u);
  auto* second = new CUpper(D3DXVECTOR3(0, 0, 0), 0xC8000000, 3, 2);
  // The ages are chosen so that each effect crosses exactly one needle time, away from the
  // rounding at a boundary: 0.006 to 0.011 passes 0.010, and 0.001 to 0.006 passes 0.005. The
  // index therefore goes from 1 to 3.
  SetAge(first, 0.006);
  SetAge(second, 0.001);
  Frame(0.005);  // one needle each, the second taking the next colour
  EXPECT_EQ(efEffect::RainbowIndex(), 3);
  EXPECT_EQ(CountPieces([&](const CBillboard& b) { return (b.base_.color & 0xFFFFFF) == rainbow[2]; }), 1u);
  // This clears the effects but not the rainbow index, which must still read 3 at the end of the
  // test.
  CEffect::DeleteAll();
  // Number 305 draws on layer 1: no rainbow, its own black.
  efEffect::CompositionCall call;
  call.scale = 2;
  RunComposition(305, call);
  ASSERT_EQ(CountEffects<CUpper>(), 1u);
  // Thirty-two steps are 0.5 s, longer than the 0.3 s an upper needs for all its needles, so a
  // cycle wrongly taken on layer 1 would have moved the index.
  for (int i = 0; i < 32; ++i) Frame(EffectRecorder::kStep);
  EXPECT_EQ(efEffect::RainbowIndex(), 3);
}

TEST_F(Healing, UpperNumbersUseTheirColoursAndLayers) {
  const struct {
    int32_t number;
    D3DCOLOR color;
    // Numbers 304 and 305 have the same black and differ only in this layer, which decides between
    // the rainbow and plain black.
    int32_t layer;
  } cases[] = {{74, 0xC8C85032, 3}, {75, 0xC8C85032, 3}, {76, 0xC8C83232, 3},  {77, 0xC8C83232, 3},
               {78, 0xC8643296, 3}, {79, 0xC8643296, 3}, {80, 0xC83232C8, 3},  {81, 0xC83232C8, 3},
               {82, 0xC8FFFFFF, 3}, {83, 0xC8FFFFFF, 3}, {304, 0xC8000000, 3}, {305, 0xC8000000, 1}};
  for (auto& c : cases) {
    efEffect::CompositionCall call;
    call.scale = 4;
    call.target = D3DXVECTOR3(1, 2, 3);
    ASSERT_TRUE(RunComposition(c.number, call)) << c.number;
    // The loop keeps the last CUpper found. The table is emptied after each case, so an effect of
    // an earlier number cannot be picked up by mistake.
    CUpper* made = nullptr;
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (auto* u = dynamic_cast<CUpper*>(CEffect::At(i))) made = u;
    ASSERT_NE(made, nullptr) << c.number;
    EXPECT_EQ(made->color_, c.color) << c.number;
    EXPECT_EQ(made->layer_, c.layer) << c.number;
    EXPECT_FLOAT_EQ(made->size_, 4) << c.number;
    EXPECT_FLOAT_EQ(made->position_.y, 2) << c.number;
    CEffect::DeleteAll();
  }
}

// Two needles in the sparkle's two colours, then six sparks on the ring of its size in alternating
// colours, each lasting a second and starting at 0.8 to 1 times 0.3 of the size.
TEST_F(Healing, TheSparkleMakesTwoNeedlesAndSixLiftingSparks) {
  const D3DXVECTOR3 P(1, 2, 3);
  const float s = 2;
  efEffect::SpawnUpperSparkle(P, s);
  // The life of 0.4 s tells the needles from the sparks, which last 1 s.
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.life_ == 0.4; }), 2u);
  EXPECT_EQ(CountColored(3, 0x963232C8), 1u);
  EXPECT_EQ(CountColored(3, 0x64643296), 1u);
  EXPECT_EQ(CountColored(3, 0x3C643296), 3u);
  EXPECT_EQ(CountColored(3, 0x5A3232C8), 3u);
  // The distance is measured in the horizontal plane only, and the height must equal the centre's
  // exactly. With a size of 2 the sparks measure between 0.48 and 0.6.
  EXPECT_EQ(CountPieces([&](const CBillboard& b) {
              const float dx = b.base_.position[0] - P.x, dz = b.base_.position[2] - P.z;
              return b.life_ == 1.0 && b.base_.position[1] == P.y &&
                     std::fabs(std::sqrt(dx * dx + dz * dz) - s) < 1e-4f &&
                     b.base_.size[0] >= 0.8f * 0.3f * s - 1e-5f && b.base_.size[0] <= 0.3f * s + 1e-5f;
            }),
            6u);
}

// ---- healing ----

TEST_F(Healing, SetParamClampsTheOpacityAndZeroEndsTheEffect) {
  const struct {
    int given;
    int32_t kept;
  } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {128, 128}, {255, 255}, {256, 255}, {100000, 255}};
  for (auto& c : cases) {
    auto* healing = new CHealing(D3DXVECTOR3(0, 0, 0), 1, 0xC86464C8, 0, 0, 3, 5);
    // The opacity replaces the 0xC8 given in the constructor's colour and is limited to 0 to 255,
    // so -5 becomes 0 and 256 becomes 255.
    healing->SetParam(c.given);
    EXPECT_EQ(healing->alpha_, c.kept) << c.given;
    EffectHandle handle = healing->Handle();
    Frame(EffectRecorder::kStep);
    // An opacity of 0 ends the effect in its very next frame, while even 1 keeps it running.
    EXPECT_EQ(Listed(handle), c.kept != 0) << c.given;
    CEffect::DeleteAll();
  }
}

TEST_F(Healing, TheSparksPeakAtTheirAlphaTimesTheEffectsOpacity) {
  auto* healing = new CHealing(D3DXVECTOR3(0, 0, 0), 1, 0xC86464C8, 0, 0, 3, 5);
  healing->SetParam(100);
  SetAge(healing, 0);
  Frame(0.1);
  // The peak is read from the end value of the alpha channel, because the sparks have only just
  // been made and are still fully transparent. With an opacity of 100 it lies between half of that
  // and just under it, 50 to 99 out of 255.
  size_t sparks = CountPieces([](const CBillboard& b) {
    float peak = b.channels_[kChAlpha].p1[0];
    EXPECT_GE(peak, 50.0f / 255 - 1e-6f);
    EXPECT_LE(peak, 99.0f / 255 + 1e-6f);
    EXPECT_EQ(b.current_.color >> 24, 0u);
    EXPECT_DOUBLE_EQ(b.timeScale_, 1.5);
    return true;
  });
  EXPECT_EQ(sparks, 2u * 15u);  // two per 1/150 s tick
}

TEST_F(Healing, WithoutCrownPairsItEndsWithTheBurstAndNoCrownSound) {
  // The fourth and fifth arguments are the number of crown pairs and the size of the big twinkle;
  // with both at 0 nothing is left to do after the burst.
  auto* healing = new CHealing(D3DXVECTOR3(0, 0, 0), 0.9f, 0xC86464C8, 0, 0, 3, 5);
  EffectHandle handle = healing->Handle();
  EXPECT_EQ(Played("ef071"), 1u);
  SetAge(healing, 0);
  Frame(0.4);
  EXPECT_TRUE(Listed(handle));
  // Counted right before the frame that reaches 0.5 s, so the growth of at least 32 pieces comes
  // from that frame.
  size_t before = CountAll();
  Frame(0.1);
  EXPECT_FALSE(Listed(handle));
  EXPECT_GE(CountAll(), before + 32);
  EXPECT_EQ(Played("ef108") + Played("ef112"), 0u);
}

TEST_F(Healing, TheCrownMakesItsPairsOnItsOwnClockThenEnds) {
  auto* healing = new CHealing(D3DXVECTOR3(0, 0, 0), 1, 0xC86464C8, 6, 3.6f * 3, 3, 5);
  EffectHandle handle = healing->Handle();
  SetAge(healing, 0.4);
  Frame(0.1);  // the burst, the big twinkle and the crown clock at 0.1: two rounds
  EXPECT_EQ(Played("ef112"), 1u);
  // Each round makes one pair and the rounds are 0.05 s apart, so every 0.1 s adds two.
  EXPECT_EQ(healing->pairsMade_, 2);
  Frame(0.1);
  EXPECT_EQ(healing->pairsMade_, 4);
  Frame(0.3);  // four rounds pass, but it ends at its sixth pair
  EXPECT_FALSE(Listed(handle));
  // Six pairs and the big twinkle: thirteen opaque stars, each with its halo.
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.base_.color >> 24 == 0xFF; }), 13u);
}

TEST_F(Healing, ACrownWithoutABigTwinklePlaysTheSmallSound) {
  efEffect::CompositionCall call;
  call.scale = 3;
  call.extent = 5;
  ASSERT_TRUE(RunComposition(111, call));
  // Sixty-four steps are a full second, enough for the four pairs of number 111 to finish and the
  // effect to leave the table.
  for (int i = 0; i < 64; ++i) Frame(EffectRecorder::kStep);
  EXPECT_EQ(Played("ef108"), 1u);
  EXPECT_EQ(Played("ef112"), 0u);
  EXPECT_EQ(CountEffects<CHealing>(), 0u);
}

TEST_F(Healing, HealingNumbersUseTheirColoursAndCrowns) {
  const struct {
    int32_t number;
    // The colour is kept without its alpha, which is held apart as the opacity, so SetParam can
    // change one without touching the other.
    D3DCOLOR rgb;
    int32_t crown;
    float twinkle;
    float sizeArgument;
  } cases[] = {{110, 0x6464C8, 0, 0, 0.9f}, {111, 0x6464C8, 4, 0, 1},    {112, 0x6464C8, 6, 3.6f * 9, 1},
               {114, 0xA050F0, 0, 0, 0.9f}, {308, 0x6464C8, 0, 0, 0.9f}, {310, 0xC86496, 0, 0, 0.9f}};
  for (auto& c : cases) {
    CEffect::DeleteAll();
    efEffect::CompositionCall call;
    call.scale = 9;
    call.extent = 4;
    ASSERT_TRUE(RunComposition(c.number, call));
    ASSERT_EQ(CountEffects<CHealing>(), 1u) << c.number;
    for (size_t i = 0; i < CEffect::TableCount(); ++i) {
      auto* h = dynamic_cast<CHealing*>(CEffect::At(i));
      if (!h) continue;
      EXPECT_EQ(h->color_, c.rgb) << c.number;
      EXPECT_EQ(h->alpha_, 0xC8) << c.number;
      EXPECT_EQ(h->crownPairs_, c.crown) << c.number;
      EXPECT_FLOAT_EQ(h->bigTwinkle_, c.twinkle) << c.number;
      // The bracket is 2, so the sparks measure 1.8 for the argument 0.9 and 2 for the argument 1.
      EXPECT_FLOAT_EQ(h->sparkSize_, (6.0f / 6 + 1) * c.sizeArgument) << c.number;  // radius 9
      EXPECT_FLOAT_EQ(h->height_, 4) << c.number;
    }
    // Of these numbers only 308 adds a status cure to the healing.
    EXPECT_EQ(CountEffects<efEffect::CCureBadStatus>(), c.number == 308 ? 1u : 0u);
  }
}

// ---- revival ----

TEST_F(Healing, RevivalRainsThenTwinklesThenRingsTenTimes) {
  auto* revival = new CRevival(D3DXVECTOR3(0, 0, 0), 2);
  EffectHandle handle = revival->Handle();
  EXPECT_EQ(Played("ef107"), 1u);
  EXPECT_EQ(CountColored(3, 0x50FFFFFF), 2u);  // the beams
  SetAge(revival, 0);
  // One second of rain at a drop every 0.02 s gives the fifty drops, before any ring is due.
  Frame(1.0);
  EXPECT_EQ(CountColored(3, 0x006464C8), 50u);  // rain every 0.02 s
  Frame(0.1);                                   // 1.1: no rain, no ring
  EXPECT_EQ(CountColored(3, 0x006464C8), 50u);
  EXPECT_EQ(revival->rings_, 0);
  Frame(0.15);  // passes 1.2
  EXPECT_EQ(Played("ef108") + Played("ef112"), 2u);
  EXPECT_EQ(revival->rings_, 1);
  // The age is now 2.05 s. With a ring every 0.1 s from 1.2 s on, the times 1.2 to 2.0 have
  // passed, which makes nine.
  Frame(0.8);
  EXPECT_EQ(revival->rings_, 9);
  Frame(5.0);  // many ticks pending: the tenth ring ends it
  EXPECT_FALSE(Listed(handle));
}

}  // namespace
