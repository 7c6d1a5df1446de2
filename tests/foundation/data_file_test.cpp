/*
 * Checks how data tables are loaded: the header is validated, and the result points at the records
 * inside a buffer that it owns. The tests write table files, or a pack, into a sandbox program
 * folder, load them by bare name and compare both the returned range and the exact log text. The
 * program folder, the log, the opened packs and the random generator are shared state, so a test
 * resets or restores what it uses.
 */
#include "foundation/data_file.h"

#include <gtest/gtest.h>

#include "foundation/PackArchive.h"
#include "foundation/Random.h"
#include "tests/testkit/FldWriter.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/PackWriter.h"
#include "tests/testkit/Sandbox.h"

namespace {

// Each test starts with an empty program folder and an empty log, since several of them compare
// the whole log text.
class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    testkit::ResetLog();
  }
  static void Put(const std::string& name, const std::string& bytes) {
    testkit::WriteBytes(testkit::ProgramFolder() / "data" / (name + ".dat"), bytes);
  }
  static std::string Records(size_t n) {
    std::string s(n, '\0');
    // The pattern wraps at 256: index 85 gives 256, stored as 0. Tables longer than that contain
    // zero bytes, which would expose any handling of the data as a C string.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 3 + 1);
    return s;
  }
};

// Each failing header gives exactly one line, written as the tables' users
// know it, and an empty payload.
TEST_F(DataFileTest, HeaderErrorsGiveTheirLine) {
  std::string rec = Records(3 * 88);
  struct Case {
    const char* what;
    std::string bytes;
    // The size error counts the whole file, so 84 bytes of records plus the 16-byte header give
    // S:100. The element errors count the records alone: 264 / 88 = 3 elements.
    const char* line;
  } cases[] = {
      {"seven bytes", "FLD1abc", "error: unknown file format. tbl\r\n"},
      {"foreign magic", "FLDX" + std::string(12, '\0'), "error: unknown file format. tbl\r\n"},
      {"size differs", testkit::MakeFld1(Records(84), 88, {96, std::nullopt}),
       "error: file size error. tbl S:100 H:96\r\n"},
      {"element size differs", testkit::MakeFld1(rec, 44),
       "error: element size error. tbl S:264 E:88 R:44\r\n"},
      {"element count differs", testkit::MakeFld1(rec, 88, {std::nullopt, 4}),
       "error: element count error. tbl S:264 E:3 R:4\r\n"},
      {"FLD1 shorter than its header", testkit::MakeFld0("abcd").replace(0, 4, "FLD1"),
       "error: unknown file format. tbl\r\n"},
  };
  for (const Case& c : cases) {
    testkit::ResetLog();
    Put("tbl", c.bytes);
    kestrin::data_file_t f = kestrin::load_data_file("tbl", true, 88);
    EXPECT_EQ(f.begin, nullptr) << c.what;
    EXPECT_EQ(f.end, nullptr) << c.what;
    // An owned buffer with a null range tells a rejected table from a missing file, where the
    // buffer is null too.
    EXPECT_NE(f.bytes, nullptr) << c.what << ": the copy stays owned";
    EXPECT_EQ(testkit::LogText(), c.line) << c.what;
  }
}

TEST_F(DataFileTest, GoodTablesGiveTheirRecords) {
  std::string rec = Records(3 * 88);
  struct Case {
    const char* what;
    std::string bytes;
    bool check;
    // Offset and length of the expected range in the file: FLD1 has 16 header bytes and FLD0 has
    // 8. An unchecked load skips nothing, so its 264 bytes of records become 272. With a partial
    // record, 267 / 88 still counts as 3 and the 3 spare bytes stay in the range.
    size_t start, size;
  } cases[] = {
      {"FLD1", testkit::MakeFld1(rec, 88), true, 16, 264},
      {"FLD1 with a partial record", testkit::MakeFld1(rec + "xyz", 88, {std::nullopt, 3}), true, 16, 267},
      {"FLD0", testkit::MakeFld0(rec), true, 8, 264},
      {"FLD0 unchecked keeps its header", testkit::MakeFld0(rec), false, 0, 272},
      {"no header, unchecked", rec, false, 0, 264},
      {"empty file, unchecked", "", false, 0, 0},
  };
  for (const Case& c : cases) {
    Put("good", c.bytes);
    kestrin::data_file_t f = kestrin::load_data_file("good", c.check, 88);
    // Holds for the empty file too: it has a buffer, with a range of length 0.
    ASSERT_NE(f.bytes, nullptr) << c.what;
    EXPECT_EQ(f.begin, f.bytes.get() + c.start) << c.what;
    EXPECT_EQ(f.size(), c.size) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.begin), f.size()), c.bytes.substr(c.start, c.size))
        << c.what;
  }
  EXPECT_EQ(testkit::LogText(), "");
}

TEST_F(DataFileTest, MissingFileIsEmptyAndLoggedByTheLoader) {
  kestrin::data_file_t f = kestrin::load_data_file("absent", true, 4);
  EXPECT_EQ(f.bytes, nullptr);
  EXPECT_EQ(f.begin, nullptr);
  EXPECT_NE(testkit::LogText().find("is not found"), std::string::npos);
  // A missing file gets the loader's own message and no header error on top of it.
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos);
}

TEST_F(DataFileTest, TablesLoadFromPacksToo) {
  std::string rec = Records(2 * 8);
  testkit::PackWriter()
      .AddFile("Data\\Packed.dat", testkit::MakeFld1(rec, 8))
      .Write(testkit::ProgramFolder() / "a.pak");
  ASSERT_TRUE(OpenPack((testkit::ProgramFolder() / "a.pak").c_str()));
  // The pack stores "Data\\Packed.dat", so letter case and the kind of slash must not matter in
  // the lookup.
  kestrin::data_file_t f = kestrin::load_data_file("packed", true, 8);
  EXPECT_EQ(f.size(), 16u);
  // Opened packs stay registered for the whole program and would answer lookups in later tests.
  ClearPacks();
}

TEST_F(DataFileTest, LoadingLeavesTheRandomSequenceAlone) {
  Put("r", testkit::MakeFld0("abc"));
  Random before = GlobalRandom();
  // A second copy is advanced to learn the next number, so the shared generator itself is not
  // touched.
  Random expected = before;
  uint32_t next = expected.Next();
  kestrin::data_file_t f = kestrin::load_data_file("r", true, 1);
  EXPECT_EQ(f.size(), 3u);
  EXPECT_EQ(GlobalRandom().Next(), next);
  // The check above drew a number, so the saved state is put back before the padding is tested.
  GlobalRandom() = before;
  kestrin::heap_padding_t padding;
  EXPECT_GE(padding.size(), 1u);
  EXPECT_LE(padding.size(), 4u);
  EXPECT_EQ(GlobalRandom().x, before.x);
  EXPECT_EQ(GlobalRandom().w, before.w);
}

}  // namespace
