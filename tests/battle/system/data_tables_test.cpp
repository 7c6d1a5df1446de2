// The battle tables read from the data folder by the providers start-up
// installs: tunables, texts, names and the fixed-record tables, with their
// warnings and what they do with damaged files.

#include "battle/system/data_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "app/SettingQueries.h"
#include "battle/system/difficulty.h"
#include "battle/system/experience.h"
#include "battle/system/tunables.h"
#include "platform/win32/CodePage.h"
#include "tests/battle/system/BattleTablesTestSupport.h"
#include "tests/testkit/BattleDataWriter.h"
#include "tests/testkit/FldWriter.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace kb = kestrin::battle;

// Each test writes its files into an emptied program folder, calls Install and then looks things
// up. The log is emptied as well, since many tests compare its whole text.
class DataTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    testkit::ResetLog();
  }
  // The global pointer must be cleared here, while tables_ is still alive. The fixture's members
  // are destroyed after TearDown, and the pointer would then lead to freed providers.
  void TearDown() override { kb::set_tables(nullptr); }
  // Fresh providers over the files written so far, installed as start-up does.
  kb::data_tables_t& Install() {
    // The assignment destroys the providers of an earlier Install, so no look-up may come between
    // this line and the next.
    tables_ = std::make_unique<kb::data_tables_t>();
    kb::set_tables(tables_.get());
    return *tables_;
  }
  std::unique_ptr<kb::data_tables_t> tables_;
};

// ---- btlConfig ----

TEST_F(DataTablesTest, ConfigOfAllTunables) {
  // The helper gives a full set of 125 values with NaN at the separators. The two changed below
  // sit at indexes 0 and 123, the first one and the last before the closing separator.
  std::vector<float> v = testkit::ConfigValues();
  v[0] = 12.5f;
  v[124 - 1] = -3.0f;
  testkit::PutDataFile("btlConfig", testkit::ConfigFile(v));
  Install();
  EXPECT_EQ(kb::btl_config_entry(0), 12.5f);
  EXPECT_EQ(kb::btl_config_entry(123), -3.0f);
  ASSERT_TRUE(kb::btl_config_entry(30)) << "a separator is present, as NaN";
  // NaN compares unequal to everything, itself included, so the value can only be tested with
  // isnan.
  EXPECT_TRUE(std::isnan(*kb::btl_config_entry(30)));
  EXPECT_FALSE(kb::btl_config_entry(125));
  // As an unsigned number -1 becomes the largest index, so a single upper bound check turns it
  // away.
  EXPECT_FALSE(kb::btl_config_entry(-1)) << "the index is compared unsigned";
  // An index without an entry gives the caller's fallback instead.
  EXPECT_EQ(kb::btl_config(125, 7.0f), 7.0f);
  EXPECT_EQ(testkit::LogText(), "") << "a sound file warns of nothing";
}

