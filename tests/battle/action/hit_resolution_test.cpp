// Hits and the other action abilities on units made by hand, with tunables
// and records of the test's own and the action's generators seeded: the
// amount and its rounding, the special roll, watered-down and lethal blows,
// evasion, drain and counters; giving and taking conditions, restores,
// deaths and level changes.

#include "battle/action/hit_resolution.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/action/ability_kinds.h"
#include "battle/action/action_grid.h"
#include "battle/action/action_phase.h"
#include "battle/system/battle_record.h"
#include "battle/system/battle_seeds.h"
#include "battle/system/element.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "battle/system/voice_set.h"
#include "foundation/Random.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/UnitRecords.h"

namespace {

namespace kb = kestrin::battle;
using builder_t = kb::action_phase_t::builder_t;
using kestrin::field::grid_2;

// Runs the action abilities on hand-made units and checks life, spirit, conditions, popups,
// notices and the state left in the wave. A test puts records into the fixture's tables, makes
// units and gives them conditions, then calls Builder, Wave and one of the ability functions in
// that order. The builder collects popups, items and the actor's own state for one action, while
// notices and remaining requests gather in the phase, which outlives the builders of a test.
// Seeded generators and chances of 0 or 1 keep the results fixed.
uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }

class fixture_tables_t : public kb::tables_t {
 public:
  // A number missing from the map is reported as absent, not as 0, so a test sets just the
  // tunables it is about.
  std::optional<float> config_entry(int32_t i) override {
    auto it = config.find(i);
    if (it == config.end()) return std::nullopt;
    return it->second;
  }
  std::optional<kb::name_entry_t> name_entry(int32_t id) override {
    kb::name_entry_t e;
    // The name is built from the id, so a notice tells which ability caused it: "n968" is the
    // notice of condition 968.
    e.texts[0] = "n" + std::to_string(id);
    return e;
  }
  // Hands out pointers into the map. They stay valid when records are added, and assigning to an
  // existing id changes the record in place.
  const kb::ability_record_t* ability_record(int32_t id) override {
    auto it = abilities.find(id);
    return it == abilities.end() ? nullptr : &it->second;
  }
  const std::vector<kb::difficulty_record_t>& difficulty_records() override { return difficulties; }
  std::map<int32_t, float> config;
  std::map<int32_t, kb::ability_record_t> abilities;
  std::vector<kb::difficulty_record_t> difficulties;
};

// Word 0 is the id and word 2 the kind; the listed words are written last and could replace
// either. Floats are passed as their bit patterns through F, since the words are unsigned
// integers.
kb::ability_record_t Record(int32_t id, int32_t kind,
                            std::initializer_list<std::pair<int, uint32_t>> words = {}) {
  kb::ability_record_t r;
  r.words[0] = static_cast<uint32_t>(id);
  r.words[2] = static_cast<uint32_t>(kind);
  for (const auto& [i, w] : words) r.words[i] = w;
  return r;
}

// A hit ability: flags, base selector, factor, addend, special chance.
kb::ability_record_t Hit(uint32_t flags, int32_t selector, float factor, float addend, float chance = 0.0f) {
  // The special chance defaults to 0 and not to NaN: NaN would make the roll fall back on the
  // tunables, while 0 fails for certain, so the amounts in these tests stay plain.
  return Record(
      600, 63,
      {{3, flags}, {4, static_cast<uint32_t>(selector)}, {7, F(factor)}, {8, F(addend)}, {9, F(chance)}});
}

// A condition record: keys and values.
kb::ability_record_t Condition(int32_t id, int32_t kind, int32_t key_a = 0, float value_a = 0.0f,
                               float value_b = 0.0f, int32_t key_b = 0) {
  // The parameters are not in word order: the keys go to words 4 and 5, the values to words 7 and
  // 8. Negative keys such as -2 keep their bit pattern through the cast.
  return Record(id, kind,
                {{4, static_cast<uint32_t>(key_a)},
                 {5, static_cast<uint32_t>(key_b)},
                 {7, F(value_a)},
                 {8, F(value_b)}});
}

// Each test works on a player unit as actor, with 10 attack and 30 life, against units of its own.
// The numbers expected below are worked out from these values.
class HitResolutionTest : public ::testing::Test {
 public:
  void SetUp() override {
    testkit::ResetLog();
    // Installed before anything else uses a record. The same call is repeated in tests that change
    // tunables or the difficulty, because the values are read again at that moment.
    kb::set_tables(&tables);
    // The conditions given or taken by id in these tests are plain timed records.
    for (int32_t id : {2, 3, 4, 5, 8, 12, 13, 17, 19, 22, 23, 24, 25, 30})
      tables.abilities[id] = Record(id, 5);
    tables.abilities[1] = Record(1, 5);
    // The rolls have a generator apiece, so a draw for one does not shift the others. GlobalRandom
    // is seeded with 4, which the attribute change test relies on when it repeats the draw.
    kb::action_rolls().special = Seeded(1);
    kb::action_rolls().nullify = Seeded(2);
    kb::action_rolls().condition = Seeded(3);
    GlobalRandom() = Seeded(4);
    skill.id = 7;
    skill.kind = 2;
    skill.flags_a = kb::skill_flag_a::hostile;
    actor = Unit(1, 0);
    actor->attack = 10.0f;
    actor->mental = 4.0f;
  }
  // The tables are a member of the fixture, so the global pointer is cleared before they are
  // destroyed.
  void TearDown() override { kb::set_tables(nullptr); }

  // Only the first word depends on the seed. Two generators made with the same number therefore
  // give the same sequence, which lets a test predict a draw.
  static Random Seeded(uint32_t s) {
    Random r;
    r.x = s;
    r.y = 362436069u;
    r.z = 521288629u;
    r.w = 88675123u;
    return r;
  }
  // Group 0 makes a player unit and any other group a computer unit. Calling set_group later moves
  // a unit to another side but does not change its class, so the actor stays a player unit in
  // tests that put it in group 2. The attack is not set here; only SetUp gives the actor one.
  std::shared_ptr<kb::unit_t> Unit(int32_t id, int32_t group, float life = 30.0f) {
    std::shared_ptr<kb::unit_t> u = group == 0
                                        ? std::shared_ptr<kb::unit_t>(std::make_shared<kb::pc_unit_t>())
                                        : std::make_shared<kb::npc_unit_t>();
    u->id = id;
    u->set_group(group);
    u->life = life;
    u->max_life = 30.0f;
    u->spirit = 5.0f;
    u->max_spirit = 20.0f;
    return u;
  }
  // Adds the record under source 1, the source that a later test erases to strip the actor between
  // its cases.
  static void Give(const std::shared_ptr<kb::unit_t>& u, const kb::ability_record_t& r) {
    u->conditions.add(1, {r});
  }
  builder_t& Builder() {
    kb::action_request_t request;
    request.actor = actor;
    request.skill = &skill;
    request.target_cell = {0, 0};
    // Not a whole number on purpose: handing over spirit has to round it to 6.
    request.cost = 6.4f;
    phase.voices = std::make_shared<kb::voice_set_t>();
    // Destroys the builder of the previous action, so a reference returned earlier is dead after
    // this line, and Popups reads from the new one. Notices and remaining requests are not reset,
    // as they belong to the phase.
    builder = std::make_unique<builder_t>(phase, request);
    return *builder;
  }
  std::vector<kb::target_state_t> Wave(std::initializer_list<std::shared_ptr<kb::unit_t>> units) {
    std::vector<kb::target_state_t> w;
    // The state is made from the unit as it stands now, including whether it is down. A new action
    // needs a new wave, since results and dodges stay in the old one.
    for (const auto& u : units) w.emplace_back(u);
    return w;
  }
  // Writes kind and value, with "!" for a critical one. By the results below, 408 and 409 are life
  // gained and lost, 410 and 411 spirit gained and lost.
  std::string Popups(const std::shared_ptr<kb::unit_t>& u) {
    std::string out;
    for (const kb::popup_t& p : builder->popups_of(u).popups)
      out += std::to_string(p.kind) + "/" + std::to_string(p.value) + (p.critical ? "!" : "") + " ";
    return out;
  }
  std::string Notices() {
    std::string out;
    for (const kb::notice_t& n : phase.notices) out += n.text + " ";
    return out;
  }

