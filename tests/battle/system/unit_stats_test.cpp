// A battle unit's derived numbers: stats, effective level and census,
// equipment, command flags, actions, forms and the body requests.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "battle/system/battle_state.h"
#include "battle/system/helpers.h"
#include "battle/system/unit.h"
#include "battle/system/unit_body.h"
#include "foundation/Random.h"
#include "tests/battle/system/RecordingBody.h"
#include "tests/testkit/BattleDataWriter.h"
#include "tests/testkit/FldWriter.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/UnitRecords.h"

namespace {

namespace kb = kestrin::battle;

// Lowest byte first, whatever the machine's own order: 0x8000 is written as 00 80 00 00.
void PutWord(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Copying the bits through memcpy keeps the float's exact pattern, NaN included, without reading
// it through a pointer of another type.
void PutFloat(uint8_t* p, float f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  PutWord(p, w);
}

// A race record whose level-1 values are the four given, with moves 4, 2, 1.
kestrin::raceinf_t Race(int32_t race, int32_t form, std::array<float, 4> base, uint32_t flags = 0) {
  // The key fields and the raw bytes both carry race, form and level, so code that reads either of
  // them sees the same record. The flags are at byte 12 and the moves at 16, 18 and 20.
  kestrin::raceinf_t r;
  r.race = static_cast<uint32_t>(race);
  r.variant = static_cast<uint32_t>(form);
  r.level = 1;
  PutWord(r.bytes.data(), static_cast<uint32_t>(race));
  PutWord(r.bytes.data() + 4, static_cast<uint32_t>(form));
  PutWord(r.bytes.data() + 8, 1);
  PutWord(r.bytes.data() + 12, flags);
  r.bytes[16] = 4;
  r.bytes[18] = 2;
  r.bytes[20] = 1;
  // The bases lie at bytes 24, 28, 32 and 36 in the order life, spirit, attack, mental. The growth
  // values per level follow from byte 40 and are left alone here.
  for (int k = 0; k < 4; ++k) PutFloat(r.bytes.data() + 24 + 4 * k, base[k]);
  return r;
}

// As with the race record, the key is stored twice. The unit flags go to byte 60, where 0x2 marks
// a monster, and the first trait's ability list to byte 68.
kestrin::unitinf_t Unit(int32_t race, int32_t form, uint32_t flags = 0, int32_t trait_a = 0) {
  kestrin::unitinf_t u;
  u.race = static_cast<uint32_t>(race);
  u.variant = static_cast<uint32_t>(form);
  PutWord(u.bytes.data(), static_cast<uint32_t>(race));
  PutWord(u.bytes.data() + 4, static_cast<uint32_t>(form));
  PutWord(u.bytes.data() + 60, flags);
  PutWord(u.bytes.data() + 68, static_cast<uint32_t>(trait_a));
  return u;
}

// A bare ability: just the id and the kind are set. Tests that need a rate, factor or chance write
// it as float bits into word 7 or 8 afterwards.
kb::ability_record_t Ability(int32_t id, int32_t kind) {
  kb::ability_record_t r;
  r.words[0] = static_cast<uint32_t>(id);
  r.words[2] = static_cast<uint32_t>(kind);
  return r;
}

// Ability records hold plain words, so a float goes in by its bit pattern; a cast to an integer
// would turn 0.5 into 0.
uint32_t Bits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

constexpr int32_t kInnate = 30;  // a kind held for good

class stats_tables_t : public testkit::AbilityTables {
 public:
  // Adding an id a second time replaces its record. The returned reference lets a test fill in
  // further words on the same line.
  kb::ability_record_t& Add(int32_t id, int32_t kind) { return abilities[id] = Ability(id, kind); }
  // A stat ability: stat index, factor, addend.
  void Stat(int32_t id, int32_t stat, float factor, float addend) {
    // Kind 24 changes a stat by a factor on top of 1, then an addend: on a base of 10, factor 1
    // gives 10 x (1 + 1) = 20, and factor 0 with addend 5 gives 15.
    kb::ability_record_t& r = Add(id, 24);
    r.words[4] = static_cast<uint32_t>(stat);
    r.words[7] = Bits(factor);
    r.words[8] = Bits(addend);
  }
};

// A body that stands at the origin. It gives a unit something to send skin and animation requests
// to without drawing anything.
class recording_body_t : public kb::puppet_t {
 public:
  kb::vec3_t attachment_point(int32_t) override { return {}; }
};

// Units with hand-made records, and ability and skill tables held in memory. The ratio and
// equipment tables start empty, so a test sees just the effects it sets up itself.
class UnitStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GlobalRandom();
    GlobalRandom() = Random{11, 22, 33, 44};
    kb::set_tables(&tables_);
    kb::ratio_table().replace({});
    kb::equip_table().replace({});
    // The recorder is shared between tests, so requests left by an earlier one would upset the
    // counts.
    battle_test::recording_body_services().requests.clear();
  }
  void TearDown() override {
    // The global pointer refers to a member of this fixture and must be cleared before the fixture
    // is destroyed.
    kb::set_tables(nullptr);
    kb::ratio_table().reset("btlRatio");
    kb::equip_table().reset("btlEquip");
    kb::race_table().reset("btlRace");
    kb::unit_table().reset("btlUnit");
    GlobalRandom() = saved_;
  }
  template <class Kind>
  std::shared_ptr<Kind> Make(int32_t group, std::array<float, 4> base, uint32_t unit_flags = 0) {
    // The group, the battle and both records are set before attach. After that a condition change
    // recomputes the stats by itself, which several tests rely on, and it needs the records in
    // place.
    auto u = std::make_shared<Kind>();
    u->set_group(group);
    u->set_system(&battle_);
    u->race = 1;
    u->raceinf = Race(1, 0, base);
    u->unitinf = Unit(1, 0, unit_flags);
    u->attach();
    return u;
  }

