#pragma once
// The battle's units as the grid reads them: a view of one unit (its cell,
// group, moves, record flags and life) and the battle's unit table as the
// table the collision links its cells from. Each unit keeps one view while
// it is on the field, so the collision's cell links stay valid between
// refreshes.

#include <map>
#include <memory>

#include "battle/system/battle_state.h"
#include "battle/system/grid_unit.h"

namespace kestrin::battle {

class unit_t;

/// One battle unit seen by the grid.
class battle_grid_unit_t : public grid_unit_t {
 public:
  explicit battle_grid_unit_t(std::shared_ptr<unit_t> unit);

  grid_2 cell() const override;
  int32_t group() const override;
  uint16_t ground_move() const override;
  uint16_t water_move() const override;
  uint16_t jump() const override;
  uint32_t record_flags() const override;
  float life() const override;
  /// A player unit whose record lets it stay on the field while fainted.
  bool stays_when_fainted() const override;
  bool is_fainted() const override;

  /// The unit seen (never null).
  const std::shared_ptr<unit_t>& unit() const { return unit_; }

 private:
  std::shared_ptr<unit_t> unit_;
};

/// The battle's units on the field, in table order, as the grid's unit table.
class battle_grid_units_t : public grid_unit_table_t {
 public:
  /// Bound to a battle (not owned; null: no units).
  explicit battle_grid_units_t(const battle_state_t* battle) : battle_(battle) {}

  void for_each(const std::function<void(const std::shared_ptr<grid_unit_t>&)>& visit) const override;

 private:
  const battle_state_t* battle_;
  /// One view per unit seen on the field; views of units that left are dropped at the next walk.
  mutable std::map<const unit_t*, std::shared_ptr<battle_grid_unit_t>> views_;
};

}  // namespace kestrin::battle
