// The id-keyed tables and the party's unit data.
#include "battle/system/unit_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "battle/system/experience.h"
#include "battle/system/formulas.h"
#include "foundation/Random.h"
#include "tests/testkit/UnitRecords.h"

namespace {

namespace kb = kestrin::battle;
using kestrin::skill_entry_t;
using kestrin::unit_data_t;

using testkit::PutRecordWord;

kestrin::raceinf_t Race(uint32_t race, uint32_t form, uint32_t level) { return testkit::RaceInf(race, form, level); }
kestrin::unitinf_t Unit(uint32_t race, uint32_t form, uint32_t flags, int32_t a, int32_t b,
                        const std::vector<skill_entry_t>& skills = {}) {
  return testkit::UnitInf(race, form, flags, a, b, skills);
}

// Answers table lookups from plain maps, so each test configures just what it needs. An id that
// was never put in comes back as nullopt or a null pointer, which lets the tests reach the
// defaults, such as level cap 99 when entry 20 is absent.
class unit_data_tables_t : public kb::tables_t {
 public:
  std::optional<float> config_entry(int32_t i) override {
    auto it = config.find(i);
    return it == config.end() ? std::nullopt : std::optional<float>(it->second);
  }
  // The pointer goes straight into the map. A std::map keeps its nodes in place, so adding further
  // skills leaves earlier pointers valid, while calling AddSkill again for the same id changes the
  // record behind them.
  const kb::skill_record_t* skill_record(int32_t id) override {
    auto it = skills.find(id);
    return it == skills.end() ? nullptr : &it->second;
  }
  const std::vector<kb::exp_record_t>& exp_records() override { return exp; }
  void AddSkill(int32_t id, int32_t kind, uint32_t flags_b = 0) {
    kb::skill_record_t s;
    s.id = id;
    s.kind = kind;
    s.flags_b = flags_b;
    skills[id] = s;
  }
  std::map<int32_t, float> config;
  std::map<int32_t, kb::skill_record_t> skills;
  // T(level) = 100 x (level - 1).
  std::vector<kb::exp_record_t> exp{{1, 0, 100.0f}, {2, 51, 1.0f}};
};

class UnitDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kb::set_tables(&tables_);
    // Race 7 has form 0 records at levels 0 and 30, so a level change can be seen to switch
    // records. Race 9 has a race record for form 0 alone but unit records for both forms, so its
    // change to form 1 rests on the unit record.
    SetRecords({Race(7, 0, 0), Race(7, 0, 30), Race(7, 1, 0), Race(9, 0, 0)},
               {Unit(7, 0, 1, 11, 12, {{100, 1, 5}, {101, 10, 6}}), Unit(7, 1, 1, 21, 0, {{102, 1, 0}}),
                Unit(9, 0, 2, 31, 0, {{103, 1, 0}}), Unit(9, 1, 2, 41, 0, {{104, 1, 0}})});
  }
  void TearDown() override {
    // The global pointer refers to a member of the fixture, so it has to be dropped before the
    // fixture is destroyed.
    kb::set_tables(nullptr);
    kb::race_table().reset("btlRace");
    kb::unit_table().reset("btlUnit");
  }
  // Takes both lists by value because they are sorted in place and then moved into the global
  // tables; the caller's own lists stay as they were.
  static void SetRecords(std::vector<kestrin::raceinf_t> races, std::vector<kestrin::unitinf_t> units) {
    kestrin::sort_race_records(races);
    kestrin::sort_unit_records(units);
    kb::race_table().replace(std::move(races));
    kb::unit_table().replace(std::move(units));
  }
  // Builds unit data from the level 0 race record and the unit record of the form. A missing race
  // record is passed on as nullopt, but the unit record is dereferenced unchecked, so it must be
  // in the table.
  static std::shared_ptr<unit_data_t> Make(int32_t race, int32_t form = 0) {
    const kestrin::raceinf_t* r = kb::find_raceinf(race, form, 0);
    const kestrin::unitinf_t* u = kb::find_unitinf(race, form).first;
    return std::make_shared<unit_data_t>(nullptr, race, race, form,
                                         r ? std::optional<kestrin::raceinf_t>(*r) : std::nullopt, *u);
  }
  unit_data_tables_t tables_;
};

struct counting_unit_data_t : unit_data_t {
  using unit_data_t::unit_data_t;
  void on_id_assigned() override { ++assigned; }
  int assigned = 0;
};