  fixture_tables_t tables;
  // Set by a case's prepare function and turned into a condition on the target by the loop that
  // runs the cases; 0 means that none is given.
  float target_flat_defence = 0.0f;
  kb::skill_record_t skill;
  std::shared_ptr<kb::unit_t> actor;
  // Declared before the builder, which refers to it, so that the builder is destroyed first.
  kb::action_phase_t phase{kb::action_phase_args_t{}};
  std::unique_ptr<builder_t> builder;
};

// ---- hits ----

TEST_F(HitResolutionTest, AmountsFollowTheFormulaAndRoundHalfToEven) {
  struct case_t {
    const char* name;
    kb::ability_record_t ability;
    float life;
    std::function<void(HitResolutionTest&, kb::unit_t&)> prepare;
    float life_after;
    const char* popups;
  };
  static const float nan = std::nanf("");
  // The base of selector 0 is the actor's attack of 10: 10 x 1.5 + 2 = 17, and 30 - 17 leaves 13.
  // An addend of 2.5 becomes 2, where rounding halves up would give 3. A blow that rounds to 0
  // still deals 1. Life left below 1 is cleared, so 5.6 - 5 = 0.6 ends at 0, while 6 - 5 = 1
  // stays. A defence of -0.5 lowers the multiplier from 1 to 0.5, giving 5.
  const std::vector<case_t> cases = {
      {"attack times factor plus addend", Hit(0, 0, 1.5f, 2.0f), 30.0f, nullptr, 13.0f, "409/17 "},
      {"half rounds to even", Hit(0, 0, 0.0f, 2.5f), 30.0f, nullptr, 28.0f, "409/2 "},
      {"0.4 rounds to 0 and is raised to 1", Hit(0, 0, 0.0f, 0.4f), 30.0f, nullptr, 29.0f, "409/1 "},
      {"0.6 left is emptied", Hit(0, 0, 0.0f, 5.0f), 5.6f, nullptr, 0.0f, "409/5 "},
      {"exactly 1.0 left stays", Hit(0, 0, 0.0f, 5.0f), 6.0f, nullptr, 1.0f, "409/5 "},
      {"defence conditions lower the multiplier", Hit(0, 0, 1.0f, 0.0f), 30.0f,
       [](HitResolutionTest& t, kb::unit_t&) { t.target_flat_defence = -0.5f; }, 25.0f, "409/5 "},
      {"selector 3 ignores conditions and affinity", Hit(0, 3, 0.5f, 1.0f), 30.0f,
       [](HitResolutionTest& t, kb::unit_t& u) {
         // Both the defence and the affinity are set up so that counting either would change the
         // result. The expected 16 is 30 x 0.5 + 1, taken from the target's 30 life without them.
         t.target_flat_defence = -0.5f;
         u.unit_value = 3;
         t.skill.attribute = 1;
         t.tables.config[51] = 1.0f;
       },
       14.0f, "409/16 "},
      {"selector 4 of a life hit empties the gauge, its popup the amount", Hit(0, 4, 0.0f, 1.0f), 30.0f, nullptr,
       0.0f, "409/1 "},
      {"favourable affinity adds its ratio", Hit(0, 0, 1.0f, 0.0f), 30.0f,
       [](HitResolutionTest& t, kb::unit_t& u) {
         // The affinity's ratio of 0.5 joins the multiplier: 10 x (1 + 0.5) = 15.
         u.unit_value = 3;
         t.actor->unit_value = 1;
         t.skill.attribute = 1;
         t.tables.config[51] = 0.5f;
       },
       15.0f, "409/15 "},
      {"a NaN factor deals the minimum, never NaN", Hit(0, 0, nan, 0.0f), 30.0f, nullptr, 29.0f, "409/1 "},
      {"a NaN tunable deals the minimum", Hit(0, 0, 1.0f, 0.0f), 30.0f,
       [](HitResolutionTest& t, kb::unit_t&) { t.tables.config[43] = nan; }, 29.0f, "409/1 "},
      {"the spirit flag hits spirit", Hit(0x40, 0, 0.1f, 0.0f), 30.0f, nullptr, 30.0f, "411/1 "},
      {"an amount past the int range shows the largest popup", Hit(0, 0, 0.0f, 3e9f), 30.0f, nullptr, 0.0f,
       "409/2147483647 "},
  };
  // The last cases guard the edges of the arithmetic. A NaN in the factor or in a tunable must end
  // as the minimum of 1 and must not reach the unit's life, and 3e9 does not fit a 32-bit int, so
  // the popup stops at 2147483647 while the life simply ends at 0.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    tables.config.clear();  // no case's tunables carry over to the next
    // Makes a new actor and reseeds the generators, so a case does not inherit the last one's
    // unit_value or draws. The skill's attribute is not reset here; a case that depends on it sets
    // it itself.
    SetUp();
    target_flat_defence = 0.0f;
    std::shared_ptr<kb::unit_t> target = Unit(2, 2, c.life);
    if (c.prepare) c.prepare(*this, *target);
    // Given after prepare, which chooses the value, and before the hit. The record has kind 28 and
    // key 0.
    if (target_flat_defence != 0.0f) Give(target, Condition(40, 28, 0, target_flat_defence));
    kb::set_tables(&tables);  // the tunables are read again
    builder_t& b = Builder();
    std::vector<kb::target_state_t> wave = Wave({target});
    kb::resolve_hits(b, c.ability, wave, true);
    EXPECT_FLOAT_EQ(target->life, c.life_after);
    EXPECT_FALSE(std::isnan(target->spirit));
    EXPECT_EQ(Popups(target), c.popups);
    EXPECT_EQ(wave[0].result, kb::hit_result::hit);
  }
}

// The difficulty's record scales a hit and adds to it: by its attack pair when the player's side
// hits, by its defence pair when the player's side is hit.
TEST_F(HitResolutionTest, TheDifficultyScalesAndAddsToTheAmountBetweenSides) {
  struct case_t {
    const char* name;
    bool record;
    int32_t actor_group;
    int32_t target_group;
    float life_after;
  };
  // The second case deals 10 x 1.5 + 1 = 16, leaving 14 of 30. The third deals 10 x 0.5 + 2 = 7,
  // leaving 23.
  const case_t cases[] = {
      {"no record for the difficulty: 10", false, 0, 2, 20.0f},
      {"the player hits: 10 x (1 + 0.5) + 1", true, 0, 2, 14.0f},
      {"the player is hit: 10 x (1 - 0.5) + 2", true, 2, 0, 23.0f},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    tables.difficulties.clear();
    if (c.record) {
      // Word 0 must equal the running difficulty for the record to be picked. Words 2 and 3 are
      // the ratio and addend when the player's side attacks, words 4 and 5 those when it defends.
      kb::difficulty_record_t r;
      r.words[0] = static_cast<uint32_t>(kestrin::battle_difficulty());
      r.words[2] = F(0.5f);
      r.words[3] = F(1.0f);
      r.words[4] = F(-0.5f);
      r.words[5] = F(2.0f);
      tables.difficulties.push_back(r);
    }
    kb::set_tables(&tables);  // the difficulty's record is read again
    actor->set_group(c.actor_group);
    std::shared_ptr<kb::unit_t> target = Unit(2, c.target_group);
    builder_t& b = Builder();
    std::vector<kb::target_state_t> wave = Wave({target});
    kb::resolve_hits(b, Hit(0, 0, 1.0f, 0.0f), wave, true);
    EXPECT_FLOAT_EQ(target->life, c.life_after);
  }
}

