// The game data values and their conversions, the item information, and the
// dispatch between the running battle and the record.
#include "battle/system/game_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/MainSettings.h"
#include "battle/system/battle_mk_data.h"
#include "battle/system/battle_record.h"
#include "battle/system/item_info.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/UnitRecords.h"
#include "field/CameraTarget.h"

namespace {

namespace kb = kestrin::battle;
using kestrin::mk_value_t;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr uint32_t kUintMax = std::numeric_limits<uint32_t>::max();

TEST(MkValueTest, TextsReadAsNumbers) {
  // Integers are read through the number syntax, so 1e3 gives 1000 rather than 1, and a fraction
  // is cut toward zero. Values beyond the range stop at its ends, which for the unsigned reading
  // means that a negative number gives 0. The text with the wide spaces is split in two literals
  // because a hex escape would otherwise take in the digit 5.
  struct text_case_t {
    const char* text;
    int32_t as_int;
    uint32_t as_uint;
    double as_double;  // NaN: a NaN is expected
  } cases[] = {
      {"12abc", 12, 12, 12.0},
      {"1e3", 1000, 1000, 1000.0},
      {"  -7", -7, 0, -7.0},
      {"\x81\x40\x81\x40"
       "5",
       5, 5, 0.0},  // ideographic spaces skip for integers only
      {"1.#INF", kIntMax, kUintMax, kInf},
      {"-1.#INF", kIntMin, 0, -kInf},
      {"1.#QNAN", 0, 0, std::nan("")},
      {"99999999999", kIntMax, kUintMax, 99999999999.0},
      {"-99999999999", kIntMin, 0, -99999999999.0},
      {"4294967295", kIntMax, kUintMax, 4294967295.0},
      {"2.9", 2, 2, 2.9},
      {"-2.9", -2, 0, -2.9},
      {"", 0, 0, 0.0},
      {"\x81", 0, 0, 0.0},  // a lone lead byte
      {"abc", 0, 0, 0.0},
  };
  for (const text_case_t& c : cases) {
    const mk_value_t v = mk_value_t::of_text(c.text);
    EXPECT_FALSE(v.is_number());
    EXPECT_EQ(v.to_int(), c.as_int) << c.text;
    EXPECT_EQ(v.to_uint(), c.as_uint) << c.text;
    // A NaN never equals itself, so it needs its own check.
    if (std::isnan(c.as_double))
      EXPECT_TRUE(std::isnan(v.to_double())) << c.text;
    else
      EXPECT_EQ(v.to_double(), c.as_double) << c.text;
    // Comes after the three conversions to show that reading a text as a number does not change
    // it.
    EXPECT_EQ(v.to_text(), c.text);
  }
  // The two NaN spellings differ only in sign, which a comparison cannot tell, so the sign bit is
  // checked.
  EXPECT_TRUE(std::signbit(mk_value_t::of_text("-1.#IND").to_double()));
  EXPECT_TRUE(std::isnan(mk_value_t::of_text("-1.#IND").to_double()));
  EXPECT_FALSE(std::signbit(mk_value_t::of_text("1.#QNAN").to_double()));
}

TEST(MkValueTest, NumbersConvert) {
  // Signed and unsigned integers turn into each other by their bits, so the unsigned top reads as
  // -1. Doubles are cut and held within the range instead: -2.9 gives -2 as signed and 0 as
  // unsigned. Text from a double carries up to twenty significant digits, which is why -2.9 shows
  // its binary rounding.
  struct number_case_t {
    const char* what;
    mk_value_t value;
    int32_t as_int;
    uint32_t as_uint;
    const char* as_text;
  } cases[] = {
      {"signed -1", mk_value_t::of_int(-1), -1, kUintMax, "-1"},
      {"unsigned top", mk_value_t::of_uint(kUintMax), -1, kUintMax, "4294967295"},
      {"-2.9", mk_value_t::of_double(-2.9), -2, 0, "-2.8999999999999999112"},
      {"1e20", mk_value_t::of_double(1e20), kIntMax, kUintMax, "1e+20"},
      {"-inf", mk_value_t::of_double(-kInf), kIntMin, 0, "-inf"},
      {"NaN", mk_value_t::of_double(std::nan("")), 0, 0, "nan"},
      {"1000", mk_value_t::of_double(1000.0), 1000, 1000, "1000"},
      {"the empty result", mk_value_t{}, 0, 0, "0"},
  };
  for (const number_case_t& c : cases) {
    EXPECT_TRUE(c.value.is_number());
    EXPECT_EQ(c.value.to_int(), c.as_int) << c.what;
    EXPECT_EQ(c.value.to_uint(), c.as_uint) << c.what;
    EXPECT_EQ(c.value.to_text(), c.as_text) << c.what;
  }
  // The double takes the unsigned value; going through the signed bits would give -1.
  EXPECT_EQ(mk_value_t::of_uint(kUintMax).to_double(), 4294967295.0);
  EXPECT_EQ(mk_value_t{}.type(), mk_value_t::number_type::signed_int);
}

// ---- the record side and the dispatch ----

class game_data_tables_t : public kb::tables_t {
 public:
  std::optional<kb::name_entry_t> name_entry(int32_t id) override {
    if (id == 40) return kb::name_entry_t{{"Potion", "", "", ""}};
    if (id == 2030) return kb::name_entry_t{{"Aki", "", "", ""}};
    return std::nullopt;
  }
  const kb::item_record_t* item_record(int32_t number) override { return number == 40 ? &item : nullptr; }
  kb::item_record_t item{};
};

/// A running battle that answers the camera and the unit ids.
class answering_battle_t : public kb::battle_data_services_t {
 public:
  std::optional<mk_value_t> get_battle_mk_data(int32_t id, int32_t, int32_t, double) override {
    if (fail) throw std::runtime_error("camera lost");
    if (id == kestrin::MKD_CameraDis) return mk_value_t::of_double(30.5);
    return std::nullopt;
  }
  std::optional<int32_t> set_battle_mk_data(int32_t id, const mk_value_t&, int32_t, int32_t, double,
                                            double) override {
    if (fail) throw 7;
    if (id == kestrin::MKD_UnitInfo) return 5;
    return std::nullopt;
  }
  bool fail = false;
};

class GameDataTest : public ::testing::Test {
 protected:
  // Unit 3 goes into the race and unit tables before the record is reset; the tests expect to find
  // it in the record without adding it. The log is cleared last, so nothing from the setup counts.
  void SetUp() override {
    kb::set_tables(&tables_);
    kb::race_table().replace({testkit::RaceInf(3, 0, 1)});
    kb::unit_table().replace({testkit::UnitInf(3, 0, 1)});
    kb::equip_table().replace({{40, 8}, {41, 9}});  // in key order, as the file is read
    kestrin::reset_battle_record();
    testkit::ResetLog();
  }
  // The services may point to a battle local to the test body, which is gone by now, so they are
  // unset before anything else. The difficulty lives in the global settings and would otherwise
  // carry over to later tests.
  void TearDown() override {
    kb::set_battle_data_services(nullptr);
    kestrin::reset_battle_record();
    kb::equip_table().reset("btlEquip");
    kb::set_tables(nullptr);
    kb::race_table().reset("btlRace");
    kb::unit_table().reset("btlUnit");
    Settings().BattleDifficulty = 0;
  }
  game_data_tables_t tables_;
};

TEST_F(GameDataTest, ItemInfoGathersTheRecordsOfANumber) {
  const kb::item_info_t potion(40);
  ASSERT_TRUE(potion.name);
  EXPECT_EQ(potion.name->texts[0], "Potion");
  EXPECT_EQ(potion.item, &tables_.item);
  ASSERT_NE(potion.equip, nullptr);
  EXPECT_EQ(potion.equip->ability_list, 8) << "sorted by equipment id";
  EXPECT_EQ(potion.skill, nullptr);
  // A number above every key in the tables: each lookup must come back empty instead of stopping
  // at the last record.
  const kb::item_info_t none(2147483647);
  EXPECT_FALSE(none.name);
  EXPECT_EQ(none.item, nullptr);
  EXPECT_EQ(none.equip, nullptr);
}

TEST_F(GameDataTest, TheRunningBattleAnswersFirst) {
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_CameraDis, 0, 0, 0).to_int(), 0) << "no battle";
  answering_battle_t battle;
  kb::set_battle_data_services(&battle);
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_CameraDis, 0, 0, 0).to_double(), 30.5);
  // The battle returns nothing for this id and the record has no value either, so the empty result
  // reads as 0.
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_CameraAxis, 0, 0, 0).to_int(), 0) << "not answered";
  // A unit id the battle answers leaves the record's unit data alone.
  EXPECT_EQ(kestrin::set_mk_data(kestrin::MKD_UnitInfo, mk_value_t::of_int(10), 3, kestrin::UINF_Form, 0, 0),
            5);
  // The call above asked for form 10 through UINF_Form; a form of 0 here shows that the record's
  // setter was not run after the battle had answered 5.
  EXPECT_EQ(kestrin::battle_record()->units.find(3)->form, 0);

  // From here on the battle throws. Both calls must swallow that, log it and return 0, the setter
  // through the handler for exceptions of unknown type.
  battle.fail = true;
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_CameraDis, 0, 0, 0).to_text(), "0");
  EXPECT_EQ(kestrin::set_mk_data(kestrin::MKD_CameraDis, mk_value_t::of_int(1), 0, 0, 0, 0), 0);
  EXPECT_NE(testkit::LogText().find("error: camera lost\r"), std::string::npos) << testkit::LogText();
  EXPECT_NE(testkit::LogText().find("error: unknown exception.\r"), std::string::npos) << testkit::LogText();
}