// The count is how many whole floats the table should hold. Index count must be absent and count -
// 1 present, which pins the size exactly. The first look-up of a case comes after its log was
// emptied, so the log holds that case's warnings alone.
TEST_F(DataTablesTest, ConfigWarnings) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string log;
    size_t count;
  };
  std::vector<float> short_values = testkit::ConfigValues();
  // Removing the last value also removes the separator at index 124, so only the count is reported
  // and no surplus.
  short_values.pop_back();
  std::vector<float> surplus = testkit::ConfigValues();
  // Indexes 30 and 124 should be NaN. An ordinary number there means the values have slipped, and
  // even 0 counts as one. The warnings number from one, hence 31 and 125.
  surplus[30] = 0.0f;
  surplus[124] = 1.0f;
  // Three bytes don't make a float. They are left out of the count, which stays at 125, and bring
  // no warning.
  const std::string odd = testkit::ConfigFile(testkit::ConfigValues()) + "xyz";
  const Case cases[] = {
      {"124 floats", testkit::ConfigFile(short_values), "warning: btlConfig: count error. (124 / 125)\r\n", 124},
      {"numbers at two separators", testkit::ConfigFile(surplus),
       "warning: btlConfig: there is a surplus somewhere far. (31)\r\n"
       "warning: btlConfig: there is a surplus somewhere far. (125)\r\n",
       125},
      {"three bytes past the floats", odd, "", 125},
      {"two floats, the first separator past them", testkit::ConfigFile({1.0f, 2.0f}),
       "warning: btlConfig: count error. (2 / 125)\r\n", 2},
      {"no file", "", "", 0},
  };
  for (const Case& c : cases) {
    testkit::ClearProgramFolder();
    testkit::ResetLog();
    if (!c.bytes.empty()) testkit::PutDataFile("btlConfig", c.bytes);
    Install();
    EXPECT_FALSE(kb::btl_config_entry(static_cast<int32_t>(c.count))) << c.what;
    if (c.count > 0) {
      EXPECT_TRUE(kb::btl_config_entry(static_cast<int32_t>(c.count) - 1)) << c.what;
    }
    if (c.bytes.empty()) {
      // Only part of the message is compared when the file is missing, whereas the other cases
      // must match the whole log.
      EXPECT_NE(testkit::LogText().find("is not found."), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(testkit::LogText(), c.log) << c.what;
    }
    // Read once: a second look-up writes nothing further.
    testkit::ResetLog();
    kb::btl_config_entry(0);
    EXPECT_EQ(testkit::LogText(), "") << c.what;
  }
}

// ---- btlText ----

TEST_F(DataTablesTest, TextsByNumber) {
  // Ten texts are given, but the file is filled up to 214 records. Numbers without a text are
  // therefore present and empty, which differs from being absent.
  std::vector<std::string> texts(10);
  texts[2] = "???";
  texts[7] = std::string(80, 'x');  // no NUL: the text ends with its record
  testkit::PutDataFile("btlText", testkit::TextFile(texts));
  Install();
  EXPECT_EQ(kb::btl_text_entry(2), "???");
  EXPECT_EQ(kb::btl_text_entry(7), std::string(80, 'x'));
  EXPECT_EQ(kb::btl_text_entry(8), "");
  EXPECT_EQ(kb::btl_text_entry(213), "");
  // 214 is the first number past the table and has no entry at all, unlike 213 just above.
  EXPECT_FALSE(kb::btl_text_entry(214));
  EXPECT_FALSE(kb::btl_text_entry(-1));
  EXPECT_EQ(testkit::LogText(), "");
}

TEST_F(DataTablesTest, TextCountWarningAndMissingFile) {
  // Three records are written for two texts, plus four bytes too few for another record. The
  // warning counts the three whole records, and the entries end at number 2.
  testkit::PutDataFile("btlText", testkit::TextFile({"a", "b"}, 3) + "tail");
  Install();
  EXPECT_EQ(kb::btl_text_entry(1), "b");
  EXPECT_FALSE(kb::btl_text_entry(3));
  EXPECT_EQ(testkit::LogText(), "warning: btlText: count error. (3 / 214)\r\n");

  testkit::ClearProgramFolder();
  Install();
  EXPECT_FALSE(kb::btl_text_entry(0));
  // Tried again while empty: a file that comes later is read.
  testkit::PutDataFile("btlText", testkit::TextFile({"late"}));
  // No new Install is needed: the earlier failure was not remembered, so the same providers read
  // the file on this look-up.
  EXPECT_EQ(kb::btl_text_entry(0), "late");
}

// ---- BtlName ----

