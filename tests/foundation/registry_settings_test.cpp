/*
 * Checks a settings store that takes registry-style calls but keeps its values in a text file
 * inside the test sandbox. Writes go into memory, where reads see them at once, and reach the file
 * through a flush, a delayed save, or a write to one of a few names that are saved immediately.
 * The store, the key table and the window colour outlive a single test, so the fixture resets them
 * before each one. Tests look in two places: the read calls show what is in memory, the raw file
 * what has been saved. A test that prepares the file itself must reopen the store afterwards.
 */
#include "foundation/RegistrySettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include "foundation/StringCast.h"
#include "tests/testkit/DiskSyncs.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace fs = std::filesystem;

namespace {

// The file that the store is expected to use under the sandbox root. Settings under the Common
// path land in this same file, as the font test shows, so one path serves all the tests.
fs::path StoreFile() { return testkit::SandboxRoot() / "config" / "Feldspire" / "Velmo" / "registry.txt"; }

// Every test starts from an empty store at the program's own place.
class RegistrySettings : public ::testing::Test {
 protected:
  void SetUp() override {
    FlushRegistrySettings();  // what the last test left waiting goes before the file does
    // The failed-save test puts a folder at this path. remove_all clears a folder as well as a
    // file, and does not fail when nothing is there.
    fs::remove_all(StoreFile());
    // Reopening after the removal makes the store forget the values of the last test. The two
    // resets that follow cover state held outside the store: the key table, which is kept once it
    // has loaded, and the global colour.
    OpenRegistrySettings();
    ResetKeyCustom();
    g_wndColorHSV = kDefaultHsvColor;
  }
};

TEST_F(RegistrySettings, PathsUseTheMakerAndProductOrCommon) {
  win32::HKEY root = win32::HKEY_CURRENT_USER;
  EXPECT_EQ(MakeRegistryPath(&root, "main"), "Software\\Feldspire\\Velmo\\main");
  EXPECT_EQ(MakeRegistryPath(&root, ""), "Software\\Feldspire\\Velmo");
  EXPECT_EQ(MakeRegistryPath(&root, nullptr), "Software\\Feldspire\\Velmo");
  EXPECT_EQ(root, win32::HKEY_CURRENT_USER);
  // The root is passed by pointer because it is changed: kCommonRoot selects "Common" in place of
  // the product name and comes back as HKEY_CURRENT_USER, the root that the path is really under.
  root = kCommonRoot;
  EXPECT_EQ(MakeRegistryPath(&root, "v1_font"), "Software\\Feldspire\\Common\\v1_font");
  EXPECT_EQ(root, win32::HKEY_CURRENT_USER);
}

// The result tells three things apart in one number: -1 means skipped and 1 means written.
// Skipping is right only while nothing is stored, because a stored 7 would otherwise outlive a
// change back to the default 5.
TEST_F(RegistrySettings, WriteIfChangedSkipsOnlyADefaultThatIsNotStored) {
  struct Case {
    const char* what;
    bool storedBefore;
    uint32_t value;
    int result;
  };
  // default is 5 throughout
  const Case cases[] = {
      {"absent, equal to the default", false, 5, -1},
      {"absent, different", false, 9, 1},
      {"stored, equal to the default", true, 5, 1},
      {"stored, different", true, 9, 1},
  };
  for (const auto& c : cases) {
    // Deleting first makes each case independent of the one before, which may have left TextSpeed
    // stored.
    RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, "TextSpeed");
    if (c.storedBefore) {
      // 7 is neither the default nor a value of any case, so reading back 5 or 9 below proves that
      // the old value was replaced.
      ASSERT_EQ(RegWriteDword(7, kMainKey, "TextSpeed"), 1);
    }
    EXPECT_EQ(RegWriteDwordIfChanged(kMainKey, "TextSpeed", c.value, 5), c.result) << c.what;
    EXPECT_EQ(RegValueExists(kMainKey, "TextSpeed"), c.result == -1 ? 0 : 1) << c.what;
    if (c.result != -1) {
      EXPECT_EQ(RegReadMainDword("TextSpeed", 0), c.value) << c.what;
    }
  }
}

