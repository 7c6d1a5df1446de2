/*
 * Checks the battle helpers for texts, ability expansion, unit life and conditions, player
 * bookkeeping and counters. A table source backed by maps supplies the data: the fixture installs
 * it through set_tables before each of its tests and removes it afterwards, so the helpers'
 * lookups by id reach what the test has written. The unit tests install no tables and build their
 * ability records directly from an id and a fixed kind.
 */
#include "battle/system/helpers.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/testkit/BattleDataWriter.h"

namespace {

namespace kb = kestrin::battle;

// A record of a kind that is held for good (no duration table needed).
kb::ability_record_t PermanentAbility(int32_t id) {
  kb::ability_record_t r;
  r.words[0] = static_cast<uint32_t>(id);
  r.words[2] = 30;
  return r;
}

class named_unit_t : public kb::unit_t {
 public:
  std::string name() const override { return "Ria"; }
};

// Serves lookups from maps that a test fills in. ability_record hands out pointers into a
// std::map, which stay valid while further records are added.
class text_tables_t : public kb::tables_t {
 public:
  std::optional<std::string> text_entry(int32_t id) override {
    auto it = texts.find(id);
    if (it == texts.end()) return std::nullopt;
    return it->second;
  }
  std::optional<kb::name_entry_t> name_entry(int32_t id) override {
    if (id != 500) return std::nullopt;
    kb::name_entry_t e;
    e.texts[0] = "Fire Arrow";
    return e;
  }
  const kb::ability_record_t* ability_record(int32_t id) override {
    auto it = abilities.find(id);
    return it == abilities.end() ? nullptr : &it->second;
  }
  // A record from the testkit's word writer, read as the table would.
  void Ability(int32_t id, int32_t kind, std::vector<int32_t> members, int32_t next = 0) {
    std::vector<uint32_t> w(14, 0);
    w[0] = static_cast<uint32_t>(id);
    w[2] = static_cast<uint32_t>(kind);
    // Members start at word 3 and the next id sits in word 13, so at most ten members fit between
    // them.
    for (size_t i = 0; i < members.size(); ++i) w[3 + i] = static_cast<uint32_t>(members[i]);
    w[13] = static_cast<uint32_t>(next);
    std::string bytes = testkit::WordRecord(w, kb::ability_record_t::size);
    abilities[id] = *kb::ability_record_t::read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::map<int32_t, std::string> texts;
  std::map<int32_t, kb::ability_record_t> abilities;
};

class HelpersTest : public ::testing::Test {
 protected:
  void SetUp() override { kb::set_tables(&tables_); }
  // The installed pointer refers to a member of the fixture, so it is cleared before that member
  // is destroyed.
  void TearDown() override { kb::set_tables(nullptr); }
  text_tables_t tables_;
};

TEST_F(HelpersTest, TextsByIdWithFallbacks) {
  tables_.texts[107] = "won";
  EXPECT_EQ(kb::btl_text(107, "x"), "won");
  EXPECT_EQ(kb::btl_text(108, "lost"), "lost");
  EXPECT_EQ(kb::name_text(500), "Fire Arrow");
  EXPECT_EQ(kb::name_text(501), "");
}

// Text 122 is data: only two "%s" and "%%" are replaced, never a printf format.
TEST_F(HelpersTest, UnitMessageFormatIsNeverAPrintfFormat) {
  named_unit_t u;
  struct Case {
    const char* format;
    const char* expect;
  } cases[] = {
      {"%s: %s", "Ria: Fire Arrow"},
      {"%s uses %s (100%%)", "Ria uses Fire Arrow (100%)"},
      {"%s %s %s %n %d %", "Ria Fire Arrow %s %n %d %"},
      {"%x%s", "%xRia"},
      {"plain", "plain"},
  };
  // Replacement goes by position: the first "%s" is the unit's name and the second the ability's.
  // A third one, "%n", "%d" and a lone "%" at the end are copied as they stand.
  for (const Case& c : cases) {
    tables_.texts[122] = c.format;
    EXPECT_EQ(kb::unit_name_text(&u, 500), c.expect) << c.format;
  }
  // Without a unit the name is returned alone, outside the format. A missing name gives an empty
  // string even though text 122 is still "plain" from the last case.
  EXPECT_EQ(kb::unit_name_text(nullptr, 500), "Fire Arrow");
  EXPECT_EQ(kb::unit_name_text(&u, 501), "");
  tables_.texts.erase(122);
  EXPECT_EQ(kb::format_unit_message(&u, "waits"), "Ria waits");
}

TEST_F(HelpersTest, AbilityExpansionOrderAndCycles) {
  tables_.Ability(1, 0, {2, 0, 3}, 4);
  tables_.Ability(2, 5, {}, 6);
  tables_.Ability(3, 0, {1, 7});  // 1 again: already visited
  tables_.Ability(4, 9, {});
  tables_.Ability(6, 8, {});
  tables_.Ability(7, 56, {20, 0, 0}, 2);  // 2 again
  std::vector<int32_t> ids;
  // Record 1 is a group of kind 0 and is not listed itself. Its members are walked depth first,
  // skipping id 0: 2 brings its next record 6, then group 3 brings 7, and the repeats of 1 and 2
  // are dropped. Record 1's own next, 4, comes after all its members.
  for (const auto& r : kb::get_id_list(1)) ids.push_back(r.id());
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 6, 7, 4}));
  EXPECT_TRUE(kb::get_id_list(0).empty());
  EXPECT_TRUE(kb::get_id_list(99).empty());
}

TEST_F(HelpersTest, LongAbilityChainsDoNotExhaustTheStack) {
  const int32_t n = 200000;
  // The last record has next 0, which ends the chain. A walk that called itself for each link
  // would need 200000 nested calls here.
  for (int32_t id = 1; id <= n; ++id) tables_.Ability(id, 1, {}, id < n ? id + 1 : 0);
  EXPECT_EQ(kb::get_id_list(1).size(), static_cast<size_t>(n));
}