TEST_F(DataTablesTest, NamesByNumber) {
  // The numbers are neither in order nor without gaps, so entries must be found by number and not
  // by position. An entry with fewer than four texts has the rest filled with empty ones.
  testkit::PutDataFile("BtlName", testkit::NameFile({{12, {"Blade", "A sword", "%s's Blade", "x"}},
                                                     {3, {"Ria"}},
                                                     {7, {"Flame", "", "", ""}}}));
  Install();
  // Stops the test if the entry is missing, because the next line reads through the result.
  ASSERT_TRUE(kb::btl_name_entry(12));
  EXPECT_EQ(kb::btl_name_entry(12)->texts, (std::array<std::string, 4>{"Blade", "A sword", "%s's Blade", "x"}));
  EXPECT_EQ(kb::btl_name_entry(3)->texts, (std::array<std::string, 4>{"Ria", "", "", ""}));
  EXPECT_EQ(kb::btl_name_entry(7)->texts[0], "Flame");
  EXPECT_FALSE(kb::btl_name_entry(4));
  EXPECT_FALSE(kb::btl_name_entry(0));
  EXPECT_EQ(testkit::LogText(), "");
}

TEST_F(DataTablesTest, NameDuplicatesAndSkippedElements) {
  // Two 7s, a number 0, a text for a number, an empty array and a leaf.
  const std::string bytes = testkit::TaggedFromText(
      "[[7, \"First\", \"a\"], [7, \"Second\", \"b\", \"c\", \"d\"], [0, \"Zero\"], [\"x\", \"Text\"],"
      " [], 5, [9, \"Nine\", 3]]");
  testkit::PutDataFile("BtlName", bytes);
  Install();
  // The first entry of a number wins. The second is dropped and only appears in the log, with its
  // number and texts parted by tabs.
  EXPECT_EQ(kb::btl_name_entry(7)->texts[0], "First");
  // Number 9 stands after all the unusable elements, so finding it shows they are stepped over and
  // don't end the reading.
  EXPECT_EQ(kb::btl_name_entry(9)->texts[1], "3") << "a number reads as its text";
  EXPECT_FALSE(kb::btl_name_entry(0));
  // The whole log is this one line, so the number 0, the text key, the empty array and the leaf
  // are skipped silently.
  EXPECT_EQ(testkit::LogText(), "error: BtlName overlap 7\tSecond\tb\tc\td\r\n");
}