TEST_F(GameDataTest, TheDifficultyIsTheSettingAsStored) {
  Settings().BattleDifficulty = 7;
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_Difficulty, 0, 0, 0).to_int(), 7);
  // A text is accepted as well: it is converted to the int -5 and stored, and 1 reports success.
  EXPECT_EQ(kestrin::set_mk_data(kestrin::MKD_Difficulty, mk_value_t::of_text("-5"), 0, 0, 0, 0), 1);
  EXPECT_EQ(Settings().BattleDifficulty, -5) << "not clamped";
  // Only this query limits the value, here to -2 at its lower end; the setting itself keeps -5.
  EXPECT_EQ(kestrin::battle_difficulty(), -2) << "the battle's query clamps";
}

TEST_F(GameDataTest, IndexesOutsideTheListsFail) {
  kestrin::battle_record_t* record = kestrin::battle_record();
  // Gives the specter list one entry. The unit list has one as well, unit 3 from the setup, so in
  // both lists index 0 is good and index 1 is already outside.
  record->set_specter(9, true);
  for (int32_t id : {kestrin::MKD_EnumUnit, kestrin::MKD_EnumSpecter}) {
    EXPECT_EQ(kestrin::get_record_mk_data(id, -1, 0, 0), std::nullopt) << id;
    EXPECT_EQ(kestrin::get_record_mk_data(id, kIntMin, 0, 0), std::nullopt) << id;
    EXPECT_EQ(kestrin::get_record_mk_data(id, 1, 0, 0), std::nullopt) << id;
    EXPECT_NE(kestrin::get_record_mk_data(id, 0, 0, 0), std::nullopt) << id;
  }
  // For units the largest int is taken as index 0 and gives unit 3, while the specter list treats
  // the same number as outside.
  EXPECT_EQ(kestrin::get_record_mk_data(kestrin::MKD_EnumUnit, 2147483647, 0, 0)->to_int(), 3)
      << "counted as 0";
  EXPECT_EQ(kestrin::get_record_mk_data(kestrin::MKD_EnumSpecter, 2147483647, 0, 0), std::nullopt);
}

