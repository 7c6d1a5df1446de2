#include "battle/phase/game_end_phase.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "battle/phase/cockpit.h"
#include "battle/phase/event_kinds.h"
#include "battle/phase/event_phase.h"
#include "battle/system/battle_drawer.h"
#include "battle/system/voice_set.h"
#include "battle/system/battle_events.h"
#include "battle/system/battle_record.h"
#include "battle/system/formulas.h"
#include "battle/system/helpers.h"
#include "battle/system/queries.h"
#include "battle/system/services.h"
#include "battle/system/spot.h"
#include "battle/system/system.h"
#include "battle/system/text_pattern.h"
#include "battle/system/unit.h"
#include "engine/Skin.h"

namespace kestrin::battle {

namespace {

// The waits of the closing show: an escape, the field cleared, the hot spots taken.
constexpr double gameend_escape_wait = 1.5;
constexpr double gameend_cleared_wait = 0.75;
constexpr double gameend_spots_wait = 1.5;
// How long a cleared unit's body stays.
constexpr double gameend_body_seconds = 0.5;
// The defeat kind of a unit cleared from the field.
constexpr int32_t gameend_defeat_kind = 3;
// The group test's extra value.
constexpr int32_t gameend_viewer = -1;
// The closing line's mode: it clears the condition marks.
constexpr int32_t gameend_text_mode = 0;

bool gameend_silent(const unit_t& u) { return u.has_condition(silent_condition); }

// A battle text with the name put in through the checked formatter: a pattern that asks for
// anything but one text gives the pattern's own words, never a broken line.
std::string named_text(int32_t id, const std::string& name) {
  const std::string pattern = btl_text(id, "");
  return format_text_pattern(pattern, {name}).value_or(pattern);
}

// The record of the acting unit is down when it names a unit that is gone or has no life left.
bool record_is_down(const unit_record_t& record) {
  const std::shared_ptr<unit_t> u = record.unit.lock();
  if (u) return to_int_saturating(u->life) < 1;
  return record.number != 0;
}

// Queues the cheer for every unit of the kind with life left, and plays the first that plays.
template <class Kind>
void cheer_of(system_t& battle) {
  const std::unique_ptr<voice_queue_t> voices = battle_drawers().make_voice_queue();
  for (const std::shared_ptr<unit_t>& u : battle.units)
    if (u && dynamic_cast<Kind*>(u.get()) && to_int_saturating(u->life) > 0 && !gameend_silent(*u))
      voices->push(voice_key_of(*u), gameend_voice_cheer, false);
  voices->flush();
}

void victory(system_t& battle, double& wait) {
  const std::shared_ptr<unit_t> actor = battle.result.last_actor.unit.lock();
  bool played = false;
  if (actor && to_int_saturating(actor->life) >= 1 && !gameend_silent(*actor))
    played = actor->play_voice(gameend_voice_cheer, 1.0f);
  if (!played) cheer_of<pc_unit_t>(battle);

  // The enemies left leave the field.
  const unit_list_t left =
      select_living_outside(battle.units, make_group_mask(0, battle.board.side_scheme), gameend_viewer);
  for (const std::shared_ptr<unit_t>& u : left) {
    if (!u || !dynamic_cast<npc_unit_t*>(u.get())) continue;
    if (std::shared_ptr<puppet_t> body = u->puppet()) {
      // The skin stops where it stands and stays for a moment after the unit has gone.
      if (std::shared_ptr<skin_t> skin = body->body_skin()) skin->stop(skin_t::stop_state::stopped);
      battle.keep_body(std::move(body), gameend_body_seconds);
    }
    u->defeat(gameend_defeat_kind, nullptr, nullptr);
    wait = std::max(wait, gameend_cleared_wait);
  }
  for (const auto& [id, spot] : battle.spots) {
    if (!dynamic_cast<hot_spot_t*>(spot.get())) continue;
    spot->set_group(0);
    wait = std::max(wait, gameend_spots_wait);
  }
}

void defeat(system_t& battle, int32_t& banner, std::string& message) {
  bool bit_17 = false;
  const std::optional<unit_record_t> captured = battle.result.first_active(&bit_17);
  if (captured) {
    if (!bit_17 && battle.rapable)
      message = named_text(gameend_text_captured, captured->name());
    else
      banner = gameend_banner_defeat;
    battle_sound().play_voice(unit_voice_key(captured->number, captured->variant), gameend_voice_captured,
                              1.0f, true);
  } else {
    banner = gameend_banner_defeat;
  }
  cheer_of<npc_unit_t>(battle);
}

}  // namespace

bool start_gameend(gameend_phase_t& phase) {
  system_t* battle = phase.system;
  apply_empty_cockpit(battle);
  if (!battle) return true;
  double wait = 0.0;
  int32_t banner = gameend_banner_none;
  std::string message;
  switch (battle->result_value) {
    case BTLRESULT_Escape: {
      const unit_record_t& actor = battle->result.last_actor;
      message = record_is_down(actor) ? named_text(gameend_text_escaped_down, actor.name())
                                      : btl_text(gameend_text_escaped, "");
      wait = gameend_escape_wait;
      break;
    }
    case BTLRESULT_Win:
      banner = gameend_banner_victory;
      victory(*battle, wait);
      break;
    case BTLRESULT_Draw:
      message = btl_text(gameend_text_draw, "");
      break;
    case BTLRESULT_Lose:
      defeat(*battle, banner, message);
      break;
    default:
      break;
  }

  std::deque<std::shared_ptr<event_t>>& events = battle->events;
  events.push_back(std::make_shared<cockpit_hide_event_t>(battle));
  if (wait > 0.0) events.push_back(make_time_wait_event(wait));
  if (banner != gameend_banner_none || !message.empty())
    events.push_back(
        std::make_shared<flag_event_t>(battle, banner, battle->board.player_turn, !message.empty()));
  if (!message.empty())
    events.push_back(
        std::make_shared<message_phase_event_t>(battle, message, nullptr, gameend_text_mode, true, false));
  events.push_back(std::make_shared<result_phase_event_t>(battle));
  return true;
}

bool update_gameend(gameend_phase_t& phase, double seconds, bool consumed, bool top) {
  if (!top) return consumed;
  // The delay counts from the last frame on which closing events were still playing.
  if (phase.flush_events()) {
    phase.countdown = phase.wait;
    return consumed;
  }
  phase.countdown -= seconds;
  if (phase.countdown <= 0.0 && phase.system) {
    phase.system->may_update_now = false;
    phase.system->end_requested = true;
  }
  return consumed;
}

}  // namespace kestrin::battle
