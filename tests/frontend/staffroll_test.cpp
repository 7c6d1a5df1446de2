// The staff roll: its records read from the file's bytes, the roll's times
// on the music clock (start offset, duration, positions, the end), the
// clock's wait for the music, the pictures' places and fades, the bad
// records, and the "Staffroll" process with a fake program around it: the
// first showing that cannot be skipped, the fast-forward, the skip and the
// fade that hands the last frame to "BG".

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "adv/AdventureState.h"
#include "app/Process.h"
#include "app/dx/D3DApplication.h"
#include "foundation/RegistrySettings.h"
#include "frontend/staffroll/StaffProcess.h"
#include "frontend/staffroll/StaffRoll.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/StaffRollWriter.h"

namespace {

using testkit::StaffRecordSpec;
namespace sr = staff_record;

constexpr double kStaffH = 576;

std::string StaffBytes(const std::vector<StaffRecordSpec>& records) { return testkit::StaffRollBytes(records); }

// A roll at scale 1 on a 1024 x 576 screen whose five fonts have fixed measures: line heights 50, 40, 30,
// 20, 10 and 8 pixels per byte.
std::unique_ptr<CStaffRoll> MakeStaffRoll(uint32_t musicStart = 0) {
  auto roll = std::make_unique<CStaffRoll>(StaffGeometry{}, musicStart);
  for (int i = 0; i < kStaffFontCount; ++i) roll->SetFontMeasures(i, 50.0 - 10 * i, 8);
  return roll;
}

bool LoadStaffRoll(CStaffRoll& roll, const std::vector<StaffRecordSpec>& records) {
  const std::string bytes = StaffBytes(records);
  return roll.LoadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool StaffLogged(const std::string& text) { return testkit::LogText().find(text) != std::string::npos; }

class StaffRollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    testkit::ResetLog();
    AdvScreen() = AdventureScreen{};
  }
};

// ---- the records ----

TEST_F(StaffRollTest, OnlyWholeRecordsAreRead) {
  struct Case {
    size_t size;
    bool read;
    size_t records;
  };
  const std::string two = StaffBytes({{sr::kStart, 5, 0, "a"}, {sr::kGap, 7, 'C', "b"}});
  for (const Case& c : {Case{0, false, 0}, Case{265, true, 1}, Case{530, true, 2}, Case{531, false, 0},
                        Case{264, false, 0}}) {
    testkit::ResetLog();
    std::string bytes = two;
    bytes.resize(c.size, '\0');
    std::vector<SSRDataRecord> records;
    EXPECT_EQ(ParseStaffRecords(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), records), c.read)
        << c.size;
    EXPECT_EQ(records.size(), c.records) << c.size;
    if (!c.read) {
      EXPECT_TRUE(StaffLogged("SSRData load error(size:" + std::to_string(c.size) + " 265)")) << testkit::LogText();
    }
  }
  std::vector<SSRDataRecord> records;
  ASSERT_TRUE(ParseStaffRecords(reinterpret_cast<const uint8_t*>(two.data()), two.size(), records));
  EXPECT_EQ(records[1].type, sr::kGap);
  EXPECT_EQ(records[1].value, 7);
  EXPECT_EQ(records[1].align, 'C');
  EXPECT_EQ(records[1].text, "b");
}

TEST_F(StaffRollTest, ATextWithoutItsNulEndsWithTheField) {
  const std::string bytes = StaffBytes({{sr::kTextFirst, 0, 'C', std::string(256, 'x')}, {-1, -1, 'C', "next"}});
  std::vector<SSRDataRecord> records;
  ASSERT_TRUE(ParseStaffRecords(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), records));
  EXPECT_EQ(records[0].text, std::string(256, 'x'));
  EXPECT_EQ(records[1].type, -1);
}

TEST_F(StaffRollTest, AMissingFileIsLoggedWithItsSize) {
  auto roll = MakeStaffRoll();
  EXPECT_FALSE(roll->Load("nothing"));
  EXPECT_TRUE(StaffLogged("SSRData load error(size:0 265)"));
  EXPECT_FALSE(roll->Load("..\\outside"));
}

// ---- times ----

