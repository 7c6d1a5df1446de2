#pragma once
// What the grid, move range and route search read of a battle unit and of the
// battle's unit table. The battle's unit classes answer these; until they
// exist here, the defaults describe no unit and tests install fakes.

#include <cstdint>
#include <functional>
#include <memory>

#include "battle/system/grid.h"

namespace kestrin::battle {

/// Bit of a unit description record's flag word: the unit flies.
inline constexpr uint32_t unit_flag_flying = 0x8;

/// A battle unit as the grid sees it.
class grid_unit_t {
 public:
  virtual ~grid_unit_t() = default;
  /// Its own cell (x `field::no_cell_x` when it has none).
  virtual grid_2 cell() const { return {field::no_cell_x, 0}; }
  /// Its group number.
  virtual int32_t group() const { return -1; }
  /// Its ground move and water move.
  virtual uint16_t ground_move() const { return 0; }
  virtual uint16_t water_move() const { return 0; }
  /// Its jump value.
  virtual uint16_t jump() const { return 0; }
  /// The flag word of its description record.
  virtual uint32_t record_flags() const { return 0; }
  /// Its life (a unit stands while its life truncated is at least 1).
  virtual float life() const { return 0; }
  /// `stays_when_fainted`: remains on the field while fainted.
  virtual bool stays_when_fainted() const { return false; }
  /// `is_fainted`.
  virtual bool is_fainted() const { return !(life() >= 1.0f); }

  bool flies() const { return (record_flags() & unit_flag_flying) != 0; }
};

/// The battle's unit table, walked in its (id) order.
class grid_unit_table_t {
 public:
  virtual ~grid_unit_table_t() = default;
  virtual void for_each(const std::function<void(const std::shared_ptr<grid_unit_t>&)>& /*visit*/) const {}
};

}  // namespace kestrin::battle
