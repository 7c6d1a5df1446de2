// The mode animations played on a real click-wait icon sprite: the begin animation, then the loop once
// it has run out, through the sprite's own end callback.

#include "adv/AdventureState.h"
#include "adv/AutoSkip.h"
#include "tests/engine/SpriteFixture.h"

namespace {

class ModeIconSpriteTest : public SpriteTest {
 protected:
  void TearDown() override {
    SetModeIconSprite(nullptr);
    ModeIcon() = ModeIconState{};
    Adv() = AdventureState{};
    SpriteTest::TearDown();
  }
};

TEST_F(ModeIconSpriteTest, TheBeginAnimationRunsIntoTheLoop) {
  WriteSprite("icon", Simple({{"STANDARD", "p0"}, {"SKIP_BEGIN", "p1 p2"}, {"SKIP", "p3"}, {"SKIP_END", "p4"},
                              {"AUTO_BEGIN", "p5"}, {"AUTO", "p6"}, {"AUTO_END", "p7"}}));
  std::shared_ptr<ISprite> sprite = CreateSprite("icon", 1);
  ASSERT_TRUE(sprite) << testkit::LogText();
  ASSERT_TRUE(sprite->SetAnimation(0, "STANDARD", kModeIconLoop | SPRITE_VISIBLE));
  SetModeIconSprite(MakeSpriteModeIcon(sprite));

  Adv().skippingNow = true;
  ShowModeIconBegin();
  EXPECT_EQ(sprite->AnimationName, "SKIP_BEGIN");
  for (int i = 0; i < 60 && sprite->AnimationName == "SKIP_BEGIN"; ++i) sprite->Update(0.1);
  EXPECT_EQ(sprite->AnimationName, "SKIP");
  EXPECT_TRUE(sprite->Flags & SPRITE_VISIBLE);

  // Auto switched on: the per-frame hook is gone with the loop, so the next toggle asks again.
  Adv().skippingNow = false;
  Adv().autoMode = true;
  ShowModeIconBegin();
  EXPECT_EQ(sprite->AnimationName, "AUTO_BEGIN");
  Adv().autoMode = false;
  sprite->Update(0.01);  // the per-frame hook sees auto off
  EXPECT_EQ(sprite->AnimationName, "AUTO_END");
}

}  // namespace
