// The battle's units as the grid, the move range and the route search see
// them: a view per unit that links back weakly, and the table over the
// battle's units.
#include "battle/system/unit.h"

namespace kestrin::battle {

namespace {

class unit_grid_view_t : public grid_unit_t {
 public:
  explicit unit_grid_view_t(const std::shared_ptr<unit_t>& u) : unit(u) {}
  grid_2 cell() const override {
    std::shared_ptr<unit_t> u = unit.lock();
    return u ? u->cell : grid_2{field::no_cell_x, 0};
  }
  int32_t group() const override {
    std::shared_ptr<unit_t> u = unit.lock();
    return u ? u->group : -1;
  }
  uint16_t ground_move() const override { return read(&unit_t::ground_move); }
  uint16_t water_move() const override { return read(&unit_t::water_move); }
  uint16_t jump() const override { return read(&unit_t::jump); }
  uint32_t record_flags() const override {
    std::shared_ptr<unit_t> u = unit.lock();
    return u ? u->unit_flags() : 0;
  }
  float life() const override {
    std::shared_ptr<unit_t> u = unit.lock();
    return u ? u->life : 0.0f;
  }
  bool is_fainted() const override {
    std::shared_ptr<unit_t> u = unit.lock();
    return !u || u->is_fainted();
  }

  std::weak_ptr<unit_t> unit;

 private:
  uint16_t read(uint16_t unit_t::*field) const {
    std::shared_ptr<unit_t> u = unit.lock();
    return u ? (*u).*field : 0;
  }
};

class battle_grid_units_t : public grid_unit_table_t {
 public:
  explicit battle_grid_units_t(battle_state_t& b) : battle(&b) {}
  void for_each(const std::function<void(const std::shared_ptr<grid_unit_t>&)>& visit) const override {
    // A visit may change the table: walk a copy.
    const std::vector<std::shared_ptr<unit_t>> units = battle->units;
    for (const std::shared_ptr<unit_t>& u : units)
      if (u) visit(u->grid_view());
  }
  battle_state_t* battle;
};

}  // namespace

const std::shared_ptr<grid_unit_t>& unit_t::grid_view() {
  if (!grid_link) grid_link = std::make_shared<unit_grid_view_t>(shared_from_this());
  return grid_link;
}

std::shared_ptr<const grid_unit_table_t> grid_units_of(battle_state_t& battle) {
  return std::make_shared<battle_grid_units_t>(battle);
}

std::shared_ptr<unit_t> unit_of(const grid_unit_t* view) {
  const auto* v = dynamic_cast<const unit_grid_view_t*>(view);
  return v ? v->unit.lock() : nullptr;
}

}  // namespace kestrin::battle