TEST_F(StaffRollTest, EntriesAreTimedByTheirPositionOnTheRoll) {
  auto roll = MakeStaffRoll();
  ASSERT_TRUE(LoadStaffRoll(*roll, {{sr::kStart, 2000},
                           {sr::kDuration, 12000},
                           {sr::kTextFirst, 0, 'C', "one"},     // 50 px
                           {sr::kGap, 100},
                           {sr::kTextFirst + 1, 0, 'L', "two"},  // 40 px
                           {sr::kEnd, 50}}));
  const double B = 50 + 100 + 40 + 50, G = 2000, D = 12000;
  EXPECT_EQ(roll->length, B);
  auto T = [&](double p) { return G + D * p / B; };
  ASSERT_EQ(roll->pendingTexts.size(), 2u);
  const StaffTextEntry& one = roll->pendingTexts[0];
  const StaffTextEntry& two = roll->pendingTexts[1];
  EXPECT_DOUBLE_EQ(one.start, T(0));
  EXPECT_DOUBLE_EQ(one.end, T(2 * kStaffH));
  EXPECT_DOUBLE_EQ(two.start, T(150));
  EXPECT_DOUBLE_EQ(two.end, T(150 + 2 * kStaffH));
  EXPECT_EQ(two.font, 1);
  EXPECT_DOUBLE_EQ(roll->endTime, G + D);
  // 'C' centres the measured width (3 bytes of 8 px), 'L' keeps the margin of 10.
  EXPECT_EQ(one.x, (1024 - 24) / 2);
  EXPECT_EQ(two.x, 10);
}

TEST_F(StaffRollTest, AStartAlreadyPassedShortensTheDurationAndStartsAtOnce) {
  auto roll = MakeStaffRoll(3000);  // the music was at 3 s when the roll was made
  ASSERT_TRUE(LoadStaffRoll(*roll, {{sr::kStart, 1000}, {sr::kDuration, 10000}, {sr::kTextFirst, 0, 'R', "a"}, {sr::kEnd, 50}}));
  EXPECT_EQ(roll->startOffset, 0);
  EXPECT_EQ(roll->duration, 8000);
  EXPECT_EQ(roll->pendingTexts[0].start, 0);
  EXPECT_EQ(roll->pendingTexts[0].x, 1024 - 8 - 10);
  EXPECT_EQ(roll->endTime, 8000);
}

TEST_F(StaffRollTest, TheClockFollowsTheMusicAndStopsAtTheEnd) {
  auto roll = MakeStaffRoll(5000);
  ASSERT_TRUE(LoadStaffRoll(*roll, {{sr::kDuration, 10000}, {sr::kGap, 100}, {sr::kEnd, 0}}));
  EXPECT_EQ(roll->Advance(5500, 16), 500);
  roll->extraTime = 250;
  EXPECT_EQ(roll->Advance(5600, 16), 850);
  EXPECT_EQ(roll->Advance(90000, 16), 10000);
  EXPECT_TRUE(roll->Step(roll->clock, true));
}

// No sound device, the music off, or music that stops or starts again mid-roll: the roll goes on by the
// frame time, never back, and ends within its own duration's worth of frames.
TEST_F(StaffRollTest, WithoutMusicTheClockRunsByFrameTimeAndTheRollEnds) {
  struct Case {
    const char* what;
    uint32_t musicStart;
    std::vector<uint32_t> music;  // the music time read at each frame, the last one repeating
  };
  const std::vector<Case> cases = {
      {"no music at all", 0, {0}},
      {"music started before the roll, then none", 5000, {0}},
      {"music read behind its start", 5000, {4000}},
      {"music stops mid-roll", 0, {0, 2000, 4000, 6000, 0}},
      {"music starts again from its beginning", 0, {3000, 6000, 20}},
  };
  for (const Case& c : cases) {
    auto roll = MakeStaffRoll(c.musicStart);
    ASSERT_TRUE(LoadStaffRoll(*roll, {{sr::kDuration, 10000}, {sr::kTextFirst, 0, 'C', "a"}, {sr::kEnd, 0}}));
    double before = 0;
    int frames = 0;
    bool finished = false;
    // 10 s of roll at 1/60 s a frame is 600 frames; the music's own jumps only shorten it.
    for (; frames < 700 && !finished; ++frames) {
      const uint32_t music = c.music[std::min<size_t>(size_t(frames), c.music.size() - 1)];
      const double clock = roll->Advance(music, 1000.0 / 60);
      EXPECT_GE(clock, before) << c.what << " frame " << frames;
      before = clock;
      finished = roll->Step(clock, false);
    }
    EXPECT_TRUE(finished) << c.what;
    EXPECT_GE(frames, 599 - int(*std::max_element(c.music.begin(), c.music.end()) * 60 / 1000)) << c.what;
  }
}

