#include "battle/system/battle_events.h"

#include <algorithm>
#include <cfloat>
#include <utility>

#include "battle/system/helpers.h"
#include "battle/system/posting.h"
#include "battle/system/system.h"
#include "battle/system/unit_body.h"

namespace kestrin::battle {

namespace {

// The condition a withdrawing unit carries while it is down, and the source of its instances.
constexpr int32_t kill_faint_condition = 1;
constexpr int32_t kill_condition_source = 1;
// The mode of a static message list and the marks rule of a message event.
constexpr int32_t static_message_mode = 2;
constexpr int32_t marks_mode_show = 1;
constexpr int32_t marks_mode_keep = 2;
// The reward caption (the lowest of the three).
constexpr size_t reward_caption_index = 2;

void show_reward(system_t* battle, const std::string& text) {
  if (text.empty() || !battle) return;
  if (drawer_t* caption = battle->captions[reward_caption_index].get())
    caption->show_for(reward_caption_seconds, text);
}

}  // namespace

void apply_marks_mode(system_t* battle, int32_t mode) {
  if (!battle || mode == marks_mode_keep) return;
  battle->board.cockpit_shown = mode == marks_mode_show;
}

reward_counters_t& reward_counters() {
  static reward_counters_t counters;
  return counters;
}

std::deque<message_list_t>& static_message_queue() {
  static std::deque<message_list_t> queue;
  return queue;
}

// ---- rewards and static messages ----

double static_exp_money_event_t::execute() {
  reward_counters_t& r = reward_counters();
  std::string text;
  // The text is data: it goes through the checked formatter, never as a printf pattern.
  if (r.earned_money > 0) text = btl_text_format(reward_money_text_id, {r.earned_money}).value_or("");
  r.earned_money_second = 0;
  r.earned_money = 0;
  show_reward(battle, text);
  return 0.0;
}

double static_named_exp_event_t::execute() {
  reward_counters_t& r = reward_counters();
  if (r.earned_exp > 0) {
    const std::string text =
        btl_text_format(reward_exp_text_id, {r.earned_exp_names, r.earned_exp}).value_or("");
    show_reward(battle, text);
    r.earned_exp_names.clear();
    r.earned_exp = 0;
  }
  return 0.0;
}

double static_message_phase_event_t::execute() {
  if (!battle) return 0.0;
  std::deque<message_list_t>& queue = static_message_queue();
  while (!queue.empty()) {
    message_list_t list = std::move(queue.front());
    static_message_queue_pop();
    if (list.empty()) continue;
    // The message plays next; this event's copy then plays the following list.
    battle->events.push_front(std::make_shared<static_message_phase_event_t>(battle));
    battle->events.push_front(std::make_shared<message_phase_event_t>(battle, list, static_message_mode));
    break;
  }
  return 0.0;
}

// ---- messages ----

message_phase_event_t::message_phase_event_t(system_t* b, const message_list_t& texts, int32_t m)
    : battle_event_t(b), mode(m) {
  for (const std::string& t : texts) messages.push_back({t, {}});
}

message_phase_event_t::message_phase_event_t(system_t* b, const std::string& text,
                                             const std::shared_ptr<unit_t>& unit, int32_t m, bool a,
                                             bool b_flag)
    : battle_event_t(b), mode(m), flag_a(a), flag_b(b_flag) {
  messages.push_back({text, unit});
}

double message_phase_event_t::execute() {
  const std::shared_ptr<phase_t> leaf = battle ? battle->phases.active_leaf() : nullptr;
  if (!messages.empty() && leaf) {
    message_list_t lines;
    for (const message_entry_t& m : messages) lines.push_back(m.text);
    push_modal_message(*leaf, lines, mode, flag_a);
    return event_phase_pushed_wait;
  }
  apply_marks_mode(battle, mode);
  return 0.0;
}

// ---- defeats ----

double kill_event_t::execute() {
  const std::shared_ptr<unit_t> u = unit.lock();
  if (!u) return 0.0;
  system_t* battle = u->system ? u->system->process : nullptr;
  u->conditions.erase_source(kill_condition_source);
  // Below 1 (NaN among it) is down: 0.
  if (!(u->life >= 1.0f)) u->life = 0.0f;
  const std::shared_ptr<puppet_t> body = u->puppet();
  if (u->record_flag_6()) {
    // The unit withdraws: it faints and may come back.
    if (body && battle) {
      push_callback(*body, *battle);
      push_passive_action(*body, "faint");
    }
    if (!u->has_condition(kill_faint_condition))
      u->conditions.add(kill_condition_source, get_id_list(kill_faint_condition));
    if (auto* pc = dynamic_cast<pc_unit_t*>(u.get())) {
      const int32_t marker = battle ? root_side_marker(current_root(battle->phases).get()) : -1;
      const int32_t turn = u->system ? u->system->side_turn(u->group) : 0;
      pc->set_earliest_turn(turn, marker);
    }
    return 0.0;
  }
  // The unit dies: it falls, its body kept a moment (for good when it may return), then its defeat.
  if (body) {
    if (!unit_body_services().play_anime(*body, "faint")) unit_body_services().play_anime(*body, "damage");
    if (battle) battle->keep_body(body, u->record_flag_5() ? DBL_MAX : kill_event_body_seconds);
  }
  const std::shared_ptr<unit_t> by = killer.lock();
  u->defeat(mode, by.get(), &static_message_queue());
  return 0.0;
}

kill_event_ex::kill_event_ex(int32_t k, const std::shared_ptr<unit_t>& u, const std::shared_ptr<unit_t>& by)
    : kill_event_t(u, by, k == 1 ? 1 : 0), kind(k) {
  if (u) unit_name = u->name();
  if (by) killer_name = by->name();
}

double kill_event_ex::execute() {
  double least = 0.0;
  if (const std::shared_ptr<unit_t> u = unit.lock()) {
    system_t* battle = u->system ? u->system->process : nullptr;
    if (battle && !battle->followed()) {
      battle->look_at_unit(*u, kill_event_camera_seconds);
      least = (slow || u->is_stage_flag_17()) ? kill_event_slow_wait : kill_event_quick_wait;
    }
  }
  return std::max(kill_event_t::execute(), least);
}

std::shared_ptr<kill_event_ex> make_kill_event_ex(int32_t kind, const std::shared_ptr<unit_t>& unit,
                                                  const std::shared_ptr<unit_t>& killer) {
  return std::make_shared<kill_event_ex>(kind, unit, killer);
}

}  // namespace kestrin::battle
