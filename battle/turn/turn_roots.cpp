#include "battle/turn/turn_roots.h"

#include <algorithm>
#include <vector>

#include "battle/phase/cockpit.h"
#include "battle/system/battle_drawer.h"
#include "battle/system/collision.h"
#include "battle/system/formulas.h"
#include "battle/system/npc_memory.h"
#include "battle/system/queries.h"
#include "battle/system/system.h"
#include "battle/system/unit.h"
#include "battle/turn/appearance_phases.h"

namespace kestrin::battle {

namespace {

// The camera lets go of any unit when a side's upkeep hands over (its follow time).
constexpr float turn_unfollow_time = 2.0f;
// The group test's viewer of a side's selection.
constexpr int32_t turn_viewer = -1;
// The computer's turn-start voice: its kind and flag, and the condition that keeps a unit silent.
constexpr int32_t turn_voice_kind = 2;
constexpr bool turn_voice_flag = true;
constexpr int32_t turn_silent_condition = 7;
// The voice key's variant 3 counts as 0.
constexpr int32_t turn_voice_variant_none = 3;

player_main_maker_t g_player_main_maker;

// What both sides' begin_turn do beside their own counter (the computer's memory between them).
void turn_clear_sets(system_t* battle) {
  if (!battle) return;
  battle->board.moved.clear();
  battle->board.acted.clear();
}

// What both upkeeps do before they hand over: the grid's units changed, the camera follows nothing,
// the units waiting to be settled are.
void turn_hand_over(system_t* battle) {
  if (!battle) return;
  if (battle->collision) battle->collision->advance_units_stamp();
  battle->follow(nullptr, turn_unfollow_time);
  battle->drain_pending_units();
}

void turn_show_banner(system_t* battle, int32_t side, int32_t number) {
  if (battle && battle->modeless) battle->modeless->show_turn(side, number);
}

}  // namespace

std::shared_ptr<unit_t> player_start_unit(system_t& battle, int32_t side) {
  // The last of the offering order: the first idle moment's auto-next step wraps round to the first.
  return next_unit(battle, side, nullptr, true, false);
}

// ---- the player side ----

bool pc_upkeep_phase_t::begin_turn() {
  if (system) ++system->board.player_turn;
  apply_empty_cockpit(system);
  turn_clear_sets(system);
  step();
  return true;
}

bool pc_upkeep_phase_t::step() {
  if (!upkeep_phase_t::step()) return false;
  const phase_args_t args{manager, argument};
  switch (step_index) {
    case 0:
      step_index = step_banner;
      return step();
    case step_banner:
      // The banner comes with the turn's first frame, and so do the turn's stage commands.
      turn_show_banner(system, banner_side_player, system ? system->board.player_turn : 0);
      step_index = step_banner + 1;
      return step();
    case step_returned_heal:
      if (push<returned_heal_phase_t>(args)) return false;
      break;
    case step_mapexp:
      if (push<mapexp_phase_t>(args)) return false;
      break;
    case step_camera_first:
      step_index = step_camera_first + 1;
      step_index = step_camera;
      [[fallthrough]];
    case step_camera:
      // From the second turn on the camera turns to the side's unit of the smallest race number,
      // unless it follows something.
      if (system && system->board.player_turn > 1) {
        std::shared_ptr<unit_t> first;
        for (const std::shared_ptr<unit_t>& u :
             select(system->units, static_cast<uint32_t>(argument), turn_viewer))
          if (!first || u->race < first->race) first = u;
        system->look_at_unit_if_free(first);
      }
      ++step_index;
      return step();
    case step_camera_last:
      step_index = step_camera_last + 1;
      return step();
    default:
      break;
  }
  return children.empty();
}

void pc_upkeep_phase_t::next() {
  if (!manager) return;
  turn_hand_over(system);
  if (g_player_main_maker && g_player_main_maker(*manager, argument)) return;
  pc_main_args_t args;
  args.manager = manager;
  args.argument = argument;
  if (system) args.unit = player_start_unit(*system, argument);
  manager->set_root<pc_main_phase_t>(args);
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
  apply_empty_cockpit(system);
  reset_npc_ai_memory();
  turn_clear_sets(system);
  step();
  return true;
}

bool npc_upkeep_phase_t::step() {
  switch (step_index) {
    case 0:
      step_index = step_banner;
      [[fallthrough]];
    case step_banner:
      turn_show_banner(system, banner_side_computer, system ? system->board.computer_turn : 0);
      step_index = step_banner + 1;
      return step();
    case 3:
    case 12:
      // The computer has no returned-heal step, and nothing after its summoning.
      ++step_index;
      break;
    default:
      break;
  }
  if (!upkeep_phase_t::step()) return false;
  const phase_args_t args{manager, argument};
  if (step_index == step_appearance && push<popnpc_phase_t>(args)) return false;
  if (step_index == step_summoning && push<summon_phase_t>(args)) return false;
  return children.empty();
}

void npc_upkeep_phase_t::next() {
  if (!manager) return;
  turn_hand_over(system);
  // One of the side's units that may speak greets the turn, once the main phase is in place.
  const std::unique_ptr<voice_queue_t> voices = battle_drawers().make_voice_queue();
  if (system)
    for (const std::shared_ptr<unit_t>& u :
         select(system->units, static_cast<uint32_t>(argument), turn_viewer))
      if (to_int_saturating(u->life) > 0 && !u->has_condition(turn_silent_condition))
        voices->push(voice_key_t{u->race, u->form == turn_voice_variant_none ? 0 : u->form}, turn_voice_kind,
                     turn_voice_flag);
  manager->set_root<npc_main_phase_t>(phase_args_t{manager, argument});
  voices->flush();
}

bool npc_end_phase_t::start() {
  apply_empty_cockpit(system);
  reset_npc_ai_memory();
  step();
  return true;
}

bool npc_end_phase_t::step() {
  if (!end_phase_t::step()) return false;
  if (step_index == step_signs && push<popnpcsign_phase_t>(phase_args_t{manager, argument})) return false;
  return children.empty();
}

void npc_end_phase_t::next() {
  // The start of the next cycle clears the cockpit when it is installed.
  if (manager) manager->set_root<beginturn_phase_t>(phase_args_t{manager, side_none});
}

// ---- installation ----

void set_player_main_maker(player_main_maker_t maker) { g_player_main_maker = std::move(maker); }

namespace {

class installed_turn_roots_t : public turn_roots_t {
 public:
  bool set_player_upkeep(phase_manager_t& manager) override {
    return manager.set_root<pc_upkeep_phase_t>(phase_args_t{&manager, side_player});
  }
};

}  // namespace

void install_turn_roots() {
  static installed_turn_roots_t roots;
  set_turn_roots(&roots);
}

}  // namespace kestrin::battle