TEST_F(StaffRollTest, ARollWithoutAScrollingPartEndsAtItsDuration) {
  auto roll = MakeStaffRoll();
  ASSERT_TRUE(LoadStaffRoll(*roll, {{sr::kStart, 400}, {sr::kDuration, 3000}}));
  EXPECT_EQ(roll->length, 0);
  EXPECT_EQ(roll->endTime, 3400);
  EXPECT_FALSE(std::isnan(roll->endTime));
  auto none = MakeStaffRoll();
  ASSERT_TRUE(LoadStaffRoll(*none, {{sr::kStart, 0}}));
  EXPECT_EQ(none->endTime, 0);
  EXPECT_TRUE(none->Step(none->Advance(0, 16), false)) << "no duration: finished at once";
}

TEST_F(StaffRollTest, WithoutAnEndRecordTheRollNeverFinishes) {
  auto roll = MakeStaffRoll();
  ASSERT_TRUE(LoadStaffRoll(*roll, {{sr::kDuration, 1000}, {sr::kTextFirst, 0, 'C', "a"}}));
  EXPECT_EQ(roll->endTime, kStaffNoEnd);
  EXPECT_FALSE(roll->Step(1e9, false));
  EXPECT_TRUE(roll->pendingTexts.empty() && roll->activeTexts.empty()) << "its text has come and gone";
}

TEST_F(StaffRollTest, BadRecordsAreLoggedAndSkipped) {
  auto roll = MakeStaffRoll();
  ASSERT_TRUE(LoadStaffRoll(*roll, {{sr::kDuration, 1000},
                           {sr::kTextFirst, 0, 'X', "ab"},  // the first text: centred
                           {sr::kTextFirst, 0, 'L', "ab"},
                           {sr::kTextFirst, 0, 'Q', "ab"},  // keeps the margin of the one before
                           {7, 0},
                           {sr::kEnd, 10},
                           {sr::kEnd, 10}}));
  ASSERT_EQ(roll->pendingTexts.size(), 3u);
  EXPECT_EQ(roll->pendingTexts[0].x, (1024 - 16) / 2);
  EXPECT_EQ(roll->pendingTexts[2].x, 10);
  EXPECT_TRUE(StaffLogged("font pos err(X)"));
  EXPECT_TRUE(StaffLogged("font pos err(Q)"));
  EXPECT_TRUE(StaffLogged("EndingData Error!"));
  // The first pass stops at the first end record: the second lies beyond B.
  EXPECT_TRUE(StaffLogged("font time error(170 - 160)")) << testkit::LogText();
  EXPECT_EQ(roll->endTime, 1000);
}

TEST_F(StaffRollTest, EntriesMoveFromPendingToActiveToGone) {
  auto roll = MakeStaffRoll();
  ASSERT_TRUE(LoadStaffRoll(*roll, {{sr::kDuration, 1000}, {sr::kTextFirst, 0, 'C', "a"}, {sr::kGap, 1102}, {sr::kEnd, 0}}));
  // B = 1152 = 2H: the text ends when the roll does.
  EXPECT_FALSE(roll->Step(-1, false));
  EXPECT_EQ(roll->activeTexts.size(), 0u);
  EXPECT_FALSE(roll->Step(0, false));
  EXPECT_EQ(roll->activeTexts.size(), 1u);
  EXPECT_DOUBLE_EQ(StaffScrollY(0, 1000, 0, 576), 576);
  EXPECT_DOUBLE_EQ(StaffScrollY(0, 1000, 500, 576), 0);
  EXPECT_DOUBLE_EQ(StaffScrollY(0, 1000, 1000, 576), -576);
  EXPECT_TRUE(roll->Step(1000, false));
  EXPECT_EQ(roll->activeTexts.size(), 0u);
}

// ---- pictures ----

