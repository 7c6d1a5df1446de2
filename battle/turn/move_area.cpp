/*
 * Turns a unit's state into move flags, searches its range with them, and derives the cells shown
 * for moving and attacking. unit_move_range feeds move_cells, whose result a caller can pass to
 * attack_fringe. The cell lists are returned sorted and without repeats.
 */
#include "battle/turn/move_area.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "battle/drawer/grid_check.h"
#include "battle/system/battle_state.h"
#include "battle/system/collision.h"
#include "battle/system/conditions.h"
#include "battle/system/grid_view.h"
#include "battle/system/unit.h"

namespace kestrin::battle {

bool free_passage(const unit_t& unit) {
  // needs_sage is exactly the test: the record's sage bit, and no sage for the race.
  return dynamic_cast<const npc_unit_t*>(&unit) && unit.needs_sage();
}

int32_t move_flags_for(const unit_t& unit) {
  int32_t flags = 0;
  if (const condition_entry_t* entry = unit.find_condition(pass_through_condition)) {
    const float value = ability_rate_a(entry->record);
    // NaN differs from 0 in a comparison, so it needs its own test to count as no value.
    if (value != 0.0f && !std::isnan(value)) flags = pass_through_move_flags;
  }
  if (free_passage(unit)) flags |= free_passage_move_flags;
  return flags;
}

std::vector<move_cell_t> unit_move_range(const std::shared_ptr<unit_t>& unit) {
  if (!unit || !unit->system || !unit->system->collision) return {};
  int32_t flags = move_flags_for(*unit);
  // This replaces the flags worked out above instead of adding to them.
  if (unit->system->developer_switch && unit->group == 0) flags = developer_move_flags;
  return unit->system->collision->move_range(std::make_shared<battle_grid_unit_t>(unit), flags);
}

std::vector<grid_2> move_cells(const std::shared_ptr<unit_t>& unit) {
  if (!unit) return {};
  std::vector<grid_2> cells = free_reachable_cells(unit_move_range(unit));
  // The unit's own cell is added because it may not count as free; unique removes it if it was
  // already listed.
  if (unit->cell.in_grid()) cells.push_back(unit->cell);
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  return cells;
}

std::vector<grid_2> attack_fringe(const std::shared_ptr<unit_t>& unit, const std::vector<grid_2>& moves) {
  std::vector<grid_2> out;
  if (!unit) return out;
  const std::optional<action_entry_t> action = unit->default_action();
  if (!action || !action->skill) return out;
  auto add_from = [&](const grid_2& anchor) {
    const range_result_t r = range_cells(unit, action->skill, nullptr, &anchor, false, range_kind::of_skill, nullptr);
    out.insert(out.end(), r.targets.begin(), r.targets.end());
  };
  add_from(unit->cell);
  for (const grid_2& c : moves) add_from(c);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  std::vector<grid_2> skip(moves);
  skip.push_back(unit->cell);
  std::sort(skip.begin(), skip.end());
  std::vector<grid_2> fringe;
  // set_difference needs both inputs sorted alike, so skip is sorted after the unit's cell is
  // appended. Targets 1, 2, 3 with skip 2 leave 1 and 3.
  std::set_difference(out.begin(), out.end(), skip.begin(), skip.end(), std::back_inserter(fringe));
  return fringe;
}

}  // namespace kestrin::battle
