#pragma once
// What an action asks of the battle grid's checks: the cells a skill can be
// aimed at, the cells its area covers and where a leaping unit lands. The
// checks live with the battle's drawers above this floor; start-up installs
// them, and until then no cell is in range, no area covers anything and no
// leap finds a place.

#include <memory>
#include <optional>
#include <vector>

#include "battle/system/grid.h"
#include "battle/system/tables.h"

namespace kestrin::battle {

class unit_t;

/// Where a leap lands: the landing cell and the cell it is aimed at from there.
struct leap_place_t {
  grid_2 landing;
  grid_2 aim;
};

class action_grid_t {
 public:
  virtual ~action_grid_t() = default;
  /// The cells the skill can be aimed at from the unit.
  virtual std::vector<grid_2> range_cells(const std::shared_ptr<unit_t>& /*unit*/,
                                          const skill_record_t* /*skill*/) {
    return {};
  }
  /// The cells the skill's area covers at the target, turned to the direction from the user's cell.
  virtual std::vector<grid_2> area_cells(const std::shared_ptr<unit_t>& /*user*/,
                                         const skill_record_t* /*skill*/, grid_2 /*user_cell*/,
                                         grid_2 /*target*/) {
    return {};
  }
  /// A place to land among the aim cell's eight neighbours; none when there is none.
  virtual std::optional<leap_place_t> leap_destination(const std::shared_ptr<unit_t>& /*unit*/,
                                                       grid_2 /*aim*/) {
    return std::nullopt;
  }
};

/// The installed checks (the do-nothing default when none is).
action_grid_t& action_grid();
/// Installs the checks (null restores the default); the caller keeps them alive.
void set_action_grid(action_grid_t* grid);

}  // namespace kestrin::battle