TEST_F(HitResolutionTest, SpecialRollChanceByActorGroup) {
  struct case_t {
    const char* name;
    float chance;
    int32_t actor_group;
    bool success;
  };
  // The two tunables are set to opposite certainties, 1 and 0, so the outcome shows which of them
  // a NaN chance was replaced by, whatever the seeded draw is.
  tables.config[36] = 1.0f;
  tables.config[37] = 0.0f;
  kb::set_tables(&tables);
  const std::vector<case_t> cases = {
      {"1 always succeeds", 1.0f, 2, true},
      {"0 always fails", 0.0f, 0, false},
      {"NaN takes 36 for group 0", std::nanf(""), 0, true},
      {"NaN takes 36 for group 1", std::nanf(""), 1, true},
      {"NaN takes 37 for other groups", std::nanf(""), 2, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    actor->set_group(c.actor_group);
    builder_t& b = Builder();
    std::shared_ptr<kb::unit_t> target = Unit(2, 3);
    EXPECT_EQ(kb::special_roll(b, *target, true, c.chance).success, c.success);
  }
  // A target that endures blocks a successful roll.
  builder_t& b = Builder();
  std::shared_ptr<kb::unit_t> target = Unit(2, 3);
  // The target has its full 30 life and holds 968, so a roll with a sure chance is turned down.
  // The result says so in blocked, which sets it apart from a roll that just failed.
  Give(target, Record(968, 80));
  const kb::special_roll_t roll = kb::special_roll(b, *target, true, 1.0f);
  EXPECT_FALSE(roll.success);
  EXPECT_TRUE(roll.blocked);
}

// The blow would be 10 x 5 = 50 against 1 life. With the flag set and the target on the actor's
// side, the life is held at survival_life, which must not be below 1, since less than that counts
// as down. No life is lost, so the popup shows 0.
TEST_F(HitResolutionTest, WateredDownAgainstAnAllyAtOneLife) {
  std::shared_ptr<kb::unit_t> ally = Unit(2, 0, 1.0f);
  builder_t& b = Builder();
  std::vector<kb::target_state_t> wave = Wave({ally});
  kb::resolve_hits(b, Hit(kb::hit_flag::watered_down, 0, 5.0f, 0.0f), wave, true);
  EXPECT_FLOAT_EQ(ally->life, kb::survival_life);
  EXPECT_GE(ally->life, 1.0f);
  EXPECT_EQ(Popups(ally), "409/0 ");
  EXPECT_NE(testkit::LogText().find("watered-down A\r\n"), std::string::npos);
  EXPECT_NE(testkit::LogText().find("watered-down B\r\n"), std::string::npos);
}

TEST_F(HitResolutionTest, ADodgedTargetIsMissedByEveryLaterHitWithoutASecondEvasion) {
  std::shared_ptr<kb::unit_t> target = Unit(2, 2);
  Give(target, tables.abilities[17]);
  builder_t& b = Builder();
  // The same wave goes through both calls, as when one action has two hits. The dodge is
  // remembered in the state, so the second hit misses without spending the evasion given in
  // between.
  std::vector<kb::target_state_t> wave = Wave({target});
  kb::resolve_hits(b, Hit(0, 0, 1.0f, 0.0f), wave, true);
  EXPECT_EQ(wave[0].result, kb::hit_result::evaded);
  EXPECT_TRUE(wave[0].dodged);
  EXPECT_FALSE(target->has_condition(17));
  Give(target, tables.abilities[17]);  // a second evasion is left alone
  kb::resolve_hits(b, Hit(0, 0, 1.0f, 0.0f), wave, true);
  EXPECT_TRUE(target->has_condition(17));
  EXPECT_FLOAT_EQ(target->life, 30.0f);
}

// Each action's first blow spends one evasion, whatever gave it: equipment and traits as well as
// actions, and a second evasion held at once stays for the next action.
TEST_F(HitResolutionTest, EachActionSpendsOneEvasionOfAnySource) {
  struct case_t {
    const char* name;
    std::vector<int32_t> sources;
    int32_t actions_evaded;
  };
  const std::vector<case_t> cases = {
      {"from an action", {kb::source_action}, 1},
      {"from equipment", {kb::source_equipment}, 1},
      {"from a trait", {kb::source_innate}, 1},
      {"two stacked from actions", {kb::source_action, kb::source_action}, 2},
      {"one of equipment and one of an action", {kb::source_equipment, kb::source_action}, 2},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<kb::unit_t> target = Unit(2, 2);
    for (int32_t source : c.sources) target->conditions.add(source, {tables.abilities[17]});
    int32_t evaded = 0;
    // Four actions are more than any case has evasions, so the count shows how many were spent.
    // With one evasion, the three blows of 10 that land use up the 30 life exactly on the last
    // action.
    for (int action = 0; action < 4; ++action) {
      // A fresh builder and wave make every pass an action of its own; with the old wave, the
      // first dodge would cover all of them.
      builder_t& b = Builder();
      std::vector<kb::target_state_t> wave = Wave({target});
      kb::resolve_hits(b, Hit(0, 0, 1.0f, 0.0f), wave, true);
      if (wave[0].result == kb::hit_result::evaded) ++evaded;
    }
    EXPECT_EQ(evaded, c.actions_evaded);
    EXPECT_FALSE(target->has_condition(17));
  }
}

TEST_F(HitResolutionTest, LethalBlowsEndureOrFell) {
  struct case_t {
    const char* name;
    float life;
    bool endure;
    float life_after;
    bool notice;
  };
  // The blow of 100 is far above the 30 maximum, so the result depends on the life before it: 968
  // helps a unit at 30 of 30 but not one at 20.
  const std::vector<case_t> cases = {
      {"a full unit with 968 endures", 30.0f, true, kb::survival_life, true},
      {"a hurt unit with 968 falls", 20.0f, true, 0.0f, false},
      {"without 968 it falls", 30.0f, false, 0.0f, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // The notices of the previous case are still in the phase and would make a falling unit seem
    // to have endured.
    phase.notices.clear();
    std::shared_ptr<kb::unit_t> target = Unit(2, 2, c.life);
    if (c.endure) Give(target, Record(968, 80));
    builder_t& b = Builder();
    std::vector<kb::target_state_t> wave = Wave({target});
    kb::resolve_hits(b, Hit(0, 0, 0.0f, 100.0f), wave, true);
    EXPECT_FLOAT_EQ(target->life, c.life_after);
    EXPECT_EQ(Notices().find("n968") != std::string::npos, c.notice);
  }
}

TEST_F(HitResolutionTest, DrainAndCounters) {
  // Drain: the actor gains what the target loses, up to its maximum.
  actor->life = 20.0f;
  std::shared_ptr<kb::unit_t> target = Unit(2, 2);
  builder_t& b = Builder();
  std::vector<kb::target_state_t> wave = Wave({target});
  // The hit deals 7 and the actor goes from 20 to 27, with the gain shown as its own popup on the
  // actor.
  kb::resolve_hits(b, Hit(kb::hit_flag::drain, 0, 0.0f, 7.0f), wave, true);
  EXPECT_FLOAT_EQ(actor->life, 27.0f);
  EXPECT_EQ(Popups(actor), "408/7 ");

  // A counter blow: half the actor's maximum life, with "ef153".
  actor->life = 20.0f;
  // This bit is added to the skill for the counter blow alone and is taken off again before the
  // third part.
  skill.flags_a |= 0x4000000;
  std::shared_ptr<kb::unit_t> counter = Unit(3, 2);
  // The value of 0.5 is the share of the actor's maximum life: 30 x 0.5 = 15, so 20 falls to 5.
  // The strength of the actor's own blow, 1 here, plays no part.
  Give(counter, Condition(965, 80, 0, 0.5f, 0.9f));
  builder_t& b2 = Builder();
  wave = Wave({counter});
  kb::resolve_hits(b2, Hit(0, 0, 0.0f, 1.0f), wave, true);
  EXPECT_FLOAT_EQ(actor->life, 5.0f);
  EXPECT_TRUE(b2.actor_hit);
  EXPECT_EQ(b2.actor_state.result, kb::hit_result::affected);
  EXPECT_EQ(b2.actor_state.effect_names, std::vector<std::string>{"ef153"});
  // One popup is expected although the actor drained 7 before, because the second builder started
  // with an empty list.
  EXPECT_EQ(Popups(actor), "409/15 ");
  EXPECT_NE(Notices().find("n965"), std::string::npos);

  // A counter condition: the condition named in 978's record lands on the actor.
  skill.flags_a = kb::skill_flag_a::hostile;
  std::shared_ptr<kb::unit_t> thorny = Unit(4, 2);
  // Word 4 names the condition to give, 30, and word 7 is its chance, a sure one here.
  Give(thorny, Record(978, 80, {{4, 30}, {7, F(1.0f)}}));
  builder_t& b3 = Builder();
  wave = Wave({thorny});
  kb::resolve_hits(b3, Hit(0, 0, 0.0f, 1.0f), wave, true);
  EXPECT_TRUE(actor->has_condition(30));
  EXPECT_TRUE(b3.actor_hit);
}

// ---- conditions ----

TEST_F(HitResolutionTest, GivenConditionsCancelTheirOpposites) {
  std::shared_ptr<kb::unit_t> u = Unit(2, 0);
  Give(u, tables.abilities[13]);
  Give(u, tables.abilities[22]);
  builder_t& b = Builder();
  std::vector<kb::target_state_t> wave = Wave({u});
  kb::condition_giving_t g;
  // The giving has no item of its own, so the default ratios decide, and the target is on the
  // actor's side. Condition 8 drives out both 13 and 22; below, 13 drives out 8 in turn.
  g.condition = &tables.abilities[8];
  kb::apply_condition_to_wave(b, wave, g);
  EXPECT_TRUE(u->has_condition(8));
  EXPECT_FALSE(u->has_condition(13));
  EXPECT_FALSE(u->has_condition(22));
  EXPECT_EQ(wave[0].result, kb::hit_result::hit);

  g.condition = &tables.abilities[13];
  // The state keeps its result, so the next giving is judged on a new wave.
  wave = Wave({u});
  kb::apply_condition_to_wave(b, wave, g);
  EXPECT_TRUE(u->has_condition(13));
  EXPECT_FALSE(u->has_condition(8));

  // Given again: the map stays and the state's result is 1.
  wave = Wave({u});
  kb::apply_condition_to_wave(b, wave, g);
  EXPECT_EQ(wave[0].result, kb::hit_result::unaffected);
}

TEST_F(HitResolutionTest, GuardsReflectAndGuardListsRestart) {
  // Without the hostile flag, as a guard is given and not inflicted.
  skill.flags_a = 0;
  // A guard given to a unit with 986 ends on the source.
  std::shared_ptr<kb::unit_t> reflecting = Unit(2, 0);
  Give(reflecting, Record(986, 80));
  builder_t& b = Builder();
  std::vector<kb::target_state_t> wave = Wave({reflecting});
  kb::condition_giving_t g;
  g.condition = &tables.abilities[4];
  kb::apply_condition_to_wave(b, wave, g);
  EXPECT_TRUE(actor->has_condition(4));
  EXPECT_FALSE(reflecting->has_condition(4));
  EXPECT_EQ(wave[0].result, kb::hit_result::affected);
  EXPECT_TRUE(b.actor_reflected);
  EXPECT_NE(Notices().find("n986"), std::string::npos);

  // 24 from a source already guarding (19) empties the guard list first.
  std::shared_ptr<kb::unit_t> guarded = Unit(3, 0);
  // The list holds weak pointers. Keeping the old guard in a local makes sure that its entry goes
  // because the code emptied the list and not because the unit expired.
  std::shared_ptr<kb::unit_t> old_guard = Unit(4, 0);
  guarded->guards.push_back(old_guard);
  Give(actor, tables.abilities[19]);
  builder_t& b2 = Builder();
  wave = Wave({guarded});
  g.condition = &tables.abilities[24];
  kb::apply_condition_to_wave(b2, wave, g);
  // One entry, and it is the actor: the old guard was replaced, not joined.
  ASSERT_EQ(guarded->guards.size(), 1u);
  EXPECT_EQ(guarded->guards[0].lock(), actor);
}

TEST_F(HitResolutionTest, ImmunityAndChances) {
  // 23 refuses ailments, also from allies.
  std::shared_ptr<kb::unit_t> ally = Unit(2, 0);
  Give(ally, tables.abilities[23]);
  builder_t& b = Builder();
  std::vector<kb::target_state_t> wave = Wave({ally});
  kb::condition_giving_t g;
  g.condition = &tables.abilities[2];
  kb::apply_condition_to_wave(b, wave, g);
  EXPECT_FALSE(ally->has_condition(2));
  EXPECT_EQ(wave[0].result, kb::hit_result::unaffected);

  // The ratio of the target's category, less its resistance: 1 - 1 never lands.
  std::shared_ptr<kb::unit_t> enemy = Unit(3, 2);
  // Kind 33 is a resistance; its key -2 covers every ailment and its value of -1 is added to the
  // chance.
  Give(enemy, Condition(41, 33, -2, -1.0f));
  wave = Wave({enemy});
  kb::apply_condition_to_wave(b, wave, g);
  EXPECT_FALSE(enemy->has_condition(2));
  // An item's own chance of 1 lands on an enemy without resistance; the computer unit remembers
  // who poisoned it.
  std::shared_ptr<kb::unit_t> other = Unit(4, 2);
  // Word 3 names the condition and word 7 the chance. The record goes through give_condition,
  // which reads both from it, where the parts above fill the giving by hand.
  kb::ability_record_t item = Record(601, 65, {{3, 2}, {7, F(1.0f)}});
  wave = Wave({other});
  kb::give_condition(b, item, wave);
  EXPECT_TRUE(other->has_condition(2));
  // The cast holds because Unit makes a computer unit for group 2. The remembered 1 is the actor's
  // id.
  EXPECT_EQ(static_cast<kb::npc_unit_t&>(*other).poison_giver_id, 1);
}

TEST_F(HitResolutionTest, AttributeChangeDrawsFromTheCandidates) {
  std::shared_ptr<kb::unit_t> u = Unit(2, 0);
  u->unit_value = 1;
  Random expected = Seeded(4);
  // Repeats the draw with a generator in the state SetUp gave GlobalRandom. The candidates are the
  // two values other than the unit's present 1. The test depends on this being the first draw from
  // that generator, so an earlier draw added to the code would break it.
  const int32_t want = std::vector<int32_t>{2, 3}[expected.Next() % 2];
  builder_t& b = Builder();
  std::vector<kb::target_state_t> wave = Wave({u});
  kb::condition_giving_t g;
  g.condition = &tables.abilities[12];
  kb::apply_condition_to_wave(b, wave, g);
  EXPECT_EQ(u->unit_value, want);
}

// ---- the other kinds ----

TEST_F(HitResolutionTest, TakingConditionOneRevivesOnlyUnitsDownAtTheStart) {
  std::shared_ptr<kb::unit_t> down = Unit(2, 0, 0.0f);
  std::shared_ptr<kb::unit_t> up = Unit(3, 0, 10.0f);
  builder_t& b = Builder();
  std::vector<kb::target_state_t> wave = Wave({down, up});
  // Word 3 holds the condition to take. Taking condition 1 is a revival: the unit at 0 gets 1
  // life, and the one at 10 is left as it is.
  kb::take_conditions(b, Record(602, 66, {{3, 1}}), wave);
  EXPECT_FLOAT_EQ(down->life, 1.0f);
  EXPECT_FLOAT_EQ(up->life, 10.0f);
  EXPECT_EQ(wave[0].result, kb::hit_result::affected);

  // -2 takes every ailment from the units alive at the start.
  Give(up, tables.abilities[5]);
  wave = Wave({up});
  kb::take_conditions(b, Record(602, 66, {{3, static_cast<uint32_t>(-2)}}), wave);
  EXPECT_FALSE(up->has_condition(5));
}

TEST_F(HitResolutionTest, DeathFellsAlliesUnlessTheyEndure) {
  std::shared_ptr<kb::unit_t> ally = Unit(2, 0);
  std::shared_ptr<kb::unit_t> enduring = Unit(3, 0);
  // Full life and 968 protect against the death ability just as they do against a lethal blow.
  Give(enduring, Record(968, 80));
  builder_t& b = Builder();
  std::vector<kb::target_state_t> wave = Wave({ally, enduring});
  kb::death(b, Record(603, 69), wave);
  EXPECT_FLOAT_EQ(ally->life, 0.0f);
  EXPECT_EQ(wave[0].result, kb::hit_result::hit);
  EXPECT_EQ(wave[0].animation, std::optional<std::string>("faint"));
  EXPECT_FLOAT_EQ(enduring->life, 30.0f);
  EXPECT_EQ(wave[1].result, kb::hit_result::unaffected);
  // The popup shows the whole life that was lost, 30.
  EXPECT_EQ(Popups(ally), "409/30 ");
  // Without a "btlRatio" record an enemy never falls.
  std::shared_ptr<kb::unit_t> enemy = Unit(4, 2);
  wave = Wave({enemy});
  kb::death(b, Record(603, 69), wave);
  EXPECT_FLOAT_EQ(enemy->life, 30.0f);
}

TEST_F(HitResolutionTest, RestoresByBaseAndRefillRevivedUnits) {
  struct case_t {
    const char* name;
    std::vector<std::pair<int, uint32_t>> words;
    float life;
    float life_after;
    const char* popups;
  };
  // Word 3 chooses life or spirit, word 4 the base, word 6 the actor in place of the target, word
  // 7 the factor and word 8 an addend. Half of 30 gives 15, so 10 becomes 25. The attack case
  // yields just its addend of 3, since Unit sets no attack. The spirit popup shows the computed 20
  // although the unit lacked only 15 of its maximum.
  const std::vector<case_t> cases = {
      {"half the maximum life", {{3, 0}, {4, 0}, {7, F(0.5f)}}, 10.0f, 25.0f, "408/15 "},
      {"the actor's life", {{3, 0}, {4, 0}, {6, 1}, {7, F(0.5f)}}, 10.0f, 25.0f, "408/15 "},
      {"the target's attack", {{3, 0}, {4, 2}, {7, F(1.0f)}, {8, F(3.0f)}}, 10.0f, 13.0f, "408/3 "},
      {"a NaN factor restores the minimum", {{3, 0}, {4, 0}, {7, F(std::nanf(""))}}, 10.0f, 11.0f, "408/1 "},
      {"spirit up to its maximum", {{3, 1}, {4, 1}, {7, F(1.0f)}}, 10.0f, 10.0f, "410/20 "},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<kb::unit_t> u = Unit(2, 0, c.life);
    builder_t& b = Builder();
    std::vector<kb::target_state_t> wave = Wave({u});
    kb::ability_record_t a = Record(604, 67);
    for (const auto& [i, w] : c.words) a.words[i] = w;
    kb::restore(b, a, wave);
    EXPECT_FLOAT_EQ(u->life, c.life_after);
    EXPECT_EQ(Popups(u), c.popups);
  }
  // A unit revived in this action gets what it still lacks: the popup counts the revived life.
  std::shared_ptr<kb::unit_t> revived = Unit(3, 0, 0.0f);
  builder_t& b = Builder();
  std::vector<kb::target_state_t> wave = Wave({revived});
  // The life is raised after the wave was made, so the state still knows the unit as down at the
  // start. The restore of 30 x 0.5 = 15 includes the 1 already given: the unit ends at 15, not 16,
  // and the popup says 15.
  revived->life = 1.0f;
  kb::restore(b, Record(604, 67, {{7, F(0.5f)}}), wave);
  EXPECT_FLOAT_EQ(revived->life, 15.0f);
  EXPECT_EQ(Popups(revived), "408/15 ");
}

TEST_F(HitResolutionTest, HandOverAndLevelChanges) {
  std::shared_ptr<kb::unit_t> u = Unit(2, 0);
  u->level_bonus = 2;
  builder_t& b = Builder();
  std::vector<kb::target_state_t> wave = Wave({u});
  // The amount is the request's cost of 6.4, rounded to 6: the unit's spirit goes from 5 to 11,
  // and the actor shows the same 6 as a loss.
  kb::hand_over_spirit(b, Record(605, 68), wave);
  EXPECT_FLOAT_EQ(u->spirit, 11.0f);
  EXPECT_EQ(Popups(u), "410/6 ");
  EXPECT_EQ(Popups(actor), "411/6 ");

  wave = Wave({u});
  // The new level is not applied on the spot but queued as an item for the playback. The item
  // carries the total, the 2 already held plus 3 from word 3, and not the difference.
  kb::change_level(b, Record(606, 79, {{3, 3}}), wave);
  ASSERT_EQ(b.items.size(), 1u);
  ASSERT_EQ(b.items.front().size(), 1u);
  auto* item = dynamic_cast<builder_t::custom2_update_level_t*>(b.items.front().front().get());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->level_bonus, 5);
  EXPECT_EQ(wave[0].result, kb::hit_result::affected);
}

TEST_F(HitResolutionTest, InstallFillsTheDispatchedKindsButThePlayback) {
  // Emptied first so that what is found below comes from this installation, and emptied again at
  // the end because the parts are global.
  kb::action_parts() = {};
  kb::install_ability_kinds();
  for (int32_t kind : {63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 79})
    EXPECT_TRUE(kb::action_parts().kinds.count(kind)) << kind;
  for (int32_t kind : {73, 74, 75, 77, 78}) EXPECT_FALSE(kb::action_parts().kinds.count(kind)) << kind;
  EXPECT_TRUE(kb::action_parts().after_effect);
  kb::action_parts() = {};
}

// ---- counters, after-effects and the chance terms ----

// A counter-ready target (condition 25) strikes back with its default action only when the actor
// stands within that action's reach and the target is still up after the blow.
TEST_F(HitResolutionTest, ACounterActionJoinsTheRemainingRequestsOnlyWhenTheActorIsInReach) {
  // Answers the reach question with the cells a case lists, and gives as area the target cell and
  // its neighbour at x + 1. That fixed shape lets the test check that the request's cells come
  // from the area: {1,1} and {2,1} for an aim at {1,1}.
  struct reach_grid_t : kb::action_grid_t {
    std::vector<grid_2> range_cells(const std::shared_ptr<kb::unit_t>&, const kb::skill_record_t*) override {
      return range;
    }
    std::vector<grid_2> area_cells(const std::shared_ptr<kb::unit_t>&, const kb::skill_record_t*, grid_2,
                                   grid_2 target) override {
      return {target, {target.x + 1, target.y}};
    }
    std::vector<grid_2> range;
  } grid;
  struct case_t {
    const char* name;
    std::vector<grid_2> range;
    bool ready;
    float blow;
    bool appended;
  };
  const std::vector<case_t> cases = {
      {"the actor's cell in reach", {{2, 2}, {1, 1}}, true, 1.0f, true},
      {"the actor's cell out of reach", {{2, 2}, {1, 2}}, true, 1.0f, false},
      {"not ready to strike back", {{1, 1}}, false, 1.0f, false},
      {"felled by the blow", {{1, 1}}, true, 100.0f, false},
  };
  kb::skill_record_t counter;
  counter.id = 9;
  counter.kind = 1;  // the basic attack: the default action
  // The grid is a local whose address goes into a global, so the last line of the test takes it
  // out again.
  kb::set_action_grid(&grid);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    grid.range = c.range;
    // The requests gather in the phase, so the one appended by an earlier case has to go before
    // the next is counted.
    phase.remaining.clear();
    actor->cell = {1, 1};
    std::shared_ptr<kb::unit_t> target = Unit(2, 2);
    target->cell = {3, 1};
    // The entry keeps a pointer to the counter skill, which is why the skill is declared outside
    // the loop and can be compared by address below.
    target->actions = {kb::action_entry_t{&counter, 0, 0}};
    if (c.ready) Give(target, tables.abilities[25]);
    builder_t& b = Builder();
    std::vector<kb::target_state_t> wave = Wave({target});
    kb::resolve_hits(b, Hit(0, 0, 0.0f, c.blow), wave, true);
    ASSERT_EQ(phase.remaining.size(), c.appended ? 1u : 0u);
    if (!c.appended) continue;
    const kb::action_request_t& r = phase.remaining.front();
    EXPECT_EQ(r.actor, target);
    EXPECT_EQ(r.skill, &counter);
    EXPECT_EQ(r.target_cell, grid_2(1, 1));
    EXPECT_EQ(r.cells, (std::vector<grid_2>{{1, 1}, {2, 1}}));
  }
  // An actor that leapt is answered where it landed.
  grid.range = {{2, 1}};
  phase.remaining.clear();
  std::shared_ptr<kb::unit_t> target = Unit(2, 2);
  target->cell = {3, 1};
  target->actions = {kb::action_entry_t{&counter, 0, 0}};
  Give(target, tables.abilities[25]);
  builder_t& b = Builder();
  // Moved after the builder was made, as a leap during the action would do. The only cell in reach
  // is the new one, so the counter joins only if the cell is read at the hit and not when the
  // action began.
  actor->cell = {2, 1};
  std::vector<kb::target_state_t> wave = Wave({target});
  kb::resolve_hits(b, Hit(0, 0, 0.0f, 1.0f), wave, true);
  ASSERT_EQ(phase.remaining.size(), 1u);
  EXPECT_EQ(phase.remaining.front().target_cell, grid_2(2, 1));
  kb::set_action_grid(nullptr);
}

