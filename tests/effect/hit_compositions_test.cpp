// Hit, combo and healing compositions: the colour variant of 13 and 14, the
// creation group of 13 and 103, and what the hit numbers make.

#include "battle/system/effect_placement.h"
#include "effect/CompositionTable.h"
#include "effect/Emitters.h"
#include "effect/HitCompositions.h"
#include "effect/MagicSquare.h"
#include "effect/StatusCure.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"

namespace {

using efEffect::CCombo;

// Fixture for the numbered hit and combo compositions. Most tests call a spawner once and look at
// what exists at that moment, without running a frame.
class HitCompositions : public BattleEffectTest {
 protected:
  void TearDown() override {
    // The variant is a global that the spawners read, so a value left behind would recolour the
    // effects of later tests.
    kestrin::battle::effect_color_variant = 0;
    BattleEffectTest::TearDown();
  }
  // Returns the combo in the highest occupied slot, or null when there is none; callers empty the
  // table first if they mean a particular one.
  static CCombo* LastCombo() {
    CCombo* last = nullptr;
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (auto* c = dynamic_cast<CCombo*>(CEffect::At(i))) last = c;
    return last;
  }
};

TEST_F(HitCompositions, Number13TakesItsColoursFromTheVariant) {
  const struct {
    int32_t variant;
    D3DCOLOR first;
    D3DCOLOR second;
  } cases[] = {{0, 0x46A0A0A0, 0x54808080}, {1, 0x64C85050, 0x78C83232}, {2, 0x646464C8, 0x783232C8},
               {3, 0x64969632, 0x783C3C14}, {4, 0x64C86432, 0x78502814}, {5, 0x5064FA14, 0x60145014},
               {6, 0x78643296, 0x9028143C}, {7, 0x46A0A0A0, 0x54808080}, {-1, 0x46A0A0A0, 0x54808080}};
  for (auto& c : cases) {
    CEffect::DeleteAll();
    // The variant has to be set before the spawn, since the colours are chosen while the combo is
    // being made. Values outside 1 to 6, such as 7 and -1, give the same greys as 0.
    kestrin::battle::effect_color_variant = c.variant;
    efEffect::SpawnEffect13(D3DXVECTOR3(0, 0, 0), 2);
    CCombo* combo = LastCombo();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->mainColor_, c.first) << c.variant;
    EXPECT_EQ(combo->secondColor_, c.second) << c.variant;
    EXPECT_EQ(combo->blend_, 3);
    EXPECT_EQ(combo->updateGroup_, kGroupCreation) << c.variant;
    // The flag must be down again once the spawner returns; otherwise whatever is made next would
    // land in the creation group as well.
    EXPECT_FALSE(CEffect::CreationGroupFlag()) << c.variant;
  }
}

TEST_F(HitCompositions, Number14UsesTheVariantsFirstColourAndFixedSizes) {
  const struct {
    int32_t variant;
    D3DCOLOR first;
  } cases[] = {{0, 0x64FFFFFF}, {3, 0x64969632}, {6, 0x78643296}, {9, 0x64FFFFFF}};
  // Variants 3 and 6 share their first colour with number 13, but the fallback here is white
  // instead of grey, as 0 and 9 show.
  for (auto& c : cases) {
    CEffect::DeleteAll();
    kestrin::battle::effect_color_variant = c.variant;
    efEffect::SpawnEffect14(D3DXVECTOR3(0, 0, 0));
    // The end value of the size channel is compared, not the current size, because no frame has
    // run. Four pieces grow to 40 in the variant's colour and two to 80, whose colour is not
    // checked.
    EXPECT_EQ(CountPieces([&](const CBillboard& b) {
                return b.base_.color == c.first && b.channels_[kChSize].p1[0] == 40;
              }),
              4u)
        << c.variant;
    EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.channels_[kChSize].p1[0] == 80; }), 2u);
    EXPECT_EQ(CountEffects<efEffect::CConcentrate>(), 2u);
  }
}