TEST_F(RegistrySettings, DwordReadsFallBackOnAbsentOrLongValues) {
  EXPECT_EQ(RegReadMainDword("Missing", 1234), 1234u);
  EXPECT_EQ(RegReadDword(kMainKey, "Missing"), 0u);
  const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Eight bytes do not fit a 32-bit number. The read gives the fallback (77, or 0 for the call
  // without one) and not the first four bytes.
  ASSERT_EQ(RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, "Long", win32::REG_BINARY, eight, 8), 1);
  EXPECT_EQ(RegReadMainDword("Long", 77), 77u);
  EXPECT_EQ(RegReadDword(kMainKey, "Long"), 0u);
  // A value shorter than four bytes is accepted and filled up with zeros. The bytes 01 02 are read
  // with the low byte first and give 0x0201; nothing of the fallback 77 shows in the upper bytes.
  ASSERT_EQ(RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, "Short", win32::REG_BINARY, eight, 2), 1);
  EXPECT_EQ(RegReadMainDword("Short", 77), 0x0201u);
  // No helper checks the type: a 4-byte binary value reads as a number.
  ASSERT_EQ(RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, "Four", win32::REG_BINARY, eight, 4), 1);
  EXPECT_EQ(RegReadDword(kMainKey, "Four"), 0x04030201u);
}

TEST_F(RegistrySettings, BinaryReadsHonourTheLimit) {
  const uint8_t bytes[6] = {9, 8, 7, 6, 5, 4};
  ASSERT_EQ(RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, "Blob", win32::REG_BINARY, bytes, 6), 1);
  uint8_t out[16] = {};
  // 99 is no possible size here, so the checks notice a call that leaves the size untouched. A
  // failed read has to set it to 0.
  uint32_t size = 99;
  EXPECT_EQ(RegReadBinary(win32::HKEY_CURRENT_USER, kMainKey, "Blob", out, 16, &size), 1);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(std::memcmp(out, bytes, 6), 0);
  size = 99;
  // Six stored bytes against a limit of 4: the read fails as a whole instead of delivering the
  // first four.
  EXPECT_EQ(RegReadBinary(win32::HKEY_CURRENT_USER, kMainKey, "Blob", out, 4, &size), 0);
  EXPECT_EQ(size, 0u);
  // A limit of 0 asks for the size only. It succeeds with 6 for a stored value and fails with size
  // 0 when the key is absent, so callers can measure before they allocate.
  EXPECT_EQ(RegReadBinary(win32::HKEY_CURRENT_USER, kMainKey, "Blob", out, 0, &size), 1);
  EXPECT_EQ(size, 6u);
  size = 99;
  EXPECT_EQ(RegReadBinary(win32::HKEY_CURRENT_USER, "nokey", "Blob", out, 0, &size), 0);
  EXPECT_EQ(size, 0u);
}

// A size of 0 asks for the size to be derived from the type. Text counts its terminator ("abc"
// gives 4), numbers have a fixed width, and binary data has no end to look for, so it stays 0.
TEST_F(RegistrySettings, ValueSizesByType) {
  EXPECT_EQ(RegValueSize(win32::REG_BINARY, "abc", 3), 3u);
  EXPECT_EQ(RegValueSize(win32::REG_SZ, "abc", 0), 4u);
  EXPECT_EQ(RegValueSize(win32::REG_DWORD, "abcd", 0), 4u);
  EXPECT_EQ(RegValueSize(win32::REG_QWORD, "abcdefgh", 0), 8u);
  // The list ends at the first double zero, which is counted: a, b, 0, c, 0, 0 make 6 bytes, and
  // the x behind them is left out. An empty list is just its two zeros.
  EXPECT_EQ(RegValueSize(win32::REG_MULTI_SZ, "ab\0c\0\0x", 0), 6u);
  EXPECT_EQ(RegValueSize(win32::REG_MULTI_SZ, "\0\0", 0), 2u);
  EXPECT_EQ(RegValueSize(win32::REG_BINARY, "abc", 0), 0u);
  // A text written with size 0 is stored with its terminator.
  ASSERT_EQ(RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, "Text", win32::REG_SZ, "hello", 0), 1);
  char out[16] = {};
  uint32_t size = 0;
  ASSERT_EQ(RegReadBinary(win32::HKEY_CURRENT_USER, kMainKey, "Text", out, sizeof out, &size), 1);
  EXPECT_EQ(size, 6u);
  EXPECT_STREQ(out, "hello");
}

