// Battle units from their factories: creation of player and computer units,
// the script's individual values, the body, leaving and returning,
// withdrawal and defeat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <string>

#include "battle/system/battle_state.h"
#include "battle/system/helpers.h"
#include "battle/system/unit.h"
#include "battle/system/unit_body.h"
#include "battle/system/unit_drawers.h"
#include "battle/system/unit_factory.h"
#include "engine/Skin.h"
#include "foundation/Random.h"
#include "script/ScriptRunner.h"
#include "tests/battle/system/RecordingBody.h"
#include "tests/battle/system/RunnersTestSupport.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/UnitRecords.h"

namespace {

namespace kb = kestrin::battle;
using testkit::PutRecordWord;

// Copies the bits with memcpy, since reading a float through an integer pointer would be undefined
// behaviour.
void PutRecordFloat(uint8_t* p, float f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  PutRecordWord(p, w);
}

constexpr int32_t kHeld = 30;  // an ability kind held for good

class life_tables_t : public testkit::AbilityTables {
 public:
  std::optional<kb::name_entry_t> name_entry(int32_t id) override {
    auto it = names.find(id);
    return it == names.end() ? std::nullopt : std::optional<kb::name_entry_t>(it->second);
  }
  // Notes which effect was asked for and answers that there is none, so a test can check the
  // request without an effect having to play.
  const kb::effect_record_t* effect_record(int32_t effect, int32_t variant) override {
    effects_asked.push_back({effect, variant});
    return nullptr;
  }
  std::map<int32_t, kb::name_entry_t> names;
  std::vector<std::pair<int32_t, int32_t>> effects_asked;
  // Word 0 of an ability record is its id and word 2 its kind. Unless told otherwise the ability
  // is of the held kind, which is what the trait tests need.
  void Add(int32_t id, int32_t kind = kHeld) {
    kb::ability_record_t r;
    r.words[0] = static_cast<uint32_t>(id);
    r.words[2] = static_cast<uint32_t>(kind);
    abilities[id] = r;
  }
};

/// Services whose bodies cannot be loaded.
class failing_body_services_t : public battle_test::recording_body_services_t {
 public:
  // Throws from inside body creation, to show that the factory lets the exception through
  // unchanged. The services below return null instead, and there the factory has to raise the
  // error itself.
  std::shared_ptr<kb::puppet_t> make_body(kb::unit_t&, const kb::skin_request_t&) override {
    throw kestrin::initialize_error("kestrin::CSkinActor");
  }
};

/// Services that answer with no body at all.
class bodiless_services_t : public battle_test::recording_body_services_t {
 public:
  std::shared_ptr<kb::puppet_t> make_body(kb::unit_t&, const kb::skin_request_t&) override { return nullptr; }
};

/// Services that keep the drawers they make.
class drawer_services_t : public battle_test::recording_body_services_t {
 public:
  // An empty type is enough here: the tests look at whether a drawer is still alive and how often
  // one was detached, not at what it draws.
  struct drawer_t : kestrin::virtual_t {};
  std::shared_ptr<kestrin::virtual_t> make_group_drawer(kb::unit_t&) override { return std::make_shared<drawer_t>(); }
  std::shared_ptr<kestrin::virtual_t> make_aura_drawer(kb::unit_t&) override { return std::make_shared<drawer_t>(); }
  void detach_drawer(kestrin::virtual_t&) override { ++detached; }
  int detached = 0;
};

class UnitLifeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random generator is global, so its state is saved here and put back in TearDown. The
    // fixed seed makes the draws repeatable.
    saved_ = GlobalRandom();
    GlobalRandom() = Random{11, 22, 33, 44};
    kb::set_tables(&tables_);
    // Empty ratio and equipment lists keep the numbers in these tests free of any outside data.
    // TearDown resets both tables by name, so later tests do not inherit the empty ones.
    kb::ratio_table().replace({});
    kb::equip_table().replace({});
    battle_test::recording_body_services().requests.clear();
    for (int32_t id : {957, 982, 976, 977, 983, 981, 984, 500, 501}) tables_.Add(id);
    tables_.Skill(40, 1);
    tables_.Skill(41, 2, 0x108);
    tables_.Skill(42, 2);
  }
  void TearDown() override {
    // Tests install services that are local variables, already destroyed by now, so the global
    // pointer must be dropped before anything uses it again.
    kb::set_unit_body_services(nullptr);
    kb::set_tables(nullptr);
    kb::ratio_table().reset("btlRatio");
    kb::equip_table().reset("btlEquip");
    GlobalRandom() = saved_;
    if (GetScriptRunner()) ReleaseScriptRunner();
  }

  /// A race record with life 20 and spirit 6 at every level, moves 4, 2, 1.
  static kestrin::raceinf_t Race(int32_t race, int32_t form) {
    kestrin::raceinf_t r = testkit::RaceInf(race, form, 1);
    r.bytes[16] = 4;
    r.bytes[18] = 2;
    r.bytes[20] = 1;
    const float base[4] = {20.0f, 6.0f, 3.0f, 2.0f};
    for (int k = 0; k < 4; ++k) PutRecordFloat(r.bytes.data() + 24 + 4 * k, base[k]);
    return r;
  }
  /// A unit record drawn as "unit\ch<image>" at scale 1.
  static kestrin::unitinf_t Unit(int32_t race, int32_t form, uint32_t flags, int32_t a, int32_t b,
                                 const std::vector<kestrin::skill_entry_t>& skills = {}) {
    kestrin::unitinf_t u = testkit::UnitInf(race, form, flags, a, b, skills);
    PutRecordWord(u.bytes.data() + 8, 7);
    PutRecordFloat(u.bytes.data() + 12, 1.0f);
    PutRecordFloat(u.bytes.data() + 16, 1.0f);
    PutRecordFloat(u.bytes.data() + 24, 1.0f);
    return u;
  }
  kb::unit_params_t Npc(uint32_t command_flags, int32_t a = 957, int32_t b = 982) {
    kb::unit_params_t p;
    p.battle = &battle_;
    p.group = 2;
    p.race = 9;
    p.raceinf = Race(9, 0);
    // The third number of each skill entry is its value. The defeat test depends on the order 0,
    // 5, 1: searched from the end, 42 with value 1 is passed over and 41 with value 5 is taken.
    p.unitinf = Unit(9, 0, 0, a, b, {{40, 1, 0}, {41, 3, 5}, {42, 9, 1}});
    p.cell = {3, 4};
    p.facing = 1;
    p.command_id = 70;
    p.command_flags = command_flags;
    p.command_level = 6;
    return p;
  }
  kb::unit_params_t Pc() {
    kb::unit_params_t p;
    p.battle = &battle_;
    p.group = 0;
    p.race = 2;
    p.raceinf = Race(2, 0);
    p.unitinf = Unit(2, 0, 0, 500, 0, {{40, 1, 0}});
    // The data is built from the same unit record as the unit. A test that puts another record
    // into the parameters has to rebuild the data too, as the withdrawal tests do.
    p.data = std::make_shared<kestrin::unit_data_t>(nullptr, 2, 2, 0, p.raceinf, *p.unitinf);
    // Differs from the default level of 1, so a test can tell that the unit took its level from
    // the data.
    p.data->level = 4;
    p.command_id = 5;
    return p;
  }
  // A failed ASSERT returns from this helper only, not from the test that called it, so the test
  // body runs on with the failure recorded.
  void Script(const std::string& chunk) {
    ASSERT_TRUE(CreateScriptHost());
    ASSERT_TRUE(GetScriptRunner()->host.RunBuffer(chunk.data(), chunk.size(), "t"));
  }
  static std::vector<int32_t> TraitIds(const kb::unit_t& u) {
    std::vector<int32_t> ids;
    for (const kb::trait_t& t : u.traits) ids.push_back(t.record.id());
    return ids;
  }

  Random saved_;
  life_tables_t tables_;
  kb::battle_state_t battle_;
};

