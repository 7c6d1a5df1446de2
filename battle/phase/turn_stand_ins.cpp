#include "battle/phase/turn_stand_ins.h"

#include <utility>

#include "battle/system/system.h"

namespace kestrin::battle {

namespace {

std::function<bool(const stand_in_phase_t&)> g_stand_in_start;
std::function<bool(phase_t&, double, bool, bool)> g_stand_in_main_body;

// The steps of the sides' own machines.
constexpr int32_t pc_step_banner = 1;
constexpr int32_t pc_step_turn_phases = 3;
constexpr int32_t pc_step_more_turn_phases = 10;
constexpr int32_t pc_step_camera = 13;

// What both sides' begin_turn do beside their own counter.
void stand_in_clear_turn(system_t* battle) {
  apply_empty_cockpit(battle);
  if (!battle) return;
  battle->board.moved.clear();
  battle->board.acted.clear();
}

}  // namespace

bool stand_in_phase_t::start() { return !g_stand_in_start || g_stand_in_start(*this); }

void set_stand_in_start(std::function<bool(const stand_in_phase_t&)> decide) {
  g_stand_in_start = std::move(decide);
}

bool stand_in_main_phase_t::update(double seconds, bool consumed, bool is_top) {
  // Queued events play before the phase goes on, as every turn phase lets them.
  if (is_top && flush_events()) return consumed;
  if (g_stand_in_main_body) return g_stand_in_main_body(*this, seconds, consumed, is_top);
  return phase_t::update(seconds, consumed, is_top);
}

void set_stand_in_main_body(std::function<bool(phase_t&, double, bool, bool)> body) {
  g_stand_in_main_body = std::move(body);
}

// ---- the player side ----

bool pc_upkeep_phase_t::begin_turn() {
  if (system) ++system->board.player_turn;
  stand_in_clear_turn(system);
  step();
  return true;
}

bool pc_upkeep_phase_t::step() {
  if (!upkeep_phase_t::step()) return false;
  switch (step_index) {
    case 0:
      step_index = pc_step_banner;
      return step();
    case pc_step_banner:
      // The turn banner is the drawers' to show.
      step_index = 2;
      return step();
    case pc_step_turn_phases:
      if (push<pc_step_phase_t>(phase_args_t{manager, argument}, "returned_heal")) return false;
      break;
    case pc_step_more_turn_phases:
      // Each of the player's own steps takes a frame, so the status steps follow in theirs.
      if (push<pc_step_phase_t>(phase_args_t{manager, argument}, "mapexp")) return false;
      break;
    case 11:
    case 12:
      step_index = pc_step_camera;
      [[fallthrough]];
    case pc_step_camera:
      // The camera's turn to the side's first unit comes with the player's turn.
      step_index = 14;
      return step();
    case 14:
      step_index = 15;
      return step();
    default: break;
  }
  return children.empty();
}

void pc_upkeep_phase_t::next() {
  if (!manager) return;
  pc_main_args_t args;
  args.manager = manager;
  args.argument = side_player;
  manager->set_root<pc_main_phase_t>(args);
}

bool pc_main_phase_t::start() {
  // The player acts with the unit the cursor starts on, else with the side's first standing unit.
  if (!system) return true;
  std::shared_ptr<unit_t> actor = unit;
  if (!actor)
    for (const std::shared_ptr<unit_t>& u : system->units)
      if (u && u->group == 0 && u->is_standing()) {
        actor = u;
        break;
      }
  if (actor) system->active_unit = actor;
  return true;
}

void pc_main_phase_t::next() {
  if (manager) manager->set_root<pc_end_phase_t>(phase_args_t{manager, argument});
}

bool pc_end_phase_t::start() {
  apply_empty_cockpit(system);
  step();
  return true;
}

void pc_end_phase_t::next() {
  if (manager) manager->set_root<npc_upkeep_phase_t>(phase_args_t{manager, side_computer});
}

// ---- the computer side ----

bool npc_upkeep_phase_t::begin_turn() {
  if (system) ++system->board.computer_turn;
  stand_in_clear_turn(system);
  step();
  return true;
}

bool npc_upkeep_phase_t::step() {
  if (step_index == 0 || step_index == pc_step_banner) {
    // The turn banner is the drawers' to show.
    step_index = 2;
    return step();
  }
  if (step_index == 3 || step_index == 12 || step_index == 13 || step_index == 14) ++step_index;
  if (!upkeep_phase_t::step()) return false;
  // The computer's turn pushes its own phases at steps 10 and 11; there are none yet.
  return children.empty();
}

void npc_upkeep_phase_t::next() {
  if (manager) manager->set_root<npc_main_phase_t>(phase_args_t{manager, argument});
}

void npc_main_phase_t::next() {
  if (manager) manager->set_root<npc_end_phase_t>(phase_args_t{manager, argument});
}

bool npc_end_phase_t::start() {
  apply_empty_cockpit(system);
  step();
  return true;
}

bool npc_end_phase_t::step() {
  if (!end_phase_t::step()) return false;
  // The computer's turn pushes its last phase at step 3; there is none yet.
  return children.empty();
}

void npc_end_phase_t::next() {
  if (manager) manager->set_root<beginturn_phase_t>(phase_args_t{manager, side_none});
}

}  // namespace kestrin::battle
