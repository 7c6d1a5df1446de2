#pragma once
// A battle of real units for the status phases of a turn's upkeep and end:
// tables of the test's own, units on cells, hot and trap spots, the events
// each phase queues described as they are queued, the voices its voice sets
// flush and the voices played, and frames played until the phases are done.

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/phase/event_kinds.h"
#include "battle/phase/message_phases.h"
#include "battle/system/battle_drawer.h"
#include "battle/system/battle_events.h"
#include "battle/system/spot.h"
#include "battle/system/tables.h"
#include "tests/battle/phase/EventDescriptions.h"
#include "tests/battle/phase/PhaseFixture.h"
#include "tests/testkit/BattleSpots.h"
#include "tests/testkit/UnitRecords.h"

namespace phase_fixture {

using kestrin::field::grid_2;

/// The voices every voice set flushed, as "race:voice".
inline std::vector<std::string>& SetVoices() {
  static std::vector<std::string> voices;
  return voices;
}

class recording_voice_set_t : public kb::voice_queue_t {
 public:
  void flush() override {
    for (const entry_t& e : pending)
      SetVoices().push_back(std::to_string(e.key.number) + ":" + std::to_string(e.kind));
    pending.clear();
  }
};

class recording_voice_drawers_t : public kb::battle_drawers_t {
 public:
  std::unique_ptr<kb::voice_queue_t> make_voice_queue() override {
    return std::make_unique<recording_voice_set_t>();
  }
};

/// The voices played at once, as "race:voice".
class recording_sound_t : public kb::battle_sound_t {
 public:
  bool play_voice(uint32_t key, int32_t number, float, bool) override {
    played.push_back(std::to_string(key & 0xffff) + ":" + std::to_string(number));
    return true;
  }
  std::vector<std::string> played;
};

/// A body standing on its cell's centre.
class standing_body_t : public kb::puppet_t {
 public:
  explicit standing_body_t(grid_2 cell) {
    const auto& g = kestrin::field::battle_grid();
    position.x = g.origin[0] + (static_cast<float>(cell.x) + 0.5f) * g.cell_width;
    position.z = g.origin[2] + (static_cast<float>(g.height - cell.y) - 0.5f) * g.cell_depth;
  }
  kb::vec3_t attachment_point(int32_t) override { return position; }
};

/// A "btlAbility" record of an id and kind with words set by index.
inline kb::ability_record_t AbilityOf(int32_t id, int32_t kind, std::map<size_t, uint32_t> words = {}) {
  kb::ability_record_t r;
  r.words[0] = static_cast<uint32_t>(id);
  r.words[2] = static_cast<uint32_t>(kind);
  for (const auto& [at, value] : words) r.words[at] = value;
  return r;
}
inline uint32_t FloatWord(float v) { return std::bit_cast<uint32_t>(v); }

inline std::string Number(double v) { return EventNumber(v); }

class TurnStatusFixture : public PhaseFixture {
 protected:
  void SetUp() override {
    PhaseFixture::SetUp();
    kb::set_tables(&tables);
    kb::set_battle_drawers(&voice_drawers_);
    kb::set_battle_sound(&sound);
    SetVoices().clear();
    saved_grid_ = kestrin::field::battle_grid();
    kestrin::field::battle_grid() = {};
    kestrin::field::battle_grid().width = 16;
    kestrin::field::battle_grid().height = 16;
    battle->board.player_turn = 2;
    battle->board.computer_turn = 2;
    ASSERT_TRUE(Manager().set_root<recording_phase_t>(kb::phase_args_t{&Manager(), 0}, "root"));
    root = Manager().root;
  }
  void TearDown() override {
    kb::set_battle_sound(nullptr);
    kb::set_battle_drawers(nullptr);
    kb::set_tables(nullptr);
    kb::static_message_queue().clear();
    kestrin::field::battle_grid() = saved_grid_;
    root.reset();
    PhaseFixture::TearDown();
  }

  /// A unit of the group (a player unit for group 0) in the battle's table, its body on a cell.
  std::shared_ptr<kb::unit_t> Add(int32_t id, int32_t group, float life, float max_life,
                                  grid_2 cell = {0, 0}) {
    std::shared_ptr<kb::unit_t> u = NamedUnit(group, "U" + std::to_string(id));
    u->id = id;
    u->race = id;
    u->set_group(group);
    u->set_system(&battle->board);
    u->life = life;
    u->max_life = max_life;
    u->cell = cell;
    u->body = std::make_shared<standing_body_t>(cell);
    battle->board.units.push_back(u);
    return u;
  }
  /// The same, with spirit.
  std::shared_ptr<kb::unit_t> Add(int32_t id, int32_t group, float life, float max_life, float spirit,
                                  float max_spirit, grid_2 cell = {0, 0}) {
    std::shared_ptr<kb::unit_t> u = Add(id, group, life, max_life, cell);
    u->spirit = spirit;
    u->max_spirit = max_spirit;
    return u;
  }
  /// Gives the unit the ability (its record also in the tables).
  void Give(const std::shared_ptr<kb::unit_t>& u, const kb::ability_record_t& r) {
    tables.abilities[r.id()] = r;
    u->conditions.add(kb::source_action, {r});
  }
  /// A hot spot of one cell.
  std::shared_ptr<kb::hot_spot_t> HotSpot(grid_2 cell, int32_t group, int32_t capacity = 1) {
    auto hot = testkit::OneCellHotSpot(*battle, cell, group);
    hot->capacity = capacity;
    return hot;
  }
  /// A hidden damage trap, or a condition trap of the condition, on one cell.
  std::shared_ptr<kb::trap_spot_t> Trap(grid_2 cell, int32_t condition = 0) {
    kb::spot_params_t p;
    p.battle = &battle->board;
    p.rects = {{cell.x, cell.y, cell.x + 1, cell.y + 1}};
    p.target_mask = 1;
    std::shared_ptr<kb::trap_spot_t> trap;
    if (condition == 0) {
      trap = kb::make_damage_spot(p);
    } else {
      auto given = kb::make_condition_spot(p);
      given->condition = condition;
      trap = given;
    }
    battle->spots.insert(trap);
    return trap;
  }

  /// The events queued and not listed yet, described.
  void Collect() { lister_.Collect(battle->events, events); }
  /// Frames (of half a second) until the root has no children left, closing each message box.
  int Play(int most = 200) {
    int frames = 0;
    while (!root->children.empty() && frames < most) {
      Collect();
      bool first = true;
      if (auto box = std::dynamic_pointer_cast<kb::modal_message_phase_t>(root->first_leaf(first)))
        box->on_decide();
      Tick(0.5);
      ++frames;
    }
    Collect();
    return frames;
  }
  template <class T, class Args>
  std::shared_ptr<T> Push(Args args) {
    root->argument = args.argument;
    std::shared_ptr<T> p = root->push<T>(args);
    Collect();
    return p;
  }
  kb::phase_args_t Args(int32_t side) { return kb::phase_args_t{&Manager(), side}; }

  testkit::TextTables tables;
  recording_sound_t sound;
  std::shared_ptr<kb::phase_t> root;
  std::vector<std::string> events;

 private:
  recording_voice_drawers_t voice_drawers_;
  kestrin::field::battle_grid_t saved_grid_;
  event_lister_t lister_;
};

}  // namespace phase_fixture