TEST_F(DataTablesTest, EqualNameTextsArePooled) {
  kb::name_table_t table;
  const std::string bytes = testkit::NameFile({{1, {"Same", "Same", "Other"}}, {2, {"Same", "Other"}}});
  // Reads straight into a table of its own, since the pool size is asked of the table and not
  // through the look-up functions.
  ASSERT_TRUE(read_name_table(table, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_EQ(table.size(), 2u);
  // Two entries of four texts make eight slots, but only three different strings are stored.
  EXPECT_EQ(table.pooled_texts(), 3u) << "Same, Other and the empty text";
  EXPECT_EQ(table.find(2)->texts[1], "Other");
}

TEST_F(DataTablesTest, NameFilesThatAreNotNameTables) {
  struct Case {
    const char* what;
    // Nothing here means that no file is written at all, which gives a different message from a
    // file whose root isn't an array.
    std::optional<std::string> bytes;
    const char* log;
  } cases[] = {
      {"no file", std::nullopt, "stage_t::load: load error. BtlName\r\n"},
      {"an object root", testkit::TaggedFromText("{\"1\": [1, \"a\"]}"), "stage_t::load: unknown type. BtlName\r\n"},
      {"a leaf root", testkit::TaggedFromText("5"), "stage_t::load: unknown type. BtlName\r\n"},
  };
  for (const Case& c : cases) {
    testkit::ClearProgramFolder();
    testkit::ResetLog();
    if (c.bytes) testkit::PutDataFile("BtlName", *c.bytes);
    Install();
    EXPECT_FALSE(kb::btl_name_entry(1)) << c.what;
    const std::string log = testkit::LogText();
    // Searches for the message instead of comparing the whole log, so other lines may stand beside
    // it.
    EXPECT_NE(log.find(c.log), std::string::npos) << c.what << ": " << log;
    // Not read again.
    testkit::ResetLog();
    // A failed read is remembered here, unlike with btlText, where an empty table is tried again.
    kb::btl_name_entry(1);
    EXPECT_EQ(testkit::LogText(), "") << c.what;
  }
}

// ---- fixed-record tables ----

TEST_F(DataTablesTest, FixedRecordTablesSortedByKey) {
  // Keys go in as 9, 3, 5, so a search that relies on order works only if the table sorts after
  // reading. The 16 is the record size stated in the header.
  testkit::PutDataFile("btlMapExp", testkit::MakeFld1(testkit::MapExpRecord(9, 90, 91) +
                                                          testkit::MapExpRecord(3, 30, 31) +
                                                          testkit::MapExpRecord(5, 50, 51),
                                                      16));
  testkit::PutDataFile("btlSkill",
                       testkit::MakeFld1(testkit::SkillRecord({40, 2, -1, 0x10003, 77, 0x10005, 0x21, 0x400}) +
                                             testkit::SkillRecord({12, 3}),
                                         136));
  // Two items share number 30 and differ in their fill byte, which shows later which of them was
  // found.
  testkit::PutDataFile("btlItem", testkit::MakeFld0(testkit::ItemRecord(30, 999, 0xaa) +
                                                    testkit::ItemRecord(10, 999, 0xbb) +
                                                    testkit::ItemRecord(30, 999, 0xcc)));
  // The third word is the kind, the same place the record's kind() reads, so ability 4 has kind
  // 13.
  std::string abilities = testkit::WordRecord({8, 0, 24}, 56) + testkit::WordRecord({4, 0, 13}, 56);
  testkit::PutDataFile("btlAbility", testkit::MakeFld1(abilities, 56));
  Install();

  const kb::map_exp_record_t* m = kb::find_map_exp_record(5);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->value_a, 50);
  EXPECT_EQ(m->value_b, 51);

  const kb::skill_record_t* s = kb::find_skill_record(40);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, 2);
  EXPECT_EQ(s->attribute, -1);
  EXPECT_EQ(s->target_mask, 0x10003u);
  EXPECT_EQ(s->ability_id, 77);
  EXPECT_EQ(s->usage, 0x10005u);
  EXPECT_EQ(s->flags_a, 0x21u);
  EXPECT_EQ(s->flags_b, 0x400u);
  EXPECT_EQ(s->bytes[20], 20) << "the other bytes are kept";
  EXPECT_EQ(kb::find_skill_record(12)->kind, 3);
  EXPECT_EQ(kb::find_skill_record(13), nullptr);

  // Items know their file position, also in their word at 4; equal numbers keep file order.
  const kb::item_record_t* i = kb::find_item_record(30);
  ASSERT_NE(i, nullptr);
  // The position is the place in the file, not in the sorted table: item 10 sorts first but was
  // written second and so has position 1.
  EXPECT_EQ(i->file_position, 0u);
  EXPECT_EQ(i->bytes[4], 0);
  EXPECT_EQ(i->bytes[8], 0xaa);
  EXPECT_EQ(kb::find_item_record(10)->file_position, 1u);
  EXPECT_EQ(kb::find_item_record(10)->bytes[4], 1);

  ASSERT_NE(kb::tables().ability_record(4), nullptr);
  EXPECT_EQ(kb::tables().ability_record(4)->kind(), 13);
  EXPECT_EQ(kb::tables().ability_record(5), nullptr);
}

// The asked number is cut to 16 bits, then lowered by one until a record matches or it falls below
// 1. Asking for 6 tries 6, 5, 4 and finds 3. Callers get null only when there is nothing at or
// below the number.
TEST_F(DataTablesTest, MapExperienceFallsToLowerNumbers) {
  testkit::PutDataFile("btlMapExp", testkit::MakeFld1(testkit::MapExpRecord(3, 30, 0) +
                                                          testkit::MapExpRecord(7, 70, 0) +
                                                          testkit::MapExpRecord(0x10002, 2, 0),
                                                      16));
  Install();
  auto value = [](int32_t n) {
    const kb::map_exp_record_t* r = kb::find_map_exp_record(n);
    // -1 stands for no record and can't be mistaken for one of the values written above.
    return r ? r->value_a : -1;
  };
  EXPECT_EQ(value(7), 70);
  EXPECT_EQ(value(6), 30);
  EXPECT_EQ(value(100), 70);
  EXPECT_EQ(value(2), -1) << "nothing from 2 down to 1";
  EXPECT_EQ(value(0), -1);
  EXPECT_EQ(value(0x10004), 30) << "asked as 16 bits: 4, then 3";
  EXPECT_EQ(value(0x10002), -1) << "a key past 16 bits is never asked for";
}

