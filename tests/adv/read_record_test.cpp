// The read record and the chosen-option record: marking pages, the file layouts, damaged files and
// failed writes.

#include <filesystem>
#include <string>

#include "adv/AutoSkip.h"
#include "adv/ReadRecord.h"
#include "foundation/Crc32.h"
#include "foundation/LoggedPath.h"
#include "platform/win32/Files.h"
#include "tests/adv/AdvFixture.h"

namespace {

namespace fs = std::filesystem;

// Each test starts with no records in memory and no save folder on disk. Both matter, because the
// records load from disk on first use and a file left by an earlier test would be read back as
// pages already seen.
class ReadRecordTest : public AdvTest {
 protected:
  void SetUp() override {
    AdvTest::SetUp();
    ResetReadingRecords();
    AdvReadingSettings() = ReadingSettings{};
    std::error_code ignored;
    // The error_code overload keeps a missing folder from throwing. remove_all also clears a plain
    // file standing at this path, which the failed-write tests put there.
    fs::remove_all(SaveFolder(), ignored);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(SaveFolder(), ignored);
    ResetReadingRecords();
    AdvTest::TearDown();
  }
  static fs::path ReadFile() { return win32::ToNativePath(ReadRecordPath()); }
  static fs::path ChoiceFile() { return win32::ToNativePath(ChoiceRecordPath()); }
  // Taken from the read record's path, but the choice tests rely on it too: blocking this folder
  // has to make the choice file's write fail as well.
  static fs::path SaveFolder() { return ReadFile().parent_path(); }
  // Four bytes, lowest first, built by shifting so the expected files do not depend on the host's
  // byte order: U32(2) is 02 00 00 00.
  static std::string U32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(char(uint8_t(v >> (8 * i))));
    return s;
  }
  // Counts matches of a phrase in the log, which is how the tests tell one report from a repeated
  // one.
  static size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

// Page n is bit n % 8 of byte n / 8, so page 15 is bit 7 of byte 1. The file holds the entry
// count, the zero-terminated name, the byte count and the bits, then the check value. Literals
// with embedded zeros are given explicit lengths, since the string would otherwise end at the
// first one.
TEST_F(ReadRecordTest, PageFifteenOfAFreshScriptMakesTwoBytesWithBitSevenOfTheSecond) {
  EXPECT_TRUE(MarkPageRead("script\\a01.lua", 15));
  ASSERT_EQ(ReadRecord().entries.size(), 1u);
  EXPECT_EQ(ReadRecord().entries[0].script, "a01");
  EXPECT_EQ(ReadRecord().entries[0].bits, (std::vector<uint8_t>{0x00, 0x80}));
  EXPECT_TRUE(SaveReadRecordIfChanged());
  EXPECT_EQ(testkit::ReadBytes(ReadFile()),
            WithCheckValue(U32(1) + std::string("a01\0", 4) + U32(2) + std::string("\0\x80", 2)));
}

// MarkPageRead answers true when the page was not marked before. Folder, extension and letter case
// are left out of the comparison, so the second and third calls find page 3 already set.
TEST_F(ReadRecordTest, ScriptPathsDifferingInCaseOrFolderShareOneEntry) {
  EXPECT_TRUE(MarkPageRead("script\\A01.lua", 3));
  EXPECT_FALSE(MarkPageRead("other/folder/a01.txt", 3));
  EXPECT_FALSE(MarkPageRead("a01", 3));
  EXPECT_TRUE(MarkPageRead("A01", 20));  // the bit array grows
  ASSERT_EQ(ReadRecord().entries.size(), 1u);
  // Page 20 is in byte 20 / 8 = 2, so three bytes are needed. Page 19 is the neighbouring bit of
  // that byte and must stay clear.
  EXPECT_EQ(ReadRecord().entries[0].bits.size(), 3u);
  EXPECT_TRUE(IsPageRead("a01.lua", 20));
  EXPECT_FALSE(IsPageRead("a01.lua", 19));
  EXPECT_FALSE(MarkPageRead("a01", -1));
}

TEST_F(ReadRecordTest, TheRecordIsWrittenOnlyAtTheEndOfANewPageAndReadsBack) {
  MarkPageRead("a01", 1);
  EXPECT_TRUE(SaveReadRecordIfChanged());
  EXPECT_TRUE(fs::exists(ReadFile()));
  // Deleting the file makes its return the proof of a write.
  fs::remove(ReadFile());
  MarkPageRead("a01", 1);  // read before: nothing to write
  EXPECT_FALSE(SaveReadRecordIfChanged());
  EXPECT_FALSE(fs::exists(ReadFile()));
  MarkPageRead("b02", 9);
  // The file was deleted above, so this write has to carry a01 as well as b02; the marks after the
  // reset check that both came back.
  EXPECT_TRUE(SaveReadRecordIfChanged());
  ResetReadingRecords();
  EXPECT_FALSE(MarkPageRead("a01", 1));  // loaded on first use
  EXPECT_FALSE(MarkPageRead("b02", 9));
  // Page 8 shares byte 1 with page 9, so a whole byte mistaken for a read page would show here.
  EXPECT_TRUE(MarkPageRead("b02", 8));
}

// IsCurrentPageRead tells whether the page was already read when it was last marked, not whether
// it is marked now: it is false right after the first marking of page 0 and true after the second.
TEST_F(ReadRecordTest, ANewPageSwitchesTheSkipToggleOffUnlessUnreadPagesMaySkip) {
  Adv().skipMode = true;
  MarkPageRead("a01", 0);
  EXPECT_TRUE(Adv().skipMode == false);
  EXPECT_FALSE(IsCurrentPageRead());
  Adv().skipMode = true;
  MarkPageRead("a01", 0);  // read before
  EXPECT_TRUE(Adv().skipMode);
  EXPECT_TRUE(IsCurrentPageRead());
  AdvReadingSettings().msgSkipUnseen = true;
  MarkPageRead("a01", 1);
  EXPECT_TRUE(Adv().skipMode);
}

TEST_F(ReadRecordTest, AFailedWriteKeepsTheDirtyFlagForTheNextPageEnd) {
  MarkPageRead("a01", 2);
  // A file where the save folder should be makes the write fail.
  fs::create_directories(SaveFolder().parent_path());
  testkit::WriteBytes(SaveFolder(), "in the way");
  EXPECT_FALSE(SaveReadRecordIfChanged());
  EXPECT_TRUE(ReadRecord().dirty);
  // With the blocking file gone there is no folder either, so the successful save also shows that
  // saving creates it.
  fs::remove(SaveFolder());
  EXPECT_TRUE(SaveReadRecordIfChanged());
  EXPECT_FALSE(ReadRecord().dirty);
}

struct DamagedCase {
  const char* name;
  std::string bytes;
};

TEST_F(ReadRecordTest, ADamagedRecordFailsToLoadLogsOnceAndIsLeftInPlace) {
  // The bits 01 02 mean page 0 (byte 0, bit 0) and page 9 (byte 1, bit 1).
  const std::string good = U32(1) + std::string("a01\0", 4) + U32(2) + std::string("\x01\x02", 2);
  const DamagedCase cases[] = {
      {"cut in the count", good.substr(0, 3)},
      {"cut in the bits", good.substr(0, good.size() - 1)},
      {"name without its end", U32(1) + "a01"},
      {"entry count past the end", U32(0xFFFFFFFFu) + std::string("a01\0", 4) + U32(0)},
      {"byte count past the end", U32(1) + std::string("a01\0", 4) + U32(0x7FFFFFFFu) + "xy"},
  };
  for (const DamagedCase& c : cases) {
    ResetReadingRecords();
    testkit::ResetLog();
    testkit::WriteBytes(ReadFile(), c.bytes);
    // Page 5 is unread in the good file, so false here means the load failed and not that the page
    // was known. Three attempts must still leave a single log line.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(MarkPageRead("a01", 5)) << c.name;
    EXPECT_FALSE(SaveReadRecordIfChanged()) << c.name;
    EXPECT_TRUE(ReadRecord().entries.empty()) << c.name;
    EXPECT_EQ(CountOf(testkit::LogText(), "read record"), 1u) << c.name;
    EXPECT_EQ(testkit::ReadBytes(ReadFile()), c.bytes) << c.name;
  }
  // Once the file loads, the record works and is written again.
  testkit::WriteBytes(ReadFile(), good);
  // No reset comes before this, so the load is tried again after a failure. The first two answers
  // are false because pages 0 and 9 are read; the true for page 5 is what proves the file loaded.
  EXPECT_FALSE(MarkPageRead("a01", 0));
  EXPECT_FALSE(MarkPageRead("a01", 9));
  EXPECT_TRUE(MarkPageRead("a01", 5));
  EXPECT_TRUE(SaveReadRecordIfChanged());
  EXPECT_NE(testkit::ReadBytes(ReadFile()), good);
}

// Both records are written with the CRC-32 of their layout behind it; a file without one (as they were
// written before) still loads, and one whose check value disagrees is damaged like a cut one: logged once
// with the reason, kept in place, never written over.
TEST_F(ReadRecordTest, TheCheckValueTellsADamagedRecordFromAnother) {
  const std::string layout = U32(1) + std::string("a01\0", 4) + U32(2) + std::string("\x01\x02", 2);
  MarkPageRead("a01", 0);
  MarkPageRead("a01", 9);
  ASSERT_TRUE(SaveReadRecordIfChanged());
  ASSERT_EQ(testkit::ReadBytes(ReadFile()), WithCheckValue(layout));
  EXPECT_EQ(WithCheckValue(layout), layout + U32(Crc32(layout.data(), layout.size())));
  std::string flipped = WithCheckValue(layout);
  // Offset 13 is the second byte of bits: 4 for the count, 4 for the name, 4 for the byte count,
  // then the bits at 12 and 13. 0x02 becomes 0x06.
  flipped[13] ^= 0x04;  // page 10 read as well, which the layout alone cannot tell from the truth
  // What follows the 14-byte layout decides the outcome: nothing loads as it is, four bytes are
  // compared as the check value, and the 2 or 5 bytes of the two odd cases count as a cut check
  // value.
  struct Case {
    const char* name;
    std::string bytes;
    const char* fault;  // null: loads, with pages 0 and 9 read
  } cases[] = {
      {"with its check value", WithCheckValue(layout), nullptr},
      {"without a check value", layout, nullptr},
      {"a bit changed", flipped, "its check value does not match its entries"},
      {"check value changed", layout + U32(0x12345678u), "its check value does not match its entries"},
      {"check value cut", WithCheckValue(layout).substr(0, layout.size() + 2),
       "the check value behind its entries is cut"},
      {"a byte behind the check value", WithCheckValue(layout) + "x", "the check value behind its entries is cut"},
      {"cut in the bits", layout.substr(0, layout.size() - 1), "its entries run past its end"},
  };
  for (const Case& c : cases) {
    ResetReadingRecords();
    testkit::ResetLog();
    testkit::WriteBytes(ReadFile(), c.bytes);
    std::vector<ReadRecordEntry> entries;
    // The parser is called directly as well as through the record, so its reason can be compared
    // with the one that reaches the log.
    const char* fault = ReadReadRecordFile(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), entries);
    EXPECT_EQ(fault == nullptr, c.fault == nullptr) << c.name;
    if (c.fault) {
      EXPECT_NE(std::string(fault ? fault : "").find(c.fault), std::string::npos) << c.name;
      EXPECT_TRUE(entries.empty()) << c.name;
      EXPECT_FALSE(MarkPageRead("a01", 2)) << c.name;
      EXPECT_FALSE(MarkPageRead("a01", 3)) << c.name;
      const std::string log = testkit::LogText();
      EXPECT_EQ(CountOf(log, "read record"), 1u) << c.name;
      EXPECT_NE(log.find(LoggedPath(ReadRecordPath()).Shown()), std::string::npos) << c.name << log;
      EXPECT_NE(log.find(c.fault), std::string::npos) << c.name << log;
      EXPECT_EQ(testkit::ReadBytes(ReadFile()), c.bytes) << c.name;
    } else {
      EXPECT_FALSE(MarkPageRead("a01", 9)) << c.name;
      // Page 2 adds bit 2 to the first byte, 0x01 to 0x05. The save writes a check value even when
      // the loaded file had none.
      EXPECT_TRUE(MarkPageRead("a01", 2)) << c.name;
      EXPECT_TRUE(SaveReadRecordIfChanged()) << c.name;
      EXPECT_EQ(testkit::ReadBytes(ReadFile()),
                WithCheckValue(U32(1) + std::string("a01\0", 4) + U32(2) + std::string("\x05\x02", 2)))
          << c.name;
    }
  }
  // The chosen-option record the same way.
  const std::string choices = U32(1) + std::string("a01\0", 4) + U32(1) + U32(1) + U32(7);
  std::string changedKey = WithCheckValue(choices);
  // Offset 16 is the low byte of the only key, after the entry count, name, list count and key
  // count at 4 bytes each; 7 becomes 6.
  changedKey[16] ^= 0x01;
  for (const auto& [bytes, loads] : {std::pair{WithCheckValue(choices), true}, std::pair{choices, true},
                                     std::pair{changedKey, false}}) {
    ResetReadingRecords();
    testkit::ResetLog();
    testkit::WriteBytes(ChoiceFile(), bytes);
    // RecordChoice writes the file itself, with no separate save call. Key 9 joins 7 in list 0, so
    // the key count goes from 1 to 2.
    EXPECT_EQ(RecordChoice("a01", 0, 9), loads);
    if (loads) {
      EXPECT_TRUE(WasChoiceMade("a01", 0, 7));
      EXPECT_EQ(testkit::ReadBytes(ChoiceFile()),
                WithCheckValue(U32(1) + std::string("a01\0", 4) + U32(1) + U32(2) + U32(7) + U32(9)));
    } else {
      EXPECT_NE(testkit::LogText().find("its check value does not match its entries"), std::string::npos);
      EXPECT_EQ(testkit::ReadBytes(ChoiceFile()), bytes);
    }
  }
}