// ---- creation ----

TEST_F(UnitLifeTest, Bit17TakesBothTraitSetsAndNoIndividualValues) {
  // The function raises an error on purpose. Had creation called it, the log would name
  // GetIndividualParam, so the search of the log at the end proves that it was left alone.
  Script("function GetIndividualParam() error('must not be called') end");
  testkit::ResetLog();
  // Keeps a copy of the generator as it was. If creation had drawn even once, the next words of
  // the two would no longer match.
  const Random before = GlobalRandom();
  auto u = kb::make_npc_unit(Npc(kb::command_flag_17 | kb::command_flag_16));
  EXPECT_EQ(TraitIds(*u), (std::vector<int32_t>{957, 982}));
  EXPECT_TRUE(u->has_condition(957) && u->has_condition(982));
  EXPECT_EQ(u->individual(), (std::array<float, 4>{}));
  EXPECT_EQ(u->bias(), (std::array<float, 4>{}));
  EXPECT_TRUE(u->is_stage_flag_17() && u->is_stage_flag_16() && u->large_model());
  EXPECT_TRUE(u->conditions.halve);
  EXPECT_EQ(GlobalRandom().Next(), Random(before).Next()) << "no draw was taken";
  EXPECT_EQ(testkit::LogText().find("GetIndividualParam"), std::string::npos);
}

TEST_F(UnitLifeTest, ComputerUnitTakesScriptValuesAndOneBiasDraw) {
  Script("function GetIndividualParam() return {0.5, 1.5, 2.5, 3.5} end");
  Random expected = GlobalRandom();
  // Draws from a copy taken before creation, so this is the same word the factory will see. Its
  // two lowest bits pick the stat that gets a bias of 1: a word ending in binary 10, for example,
  // gives index 2.
  const uint32_t word = expected.Next();
  auto u = kb::make_npc_unit(Npc(kb::command_flag_0, 957, 0));
  EXPECT_EQ(u->individual(), (std::array<float, 4>{0.5f, 1.5f, 2.5f, 3.5f}));
  std::array<float, 4> bias{};
  bias[word & 3u] = 1.0f;
  EXPECT_EQ(u->bias(), bias);
  EXPECT_TRUE(u->stage_flag_0);
  // The fields of creation.
  EXPECT_EQ(u->id, 70);
  EXPECT_EQ(u->level, 6);
  EXPECT_EQ(u->base_level, 6);
  EXPECT_EQ(u->effective_level, 6);
  EXPECT_EQ(u->cell, (kestrin::field::grid_2{3, 4}));
  EXPECT_EQ(u->facing, 1);
  EXPECT_EQ(u->life, u->max_life);
  EXPECT_GT(u->max_life, 0.0f);
  // All three skill entries become actions, also skill 42, whose middle number 9 is above the
  // unit's level of 6.
  EXPECT_EQ(u->actions.size(), 3u);
  EXPECT_TRUE(u->has_kind8_skill);
  ASSERT_TRUE(u->body);
  EXPECT_EQ(battle_.units.size(), 1u);
  EXPECT_EQ(battle_.units[0], u);
  ASSERT_FALSE(battle_test::recording_body_services().requests.empty());
  // The group drawer is the last thing requested, after the body, so the newest request is the
  // drawer's.
  const battle_test::body_request_t& made = battle_test::recording_body_services().requests.back();
  EXPECT_EQ(made.kind, battle_test::body_request_t::kind_t::group_drawer);
}

