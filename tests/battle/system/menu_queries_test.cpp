// The unit queries of the game menus over the battle record, and the race
// record's cost figures they and the skill summary show.

#include "battle/system/menu_queries.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "battle/system/battle_record.h"
#include "battle/system/experience.h"
#include "battle/system/formulas.h"
#include "battle/system/item_info.h"
#include "battle/system/services.h"
#include "tests/testkit/BattleDataWriter.h"
#include "tests/testkit/BattleProcess.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/UnitRecords.h"

namespace {

namespace kb = kestrin::battle;
using kestrin::menu_unit_entry_t;
namespace flag = kestrin::menu_entry_flag;

// NaN compares unequal to everything, itself included, so range checks written as plain
// comparisons can let it through. The tests feed it in as a divisor, as a base and as the level
// limit.
const float kMenuNaN = std::numeric_limits<float>::quiet_NaN();

// Stands in for the game's data tables with maps that a test fills directly. A key that was not
// set gives nullopt or a null pointer, so asking for an id nobody added is how the tests reach the
// "no such record" paths. Record pointers point into std::map nodes, which stay put when other ids
// are added; setting the same id again overwrites the record behind the pointer.
class menu_query_tables_t : public kb::tables_t {
 public:
  std::optional<float> config_entry(int32_t i) override {
    auto it = config.find(i);
    return it == config.end() ? std::nullopt : std::optional<float>(it->second);
  }
  std::optional<std::string> text_entry(int32_t id) override {
    auto it = texts.find(id);
    return it == texts.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::optional<kb::name_entry_t> name_entry(int32_t id) override {
    auto it = names.find(id);
    return it == names.end() ? std::nullopt : std::optional<kb::name_entry_t>(it->second);
  }
  const kb::ability_record_t* ability_record(int32_t id) override {
    auto it = abilities.find(id);
    return it == abilities.end() ? nullptr : &it->second;
  }
  const kb::skill_record_t* skill_record(int32_t id) override {
    // Throws before the lookup, so the failure does not depend on whether the id exists.
    if (throw_on_skill) throw std::runtime_error("skill table broken");
    auto it = skills.find(id);
    return it == skills.end() ? nullptr : &it->second;
  }
  const std::vector<kb::exp_record_t>& exp_records() override { return exp; }

  void Name(int32_t id, const std::string& name, const std::string& description = "") {
    kb::name_entry_t e;
    e.texts[0] = name;
    e.texts[1] = description;
    names[id] = e;
  }
  /// A skill record from its words by byte offset / 4.
  void Skill(int32_t id, int32_t kind, std::map<size_t, uint32_t> words) {
    // Words not named stay 0. The id and kind go in first and the given words after them, so an
    // entry for index 0 or 1 would replace them. Indices are not checked and must stay below the
    // record size divided by 4.
    std::vector<uint32_t> w(kb::skill_record_t::size / 4, 0);
    w[0] = static_cast<uint32_t>(id);
    w[1] = static_cast<uint32_t>(kind);
    for (const auto& [i, v] : words) w[i] = v;
    const std::string bytes = testkit::WordRecord(w, kb::skill_record_t::size);
    skills[id] = *kb::skill_record_t::read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // Works like Skill but writes the words straight into the record. The kind sits in word 2 here,
  // while a skill record keeps it in word 1.
  void Ability(int32_t id, int32_t kind, std::map<size_t, uint32_t> words) {
    kb::ability_record_t a;
    a.words[0] = static_cast<uint32_t>(id);
    a.words[2] = static_cast<uint32_t>(kind);
    for (const auto& [i, v] : words) a.words[i] = v;
    abilities[id] = a;
  }

  std::map<int32_t, float> config;
  std::map<int32_t, std::string> texts;
  std::map<int32_t, kb::name_entry_t> names;
  std::map<int32_t, kb::ability_record_t> abilities;
  std::map<int32_t, kb::skill_record_t> skills;
  // Total experience at a level: 100 x (level - 1).
  std::vector<kb::exp_record_t> exp{{1, 0, 100.0f}, {2, 51, 1.0f}};
  bool throw_on_skill = false;
};

// Stores the bit pattern of the float as a record word. The caller works out the byte offset.
void PutMenuFloat(uint8_t* at, float v) { testkit::PutRecordWord(at, testkit::FloatWord(v)); }

// A race record with its moves, its four stat bases and its four cost fields (72, 76, 80, 84).
kestrin::raceinf_t MenuRace(uint32_t race, uint32_t form, std::array<float, 4> costs = {}, uint32_t flags = 0) {
  // The cost fields pair up crosswise: costs[0] and costs[2] are the base and per-level step of
  // the cost, costs[1] and costs[3] those of the upkeep. Left at their defaults they are all 0, a
  // race without costs. The second stat, 10, is the spirit that the skill cost tests count with.
  kestrin::raceinf_t r = testkit::RaceInf(race, form, 0);
  testkit::PutRecordWord(r.bytes.data() + 12, flags);
  testkit::PutRecordWord(r.bytes.data() + 16, 5u | (3u << 16));  // ground 5, water 3
  testkit::PutRecordWord(r.bytes.data() + 20, 2u);                // jump 2
  const float stats[4] = {30, 10, 8, 6};
  for (int i = 0; i < 4; ++i) PutMenuFloat(r.bytes.data() + 24 + 4 * i, stats[i]);
  for (int i = 0; i < 4; ++i) PutMenuFloat(r.bytes.data() + 72 + 4 * i, costs[i]);
  return r;
}

// A unit record with its flags, skills, model number and scale, and element.
kestrin::unitinf_t MenuUnit(uint32_t race, uint32_t form, uint32_t flags, int32_t element,
                            std::vector<kestrin::skill_entry_t> skills = {}) {
  // The model number is 10 x race + form, so race 7 in form 1 gets 71. The scale of 1.25 differs
  // from the 1.0 given for an unknown unit, which lets a test tell the two apart.
  kestrin::unitinf_t u = testkit::UnitInf(race, form, flags, 0, 0, skills);
  testkit::PutRecordWord(u.bytes.data() + 8, 10 * race + form);  // model "ch<number>"
  PutMenuFloat(u.bytes.data() + 12, 1.25f);
  testkit::PutRecordWord(u.bytes.data() + 48, static_cast<uint32_t>(element));
  return u;
}

// Bits of the unit record's flag word. They are separate from the menu_entry_flag bits that a
// filled entry carries.
constexpr uint32_t kParty = 1u << 0, kMonster = 1u << 1, kBonus = 1u << 2, kFlying = 1u << 3;

// The battle: only whether one runs is asked here.
class menu_fake_battle_t : public kb::battle_host_t {
 public:
  void queue_quake(const kb::quake_entry_t&) override {}
};

// Installs small tables and a fresh battle record for each test. All of this is global state, so
// whatever a test changes through kb or the record has to be undone in TearDown.
class MenuQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ResetLog();
    // The tunables must be in place before set_tables below, because later changes are not picked
    // up until the tables are set again. Entry 20 is the level limit, entry 6 the divisor of the
    // level term in the cost figures, and entry 8 the amount added at their end.
    tables_.config[20] = 99.0f;
    tables_.config[6] = 4.0f;
    tables_.config[8] = 1.0f;
    tables_.texts[2] = "Caption";
    tables_.texts[5] = "%";
    tables_.texts[72] = "Cost";
    tables_.texts[81] = "Up";
    // The ids follow 2000 + 10 x race + form: 2070 is race 7 in its base form, 2071 the same race
    // in form 1, and 2080 race 8.
    tables_.Name(2070, "Squire");
    tables_.Name(2071, "Knight");
    tables_.Name(2080, "Wisp");
    kb::set_tables(&tables_);
    kb::reset_experience_curve();
    // Race 7 has costs in its form-1 record but none in its base form, so a test can see which of
    // the two a query read. Race 5 has none at all. There are no race records for forms 2 and 4 of
    // race 7, although unit records for them follow.
    std::vector<kestrin::raceinf_t> races{MenuRace(5, 0), MenuRace(7, 0), MenuRace(7, 1, {6, 2, 1, 0.5f}),
                                          MenuRace(8, 0, {3, 1, 0, 0})};
    std::vector<kestrin::unitinf_t> units{
        MenuUnit(5, 0, kParty, 1), MenuUnit(7, 0, kParty | kBonus, 2, {{70, 1, 0}, {71, 3, 0}}),
        MenuUnit(7, 1, 0, 2), MenuUnit(7, 2, 0, 2), MenuUnit(7, 4, 0, 3),
        MenuUnit(8, 0, kMonster | kFlying, 1)};
    // Sorting has to come before the moves below, which leave both vectors unusable here.
    kestrin::sort_race_records(races);
    kestrin::sort_unit_records(units);
    kb::race_table().replace(std::move(races));
    kb::unit_table().replace(std::move(units));
    // With no equipment the moves equal the base moves; the jump test puts its own records in.
    kb::equip_table().replace({});
    // The reset must follow the filling of the tables, since the new record takes its party from
    // them.
    kestrin::reset_battle_record();
    // The party of 5 and 7 from the table (their other forms are no members), and a monster held by the
  // record.
    specter_ = static_cast<int32_t>(kestrin::battle_record()->make_unit_data(8)->id);
  }
  // Undoes the global state. The formula services go because some tests install them, and the
  // tables pointer must be cleared because it points at a member of this fixture, which is
  // destroyed right after.
  void TearDown() override {
    kb::set_formula_services(nullptr);
    kestrin::reset_battle_record();
    kb::set_tables(nullptr);
    kb::reset_experience_curve();
    kb::race_table().reset("btlRace");
    kb::unit_table().reset("btlUnit");
    kb::equip_table().reset("btlEquip");
  }
  // New tunables take effect with the next set of tables.
  void Config(int32_t index, float value) {
    // Changing the map alone is not enough: setting the same pointer again is what makes the new
    // value count.
    tables_.config[index] = value;
    kb::set_tables(&tables_);
  }
  // The result shares ownership with the battle record, so a level or form set through it is what
  // the queries see next.
  std::shared_ptr<kestrin::unit_data_t> Data(int32_t id) {
    return kestrin::battle_record()->units.find(static_cast<gameid::UNIT_ID>(id));
  }

