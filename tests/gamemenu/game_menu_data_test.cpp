// The game menus' data files: the size rules and their one log line, the
// retry of a table left empty, names that fill their 18 bytes, grid cells
// that are not two-byte characters, the default names and their error
// texts, and the shop list.

#include <gtest/gtest.h>

#include <set>

#include "foundation/Random.h"
#include "foundation/StringCast.h"
#include "gamemenu/GameMenuData.h"
#include "tests/testkit/GameMenuDataWriter.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

using namespace gamemenu;

// The loaded tables are shared by the whole process, so each test starts with empty tables, an
// empty program folder and an empty log. The tests write files, call the loader or a name
// function, and then read the tables and the log.
class GameMenuDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    Tables() = GameMenuTables{};
    testkit::ResetLog();
  }
  // Keeps this test's tables from being found already filled by whatever runs next.
  void TearDown() override { Tables() = GameMenuTables{}; }

  // Writes a valid set: two items, one grid row and three name records. Kind 3 has one name at
  // index 3, kind 4 has names at 0 and 5, and kind 5 has none, which the name tests rely on.
  static void WriteGoodFiles() {
    // As the load test shows, the first value is the id and the last three are the kind, the
    // buying price and the selling price.
    testkit::WriteGameMenuData(kItemFile, testkit::GameMenuItemFileBytes({{7, 0, 2, 100, 50}, {9, 0, 3, 10, 5}}));
    testkit::WriteGameMenuData(kInputNameFile, testkit::InputNameFileBytes({sjis("あいうえお")}));
    testkit::DefaultNameFixture kind3;
    kind3.kind = 3;
    kind3.names[3] = sjis("タロウ");
    testkit::DefaultNameFixture kind4;
    kind4.kind = 4;
    kind4.names[0] = sjis("イチ");
    kind4.names[5] = sjis("ゴ");
    testkit::DefaultNameFixture empty;
    empty.kind = 5;
    testkit::WriteGameMenuData(kDefaultNameFile, testkit::DefaultNameFileBytes({kind3, kind4, empty}));
  }
};

TEST_F(GameMenuDataTest, AllThreeFilesLoadInFileOrder) {
  WriteGoodFiles();
  ASSERT_TRUE(LoadGameMenuData()) << testkit::LogText();
  ASSERT_EQ(Tables().items.size(), 2u);
  EXPECT_EQ(Tables().items[1].id, 9);
  EXPECT_EQ(Tables().items[0].kind, 2);
  EXPECT_EQ(Tables().items[0].buyPrice, 100);
  EXPECT_EQ(Tables().items[0].sellPrice, 50);
  ASSERT_NE(FindGameMenuItem(9), nullptr);
  EXPECT_EQ(FindGameMenuItem(9)->kind, 3);
  EXPECT_EQ(FindGameMenuItem(8), nullptr);
  EXPECT_EQ(Tables().inputRows.size(), 1u);
  EXPECT_EQ(Tables().defaultNames.size(), 3u);
  // A load that succeeds writes nothing to the log.
  EXPECT_EQ(testkit::LogText(), "");
}

// Replaces one good file per case and expects the load to fail. A 16-byte item file is a bare
// header: the load still returns false because the table stays empty, but no size error is logged.
TEST_F(GameMenuDataTest, SizeRulesRefuseAFileAndLogItsNameOnce) {
  struct Case {
    const char* file;
    std::string bytes;
    bool logged;
  };
  // Both strings are valid files, so it is the added tail bytes that break the size rule.
  const std::string row = testkit::InputNameFileBytes({sjis("あ")});
  const std::string names = testkit::DefaultNameFileBytes({testkit::DefaultNameFixture{}});
  const Case cases[] = {
      {kItemFile, std::string(35, 'x'), true},   // a record cut short
      {kItemFile, std::string(15, 'x'), true},   // shorter than the header
      {kItemFile, std::string(16, 'x'), false},  // a header and no record: an empty table
      {kInputNameFile, row + "z", true},         // a grid with a tail
      {kDefaultNameFile, names + "zz", true},    // a name table with a tail
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(c.bytes.size()) + " bytes");
    testkit::ClearProgramFolder();
    Tables() = GameMenuTables{};
    WriteGoodFiles();
    testkit::WriteGameMenuData(c.file, c.bytes);
    testkit::ResetLog();
    EXPECT_FALSE(LoadGameMenuData());
    const std::string line = std::string(c.file) + " size error.";
    EXPECT_EQ(testkit::LogText().find(line) != std::string::npos, c.logged) << testkit::LogText();
    // Checked for the item file alone, because it is loaded first; when a later file fails, the
    // tables before it may be filled.
    if (c.logged && std::string(c.file) == kItemFile) {
      EXPECT_TRUE(Tables().inputRows.empty()) << "loading stops at the first file that fails";
    }
  }
}

