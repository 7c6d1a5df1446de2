// The save-point replay and the run to the next choice, over a scripted story whose steps call the
// commands as a script would.

#include "adv/SaveReplay.h"

#include <functional>

#include "adv/AdventureState.h"
#include "adv/CommandSeams.h"
#include "adv/ScriptCommands.h"
#include "menu/ListMenu.h"
#include "script/ScriptVars.h"
#include "tests/testkit/LogCapture.h"

#include <gtest/gtest.h>

namespace {

/// A story: each script step runs the next entry of `steps` (the script ends after the last one, or
/// waits for ever on the last one when `waitsAtEnd`).
struct Story : CommandSeams {
  std::vector<std::function<void()>> steps;
  size_t next = 0;
  bool waitsAtEnd = false;
  int32_t lines = -1;
  std::vector<bool> backlogEntries;  ///< one per page shown: whether it went into the backlog
  std::vector<std::string> started, looping;
  int musicStops = 0, shownNow = 0, stepsRun = 0;
  int32_t volumeLimit = -300, savedPoints = 0;
  std::string savedCaption, savedLabel;

  bool HasScriptRunner() override { return true; }
  size_t ScriptFrameCount() override { return next < steps.size() || waitsAtEnd ? 1 : 0; }
  bool RunScriptStep() override {
    ++stepsRun;
    if (next < steps.size()) steps[next++]();
    return true;
  }
  void UpdateLayers(double) override {}
  int32_t LinesOnPage(int) override { return lines; }
  void SetLinesOnPage(int, int32_t n) override { lines = n; }
  bool PrintMessageLines(int, const std::string&, const std::string&) override {
    lines = std::max(lines, 0) + 1;
    return true;
  }
  void StartPageWait() override { Adv().pageWait = true; }
  bool CurrentWindowShown() override { return true; }
  void EnterPageInBacklog(bool record) override { backlogEntries.push_back(record); }
  void ShowMessageWindowNow() override { ++shownNow; }
  void PlayMusic(int32_t n, uint32_t, int32_t) override { started.push_back("music " + std::to_string(n)); }
  void StopMusic() override { ++musicStops; }
  bool PlayAdventureSound(const std::string& file, const std::string&, int32_t, bool loop) override {
    started.push_back((loop ? "loop " : "once ") + file);
    return true;
  }
  void StopAdventureSounds() override { started.push_back("stop sounds"); }
  int32_t VolumeLimit() override { return volumeLimit; }
  void SetVolumeLimit(int32_t v) override { volumeLimit = v; }
  void PushGameData(const std::string& caption, const std::string& label, bool) override {
    ++savedPoints, savedCaption = caption, savedLabel = label;
  }

  /// A step that shows one page of text.
  static std::function<void()> Page(const char* text) {
    return [text] {
      TextCommand(text);
      PageCommand(0, 0, false);
    };
  }
};

class SaveReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ResetLog();
    Adv() = AdventureState{};
    for (int n : {0, 1, 2}) SetSystemFlag(n, 1);
    ResetReplayState();
    ResetScriptCommands();
    ScriptVars().clear();
    SetCommandSeams(&story);
  }
  void TearDown() override {
    SetCommandSeams(nullptr);
    ResetReplayState();
    ResetScriptCommands();
    CListMenu::DestroyAll();
    ScriptVars().clear();
  }
  /// Plays the story live up to `pages` pages after a save point without a label and saves the block.
  std::vector<uint8_t> SaveAfterPages(int pages) {
    MarkSavePoint("*At the gate", nullptr, false);
    for (int i = 0; i < pages; ++i) CountPage();
    std::vector<uint8_t> block;
    SaveReplayBlock(block);
    return block;
  }
  Story story;
};