  Random saved_;
  stats_tables_t tables_;
  kb::battle_state_t battle_;
};

// ---- stats ----

TEST_F(UnitStatsTest, PlayerLifeFollowsItsRatio) {
  // Life 5 of 10 is a ratio of 0.5 and is carried over to the new maximum: 21 x 0.5 = 10.5, cut to
  // 10. The ratio comes from the old maximum, so it must be read before the new one is stored.
  auto u = Make<kb::pc_unit_t>(0, {21.0f, 8.0f, 5.5f, 3.25f});
  u->life = 5.0f;
  u->max_life = 10.0f;
  u->spirit = 0.0f;
  u->max_spirit = 4.0f;
  u->recalc_stats({});
  EXPECT_EQ(u->max_life, 21.0f);
  EXPECT_EQ(u->life, 10.0f) << "trunc(21 x 0.5)";
  EXPECT_EQ(u->max_spirit, 8.0f);
  EXPECT_EQ(u->spirit, 0.0f) << "a unit at 0 stays at 0";
  EXPECT_EQ(u->attack, 5.5f) << "attack and mental are not truncated";
  EXPECT_EQ(u->mental, 3.25f);
  EXPECT_EQ(u->ground_move, 4);
  EXPECT_EQ(u->water_move, 2);
  EXPECT_EQ(u->jump, 1);

  // With both values at 0 the unit stays down. The ratio of 1 for a zero maximum applies just to a
  // unit that still has life, as the next step shows.
  u->life = 0.0f;
  u->max_life = 0.0f;
  u->recalc_stats({});
  EXPECT_EQ(u->life, 0.0f);
  u->life = 3.0f;
  u->max_life = 0.0f;
  u->recalc_stats({});
  EXPECT_EQ(u->life, 21.0f) << "a zero maximum counts as ratio 1";
}

TEST_F(UnitStatsTest, ComputerLifeTakesItsFactor) {
  auto u = Make<kb::npc_unit_t>(2, {10.7f, 3.9f, 1.0f, 1.0f});
  // The factor comes after the cut: 2 x 10 = 20, while cutting the product 21.4 would give 21.
  // Spirit takes no such factor and is just cut to 3.
  u->life_factor = 2.0f;
  u->recalc_stats({});
  EXPECT_EQ(u->max_life, 20.0f) << "2.0 x trunc(10.7)";
  EXPECT_EQ(u->max_spirit, 3.0f);

  // Individual and bias values count for a monster not placed with bit 17.
  auto m = Make<kb::npc_unit_t>(2, {10.0f, 0.0f, 1.0f, 1.0f}, 0x2);
  // Life is 1 x 1 for the bias, plus 2 for the individual value, plus the base 10, which makes 13.
  // Once the flag is set both extras drop out and the base alone is left.
  m->individual_values = {2.0f, 0.0f, 0.0f, 0.0f};
  m->bias_values = {1.0f, 0.0f, 0.0f, 0.0f};
  m->recalc_stats({});
  EXPECT_EQ(m->max_life, 13.0f) << "(1 x bias + individual) + base";
  m->stage_flag_17 = true;
  m->recalc_stats({});
  EXPECT_EQ(m->max_life, 10.0f);
}