TEST_F(DataTablesTest, EffectsByNumberAndVariant) {
  // Time serves as a label here: each record has a different one, so the result shows which record
  // was found.
  auto effect = [](int32_t number, int32_t variant, float time) {
    testkit::EffectRecordFields f;
    f.number = number;
    f.variant = variant;
    f.time = time;
    return testkit::EffectRecord(f, kb::effect_record_t::size);
  };
  // Number and variant together form the key. The pair 20 and 5 occurs twice, with times 1 and 4,
  // and the sort must keep their file order for the first to win.
  testkit::PutDataFile("btlEffect", testkit::MakeFld1(effect(20, 5, 1.0f) + effect(10, 0, 2.0f) +
                                                          effect(20, 0, 3.0f) + effect(20, 5, 4.0f),
                                                      116));
  Install();
  ASSERT_NE(kb::tables().effect_record(20, 5), nullptr);
  EXPECT_EQ(kb::tables().effect_record(20, 5)->time, 1.0f) << "the first of equal keys";
  EXPECT_EQ(kb::tables().effect_record(20, 0)->time, 3.0f);
  EXPECT_EQ(kb::tables().effect_record(10, 0)->time, 2.0f);
  EXPECT_EQ(kb::tables().effect_record(10, 5), nullptr) << "exact: no fall-back here";
  EXPECT_EQ(kb::tables().effect_record(20, 0)->bytes.size(), 116u);
}

TEST_F(DataTablesTest, WrongHeadersGiveEmptyTables) {
  // Without a header the record's own bytes stand where the format mark should be, so the file is
  // refused as a whole.
  testkit::PutDataFile("btlSkill", testkit::SkillRecord({40}));  // no header
  // The header says 12 bytes per element while this table's records have 16. Reading on would cut
  // them at the wrong places, so the table stays empty.
  testkit::PutDataFile("btlMapExp", testkit::MakeFld1(testkit::MapExpRecord(1, 1, 1), 12));
  Install();
  EXPECT_EQ(kb::find_skill_record(40), nullptr);
  EXPECT_EQ(kb::find_map_exp_record(1), nullptr);
  const std::string log = testkit::LogText();
  EXPECT_NE(log.find("error: unknown file format. btlSkill"), std::string::npos) << log;
  EXPECT_NE(log.find("error: element size error. btlMapExp"), std::string::npos) << log;
  // Tried once.
  testkit::ResetLog();
  // After a refused file the table counts as read, so this look-up neither opens it again nor
  // repeats the error.
  kb::find_skill_record(40);
  EXPECT_EQ(testkit::LogText(), "");
}

// ---- difficulties ----

class DifficultyTablesTest : public DataTablesTest {
 protected:
  // Network setting, login and the remembered online decision are global and would carry over into
  // later tests. This override replaces the base version, so that one has to be called by hand to
  // take the tables down.
  void TearDown() override {
    g_connectNetwork = 0;
    g_accountLoggedIn = false;
    kb::reset_difficulty_online();
    DataTablesTest::TearDown();
  }
  // Writes one record per pair, with half the value as its first adjustment and "D" plus the value
  // as its name, so both can be predicted from the value alone.
  void Put(const std::vector<std::pair<int32_t, uint8_t>>& records) {
    std::string bytes;
    for (auto [value, flags] : records)
      bytes += testkit::DifficultyRecord(value, flags, 0.5f * value, 0.0f, "D" + std::to_string(value));
    testkit::PutDataFile("btlDifficulty", testkit::MakeFld1(bytes, 72));
    Install();
    // Forgets the earlier online decision, so the new records are judged by the login state as it
    // is now.
    kb::reset_difficulty_online();
  }
  int32_t Find(int32_t value) {
    // The result is null when no record can be chosen; 999 stands for that and is used as a value
    // nowhere in these tests.
    const kb::difficulty_record_t* r = kb::find_difficulty_record(value);
    return r ? r->value() : 999;
  }
};