TEST_F(HitResolutionTest, ACounterConditionThatFailsLeavesTheActorItsFormerResult) {
  // The counter blow makes the actor's result 3; the counter condition clears it and, failing, gives
  // it back as its miss result.
  skill.flags_a |= 0x4000000;
  std::shared_ptr<kb::unit_t> thorny = Unit(2, 2);
  Give(thorny, Condition(965, 80, 0, 0.1f));
  // A chance of 0 in word 7, so this one fails for certain, after the counter blow of 30 x 0.1 = 3
  // has set the actor's result.
  Give(thorny, Record(978, 80, {{4, 2}, {7, F(0.0f)}}));
  builder_t& b = Builder();
  std::vector<kb::target_state_t> wave = Wave({thorny});
  kb::resolve_hits(b, Hit(0, 0, 0.0f, 1.0f), wave, true);
  EXPECT_FALSE(actor->has_condition(2)) << "a chance of 0 never lands";
  EXPECT_EQ(b.actor_state.result, kb::hit_result::affected);
  EXPECT_TRUE(b.actor_hit);

  // A counter condition naming a record that is no timed condition gives nothing.
  std::shared_ptr<kb::unit_t> odd = Unit(3, 2);
  // The fixture's tables have no record 965, so looking it up yields null even with a sure chance.
  Give(odd, Record(978, 80, {{4, 965}, {7, F(1.0f)}}));
  builder_t& b2 = Builder();
  wave = Wave({odd});
  kb::resolve_hits(b2, Hit(0, 0, 0.0f, 1.0f), wave, true);
  EXPECT_FALSE(actor->has_condition(965));
}