TEST_F(UnitStatsTest, MonsterFactorsForPlayerMonsters) {
  // A config value is added to 1 to make the factor: 1.0 gives 10 x 2 = 20 life and 0.5 gives 4 x
  // 1.5 = 6 attack. A missing entry counts as 0, so spirit stays at 2.
  tables_.config[101] = 1.0f;  // life doubles
  tables_.config[103] = 0.5f;
  auto u = Make<kb::pc_unit_t>(0, {10.0f, 2.0f, 4.0f, 4.0f}, 0x2);
  u->recalc_stats({});
  EXPECT_EQ(u->max_life, 20.0f);
  EXPECT_EQ(u->max_spirit, 2.0f) << "btlConfig 102 absent: factor 1";
  EXPECT_EQ(u->attack, 6.0f);
  // Fixed race values take no factor.
  u->raceinf = Race(1, 0, {10.0f, 2.0f, 4.0f, 4.0f}, 0x2);
  u->recalc_stats({});
  EXPECT_EQ(u->max_life, 10.0f);
}

TEST_F(UnitStatsTest, BrokenStatsSaturate) {
  struct Case {
    float base;
    float max_life;
  } cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), 0.0f},  // NaN gives 0
      {3e38f, 2147483648.0f},
      {std::numeric_limits<float>::infinity(), 2147483648.0f},
  };
  for (const Case& c : cases) {
    auto u = Make<kb::pc_unit_t>(0, {c.base, c.base, 1.0f, 1.0f});
    u->life = 1.0f;
    u->recalc_stats({});
    EXPECT_EQ(u->max_life, c.max_life) << c.base;
    // Even when the maximum has become 0, a unit that had life keeps at least 1, so broken data
    // cannot knock it out.
    EXPECT_GE(u->life, 1.0f) << "a standing unit keeps standing: " << c.base;
  }
  // A stat ability's NaN is skipped.
  tables_.Stat(500, 0, std::numeric_limits<float>::quiet_NaN(), 2.0f);
  auto u = Make<kb::pc_unit_t>(0, {10.0f, 1.0f, 1.0f, 1.0f});
  u->conditions.add(kb::source_innate, kb::get_id_list(500));
  EXPECT_EQ(u->max_life, 12.0f);
}

TEST_F(UnitStatsTest, ConditionChangesRecomputeAndRaceSetAddsItsList) {
  tables_.Stat(500, 0, 1.0f, 0.0f);   // doubles life
  tables_.Add(990, kInnate);
  auto u = Make<kb::pc_unit_t>(0, {10.0f, 1.0f, 1.0f, 1.0f});
  // No call to recalc_stats is needed here; adding and removing the condition each bring the
  // maximum up to date.
  u->conditions.add(kb::source_action, kb::get_id_list(500));
  EXPECT_EQ(u->max_life, 20.0f);
  u->conditions.remove({500});
  EXPECT_EQ(u->max_life, 10.0f);

  // The set names races, and the unit made above is race 1. The recompute then grants ability 990
  // to the unit.
  battle_.race_set.insert(1);
  u->recalc_stats(u->conditions.active_entries_once());
  EXPECT_TRUE(u->has_condition(990));
  EXPECT_EQ(u->find_condition(990)->instances.size(), 1u) << "added once";
  // A second recompute must find 990 already held, or the instances would pile up with each change
  // of stats.
  u->recalc_stats(u->conditions.active_entries_once());
  EXPECT_EQ(u->find_condition(990)->instances.size(), 1u);

  // A unit value follows its record unless ability 12 keeps it.
  u->unitinf->bytes[48] = 9;
  u->recalc_stats({});
  EXPECT_EQ(u->unit_value, 9);
  tables_.Add(12, kInnate);
  u->conditions.add(kb::source_innate, kb::get_id_list(12));
  u->unitinf->bytes[48] = 3;
  u->recalc_stats({});
  EXPECT_EQ(u->unit_value, 9);
}

TEST_F(UnitStatsTest, VisibleConditionsAskForADrawerOnce) {
  // Counts the drawers asked for and hands out empty ones, so the test needs no real drawing.
  class drawer_services_t : public battle_test::recording_body_services_t {
   public:
    std::shared_ptr<kestrin::virtual_t> make_condition_drawer(kb::unit_t&) override {
      ++made;
      return std::make_shared<kestrin::virtual_t>();
    }
    int made = 0;
  } services;
  kb::set_unit_body_services(&services);
  auto u = Make<kb::pc_unit_t>(0, {10.0f, 1.0f, 1.0f, 1.0f});
  u->conditions.add(kb::source_innate, {Ability(40, kInnate)});
  EXPECT_EQ(services.made, 0) << "not a visible condition";
  u->conditions.add(kb::source_action, {Ability(3, 3)});
  // A second visible condition finds the drawer already there, so the count stays at one.
  u->conditions.add(kb::source_action, {Ability(4, 5)});
  EXPECT_EQ(services.made, 1);
  EXPECT_EQ(battle_.runners.size(), 1u) << "the battle keeps the drawer";
  // The services object is local to this test, so the global pointer has to be dropped before the
  // test returns.
  kb::set_unit_body_services(nullptr);
}

