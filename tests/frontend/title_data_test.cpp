// The title's data files and the seen flags: the scramble against vectors
// made apart from the program, flag files of every shape, the marking of
// parts with its file writes, and the save numbers the flags may not use.

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/FileKind.h"
#include "foundation/LoggedPath.h"
#include "foundation/Random.h"
#include "foundation/StringCast.h"
#include "frontend/title/TitleData.h"
#include "platform/win32/Files.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/TitleDataWriter.h"

namespace fs = std::filesystem;

namespace {

// Drives the title code through real files: a test writes names, key, pages or flags into the
// program and write folders, calls a loader, then checks the shared state behind GetTitleData, the
// log text and the bytes on disk. That state outlives a single call, so the fixture resets it
// around each test. Flags depend on order: names and key must be loaded before the flags of a
// save, and marking works only after that. The scramble and record parsing tests need none of this
// and work on bytes in memory.
constexpr uint32_t kKey = 0x5A17C0DEu;
constexpr int32_t kFlagSave = 990;

// The number is padded to three digits, so 1 gives save001.dat and 990 gives save990.dat.
fs::path FlagFileOnDisk(int32_t number = kFlagSave) {
  char name[32];
  std::snprintf(name, sizeof name, "save%03d.dat", int(number));
  return testkit::WriteFolder() / "save" / name;
}

std::string DataPath(const char* name) { return GetFilePath(file_kind::kData, name); }

// A part counts only once its NUL is reached: "a", NUL, "b" gives just "a", because the loop
// pushes nothing for text left after the last NUL.
std::vector<std::string> SeenParts(const std::string& seenList) {
  std::vector<std::string> parts;
  size_t from = 0;
  // The comma joins the push and the move of the start into one statement, so both depend on the
  // if.
  for (size_t i = 0; i < seenList.size(); ++i)
    if (seenList[i] == '\0') parts.push_back(seenList.substr(from, i - from)), from = i + 1;
  return parts;
}

// What a flag file on disk holds, read with the key.
std::vector<std::string> PartsOnDisk(int32_t number = kFlagSave) {
  const std::string bytes = testkit::ReadBytes(FlagFileOnDisk(number));
  std::vector<std::string> parts;
  // EXPECT rather than ASSERT, because an ASSERT returns without a value and this function has to
  // return the parts.
  EXPECT_TRUE(ParseTitleFlagFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kKey, parts));
  return parts;
}

// Gives each test empty title data, a cleared program folder, no save folder and an empty log.
// Tests that look for an absent flag file or search the log text rely on this.
class TitleDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTitleData();
    testkit::ClearProgramFolder();
    fs::remove_all(testkit::WriteFolder() / "save");
    // Comes last, so that the log a test searches holds nothing from the clean-up before it.
    testkit::ResetLog();
  }
  void TearDown() override { ResetTitleData(); }

  // Names and a key in the store, and the flags of save 990 loaded (no file yet).
  void LoadNames(const std::vector<std::string>& names) {
    testkit::WriteBytes(testkit::ProgramFolder() / "data" / "tnames.dat", testkit::TitleTextRecords(names));
    testkit::WriteBytes(testkit::ProgramFolder() / "data" / "tkey.dat", testkit::TitleKeyBytes(kKey));
    // A failed ASSERT here leaves only this helper; the calling test goes on. The flags come last
    // since their load is refused while there is no key.
    ASSERT_TRUE(LoadTitleNames(DataPath("tnames").c_str()));
    ASSERT_TRUE(LoadTitleKey(DataPath("tkey").c_str()));
    ASSERT_TRUE(LoadTitleFlagsOfSave(kFlagSave));
  }
};

// ---- the scramble ----