  menu_query_tables_t tables_;
  int32_t specter_ = 0;
};

// ---- the cost figures ----

TEST_F(MenuQueriesTest, TheUpkeepFigureFollowsTheLevelAndItsTunables) {
  // a is the upkeep's base and b its step per level; divisor and added go to config entries 6 and
  // 8.
  struct Case {
    const char* what;
    float a, b;
    uint32_t flags;
    int32_t level;
    float divisor, added;
    int32_t figure;
  };
  const float huge = 1e30f;
  // The figure is ((level - 1) / divisor + (level - 1) x b + 1) x a + added, truncated and held
  // between 1 and the largest int32. At level 5 that is (4/4 + 4 x 0.5 + 1) x 2 + 1 = 9. With a
  // divisor of 0 or NaN the first term drops out: (2 + 1) x 2 + 1 = 7. Flag 0x2 skips the levels
  // and the addend, so 2.7 becomes 2.
  const Case cases[] = {
      {"level 1 is the base and the addend", 2, 0.5f, 0, 1, 4, 1, 3},
      {"level 5", 2, 0.5f, 0, 5, 4, 1, 9},
      {"truncated", 2.5f, 0.5f, 0, 2, 4, 0, 4},  // (0.25 + 1.5) x 2.5 = 4.375
      {"fixed figures take the base", 2.7f, 0.5f, 0x2, 9, 4, 1, 2},
      {"a divisor of 0 leaves its term out", 2, 0.5f, 0, 5, 0, 1, 7},
      {"a divisor that is not a number too", 2, 0.5f, 0, 5, kMenuNaN, 1, 7},
      {"never below 1", 0, 0, 0, 5, 4, 0, 1},
      {"a negative figure is 1", -3, 0, 0, 1, 4, 0, 1},
      {"a base that is not a number is 1", kMenuNaN, 0.5f, 0, 3, 4, 0, 1},
      {"saturates", huge, 1, 0, 50, 4, 0, std::numeric_limits<int32_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Config(6, c.divisor);
    Config(8, c.added);
    // The record is passed in directly, so race 9 need not be in the race table.
    const kestrin::raceinf_t r = MenuRace(9, 0, {0, c.a, 0, c.b}, c.flags);
    EXPECT_EQ(kb::scaled_level_value(r, c.level), c.figure);
  }
}

TEST_F(MenuQueriesTest, TheInstalledFormulaServicesGiveTheSummaryTheUpkeepFigure) {
  // A skill whose summary is the cost of the user's race in its form-1 record.
  const kb::skill_view_t skill{kb::skill_view_t::flag_race_cost, {}, "plain"};
  EXPECT_EQ(kb::skill_summary(skill, 7, 5).text, "plain") << "nothing answers before start-up installs it";
  // From here the summary can ask for the race cost. Unit 7 is still in its base form, which has
  // no costs, so the figures come from the form-1 record: at level 1 both level terms vanish and 1
  // x 2 + 1 = 3 remains.
  kb::install_formula_services();
  EXPECT_EQ(kb::skill_summary(skill, 7, 5).text, "Cost 9");
  EXPECT_EQ(kb::skill_summary(skill, 7, 1).text, "Cost 3");
}

TEST_F(MenuQueriesTest, TheCostPairIsTheRaceRecordsTwoFiguresAtTheLevel) {
  // The base form's race record has no cost fields, so the form has to change first. The level is
  // an argument of the query; the unit itself stays at level 1.
  ASSERT_TRUE(Data(7)->change_form(1));
  // Cost: (4/4 + 4 x 1 + 1) x 6 + 1 = 37; upkeep (1 + 2 + 1) x 2 + 1 = 9.
  EXPECT_EQ(kb::unit_cost_pair(7, 5), std::make_pair(37, 9));
  EXPECT_EQ(kb::unit_cost_pair(12345, 5), std::make_pair(0, 0));
}

// ---- finding units and listing them ----

TEST_F(MenuQueriesTest, AUnitIsFoundInTheRecordWithItsRecords) {
  const kb::unit_ref_t ref = kb::find_unit_ref(7);
  EXPECT_EQ(ref.id, 7);
  ASSERT_TRUE(ref.data);
  ASSERT_NE(ref.race, nullptr);
  ASSERT_NE(ref.record, nullptr);
  EXPECT_EQ(ref.record->race, 7u);
  // An id that the record does not hold gives a reference with id 0 and all pointers null, not an
  // error.
  const kb::unit_ref_t none = kb::find_unit_ref(6);
  EXPECT_EQ(none.id, 0);
  EXPECT_FALSE(none.data);
  EXPECT_EQ(none.race, nullptr);
  EXPECT_EQ(none.record, nullptr);
}

TEST_F(MenuQueriesTest, TheListsMaskFiltersTheRecordsUnits) {
  const int32_t s = specter_;
  struct Case {
    uint32_t mask;
    std::vector<int32_t> ids;
  };
  // Each bit is a condition of its own and a unit must meet all that are set, so a combined mask
  // gives the intersection. 0x8 gives {5, 7} and 0x100 gives {7}, hence 0x108 gives {7}; 0x4 and
  // 0x8 exclude each other, hence 0xc gives nothing. The order of the ids is compared too.
  const Case cases[] = {
      {0x0, {5, 7, s}},   {0x3, {}},          {0x1, {5, 7, s}}, {0x2, {}},     {0x400, {}},
      {0x800, {5, 7, s}}, {0xc00, {}},        {0x401, {}},      {0x4, {s}},    {0x8, {5, 7}},
      {0xc, {}},          {0x100, {7}},       {0x200, {5, s}},  {0x300, {}},   {0x10, {}},
      {0x20, {s}},        {0x40, {s}},        {0x80, {}},       {0x108, {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(kb::unit_list(c.mask), c.ids);
  }
}

// ---- the entries ----

TEST_F(MenuQueriesTest, AListEntryCarriesTheFormsAndFlagsOfTheRecords) {
  struct Case {
    int32_t form;
    uint32_t form_flag;
    int32_t element;
  };
  // Forms 2 and 4 have a unit record but no race record, and the entry is still filled. Form 4 is
  // the one whose element differs, which shows that the element is read from the current form's
  // record.
  for (const Case& c : {Case{0, 0, 2}, Case{1, flag::form_1, 2}, Case{2, flag::form_2, 2}, Case{4, flag::form_4, 3}}) {
    SCOPED_TRACE(c.form);
    Data(7)->change_form(c.form);
    menu_unit_entry_t e;
    ASSERT_TRUE(kb::fill_menu_unit_entry(7, e));
    EXPECT_EQ(e.id, 7);
    EXPECT_EQ(e.race, 7);
    // Only the base form's record has the bonus flag.
    EXPECT_EQ(e.flags, c.form_flag | (c.form == 0 ? flag::bonus : 0u));
    EXPECT_EQ(e.values[menu_unit_entry_t::element], c.element);
    EXPECT_EQ(e.values[menu_unit_entry_t::current_element], c.element);
  }

  menu_unit_entry_t monster;
  ASSERT_TRUE(kb::fill_menu_unit_entry(specter_, monster));
  EXPECT_EQ(monster.flags, flag::specter | flag::flying);
  EXPECT_EQ(monster.name, "Wisp");
}

TEST_F(MenuQueriesTest, AListEntryShowsTheLevelAndTheCostsOnlyWhenTheRaceHasThem) {
  menu_unit_entry_t plain;
  ASSERT_TRUE(kb::fill_menu_unit_entry(5, plain));
  // The first two values are the elements, the run of three equal values includes the level, and
  // the last two are the cost pair. For a race without cost fields the list shows 0 and 0, not the
  // minimum of 1 that the upkeep figure has by itself.
  EXPECT_EQ(plain.values, (std::array<int32_t, 10>{1, 1, 0, -1, 0, 1, 1, 1, 0, 0}));

  Data(7)->change_form(1);
  Data(7)->set_level(5);
  menu_unit_entry_t knight;
  ASSERT_TRUE(kb::fill_menu_unit_entry(7, knight));
  EXPECT_EQ(knight.values, (std::array<int32_t, 10>{2, 2, 0, -1, 0, 5, 5, 5, 37, 9}));
  EXPECT_EQ(knight.name, "Knight") << "the form's record names it";

  menu_unit_entry_t missing;
  // The old name shows that a failed fill resets the whole entry, so a reused one keeps nothing of
  // the previous unit.
  missing.name = "stale";
  EXPECT_FALSE(kb::fill_menu_unit_entry(6, missing));
  EXPECT_EQ(missing.id, 0);
  EXPECT_EQ(missing.name, "");
  EXPECT_EQ(missing.values[menu_unit_entry_t::cocoon], -1) << "an empty entry is not in a cocoon";
}

TEST_F(MenuQueriesTest, TheStatusEntryGivesExperienceStatsAndMoves) {
  kb::menu_status_entry_t s;
  ASSERT_TRUE(kb::fill_menu_status_entry(5, s));
  EXPECT_EQ(s.caption, "Caption");
  EXPECT_EQ(s.current, (std::array<float, 4>{30, 10, 8, 6}));
  EXPECT_EQ(s.maximum, s.current);
  EXPECT_EQ(s.base_moves, (std::array<int32_t, 3>{5, 3, 2}));
  EXPECT_EQ(s.moves, s.base_moves);
  EXPECT_EQ(s.bias_sum, 0);

  struct Case {
    int32_t level;
    int32_t experience;
    int32_t needed;
  };
  // Level 49 begins at 100 x 48 = 4800 and level 50 at 4900, so 100 are needed. From level 50 on
  // the need is 0, even though the level limit in config entry 20 is 99.
  for (const Case& c : {Case{1, 0, 100}, Case{49, 4800, 100}, Case{50, 4900, 0}}) {
    SCOPED_TRACE(c.level);
    Data(5)->set_level(c.level);
    ASSERT_TRUE(kb::fill_menu_status_entry(5, s));
    EXPECT_EQ(s.unit.values[menu_unit_entry_t::level], c.level);
    EXPECT_EQ(s.experience, c.experience);
    EXPECT_EQ(s.experience_needed, c.needed);
  }
  Data(5)->set_level(60);
  ASSERT_TRUE(kb::fill_menu_status_entry(5, s));
  EXPECT_EQ(s.experience_needed, 0) << "no level beyond 50 is reached";

  // The experience already gathered counts: 250 reaches level 3, level 4 needs 300.
  Data(7)->set_experience(250);
  // 250 / 100 + 1 truncates to level 3, and level 4 begins at 300, which leaves 50.
  ASSERT_TRUE(kb::fill_menu_status_entry(7, s));
  EXPECT_EQ(s.unit.values[menu_unit_entry_t::level], 3);
  EXPECT_EQ(s.experience_needed, 50);
  // At the cap the next level is never reached.
  Config(20, 3.0f);
  ASSERT_TRUE(kb::fill_menu_status_entry(7, s));
  EXPECT_EQ(s.experience_needed, 0);

  EXPECT_FALSE(kb::fill_menu_status_entry(6, s));
  EXPECT_EQ(s.unit.id, 0);
}

TEST_F(MenuQueriesTest, TheJumpOfARecordsUnitRisesByTheEquipmentOfKeyZero) {
  // An ability of kind 0 is a group whose words from 3 on name its members. Both members are of
  // kind 61 with the change in word 4, one +3 and one -1, so the jump goes from 2 to 2 + 3 - 1 =
  // 4. The -1 is stored as its unsigned bit pattern and must be read back as signed.
  tables_.Ability(40, 0, {{3, 41}, {4, 42}});  // a group of two jump abilities
  tables_.Ability(41, 61, {{4, 3}});
  tables_.Ability(42, 61, {{4, static_cast<uint32_t>(-1)}});
  tables_.Ability(43, 48, {});
  kb::equip_table().replace({kb::equip_record_t{0, 40}});
  kb::menu_status_entry_t s;
  ASSERT_TRUE(kb::fill_menu_status_entry(7, s));
  EXPECT_EQ(s.base_moves[2], 2);
  EXPECT_EQ(s.moves[2], 4);
  EXPECT_FALSE(kb::has_ability_kind_48(7));
  // Replacing the table drops the jump group, so the kind is now found through ability 43 alone.
  kb::equip_table().replace({kb::equip_record_t{0, 43}});
  EXPECT_TRUE(kb::has_ability_kind_48(7));
  EXPECT_FALSE(kb::has_ability_kind_48(6)) << "no unit, no equipment";
}

// ---- skills ----

TEST_F(MenuQueriesTest, RangeFieldsBecomeAreaNumbers) {
  struct Case {
    int32_t value, offset, area;
  };
  // Values below 100 get the offset added: 7 - 1 = 6. From 100 to 179 the last digit is the area
  // and the offset is ignored: 155 gives 5. 180 to 199 give the value less 100, so 180 gives 80.
  // Negative values and those from 200 up give 0; the smallest int32 with offset -1 would overflow
  // if the offset were added before that check.
  const Case cases[] = {{7, -1, 6},    {7, 0, 7},     {0, -1, -1},  {99, 0, 99},  {100, -1, 0}, {155, -1, 5},
                        {165, 0, 5},   {179, 0, 9},   {180, 0, 80}, {199, 0, 99}, {200, 0, 0},  {250, 0, 0},
                        {-1, 0, 0},    {std::numeric_limits<int32_t>::min(), -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(kb::range_to_area(c.value, c.offset), c.area);
  }
}

TEST_F(MenuQueriesTest, ASkillsRangeAttributeAndFixedCostComeFromItsRecord) {
  const uint32_t minus_102 = testkit::FloatWord(-102.0f);
  // Word 2 is the attribute, word 5 the range, word 6 the area and word 7 the cost. A range of 4
  // comes out as 3 and unranged, while 120 comes out as 20 and ranged. The areas 155 and 2 become
  // 5 and 2.
  tables_.Skill(70, 2, {{2, 1}, {5, 4}, {6, 155}, {7, testkit::FloatWord(3.0f)}});
  tables_.Skill(71, 3, {{2, static_cast<uint32_t>(-1)}, {5, 120}, {6, 2}, {7, testkit::FloatWord(4.5f)}});
  tables_.Skill(72, 3, {{7, minus_102}});

  // The starting values differ from the expected results, so a field left unwritten would show.
  bool ranged = true;
  int32_t range = -5, area = -5;
  ASSERT_TRUE(kb::skill_range_info(70, ranged, range, area));
  EXPECT_FALSE(ranged);
  EXPECT_EQ(range, 3);
  EXPECT_EQ(area, 5);
  ASSERT_TRUE(kb::skill_range_info(71, ranged, range, area));
  EXPECT_TRUE(ranged);
  EXPECT_EQ(range, 20);
  EXPECT_EQ(area, 2);
  EXPECT_FALSE(kb::skill_range_info(99, ranged, range, area));
  EXPECT_EQ(range, 0);

  EXPECT_EQ(kb::skill_attribute_or(70, 3), 1);
  EXPECT_EQ(kb::skill_attribute_or(71, 3), 3) << "-1 is the unit's own";
  EXPECT_EQ(kb::skill_attribute_or(99, 3), 0);

  EXPECT_EQ(kb::skill_fixed_cost(70), 0) << "only item-like skills have a fixed cost";
  EXPECT_EQ(kb::skill_fixed_cost(71), 4) << "4.5 rounds to the even 4";
  EXPECT_EQ(kb::skill_fixed_cost(72), -1);
  EXPECT_EQ(kb::skill_fixed_cost(99), 0);
}

TEST_F(MenuQueriesTest, ASkillsCostForAUnitFollowsTheCostRule) {
  // A positive cost is taken as it stands. Negative ones are codes: -50 is 50 percent of the
  // spirit, -101 all of it, and -102 the upkeep of the unit's race.
  tables_.Skill(70, 2, {{7, testkit::FloatWord(3.0f)}});
  tables_.Skill(71, 2, {{7, testkit::FloatWord(-50.0f)}});
  tables_.Skill(72, 2, {{7, testkit::FloatWord(-101.0f)}});
  tables_.Skill(73, 2, {{7, testkit::FloatWord(-102.0f)}});
  EXPECT_EQ(kb::skill_cost(70, 7), 3);
  EXPECT_EQ(kb::skill_cost(71, 7), 5) << "half the spirit of 10";
  EXPECT_EQ(kb::skill_cost(72, 7), 10) << "the spirit there is";
  EXPECT_EQ(kb::skill_cost(73, 7), 1) << "the upkeep of a race without cost fields";
  Data(7)->change_form(1);
  Data(7)->set_level(5);
  EXPECT_EQ(kb::skill_cost(73, 7), 9) << "the upkeep of the form-1 record at level 5";
  // A missing unit or skill gives nullopt, which keeps "no answer" apart from a cost of 0.
  EXPECT_EQ(kb::skill_cost(70, 6), std::nullopt);
  EXPECT_EQ(kb::skill_cost(99, 7), std::nullopt);
}

TEST_F(MenuQueriesTest, ASkillsEffectsGiveItsFlagsAndItsColouredSummary) {
  // In an ability of kind 63, word 7 holds the share and word 8 the flat amount: 0.25 and 5 become
  // "25%+5".
  tables_.Ability(500, 63, {{4, 0}, {7, testkit::FloatWord(0.25f)}, {8, testkit::FloatWord(5.0f)}});
  tables_.Ability(501, 64, {});
  tables_.Ability(502, 0, {{3, 500}, {4, 501}});
  tables_.Skill(80, 2, {{10, 500}, {31, 0x0c000000u}});
  tables_.Skill(81, 2, {{10, 501}});
  tables_.Skill(82, 2, {{10, 502}});
  tables_.Skill(83, 2, {{32, 0x40}});
  tables_.Skill(84, 2, {{32, 0x02}});
  tables_.Name(83, "Calm", "Steadies the mind");
  struct Case {
    int32_t skill;
    uint32_t flags;
  };
  // Ability 500 brings 0x1 and ability 501 brings 0x2, so the group of both gives 0x3. Skill 80
  // adds 0xc from the two bits set in its word 31 to the 0x1 of its ability.
  for (const Case& c : {Case{80, 0xdu}, Case{81, 0x2u}, Case{82, 0x3u}, Case{99, 0u}})
    EXPECT_EQ(kb::skill_effect_flags(c.skill), c.flags) << c.skill;

  EXPECT_EQ(kb::skill_summary_text(80, 7), "[ff4020]Up 25%+5[]");
  // Skill 83 has no effects and shows the description stored under its own id. Skill 84 differs in
  // word 32 and shows the race cost instead, which needs the formula services.
  EXPECT_EQ(kb::skill_summary_text(83, 7), "[000000]Steadies the mind[]");
  EXPECT_EQ(kb::skill_summary_text(99, 7), "");
  kb::install_formula_services();
  Data(7)->set_level(5);
  EXPECT_EQ(kb::skill_summary_text(84, 7), "[000000]Cost 9[]") << "the race's form-1 upkeep at the unit's level";
  EXPECT_EQ(kb::skill_summary_text(84, 6), "[000000][]") << "no unit, no race cost";
}

TEST_F(MenuQueriesTest, TheSkillListIsWhatTheUnitDataCanUseNow) {
  tables_.Skill(70, 2, {});
  tables_.Skill(71, 2, {});
  auto ids = [](const std::vector<kestrin::skill_entry_t>& entries) {
    std::vector<int32_t> out;
    for (const auto& e : entries) out.push_back(e.skill);
    return out;
  };
  // The second number of a skill entry is the level from which it can be used: 70 from level 1, 71
  // from level 3.
  EXPECT_EQ(ids(kb::unit_skill_list(7)), std::vector<int32_t>{70});
  Data(7)->set_level(3);
  EXPECT_EQ(ids(kb::unit_skill_list(7)), (std::vector<int32_t>{70, 71}));
  EXPECT_TRUE(kb::unit_skill_list(6).empty());
  EXPECT_TRUE(kb::linked_units_of(7).empty());
}

// ---- names, levels, looks and changes ----

TEST_F(MenuQueriesTest, NamesLevelsLooksAndLimits) {
  EXPECT_EQ(kb::unit_name_of_id(7), "Squire");
  EXPECT_EQ(kb::unit_name_of_id(6), "");
  Data(7)->set_level(4);
  EXPECT_EQ(kb::unit_level_of(7), 4);
  EXPECT_EQ(kb::unit_level_of(6), 0);
  EXPECT_EQ(kb::unit_default_name(7), "Squire");
  EXPECT_EQ(kb::unit_default_name(6), "");
  // The model number is padded to three digits, so 70 becomes "ch070". An unknown unit gives the
  // bare folder and a scale of 1.
  EXPECT_EQ(kb::unit_model_path(7), std::make_pair(std::string("unit\\ch070"), 1.25f));
  EXPECT_EQ(kb::unit_model_path(6), std::make_pair(std::string("unit\\"), 1.0f));
  EXPECT_EQ(kb::unit_form_of_element(7, 2), 0);
  // The answer is not the form number: form 4 is the one with element 3, yet the result is 1.
  // Element 2 belongs to the base form and gives 0, and an element that no form has gives -1.
  EXPECT_EQ(kb::unit_form_of_element(7, 3), 1) << "form 4 of that element";
  EXPECT_EQ(kb::unit_form_of_element(7, 1), -1);
  EXPECT_EQ(kb::skill_slot_limit(), 20);
  EXPECT_EQ(kb::level_limit(), 99);
  Config(20, kMenuNaN);
  EXPECT_EQ(kb::level_limit(), 1);
  // The monster made in SetUp does not count by being held; it counts once set_specter marks its
  // race.
  EXPECT_EQ(kestrin::battle_record()->specter_count(), 0);
  kestrin::battle_record()->set_specter(8, true);
  EXPECT_EQ(kestrin::battle_record()->specter_count(), 1);
  EXPECT_EQ(kestrin::battle_record_t::unit_limit(), 999);

  tables_.Ability(30, 1, {{3, 1}});
  tables_.Ability(31, 1, {{3, 2}});
  EXPECT_TRUE(kb::ability_is_marked(30));
  EXPECT_FALSE(kb::ability_is_marked(31));
  EXPECT_FALSE(kb::ability_is_marked(32));
}

TEST_F(MenuQueriesTest, NoUnitExistsForTheMenus) {
  // Units in the battle record are refused here just like ids that nobody holds.
  for (int32_t id : {5, 7, specter_, 6, 0, -1}) EXPECT_FALSE(kb::unit_exists(id)) << id;
}

TEST_F(MenuQueriesTest, LevelsAndRaceRecordsChangeOnlyWithoutARunningBattle) {
  // While this object lives a battle is running; resetting the optional ends it, and the same
  // calls then succeed.
  std::optional<testkit::BattleProcess<menu_fake_battle_t>> battle{std::in_place};
  EXPECT_FALSE(kb::set_unit_level(7, 6));
  EXPECT_EQ(Data(7)->level, 1) << "nothing changes during a battle";
  EXPECT_FALSE(kb::refresh_unit_race(7));
  kb::look_at_unit_of_id(7);

  battle.reset();
  EXPECT_TRUE(kb::set_unit_level(7, 6));
  EXPECT_EQ(Data(7)->level, 6);
  EXPECT_TRUE(kb::refresh_unit_race(7));
  EXPECT_FALSE(kb::set_unit_level(6, 6)) << "no unit";
  EXPECT_FALSE(kb::refresh_unit_race(6));
}

TEST_F(MenuQueriesTest, AFailingQueryLogsAndGivesItsEmptyAnswer) {
  // The record is valid and has attribute 1, so the 0 expected below comes from the caught
  // exception and not from a missing skill.
  tables_.Skill(70, 2, {{2, 1}});
  tables_.throw_on_skill = true;
  testkit::ResetLog();
  EXPECT_EQ(kb::skill_attribute_or(70, 3), 0);
  bool ranged = true;
  int32_t range = 4, area = 4;
  EXPECT_FALSE(kb::skill_range_info(70, ranged, range, area));
  EXPECT_EQ(range, 0);
  EXPECT_EQ(kb::skill_summary_text(70, 7), "");
  EXPECT_EQ(kb::skill_cost(70, 7), std::nullopt);
  EXPECT_TRUE(kb::unit_skill_list(7).empty()) << "the skill table is asked for the usable skills";
  const std::string log = testkit::LogText();
  EXPECT_NE(log.find("error: skill table broken"), std::string::npos) << log;
}

}  // namespace