class StaffPictureTest : public StaffRollTest {
 protected:
  void SetUp() override {
    StaffRollTest::SetUp();
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    for (const char* name : {"wide", "tall"})
      testkit::WritePicture(testkit::ProgramFolder() / "bmp" / "roll" / (std::string(name) + ".png"),
                            *D3dapp->Device, name[0] == 'w' ? 200 : 40, name[0] == 'w' ? 50 : 100,
                            [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
  }
  void TearDown() override { DestroyD3DApplication(); }
};

TEST_F(StaffPictureTest, PicturesArePlacedByTypeAndFixedOnesFadeInAndOut) {
  auto roll = MakeStaffRoll();
  ASSERT_TRUE(LoadStaffRoll(*roll, {{sr::kDuration, 10000},
                           {sr::kScrollCentre, 0, 0, "roll\\wide"},
                           {sr::kScrollLeft, 0, 0, "roll\\tall"},
                           {sr::kScrollRight, 0, 0, "roll\\tall"},
                           {sr::kFixedCentre, 1000, 0, "roll\\wide"},
                           {sr::kFixedLeft, 0, 0, "roll\\tall"},
                           {sr::kFixedRight, 0, 0, "roll\\missing"},
                           {sr::kGap, 500},
                           {sr::kFixedEnd, 2000, 0, "ROLL\\WIDE"},
                           {sr::kFixedEnd, 100, 0, "roll\\nowhere"},
                           {sr::kEnd, 500}}));
  EXPECT_TRUE(StaffLogged("staffroll visual load error(roll\\missing)"));
  ASSERT_EQ(roll->pendingPictures.size(), 5u);
  const int expectedX[] = {(1024 - 200) / 2, 10, 1024 - 40 - 10, (1024 - 200) / 2, 0};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(roll->pendingPictures[i].x, expectedX[i]) << i;
  // Pictures take no room on the roll: B = 1000, and the scrolling ones pass in two screen heights.
  EXPECT_EQ(roll->length, 1000);
  EXPECT_DOUBLE_EQ(roll->pendingPictures[0].end, 10000 * 2 * kStaffH / 1000);
  const StaffPictureEntry& fixed = roll->pendingPictures[3];
  EXPECT_EQ(fixed.end, 5000) << "ended by its type 26 record, the name compared as a path";
  EXPECT_EQ(fixed.fadeOut, 2000);
  EXPECT_EQ(roll->pendingPictures[4].end, kStaffNoEnd) << "no type 26 record: it lasts with the roll";

  const StaffGeometry g;
  EXPECT_EQ(PlaceStaffPicture(fixed, 500, g).alpha, 127) << "half of a fade-in of 1000 ms";
  EXPECT_EQ(PlaceStaffPicture(fixed, 2000, g).alpha, 255);
  EXPECT_EQ(PlaceStaffPicture(fixed, 4000, g).alpha, 127);
  const StaffPicturePlacement at = PlaceStaffPicture(fixed, 2000, g);
  EXPECT_EQ(at.left, expectedX[3] + 1);
  EXPECT_EQ(at.top, 1);
  EXPECT_EQ(at.right, expectedX[3] + 200 - 1);
  EXPECT_EQ(at.bottom, 50 - 1);
  const StaffPicturePlacement scrolling = PlaceStaffPicture(roll->pendingPictures[0], 0, g);
  EXPECT_EQ(scrolling.top, 576);
  EXPECT_EQ(scrolling.right - scrolling.left, 200);
}

// ---- the process ----

class FakeStaffServices : public StaffrollServices {
 public:
  uint32_t music = 0;
  bool ctrl = false, skip = false;
  int captures = 0;
  uint32_t MusicTime() override { return music; }
  bool FastForwardHeld() override { return ctrl; }
  bool SkipHeld() override { return skip; }
  void CaptureToBackground() override { ++captures; }
};

class StaffProcessTest : public StaffRollTest {
 protected:
  void SetUp() override {
    StaffRollTest::SetUp();
    ReleaseAllProcesses();
    RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, kStaffSkipSetting);
    SetStaffrollServices(services_);
    testkit::WriteBytes(testkit::ProgramFolder() / "data" / "roll.dat",
                        StaffBytes({{sr::kStart, 1000}, {sr::kDuration, 10000}, {sr::kGap, 100}, {sr::kEnd, 0}}));
  }
  void TearDown() override {
    ReleaseAllProcesses();
    SetStaffrollServices(nullptr);
    RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, kStaffSkipSetting);
  }
  // Frames of 1/60 s: an update and a draw each, as the frame step runs them; false once the process ended.
  bool Frames(int n) {
    for (int i = 0; i < n; ++i) {
      CStaffProcess* p = StaffProcess();
      if (!p) return false;
      RunProcessUpdate(p, 1.0 / 60);
      if (StaffProcess()) StaffProcess()->Draw();
    }
    return StaffProcess() != nullptr;
  }
  std::shared_ptr<FakeStaffServices> services_ = std::make_shared<FakeStaffServices>();
};