// Zero bytes are accepted as no entries, while a file of three bytes is reported as cut.
TEST_F(ReadRecordTest, AnEmptyFileIsAnEmptyRecord) {
  testkit::WriteBytes(ReadFile(), "");
  EXPECT_TRUE(MarkPageRead("a01", 0));
}

// Keys are stored in one list per choice index, so recording index 2 first writes three lists, the
// first two empty. The name keeps the spelling it was first recorded with, and a negative index is
// refused.
TEST_F(ReadRecordTest, AChoiceIsRecordedOnceAndWrittenInTheLayout) {
  EXPECT_FALSE(RecordChoice("a01", -1, 3));
  EXPECT_TRUE(RecordChoice("script\\A01.lua", 2, 7));
  const std::string once = testkit::ReadBytes(ChoiceFile());
  EXPECT_EQ(once, WithCheckValue(U32(1) + std::string("A01\0", 4) + U32(3) + U32(0) + U32(0) + U32(1) + U32(7)));
  fs::remove(ChoiceFile());
  EXPECT_TRUE(RecordChoice("a01", 2, 7));  // already chosen: nothing written
  EXPECT_FALSE(fs::exists(ChoiceFile()));
  // A negative key is valid, unlike a negative index.
  EXPECT_TRUE(RecordChoice("a01", 0, -4));
  EXPECT_TRUE(WasChoiceMade("A01", 0, -4));
  ResetReadingRecords();
  EXPECT_TRUE(RecordChoice("a01", 1, 1));
  EXPECT_TRUE(WasChoiceMade("a01", 0, -4));
  EXPECT_TRUE(WasChoiceMade("a01", 2, 7));  // the -4 write wrote the whole record again
}