// The result 1 means that the value is not there afterwards, not that something was removed. An
// unknown key, a stored value and a value already deleted all give 1, so callers need not check
// for existence first.
TEST_F(RegistrySettings, DeleteSettingReportsTheValueGone) {
  EXPECT_EQ(RegDeleteSetting(win32::HKEY_CURRENT_USER, "nosuchkey", "X"), 1);
  ASSERT_EQ(RegWriteDword(3, kVoiceKey, "chara01"), 1);
  EXPECT_EQ(RegDeleteSetting(win32::HKEY_CURRENT_USER, kVoiceKey, "chara01"), 1);
  EXPECT_EQ(RegValueExists(kVoiceKey, "chara01"), 0);
  EXPECT_EQ(RegDeleteSetting(win32::HKEY_CURRENT_USER, kVoiceKey, "chara01"), 1);
}

TEST_F(RegistrySettings, WindowColourIsSkippedOnlyWhileDefaultAndAbsent) {
  EXPECT_EQ(SaveWndColorHSV(), -1);
  EXPECT_EQ(RegValueExists(kMainKey, "WndColorHSV"), 0);
  g_wndColorHSV = HsvColor{200, 128, 64, -1};
  EXPECT_EQ(SaveWndColorHSV(), 1);
  uint8_t bytes[16];
  uint32_t size = 0;
  ASSERT_EQ(RegReadBinary(win32::HKEY_CURRENT_USER, kMainKey, "WndColorHSV", bytes, 16, &size), 1);
  // The colour is stored as four 32-bit integers, low byte first. The -1 in the last field becomes
  // four ff bytes, which shows that the sign survives.
  const uint8_t expected[16] = {200, 0, 0, 0, 128, 0, 0, 0, 64, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
  // Once stored, the default is written too.
  g_wndColorHSV = kDefaultHsvColor;
  EXPECT_EQ(SaveWndColorHSV(), 1);
  ASSERT_EQ(FlushRegistrySettings(), 1);
  // The default colour as text: the integers 0, 0, 255 (ff) and 200 (c8), four bytes each. The
  // flush before this is needed because the write may still be waiting in memory.
  EXPECT_NE(testkit::ReadBytes(StoreFile()).find("\"WndColorHSV\"=hex:00,00,00,00,00,00,00,00,ff,00,00,00,c8,00,00,00"),
            std::string::npos);
}

TEST_F(RegistrySettings, KeyCustomLoadsOnceWhenReadable) {
  EXPECT_EQ(GetKeyCustom(4), 0u);  // absent: 0, and tried again next time
  // 52 bytes is one 4-byte entry more than the table of 12 holds. The oversized value is refused,
  // and the refusal must not count as loaded, or the good table written next would not be seen.
  uint8_t tooLong[52] = {};
  ASSERT_EQ(RegWriteValue(win32::HKEY_CURRENT_USER, kCustomKey, "KeyCustom", win32::REG_BINARY, tooLong, 52), 1);
  EXPECT_EQ(GetKeyCustom(4), 0u);
  uint8_t table[48] = {};
  // Entry i becomes 0x100 + 10 + i: entry 4 is 0x10E, entry 11 is 0x115. The second byte is set so
  // that reading only the low byte of an entry would fail the checks.
  for (int i = 0; i < 12; ++i) table[i * 4] = static_cast<uint8_t>(10 + i), table[i * 4 + 1] = 1;
  ASSERT_EQ(RegWriteValue(win32::HKEY_CURRENT_USER, kCustomKey, "KeyCustom", win32::REG_BINARY, table, 48), 1);
  EXPECT_EQ(GetKeyCustom(4), 0x10Eu);
  EXPECT_EQ(GetKeyCustom(11), 0x115u);
  // Loaded: later changes of the registry are not seen during the run.
  RegDeleteSetting(win32::HKEY_CURRENT_USER, kCustomKey, "KeyCustom");
  EXPECT_EQ(GetKeyCustom(5), 0x10Fu);
  // 12 is the first index past the table. Indexes outside 0 to 11 give 0, the same answer as for a
  // table that is absent.
  EXPECT_EQ(GetKeyCustom(12), 0u);
  EXPECT_EQ(GetKeyCustom(-1), 0u);
}

// The second argument decides whether a stored value is looked at. With true a stored value
// replaces the built-in one, with false the built-in number for that font name is returned. Names
// without a built-in number give 0.
TEST_F(RegistrySettings, CommonFontSettingUsesTheSharedKey) {
  const std::string bold = sjis("源ノ角ゴシック Bold");
  const std::string heavy = sjis("源ノ角ゴシック Heavy");
  EXPECT_FLOAT_EQ(ReadCommonFontSetting(bold.c_str(), true), 0.3f);
  EXPECT_FLOAT_EQ(ReadCommonFontSetting(heavy.c_str(), true), 0.34f);
  EXPECT_FLOAT_EQ(ReadCommonFontSetting(sjis("源ノ角ゴシック ExtraLight").c_str(), false), 0.25f);
  EXPECT_FLOAT_EQ(ReadCommonFontSetting("Arial", true), 0.0f);
  EXPECT_FLOAT_EQ(ReadCommonFontSetting(sjis("源ノ角ゴシック bold").c_str(), true), 0.0f);  // exact names only

  WriteCommonFontSetting(bold.c_str(), 0.75f);
  EXPECT_FLOAT_EQ(ReadCommonFontSetting(bold.c_str(), true), 0.75f);
  // 0.75 is stored at this point, yet false still gives the built-in 0.3.
  EXPECT_FLOAT_EQ(ReadCommonFontSetting(bold.c_str(), false), 0.3f);
  ASSERT_EQ(FlushRegistrySettings(), 1);
  std::string text = testkit::ReadBytes(StoreFile());
  // The float is kept as the bits of a dword: 0.75 is 1.5 times 2 to the power -1, which is
  // 0x3f400000. The calls take the name converted by sjis(), while the file is searched for the
  // plain literal, so the store converts names when it saves.
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Feldspire\\Common\\v1_font]\n"
                      "\"源ノ角ゴシック Bold\"=dword:3f400000\n"),
            std::string::npos)
      << text;

  // A stored NaN or a value of another size gives the built-in default.
  WriteCommonFontSetting(bold.c_str(), std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(ReadCommonFontSetting(bold.c_str(), true), 0.3f);
  ASSERT_EQ(RegWriteValue(kCommonRoot, kCommonFontKey, bold.c_str(), win32::REG_BINARY, "\x01\x02", 2), 1);
  EXPECT_FLOAT_EQ(ReadCommonFontSetting(bold.c_str(), true), 0.3f);
}