TEST(TitleScramble, ModesOneAndTwoMatchVectorsMadeApartAndUndoThemselves) {
  struct Case {
    uint32_t mode;
    size_t bytes;
  };
  // 300 words pass the inversion at word 256; 10 bytes leave a tail of 2.
  for (const Case& c : {Case{1, 1200}, Case{2, 1200}, Case{1, 10}, Case{2, 10}, Case{2, 3}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.bytes << " bytes");
    std::string plain(c.bytes, '\0');
    // The bytes run 1, 8, 15 and so on. As 7 is odd, the pattern repeats only after 256 bytes, so
    // misplaced words show up.
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = char(i * 7 + 1);
    std::string expected = plain;
    // The expected bytes come from the testkit's own scrambler, so an error in ScrambleTitleFlags
    // is not simply compared with itself.
    testkit::ScrambleTitlePayload(c.mode, 0x12345678u, expected, kKey);
    std::vector<uint8_t> bytes(plain.begin(), plain.end());
    ASSERT_TRUE(ScrambleTitleFlags(c.mode, 0x12345678u, bytes.data(), bytes.size(), kKey));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    // Rounds down to whole 4-byte words: 10 bytes give 8 and a tail of 2, while 3 bytes give 0 and
    // are all tail.
    const size_t whole = c.bytes / 4 * 4;
    EXPECT_EQ(std::string(bytes.begin() + long(whole), bytes.end()), plain.substr(whole)) << "the tail stays";
    // With 3 bytes both sides would be empty strings, which are equal, and the check for a
    // difference would fail.
    if (whole > 0) {
      EXPECT_NE(std::string(bytes.begin(), bytes.begin() + long(whole)), plain.substr(0, whole));
    }
    // Undoing needs the same mode, seed and key as the first call, since the seed feeds the
    // running value.
    ASSERT_TRUE(ScrambleTitleFlags(c.mode, 0x12345678u, bytes.data(), bytes.size(), kKey));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), plain) << "the same call unscrambles";
  }
}

TEST(TitleScramble, TheRunningValueTurnsOverEvery256Words) {
  // Key 0 and seed 0: mode 2 XORs every word with ~0 until word 256, which inverts it back to 0;
  // mode 1 XORs with 1 and then with 0.
  std::vector<uint8_t> two(300 * 4, 0), one(300 * 4, 0);
  // The data is all zero, so what stands in the buffer afterwards is the XOR value itself.
  ASSERT_TRUE(ScrambleTitleFlags(2, 0, two.data(), two.size(), 0));
  ASSERT_TRUE(ScrambleTitleFlags(1, 0, one.data(), one.size(), 0));
  // Word 255 starts at byte 1020 and is the last before the turn; word 256 starts at byte 1024 and
  // is the first after it.
  EXPECT_EQ(two[255 * 4], 0xFF);
  EXPECT_EQ(two[256 * 4], 0x00);
  EXPECT_EQ(one[255 * 4], 0x01);
  EXPECT_EQ(one[256 * 4], 0x00);
}

TEST(TitleScramble, ModeZeroChangesNothingAndOtherModesFail) {
  std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<uint8_t> kept = bytes;
  EXPECT_TRUE(ScrambleTitleFlags(0, 99, bytes.data(), bytes.size(), kKey));
  EXPECT_EQ(bytes, kept);
  EXPECT_FALSE(ScrambleTitleFlags(3, 99, bytes.data(), bytes.size(), kKey));
  // A refused mode must leave the buffer as it was, not half scrambled.
  EXPECT_EQ(bytes, kept);
}

// ---- readers ----

TEST(TitleReaders, TextRecordsEndAtTheirNulOrTheRecordAndATailIsIgnored) {
  // Two padded records, one full record and 4 loose bytes make 196 bytes, which hold three whole
  // 64-byte records.
  std::string bytes = testkit::TitleTextRecords({"alpha", "beta+gamma"});
  bytes += std::string(64, 'x');  // no NUL: the whole record
  bytes += "tail";
  const std::vector<std::string> texts =
      ParseTitleTextRecords(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "alpha");
  EXPECT_EQ(texts[1], "beta+gamma");
  EXPECT_EQ(texts[2], std::string(64, 'x'));
}