TEST_F(SaveReplayTest, ASaveThreePagesAfterTheSavePointReplaysThemSilently) {
  const std::vector<uint8_t> block = SaveAfterPages(3);
  EXPECT_EQ(story.savedPoints, 1);
  EXPECT_EQ(story.savedCaption, "At the gate");
  EXPECT_EQ(block.size(), 12u);

  // Loaded: the script restarts at the save point.
  ResetReplayState();
  ASSERT_EQ(LoadReplayBlock(block.data(), block.size()), 12u);
  story.steps = {Story::Page("one"),
                 [] {
                   PlayMusicCommand(4, 1, 100);
                   PlaySoundCommand("rain", "amb", 50, 1);
                   PlaySoundCommand("door", "", 100, 0);
                 },
                 Story::Page("two"), Story::Page("three"), Story::Page("four")};
  ASSERT_TRUE(ReplayToSavedPage());
  EXPECT_EQ(story.next, 4u) << "the fourth page is not reached";
  EXPECT_FALSE(Replay().replaying);
  EXPECT_EQ(story.backlogEntries, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(story.shownNow, 1 + 3) << "each page shows its window; the last one again at the end";
  EXPECT_EQ(story.volumeLimit, -300) << "the volume limit comes back";
  // The music asked for on the way starts at the end; of the sounds only the looping one comes back.
  EXPECT_EQ(story.started, (std::vector<std::string>{"loop rain", "once door", "music 4", "stop sounds", "loop rain"}));
  EXPECT_EQ(GetScriptVar("MusicNo"), 4);
}

// The replayed `_save` does nothing, so the count must go on from the loaded block: a save at once
// keeps the pages, one a page later has one more, and a labelled save point still stores none.
TEST_F(SaveReplayTest, ASaveMadeAfterALoadKeepsThePagesReached) {
  const std::vector<uint8_t> block = SaveAfterPages(3);
  ResetReplayState();
  ASSERT_EQ(LoadReplayBlock(block.data(), block.size()), 12u);
  story.steps = {[] { MarkSavePoint("*At the gate", nullptr, false); }, Story::Page("one"), Story::Page("two"),
                 Story::Page("three"), Story::Page("four")};
  ASSERT_TRUE(ReplayToSavedPage());
  std::vector<uint8_t> again;
  SaveReplayBlock(again);
  EXPECT_EQ(again, block);
  CountPage();
  again.clear();
  SaveReplayBlock(again);
  EXPECT_EQ(again[4], 4);

  MarkSavePoint("cap", "scene2", false);
  CountPage();
  again.clear();
  SaveReplayBlock(again);
  ResetReplayState();
  ASSERT_EQ(LoadReplayBlock(again.data(), again.size()), 12u);
  CountPage();
  again.clear();
  SaveReplayBlock(again);
  EXPECT_EQ(again[4], 0);
}

TEST_F(SaveReplayTest, ASaveWithALabelHasNothingToReplay) {
  MarkSavePoint("cap", "scene2", false);
  CountPage();
  std::vector<uint8_t> block;
  SaveReplayBlock(block);
  EXPECT_EQ(story.savedLabel, "scene2");
  ResetReplayState();
  LoadReplayBlock(block.data(), block.size());
  story.steps = {Story::Page("one")};
  EXPECT_TRUE(ReplayToSavedPage());
  EXPECT_EQ(story.stepsRun, 0);
}

TEST_F(SaveReplayTest, AbortSavePointEndsTheReplayThere) {
  const std::vector<uint8_t> block = SaveAfterPages(12);
  ResetReplayState();
  LoadReplayBlock(block.data(), block.size());
  story.steps = {Story::Page("one"), [] { AbortSavePoint(); }, Story::Page("never")};
  ASSERT_TRUE(ReplayToSavedPage());
  EXPECT_EQ(story.next, 2u);
  EXPECT_EQ(Replay().pageCount, 12);
  // Outside a replay it changes nothing.
  Replay().pageCount = 5;
  AbortSavePoint();
  EXPECT_EQ(Replay().pageCount, 5);
}

TEST_F(SaveReplayTest, RecordedChoicesAreFedBackInOrder) {
  MarkSavePoint("", nullptr, false);
  RecordChoice(1, 11);
  RecordChoice(0, 22);
  CountPage();
  CountPage();
  std::vector<uint8_t> block;
  SaveReplayBlock(block);
  ResetReplayState();
  LoadReplayBlock(block.data(), block.size());
  std::vector<int32_t> codes;
  story.steps = {[&] {
                   SelectCommand(1, false, 0, {"a", "b"});
                   codes.push_back(GetScriptVar("Code"));
                 },
                 Story::Page("one"),
                 [&] {
                   SelectCommand(2, false, 0, {"a", "b"});
                   codes.push_back(GetScriptVar("Code"));
                 },
                 Story::Page("two")};
  ReplayToSavedPage();
  EXPECT_EQ(codes, (std::vector<int32_t>{11, 22}));
  EXPECT_TRUE(CListMenu::Menus().empty());
  EXPECT_EQ(Replay().choices.size(), 2u) << "decisions are not recorded again";
}

TEST_F(SaveReplayTest, SkipToTheNextChoiceStopsThereWithThePassedPagesInTheBacklog) {
  story.waitsAtEnd = true;
  story.steps = {Story::Page("one"), Story::Page("two"), [] { SelectCommand(1, false, 0, {"a", "b"}); },
                 Story::Page("after")};
  ASSERT_TRUE(CanSkipToChoice());
  SkipToNextChoice();
  EXPECT_EQ(story.next, 3u);
  EXPECT_EQ(story.backlogEntries, (std::vector<bool>{true, true}));
  EXPECT_TRUE(CListMenu::Menus().empty()) << "the choice is not shown during the run";
  EXPECT_FALSE(Replay().replaying);
  EXPECT_FALSE(Replay().runToChoice);
  Adv().choiceMenuOpen = true;
  EXPECT_FALSE(CanSkipToChoice());
}

TEST_F(SaveReplayTest, ReplaysThatMakeNoProgressEndInsteadOfSpinning) {
  // The script ends before the saved page.
  const std::vector<uint8_t> block = SaveAfterPages(5);
  ResetReplayState();
  LoadReplayBlock(block.data(), block.size());
  story.steps = {Story::Page("one")};
  ASSERT_TRUE(ReplayToSavedPage());
  EXPECT_FALSE(Replay().replaying);
  EXPECT_NE(testkit::LogText().find("the script ended before the replay was done"), std::string::npos);

  // The script waits for something else for ever.
  testkit::ResetLog();
  ResetReplayState();
  LoadReplayBlock(block.data(), block.size());
  story.steps = {Story::Page("one")};
  story.next = 0;
  story.stepsRun = 0;
  story.waitsAtEnd = true;
  ASSERT_TRUE(ReplayToSavedPage());
  EXPECT_EQ(story.stepsRun, 1 + kReplayStepsWithoutPage);
  EXPECT_NE(testkit::LogText().find("no page advanced in 10000 script steps"), std::string::npos);

  // A run to the next choice in a story without one.
  story.next = 0;
  story.stepsRun = 0;
  SkipToNextChoice();
  EXPECT_EQ(story.stepsRun, 1 + kReplayStepsWithoutPage);
  EXPECT_FALSE(Replay().replaying);
}

TEST_F(SaveReplayTest, ReplayBlocksAreReadWithinTheirBytes) {
  const std::vector<uint8_t> good = {1, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0};
  EXPECT_EQ(LoadReplayBlock(good.data(), good.size()), 20u);
  EXPECT_EQ(Replay().pageCount, 3);
  ASSERT_EQ(Replay().choices.size(), 1u);
  EXPECT_EQ(Replay().choices[0], std::make_pair(1, 9));
  ResetReplayState();
  std::vector<uint8_t> bad = good;
  bad[8] = 2;  // two entries in the bytes of one
  EXPECT_EQ(LoadReplayBlock(bad.data(), bad.size()), 0u);
  EXPECT_EQ(LoadReplayBlock(good.data(), 11), 0u);
  bad[8] = 0xFF, bad[11] = 0xFF;
  EXPECT_EQ(LoadReplayBlock(bad.data(), bad.size()), 0u);
  EXPECT_EQ(Replay().pageCount, 0);
  EXPECT_TRUE(Replay().choices.empty());
}

TEST_F(SaveReplayTest, SavePointsAreMadeOnlyByTheOutermostScriptAndNotDuringTheReplay) {
  struct Nested : Story {
    size_t ScriptFrameCount() override { return 2; }
    std::string TopScriptName() override { return "inner"; }
  } nested;
  SetCommandSeams(&nested);
  Replay().pageCount = 4;
  MarkSavePoint("x", nullptr, false);
  EXPECT_EQ(nested.savedPoints, 0);
  EXPECT_EQ(Replay().pageCount, 4);
  EXPECT_NE(testkit::LogText().find("Save: warning. save nest(2) \"inner\""), std::string::npos);
  SetCommandSeams(&story);
  Replay().replaying = true;
  MarkSavePoint("x", nullptr, false);
  EXPECT_EQ(story.savedPoints, 0);
  Replay().replaying = false;
  SetSystemFlag(1, 0);  // saving not allowed: the point still resets the count
  MarkSavePoint("x", nullptr, false);
  EXPECT_EQ(story.savedPoints, 0);
  EXPECT_EQ(Replay().pageCount, 0);
  // Recollection playback keeps no page count.
  CountPage();
  SetSystemFlag(11, 1);
  std::vector<uint8_t> block;
  SaveReplayBlock(block);
  EXPECT_EQ(block[4], 0);
  SetSystemFlag(11, 0);
}

}  // namespace
