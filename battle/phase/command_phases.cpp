#include "battle/phase/command_phases.h"

#include <exception>
#include <utility>

#include "battle/phase/event_kinds.h"
#include "battle/phase/event_phase.h"
#include "battle/system/battle_drawer.h"
#include "battle/system/voice_set.h"
#include "battle/system/battle_events.h"
#include "battle/system/helpers.h"
#include "battle/system/judgement.h"
#include "battle/system/posting.h"
#include "battle/system/queries.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/unit.h"
#include "effect/FireHits.h"

namespace kestrin::battle {

namespace {

// The group mask of the player's group and the group test's extra value.
constexpr uint32_t command_player_mask = 1;
constexpr int32_t command_viewer = -1;
// How long the camera takes to a placed unit.
constexpr float command_camera_seconds = 10.0f;
// The appearance effect's size without a skin, and its scale of the skin's size.
constexpr float command_effect_plain_size = 3.0f;
constexpr float command_effect_skin_scale = 2.0f;
// The fade-in of a placed unit.
constexpr float command_fade_alpha = 1.0f;
// The game end's delay when the turn finds the battle decided.
constexpr double command_gameend_delay = 1.0;

bool command_may_speak(const unit_t& u) { return u.life >= 1.0f && !u.has_condition(silent_condition); }

// Queues the voice for each unit that may speak and plays the first that plays.
bool play_first_voice(const unit_list_t& units, int32_t kind) {
  const std::unique_ptr<voice_queue_t> voices = battle_drawers().make_voice_queue();
  for (const std::shared_ptr<unit_t>& u : units)
    if (u && command_may_speak(*u)) voices->push(voice_key_of(*u), kind, false);
  return voices->flush_played();
}

// The player's greeting once the first unit has appeared.
double player_greeting(system_t* battle) {
  if (battle)
    play_first_voice(select_living(battle->units, command_player_mask, command_viewer), command_voice_after);
  return 0.0;
}

// Takes the front command off the list.
stage_t::command_ptr take_front(stage_t::command_list_t& commands) {
  stage_t::command_ptr front = std::move(commands.front());
  commands.erase(commands.begin());
  return front;
}

}  // namespace

bool place_unit(stage_command_phase_t& phase, const stage_t::command_ptr& command) {
  system_t* battle = phase.system;
  const auto* unit_command = dynamic_cast<const stage_t::unit_t*>(command.get());
  if (!battle || !unit_command) return false;

  if (!phase.voices_done) {
    phase.voices_done = true;
    // The field's units speak before the first newcomer; it appears after their voice.
    if (play_first_voice(select_living_outside(battle->units, command_player_mask, command_viewer),
                         command_voice_before)) {
      battle->events.push_back(make_time_wait_event(command_unit_wait));
      phase.commands.insert(phase.commands.begin(), command);
      return true;
    }
  }

  std::shared_ptr<npc_unit_t> made;
  try {
    made = battle->create_npc_unit(*unit_command, {-1, -1}, -1, 0, 0, false, nullptr);
  } catch (const std::exception& e) {
    // A unit that cannot be made is left out; the block goes on.
    log_phase_error(e);
  }
  if (made) {
    if (unit_command->code == command_special_unit) phase.special_placed = true;
    battle->look_at_unit(*made, command_camera_seconds);
    const std::shared_ptr<puppet_t> body = made->puppet();
    const std::optional<float> skin_size = body ? body->skin_size_factor() : std::nullopt;
    const float size = skin_size ? command_effect_skin_scale * *skin_size : command_effect_plain_size;
    const vec3_t at = to_vec3(made->cell.to_world());
    efEffect::SpawnEffect100(D3DXVECTOR3(at.x, at.y, at.z), size, true);
    if (body) {
      body->clear_alpha_fade();
      body->push_alpha(command_fade_alpha, command_unit_wait);
    }
    battle->events.push_back(make_time_wait_event(command_unit_wait));
    if (!phase.callback_posted) {
      phase.callback_posted = true;
      battle->events.push_back(make_callback_event([battle] { return player_greeting(battle); }));
    }
    phase.placed = true;
  }
  return phase.flush_events();
}

bool update_stage_commands(stage_command_phase_t& phase, double /*seconds*/, bool consumed, bool top) {
  if (!top) return consumed;
  if (phase.flush_events()) return consumed;
  system_t* battle = phase.system;
  for (;;) {
    if (phase.commands.empty()) {
      if (battle && phase.placed && !phase.message_posted) {
        phase.message_posted = true;
        const int32_t id = phase.special_placed ? command_text_special_placed : command_text_placed;
        battle->events.push_back(make_message_phase_event_from_list(*battle, {btl_text(id, "")}));
      }
      if (!phase.flush_events()) phase.end();
      return consumed;
    }
    stage_t::command_ptr command = take_front(phase.commands);
    if (!command) continue;
    if (!dynamic_cast<const stage_t::unit_t*>(command.get())) {
      // One ordinary command a frame.
      if (battle) battle->execute_stage_command(*command);
      return consumed;
    }
    if (place_unit(phase, command)) return consumed;
  }
}

bool turn_command_phase_t::start() {
  if (!system) return true;
  const bool player = (argument & 1) != 0;
  const int32_t result = system->judge_result(player);
  if (result == judge_undecided) {
    const int32_t side = player ? 0 : 1;
    const int32_t turn = player ? system->board.player_turn : system->board.computer_turn;
    stage_t::command_list_t block = system->stage.take_turn_commands(turn, side);
    for (stage_t::command_ptr& c : block) commands.push_back(std::move(c));
    return true;
  }
  system->result_value = result;
  system->result.choose_lead_unit_once();
  gameend_args_t args;
  args.manager = manager;
  args.argument = argument;
  args.wait = command_gameend_delay;
  if (manager) set_pending<gameend_phase_t>(*manager, args);
  return true;
}

}  // namespace kestrin::battle