TEST_F(UnitLifeTest, TraitSetByPreference) {
  struct case_t {
    int32_t a, b, prefer_957, prefer_982;
    int32_t expected;
  };
  // A positive preference picks its trait where the record offers it, and a negative one rules it
  // out. So 957 on both sides with -1 leaves the unit without a trait, and in the fourth row the
  // wish for 957 has no effect because only 982 is on offer.
  const case_t cases[] = {
      {957, 982, 1, 0, 957},   {957, 982, -1, 0, 982},  {957, 957, -1, 0, 0},
      {500, 982, 1, 1, 982},   {500, 982, 0, -1, 500},  {500, 957, 0, 1, 957 /*982 absent: random, A first*/},
  };
  Script("function GetIndividualParam() return {1, 2, 3, 4} end");
  for (const case_t& c : cases) {
    kb::unit_params_t p = Npc(0, c.a, c.b);
    p.prefer_957 = c.prefer_957;
    p.prefer_982 = c.prefer_982;
    // The wish for 982 finds no 982 in this record, so the preferences decide nothing. The
    // prefer-A bit then settles the choice without chance, which gives 500; this case is checked
    // here and skips the common check below.
    if (c.a == 500 && c.b == 957) {
      // Undecided: the record's flag bit 15 prefers A.
      PutRecordWord(p.unitinf->bytes.data() + kestrin::unit_fields::flags_at, kestrin::unit_fields::prefer_a_flag);
      p.prefer_957 = 0;
      battle_.units.clear();
      auto u = kb::make_npc_unit(p);
      EXPECT_EQ(TraitIds(*u), (std::vector<int32_t>{500}));
      continue;
    }
    battle_.units.clear();
    auto u = kb::make_npc_unit(p);
    const std::vector<int32_t> expected = c.expected ? std::vector<int32_t>{c.expected} : std::vector<int32_t>{};
    EXPECT_EQ(TraitIds(*u), expected) << c.a << "," << c.b << " prefs " << c.prefer_957 << "," << c.prefer_982;
  }
}

TEST_F(UnitLifeTest, CensusTraitsCountAsUsedFromTheStart) {
  Script("function GetIndividualParam() return {1, 2, 3, 4} end");
  // Flag 17 gives the unit both traits, so one creation can show the difference: 976 starts out as
  // used, 957 does not.
  kb::unit_params_t p = Npc(kb::command_flag_17, 976, 957);
  auto u = kb::make_npc_unit(p);
  ASSERT_EQ(u->traits.size(), 2u);
  EXPECT_TRUE(u->traits[0].used) << "976";
  EXPECT_FALSE(u->traits[1].used) << "957";
  EXPECT_TRUE(u->traits_pending);
}

TEST_F(UnitLifeTest, BadIndividualAnswersLogAndStillMakeTheUnit) {
  struct case_t {
    const char* script;
    std::array<float, 4> values;
    const char* line;
  };
  // A table of the wrong size is still used, with a warning: {7, 8} is filled up with zeros and
  // six values are cut to the first four. The last three rows give all zeros, one for a number
  // instead of a table, one for a script error and one for a function that was never defined.
  const case_t cases[] = {
      {"function GetIndividualParam() return {7, 8} end", {7, 8, 0, 0},
       "warning: GetIndividualParam's return value is a table (with 4 piece). \r"},
      {"function GetIndividualParam() return {1, 2, 3, 4, 5, 6} end", {1, 2, 3, 4},
       "warning: GetIndividualParam's return value is a table (with 4 piece). \r"},
      {"function GetIndividualParam() return 3 end", {}, "error: GetIndividualParam must return a table.\r"},
      {"function GetIndividualParam() error('no values') end", {}, "error: GetIndividualParam "},
      {"x = 1", {}, "error: GetIndividualParam "},
  };
  for (const case_t& c : cases) {
    Script(c.script);
    lua_State* L = GetScriptRunner()->host.state;
    // The factory calls into this Lua state, and each failure path has to pop what it pushed. A
    // value left behind would make the stack grow with every unit created.
    const int top = lua_gettop(L);
    testkit::ResetLog();
    battle_.units.clear();
    auto u = kb::make_npc_unit(Npc(0));
    EXPECT_EQ(u->individual(), c.values) << c.script;
    EXPECT_NE(testkit::LogText().find(c.line), std::string::npos) << c.script << "\n" << testkit::LogText();
    EXPECT_EQ(lua_gettop(L), top) << "the stack as found";
    EXPECT_EQ(battle_.units.size(), 1u);
    // The next case needs a new host, as a function defined by this chunk would otherwise still be
    // there when "x = 1" is run. After the last case it also leaves no script state for the check
    // below the loop.
    ReleaseScriptRunner();
  }
  testkit::ResetLog();
  auto u = kb::make_npc_unit(Npc(0));  // no script state at all
  EXPECT_EQ(u->individual(), (std::array<float, 4>{}));
}

