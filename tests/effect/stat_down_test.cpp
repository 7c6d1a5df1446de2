// Stat-down streaks and the web: counts, the end after the sixtieth streak,
// moving the streaks, and the web's sounds.

#include "effect/CompositionTable.h"
#include "effect/StatDown.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"

namespace {

using efEffect::CDowner;

class StatDown : public BattleEffectTest {
 protected:
  static size_t Streaks() {
    return CountPieces([](const CBillboard& b) { return b.life_ == 0.8 && b.blend_ == 1; });
  }
};

TEST_F(StatDown, SixtyStreaksOneEveryFifteenMillisecondsThenItEnds) {
  auto* downer = new CDowner(3.0f, 4.0f, D3DXVECTOR3(0, 0, 0), 0xC8C86432);
  EffectHandle handle = downer->Handle();
  EXPECT_EQ(Played("ef064"), 1u);
  EXPECT_EQ(Played("ef098"), 1u);
  int frames = 0, sent = 0;
  while (Listed(handle) && frames < 1000) {
    sent = downer->streaks_;
    Frame(EffectRecorder::kStep);
    ++frames;
  }
  // The sixtieth tick is at 0.9 s, reached by the 58th frame of 1/64 s after the first.
  EXPECT_EQ(frames, 1 + 58);
  EXPECT_EQ(sent, 59);  // before the last frame
  // The first ones (0.8 s each) are gone; those of the last 0.8 s remain.
  EXPECT_EQ(Streaks(), size_t(60 - 6));
}

TEST_F(StatDown, ALongFrameEndsAtTheSixtiethStreakWithTicksPending) {
  auto* downer = new CDowner(3.0f, 4.0f, D3DXVECTOR3(0, 0, 0), 0xC8C83232);
  EffectHandle handle = downer->Handle();
  SetAge(downer, 0);
  Frame(0.5);  // 33 ticks
  EXPECT_EQ(downer->streaks_, 33);
  Frame(2.0);  // 133 ticks pending: only 27 are sent
  EXPECT_FALSE(Listed(handle));
  EXPECT_EQ(Streaks(), 60u);
}

TEST_F(StatDown, SetPositionMovesTheLaterStreaks) {
  auto* downer = new CDowner(3.0f, 1.0f, D3DXVECTOR3(0, 0, 0), 0xC83232C8);
  SetAge(downer, 0);
  downer->SetPosition(D3DXVECTOR3(100, 0, 0));
  Frame(0.015);
  size_t moved = CountPieces([](const CBillboard& b) {
    return b.life_ == 0.8 && b.base_.position[0] > 98 && b.channels_[kChPosition].p1[0] > 98;
  });
  EXPECT_EQ(moved, 1u);
}

TEST_F(StatDown, TheWebPlaysItsSnapForWebsZeroTwoAndFour) {
  efEffect::SpawnEffect312(D3DXVECTOR3(0, 0, 0), 2);
  EXPECT_EQ(Played("ef044"), 1u);
  EXPECT_EQ(Played("ef048"), 1u);
  EXPECT_EQ(CountPieces([](const CBillboard& b) { return b.base_.color == 0x64FFFFFF; }), 5u);
  for (int i = 0; i < 32; ++i) Frame(EffectRecorder::kStep);
  EXPECT_EQ(Played("ef044"), 3u);
  EXPECT_EQ(Played("ef048"), 1u);
}

TEST_F(StatDown, TheNumbersRunTheirStreakColours) {
  const struct {
    int32_t number;
    D3DCOLOR color;
  } cases[] = {{68, 0xC8C86432}, {69, 0xC8C86432}, {70, 0xC8C83232},
               {71, 0xC8C83232}, {72, 0xC83232C8}, {73, 0xC83232C8}};
  for (auto& c : cases) {
    efEffect::CompositionCall call;
    call.scale = 2;
    ASSERT_TRUE(RunComposition(c.number, call)) << c.number;
    CDowner* made = nullptr;
    for (size_t i = 0; i < CEffect::TableCount(); ++i)
      if (auto* d = dynamic_cast<CDowner*>(CEffect::At(i))) made = d;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->color_, c.color);
    EXPECT_FLOAT_EQ(made->radius_, 3);
    EXPECT_FLOAT_EQ(made->height_, 3);
    CEffect::DeleteAll();
  }
}

}  // namespace