TEST_F(HitResolutionTest, AfterEffectConditionsLandWithTheirChanceAndNameTheirSource) {
  struct case_t {
    const char* name;
    int32_t condition;
    float chance;
    bool reflecting;
    bool target_gets;
    bool actor_gets;
    const char* notices;
  };
  const std::vector<case_t> cases = {
      {"a sure poison", 2, 1.0f, false, true, false, "??? n950 "},
      {"a chance of 0", 2, 0.0f, false, false, false, ""},
      {"no timed record", 1, 1.0f, false, false, false, ""},
      {"a guard on a reflecting unit ends on the actor", 4, 1.0f, true, false, true, "??? n986 ??? n950 "},
  };
  tables.abilities[1] = Record(1, 80);  // a record of another kind is no condition to give
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    phase.notices.clear();
    // A reflected guard lands on the actor, who is shared by the cases, so it is taken off before
    // the next one is judged.
    actor->conditions.remove({4});
    std::shared_ptr<kb::unit_t> target = Unit(2, 2);
    if (c.reflecting) Give(target, Record(986, 80));
    builder_t& b = Builder();
    std::vector<kb::target_state_t> wave = Wave({target});
    const kb::ability_record_t after =
        Record(950, 80, {{4, static_cast<uint32_t>(c.condition)}, {7, F(c.chance)}});
    // The after-effect is passed as the actor's held condition, so it is given first and looked up
    // for the call. It is removed at the end of the pass, so that the next case finds its own
    // record under the same id.
    Give(actor, after);
    kb::apply_after_effect(b, *actor->find_condition(950), wave);
    EXPECT_EQ(target->has_condition(c.condition), c.target_gets);
    EXPECT_EQ(actor->has_condition(c.condition), c.actor_gets);
    EXPECT_EQ(Notices(), c.notices);
    actor->conditions.remove({950});
  }
}