TEST_F(UnitLifeTest, PlayerUnitFromItsUnitData) {
  kb::unit_params_t p = Pc();
  // Set beforehand to show that creating the unit clears it, so a later preview computes its
  // values again.
  p.data->stats_valid = true;
  auto u = kb::make_pc_unit(p);
  EXPECT_FALSE(p.data->stats_valid);
  EXPECT_EQ(u->level, 4);
  EXPECT_EQ(u->effective_level, 4);
  EXPECT_EQ(TraitIds(*u), (std::vector<int32_t>{500}));
  EXPECT_TRUE(u->has_condition(500));
  EXPECT_EQ(u->actions.size(), 1u);
  EXPECT_EQ(u->earliest_turn.second, -1);
  EXPECT_EQ(u->id, 5);
  EXPECT_EQ(u->life, u->max_life);
  EXPECT_EQ(u->placed_stats[0], u->max_life);
  // Individual values belong to computer units; for a player unit they stay at zero.
  EXPECT_EQ(u->individual(), (std::array<float, 4>{}));
  EXPECT_EQ(u->leave_effect(), 102);
  EXPECT_EQ(battle_.units.size(), 1u);
}

TEST_F(UnitLifeTest, ALookThatFailsIsNotStoredAndNamesItsClass) {
  // The first service throws its own message and the second returns no body. In both cases the
  // unit must not be stored, so the battle's list has to be empty afterwards.
  failing_body_services_t failing;
  kb::set_unit_body_services(&failing);
  try {
    kb::make_pc_unit(Pc());
    ADD_FAILURE() << "made";
  } catch (const kestrin::initialize_error& e) {
    EXPECT_STREQ(e.what(), "kestrin::CSkinActor") << "the body's own message passes";
  }
  EXPECT_TRUE(battle_.units.empty());
  bodiless_services_t bodiless;
  kb::set_unit_body_services(&bodiless);
  try {
    kb::make_pc_unit(Pc());
    ADD_FAILURE() << "made";
  } catch (const kestrin::initialize_error& e) {
    // With a null body there is no message to pass on, so the factory writes one that names the
    // class being made, pc_unit_t here and npc_unit_t below.
    EXPECT_NE(std::string(e.what()).find("pc_unit_t"), std::string::npos) << e.what();
  }
  try {
    kb::make_npc_unit(Npc(kb::command_flag_17));
    ADD_FAILURE() << "made";
  } catch (const kestrin::initialize_error& e) {
    EXPECT_NE(std::string(e.what()).find("npc_unit_t"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(battle_.units.empty());
}

TEST_F(UnitLifeTest, BodyScalesAndElevation) {
  struct case_t {
    float scale, hover;
    uint32_t flags;
    float inverse, elevation;
    bool logs;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The body keeps 1 / scale, so 2.0 gives 0.5. A scale of 0 or NaN has no usable inverse and
  // becomes 1 with a log line, while a NaN hover height becomes 0 without one.
  const case_t cases[] = {
      {2.0f, 0.0f, 0, 0.5f, 0.0f, false},
      {0.0f, 0.0f, 0, 1.0f, 0.0f, true},
      {nan, 0.0f, 0, 1.0f, 0.0f, true},
      {1.0f, 1.5f, 0, 1.0f, 1.5f, false},
      {1.0f, nan, 0, 1.0f, 0.0f, false},
      {1.0f, 0.0f, 1u << 3, 1.0f, 0.0f, false},
  };
  for (const case_t& c : cases) {
    kb::unit_params_t p = Npc(kb::command_flag_17);
    PutRecordFloat(p.unitinf->bytes.data() + 16, c.scale);
    PutRecordFloat(p.unitinf->bytes.data() + 40, c.hover);
    PutRecordWord(p.unitinf->bytes.data() + kestrin::unit_fields::flags_at, c.flags);
    testkit::ResetLog();
    auto u = kb::make_npc_unit(p);
    ASSERT_TRUE(u->body);
    EXPECT_EQ(u->body->inverse_scale, c.inverse) << c.scale;
    EXPECT_EQ(u->body->elevation, c.elevation) << c.hover;
    EXPECT_EQ(testkit::LogText().find("body scale") != std::string::npos, c.logs) << c.scale;
  }
  const battle_test::body_request_t& made = battle_test::recording_body_services().requests.back();
  EXPECT_EQ(made.kind, battle_test::body_request_t::kind_t::group_drawer);
  const auto& all = battle_test::recording_body_services().requests;
  // Searched from the newest end, because the drawer was requested after the body. The path comes
  // from the image number 7 in the unit record, padded to three digits.
  auto body = std::find_if(all.rbegin(), all.rend(), [](const battle_test::body_request_t& r) {
    return r.kind == battle_test::body_request_t::kind_t::body;
  });
  ASSERT_NE(body, all.rend());
  EXPECT_EQ(body->skin.path, "unit\\ch007");
}

// ---- leaving and returning ----

TEST_F(UnitLifeTest, SetAwayTwiceRemovesOnceAndReturningComesBackAtOne) {
  drawer_services_t drawers;
  kb::set_unit_body_services(&drawers);
  battle_.player_turn = 3;
  auto u = kb::make_pc_unit(Pc());
  EXPECT_FALSE(u->group_drawer.expired());
  // Asking for the state the unit is already in does nothing. The same goes for the second
  // set_away(true): one entry in away, one retired body and one detached drawer show that the
  // first call alone did the work.
  u->set_away(false);  // already on the field
  EXPECT_EQ(battle_.units.size(), 1u);
  u->set_away(true);
  u->set_away(true);
  EXPECT_TRUE(battle_.units.empty());
  EXPECT_EQ(battle_.away.size(), 1u);
  // On leaving, the unit lets go of its body and the battle keeps it in retired_bodies. Coming
  // back makes a new body and a new group drawer.
  EXPECT_EQ(battle_.retired_bodies.size(), 1u);
  EXPECT_FALSE(u->body);
  EXPECT_TRUE(u->group_drawer.expired());
  EXPECT_EQ(drawers.detached, 1);
  EXPECT_EQ(u->leave_turn, 3u);

  // A unit that left with no life must not return with none, so set_away(false) raises it to 1.
  // The turn of the return is read from player_turn at that moment.
  u->life = 0.0f;
  battle_.player_turn = 5;
  u->set_away(false);
  EXPECT_EQ(u->life, 1.0f);
  EXPECT_EQ(u->appear_turn, 5u);
  EXPECT_TRUE(u->body);
  EXPECT_EQ(battle_.units.size(), 1u);
  EXPECT_TRUE(battle_.away.empty());
  EXPECT_FALSE(u->group_drawer.expired());
}

TEST_F(UnitLifeTest, WithdrawWithoutABodyLeavesAtOnce) {
  auto u = kb::make_pc_unit(Pc());
  // Without a body there is nothing to fade, so withdraw goes straight to leaving, and no body is
  // added to the retired ones.
  u->body.reset();
  u->withdraw(true, true);
  EXPECT_TRUE(u->away);
  EXPECT_TRUE(battle_.units.empty());
  EXPECT_TRUE(battle_.retired_bodies.empty());
}

TEST_F(UnitLifeTest, WithdrawFadesTheBodyThenLeaves) {
  tables_.Add(984);
  kb::unit_params_t p = Pc();
  p.unitinf = Unit(2, 0, 0, 984, 0);
  p.data = std::make_shared<kestrin::unit_data_t>(nullptr, 2, 2, 0, p.raceinf, *p.unitinf);
  auto u = kb::make_pc_unit(p);
  ASSERT_TRUE(u->has_condition(984));
  u->life = 3.0f;
  // The unit drops its own pointer when it leaves, so the test holds on to the body to read its
  // alpha afterwards and to find it again among the retired ones.
  std::shared_ptr<kb::puppet_t> body = u->body;
  u->withdraw(false, false);
  EXPECT_EQ(body->alpha, 0.0f);
  EXPECT_TRUE(u->away);
  // Trait 984 brings the life from 3 back to the maximum as the unit leaves.
  EXPECT_EQ(u->life, u->max_life) << "healed on leaving";
  ASSERT_EQ(battle_.retired_bodies.size(), 1u);
  EXPECT_EQ(battle_.retired_bodies[0], body);
}

TEST_F(UnitLifeTest, WithdrawFollowsWithTheCameraAsksForTheLeaveEffectAndShowsTheHealing) {
  tables_.Add(984);
  // The third text of entry 981 is the popup's format, and the unit's name from entry 2020 goes in
  // at %s, which gives "Ria healed".
  tables_.names[981] = {"", "", "%s healed"};
  tables_.names[2020] = {"Ria"};
  kb::unit_params_t p = Pc();
  p.unitinf = Unit(2, 0, 0, 984, 0);
  p.data = std::make_shared<kestrin::unit_data_t>(nullptr, 2, 2, 0, p.raceinf, *p.unitinf);
  auto u = kb::make_pc_unit(p);
  u->life = 3.0f;
  // Creation has already made requests for the body and drawer. They are cleared so that the list
  // starts with what withdraw asks for, first the camera and then the popup.
  battle_test::recording_body_services().requests.clear();
  u->withdraw(true, true);
  EXPECT_EQ(tables_.effects_asked, (std::vector<std::pair<int32_t, int32_t>>{{102, 0}})) << "a player unit's";
  std::vector<battle_test::body_request_t::kind_t> kinds;
  std::string popup;
  for (const battle_test::body_request_t& r : battle_test::recording_body_services().requests) {
    kinds.push_back(r.kind);
    if (r.kind == battle_test::body_request_t::kind_t::popup) popup = r.text;
  }
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds[0], battle_test::body_request_t::kind_t::camera);
  EXPECT_EQ(kinds[1], battle_test::body_request_t::kind_t::popup);
  EXPECT_EQ(popup, "Ria healed");
  EXPECT_TRUE(u->away);

  // At full life nothing is gained: no popup; without the flags no camera and no effect.
  auto full = kb::make_pc_unit(p);
  battle_test::recording_body_services().requests.clear();
  tables_.effects_asked.clear();
  full->withdraw(false, false);
  for (const battle_test::body_request_t& r : battle_test::recording_body_services().requests) {
    EXPECT_NE(r.kind, battle_test::body_request_t::kind_t::popup);
    EXPECT_NE(r.kind, battle_test::body_request_t::kind_t::camera);
  }
  EXPECT_TRUE(tables_.effects_asked.empty());
}

TEST_F(UnitLifeTest, TurnsUntilReturn) {
  struct case_t {
    int32_t return_turn;
    std::optional<float> config25;
    int32_t turn;
    int32_t expected;
  };
  // The wait is the return turn plus the whole part of config entry 25, or 1 if absent, minus the
  // current turn: 5 + 1 - 4 = 2, and with 3.7 it is 5 + 3 - 4 = 4. An overdue unit gets a negative
  // number, 2 + 1 - 6 = -3, and return turn 0 gives 0.
  const case_t cases[] = {{0, std::nullopt, 4, 0}, {5, std::nullopt, 4, 2}, {5, 3.7f, 4, 4}, {2, std::nullopt, 6, -3}};
  for (const case_t& c : cases) {
    // Erased for each row, or the value set by the third would still count in the fourth.
    tables_.config.erase(25);
    if (c.config25) tables_.config[25] = *c.config25;
    battle_.player_turn = c.turn;
    kb::pc_unit_t u;
    u.set_group(0);
    u.set_system(&battle_);
    u.earliest_turn = {c.return_turn, 0};
    EXPECT_EQ(u.turns_until_return(), c.expected) << c.return_turn << " at " << c.turn;
  }
  kb::npc_unit_t npc;
  EXPECT_EQ(npc.turns_until_return(), 0);
}

// Without a root the side playing is taken as the unit's own; the roots' sides are read in the
// turn-cycle tests.
TEST_F(UnitLifeTest, ReturnDueWithoutARootCountsFromTheUnitsOwnSide) {
  struct case_t {
    int32_t side;
    int32_t turn;
    bool due;
  };
  // Return turn 5.
  const case_t cases[] = {{0, 5, false}, {0, 6, true}, {2, 5, false}, {2, 6, true}, {-1, 6, true}};
  for (const case_t& c : cases) {
    battle_.player_turn = c.turn;
    // The unit is built without its factory, so its group and battle have to be set by hand before
    // it can answer questions about turns.
    kb::pc_unit_t u;
    u.set_group(0);
    u.set_system(&battle_);
    // The pair is the return turn and the side. Turn 5 itself is not yet late enough and turn 6
    // is; side -1, the value a new player unit starts with, is due at turn 6 too.
    u.earliest_turn = {5, c.side};
    EXPECT_EQ(u.return_due(), c.due) << c.side << " turn " << c.turn;
  }
}

// ---- defeat ----

TEST_F(UnitLifeTest, DefeatRecordAndASecondDefeatBooksNothing) {
  Script("function GetIndividualParam() return {1, 2, 3, 4} end");
  drawer_services_t drawers;
  kb::set_unit_body_services(&drawers);
  auto u = kb::make_npc_unit(Npc(0, 957, 0));
  u->life = 7.0f;
  u->spirit = -1.0f;
  const std::array<float, 4> bias = u->bias();
  u->defeat(1, nullptr, nullptr);
  EXPECT_EQ(u->life, 0.0f);
  EXPECT_TRUE(u->defeat_scored);
  EXPECT_FALSE(u->standing);
  EXPECT_TRUE(battle_.units.empty());
  ASSERT_EQ(battle_.defeated.size(), 1u);
  // Checked before the lookup below, because operator[] would quietly add an empty record for a
  // missing key. The key is the unit's command id, 70.
  ASSERT_EQ(battle_.defeat_records.count(70), 1u);
  const kb::defeat_record_t& r = battle_.defeat_records[70];
  EXPECT_EQ(r.race, 9);
  EXPECT_EQ(r.level, 6);
  EXPECT_EQ(r.skill, 41) << "the last entry valued above 1 from the end";
  EXPECT_EQ(r.skill_value, 5);
  EXPECT_EQ(r.trait, 957);
  EXPECT_EQ(r.individual, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(r.bias, bias);
  // The record holds the life from before the defeat, 7, while the unit itself is already at 0. It
  // therefore has to be filled in before the life is cleared.
  EXPECT_EQ(r.life, 7.0f);
  EXPECT_EQ(r.max_life, u->max_life);
  EXPECT_EQ(r.spirit, -1.0f);
  EXPECT_EQ(r.max_spirit, 0.0f);
  EXPECT_EQ(drawers.detached, 1);

  // The second defeat clears the life again but must not write a new record: the stored life stays
  // 7 rather than 4, and the defeated list keeps its one entry.
  u->life = 4.0f;
  u->defeat(1, nullptr, nullptr);
  EXPECT_EQ(u->life, 0.0f);
  EXPECT_EQ(battle_.defeated.size(), 1u);
  EXPECT_EQ(battle_.defeat_records[70].life, 7.0f);
}

TEST_F(UnitLifeTest, SilentDefeatLeavesNoRecord) {
  auto u = kb::make_npc_unit(Npc(kb::command_flag_17));
  // With 4 as the first argument, unlike the 1 used above, the unit is taken off the field but
  // nothing is scored or recorded.
  u->defeat(4, nullptr, nullptr);
  EXPECT_TRUE(battle_.units.empty());
  EXPECT_TRUE(battle_.defeated.empty());
  EXPECT_TRUE(battle_.defeat_records.empty());
  EXPECT_FALSE(u->defeat_scored);
}

TEST_F(UnitLifeTest, PlayerDefeatGoesAway) {
  auto u = kb::make_pc_unit(Pc());
  // A defeated player unit moves to the away list, from which it may return, and gets no defeat
  // record.
  u->defeat(1, nullptr, nullptr);
  EXPECT_EQ(u->life, 0.0f);
  EXPECT_TRUE(u->away);
  EXPECT_EQ(battle_.away.size(), 1u);
  EXPECT_TRUE(battle_.defeat_records.empty());
}

TEST_F(UnitLifeTest, UnitsOutliveTheirBattle) {
  // A unit released after its battle touches nothing of it: the battle's memory, filled with a
  // pattern once the battle is gone, keeps the pattern while the units go, and the party member's
  // data comes back to the form it had.
  alignas(kb::battle_state_t) static unsigned char storage[sizeof(kb::battle_state_t)];
  auto* battle = new (storage) kb::battle_state_t();
  kb::unit_params_t p = Npc(kb::command_flag_17);
  p.battle = battle;
  auto npc = kb::make_npc_unit(p);
  kb::unit_params_t q = Pc();
  q.battle = battle;
  auto pc = kb::make_pc_unit(q);
  ASSERT_TRUE(npc && pc);
  // Moved rather than copied, so q no longer shares the data. Once the unit is gone this pointer
  // must be the sole owner, which the use count of 1 checks at the end.
  const std::shared_ptr<kestrin::unit_data_t> data = std::move(q.data);
  ASSERT_EQ(data->form, pc->initial_form);
  battle->units.clear();
  battle->~battle_state_t();
  // The destructor was called by hand and the memory is static, so it still exists and may be
  // filled and read. Any later write by a unit shows up as a byte other than 0xA5.
  std::memset(storage, 0xA5, sizeof storage);
  npc.reset();
  pc.reset();
  EXPECT_TRUE(std::all_of(std::begin(storage), std::end(storage), [](unsigned char b) { return b == 0xA5; }))
      << "a released unit wrote into the battle it outlived";
  EXPECT_EQ(data.use_count(), 1) << "the unit let go of its data";
  EXPECT_EQ(data->form, 0);
}

TEST(StageErrorTest, FormatsIntArguments) {
  EXPECT_STREQ(kb::make_error("map path not found. map:%d", 12).what(), "map path not found. map:12");
  EXPECT_STREQ(kb::make_error("no unit. race:%d form:%d", 3, -1).what(), "no unit. race:3 form:-1");
}

}  // namespace

namespace {

// ---- drawers ----

TEST_F(UnitLifeTest, KeepersExpireTheFrameAfterTheirUnitLeft) {
  kb::unit_params_t p = Pc();
  // Bit 14 of the record's flags asks for the aura drawer. It must be set before the unit is made,
  // because the factory creates the drawers.
  PutRecordWord(p.unitinf->bytes.data() + kestrin::unit_fields::flags_at, 1u << 14);
  auto u = kb::make_pc_unit(p);
  u->conditions.add(kb::source_action, {[] {
                      kb::ability_record_t r;
                      r.words[0] = 3;
                      r.words[2] = 3;
                      return r;
                    }()});
  ASSERT_FALSE(u->group_drawer.expired());
  ASSERT_FALSE(u->aura_drawer.expired());
  ASSERT_FALSE(u->condition_drawer.expired());
  const size_t runners = battle_.runners.size();
  EXPECT_EQ(runners, 3u);
  // Holds the drawer itself, so that it can still be questioned after the unit has let go of it.
  auto aura = std::dynamic_pointer_cast<kb::auto_unit_watcher_drawer_t>(u->aura_drawer.lock());
  ASSERT_TRUE(aura);
  tick_runners(battle_, 0.1);
  EXPECT_EQ(battle_.runners.size(), 3u) << "kept while the unit is on the field";
  u->set_away(true);
  // The variable aura still keeps its drawer alive here, so the unit's weak pointer can only read
  // as expired because leaving the field cleared it.
  EXPECT_TRUE(u->aura_drawer.expired() && u->group_drawer.expired() && u->condition_drawer.expired());
  EXPECT_TRUE(aura->expired());
  aura.reset();
  // The runners find out on this tick that their drawers have expired, and are then taken off the
  // list.
  tick_runners(battle_, 0.1);
  EXPECT_TRUE(battle_.runners.empty());
}

TEST_F(UnitLifeTest, WatchersNeverKeepTheirUnit) {
  auto unit = std::make_shared<kb::npc_unit_t>();
  auto keeper = kb::make_unit_keeper(std::make_shared<kb::unit_watcher_drawer_t>(&battle_, unit));
  EXPECT_FALSE(keeper->expired());
  // This was the only strong reference. The keeper and its drawer just watch the unit, so it is
  // destroyed here and the keeper expires. A keeper made without a drawer counts as expired from
  // the start.
  unit.reset();
  EXPECT_TRUE(keeper->expired());
  EXPECT_TRUE(kb::make_unit_keeper(nullptr)->expired());
}

}  // namespace

namespace {

TEST_F(UnitLifeTest, BodyCellAndTheUnitOnACell) {
  // The grid is global and TearDown does not restore it, so the last line does. The checks in
  // between are all EXPECT, which carry on after a failure, so that line is still reached.
  const kestrin::field::battle_grid_t saved = kestrin::field::battle_grid();
  kestrin::field::battle_grid() = {};
  kestrin::field::battle_grid().width = 10;
  kestrin::field::battle_grid().height = 10;
  kestrin::field::battle_grid().origin[0] = -20.0f;
  auto u = kb::make_npc_unit(Npc(kb::command_flag_17));
  EXPECT_EQ(kb::body_cell(u.get()), (kestrin::field::grid_2{3, 4}));
  EXPECT_EQ(kb::unit_at_cell(battle_, {3, 4}), u);
  EXPECT_EQ(kb::unit_at_cell(battle_, {4, 4}), nullptr);
  // The body stands 2 to the left of the origin at -20, less than a cell. Truncation would turn
  // that negative fraction into cell 0, inside the grid; the floor gives -1, which is outside.
  u->body->position.x = -22.0f;  // left of the grid: the floor, not the truncation
  EXPECT_EQ(kb::body_cell(u.get()).x, -1);
  const kestrin::field::grid_2 absent{kestrin::field::no_cell_x, kestrin::field::no_cell_x};
  EXPECT_EQ(kb::body_cell(nullptr), absent);
  u->body.reset();
  EXPECT_EQ(kb::body_cell(u.get()), absent);
  // The unit is still in the battle and its stored cell has not changed, yet it is no longer
  // found: the lookup goes by where the body stands.
  EXPECT_EQ(kb::unit_at_cell(battle_, {3, 4}), nullptr);
  kestrin::field::battle_grid() = saved;
}

TEST_F(UnitLifeTest, NameFromTheRecordOrTheUnknownText) {
  kb::npc_unit_t u;
  EXPECT_EQ(u.name(), "???") << "no record, no text table";
  // An empty record is enough to change the answer. The question marks stand for a missing record,
  // while a record whose name is not in the table gives an empty text.
  u.unitinf.emplace();
  EXPECT_EQ(u.name(), "") << "a record without a name entry names nothing";
}

}  // namespace

namespace {

TEST_F(UnitLifeTest, ARetiredPlayerUnitGivesItsDataBackItsFormOnly) {
  std::vector<kestrin::raceinf_t> races{Race(2, 0), Race(2, 1)};
  std::vector<kestrin::unitinf_t> units{Unit(2, 0, 0, 500, 0), Unit(2, 1, 0, 501, 0)};
  kestrin::sort_race_records(races);
  kestrin::sort_unit_records(units);
  kb::race_table().replace(races);
  kb::unit_table().replace(units);
  auto battle = std::make_unique<kb::battle_state_t>();
  kb::unit_params_t p = Pc();
  p.battle = battle.get();
  auto u = kb::make_pc_unit(p);
  // Changing the unit's form changes the shared unit data as well, which is why the data has to be
  // put back when the unit goes.
  ASSERT_TRUE(u->change_form(1));
  EXPECT_EQ(p.data->form, 1);
  battle->units.clear();
  battle.reset();  // the battle goes first, as when a queued event still holds the unit
  u.reset();
  EXPECT_EQ(p.data->form, 0);
  EXPECT_EQ(p.data->trait_set, 500);
  // Reset only after u is gone, because giving the data back to form 0 happens while the unit is
  // released. TearDown leaves these two tables alone, so the test has to do it.
  kb::race_table().reset("btlRace");
  kb::unit_table().reset("btlUnit");
}

}  // namespace

namespace {

TEST_F(UnitLifeTest, PlayerSummonedFlagFollowsTheSideScheme) {
  struct case_t {
    int32_t scheme;
    uint32_t flags;
    uint8_t expected;
  };
  // Scheme 1 sets the flag and scheme 3 clears it even for a monster record. Under scheme 2 the
  // record's monster flag decides.
  const case_t cases[] = {{1, 0, 1}, {2, 0, 0}, {2, kestrin::unit_fields::monster_flag, 1}, {3, kestrin::unit_fields::monster_flag, 0}};
  for (const case_t& c : cases) {
    battle_.side_scheme = c.scheme;
    battle_.units.clear();
    kb::unit_params_t p = Pc();
    // The caller's value is always the opposite of the expected one, so a factory that simply
    // passed it through would fail every row.
    p.group_flag = 1 - c.expected;  // the scheme decides, not the record's caller
    PutRecordWord(p.unitinf->bytes.data() + kestrin::unit_fields::flags_at, c.flags);
    EXPECT_EQ(kb::make_pc_unit(p)->group_flag, c.expected) << c.scheme << " " << c.flags;
  }
  // Scheme 2 needs the record to decide; with none there is no monster flag, and the answer is 0.
  EXPECT_EQ(kb::player_group_flag(2, std::nullopt), 0);
}

TEST_F(UnitLifeTest, CollisionOverTheUnitTable) {
  // Made without a battle, the collision object must still answer, and finds no unit on the cell.
  auto collision = kb::make_collision(nullptr);
  ASSERT_TRUE(collision);
  EXPECT_EQ(collision->unit_at({0, 0}), nullptr);
}

}  // namespace