TEST_F(GameMenuDataTest, AnEmptyOrMissingTableIsTriedAgainOnTheNextCall) {
  WriteGoodFiles();
  testkit::WriteGameMenuData(kItemFile, std::string(16, 'h'));
  // False here means that a table is still empty, not that a file was refused.
  EXPECT_FALSE(LoadGameMenuData());
  EXPECT_TRUE(Tables().items.empty());
  EXPECT_FALSE(Tables().inputRows.empty()) << "an empty table is no failure: the others load";
  testkit::WriteGameMenuData(kItemFile, testkit::GameMenuItemFileBytes({{1, 0, 1, 0, 0}}));
  // Only the item file was rewritten, so this call fills the missing table and finds the others
  // usable.
  EXPECT_TRUE(LoadGameMenuData());
  EXPECT_EQ(Tables().items.size(), 1u);

  testkit::ClearProgramFolder();
  Tables() = GameMenuTables{};
  testkit::ResetLog();
  EXPECT_FALSE(LoadGameMenuData());
  EXPECT_EQ(testkit::LogText(), "") << "a missing file is no error of its own";
}

TEST_F(GameMenuDataTest, ANameThatFillsItsEighteenBytesEndsThere) {
  std::string bytes = testkit::DefaultNameFileBytes({testkit::DefaultNameFixture{}});
  // The first four bytes hold the kind with its low byte first, so they are left out of the fill
  // below.
  bytes[0] = 6;
  for (size_t i = 4; i < bytes.size(); ++i) bytes[i] = 'N';  // no NUL anywhere in the names
  const auto records = ParseDefaultNameFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ((*records)[0].kind, 6);
  // Without a terminator each name must stop at 18 bytes and not run on into the next one.
  for (const std::string& name : (*records)[0].names) EXPECT_EQ(name, std::string(18, 'N'));
}

// A cell is two bytes, so the row splits into "あ", "AB", 0x82 with a line feed, and "い". Cells
// past the written ones, a row past the end and a negative row also give a full-width space.
TEST_F(GameMenuDataTest, GridCellsThatAreNotTwoByteCharactersShowAsSpaces) {
  const std::string row = sjis("あ") + "AB" + "\x82" + "\x0a" + sjis("い");
  WriteGoodFiles();
  testkit::WriteGameMenuData(kInputNameFile, testkit::InputNameFileBytes({row}));
  ASSERT_TRUE(LoadGameMenuData());
  const std::string space = sjis("　");
  EXPECT_EQ(InputNameCell(0, 0), sjis("あ"));
  EXPECT_EQ(InputNameCell(0, 1), space) << "two single-byte characters";
  EXPECT_EQ(InputNameCell(0, 2), space) << "a lead byte with a line feed";
  EXPECT_EQ(InputNameCell(0, 3), sjis("い"));
  EXPECT_EQ(InputNameCell(0, 34), space);
  EXPECT_EQ(InputNameCell(0, 35), space);
  EXPECT_EQ(InputNameCell(1, 0), space);
  EXPECT_EQ(InputNameCell(-1, 0), space);
}

TEST_F(GameMenuDataTest, DefaultNamesAndTheirErrorTexts) {
  WriteGoodFiles();
  // Nothing has called the loader yet, so the name function must load the tables itself.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(RandomDefaultUnitName(3), sjis("タロウ")) << "only name 3 is set";
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) seen.insert(RandomDefaultUnitName(4));
  // Two names can be drawn, so 200 draws practically cannot miss one. The exact set also shows
  // that the blank names of the record are never drawn.
  EXPECT_EQ(seen, (std::set<std::string>{sjis("イチ"), sjis("ゴ")}));
  // The texts tell the failures apart: the first is an unknown kind, the second a known kind with
  // no names, and the third below an unknown kind asked for by index.
  EXPECT_EQ(RandomDefaultUnitName(99), sjis("エラー１"));
  EXPECT_EQ(RandomDefaultUnitName(5), sjis("エラー２"));

  EXPECT_EQ(DefaultUnitName(3, 3), sjis("タロウ"));
  EXPECT_EQ(DefaultUnitName(3, 0), "") << "an empty name is still the answer";
  EXPECT_EQ(DefaultUnitName(99, 0), sjis("エラー３"));
  // Valid indexes run from 0 to 9, so -1 and 10 lie just outside. They give no value at all,
  // unlike the empty string of a blank name, and they are logged.
  for (int index : {-1, 10, 1000}) {
    testkit::ResetLog();
    EXPECT_EQ(DefaultUnitName(3, index), std::nullopt) << index;
    EXPECT_NE(testkit::LogText().find("default name index"), std::string::npos);
  }
}

TEST_F(GameMenuDataTest, TheRandomPickIsTheGeneratorsNextValueModuloTheCandidates) {
  WriteGoodFiles();
  ASSERT_TRUE(LoadGameMenuData());
  // Drawing from a copy shows the coming value without advancing the shared generator, so the
  // function draws the same one.
  Random copy = GlobalRandom();
  const uint32_t next = copy.Next();
  // Kind 4 has two candidates in index order, so an even value picks the first and an odd value
  // the second.
  EXPECT_EQ(RandomDefaultUnitName(4), next % 2 == 0 ? sjis("イチ") : sjis("ゴ"));
}

// Runs with no data files written, so an empty list and zeros are the answers even then.
TEST_F(GameMenuDataTest, ThePlayersItemsAndMoneyAreEmpty) {
  EXPECT_TRUE(ItemStockList().empty());
  EXPECT_EQ(ItemStockCount(7), 0);
  EXPECT_EQ(PlayerMoney(), 0);
}

}  // namespace