TEST_F(UnitDataTest, IdsChosenByTheTable) {
  kestrin::unit_data_table_t table;
  constexpr uint32_t base = 0x10000000;
  // Generated ids count upward from base + 0x10000 in order of insertion, so the expected numbers
  // below depend on the order of these calls. Inserting m1 again uses up no number.
  auto m1 = Make(9), m2 = Make(9), p = Make(7);
  EXPECT_EQ(table.insert(m1), base + 0x10000) << "a monster gets a generated id";
  EXPECT_EQ(table.insert(m2), base + 0x10001);
  EXPECT_EQ(table.insert(p), 7u) << "a party member prefers its race number";
  EXPECT_EQ(table.insert(Make(7)), base + 0x10002) << "its race number is taken";
  EXPECT_EQ(table.insert(m1), base + 0x10000) << "already there: unchanged";
  EXPECT_EQ(table.insert(nullptr), 0u);
  EXPECT_EQ(table.find(7), p);
  EXPECT_EQ(table.find(8), nullptr);

  // An id held by another element is replaced; a free one is kept.
  auto holder = std::make_shared<counting_unit_data_t>(nullptr, 9, 9, 0, std::nullopt, *kb::find_unitinf(9, 0).first);
  // Id 7 already belongs to p, so the table has to give this element a new one and report it
  // through on_id_assigned. The next number is 0x10003, because the second race 7 member took
  // 0x10002.
  holder->id = 7;
  EXPECT_EQ(table.insert(holder), base + 0x10003);
  EXPECT_EQ(holder->assigned, 1);
  auto free_id = std::make_shared<counting_unit_data_t>(nullptr, 9, 9, 0, std::nullopt, *kb::find_unitinf(9, 0).first);
  free_id->id = 500;
  EXPECT_EQ(table.insert(free_id), 500u);
  EXPECT_EQ(free_id->assigned, 0) << "the id did not change";

  // Erase removes every entry of the object.
  table.erase(m2);
  // Six objects went in: m1, m2, p, the second race 7 member, holder and free_id. Without m2 five
  // are left, and the repeated insert of m1 and the null insert added nothing.
  EXPECT_EQ(table.find(base + 0x10001), nullptr);
  EXPECT_EQ(table.size(), 5u);
}

TEST_F(UnitDataTest, PastTheTopTheLowestFreeNumber) {
  kestrin::unit_data_table_t table;
  constexpr uint32_t base = 0x10000000;
  auto top = Make(9);
  // This is the largest number that fits below the tag digit, so counting on from the highest id
  // is impossible. The search then starts at 0x10000, finds it held by low, and gives out 0x10001
  // and 0x10002.
  top->id = base | 0x0FFFFFFF;
  table.insert(top);
  auto low = Make(9);
  low->id = base | 0x10000;
  table.insert(low);
  EXPECT_EQ(table.insert(Make(9)), base | 0x10001);
  EXPECT_EQ(table.insert(Make(9)), base | 0x10002);
  // Ids of other tags do not count.
  kestrin::detail_items::items_t<unit_data_t, gameid::UNIT_ID, 3> spots;
  auto other = Make(9);
  // The top digit 2 differs from this table's tag 3, so the element does not raise the count and
  // the first generated id is still 0x30010000.
  other->id = 0x20000005;
  spots.insert(other);
  EXPECT_EQ(spots.insert(Make(9)), 0x30010000u);
}

TEST_F(UnitDataTest, Construction) {
  auto u = Make(7);
  EXPECT_EQ(u->race, 7);
  EXPECT_EQ(u->level, 1);
  EXPECT_EQ(u->experience, 0);
  EXPECT_FALSE(u->stats_valid);
  EXPECT_EQ(u->skills, (std::vector<skill_entry_t>{{100, 1, 5}, {101, 10, 6}}));
  // Key race 0 takes the record's own race and form.
  unit_data_t v(nullptr, 0, 0, 5, std::nullopt, *kb::find_unitinf(7, 1).first);
  EXPECT_EQ(v.race, 7);
  EXPECT_EQ(v.form, 1);
}

