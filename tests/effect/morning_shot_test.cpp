// The morning shot: the pan falls for half a second, lands with rings, an
// impact and its sounds, and ends with a second impact at 0.62 s.

#include "effect/CompositionTable.h"
#include "effect/MorningShot.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"
#include "tests/effect/PieceLog.h"

namespace {

using efEffect::CMorningShot;

class MorningShot : public BattleEffectTest {
 protected:
  // The base SetUp runs first, and the images are written before any test creates an effect that
  // uses them.
  void SetUp() override {
    BattleEffectTest::SetUp();
    for (const char* name : {"frypan", "circle_11", "circle_04", "hit2"})
      WriteEffectImage(name, 4, 4, 0xFFFFFFFF);
  }
  /// The landing's rings (the impact's own rings share their texture, not their colours).
  static size_t Rings(D3DCOLOR color) { return CountColored(3, color); }
  /// Live pieces with a texture.
  static size_t With(const char* texture) {
    D3DTexture* t = TextureNamed(texture);
    return CountPieces([&](const CBillboard& b) { return b.texture_.get() == t; });
  }
  // Compared as a whole list with Sounds(), so the order and the number of sounds matter as well
  // as the names.
  const std::vector<std::string> kLandingSounds{"sb005", "sb001", "sb000", "sb006",
                                                "se909", "ef044", "ef703"};
};

TEST_F(MorningShot, ThePanFallsFortyUnitsInHalfASecond) {
  const D3DXVECTOR3 T(2, 1, 3);
  ASSERT_TRUE(RunComposition(352, efEffect::CompositionCall{T}));
  auto pans = PiecesOf(0);
  ASSERT_EQ(pans.size(), 1u);
  CBillboard* pan = pans[0];
  EXPECT_EQ(pan->texture_.get(), TextureNamed("frypan"));
  // The pan starts 40 above the target height of 1 and moves to p1[1], the target itself.
  EXPECT_FLOAT_EQ(pan->base_.position[1], 41);
  EXPECT_FLOAT_EQ(pan->base_.size[0], 3);
  EXPECT_EQ(pan->life_, 0.5);
  EXPECT_EQ(pan->depthTest_, 1);
  EXPECT_EQ(pan->channels_[kChPosition].curve, T_LERP);
  EXPECT_FLOAT_EQ(pan->channels_[kChPosition].p1[1], 1);
  EXPECT_TRUE(recorder_.audio.plays.empty());
}

TEST_F(MorningShot, ItLandsAtHalfASecondAndEndsWithTheBounce) {
  auto* m = new CMorningShot(3.0f, D3DXVECTOR3(0, 0, 0));
  EffectHandle h = m->Handle();
  SetAge(m, 0);
  for (int f = 0; f < 31; ++f) Frame(EffectRecorder::kStep);  // 31/64 s
  EXPECT_EQ(With("circle_11"), 0u);
  // A step of 1/64 is exact in binary, so 32 of them reach 0.5 without rounding and the landing
  // falls on this frame.
  Frame(EffectRecorder::kStep);  // 0.5 s
  EXPECT_EQ(Sounds(), kLandingSounds);
  EXPECT_EQ(Rings(0x50644BC8), 3u);
  EXPECT_EQ(Rings(0x50FFFFFF), 2u);
  EXPECT_EQ(With("hit2"), 12u);
  std::vector<double> ages;
  std::vector<float> sizes;
  // The impact's rings can be among these pieces too, so only the two landing colours are kept.
  // The lists below also fix the order of creation: three coloured rings, then two white ones.
  for (CBillboard* b : PiecesOf(3))
    if (b->base_.color == 0x50644BC8 || b->base_.color == 0x50FFFFFF) {
      ages.push_back(b->age_);
      sizes.push_back(b->channels_[kChSize].p1[0]);
    }
  // A negative age is a delay: the coloured rings start 0.05 s apart, and the second white one
  // 0.08 s after the first.
  EXPECT_EQ(ages, (std::vector<double>{0, -0.05, -0.1, 0, -0.08}));
  EXPECT_EQ(sizes, (std::vector<float>{33, 33, 33, 39, 39}));
  // 39/64 is about 0.609 and 40/64 is 0.625, so the mark at 0.62 lies between this check and the
  // next frame.
  for (int f = 0; f < 7; ++f) Frame(EffectRecorder::kStep);  // 39/64 s, before 0.62
  EXPECT_TRUE(Listed(h));
  EXPECT_EQ(With("hit2"), 12u);
  Frame(EffectRecorder::kStep);  // 40/64 s
  EXPECT_FALSE(Listed(h));
  EXPECT_EQ(With("hit2"), 24u);
}

TEST_F(MorningShot, ALongFrameLandsAndBouncesInOneUpdate) {
  auto* m = new CMorningShot(3.0f, D3DXVECTOR3(0, 0, 0));
  EffectHandle h = m->Handle();
  SetAge(m, 0);
  Frame(0.7);
  EXPECT_FALSE(Listed(h));
  // The frame passes both 0.5 and 0.62, and the list still holds only the landing's sounds, so the
  // second impact adds none.
  EXPECT_EQ(Sounds(), kLandingSounds);
  EXPECT_EQ(Rings(0x50644BC8), 3u);
  EXPECT_EQ(With("hit2"), 24u);
}

}  // namespace
