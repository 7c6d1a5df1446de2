/*
 * Keeps one non-owning pointer to the installed grid checks; each lookup reads it afresh and uses
 * a static default while null.
 */
#include "battle/action/action_grid.h"

namespace kestrin::battle {

namespace {

action_grid_t*& installed_grid() {
  static action_grid_t* grid = nullptr;
  return grid;
}

}  // namespace

action_grid_t& action_grid() {
  static action_grid_t fallback;
  action_grid_t* grid = installed_grid();
  return grid ? *grid : fallback;
}

void set_action_grid(action_grid_t* grid) { installed_grid() = grid; }

}  // namespace kestrin::battle
