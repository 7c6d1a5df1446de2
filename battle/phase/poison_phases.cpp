#include "battle/phase/poison_phases.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>
#include <vector>

#include "battle/phase/cockpit.h"
#include "battle/phase/event_kinds.h"
#include "battle/phase/event_phase.h"
#include "battle/phase/turn_cycle.h"
#include "battle/system/battle_events.h"
#include "battle/system/formulas.h"
#include "battle/system/helpers.h"
#include "battle/system/judgement.h"
#include "battle/system/posting.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/text_pattern.h"
#include "battle/system/tunables.h"
#include "battle/system/unit.h"
#include "engine/FieldMath.h"

namespace kestrin::battle {

namespace {

// The group test's extra value of a side's own units.
constexpr int32_t poison_viewer = -1;
constexpr const char* poison_damage_fallback = "%s to %d poison damage.";

float word_float(const ability_record_t& r, size_t word) { return std::bit_cast<float>(r.words[word]); }

void push_event(system_t& battle, std::shared_ptr<event_t> event) {
  battle.events.push_back(std::move(event));
}

// The side's units, living or not, in table order.
std::vector<std::shared_ptr<unit_t>> side_members(const system_t& battle, int32_t side_mask) {
  std::vector<std::shared_ptr<unit_t>> out;
  for (const std::shared_ptr<unit_t>& u : battle.units)
    if (u && group_mask_matches(u->group, u->group_flag, static_cast<uint32_t>(side_mask), poison_viewer))
      out.push_back(u);
  return out;
}

// The victory is judged first during the computer side's turn (bit 0 of the side clear).
bool poison_victory_first(int32_t argument) { return (~argument & 1) != 0; }

}  // namespace

std::string poison_damage_text(const std::string& name, int32_t damage) {
  if (std::optional<std::string> text = btl_text_format(poison_ids::damage_text, {name, damage}))
    return *text;
  return format_text_pattern(poison_damage_fallback, {name, damage}).value_or(name);
}

// ---- poison ----

bool poison_phase_t::start() {
  apply_empty_cockpit(system);
  step = 0;
  if (system) system->unit_flag_records.clear();
  run();
  return true;
}

bool poison_phase_t::update(double /*seconds*/, bool consumed, bool is_top) {
  if (is_top && !flush_events() && !run() && !flush_events()) end();
  return consumed;
}

bool poison_phase_t::run() {
  if (!system) return false;
  while (true) {
    if (!system->events.empty()) return true;
    const int32_t s = step++;
    if (s == 0) {
      hurt();
    } else if (s == 1) {
      if (settle_judgement(*system, poison_victory_first(argument), argument) != judge_undecided) {
        end();
        return true;
      }
    } else {
      return false;
    }
  }
}

void poison_phase_t::hurt() {
  system_t& battle = *system;
  battle.result.record_unit(nullptr);
  std::vector<std::shared_ptr<unit_t>> defeated;
  message_list_t messages;
  bool hit = false;
  for (const std::shared_ptr<unit_t>& u : side_members(battle, argument)) {
    if (to_int_saturating(u->life) <= 0) continue;
    const condition_entry_t* poison = u->find_condition(poison_ids::strong_poison);
    if (!poison) poison = u->find_condition(poison_ids::poison);
    if (!poison) continue;
    const float base = word_float(poison->record, poison_words::rate) * u->max_life +
                       word_float(poison->record, poison_words::addend);
    float amount = base;
    if (const condition_entry_t* boost = u->find_condition(poison_ids::booster))
      amount = word_float(boost->record, poison_words::rate) * base + base;
    if (const condition_entry_t* more = u->find_condition(poison_ids::addition))
      amount += word_float(more->record, poison_words::rate) * base;
    if (u->is_stage_flag_17()) amount /= poison_bit17_divisor;
    const float damage = std::max(1.0f, round_half_even(amount));
    set_life(*u, std::max(0.0f, u->life - damage));
    if (const int32_t revived = u->apply_instant_alive()) {
      u->life = survivor_life;
      std::shared_ptr<pop_special_event_t> caption = make_pop_special_event(u, revived);
      caption->text = name_text(revived);
      push_event(battle, std::move(caption));
      kestrin::log_line() << "instant_alive";
    }
    if (to_int_saturating(u->life) < 1) defeated.push_back(u);
    if (!hit) {
      battle.board.cockpit_shown = false;
      hit = true;
    }
    push_event(battle, make_popup_event(u, popup_kinds::life_lost, damage));
    messages.push_back(poison_damage_text(u->name(), to_int_saturating(damage)));
  }
  if (hit) push_event(battle, make_time_wait_event(poison_popup_wait));
  if (!messages.empty())
    push_event(battle, std::make_shared<message_phase_event_t>(&battle, messages, poison_message_mode));
  if (defeated.empty()) {
    ++step;  // nobody fell: nothing to judge
    return;
  }
  for (const std::shared_ptr<unit_t>& u : defeated) {
    battle.result.record_defeat(u);
    const std::weak_ptr<unit_t> weak = u;
    push_event(battle, make_callback_event([weak] {
                 if (const std::shared_ptr<unit_t> felled = weak.lock())
                   battle_sound().play_voice(unit_voice_key(felled->race, felled->form),
                                             poison_ids::felled_voice, 1.0f, true);
                 return 0.0;
               }));
    // A computer unit's defeat goes to the unit that poisoned it.
    std::shared_ptr<unit_t> giver;
    if (const auto* npc = dynamic_cast<const npc_unit_t*>(u.get())) giver = npc->poison_giver.lock();
    push_event(battle, make_kill_event_ex(1, u, giver));
  }
  push_event(battle, make_static_exp_money_event(battle));
  push_event(battle, make_static_named_exp_event(battle));
  push_event(battle, make_static_message_phase_event(battle));
}

// ---- conditions ----

bool condition_phase_t::start() {
  apply_empty_cockpit(system);
  step = 0;
  if (system) system->unit_flag_records.clear();
  run();
  return true;
}

bool condition_phase_t::update(double /*seconds*/, bool consumed, bool is_top) {
  if (is_top && !flush_events() && !run() && !flush_events()) end();
  return consumed;
}

bool condition_phase_t::run() {
  while (true) {
    if (system && !system->events.empty()) return true;
    if (step++ != 0) return false;
  }
}

// ---- returning units ----

bool smelling_phase_t::update(double /*seconds*/, bool consumed, bool is_top) {
  if (!is_top || flush_events() || !system) return consumed;
  system_t& battle = *system;
  const int64_t wait = btl_config_int(poison_ids::return_turns_config, 1);
  const int64_t counter =
      group_index_of(argument) != 0 ? battle.board.computer_turn : battle.board.player_turn;
  std::vector<std::shared_ptr<unit_t>> back;
  for (const std::shared_ptr<unit_t>& u : battle.units) {
    if (!u || to_int_saturating(u->life) >= 1) continue;
    if (!group_mask_matches(u->group, u->group_flag, static_cast<uint32_t>(argument), return_viewer))
      continue;
    auto* pc = dynamic_cast<pc_unit_t*>(u.get());
    if (!pc || pc->earliest_turn.first == 0) continue;
    const int64_t since = static_cast<uint32_t>(pc->earliest_turn.first);
    if (!(since + wait < counter)) continue;
    pc->earliest_turn = {0, -1};
    back.push_back(u);
  }
  for (const std::shared_ptr<unit_t>& u : back) {
    push_event(battle, make_camera_at_event(u, return_camera_seconds));
    const std::weak_ptr<unit_t> weak = u;
    system_t* owner = &battle;
    push_event(battle, make_callback_event([weak, owner] {
                 const std::shared_ptr<unit_t> unit = weak.lock();
                 if (!unit) return 0.0;
                 unit->life = survivor_life;
                 if (!unit->has_condition(poison_ids::silence))
                   battle_sound().play_voice(unit_voice_key(unit->race, unit->form), poison_ids::return_voice,
                                             1.0f, true);
                 owner->process_fainted_units();
                 return 0.0;
               }));
    // The text is data: through the checked formatter, and without a fallback of its own.
    const std::string text = btl_text_format(poison_ids::return_text, {u->name()}).value_or(std::string());
    push_event(battle, std::make_shared<message_phase_event_t>(&battle, text, nullptr, return_message_mode,
                                                               true, true));
  }
  if (!flush_events()) end();
  return consumed;
}

}  // namespace kestrin::battle
