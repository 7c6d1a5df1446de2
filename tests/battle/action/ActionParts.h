#pragma once
// The pieces an action is played with in the action tests and the action
// fuzz target: bodies that stand on their cells, tables of the test's own,
// a range of every cell, and units made the way each test places them.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "battle/action/action_grid.h"
#include "battle/system/collision.h"
#include "battle/system/grid.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "tests/testkit/UnitRecords.h"

namespace action_fixture {

/// A body that stands on its cell and is busy while told so.
class fake_body_t : public kestrin::battle::puppet_t {
 public:
  explicit fake_body_t(kestrin::field::grid_2 cell) { place(cell); }
  void place(kestrin::field::grid_2 cell) {
    const D3DXVECTOR3 w = cell.to_world();
    position = {w.x, w.y, w.z};
  }
  kestrin::battle::vec3_t attachment_point(int32_t) override { return position; }
  bool is_busy() const override { return busy; }
  int32_t direction() const override { return facing; }
  bool busy = false;
  int32_t facing = 0;
};

/// Texts, names, abilities and effects of the test's own; what it lacks answers nothing.
class fixture_tables_t : public testkit::TextTables {
 public:
  const kestrin::battle::effect_record_t* effect_record(int32_t number, int32_t variant) override {
    auto it = effects.find({number, variant});
    return it == effects.end() ? nullptr : &it->second;
  }
  std::map<std::pair<int32_t, int32_t>, kestrin::battle::effect_record_t> effects;
};

/// Every cell of a 6 x 6 grid in range; the request's cells are the area; no leap lands.
class whole_grid_t : public kestrin::battle::action_grid_t {
 public:
  std::vector<kestrin::field::grid_2> range_cells(const std::shared_ptr<kestrin::battle::unit_t>&,
                                                  const kestrin::battle::skill_record_t*) override {
    std::vector<kestrin::field::grid_2> all;
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 6; ++x) all.push_back({x, y});
    return all;
  }
  std::optional<kestrin::battle::leap_place_t> leap_destination(
      const std::shared_ptr<kestrin::battle::unit_t>&, kestrin::field::grid_2) override {
    return std::nullopt;
  }
};

/// A player's unit for group 0, else a computer's, its race its id, on the cell with the life of 10.
inline std::shared_ptr<kestrin::battle::unit_t> NewUnit(int32_t id, int32_t group,
                                                        kestrin::field::grid_2 cell, float life = 10.0f) {
  std::shared_ptr<kestrin::battle::unit_t> u;
  if (group == 0)
    u = std::make_shared<kestrin::battle::pc_unit_t>();
  else
    u = std::make_shared<kestrin::battle::npc_unit_t>();
  u->id = id;
  u->race = id;
  u->set_group(group);
  u->life = life;
  u->max_life = 10.0f;
  u->cell = cell;
  return u;
}

/// A unit of the battle on its collision grid: a spirit of 5, moves of 4, a jump of 1, a plain record
/// and a body that is never busy; the collision is told the units changed.
inline std::shared_ptr<kestrin::battle::unit_t> AddGridUnit(kestrin::battle::system_t& battle, int32_t id,
                                                            int32_t group, kestrin::field::grid_2 cell,
                                                            float life = 10.0f) {
  std::shared_ptr<kestrin::battle::unit_t> u = NewUnit(id, group, cell, life);
  u->set_system(&battle.board);
  u->spirit = 5.0f;
  u->max_spirit = 5.0f;
  u->ground_move = 4;
  u->jump = 1;
  u->unitinf = testkit::UnitInf(1, 0, 0);
  u->body = std::make_shared<fake_body_t>(cell);
  battle.units.push_back(u);
  battle.collision->advance_units_stamp();
  return u;
}

}  // namespace action_fixture