// ---- effective level and census ----

TEST_F(UnitStatsTest, CensusCountsBySideScheme) {
  tables_.Add(976, kInnate);
  tables_.Add(983, kInnate);
  // Builds one unit for the list. Life defaults to 5; a life below 1 means the unit is down and is
  // left out, as is an empty pointer.
  auto unit = [&](int32_t group, uint8_t summoned, uint32_t flags, std::vector<int32_t> abilities, float life = 5) {
    auto u = Make<kb::npc_unit_t>(group, {10.0f, 1.0f, 1.0f, 1.0f}, flags);
    u->group_flag = summoned;
    u->life = life;
    for (int32_t a : abilities) u->conditions.add(kb::source_innate, kb::get_id_list(a));
    return std::shared_ptr<kb::unit_t>(u);
  };
  std::vector<std::shared_ptr<kb::unit_t>> units{
      unit(0, 0, 0x2, {976}),     unit(0, 1, 0x2, {983}),      unit(0, 0, 0, {976, 983}),
      unit(2, 0, 0x2, {983}),     unit(3, 0, 0, {976}),        unit(0, 0, 0x2, {976}, 0.5f),  // down
      nullptr};
  struct Case {
    int32_t scheme;
    kb::census_t census;
  } cases[] = {
      {2, {{3, 2, 2}, {2, 1, 1}, {2, 1, 1}}},
      {1, {{1, 0, 1}, {1, 0, 1}, {4, 3, 2}}},
      {0, {{2, 2, 1}, {1, 1, 0}, {3, 1, 2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(kb::census_t::take(units, c.scheme), c.census) << c.scheme;
}

// The unit's side picks the tallies to read, and the abilities that really changed the level come
// back as a list. An ability that adds nothing, such as 977 with no other unit on its side, is not
// listed.
TEST_F(UnitStatsTest, EffectiveLevelFromTheCensus) {
  for (int32_t id : {976, 977, 983}) tables_.Add(id, kInnate);
  struct Case {
    int32_t group;
    uint32_t flags;
    std::vector<int32_t> abilities;
    kb::census_t census;
    int32_t level;
    std::vector<int32_t> listed;
  } cases[] = {
      // 977: two more levels per other unit of the own side (B for group 0).
      {0, 0, {977}, {{}, {3, 0, 0}, {}}, 5 + 4, {977}},
      {2, 0, {977}, {{}, {3, 0, 0}, {1, 0, 0}}, 5, {}},
      // 983 own: the other side's count.
      {0, 0, {983}, {{}, {}, {4, 0, 0}}, 9, {983}},
      {2, 0, {983}, {{}, {2, 0, 0}, {}}, 7, {983}},
      // 983 opposing: monsters lose the count, never below 1.
      {0, 0x2, {}, {{}, {}, {1, 0, 3}}, 2, {983}},
      {0, 0x2, {}, {{}, {}, {1, 0, 300}}, 1, {983}},
      {2, 0x2, {}, {{0, 0, 2}, {}, {}}, 3, {983}},
      // 976: monsters gain the count of others holding it.
      {0, 0x2, {}, {{}, {2, 2, 0}, {}}, 7, {976}},
      {0, 0x2, {976}, {{}, {2, 2, 0}, {}}, 6, {976}},
      {0, 0x2, {976}, {{}, {1, 1, 0}, {}}, 5, {}},
      {0, 0, {}, {{}, {2, 2, 0}, {}}, 5, {}},
  };
  for (const Case& c : cases) {
    auto u = Make<kb::npc_unit_t>(c.group, {10.0f, 1.0f, 1.0f, 1.0f}, c.flags);
    // Base 4 plus bonus 1 gives the level 5 from which the expected values above are counted.
    u->base_level = 4;
    u->level_bonus = 1;
    for (int32_t a : c.abilities) u->conditions.add(kb::source_innate, kb::get_id_list(a));
    EXPECT_EQ(u->update_effective_level(c.census, false), c.listed) << c.level;
    EXPECT_EQ(u->effective_level, c.level);
  }
}

TEST_F(UnitStatsTest, EffectiveLevelChangeRecomputesAttack) {
  auto u = Make<kb::pc_unit_t>(0, {10.0f, 1.0f, 2.0f, 2.0f});
  u->raceinf = Race(1, 0, {10.0f, 1.0f, 2.0f, 2.0f});
  // The growth values start at byte 40 in the same order as the bases, so attack is the third of
  // them, 8 bytes on.
  PutFloat(u->raceinf->bytes.data() + 40 + 8, 1.0f);  // attack grows by its base per level
  u->recalc_stats({});
  const float before = u->attack;
  u->level_bonus = 3;
  // The refresh takes its census from the battle's units, so the unit has to be in that list.
  battle_.units = {u};
  // The argument says whether the stats follow a new level. With false the level moves to 4 and
  // the attack keeps its old value.
  u->refresh_effective_level(false);
  EXPECT_EQ(u->effective_level, 4);
  EXPECT_EQ(u->attack, before) << "not recomputed";
  // The bonus moves again so that this refresh also meets a changed level, 5 instead of 4.
  u->level_bonus = 4;
  u->refresh_effective_level(true);
  EXPECT_GT(u->attack, before);
}

// ---- equipment ----

class equipped_unit_t : public kb::pc_unit_t {
 public:
  // Lets a test choose what the unit wears. The number 0 is an ordinary id here and can have a
  // record of its own.
  int32_t equipment() const override { return equipped; }
  int32_t equipped = 0;
};

TEST_F(UnitStatsTest, EquipmentGrantsItsAbilityList) {
  tables_.Stat(600, 0, 0.0f, 5.0f);
  // Each pair is an equipment id and its ability list. The abilities are added under
  // source_equipment, so a later change can take off just those and leave the unit's other
  // conditions alone.
  kb::equip_table().replace({{0, 600}, {3, 601}});
  auto u = Make<equipped_unit_t>(0, {10.0f, 1.0f, 1.0f, 1.0f});
  u->apply_equipment();
  EXPECT_EQ(u->max_life, 15.0f) << "equipment 0 has a record";
  EXPECT_EQ(u->find_condition(600)->instances.begin()->source, kb::source_equipment);
  // There is no record for 7, so the change takes away ability 600 and adds nothing: life falls
  // from 10 + 5 back to 10.
  u->equipped = 7;
  u->apply_equipment();
  EXPECT_FALSE(u->has_condition(600)) << "the old equipment's abilities go";
  EXPECT_EQ(u->max_life, 10.0f);
}

TEST(EquipTableTest, WholeRecordsSortedById) {
  testkit::ClearProgramFolder();
  // Two records of 8 bytes, in the wrong order, and three stray bytes. The 19 bytes hold two whole
  // records, which the table must sort by id before a lookup.
  const std::string records = testkit::WordRecord({9, 90}, 8) + testkit::WordRecord({2, 20}, 8) + "\x01\x02\x03";
  testkit::PutDataFile("btlEquip", testkit::MakeFld1(records, 8));
  kb::equip_table().reset("btlEquip");
  ASSERT_EQ(kb::equip_table().records().size(), 2u) << "the partial record is dropped";
  EXPECT_EQ(kb::equip_table().records()[0].equipment, 2);
  ASSERT_NE(kb::find_equip_record(9), nullptr);
  EXPECT_EQ(kb::find_equip_record(9)->ability_list, 90);
  EXPECT_EQ(kb::find_equip_record(5), nullptr);
  testkit::ClearProgramFolder();
  // The table keeps what it has read, so the removed file shows just after another reset.
  kb::equip_table().reset("btlEquip");
  EXPECT_TRUE(kb::equip_table().records().empty()) << "a missing file gives an empty table";
  kb::equip_table().reset("btlEquip");
}

// ---- command flags ----

TEST_F(UnitStatsTest, MovedAndActedFlags) {
  auto u = Make<kb::npc_unit_t>(2, {10.0f, 1.0f, 1.0f, 1.0f});
  u->life = 5.0f;
  using F = kb::command_flags_t;
  EXPECT_EQ(u->command_flags(false, false), (F{true, true, true, true, true, true, true}));
  // Having moved takes away flag 0 alone, while having acted leaves just flag 5.
  EXPECT_EQ(u->command_flags(true, false), (F{false, true, true, true, true, true, true}));
  EXPECT_EQ(u->command_flags(false, true), (F{false, false, false, false, false, true, false}));
  // A unit with life below 1 is down and gets no flags at all, whatever it has done this turn.
  u->life = 0.9f;
  EXPECT_EQ(u->command_flags(false, false), F{});

  u->life = 5.0f;
  u->id = 4;
  battle_.moved = {4};
  // Here the answer comes from the battle's sets, looked up by the unit's id. The array starts out
  // all false, so the true flags must have been written by the call.
  kb::command_flags_t out{};
  u->notify_side_sets(out);
  EXPECT_FALSE(out[0]);
  EXPECT_TRUE(out[1]);
  // The id is now in both sets, and acting outweighs moving: just flag 5 is left.
  battle_.acted = {4};
  u->notify_side_sets(out);
  EXPECT_EQ(out, (F{false, false, false, false, false, true, false}));
}

TEST_F(UnitStatsTest, AbilitiesHoldFlagsBackOncePerBattle) {
  tables_.Add(4, kInnate);
  tables_.Add(7, kInnate);
  tables_.Add(5, kInnate).words[8] = Bits(0.5f);
  using F = kb::command_flags_t;
  auto u = Make<kb::npc_unit_t>(2, {10.0f, 1.0f, 1.0f, 1.0f});
  u->life = 5.0f;
  u->id = 1;
  u->conditions.add(kb::source_action, kb::get_id_list(4));
  // Ability 4 holds back flags 0 to 3. Ability 7, tested below it, holds back flag 2 alone.
  EXPECT_EQ(u->command_flags(false, false), (F{false, false, false, false, true, true, true}));
  u->conditions.erase_source(kb::source_action);
  u->conditions.add(kb::source_action, kb::get_id_list(7));
  EXPECT_EQ(u->command_flags(false, false), (F{true, true, false, true, true, true, true}));

  // Ability 5 draws once; the remembered set answers later calls without a draw.
  u->conditions.erase_source(kb::source_action);
  u->conditions.add(kb::source_action, kb::get_id_list(5));
  Random expected = GlobalRandom();
  // The top 24 bits of the draw, times 2 to the power -24, give a number from 0 up to but not
  // including 1. The test works out the result from a copy of the generator instead of assuming
  // it.
  const bool stopped = static_cast<float>(expected.Next() >> 8) * (1.0f / 16777216.0f) < 0.5f;
  const F first = u->command_flags(false, false);
  EXPECT_EQ(GlobalRandom().w, expected.w) << "one draw";
  // The draw picks what ability 5 holds back: flag 0 if it falls below the rate, otherwise flags 1
  // to 3.
  const F held = stopped ? F{false, true, true, true, true, true, true} : F{true, false, false, false, true, true, true};
  EXPECT_EQ(first, held);
  // Asking again must not reroll, or the commands on offer could change each time they are looked
  // up. The result is kept in the battle under the unit's id.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(u->command_flags(false, false), first);
  EXPECT_EQ(GlobalRandom().w, expected.w) << "no further draws";
  EXPECT_EQ(battle_.remembered_flags.at(1).size(), 3u);
}

TEST_F(UnitStatsTest, NaNRatesNeverWin) {
  tables_.Add(5, kInnate).words[8] = Bits(std::numeric_limits<float>::quiet_NaN());
  tables_.Add(6, kInnate).words[8] = Bits(std::numeric_limits<float>::quiet_NaN());
  auto u = Make<kb::npc_unit_t>(2, {10.0f, 1.0f, 1.0f, 1.0f});
  u->life = 5.0f;
  u->conditions.add(kb::source_action, kb::get_id_list(5));
  u->conditions.add(kb::source_action, kb::get_id_list(6));
  // A comparison with NaN is false, so ability 5 takes its losing side and holds back flags 1 to
  // 3, and ability 6 holds back nothing more.
  EXPECT_EQ(u->command_flags(false, false), (kb::command_flags_t{true, false, false, false, true, true, true}));
}

// Flag 6 of a player's unit needs two things: group_flag 1, and a player turn later than the one
// in which the unit appeared. Turn 3 against 3 is too early and turn 4 is enough.
TEST_F(UnitStatsTest, PlayerFlagSixNeedsASummonedUnitAfterItsTurn) {
  auto u = Make<kb::pc_unit_t>(0, {10.0f, 1.0f, 1.0f, 1.0f});
  u->life = 5.0f;
  u->appear_turn = 3;
  battle_.player_turn = 3;
  EXPECT_FALSE(u->command_flags(false, false)[6]);
  u->group_flag = 1;
  EXPECT_FALSE(u->command_flags(false, false)[6]) << "the turn it appeared";
  battle_.player_turn = 4;
  EXPECT_TRUE(u->command_flags(false, false)[6]);
  EXPECT_TRUE(u->command_flags(false, false)[5]);
}

// ---- actions ----

class usable_unit_t : public kb::npc_unit_t {
 public:
  // Stands in for the usual check on who may use a skill. A blocked value of 0 blocks nothing,
  // since entries with skill id 0 never reach the action list.
  bool can_use(const kb::action_entry_t& e) const override { return e.skill->id != blocked; }
  int32_t blocked = 0;
};

TEST_F(UnitStatsTest, ActionsAndTheDefaultAction) {
  tables_.Skill(20, 2);
  tables_.Skill(21, 2);
  tables_.Skill(10, 1);
  tables_.Skill(30, 3);
  auto u = std::make_shared<usable_unit_t>();
  // An entry is a skill id, the level it requires and a value. Skill 99 is not in the table and 0
  // is no skill, which leaves 20, 21, 10 and 30 in that order.
  u->build_actions({{20, 1, 0}, {99, 1, 0}, {0, 1, 0}, {21, 4, 7}, {10, 1, 0}, {30, 1, 0}});
  ASSERT_EQ(u->actions.size(), 4u) << "missing skills and id 0 are skipped";
  EXPECT_EQ(u->actions[1].required_level, 4);
  EXPECT_EQ(u->actions[1].value, 7);
  ASSERT_TRUE(u->default_action());
  EXPECT_EQ(u->default_action()->skill->id, 10) << "kind 1 first, even after kind 2 entries";
  EXPECT_EQ(u->usable_skills().size(), 2u);
  // With the one kind 1 skill blocked, the default falls to the first usable kind 2 entry, 20.
  // Blocked actions stay in the list and are just left out of the usable ones.
  u->blocked = 10;
  EXPECT_EQ(u->default_action_skill()->id, 20);
  EXPECT_EQ(u->usable_actions().size(), 3u);
  // Building again replaces the old list. A kind 3 skill can be used but is never picked as the
  // default, so the unit has none.
  u->build_actions({{30, 1, 0}});
  EXPECT_FALSE(u->default_action());
  EXPECT_EQ(u->default_action_skill(), nullptr);

  kb::npc_unit_t npc;
  npc.level = 3;
  // At level 3 the unit may use skill 20, which requires level 1, but not skill 21, which requires
  // 4.
  npc.build_actions({{20, 1, 0}, {21, 4, 0}});
  EXPECT_EQ(npc.usable_actions().size(), 1u) << "a computer unit uses skills up to its level";
}

// ---- instant revival ----

class reviving_unit_t : public kb::npc_unit_t {
 public:
  // Counts how often the slot is asked for; the counter is mutable because the overridden method
  // is const.
  int32_t equipment() const override {
    ++asked;
    return 0;
  }
  mutable int asked = 0;
};

TEST_F(UnitStatsTest, InstantRevivalOnlyTakesItsDraws) {
  // Word 7 of a kind 57 ability is its chance: one half, certain, none and NaN. These cover the
  // cases with and without a draw.
  tables_.Add(70, 57).words[7] = Bits(0.5f);
  tables_.Add(71, 57).words[7] = Bits(1.0f);
  tables_.Add(72, 57).words[7] = Bits(0.0f);
  tables_.Add(73, 57).words[7] = Bits(std::numeric_limits<float>::quiet_NaN());
  auto u = std::make_shared<reviving_unit_t>();
  u->conditions.add(kb::source_equipment, {*tables_.ability_record(70), *tables_.ability_record(71),
                                           *tables_.ability_record(72), *tables_.ability_record(73)});
  u->conditions.add(kb::source_innate, {*tables_.ability_record(71)});
  u->life = 2.0f;
  Random expected = GlobalRandom();
  EXPECT_EQ(u->apply_instant_alive(), 0);
  EXPECT_EQ(GlobalRandom().w, expected.w) << "a standing unit draws nothing";
  u->life = 0.0f;
  // The result is 0 although ability 71 is certain, so a caller cannot read from it that a chance
  // came up.
  EXPECT_EQ(u->apply_instant_alive(), 0);
  // Chances of 1 and 0 are settled without a draw, so 71 and 72 add nothing here. NaN is neither,
  // so it does use up a draw.
  expected.Next();  // 70
  expected.Next();  // 73
  EXPECT_EQ(GlobalRandom().w, expected.w) << "one draw for each chance between 0 and 1";
  EXPECT_GE(u->asked, 1) << "the equipment instance of a triggered ability asks its slot";
}

// ---- forms and the body ----

TEST_F(UnitStatsTest, ChangeFormTakesTheUnitData) {
  tables_.Add(800, kInnate);
  tables_.Add(801, kInnate);
  tables_.Skill(20, 2);
  tables_.Skill(21, 2);
  auto race0 = Race(5, 0, {10.0f, 1.0f, 1.0f, 1.0f});
  auto race1 = Race(5, 1, {30.0f, 1.0f, 1.0f, 1.0f});
  auto unit0 = Unit(5, 0, 0x8000, 800);
  auto unit1 = Unit(5, 1, 0x8000, 801);
  PutWord(unit0.bytes.data() + 152, 20);
  PutWord(unit1.bytes.data() + 152, 21);
  // Skill entries lie 12 bytes apart, three words each, so byte 164 is the second one. Form 1 thus
  // has skills 21 and 20, form 0 just 20.
  PutWord(unit1.bytes.data() + 164, 20);
  std::vector<kestrin::raceinf_t> races{race0, race1};
  std::vector<kestrin::unitinf_t> units{unit0, unit1};
  // The tables are searched in their own order, so the records are sorted before they are handed
  // over.
  kestrin::sort_race_records(races);
  kestrin::sort_unit_records(units);
  kb::race_table().replace(races);
  kb::unit_table().replace(units);

  auto u = std::make_shared<kb::pc_unit_t>();
  // The unit data has no battle record behind it, hence the null. A change of form works through
  // this data, and without it nothing is changed, as the last check shows.
  u->data = std::make_shared<kestrin::unit_data_t>(nullptr, 5, 5, 0, race0, unit0);
  u->id = 3;
  u->set_group(0);
  u->set_system(&battle_);
  u->race = 5;
  u->raceinf = race0;
  u->unitinf = unit0;
  u->attach();
  u->conditions.add(kb::source_innate, kb::get_id_list(800));
  u->build_actions(u->data->skills);
  u->life = 5.0f;
  u->max_life = 10.0f;
  u->recalc_stats({});

  // Life keeps its ratio through the change: 5 of 10 becomes 15 of 30. The trait's ability 800 is
  // swapped for the new form's 801.
  EXPECT_TRUE(u->change_form(1));
  EXPECT_EQ(u->form, 1);
  EXPECT_EQ(u->max_life, 30.0f);
  EXPECT_EQ(u->life, 15.0f);
  EXPECT_FALSE(u->has_condition(800));
  EXPECT_TRUE(u->has_condition(801));
  ASSERT_EQ(u->traits.size(), 1u);
  EXPECT_EQ(u->traits[0].record.id(), 801);
  EXPECT_EQ(u->actions.size(), 2u);
  // The battle remembers the new form and its skills under the unit's id, 3. The skills are held
  // in rising order, not in the order of the record.
  EXPECT_EQ(battle_.skill_memo.at(3), (kb::skill_memo_t{1, {20, 21}}));
  EXPECT_FALSE(u->change_form(1)) << "nothing changed";

  kb::npc_unit_t npc;
  EXPECT_FALSE(npc.change_form(1)) << "no unit data";
}

TEST_F(UnitStatsTest, SkinAndDimmingGoToTheBody) {
  auto& body = battle_test::recording_body_services();
  auto u = Make<kb::npc_unit_t>(2, {10.0f, 1.0f, 1.0f, 1.0f});
  u->set_dimmed(true);
  EXPECT_TRUE(body.requests.empty()) << "no body";
  EXPECT_EQ(u->refresh_skin(), nullptr);
  auto puppet = std::make_shared<recording_body_t>();
  // The local pointer keeps the body alive for the rest of the test.
  u->puppet_ref = puppet;
  EXPECT_EQ(u->refresh_skin(), nullptr);
  EXPECT_TRUE(body.requests.empty()) << "the form did not change";

  // A new form number at byte 4 is what makes the skin count as changed. The 7 at byte 8 becomes
  // the three digits of the path.
  PutWord(u->unitinf->bytes.data() + 4, 2);
  PutWord(u->unitinf->bytes.data() + 8, 7);
  PutFloat(u->unitinf->bytes.data() + 12, 2.0f);
  PutFloat(u->unitinf->bytes.data() + 16, 4.0f);
  PutFloat(u->unitinf->bytes.data() + 24, 0.5f);
  u->refresh_skin();
  ASSERT_EQ(body.requests.size(), 1u);
  const kb::skin_request_t& skin = body.requests[0].skin;
  EXPECT_EQ(skin.path, "unit\\ch007");
  EXPECT_EQ(skin.body_scale, 8.0f);
  EXPECT_EQ(skin.height_scale, 4.0f);
  EXPECT_EQ(skin.inverse_scale, 0.25f);
  EXPECT_EQ(u->skin_form, 2);

  u->set_dimmed(true);
  u->set_dimmed(false);
  // One skin request, then two for each change of dimming: first the passive animation, then the
  // lightness. Dimming sets 2/3 and the basic animation, and undoing it sends empty names and 1.
  ASSERT_EQ(body.requests.size(), 5u);
  EXPECT_EQ(body.requests[1].anime, (kb::passive_anime_t{"basic", "basic"}));
  EXPECT_EQ(body.requests[2].lightness, 2.0f / 3.0f);
  EXPECT_EQ(body.requests[3].anime, (kb::passive_anime_t{"", ""}));
  EXPECT_EQ(body.requests[4].lightness, 1.0f);
}

}  // namespace