TEST_F(HitCompositions, Number103RunsInTheCreationGroupAndClearsTheFlag) {
  efEffect::SpawnEffect103(D3DXVECTOR3(0, 0, 0), 2);
  EXPECT_FALSE(CEffect::CreationGroupFlag());
  EXPECT_EQ(CountEffects<CCombo>(), 2u);
  for (size_t i = 0; i < CEffect::TableCount(); ++i) {
    if (auto* c = dynamic_cast<CCombo*>(CEffect::At(i))) {
      EXPECT_EQ(c->updateGroup_, kGroupCreation);
    }
  }
  // The ring burst's sparks joined the group too; the sounds did not need it.
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.updateGroup_ == kGroupCreation; }), CountAll());
  EXPECT_EQ(Played("ef802") + Played("ef082") + Played("ef109"), 3u);
  // Made afterwards: the ordinary group.
  auto* later = new efEffect::CMagicSquare(D3DXVECTOR3(0, 0, 0), 0x286464C8, 1, 1, 1);
  // Building an unrelated effect afterwards shows what the cleared flag means in practice: the
  // group is taken from it at construction.
  EXPECT_EQ(later->updateGroup_, kGroupOrdinary);
}

TEST_F(HitCompositions, Number102TurnsTwoCirclesAndThreeRingBursts) {
  efEffect::SpawnEffect102(D3DXVECTOR3(0, 0, 0), 2);
  EXPECT_EQ(CountEffects<efEffect::CMagicSquare>(), 2u);
  EXPECT_EQ(CountAll(), 90u);
  EXPECT_EQ(Played("ef805"), 1u);
}

TEST_F(HitCompositions, TheHitNumbersMakeTheirBursts) {
  // The sums are written out by part so that a mismatch can be traced. The numbers 40 to 43 are
  // pairs of others: 40 is 20 and 21 (24 + 38), 41 is 22 and 23 (18 + 36), 42 is 24 and 25 (22 +
  // 36), and 43 is 26 and 27 (26 + 40).
  const struct {
    int32_t number;
    size_t pieces;
  } cases[] = {
      // sparks 16, rings 2 shines × 3 + 1 + 1
      {20, 16 + 6 + 2},
      // as 20 at half scale, then 21: sparks, rings of two, twelve streaks
      {40, 16 + 6 + 2 + 16 + 6 + 4 + 12},
      {21, 16 + 6 + 4 + 12},
      // flash 6, orbs 4, rings 6 + 2
      {22, 6 + 4 + 8},
      {23, 6 + 8 + 12 + 6 + 4},
      {24, 6 + 8 + 8},
      {25, 6 + 8 + 12 + 6 + 4},
      // needles 12, shines 6, rings 8
      {26, 12 + 6 + 8},
      // streak hit: 12 needles, 6 shine, 12 streaks; rings of two
      {27, 12 + 6 + 12 + 6 + 4},
      {41, 6 + 4 + 8 + 6 + 8 + 12 + 6 + 4},
      {42, 6 + 8 + 8 + 6 + 8 + 12 + 6 + 4},
      {43, 12 + 6 + 8 + 12 + 6 + 12 + 6 + 4},
  };
  for (auto& c : cases) {
    CEffect::DeleteAll();
    efEffect::CompositionCall call;
    call.scale = 2;
    ASSERT_TRUE(RunComposition(c.number, call));
    // Counted before any frame, so pieces still waiting on a delay are included and none has
    // expired.
    EXPECT_EQ(CountAll(), c.pieces) << c.number;
  }
}

TEST_F(HitCompositions, ImpactRingsWithoutACountStillFlashTwice) {
  efEffect::SpawnImpactRings(D3DXVECTOR3(0, 0, 0), 0xF0C85032, 2, 0, 1.4f);
  EXPECT_EQ(CountAll(), 6u);  // two shines of three
  // The table is not emptied between the two calls, so the colour count below covers the pieces of
  // both. Half of the alpha 0xF0, 240, is 120, or 0x78.
  efEffect::SpawnImpactRings(D3DXVECTOR3(0, 0, 0), 0xF0C85032, 2, 3, 1.0f);
  EXPECT_EQ(CountColored(3, 0x78C85032), 6u);  // halved alpha
}

}  // namespace