TEST_F(HitResolutionTest, TheConditionChanceAddsResistancesAndGuardBoosts) {
  struct case_t {
    const char* name;
    int32_t condition;
    std::vector<kb::ability_record_t> target_holds;
    std::vector<kb::ability_record_t> source_holds;
    float item_chance;
    bool lands;
    const char* notices;
  };
  const float nan = std::nanf("");
  // The ratios are 0, so the item's own chance (1 or 0) decides unless it is NaN; the terms then
  // make the chance sure or none, whatever the seeded draw.
  const std::vector<case_t> cases = {
      {"a resistance to every ailment takes the whole chance",
       2,
       {Condition(951, 33, -2, -1.0f)},
       {},
       1.0f,
       false,
       "??? n951 "},
      {"a chance of 2 scales the resistance too: 2 - 2 x 1 never lands",
       2,
       {Condition(951, 33, -2, -1.0f)},
       {},
       2.0f,
       false,
       "??? n951 "},
      {"a resistance to the two poisons",
       3,
       {Record(40, 33, {{1, 41}, {4, static_cast<uint32_t>(-1)}, {7, F(-1.0f)}})},
       {},
       1.0f,
       false,
       "n41 "},
      {"a resistance to another condition leaves it", 2, {Condition(952, 33, 5, -1.0f)}, {}, 1.0f, true, ""},
      {"the item's own chance of 0", 2, {}, {}, 0.0f, false, ""},
      {"no guard boost: the ratio of 0", 4, {}, {}, nan, false, ""},
      {"a guard boost of the source", 4, {}, {Condition(42, 59, 0, 1.0f)}, nan, true, "??? n985 "},
  };
  // The notice for a guard boost names 985, not the condition 42 that the source holds, so a
  // record under that id is provided.
  tables.abilities[985] = Record(985, 80);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    phase.notices.clear();
    // Source 1 is the one Give uses, so this strips what the previous case gave the actor.
    actor->conditions.erase_source(1);
    for (const auto& r : c.source_holds) Give(actor, r);
    std::shared_ptr<kb::unit_t> target = Unit(2, 2);
    for (const auto& r : c.target_holds) Give(target, r);
    builder_t& b = Builder();
    std::vector<kb::target_state_t> wave = Wave({target});
    kb::condition_giving_t g;
    kb::ability_record_t item =
        Record(601, 65, {{3, static_cast<uint32_t>(c.condition)}, {7, F(c.item_chance)}});
    g.item = &item;
    g.condition = &tables.abilities[c.condition];
    // The three columns for the target's category are 0, so nothing lands by the ratios. In the
    // boost case, with a NaN item chance, the sum is 0 + 1 = 1 and the guard lands; without the
    // boost it stays 0.
    g.ratios = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    kb::apply_condition_to_wave(b, wave, g);
    EXPECT_EQ(target->has_condition(c.condition), c.lands);
    EXPECT_EQ(Notices(), c.notices);
  }
}

