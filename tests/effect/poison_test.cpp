// The poison emitter, the failed item's mist, the poison compositions and
// the vortex.

#include "effect/Poison.h"

#include "effect/CompositionTable.h"
#include "effect/Emitters.h"
#include "effect/StatDown.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"

namespace {

using efEffect::CBatPoison;

class Poison : public BattleEffectTest {
 protected:
  // Bubbles are recognised by their class, mist by its exact colour including alpha.
  static size_t Bubbles() {
    return CountPieces([](const CBillboard& b) { return dynamic_cast<const CBBSprite*>(&b) != nullptr; });
  }
  static size_t Mist(D3DCOLOR color) { return CountColored(1, color); }
};

TEST_F(Poison, MistForSixTenthsThenBubblesUntilItEnds) {
  auto* poison = new CBatPoison(D3DXVECTOR3(0, 0, 0), 1, 0.6f, 0xA032C832, 0x7832C832, 3);
  EffectHandle handle = poison->Handle();
  SetAge(poison, 0);
  // Ticks come every 0.04 s, so 0.5 s holds twelve, the last at 0.48.
  Frame(0.5);  // twelve ticks of mist, three puffs each
  EXPECT_EQ(Mist(0xA032C832), 36u);
  EXPECT_EQ(Bubbles(), 0u);
  Frame(0.2);  // the frame crosses 0.6: its ticks are all bubbles
  EXPECT_EQ(Mist(0xA032C832), 36u);
  // Seventeen ticks fit into 0.7 s, and twelve are already spent. The five left include those at
  // 0.52 and 0.56, so the choice between mist and bubbles is made once per frame, not per tick.
  EXPECT_EQ(Bubbles(), 5u);
  Frame(0.5);
  EXPECT_FALSE(Listed(handle));
  // 1.2 s holds thirty ticks in all, and thirty minus seventeen leaves thirteen.
  EXPECT_EQ(Bubbles(), 5u + 13u);  // ticks 0.72 to 1.2
}

TEST_F(Poison, BubblesWalkAFourFrameSheetOfTwoColumnsAndHoldTheLast) {
  efEffect::SpawnEffect54(D3DXVECTOR3(0, 0, 0), 1);
  size_t checked = 0;
  CountPieces([&](const CBillboard& b) {
    const auto* bubble = dynamic_cast<const CBBSprite*>(&b);
    if (!bubble) return false;
    // Frame by age over the 1 s walk: 0 at the start, 3 from 0.6, held past the end.
    struct Case {
      double age;
      float rect[4];
    } cases[] = {{0.0, {0, 0, 0.5f, 0.5f}},
                 {0.45, {0, 0.5f, 0.5f, 1}},
                 {0.6, {0.5f, 0.5f, 1, 1}},
                 {2.0, {0.5f, 0.5f, 1, 1}}};
    for (const Case& c : cases) {
      float rect[4];
      // The rectangle is worked out for a given age, so no frames need to run. Age 0.45 gives
      // frame 2, in column 0 of row 1, hence left 0 and top 0.5.
      SpriteFrameRect(bubble->sheet_, c.age, rect);
      for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(rect[i], c.rect[i]) << c.age << " " << i;
    }
    ++checked;
    return true;
  });
  // Without this the test would also pass if no bubble had been made and the lambda had checked
  // nothing.
  EXPECT_GT(checked, 0u);
}

TEST_F(Poison, TheFailedItemOnlyPuffsGreyMist) {
  auto* fail = new efEffect::CBatFailItem(1, 0.6f, D3DXVECTOR3(0, 0, 0));
  EffectHandle handle = fail->Handle();
  EXPECT_EQ(Played("ef072") + Played("ef103"), 2u);
  SetAge(fail, 0);
  Frame(1.2);
  EXPECT_FALSE(Listed(handle));
  EXPECT_EQ(Bubbles(), 0u);
  // Thirty ticks of three puffs each; unlike the poison emitter, this one stays with mist after
  // 0.6 s.
  EXPECT_EQ(Mist(0xA0B4B4B4), 3u * 30u);
}

TEST_F(Poison, Number54AtScaleZeroStillMakesItsSixtyBubbles) {
  efEffect::SpawnEffect54(D3DXVECTOR3(1, 2, 3), 0);
  // A scale of zero gathers the bubbles on the given point and shrinks them to nothing, but their
  // number does not change. The lambda both checks and counts them.
  size_t n = CountPieces([](const CBillboard& b) {
    if (!dynamic_cast<const CBBSprite*>(&b)) return false;
    EXPECT_FLOAT_EQ(b.base_.position[0], 1);
    EXPECT_FLOAT_EQ(b.base_.position[1], 2);
    EXPECT_FLOAT_EQ(b.base_.size[0], 0);
    return true;
  });
  EXPECT_EQ(n, 60u);
  EXPECT_EQ(CountEffects<efEffect::CSmoke>(), 4u);
  EXPECT_EQ(Played("ef072") + Played("ef807z") + Played("ef098"), 3u);
}

TEST_F(Poison, TheSwirlColumnMakesTwoSpiralsOfSixty) {
  efEffect::SpawnEffect62(D3DXVECTOR3(0, 0, 0), 5);
  EXPECT_EQ(CountColored(3, 0x50C86432), 120u);
  // Each starts invisible and orbits its centre at the spiral's radius.
  CountPieces([](const CBillboard& b) {
    EXPECT_EQ(b.current_.color >> 24, 0u);
    EXPECT_LE(b.channels_[kChPosition].p1[2], 1.0f + 1e-6f);
    return false;
  });
  EXPECT_EQ(Played("ef073") + Played("ef810"), 2u);
}

TEST_F(Poison, NumbersFiftyToSixtyThreeMakeTheirPoisonEmitters) {
  const struct {
    int32_t number;
    size_t emitters;
    D3DCOLOR mist;
  } cases[] = {{50, 1, 0xA032C832}, {51, 1, 0xA032C832}, {52, 1, 0xA032C832}, {56, 1, 0xA032C832},
               {59, 1, 0xA032C832}, {60, 1, 0xA0C86496}, {61, 1, 0xA0C86496}, {62, 0, 0}};
  for (auto& c : cases) {
    // Effects left by the previous number would otherwise be counted with this one.
    CEffect::DeleteAll();
    efEffect::CompositionCall call;
    call.scale = 3;
    RunComposition(c.number, call);
    // Number 62 is the swirl column and has no emitter, so its mist colour of 0 is never compared.
    EXPECT_EQ(CountEffects<CBatPoison>(), c.emitters) << c.number;
    for (size_t i = 0; i < CEffect::TableCount(); ++i) {
      if (auto* p = dynamic_cast<CBatPoison*>(CEffect::At(i))) {
        EXPECT_EQ(p->mistColor_, c.mist) << c.number;
      }
    }
  }
}

TEST_F(Poison, TheVortexWindsInOverOneAndAHalfSecondsThenPoisons) {
  efEffect::SpawnEffect313(D3DXVECTOR3(0, 0, 0), 3);
  EXPECT_EQ(CountAll(), 800u);
  double latest = 0;
  CountPieces([&](const CBillboard& b) {
    // Waiting pieces have negative ages, so the smallest age belongs to the piece that starts
    // last. The value fits 199 delays of 0.0075 s, just short of 1.5.
    latest = std::min(latest, b.age_);
    return false;
  });
  EXPECT_NEAR(latest, -1.4925, 1e-6);
  // Both emitters exist from the start but wait: the checks at 1.484 s still find no black mist
  // and no second sound.
  EXPECT_EQ(CountEffects<CBatPoison>(), 2u);
  EXPECT_EQ(Played("ef077c"), 1u);
  EXPECT_EQ(Sounds().size(), 1u);
  for (int i = 0; i < 95; ++i) Frame(EffectRecorder::kStep);  // 1.484 s
  EXPECT_EQ(Sounds().size(), 1u);
  EXPECT_EQ(Mist(0xA0000000), 0u);
  // Four more steps reach 99/64, about 1.547 s, and five sounds join the first.
  for (int i = 0; i < 4; ++i) Frame(EffectRecorder::kStep);  // past 1.5 s
  EXPECT_EQ(Sounds().size(), 6u);
}

}  // namespace