TEST_F(UnitDataTest, TraitSetRule) {
  // With bit 15 set, a wins unless it is 0. Without the bit, a zero on one side leaves the other,
  // whatever the chance, and with both present config entry 9 is the chance of a: 1.0 gives 3 and
  // 0.0 gives 4.
  struct trait_case_t {
    uint32_t flags;
    int32_t a, b;
    float chance;
    int32_t expected;
  } cases[] = {
      {1u << 15, 3, 4, 0.0f, 3}, {1u << 15, 0, 4, 0.0f, 4}, {0, 0, 4, 1.0f, 4},
      {0, 3, 0, 0.0f, 3},        {0, 3, 4, 1.0f, 3},        {0, 3, 4, 0.0f, 4},
  };
  for (const trait_case_t& c : cases) {
    tables_.config[9] = c.chance;
    EXPECT_EQ(unit_data_t::choose_trait_set(Unit(1, 0, c.flags, c.a, c.b)), c.expected)
        << c.flags << " " << c.a << " " << c.b << " " << c.chance;
  }
}

TEST_F(UnitDataTest, SetLevelClampsAndMovesExperience) {
  auto u = Make(7);
  EXPECT_FALSE(u->set_level(0)) << "0 is level 1, unchanged";
  EXPECT_EQ(u->level, 1);
  EXPECT_TRUE(u->set_level(500));
  EXPECT_EQ(u->level, 99) << "no cap configured: 99";
  tables_.config[20] = 40.0f;
  EXPECT_TRUE(u->set_level(500));
  EXPECT_EQ(u->level, 40);
  // Going down from level 40 must not leave experience that belongs to a higher level, so it is
  // cut to T(31) - 1 = 100 x 30 - 1 = 2999. Going up to 35 then lifts it to T(35) = 3400.
  EXPECT_TRUE(u->set_level(30));
  EXPECT_EQ(u->experience, 2999) << "falling: below the next level's total";
  EXPECT_EQ(u->raceinf->level, 30u) << "the race record of the level";
  EXPECT_TRUE(u->set_level(35));
  EXPECT_EQ(u->experience, 3400) << "rising: at least the level's total";
  EXPECT_FALSE(u->stats_valid);
}

TEST_F(UnitDataTest, SetExperience) {
  auto u = Make(7);
  // The result tells whether the level changed, not whether the experience was stored. 250 lies
  // between T(3) = 200 and T(4) = 300 and gives level 3; 260 is stored as well but returns false.
  EXPECT_TRUE(u->set_experience(250));
  EXPECT_EQ(u->level, 3);
  EXPECT_EQ(u->experience, 250);
  EXPECT_FALSE(u->set_experience(100)) << "below the current total: nothing changes";
  EXPECT_EQ(u->experience, 250);
  EXPECT_EQ(u->level, 3);
  EXPECT_FALSE(u->set_experience(260));
  EXPECT_EQ(u->experience, 260);

  // At 50 the level stays and the experience keeps at least T(50).
  EXPECT_TRUE(u->set_experience(1000000));
  EXPECT_EQ(u->level, 50);
  EXPECT_EQ(u->experience, 4900);
  EXPECT_FALSE(u->set_experience(2000000));
  EXPECT_EQ(u->level, 50);
  EXPECT_EQ(u->experience, 4900);
}

TEST_F(UnitDataTest, ChangeForm) {
  auto u = Make(7);
  EXPECT_TRUE(u->change_form(1));
  EXPECT_EQ(u->form, 1);
  EXPECT_EQ(u->raceinf->variant, 1u);
  EXPECT_EQ(u->unitinf.variant, 1u);
  EXPECT_EQ(u->skills, (std::vector<skill_entry_t>{{102, 1, 0}})) << "a party member takes the form's skills";
  EXPECT_EQ(u->trait_set, 21);
  EXPECT_FALSE(u->change_form(1)) << "nothing replaced";

  auto m = Make(9);
  // Race 9 has no race record for form 1, yet the call succeeds because the unit record was
  // replaced.
  EXPECT_TRUE(m->change_form(1));
  EXPECT_EQ(m->skills, (std::vector<skill_entry_t>{{103, 1, 0}})) << "a monster keeps its skills";
  EXPECT_EQ(m->trait_set, 41);
}

