// The backlog's voice marks as "voice" sprites, one per row with a playable
// voice, and its page texture drawn once until the rows change.

#include <gtest/gtest.h>

#include "adv/AdventureState.h"
#include "adv/Backlog.h"
#include "adv/ReadingSeams.h"
#include "engine/Sprite.h"
#include "tests/adv/ReadingFakes.h"
#include "tests/engine/SpriteFixture.h"

namespace {

// The fixture commits three rows and gives a voice to the middle one alone, which is why the tests
// below expect one mark at most. The seams are a member that other code reaches through a pointer,
// so TearDown clears that pointer before the member is destroyed.
class BacklogVoiceMarkTest : public SpriteTest {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    SpriteTest::SetUp();
    Adv() = AdventureState{};
    AdvScreen() = AdventureScreen{};
    ClearBacklog();
    SetReadingSeams(&seams);
    for (int i = 0; i < 3; ++i) {
      if (i == 1) BacklogAddVoice("mi001");
      BacklogAddLine("line " + std::to_string(i));
      BacklogCommit();
    }
    Adv().pageWait = true;
  }
  void TearDown() override {
    ClearBacklog();
    SetReadingSeams(nullptr);
    SpriteTest::TearDown();
  }
  FakeReadingSeams seams;
};

TEST_F(BacklogVoiceMarkTest, AVoiceSpriteStandsBesideEachRowWithAPlayableVoice) {
  WriteSprite("voice", Simple({{"VOICE", "p0 p1"}}));
  OpenBacklog(false);
  ASSERT_TRUE(IsBacklogShown());
  // Counting from here leaves out sprites that opening the backlog may have made, so the
  // differences measure what drawing adds.
  const size_t before = LiveSpriteList().size();
  DrawBacklog();
  EXPECT_EQ(LiveSpriteList().size(), before + 1) << testkit::LogText();
  DrawBacklog();
  EXPECT_EQ(LiveSpriteList().size(), before + 1);  // kept, not made again

  seams.volumes["mi001"] = 0;  // the character's voice switched off: the row loses its mark
  DrawBacklog();
  EXPECT_EQ(LiveSpriteList().size(), before);
}

TEST_F(BacklogVoiceMarkTest, WithoutTheSpriteNoMarkIsMade) {
  OpenBacklog(false);
  const size_t before = LiveSpriteList().size();
  DrawBacklog();
  EXPECT_EQ(LiveSpriteList().size(), before);
}

TEST_F(BacklogVoiceMarkTest, ThePageIsDrawnOnceUntilTheRowsChange) {
  // With the fixture's three rows this makes nine, so moving to position 1 below changes what the
  // page shows.
  for (int i = 0; i < 6; ++i) {
    BacklogAddLine("more " + std::to_string(i));
    BacklogCommit();
  }
  OpenBacklog(false);
  ASSERT_TRUE(IsBacklogShown());
  EXPECT_FALSE(Backlog().view->pageRendered);
  DrawBacklog();
  EXPECT_TRUE(Backlog().view->pageRendered);
  ScrollBacklogTo(1);
  EXPECT_FALSE(Backlog().view->pageRendered);
  DrawBacklog();
  EXPECT_TRUE(Backlog().view->pageRendered);
}

}  // namespace
