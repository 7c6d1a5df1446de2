// The thrust of light, the knife slashes and number 204.

#include <cmath>

#include "effect/CompositionTable.h"
#include "effect/Thrust.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"

namespace {

using efEffect::CKnifeSkill;
using efEffect::CSkillHit10;

class Thrust : public BattleEffectTest {
 protected:
  static size_t Rings() { return CountModels([](const CEffectModel& m) { return m.life_ == 0.37; }); }
  static size_t Columns() { return CountModels([](const CEffectModel& m) { return m.life_ == 0.29; }); }
  static size_t Slashes() { return CountColored(3, 0x786464C8); }
};

// No frame is run here: the constructor itself must make the cones and play the sounds, in this
// order.
TEST_F(Thrust, OpensWithTwoConesAlignedToTheThrustAndFiveSounds) {
  new CSkillHit10(1, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0));
  EXPECT_EQ(CountModels([](const CEffectModel& m) { return m.life_ == 0.42 && m.align_; }), 2u);
  EXPECT_EQ(Sounds(), (std::vector<std::string>{"se910", "se911", "ef060", "ef073", "ef704"}));
}

TEST_F(Thrust, LivesThirtyFiveHundredthsWithItsColumnOnlyForThreeTenths) {
  auto* hit = new CSkillHit10(1, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1));
  EffectHandle h = hit->Handle();
  SetAge(hit, 0);
  Frame(0.16);  // two ticks of rings and columns
  EXPECT_EQ(Rings(), 2u);
  EXPECT_EQ(Columns(), 2u);
  // The column is stopped by the age at the end of the frame, not by the time of its own tick. A
  // tick at 0.24 would lie before 0.3, yet none is made because the frame ends at 0.32.
  Frame(0.16);  // age 0.32: rings tick twice more, the column has stopped
  EXPECT_EQ(Rings(), 4u);
  EXPECT_EQ(Columns(), 2u);
  EXPECT_TRUE(Listed(h));
  Frame(0.03);
  EXPECT_FALSE(Listed(h));
}

// Each further tick within a frame moves the progress on by one period from the frame's start, so
// rings made together are still spread out. With a reach of 0.9 * 12 = 10.8 they stand at 0, about
// 2.47 and about 4.94.
TEST_F(Thrust, LaterRingsOnOneFrameAreFurtherAlongAndSmaller) {
  auto* hit = new CSkillHit10(1, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1));
  SetAge(hit, 0);
  Frame(0.24);  // three ring ticks at progress 0, 0.08 and 0.16 of 0.35
  std::vector<float> z;
  // The expected values rise with the index, so this relies on the table listing the rings in the
  // order they were made.
  for (size_t i = 0; i < CEffect::TableCount(); ++i)
    if (auto* m = dynamic_cast<CEffectModel*>(CEffect::At(i)))
      if (m->life_ == 0.37) z.push_back(m->base_.position[2]);
  ASSERT_EQ(z.size(), 3u);
  const float R = 12;
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(z[i], 0.9f * R * (0.08f * i / 0.35f), 1e-4f);
}

// Both inputs are degenerate: size 0 can lead to 0 / 0, and a thrust straight up has no horizontal
// part from which to build an orientation. The thirty frames run past the 0.35 s life, so pieces
// made along the way are covered too.
TEST_F(Thrust, AZeroSizeOrAnUpwardThrustDrawsNoNaN) {
  new CSkillHit10(0, D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(0, 1, 0));
  efEffect::SpawnUpwardSkillHit(D3DXVECTOR3(0, 0, 0), 0);
  for (int f = 0; f < 30; ++f) Frame(EffectRecorder::kStep);
  for (size_t i = 0; i < CEffect::TableCount(); ++i)
    if (auto* m = dynamic_cast<CEffectModel*>(CEffect::At(i))) {
      D3DXMATRIX w;
      m->GetWorldMatrix(&w);
      // Walks the 4 by 4 matrix row by row: k = 6 is row 1, column 2.
      for (int k = 0; k < 16; ++k) EXPECT_FALSE(std::isnan(w.m[k / 4][k % 4]));
    }
  EXPECT_EQ(CountPieces([](const CBillboard& b) {
              return std::isnan(b.current_.position[0]) || std::isnan(b.current_.size[0]);
            }),
            0u);
}

// Slashes owed by a long frame are made in that same frame, but the third one ends the knife. The
// 0.2 s frame therefore shows three slashes and an effect already gone from the table.
TEST_F(Thrust, TheKnifeEndsInTheFrameOfItsThirdSlash) {
  const struct {
    double step;
    size_t slashesAfterFirst;
    bool listed;
  } cases[] = {{0.04, 1, true}, {0.085, 2, true}, {0.2, 3, false}};
  for (auto& c : cases) {
    CEffect::DeleteAll();
    auto* knife = new CKnifeSkill(7.5f, D3DXVECTOR3(0, 0, 0), -1.6707964f, 1);
    EffectHandle h = knife->Handle();
    // Starts the count at age 0, so the step of the next frame is the knife's whole age.
    SetAge(knife, 0);
    Frame(c.step);
    EXPECT_EQ(Slashes(), c.slashesAfterFirst) << c.step;
    EXPECT_EQ(Listed(h), c.listed) << c.step;
  }
}

TEST_F(Thrust, Number204IsTheKnifeComposition) {
  ASSERT_TRUE(RunComposition(204, efEffect::CompositionCall{}));
  EXPECT_EQ(CountEffects<CKnifeSkill>(), 1u);
  EXPECT_EQ(CountColored(3, 0xC86464C8), 32u);
  EXPECT_EQ(CountColored(3, 0x64C86496), 3u);
  // Each sound is looked up by itself, so their order is left open here, unlike in the opening
  // test above.
  for (const char* s : {"se909", "ef933", "ef044", "ef703"}) EXPECT_EQ(Played(s), 1u) << s;
  // Twenty frames of 1/64 s are about 0.3 s, more than the 0.2 s that the knife test needs to
  // reach the third slash.
  for (int f = 0; f < 20; ++f) Frame(EffectRecorder::kStep);
  EXPECT_EQ(CountEffects<CKnifeSkill>(), 0u);
}

}  // namespace