TEST_F(StaffProcessTest, TheFirstShowingCannotBeSkippedOrHurried) {
  ASSERT_TRUE(BeginStaffroll("roll", true));
  ASSERT_TRUE(IsTopProcess(kStaffProcessName));
  EXPECT_FALSE(StaffRun().skipAllowed);
  EXPECT_EQ(RegReadDword(kMainKey, kStaffSkipSetting), 1u) << "the next showing may be skipped";
  services_->skip = services_->ctrl = true;
  EXPECT_TRUE(Frames(60));
  EXPECT_EQ(StaffRun().fadeClock, kStaffFadeNotBegun) << "Escape does not skip the first roll";
  EXPECT_LT(StaffRun().rolls[0]->extraTime, 5.0) << "nor does Ctrl hurry it";
  // The music reaches the roll's end: the fade runs 4 s, then the frame goes to "BG".
  services_->music = 11000;
  EXPECT_TRUE(Frames(2));
  EXPECT_TRUE(StaffRun().allFinished);
  EXPECT_TRUE(Frames(230));
  EXPECT_FALSE(Frames(20));
  EXPECT_EQ(services_->captures, 1);
  EXPECT_EQ(FindProcess(kStaffProcessName), nullptr);
  EXPECT_TRUE(StaffRun().rolls.empty());
}

// Without a sound device the music window reads 0 throughout: the first showing, which nothing may
// skip, still rolls its 11 s, fades and hands its frame to "BG".
TEST_F(StaffProcessTest, AFirstShowingWithoutMusicEndsByItself) {
  ASSERT_TRUE(BeginStaffroll("roll", true));
  EXPECT_TRUE(Frames(60 * 11 - 5));
  EXPECT_FALSE(StaffRun().allFinished);
  EXPECT_TRUE(Frames(10));
  EXPECT_TRUE(StaffRun().allFinished);
  EXPECT_TRUE(Frames(230));
  EXPECT_FALSE(Frames(20));
  EXPECT_EQ(services_->captures, 1);
}

TEST_F(StaffProcessTest, LaterShowingsFastForwardWithCtrlAndEndWithEscape) {
  ASSERT_EQ(RegWriteDword(1, kMainKey, kStaffSkipSetting), 1);
  ASSERT_TRUE(BeginStaffroll("roll", false));
  EXPECT_TRUE(StaffRun().skipAllowed);
  services_->music = 1000;  // the roll begins
  services_->ctrl = true;
  EXPECT_TRUE(Frames(60));
  // One second of Ctrl adds ten seconds to the roll's clock.
  EXPECT_NEAR(StaffRun().rolls[0]->extraTime, 10000, 1);
  EXPECT_TRUE(Frames(1));
  EXPECT_TRUE(StaffRun().allFinished) << "the roll of 10 s is over";
  // The fade runs ten times as fast: 0.4 s.
  EXPECT_TRUE(Frames(20));
  EXPECT_FALSE(Frames(10));
  EXPECT_EQ(services_->captures, 1);

  services_->ctrl = false;
  ASSERT_TRUE(BeginStaffroll("roll", false));
  services_->skip = true;
  EXPECT_TRUE(Frames(2));
  EXPECT_NE(StaffRun().fadeClock, kStaffFadeNotBegun) << "Escape ends it";
  services_->skip = false;
  EXPECT_TRUE(Frames(200));
  EXPECT_FALSE(Frames(60));
}

TEST_F(StaffProcessTest, ARollThatDoesNotLoadFadesOutAtOnce) {
  EXPECT_FALSE(BeginStaffroll("missing", true));
  EXPECT_TRUE(StaffLogged("staffroll begin error(new CStaffRoll)"));
  ASSERT_TRUE(IsTopProcess(kStaffProcessName));
  EXPECT_TRUE(Frames(200));
  EXPECT_FALSE(Frames(60));
  EXPECT_EQ(services_->captures, 1);
}

TEST_F(StaffProcessTest, WithoutAnEndRecordOnlyASkipEndsTheRoll) {
  testkit::WriteBytes(testkit::ProgramFolder() / "data" / "endless.dat",
                      StaffBytes({{sr::kDuration, 100}, {sr::kGap, 100}}));
  ASSERT_EQ(RegWriteDword(1, kMainKey, kStaffSkipSetting), 1);
  ASSERT_TRUE(BeginStaffroll("endless", true));
  services_->music = 1000000;
  EXPECT_TRUE(Frames(300));
  EXPECT_EQ(StaffRun().fadeClock, kStaffFadeNotBegun);
  services_->skip = true;
  EXPECT_TRUE(Frames(1));
  services_->skip = false;
  EXPECT_TRUE(Frames(235));
  EXPECT_FALSE(Frames(10));
}

}  // namespace