TEST_F(TitleDataTest, NamesBalloonsPagesAndKeyLoadAndRefuseShortFiles) {
  const fs::path data = testkit::ProgramFolder() / "data";
  testkit::WriteBytes(data / "names.dat", testkit::TitleTextRecords({"a", "b+c"}));
  // One byte short of a record, so there is no whole record to keep and the load fails. A longer
  // file with a cut end still loads.
  testkit::WriteBytes(data / "short.dat", std::string(63, 'a'));
  testkit::WriteBytes(data / "pages.dat", testkit::TitlePageCounts({3, -1}) + "xy");
  testkit::WriteBytes(data / "key3.dat", "abc");
  EXPECT_TRUE(LoadTitleNames(DataPath("names").c_str()));
  EXPECT_EQ(GetTitleData().names, (std::vector<std::string>{"a", "b+c"}));
  EXPECT_FALSE(LoadTitleNames(DataPath("short").c_str()));
  EXPECT_FALSE(LoadTitleNames(DataPath("missing").c_str()));

  // A missing balloon file is no error and keeps the list; a short one is.
  GetTitleData().balloons = {"kept"};
  EXPECT_TRUE(LoadTitleBalloons(DataPath("missing").c_str()));
  EXPECT_EQ(GetTitleData().balloons, std::vector<std::string>{"kept"});
  EXPECT_FALSE(LoadTitleBalloons(DataPath("short").c_str()));

  // Set to something other than -1, so that the check below proves the page load resets the mode.
  GetTitleData().mode = 1;
  EXPECT_TRUE(LoadTitlePages(DataPath("pages").c_str()));
  EXPECT_EQ(GetTitleData().pageCounts, (std::vector<int32_t>{3, -1}));
  EXPECT_EQ(GetTitleData().mode, -1);
  EXPECT_FALSE(LoadTitlePages(DataPath("key3").c_str()));
  EXPECT_TRUE(GetTitleData().names.empty()) << "a failed page load empties the names";

  // A count no gallery has leaves its mode without pages, so paging never reaches a page like -2147483648.
  testkit::WriteBytes(data / "bad_pages.dat",
                      testkit::TitlePageCounts({2, INT32_MIN, kTitlePageLimit + 1, kTitlePageLimit, -2, -1, 0}));
  testkit::ResetLog();
  EXPECT_TRUE(LoadTitlePages(DataPath("bad_pages").c_str()));
  // Counts from -1 to the limit of 1000 stand; the others become -1. So INT32_MIN, 1001 and -2 are
  // replaced, while 1000, -1 and 0 are kept, and the positions of the modes do not shift.
  EXPECT_EQ(GetTitleData().pageCounts, (std::vector<int32_t>{2, -1, -1, kTitlePageLimit, -1, -1, 0}));
  const std::string log = testkit::LogText();
  for (const char* line : {": the page count -2147483648 of mode 1 is out of range", ": the page count 1001 of mode 2 ",
                           ": the page count -2 of mode 4 "})
    EXPECT_NE(log.find(LoggedPath(DataPath("bad_pages")).Shown() + line), std::string::npos) << line << "\n"
                                                                                             << log;

  EXPECT_FALSE(LoadTitleKey(DataPath("key3").c_str()));
  EXPECT_FALSE(LoadTitleKey(DataPath("missing").c_str()));
  EXPECT_EQ(GetTitleData().key, 0u);
  // The search is for the exact text, so the spelling in the loader's message has to stay as it
  // is.
  EXPECT_NE(testkit::LogText().find("Title: LoadScranbleCode error."), std::string::npos);
}

