#include "battle/phase/turn_cycle.h"

#include <algorithm>
#include <iterator>

#include "battle/phase/command_phases.h"
#include "battle/phase/poison_phases.h"
#include "battle/phase/status_phases.h"
#include "battle/phase/trap_phases.h"
#include "battle/system/formulas.h"
#include "battle/system/judgement.h"
#include "battle/system/records.h"
#include "battle/system/services.h"
#include "battle/system/system.h"

namespace kestrin::battle {

namespace {

// The steps of the shared upkeep machine that push a child, in the order they are offered.
constexpr int32_t upkeep_step_entries[] = {2, 4, 5, 6, 7, 8, 9, 15, 16};
// The low 16 bits of a side mask hold its groups.
constexpr int32_t side_group_bits = 16;
// `group_index_of` without a group.
constexpr int32_t side_group_none = -2;
// The extra value of the hot spots' group test.
constexpr int32_t upkeep_visitor_extra = -1;
// The end of turn's traps are the player side's only: arguments below this.
constexpr int32_t end_trap_side_limit = 2;

turn_roots_t g_default_turn_roots;
turn_roots_t* g_turn_roots = &g_default_turn_roots;

}  // namespace

turn_roots_t& turn_roots() { return *g_turn_roots; }

void set_turn_roots(turn_roots_t* roots) { g_turn_roots = roots ? roots : &g_default_turn_roots; }

int32_t group_index_of(int32_t mask) {
  for (int32_t bit = 0; bit < side_group_bits; ++bit)
    if (mask & (1 << bit)) return bit;
  return side_group_none;
}

// ---- the waiting root and the start of a turn cycle ----

void begin_wait_phase_t::next() {
  if (manager) manager->set_root<beginturn_phase_t>(phase_args_t{manager, side_none});
}

bool begin_wait_phase_t::update(double /*seconds*/, bool consumed, bool /*top*/) { return consumed; }

bool beginturn_phase_t::start() {
  // A decided battle is judged by the upkeep's first step, which schedules the game end.
  apply_empty_cockpit(system);
  return true;
}

void beginturn_phase_t::next() {
  if (manager) turn_roots().set_player_upkeep(*manager);
}

// ---- the upkeep ----

bool upkeep_phase_t::push_step(int32_t entry) {
  const phase_args_t args{manager, argument};
  switch (entry) {
    case 2: return push<turn_command_phase_t>(args) != nullptr;
    case 4: return push<hotspot_phase_t>(args) != nullptr;
    case 5: return push<cure_phase_t>(args) != nullptr;
    case 6: return push<cost_phase_t>(args) != nullptr;
    case 7: return push<poison_phase_t>(args) != nullptr;
    case 8: {
      unit_list_args_t listed;
      listed.manager = manager;
      listed.argument = argument;
      return push<upkeep_turn_phase_t>(listed) != nullptr;
    }
    case 9: return push<condition_phase_t>(args) != nullptr;
    case 15: return push<smelling_phase_t>(args) != nullptr;
    case 16: {
      finalize_args_t settle;
      settle.manager = manager;
      settle.argument = argument;
      return push<finalize_phase_t>(settle) != nullptr;
    }
    default: return false;
  }
}

bool upkeep_phase_t::step() {
  // From the step's entry on, every later entry is offered within this call until one starts;
  // the step itself stays, so a later step may offer the same phase again.
  const auto* at = std::find(std::begin(upkeep_step_entries), std::end(upkeep_step_entries), step_index);
  for (; at != std::end(upkeep_step_entries); ++at)
    if (push_step(*at)) return false;
  return children.empty();
}

bool upkeep_phase_t::update(double /*seconds*/, bool consumed, bool is_top) {
  if (is_top && children.empty()) {
    ++step_index;
    if (step()) {
      finish();
      end();
    }
  }
  return consumed;
}

void upkeep_phase_t::finish() {
  if (!system) return;
  const group_mask_t side(group_index_of(argument), upkeep_visitor_extra);
  for (const auto& [id, spot] : system->spots) {
    auto* hot = dynamic_cast<hot_spot_t*>(spot.get());
    if (!hot) continue;
    hot->visitors.clear();
    for (const field::grid_2& cell : hot->cells) {
      const std::shared_ptr<unit_t> u = unit_at_cell(system->board, cell);
      if (!u || to_int_saturating(u->life) <= 0) continue;
      if (group_mask_matches(u->group, u->group_flag, side.mask, side.extra)) hot->visitors.insert(u->id);
    }
  }
  // The same two commands as taking a dimmed look away.
  const std::vector<std::shared_ptr<unit_t>> listed = system->units;
  for (const std::shared_ptr<unit_t>& u : listed)
    if (u && u->puppet()) u->set_dimmed(false);
}

// ---- the end of turn ----

bool end_phase_t::step() {
  const phase_args_t args{manager, argument};
  switch (step_index) {
    case 0: {
      unit_list_args_t listed;
      listed.manager = manager;
      listed.argument = argument;
      if (push<end_turn_phase_t>(listed)) return false;
      step_index = 1;
      [[fallthrough]];
    }
    case 1:
      if (argument < end_trap_side_limit && push<trap_phase_t>(args)) return false;
      step_index = 2;
      [[fallthrough]];
    case 2:
      if (push<cleanup_phase_t>(args)) return false;
      step_index = 3;
      return children.empty();
    default: return children.empty();
  }
}

bool end_phase_t::update(double /*seconds*/, bool consumed, bool is_top) {
  if (is_top && children.empty()) {
    ++step_index;
    if (step()) end();
  }
  return consumed;
}

}  // namespace kestrin::battle