// Each category of target reads its own column of the chances: a sure chance in that column lands and
// sure chances in all the others do not.
TEST_F(HitResolutionTest, TheConditionChanceIsTheColumnOfTheTargetsCategory) {
  struct case_t {
    const char* name;
    int32_t actor_group;
    int32_t target_group;
    bool large;
    size_t column;
  };
  const case_t cases[] = {
      {"a target in group 0", 2, 0, false, 0},
      {"a target of another group", 0, 2, false, 1},
      {"such a target with stage flag 17", 0, 2, true, 2},
  };
  for (const case_t& c : cases) {
    // Both directions are needed: landing with the right column sure shows that it is read, and
    // failing with the other four sure shows that they are not.
    for (const bool sure_in_its_column : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (sure_in_its_column ? ", sure in its column" : ", sure elsewhere"));
      actor->set_group(c.actor_group);
      std::shared_ptr<kb::unit_t> target;
      if (c.large) {
        // Made by hand because the flag is set through the computer unit's own type, while Unit
        // returns the base type.
        auto large = std::make_shared<kb::npc_unit_t>();
        large->set_group(c.target_group);
        large->stage_flag_17 = true;
        target = large;
      } else {
        target = Unit(2, c.target_group);
      }
      target->id = 2;
      target->life = 30.0f;
      builder_t& b = Builder();
      std::vector<kb::target_state_t> wave = Wave({target});
      kb::condition_giving_t g;
      g.condition = &tables.abilities[2];
      g.no_evasion = true;
      // For column 1 the two passes give {0, 1, 0, 0, 0} and {1, 0, 1, 1, 1}.
      for (size_t i = 0; i < g.ratios.size(); ++i)
        g.ratios[i] = (i == c.column) == sure_in_its_column ? 1.0f : 0.0f;
      kb::apply_condition_to_wave(b, wave, g);
      EXPECT_EQ(target->has_condition(2), sure_in_its_column);
    }
  }
}

// ---- change of form, calls ----

TEST_F(HitResolutionTest, ChangeOfFormReachesOnlyPlayerUnitsAndShowsOnlyWithTheVisual) {
  // Two records for race 5, form 0 and form 1, so a member in form 0 has one other form to change
  // to. They are sorted before they go into the global tables.
  std::vector<kestrin::raceinf_t> races{testkit::RaceInf(5, 0, 0), testkit::RaceInf(5, 1, 0)};
  std::vector<kestrin::unitinf_t> units{testkit::UnitInf(5, 0, 0), testkit::UnitInf(5, 1, 0)};
  kestrin::sort_race_records(races);
  kestrin::sort_unit_records(units);
  kb::race_table().replace(races);
  kb::unit_table().replace(units);
  // A player unit needs its unit data and both records to be able to change form, which Unit does
  // not supply. It starts in form 0.
  auto member = [&](float life) {
    auto u = std::make_shared<kb::pc_unit_t>();
    u->data = std::make_shared<kestrin::unit_data_t>(nullptr, 5, 5, 0, races[0], units[0]);
    u->id = 2;
    u->set_group(0);
    u->race = 5;
    u->raceinf = races[0];
    u->unitinf = units[0];
    u->life = life;
    u->max_life = 30.0f;
    return u;
  };
  struct case_t {
    const char* name;
    int32_t kind;
    std::function<std::shared_ptr<kb::unit_t>()> make;
    int32_t result_before;
    int32_t form;
    int32_t skin_form;
    int32_t result;
    bool shown;
  };
  // The evaded state keeps its result of 2 and the unit down at the start its 0, so neither is
  // overwritten by the change. Result 3 marks a change that took place, 1 a unit that cannot
  // change.
  const std::vector<case_t> cases = {
      {"70 changes the form and the skin", 70, [&] { return member(30.0f); }, 0, 1, 1, 3, false},
      {"71 leaves the skin", 71, [&] { return member(30.0f); }, 0, 1, 0, 3, false},
      {"a computer unit is not affected", 70, [&] { return Unit(3, 2); }, 0, 0, 0, 1, true},
      {"an evaded state is left alone", 70, [&] { return member(30.0f); }, 2, 0, 0, 2, true},
      {"a unit down at the start", 70, [&] { return member(0.0f); }, 0, 0, 0, 0, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<kb::unit_t> u = c.make();
    builder_t& b = Builder();
    std::vector<kb::target_state_t> wave = Wave({u});
    wave[0].result = c.result_before;
    kb::change_form(b, Record(607, c.kind, {{3, 1}}), wave, c.kind == 70);
    EXPECT_EQ(u->form, c.form);
    EXPECT_EQ(u->skin_form, c.skin_form);
    EXPECT_EQ(wave[0].result, c.result);
    EXPECT_EQ(b.popups_of(u).show, c.shown);
  }
  // A member whose records offer no other form is not affected.
  kb::race_table().replace({races[0]});
  // With only the form 0 records left, the requested form 1 does not exist for this race.
  kb::unit_table().replace({units[0]});
  std::shared_ptr<kb::unit_t> u = member(30.0f);
  builder_t& b = Builder();
  std::vector<kb::target_state_t> wave = Wave({u});
  kb::change_form(b, Record(607, 70, {{3, 1}}), wave, true);
  EXPECT_EQ(wave[0].result, kb::hit_result::unaffected);
  kb::race_table().replace({});
  kb::unit_table().replace({});
}

TEST_F(HitResolutionTest, AnAppearancesTraitFlagsFollowItsRecordAndThePartysUnitData) {
  struct case_t {
    const char* name;
    uint32_t flags;
    int32_t trait_a;
    int32_t trait_b;
    std::pair<int32_t, int32_t> expected;
  };
  const uint32_t party = 1;  // a unit data of the record in the party's table
  const uint32_t prefer_a = kestrin::unit_fields::prefer_a_flag;
  // The pair answers for 957 first and 982 second, 1 for held and -1 for not. When the record
  // offers both, 982 wins unless the prefer flag is set, in which case 957 does. A record that
  // offers neither, or one with no unit data in the party, gives -1 twice.
  const std::vector<case_t> cases = {
      {"the party's kind holds 957", party, 957, 0, {1, -1}},
      {"the party's kind holds 982, the other set", party, 957, 982, {-1, 1}},
      {"the party's kind holds 957 by its flag", party | prefer_a, 957, 982, {1, -1}},
      {"no unit data in the party", 0, 957, 0, {-1, -1}},
      {"the record offers neither set", party, 100, 0, {-1, -1}},
  };
  kb::element_cursor_t none(nullptr);
  kb::stage_t::minion_t minion(none);
  minion.race = 9;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    kb::race_table().replace({testkit::RaceInf(9, 0, 0)});
    kb::unit_table().replace({testkit::UnitInf(9, 0, c.flags, c.trait_a, c.trait_b)});
    // Rebuilds the party's data from the tables, so it has to follow the two replacements. The
    // same call after the final emptying keeps this race out of later tests.
    kestrin::reset_battle_record();
    EXPECT_EQ(kb::appearance_trait_flags(minion), c.expected);
  }
  minion.race = 10;
  EXPECT_EQ(kb::appearance_trait_flags(minion), std::make_pair(-1, -1)) << "no unit record";
  kb::race_table().replace({});
  kb::unit_table().replace({});
  kestrin::reset_battle_record();
}