// An exact value wins, then the next larger one, then the largest there is. With -2, -1 and 1,
// asking for 0 gives 1 and asking for 5 falls back to 1. Without the 1, asking for 0 gives -1.
TEST_F(DifficultyTablesTest, ExactNextLargerOrLargest) {
  Put({{1, 0}, {-2, 0}, {-1, 0}});
  EXPECT_EQ(Find(0), 1);
  EXPECT_EQ(Find(-1), -1);
  EXPECT_EQ(Find(5), 1);
  EXPECT_EQ(kb::find_difficulty_record(-2)->adjust_a(), -1.0f);
  Put({{-2, 0}, {-1, 0}});
  EXPECT_EQ(Find(0), -1);
  Put({});
  EXPECT_EQ(Find(0), 999);
}

TEST_F(DifficultyTablesTest, LoginOnlyRecordsSeenOnlyWhenLoggedIn) {
  // Flag 1 on the last record makes it visible only when logged in. The others carry no flag.
  Put({{-2, 0}, {-1, 0}, {0, 0}, {1, 1}});
  EXPECT_EQ(Find(1), 0) << "1 is hidden, so the largest visible";
  EXPECT_EQ(kb::difficulty_names(), (std::map<int32_t, std::string>{{-2, "D-2"}, {-1, "D-1"}, {0, "D0"}}));
  // Decided once: logging in later changes nothing for this run.
  g_connectNetwork = 1;
  g_accountLoggedIn = true;
  EXPECT_EQ(Find(1), 0);
  // Only this reset lets the changed login state count; the look-up just before still gave the
  // earlier answer.
  kb::reset_difficulty_online();
  EXPECT_EQ(Find(1), 1);
  EXPECT_EQ(kb::difficulty_names().size(), 4u);
  // Logged in without the network setting does not count.
  g_connectNetwork = 0;
  kb::reset_difficulty_online();
  EXPECT_EQ(Find(1), 0);
}

TEST_F(DifficultyTablesTest, NamesEndWithTheRecord) {
  // The name is 32 characters long and fills its field to the end of the 72-byte record. No NUL
  // follows, so the reader must stop at the field's width and not run on past the data.
  std::string r = testkit::DifficultyRecord(0, 0, 0, 0, std::string(32, 'n'));
  testkit::PutDataFile("btlDifficulty", testkit::MakeFld1(r, 72));
  Install();
  EXPECT_EQ(kb::difficulty_names().at(0), std::string(32, 'n'));
}

// ---- experience ----

TEST_F(DataTablesTest, ExperienceFromTheTable) {
  // The record numbered 2 is written first, so the result must not depend on file order.
  testkit::PutDataFile("btlExp", testkit::MakeFld1(testkit::ExpRecord(2, 51, 2.0f) + testkit::ExpRecord(1, 0, 10.0f),
                                                   12));
  Install();
  EXPECT_EQ(kb::experience_of_level(1), (kb::level_experience_t{10, 0}));
  EXPECT_EQ(kb::experience_of_level(2), (kb::level_experience_t{20, 10}));
  // The second number is the sum of the first numbers of the levels before, here 10 + 20 = 30. The
  // first number doubles from level to level: 10, 20, 40.
  EXPECT_EQ(kb::experience_of_level(3), (kb::level_experience_t{40, 30}));
}

}  // namespace