// A null battle must give an empty optional for reading and writing alike, so that the caller can
// tell an unanswered id from a value of 0.
TEST(BattleGameData, WithoutABattleNothingIsAnswered) {
  const kestrin::mk_value_t value = kestrin::mk_value_t::of_int(30);
  for (int32_t id : {kestrin::MKD_CameraAt, kestrin::MKD_CameraAxis, kestrin::MKD_CameraAngle,
                     kestrin::MKD_CameraDis}) {
    EXPECT_FALSE(kb::battle_get_mk_data(nullptr, id, 0, 0, 0)) << id;
    EXPECT_FALSE(kb::battle_set_mk_data(nullptr, id, value, 0, 0, 0, 0)) << id;
  }
  EXPECT_FALSE(kb::battle_set_mk_data(nullptr, kestrin::MKD_UnitInfo, value, 1, kestrin::UINF_Camera, 0, 0));
  EXPECT_FALSE(kb::battle_set_mk_data(nullptr, kestrin::MKD_AddBtlUnit, value, 1, 3, 4, 0));
}

TEST(BattleGameData, TheDefaultTweensMoveTheCameraAtOnce) {
  // Pairs a component with its place in the orbit vector: axis is x, angle is y and distance is z.
  struct Case {
    kb::camera_component_t component;
    int index;
  };
  for (const Case& c : {Case{kb::camera_component_t::axis, 0}, Case{kb::camera_component_t::angle, 1},
                        Case{kb::camera_component_t::distance, 2}}) {
    kestrin::field::camera_target_t camera;
    // Nothing updates the camera between this call and the reads below, so a current value of 30
    // means that the move was made at once, not just aimed at.
    kb::battle_drawers().tween_camera(camera, c.component, 30.0f, 10.0f);
    const float current[3] = {camera.current().orbit.x, camera.current().orbit.y, camera.current().orbit.z};
    const float target[3] = {camera.target().orbit.x, camera.target().orbit.y, camera.target().orbit.z};
    // The other two places must stay 0, which shows that a tween touches only its own component.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(current[i], i == c.index ? 30.0f : 0.0f) << c.index << " " << i;
      EXPECT_EQ(target[i], i == c.index ? 30.0f : 0.0f) << c.index << " " << i;
    }
  }
}

}  // namespace