TEST_F(HitResolutionTest, TheUnitMakingWayIsAStandingFriendThePlainestFirst) {
  struct plain_t : kb::npc_unit_t {};
  auto friend_unit = [&](int32_t id, bool large, bool extra, bool flag_16, float life = 30.0f) {
    auto u = std::make_shared<kb::npc_unit_t>();
    u->id = id;
    u->set_group(0);
    u->life = life;
    u->stage_flag_17 = large;
    u->extra_flag = extra;
    u->stage_flag_16 = flag_16;
    return std::shared_ptr<kb::unit_t>(u);
  };
  struct case_t {
    const char* name;
    std::vector<std::shared_ptr<kb::unit_t>> units;
    std::vector<int32_t> drawn_from;
  };
  // The preference goes down step by step, and a later group is used only if the earlier ones are
  // empty. In the first case 3 and 5 are both plain, so the draw is between these two. In the last
  // case a friend with 0.5 life counts as fallen, since standing takes at least 1.
  const std::vector<case_t> cases = {
      {"neither large nor extra first",
       {friend_unit(2, true, false, false), friend_unit(3, false, false, false),
        friend_unit(4, false, true, false), friend_unit(5, false, false, false)},
       {3, 5}},
      {"then not large", {friend_unit(2, true, false, false), friend_unit(4, false, true, false)}, {4}},
      {"then not extra", {friend_unit(2, true, true, false), friend_unit(3, true, false, false)}, {3}},
      {"then any", {friend_unit(2, true, true, false)}, {2}},
      {"never a fallen unit, one placed with flag 16, the actor or an enemy",
       {friend_unit(2, false, false, false, 0.5f), friend_unit(3, false, false, true), actor, Unit(6, 2)},
       {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies the generator before the draw, so that its next number modulo the group's size tells
    // which unit must come out. Candidates keep the order of the list.
    Random expected = GlobalRandom();
    const std::shared_ptr<kb::unit_t> drawn = kb::draw_unit_making_way(c.units, actor);
    if (c.drawn_from.empty()) {
      EXPECT_EQ(drawn, nullptr);
      continue;
    }
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->id, c.drawn_from[expected.Next() % c.drawn_from.size()]);
  }
}

TEST_F(HitResolutionTest, ACallQueuesTheCalledUnitOrThePlacingOfItsAppearance) {
  // A called unit: the call item with the caller's facing and the aim cell.
  std::shared_ptr<kb::unit_t> called = Unit(5, 0);
  std::shared_ptr<kb::unit_t> companion = Unit(6, 0);
  actor->facing = 3;
  builder_t& b = Builder();
  b.called_unit = called;
  b.called_companion = companion;
  // The request made by Builder aims at (0,0), so finding (4,2) in the item shows that the cell is
  // taken from the builder's aim.
  b.aim = {4, 2};
  std::vector<kb::target_state_t> wave;
  kb::call_unit(b, Record(720, 72), wave);
  ASSERT_EQ(b.items.size(), 1u);
  ASSERT_EQ(b.items.front().size(), 1u);
  auto* call = dynamic_cast<builder_t::custom2_call_t*>(b.items.front().front().get());
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->unit.lock(), actor);
  EXPECT_EQ(call->called, called);
  EXPECT_EQ(call->companion.lock(), companion);
  EXPECT_EQ(call->cell, grid_2(4, 2));
  EXPECT_EQ(call->facing, 3);
  // The called unit comes with the life it has; the item does not set another.
  EXPECT_EQ(call->life, builder_t::custom2_call_t::keep_own);

  // An appearance: a callback that hands the placing everything it needs once installed.
  kb::race_table().replace({testkit::RaceInf(9, 0, 0)});
  // The flag word of 1 puts a unit data of this race into the party, and the record offers 957,
  // which is why the placing below receives 1 and -1.
  kb::unit_table().replace({testkit::UnitInf(9, 0, 1, 957, 0)});
  kestrin::reset_battle_record();
  kb::element_cursor_t none(nullptr);
  auto minion = std::make_shared<kb::stage_t::minion_t>(none);
  minion->race = 9;
  builder_t& b2 = Builder();
  b2.called_appearance = minion;
  b2.aim = {4, 2};
  kb::call_unit(b2, Record(720, 72), wave);
  ASSERT_EQ(b2.items.size(), 1u);
  ASSERT_EQ(b2.items.front().size(), 1u);
  auto* callback = dynamic_cast<builder_t::custom2_callback_t*>(b2.items.front().front().get());
  ASSERT_NE(callback, nullptr);
  kb::action_parts() = {};
  // The callback looks for the installed placing when it runs, not when it is queued, so the same
  // callback does nothing now and places the unit once one is installed.
  callback->function();  // nothing installed: nothing happens
  std::vector<kb::summon_call_t> placed;
  kb::action_parts().summon = [&](const kb::summon_call_t& c) { placed.push_back(c); };
  callback->function();
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].appearance, minion);
  EXPECT_EQ(placed[0].cell, grid_2(4, 2));
  EXPECT_EQ(placed[0].request_cell, grid_2(4, 2));
  EXPECT_EQ(placed[0].flag_957, 1);
  EXPECT_EQ(placed[0].flag_982, -1);
  EXPECT_EQ(placed[0].skill, &skill);
  EXPECT_EQ(placed[0].actor.lock(), actor);
  // No unit was drawn to make way, so this stays empty.
  EXPECT_EQ(placed[0].drawn.lock(), nullptr);
  kb::action_parts() = {};

  // Neither a unit nor an appearance: nothing is queued.
  builder_t& b3 = Builder();
  kb::call_unit(b3, Record(720, 72), wave);
  EXPECT_TRUE(b3.items.empty());
  kb::race_table().replace({});
  kb::unit_table().replace({});
  kestrin::reset_battle_record();
}

}  // namespace

// The action rolls take their seeds from the battle's seed source: one number gives the same rolls
// again, and installing a source reseeds them without anyone reaching in.
TEST(ActionRolls, SeedFromTheInstalledSeedSource) {
  // Installs a source, takes one number from each roll and removes the source again, because it is
  // a local. The rolls are fetched after the installation, so they have had the chance to reseed.
  // The braces make the three draws run from left to right.
  auto words = [](uint64_t number) {
    kb::numbered_seed_source_t source(number);
    kb::set_battle_seed_source(&source);
    kb::action_rolls_t& rolls = kb::action_rolls();
    std::vector<uint32_t> out{rolls.special.Next(), rolls.nullify.Next(), rolls.condition.Next()};
    kb::set_battle_seed_source(nullptr);
    return out;
  };
  const std::vector<uint32_t> first = words(74);
  EXPECT_EQ(first, words(74));
  EXPECT_NE(first, words(75));
  // A roll set by hand stays until another source is installed.
  kb::numbered_seed_source_t source(74);
  kb::set_battle_seed_source(&source);
  // The first access after the installation is this assignment. The next access must give back the
  // numbers of the hand-set state, so it must not seed again from a source already used.
  kb::action_rolls().special = Random{1, 2, 3, 4};
  Random expected{1, 2, 3, 4};
  EXPECT_EQ(kb::action_rolls().special.Next(), expected.Next());
  kb::set_battle_seed_source(nullptr);
}
