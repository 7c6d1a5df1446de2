#include "battle/phase/finalize_phases.h"

#include <cstdint>
#include <utility>

#include "battle/system/action_request.h"
#include "battle/system/collision.h"
#include "battle/system/helpers.h"
#include "battle/system/judgement.h"
#include "battle/system/pc_main_notice.h"
#include "battle/system/posting.h"
#include "battle/system/queries.h"
#include "battle/system/system.h"
#include "battle/system/unit.h"
#include "battle/system/voice_set.h"

namespace kestrin::battle {

// ---- the finalize phase's frame ----

namespace {

bool body_busy(const std::shared_ptr<unit_t>& u) {
  const std::shared_ptr<puppet_t> body = u ? u->puppet() : nullptr;
  return body && body->is_busy();
}

// The player's side: group 0 or 1 in the side mask.
constexpr int32_t finalize_player_side_bits = 0x3;
// How long the camera takes to let go of what it follows.
constexpr float finalize_unfollow_time = 2.0f;

void advance_unit_links(system_t& battle) {
  if (battle.collision) battle.collision->advance_units_stamp();
}

// Step 5: pushes the script of the first armed entry that fires, disarmed; whether one was pushed.
bool fire_low_life(finalize_phase_t& phase, system_t& battle) {
  for (auto& [id, entry] : battle.low_life_callbacks) {
    auto& [threshold, armed] = entry;
    if (!armed || !low_life_fires(battle, id, threshold)) continue;
    armed = false;
    custom_script_args_t args;
    args.manager = phase.manager;
    args.argument = phase.argument;
    args.script_key = low_life_script_key(battle, id);
    // Disarmed whether or not the phase could be made: an entry fires once.
    return phase.push<custom_script_phase_t>(args) != nullptr;
  }
  return false;
}

void show_level_changes(system_t& battle) {
  for (const level_change_t& change : battle.drain_pending_units()) {
    battle.add_unit_popup(btl_text(level_caption_text(change.old_level, change.level), ""),
                          change.unit.lock());
  }
}

}  // namespace

int32_t level_caption_text(int32_t old_level, int32_t new_level) {
  return static_cast<uint32_t>(old_level) < static_cast<uint32_t>(new_level) ? finalize_text_level_rose
                                                                             : finalize_text_level_fell;
}

bool low_life_fires(const system_t& battle, int32_t id, float threshold) {
  for (const std::shared_ptr<unit_t>& u : battle.units)
    if (u && u->id == id) {
      // Single precision, as the threshold; a NaN ratio never fires.
      const float ratio = static_cast<float>(u->life) / static_cast<float>(u->max_life);
      return threshold >= ratio;
    }
  for (const std::shared_ptr<unit_t>& u : battle.board.away)
    if (u && u->id == id) return true;
  return battle.board.defeat_records.count(id) != 0;
}

std::function<system::script_key_t()> low_life_script_key(system_t& battle, int32_t id) {
  system_t* b = &battle;
  return [b, id] {
    system::root_services_t& vars = system::services();
    vars.set_script_var("BtlArg0", b->stage_number);
    vars.set_script_var("BtlArg1", static_cast<int32_t>(b->stage_argument));
    vars.set_script_var("Code", id);
    return system::script_key_t{low_life_label, low_life_script};
  };
}

bool update_finalize(finalize_phase_t& phase, double /*seconds*/, bool consumed, bool top) {
  if (!top) return false;
  system_t* battle = phase.system;
  if (!battle) {
    phase.end();
    return true;
  }

  // 1. The next queued actor stops moving first.
  if (!phase.queued_requests.empty()) {
    const std::shared_ptr<unit_t>& actor = phase.queued_requests.front().actor;
    if (body_busy(actor)) {
      wait_puppet_args_t args;
      args.manager = phase.manager;
      args.argument = phase.argument;
      args.unit = actor;
      if (phase.push<wait_puppet_phase_t>(args)) return consumed;
    }
  }
  // 2. The player's side sees its events before anything moves on.
  if ((phase.argument & finalize_player_side_bits) != 0 && phase.flush_events()) return consumed;
  // 3. The units are relinked to their cells and the camera lets go.
  advance_unit_links(*battle);
  battle->follow(nullptr, finalize_unfollow_time);
  // 4. The events, whatever the side.
  if (phase.flush_events()) return consumed;
  // 5. The low-life scripts, one at a time in ascending unit id.
  if (!phase.low_life_done) {
    if (!phase.skip_low_life && fire_low_life(phase, *battle)) return consumed;
    phase.low_life_done = true;
  }
  // 6. The fallen fall.
  battle->process_fainted_units();
  // 7. A decided battle switches to the game end; the player's main phase is then not told.
  bool notify = true;
  if (settle_judgement(*battle, (phase.argument & 1) != 0, phase.argument) != judge_undecided) notify = false;
  // 8. The gathered voices.
  if (phase.voices) phase.voices->flush();
  // 9. The next queued action plays as a sibling once this phase has ended.
  if (!phase.queued_requests.empty()) {
    action_phase_args_t args;
    args.manager = phase.manager;
    args.argument = phase.argument;
    args.requests = phase.queued_requests;
    phase.queued_requests.clear();
    if (std::shared_ptr<phase_t> up = phase.parent()) up->push_action_phase(args);
    notify = false;
  }
  // 10. The level changes over their units.
  show_level_changes(*battle);
  // 11. The life blocks that fire now run as a sibling.
  advance_unit_links(*battle);
  stage_t::command_list_t commands = battle->take_pending_commands();
  if (!commands.empty())
    if (std::shared_ptr<phase_t> up = phase.parent()) push_spot_command_phase(*up, commands);
  // 12. The player's main phase takes the cursor back to the unit.
  if (notify && (phase.argument & finalize_player_side_bits) != 0 && phase.manager)
    notify_pc_main_acted(*phase.manager, phase.acting_unit.lock());
  // 13.
  phase.end();
  return true;
}

bool wait_puppet_phase_t::update(double /*seconds*/, bool consumed, bool is_top) {
  if (!is_top) return consumed;
  const std::shared_ptr<unit_t> u = unit.lock();
  const std::shared_ptr<puppet_t> body = u ? u->puppet() : nullptr;
  if (body && body->is_busy()) return consumed;
  end();
  return consumed;
}

void script_phase_t::on_top(bool is_top) {
  if (!is_top || !start_pending) return;
  start_pending = false;
  running = start_script();
}

bool script_phase_t::update(double /*seconds*/, bool /*consumed*/, bool is_top) {
  if (running && system && (system->script_running || !system->script_keys.empty())) return false;
  if (!is_top) return false;
  on_script_end();
  end();
  return true;
}

bool custom_script_phase_t::start_script() {
  if (!script_key || !system) return false;
  system->script_keys.push_back(script_key);
  return true;
}

void custom_script_phase_t::on_script_end() {
  if (on_end) on_end();
}

}  // namespace kestrin::battle
