#pragma once
// A small battle for the computer's skill choice and target search: the grid
// battle of the testkit with tunables, effect lists and skill records of the
// fields the computer reads, units with weighted actions, and the generators
// set to known states (and put back) around each test.

#include <bit>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battle/system/battle_record.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "battle/turn/crt_rand.h"
#include "battle/system/npc_memory.h"
#include "battle/turn/skill_choice.h"
#include "battle/turn/skill_targets.h"
#include "foundation/Random.h"
#include "tests/testkit/BattleGrid.h"

namespace choice_test {

namespace kb = kestrin::battle;
using kb::grid_2;

/// The grid's tables with tunables and ability records.
class ChoiceTables : public testkit::GridTables {
 public:
  std::optional<float> config_entry(int32_t i) override {
    auto it = config.find(i);
    return it == config.end() ? std::nullopt : std::optional<float>(it->second);
  }
  const kb::ability_record_t* ability_record(int32_t id) override {
    auto it = abilities.find(id);
    return it == abilities.end() ? nullptr : &it->second;
  }
  std::map<int32_t, float> config;
  std::map<int32_t, kb::ability_record_t> abilities;
};

/// What a skill record is made of.
struct SkillLine {
  int32_t id = 500;
  int32_t use_type = 2;
  /// The word at 124: the kind byte and its flags.
  uint32_t kind_word = 6;
  uint32_t mask = 0x20000000;  // every group but the user's
  int32_t range = 20;          // the whole 7 x 7 grid from any cell
  int32_t area = 1;            // the target cell alone
  uint32_t flags_a = 0;
  uint32_t flags_b = 0;
  float cost = 0.0f;
  int32_t effects = 0;  // the effect list id
};

/// A 7 x 7 open battle.
class ChoiceBattle {
 public:
  explicit ChoiceBattle(const std::vector<std::string>& rows = std::vector<std::string>(7, "       "))
      : grid(rows) {
    kb::set_tables(&tables);
    saved_random_ = GlobalRandom();
    saved_rand_ = kb::crt_rand().state;
    GlobalRandom() = Random{0x1234, 0x5678, 0x9abc, 0xdef0};
    kb::crt_rand().state = 1;
    kb::reset_npc_ai_memory();
  }
  ~ChoiceBattle() {
    GlobalRandom() = saved_random_;
    kb::crt_rand().state = saved_rand_;
    kb::reset_npc_ai_memory();
  }

  const kb::skill_record_t* Skill(const SkillLine& line) {
    testkit::GridSkill g;
    g.id = line.id;
    g.range = line.range;
    g.area = line.area;
    g.mask = line.mask;
    g.flags = line.flags_a;
    g.flags2 = line.flags_b;
    kb::skill_record_t r = g.Record();
    r.kind = line.use_type;
    r.usage = line.kind_word;
    r.ability_id = line.effects;
    testkit::PutRecordWord(r.bytes.data() + 4, static_cast<uint32_t>(line.use_type));
    testkit::PutRecordWord(r.bytes.data() + 28, std::bit_cast<uint32_t>(line.cost));
    testkit::PutRecordWord(r.bytes.data() + 40, static_cast<uint32_t>(line.effects));
    testkit::PutRecordWord(r.bytes.data() + 124, line.kind_word);
    skills_.push_back(r);
    return &skills_.back();
  }

  /// A unit with an id (ids from 1 in order).
  std::shared_ptr<kb::unit_t> Add(testkit::GridUnitSetup setup) {
    auto u = grid.Add(setup);
    u->id = ++last_id_;
    u->spirit = u->max_spirit = 10.0f;
    return u;
  }
  /// A computer unit of group 2 at a cell.
  std::shared_ptr<kb::unit_t> Computer(grid_2 at, float life = 10.0f) {
    return Add({.at = at, .group = 2, .life = life, .computer = true});
  }
  /// A player unit at a cell.
  std::shared_ptr<kb::unit_t> Player(grid_2 at, float life = 10.0f) { return Add({.at = at, .life = life}); }

  static void Give(const std::shared_ptr<kb::unit_t>& u, const kb::skill_record_t* skill, float weight) {
    u->actions.push_back({skill, 0, std::bit_cast<int32_t>(weight)});
  }

  /// An effect entry (type, parameter, value) as an ability record of the id.
  void Effect(int32_t id, int32_t type, int32_t parameter, int32_t value) {
    kb::ability_record_t r;
    r.words[0] = static_cast<uint32_t>(id);
    r.words[2] = static_cast<uint32_t>(type);
    r.words[3] = static_cast<uint32_t>(parameter);
    r.words[4] = static_cast<uint32_t>(value);
    tables.abilities[id] = r;
  }

  /// The tunables are read again for the next decision.
  void SetConfig(int32_t index, float value) {
    tables.config[index] = value;
    kestrin::advance_battle_counter();
  }

  static kb::npc_candidate_t All(const std::shared_ptr<kb::unit_t>& u) {
    kb::npc_candidate_t c;
    c.unit = u;
    c.flags.fill(true);
    return c;
  }

  testkit::BattleGrid grid;
  ChoiceTables tables;
  kb::npc_battle_t context;

 private:
  std::deque<kb::skill_record_t> skills_;
  int32_t last_id_ = 0;
  Random saved_random_;
  uint32_t saved_rand_ = 1;
};

/// Whether two generators stand in the same state.
inline bool SameState(const Random& a, const Random& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

/// The generator after n more steps.
inline Random After(Random r, int n) {
  for (int i = 0; i < n; ++i) r.Next();
  return r;
}

}  // namespace choice_test
