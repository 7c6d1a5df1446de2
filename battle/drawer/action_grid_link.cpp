/*
 * Adapts the free grid functions to the interface that actions query, so range, area and leap
 * questions reach the same checks. Missing units or skills give empty lists or no leap, and one
 * shared instance is registered for the whole program.
 */
#include "battle/drawer/action_grid_link.h"

#include "battle/action/action_grid.h"
#include "battle/drawer/grid_check.h"

namespace kestrin::battle {

namespace {

class checked_action_grid_t : public action_grid_t {
 public:
  std::vector<grid_2> range_cells(const std::shared_ptr<unit_t>& unit, const skill_record_t* skill) override {
    if (!unit || !skill) return {};
    // The battle:: prefix selects the free function; the bare name would find this method instead.
    return battle::range_cells(unit, skill, nullptr, nullptr, false, range_kind::of_skill, nullptr).targets;
  }
  std::vector<grid_2> area_cells(const std::shared_ptr<unit_t>& user, const skill_record_t* skill,
                                 grid_2 /*user_cell*/, grid_2 target) override {
    if (!user || !skill) return {};
    return battle::area_cells(user, skill, target, nullptr);
  }
  // A leap lands before the first unit on the line to the aim cell, aimed at that unit.
  std::optional<leap_place_t> leap_destination(const std::shared_ptr<unit_t>& unit, grid_2 aim) override {
    if (!unit) return std::nullopt;
    const line_blocker_t blocker = first_blocker_on_line(unit, aim);
    if (!blocker.found) return std::nullopt;
    return leap_place_t{blocker.before, blocker.blocker};
  }
};

}  // namespace

void install_action_grid() {
  // Static storage keeps the object alive after this function returns, since only its address is
  // handed over.
  static checked_action_grid_t grid;
  set_action_grid(&grid);
}

}  // namespace kestrin::battle
