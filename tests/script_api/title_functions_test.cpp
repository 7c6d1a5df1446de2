// The title's script functions on the game's operations: a script loads the
// title data, its seen flags and items as the sample's title does, and the
// flag bytes, the refused save numbers and the failures reach it as the
// functions promise.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "frontend/title/TitleData.h"
#include "frontend/title/TitleItem.h"
#include "script/ScriptRunner.h"
#include "script_api/ScriptApi.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/TitleDataWriter.h"

namespace {

// Loads small title data files through the script functions and checks the flags, items, balloon
// texts and log lines that come of them. SetUp writes names, balloons, page counts, a key and one
// gallery item into an emptied program folder, then creates the script host; the tests add the
// save file they need and run one script each. The title data and screen outlive a test, so both
// SetUp and TearDown reset them.
class TitleFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseScriptRunner();
    ResetTitleData();
    ReleaseTitleScreen();
    testkit::ClearProgramFolder();
    std::filesystem::remove_all(testkit::WriteFolder() / "save");
    testkit::WriteBytes(testkit::ProgramFolder() / "script" / "_global.scb", "-- nothing shared\n");
    const std::filesystem::path data = testkit::ProgramFolder() / "data";
    testkit::WriteBytes(data / "tnames.dat", testkit::TitleTextRecords({"ev01", "ev02+ev02b", "*later"}));
    testkit::WriteBytes(data / "tballoons.dat", testkit::TitleTextRecords({"First", "Second", "*"}));
    testkit::WriteBytes(data / "tpages.dat", testkit::TitlePageCounts({2}));
    testkit::WriteBytes(data / "tkey.dat", testkit::TitleKeyBytes(0xC0FFEE11u));
    testkit::TitleItemSpec gallery;
    // Three cells leave room for all three names, so a gallery with two items has dropped one by
    // its rules and not for lack of space.
    gallery.columns = 3, gallery.maxCells = 3, gallery.layout = 1, gallery.columnStep = 120,
    gallery.seenFilter = 2;
    testkit::WriteBytes(data / "titem01.dat", testkit::TitleItemBytes({gallery}));
    InstallScriptApi();
    SetScriptApi(nullptr);
    ASSERT_TRUE(CreateScriptHost());
    testkit::ResetLog();
  }
  void TearDown() override {
    ReleaseScriptRunner();
    SetScriptApiRegistrar(nullptr);
    ReleaseTitleScreen();
    ResetTitleData();
  }
  bool Run(const std::string& text) { return RunScriptBuffer(text.data(), text.size(), "t"); }
};

TEST_F(TitleFunctions, AScriptLoadsTheDataAndFlagsAndBuildsTheGallery) {
  const std::filesystem::path flags = testkit::WriteFolder() / "save" / "save990.dat";
  // Written with the same key as tkey.dat, which the script loads first. "gone" matches none of
  // the loaded names, and the load must still succeed.
  testkit::WriteBytes(flags, testkit::TitleFlagFile(1, 77, 0xC0FFEE11u, {"ev02b", "gone"}));
  // Only "ev02b" is seen, the second part of name 1, and that name's flag byte is 2. Indexes -1
  // and 3 lie outside the three names and read 0. A flag is kept as one byte, so 257 is read back
  // as 1. The pattern "titem%02d" with 1 names titem01.
  ASSERT_TRUE(Run(R"(
    assert(LoadTitleScranbleData("tkey"))
    assert(LoadTitleNameData("tnames"))
    assert(LoadTitleBalloonData("tballoons"))
    assert(LoadTitlePageData("tpages"))
    assert(LoadTitleFlagData(990))
    assert(CheckFlag("ev02b"))
    assert(not CheckFlag("ev02"))
    assert(GetSave99Flag(1) == 2)
    assert(GetSave99Flag(-1) == 0)
    assert(GetSave99Flag(3) == 0)
    SetSave99Flag(0, 257)
    assert(GetSave99Flag(0) == 1)
    InitTitle()
    BeginAddTitleItem()
    _AddTitleItem("titem%02d", 1, "")
    EndAddTitleItem()
  )")) << testkit::LogText();
  ASSERT_NE(TitleScreen(), nullptr);
  // Names 0 and 1 have a flag byte; the placeholder never shows.
  ASSERT_EQ(TitleScreen()->items.size(), 2u);
  EXPECT_EQ(TitleScreen()->items[1]->nameIndex, 1);
  EXPECT_EQ(TitleScreen()->items[1]->rect.left, 130);
  // Balloon texts go by the same index as the names; the "*" entry at 2 gives no text.
  EXPECT_STREQ(TitleBalloonText(1), "Second");
  EXPECT_EQ(TitleBalloonText(2), nullptr);
  EXPECT_EQ(testkit::ReadBytes(flags)[0], 2) << "written again in mode 2";
}

TEST_F(TitleFunctions, FailuresLogTheirLinesAndRefusedNumbersWriteNothing) {
  const std::filesystem::path slot = testkit::WriteFolder() / "save" / "save001.dat";
  // Stands for a player's save, whose bytes must be the same after the script.
  testkit::WriteBytes(slot, "a save slot");
  // Setting a flag after the refused load must not write to the slot either. A missing balloon
  // file counts as success, while missing names, pages or key fail. The script turns the doubled
  // backslash into one, so that name points out of the data folder and is refused.
  ASSERT_TRUE(Run(R"(
    assert(LoadTitleScranbleData("tkey"))
    assert(LoadTitleNameData("tnames"))
    assert(not LoadTitleFlagData(1))
    SetSave99Flag(0, 1)
    assert(not LoadTitleNameData("missing"))
    assert(not LoadTitleNameData("..\\tnames"))
    assert(LoadTitleBalloonData("missing"))
    assert(not LoadTitlePageData("missing"))
    assert(not LoadTitleScranbleData("missing"))
    _AddTitleItem("titem01", -1, "")
  )")) << testkit::LogText();
  EXPECT_EQ(testkit::ReadBytes(slot), "a save slot");
  const std::string log = testkit::LogText();
  // Checks that each line is there, not in which order; the missing balloon file has no line in
  // this list.
  for (const char* line :
       {"Title: save number 1 belongs to a save slot.", "Title: LoadFlag error.", "Title: LoadName error.",
        "Title: LoadPage error.", "Title: LoadScranbleCode error."})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_EQ(TitleScreen(), nullptr) << "no item is added without InitTitle";
}

}  // namespace