// True from RecordChoice means the choice is on record, so a choice that could not be written must
// not be remembered as made; a repeat would otherwise answer true without writing.
TEST_F(ReadRecordTest, AChoiceWhoseWriteFailsAnswersFalseAndLogs) {
  fs::create_directories(SaveFolder().parent_path());
  testkit::WriteBytes(SaveFolder(), "in the way");
  testkit::ResetLog();
  EXPECT_FALSE(RecordChoice("a01", 0, 1));
  EXPECT_NE(testkit::LogText().find("choice record"), std::string::npos);
  fs::remove(SaveFolder());
  EXPECT_TRUE(RecordChoice("a01", 0, 1));  // not kept after the failed write: written now
  EXPECT_TRUE(fs::exists(ChoiceFile()));
}

TEST_F(ReadRecordTest, ADamagedChoiceRecordFailsAndIsNotOverwritten) {
  // The file ends right after a key count of 1000, so the keys it promises are not there.
  const std::string damaged = U32(1) + std::string("a01\0", 4) + U32(1) + U32(1000);
  testkit::WriteBytes(ChoiceFile(), damaged);
  testkit::ResetLog();
  EXPECT_FALSE(RecordChoice("a01", 0, 1));
  EXPECT_FALSE(RecordChoice("a01", 0, 2));
  EXPECT_EQ(CountOf(testkit::LogText(), "choice record"), 1u);
  EXPECT_EQ(testkit::ReadBytes(ChoiceFile()), damaged);
}

}  // namespace