TEST_F(UnitDataTest, LearnedAndUsableSkills) {
  tables_.AddSkill(1, 2);
  tables_.AddSkill(2, 2, 1u << 25);
  tables_.AddSkill(3, 1);
  tables_.AddSkill(4, 2);
  auto u = Make(7);
  // Entries hold id, level and value. Skill 3 is of kind 1 and id 99 has no record, so neither is
  // listed. At level 5 skill 4 still waits for level 6; at level 6 it appears and skill 2 drops
  // out.
  u->skills = {{1, 1, 0}, {2, 5, 0}, {3, 1, 0}, {4, 6, 0}, {99, 1, 0}};
  u->level = 5;
  EXPECT_EQ(u->skill_entries(), (std::vector<skill_entry_t>{{1, 1, 0}, {2, 5, 0}}));
  u->level = 6;
  EXPECT_EQ(u->skill_entries(), (std::vector<skill_entry_t>{{1, 1, 0}, {4, 6, 0}}))
      << "a bit-25 skill only at its exact level";
  EXPECT_EQ(u->usable_skill({2, 5, 0}), nullptr);
  EXPECT_NE(u->usable_skill({3, 9, 0}), nullptr) << "not a learned kind: no level rule";
  EXPECT_EQ(u->usable_skill({4, 7, 0}), nullptr);
  EXPECT_EQ(u->usable_skill({99, 1, 0}), nullptr);
  u->level = 5;
  EXPECT_NE(u->usable_skill({2, 5, 0}), nullptr);
}

}  // namespace

namespace {

void PutFloat(uint8_t* p, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  PutRecordWord(p, bits);
}

// The record holds three runs of four floats: base values from byte 24, growth from 40 and the
// added part from 56. For k = 2 they lie at 32, 48 and 64.
kestrin::raceinf_t StatRace(uint32_t flags, std::array<float, 4> base, float growth, float added) {
  kestrin::raceinf_t r = Race(7, 0, 0);
  PutRecordWord(r.bytes.data() + 12, flags);
  for (int k = 0; k < 4; ++k) {
    PutFloat(r.bytes.data() + 24 + 4 * k, base[k]);
    PutFloat(r.bytes.data() + 40 + 4 * k, growth);
    PutFloat(r.bytes.data() + 56 + 4 * k, added);
  }
  return r;
}

TEST_F(UnitDataTest, PlayerStatValues) {
  const auto race = StatRace(0, {10.0f, 5.0f, 3.0f, 2.0f}, 0.5f, 1.0f);
  const auto party = Unit(7, 0, 1, 0, 0);
  // The two levels are used separately: 4 scales the first two values, life and spirit, and 9
  // scales attack and mental.
  const auto v = kb::player_stat_values(race, party, 4, 9);
  for (int k = 0; k < 4; ++k) {
    const float base[] = {10.0f, 5.0f, 3.0f, 2.0f};
    EXPECT_FLOAT_EQ(v[k], kb::level_scaled_value(k, k < 2 ? 4 : 9, base[k], 0.5f, 1.0f)) << k;
  }

  // Life at least 1, spirit at least 0, attack and mental as they are.
  const auto low = kb::player_stat_values(StatRace(0, {-50, -50, -50, -50}, 0.0f, 0.0f), party, 1, 1);
  EXPECT_EQ(low, (std::array<float, 4>{1.0f, 0.0f, -50.0f, -50.0f}));

  // A monster's factor, not for fixed race values.
  tables_.config[101] = 1.0f;
  tables_.config[103] = 0.5f;
  const auto monster = Unit(7, 0, 2, 0, 0);
  const auto flat = StatRace(0, {10, 10, 10, 10}, 0.0f, 0.0f);
  EXPECT_EQ(kb::player_stat_values(flat, monster, 1, 1), (std::array<float, 4>{20.0f, 10.0f, 15.0f, 10.0f}));
  // Flag value 2 marks the race values as fixed, so growth 3, added 7, level 5 and the monster
  // factor all leave the base of 10 alone.
  const auto fixed = StatRace(2, {10, 10, 10, 10}, 3.0f, 7.0f);
  EXPECT_EQ(kb::player_stat_values(fixed, monster, 5, 5), (std::array<float, 4>{10.0f, 10.0f, 10.0f, 10.0f}));
}

TEST_F(UnitDataTest, StatsPreviewKeptUntilTheLevelChanges) {
  auto u = Make(7);
  u->raceinf = StatRace(0, {10, 10, 10, 10}, 1.0f, 0.0f);
  const auto first = u->stats_preview();
  EXPECT_TRUE(u->stats_valid);
  EXPECT_EQ(first, kb::player_stat_values(*u->raceinf, u->unitinf, 1, 1));
  // The race record is swapped behind the preview's back. While stats_valid is set the stored
  // values are returned without looking at the record, so code that changes an input must clear
  // the flag.
  u->raceinf = StatRace(0, {20, 20, 20, 20}, 1.0f, 0.0f);
  EXPECT_EQ(u->stats_preview(), first) << "kept while valid";
  u->stats_valid = false;
  EXPECT_EQ(u->stats_preview(), kb::player_stat_values(*u->raceinf, u->unitinf, 1, 1));
}

}  // namespace