TEST_F(TitleDataTest, CutNameBalloonAndPageTablesAreLogged) {
  const fs::path data = testkit::ProgramFolder() / "data";
  // Two records of 64 bytes and 10 more make 138 bytes, the figures the expected log line names.
  testkit::WriteBytes(data / "cut_names.dat", testkit::TitleTextRecords({"a", "b"}) + std::string(10, 'c'));
  testkit::WriteBytes(data / "cut_pages.dat", testkit::TitlePageCounts({3}) + "xy");
  struct Case {
    const char* name;
    // The three loaders share one signature, which lets a single table drive them.
    bool (*load)(const char*);
    const char* file;
    const char* line;
  };
  const Case cases[] = {
      {"names", LoadTitleNames, "cut_names", ": 138 bytes are not a whole number of 64-byte records; the last 10 "},
      {"balloons", LoadTitleBalloons, "cut_names", ": 138 bytes are not a whole number of 64-byte records; the last 10 "},
      {"pages", LoadTitlePages, "cut_pages", ": 6 bytes are not a whole number of 4-byte records; the last 2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Names and balloons read the same file and expect the same line, so without this reset the
    // line of the first case would satisfy the second.
    testkit::ResetLog();
    EXPECT_TRUE(c.load(DataPath(c.file).c_str())) << "the whole records are kept";
    EXPECT_NE(testkit::LogText().find("Title: " + LoggedPath(DataPath(c.file)).Shown() + c.line),
              std::string::npos)
        << testkit::LogText();
  }
  // Also shows that the balloon and page loads that followed left the names alone.
  EXPECT_EQ(GetTitleData().names, (std::vector<std::string>{"a", "b"}));
}

// A table of random bytes is taken as it stands, but never without a word: each text record with no end
// in it, or bytes that make no character, is counted in one line that names the file.
TEST_F(TitleDataTest, NameAndBalloonRecordsThatHoldNoTextAreLogged) {
  const fs::path data = testkit::ProgramFolder() / "data";
  // 64 bytes without a NUL, so the record has no end. It is record 1, counted from 0; the other
  // odd one is record 2, where 0x81 is a Shift-JIS lead byte with no second byte.
  std::string noEnd(64, '\xFF');
  testkit::WriteBytes(data / "odd_names.dat",
                      testkit::TitleTextRecords({"ev01"}) + noEnd + testkit::TitleTextRecords({"\x81", "ev04"}));
  testkit::WriteBytes(data / "good_names.dat", testkit::TitleTextRecords({"ev01", sjis("名前")}));
  for (bool (*load)(const char*) : {LoadTitleNames, LoadTitleBalloons}) {
    testkit::ResetLog();
    EXPECT_TRUE(load(DataPath("odd_names").c_str()));
    EXPECT_NE(
        testkit::LogText().find("Title: " + LoggedPath(DataPath("odd_names")).Shown() +
                                ": 2 of its 4 records hold no text (no end within the record, or bytes of "
                                "no character), the first record 1."),
        std::string::npos)
        << testkit::LogText();
    // Clears the line about the odd file, which would otherwise be found by the check that the
    // good file logs nothing.
    testkit::ResetLog();
    EXPECT_TRUE(load(DataPath("good_names").c_str()));
    EXPECT_EQ(testkit::LogText().find("hold no text"), std::string::npos) << testkit::LogText();
  }
  EXPECT_EQ(GetTitleData().names.size(), 2u);
}

// ---- marking parts ----

TEST_F(TitleDataTest, MarkingAPartSetsItsBitAppendsItOnceAndWritesTheFile) {
  LoadNames({"ev01", "ev02+ev02b+ev02c", "*hidden"});
  EXPECT_TRUE(SetMeFlag("EV02B", true)) << "parts compare without regard to case";
  // A record has one flag byte with a bit for each part, in order: ev02 is bit 0, ev02b is bit 1,
  // hence 0x2 in record 1.
  EXPECT_EQ(GetSave99Flag(1), 0x2);
  // The list keeps the spelling of the call, not that of the name record.
  EXPECT_EQ(PartsOnDisk(), std::vector<std::string>{"EV02B"});
  EXPECT_TRUE(FindFlag("ev02b"));
  EXPECT_FALSE(FindFlag("ev02"));

  // Seen twice: the list does not grow and nothing is written.
  fs::remove(FlagFileOnDisk());
  EXPECT_TRUE(SetMeFlag("ev02b", true));
  EXPECT_EQ(SeenParts(GetTitleData().seenList), std::vector<std::string>{"EV02B"});
  EXPECT_FALSE(fs::exists(FlagFileOnDisk()));

  // Without saving the file stays as it was.
  EXPECT_TRUE(SetMeFlag("ev01", false));
  EXPECT_FALSE(fs::exists(FlagFileOnDisk()));
  // An empty name, a record that starts with a star and an unknown name are refused alike, even
  // though "*hidden" stands in the table.
  for (const char* refused : {"", "*hidden", "nothing"}) EXPECT_FALSE(SetMeFlag(refused, true)) << refused;
}

TEST_F(TitleDataTest, ANinthPartLogsAndIsNeverMarked) {
  LoadNames({"p1+p2+p3+p4+p5+p6+p7+p8+p9"});
  EXPECT_TRUE(SetMeFlag("p8", false));
  // The eighth part takes bit 7, the top of the byte, so a ninth part has no bit left.
  EXPECT_EQ(GetSave99Flag(0), 0x80);
  testkit::ResetLog();
  EXPECT_FALSE(SetMeFlag("p9", false));
  EXPECT_FALSE(FindFlag("p9"));
  const std::string log = testkit::LogText();
  EXPECT_NE(log.find("Title: SetMeFlag error: item(\"p1+p2+p3+p4+p5+p6+p7+p8+p9\") fname(\"p9\")"),
            std::string::npos);
  EXPECT_NE(log.find("Title: FindFlag error: item(\"p1+p2+p3+p4+p5+p6+p7+p8+p9\") fname(\"p9\")"),
            std::string::npos);
  EXPECT_EQ(GetSave99Flag(0), 0x80);
}

TEST_F(TitleDataTest, FlagBytesByIndexStoreTheLowByteAndWriteTheFile) {
  LoadNames({"a", "b"});
  // Marked without saving, so the "a" found on disk below was written by SetSave99Flag.
  SetMeFlag("a", false);
  EXPECT_EQ(GetSave99Flag(-1), 0);
  EXPECT_EQ(GetSave99Flag(2), 0);
  // 257 is 0x101, and its low byte is 1.
  SetSave99Flag(1, 257);
  EXPECT_EQ(GetSave99Flag(1), 1);
  EXPECT_EQ(PartsOnDisk(), std::vector<std::string>{"a"}) << "the file holds the seen list, not the byte";
  // An index outside the table is ignored: no byte changes and the table does not grow.
  SetSave99Flag(-1, 5);
  SetSave99Flag(2, 5);
  EXPECT_EQ(GetTitleData().flags, (std::vector<uint8_t>{1, 1}));
}

// ---- the flag file ----

TEST_F(TitleDataTest, FlagFilesOfEveryShape) {
  struct Case {
    const char* what;
    std::string file;
    bool result;
    // One byte per name record. "a" and "b" are single parts, so {0, 1} means that only "b" was
    // seen.
    std::vector<uint8_t> flags;
  };
  const std::vector<Case> cases = {
      {"nine bytes: no flags", std::string(9, '\x01'), true, {0, 0}},
      {"mode 3", testkit::TitleFlagFile(3, 1, kKey, {"a"}), false, {0, 0}},
      {"plain", testkit::TitleFlagFile(0, 7, kKey, {"b"}), true, {0, 1}},
      {"mode 1", testkit::TitleFlagFile(1, 7, kKey, {"a", "b"}), true, {1, 1}},
      {"parts no longer named are dropped", testkit::TitleFlagFile(2, 9, kKey, {"gone", "b"}), true, {0, 1}},
      {"an unterminated tail is dropped", testkit::TitleFlagFile(0, 0, kKey, {"a"}) + "b", true, {1, 0}},
      {"another key reads garbage", testkit::TitleFlagFile(2, 9, 0x13572468u, {"a", "b"}), true, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetTitleData();
    // LoadNames itself loads the flags of this save, so a file left by the previous case would be
    // read there.
    fs::remove(FlagFileOnDisk());
    LoadNames({"a", "b"});
    // Written after LoadNames, so the load under test is the first to see these bytes.
    testkit::WriteBytes(FlagFileOnDisk(), c.file);
    const bool result = LoadTitleFlagsOfSave(kFlagSave);
    EXPECT_EQ(result, c.result);
    // Checked after a refused file too: mode 3 fails, yet the flags still have one zero byte per
    // name.
    EXPECT_EQ(GetTitleData().flags, c.flags);
  }
}

TEST_F(TitleDataTest, ALoadWritesTheFileAgainWithAFreshSeedEachTime) {
  LoadNames({"a", "b"});
  testkit::WriteBytes(FlagFileOnDisk(), testkit::TitleFlagFile(1, 5, kKey, {"b"}));
  ASSERT_TRUE(LoadTitleFlagsOfSave(kFlagSave));
  const std::string first = testkit::ReadBytes(FlagFileOnDisk());
  // Guards the reads below, which need the mode at byte 0 and the seed in bytes 4 to 7.
  ASSERT_GE(first.size(), 8u);
  EXPECT_EQ(first[0], 2) << "written in mode 2";
  ASSERT_TRUE(LoadTitleFlagsOfSave(kFlagSave));
  const std::string second = testkit::ReadBytes(FlagFileOnDisk());
  EXPECT_NE(first.substr(4, 4), second.substr(4, 4)) << "two writes, two seeds";
  // The seen list has to survive both rewrites, though the scrambled bytes differ each time.
  EXPECT_EQ(PartsOnDisk(), std::vector<std::string>{"b"});
}

TEST_F(TitleDataTest, WithoutNamesOrKeyTheFlagsAreEmptyAndNothingIsWritten) {
  // Done by hand because LoadNames would also load a key.
  testkit::WriteBytes(testkit::ProgramFolder() / "data" / "n.dat", testkit::TitleTextRecords({"a"}));
  ASSERT_TRUE(LoadTitleNames(DataPath("n").c_str()));
  EXPECT_FALSE(LoadTitleFlagsOfSave(kFlagSave)) << "no key";
  EXPECT_TRUE(GetTitleData().flags.empty());
  // "a" is in the names, but with no flags loaded there is no byte to mark.
  EXPECT_FALSE(SetMeFlag("a", true));
  EXPECT_FALSE(SaveTitleFlags());
  EXPECT_FALSE(fs::exists(FlagFileOnDisk()));
}

TEST_F(TitleDataTest, TheSaveNumbersOfOtherFilesAreRefusedAndNothingIsWritten) {
  for (int32_t number : {1, 50, 110, 111, 900, 901, 980}) {
    SCOPED_TRACE(number);
    ResetTitleData();
    const std::string before = "not a flag file";
    testkit::WriteBytes(FlagFileOnDisk(number), before);
    // This loads the flags of save 990 first, so the refused load below must also take away flags
    // that were usable; otherwise SetMeFlag would succeed.
    LoadNames({"a"});
    testkit::ResetLog();
    EXPECT_FALSE(LoadTitleFlagsOfSave(number));
    EXPECT_NE(testkit::LogText().find("Title: save number"), std::string::npos);
    EXPECT_FALSE(SetMeFlag("a", true));
    SetSave99Flag(0, 1);
    EXPECT_EQ(testkit::ReadBytes(FlagFileOnDisk(number)), before);
  }
  // A null result means the number is allowed. The samples sit right beside refused ones: 112
  // after 111, 899 and 902 around 900 and 901, 979 and 981 around 980.
  for (int32_t number : {0, 112, 899, 902, 979, 981, 999}) EXPECT_EQ(TitleFlagNumberRefusal(number), nullptr);
}

}  // namespace
