#pragma once
// What the move area shows of a unit: the flags its move range is searched
// with, the cells it can move to, and the cells its default attack reaches
// beyond them.

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/system/grid.h"
#include "battle/system/route.h"

namespace kestrin::battle {

class unit_t;

/// The condition that lets a unit pass other groups' units and their zones of control.
inline constexpr int32_t pass_through_condition = 21;
/// The move flags it gives: units of other groups passed, zones of control ignored.
inline constexpr int32_t pass_through_move_flags = move_flag::no_zone_of_control | move_flag::units_never_close;
/// Added for a unit with free passage: fainted units that stay do not block.
inline constexpr int32_t free_passage_move_flags = move_flag::skip_fainted_staying;
/// The flags of group-0 units while the first developer switch is on: the whole grid, passing everyone.
inline constexpr int32_t developer_move_flags =
    move_flag::unlimited | move_flag::no_zone_of_control | move_flag::units_never_close;

/// Free passage: a computer unit whose record has the sage bit and whose race has no sage in this battle.
bool free_passage(const unit_t& unit);
/// The flags of a unit's move range: the pass-through flags when it carries
/// the condition with a value, plus the free-passage flag.
int32_t move_flags_for(const unit_t& unit);
/// The unit's move range from its cell (group-0 units take the developer
/// flags while the switch is on); empty without a battle grid.
std::vector<move_cell_t> unit_move_range(const std::shared_ptr<unit_t>& unit);
/// The cells the unit can move to: the free reachable cells and its own, sorted.
std::vector<grid_2> move_cells(const std::shared_ptr<unit_t>& unit);
/// The cells the unit's default action can target (units not tested) from
/// its own cell and from each move cell, without the move cells and its own
/// cell, sorted; empty without a default action.
std::vector<grid_2> attack_fringe(const std::shared_ptr<unit_t>& unit, const std::vector<grid_2>& move_cells);

}  // namespace kestrin::battle