TEST_F(RegistrySettings, ADamagedStoreFileGivesDefaultsAndOneLogLine) {
  // The third and fourth lines are the damaged ones: a dword that is no number and a hex list with
  // "zz". The good line before them must still load, so TextSpeed reads 3 and not its fallback 8.
  testkit::WriteBytes(StoreFile(),
                      "[HKEY_CURRENT_USER\\Software\\Feldspire\\Velmo\\main]\n"
                      "\"TextSpeed\"=dword:00000003\n"
                      "\"MsgAutoInterval\"=dword:nonsense\n"
                      "\"WndColorHSV\"=hex:00,00,zz\n");
  // Cleared before the store is reopened, so that a message logged while the file is read would
  // show up in the empty-log check.
  testkit::ResetLog();
  OpenRegistrySettings();
  EXPECT_EQ(RegReadMainDword("TextSpeed", 8), 3u);
  EXPECT_EQ(RegReadMainDword("MsgAutoInterval", 1000), 1000u);
  EXPECT_EQ(RegValueExists(kMainKey, "WndColorHSV"), 0);
  // Reading logs nothing (the log may still be the last run's); the line comes when asked for.
  EXPECT_EQ(testkit::LogText(), "");
  LogRegistryProblems();
  std::string log = testkit::LogText();
  EXPECT_NE(log.find("Registry: \"" + StoreFile().string() +
                     "\": 2 unreadable line(s) ignored, the first at line 3; their settings keep their defaults\r\n"),
            std::string::npos)
      << log;
  size_t lines = 0;
  // Counts each occurrence of the prefix, starting one character after the last hit. Two damaged
  // lines must still give a single report.
  for (size_t p = log.find("Registry:"); p != std::string::npos; p = log.find("Registry:", p + 1)) ++lines;
  EXPECT_EQ(lines, 1u);
  // Writing goes on; the damaged lines stay in the file as comments.
  EXPECT_EQ(RegWriteDwordIfChanged(kMainKey, "MsgAutoInterval", 500, 1000), 1);
  EXPECT_EQ(RegReadMainDword("MsgAutoInterval", 1000), 500u);
  ASSERT_EQ(FlushRegistrySettings(), 1);
  EXPECT_NE(testkit::ReadBytes(StoreFile()).find("; unreadable: \"MsgAutoInterval\"=dword:nonsense"),
            std::string::npos);
}