TEST(UnitHelpersTest, LifeAndConditions) {
  kb::unit_t u;
  struct Case {
    float value, stored;
  } cases[] = {{0.5f, 0.0f}, {-3.0f, -3.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {0.999f, 0.0f}};
  for (const Case& c : cases) {
    kb::set_life(u, c.value);
    EXPECT_EQ(u.life, c.stored) << c.value;
  }
  u.max_life = 40.0f;
  kb::set_life(u, 12.5f);
  EXPECT_EQ(kb::read_value_pair(u), (std::pair<float, float>{12.5f, 40.0f}));
  u.conditions.add(3, {PermanentAbility(976), PermanentAbility(983)});
  // Emptying the instances leaves key 983 in place, so the lookups have to check that an entry is
  // active and not just that it exists.
  u.conditions.entries[983].instances.clear();
  EXPECT_TRUE(u.has_condition(976));
  EXPECT_FALSE(u.has_condition_set(983)) << "inactive entry";
  EXPECT_FALSE(u.has_condition(1));
  ASSERT_NE(u.find_condition(976), nullptr);
  EXPECT_EQ(u.find_condition(976)->record.id(), 976);
  EXPECT_EQ(u.find_condition(983), nullptr);
  EXPECT_EQ(u.puppet(), nullptr);
}

TEST(UnitHelpersTest, PlayerBookkeeping) {
  kb::pc_unit_t p;
  p.traits = {{PermanentAbility(5), false}, {PermanentAbility(6), false}, {PermanentAbility(5), true}};
  p.traits_pending = false;
  p.mark_used_if_pending(5);
  EXPECT_FALSE(p.traits[0].used) << "not pending";
  // traits_pending is worked out again after marking: trait 6 keeps it true until it is marked as
  // well.
  p.mark_used(5);
  EXPECT_TRUE(p.traits[0].used);
  EXPECT_TRUE(p.traits_pending) << "trait 6 is still unused";
  p.mark_used_if_pending(6);
  EXPECT_TRUE(p.traits[1].used);
  EXPECT_FALSE(p.traits_pending);

  p.set_earliest_turn(4, 40);
  EXPECT_EQ(p.earliest_turn, (std::pair<int32_t, int32_t>{4, 40}));
  p.set_earliest_turn(6, 60);
  EXPECT_EQ(p.earliest_turn, (std::pair<int32_t, int32_t>{4, 40}));
  p.set_earliest_turn(2, 20);
  EXPECT_EQ(p.earliest_turn, (std::pair<int32_t, int32_t>{2, 20}));

  auto other = std::make_shared<kb::unit_t>();
  // The link does not own the unit, so linked_unit() turns null once the last owner lets go.
  p.linked = other;
  EXPECT_EQ(p.linked_unit(), other);
  other.reset();
  EXPECT_EQ(p.linked_unit(), nullptr);
}

TEST(UnitHelpersTest, FieldStateSummary) {
  auto pc = [](float life, uint32_t flags, int32_t number, int32_t variant, std::vector<int32_t> conds) {
    auto u = std::make_shared<kb::pc_unit_t>();
    u->life = life;
    u->unitinf.emplace();
    // The flags are stored low byte first in bytes 60 to 63, so 0x2 ends up in byte 60.
    for (int i = 0; i < 4; ++i) u->unitinf->bytes[60 + i] = static_cast<uint8_t>(flags >> (8 * i));
    u->race = number;
    u->form = variant;
    for (int32_t c : conds) u->conditions.add(3, {PermanentAbility(c)});
    return std::shared_ptr<kb::unit_t>(u);
  };
  auto npc = std::make_shared<kb::unit_t>();
  npc->life = 3.0f;
  npc->conditions.add(3, {PermanentAbility(983)});
  std::vector<std::shared_ptr<kb::unit_t>> units{pc(5.0f, 0x2, 1, 0, {976}),
                                                 pc(5.0f, 0, 10, 1, {976, 983}),
                                                 pc(5.0f, 0, 10, 2, {}),
                                                 pc(0.9f, 0x2, 1, 0, {976}),  // fainted: left out
                                                 npc,
                                                 nullptr};
  kb::field_state_summary_t s = kb::compute_field_state(units);
  EXPECT_EQ(s.words, (std::array<uint32_t, 9>{3, 2, 1, 2, 2, 1, 1, 0, 1}));
  EXPECT_EQ(kb::compute_field_state({}), kb::field_state_summary_t{});

  std::set<int32_t> moved;
  // The set holds unit ids, so a unit recorded as both moved and acted leaves one entry, and a
  // null unit adds nothing.
  npc->id = 12;
  kb::record_moved(moved, npc);
  kb::record_moved(moved, nullptr);
  kb::record_acted(moved, npc);
  EXPECT_EQ(moved, (std::set<int32_t>{12}));
}

TEST(UnitHelpersTest, Guards) {
  int32_t counter = 3;
  {
    kb::counter_guard_t g(counter);
    EXPECT_EQ(counter, 4);
    {
      // A copied guard counts for itself: it adds one when made and takes one off when destroyed,
      // so the counter runs 3, 4, 5, 4, 3.
      const kb::counter_guard_t copy(g);
      EXPECT_EQ(counter, 5);
    }
    EXPECT_EQ(counter, 4);
  }
  EXPECT_EQ(counter, 3);
  kb::int_ref_t r{&counter};
  r.clear();
  EXPECT_EQ(counter, 0);
  // A reference bound to no counter must accept clear() and do nothing.
  kb::int_ref_t{}.clear();
}

}  // namespace