TEST_F(RegistrySettings, WritesAreSavedTogetherAtBatchPoints) {
  // Counts the syncs made while files are written, which shows how many saves took place and not
  // merely what the file holds.
  const testkit::DiskSyncs syncs;
  for (int i = 0; i < 50; ++i) ASSERT_EQ(RegWriteDword(uint32_t(i), kMainKey, ("Value" + std::to_string(i)).c_str()), 1);
  EXPECT_EQ(RegReadDword(kMainKey, "Value49"), 49u) << "a waiting write is read back at once";
  // This has to be checked before the delayed save comes due, so nothing slow belongs between the
  // loop and here.
  EXPECT_EQ(syncs.Count(), 0u) << "50 writes, no store file written yet";
  EXPECT_EQ(testkit::ReadBytes(StoreFile()).find("Value0"), std::string::npos);
  // A settings page's OK.
  ASSERT_EQ(FlushRegistrySettings(), 1);
  EXPECT_EQ(syncs.Count(), 1u) << "one file written for all of them";
  std::string text = testkit::ReadBytes(StoreFile());
  EXPECT_NE(text.find("\"Value0\"=dword:00000000"), std::string::npos);
  // Values are written as eight hex digits: 49 is 0x31.
  EXPECT_NE(text.find("\"Value49\"=dword:00000031"), std::string::npos);
  EXPECT_EQ(FlushRegistrySettings(), 1);
  EXPECT_EQ(syncs.Count(), 1u) << "nothing waiting, nothing written";
}

TEST_F(RegistrySettings, SafetyValuesReachTheDiskAtOnce) {
  ASSERT_EQ(RegWriteDword(7, kMainKey, "TextSpeed"), 1);
  for (const char* name : {"SafetyQuit", "SafetyPause", "PauseInactive"}) {
    ASSERT_EQ(RegWriteDword(1, kMainKey, name), 1);
    // The file is read without a flush, because the write call itself has to save. The whole store
    // is saved, so TextSpeed, which was only waiting, appears with the first of the three names.
    std::string text = testkit::ReadBytes(StoreFile());
    EXPECT_NE(text.find("\"" + std::string(name) + "\"=dword:00000001"), std::string::npos) << name;
    EXPECT_NE(text.find("\"TextSpeed\"=dword:00000007"), std::string::npos) << "what waited goes along";
  }
}

TEST_F(RegistrySettings, ASavePassesAShortDelayAfterTheLastWrite) {
  ASSERT_EQ(RegWriteDword(3, kMainKey, "TextSpeed"), 1);
  // The ten seconds are only an upper bound for slow machines; the loop ends as soon as the name
  // appears. The check after it decides the result, whichever way the loop ended.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (testkit::ReadBytes(StoreFile()).find("TextSpeed") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(testkit::ReadBytes(StoreFile()).find("\"TextSpeed\"=dword:00000003"), std::string::npos);
}

TEST_F(RegistrySettings, AFailedSaveIsReportedAndLogged) {
  // A folder where the store file should be: it can be neither read nor replaced.
  fs::create_directories(StoreFile());
  OpenRegistrySettings();
  testkit::ResetLog();
  // A value that is saved at once reports the failed save as 0. The ordinary write after it
  // returns 1, since it only has to reach memory, and its failure shows at the flush.
  EXPECT_EQ(RegWriteDword(1, kMainKey, "SafetyQuit"), 0);
  EXPECT_EQ(RegWriteDword(4, kMainKey, "TextSpeed"), 1);  // waits in memory
  EXPECT_EQ(FlushRegistrySettings(), 0);
  EXPECT_NE(testkit::LogText().find("Registry: the settings could not be saved to \""), std::string::npos)
      << testkit::LogText();
  // The folder goes before the store is reopened, so that later saves find a place that can be
  // written again.
  fs::remove_all(StoreFile());
  OpenRegistrySettings();
}

}  // namespace
