/*
 * Turns the battle's requests into phases, events and entries in a puppet's queues. The phase
 * pushers copy the parent's manager and argument into an argument struct, then either build the
 * phase with the parent's `push` or hand the struct to the phase services. Since `push` also
 * installs and starts the child, an empty result means that construction threw or the start
 * refused. The game end becomes the manager's pending root instead of a child. The event makers
 * only build their event, and queueing it is left to the caller.
 */
#include "battle/system/posting.h"

#include <utility>

#include "battle/system/helpers.h"
#include "battle/system/records.h"
#include "battle/system/unit.h"
#include "battle/system/unit_body.h"

namespace kestrin::battle {

namespace {

// A child takes over the manager and argument of the phase it is pushed under.
phase_args_t posting_context(const phase_t& phase) { return phase_args_t{phase.manager, phase.argument}; }

message_args_t message_args(const phase_t& parent, const message_list_t& lines, int32_t mode, bool emphasised) {
  message_args_t args;
  // Assigns only the base part of the struct, so the message fields keep their defaults until they
  // are set below.
  static_cast<phase_args_t&>(args) = posting_context(parent);
  args.lines = lines;
  args.mode = mode;
  args.emphasised = emphasised;
  return args;
}

result_args_t result_args(const phase_t& parent, int32_t banner, int32_t turn) {
  result_args_t args;
  static_cast<phase_args_t&>(args) = posting_context(parent);
  args.banner = banner;
  args.turn = turn;
  return args;
}

}  // namespace

std::shared_ptr<change_hotspot_phase_t> push_change_hotspot_phase(phase_t& parent,
                                                                  const std::shared_ptr<spot_t>& trigger,
                                                                  int32_t owner,
                                                                  const std::shared_ptr<unit_t>& unit) {
  change_hotspot_args_t args;
  static_cast<phase_args_t&>(args) = posting_context(parent);
  // The arguments and the phase hold the spot weakly but the unit strongly: a waiting phase keeps
  // the unit alive, not the spot.
  args.spot = trigger;
  args.owner = owner;
  args.unit = unit;
  return parent.push<change_hotspot_phase_t>(args);
}

// Takes the commands away from the caller. They are moved into the arguments and from there into
// the phase, so the caller's list is empty afterwards even when the push fails and returns
// nothing.
std::shared_ptr<general_command_phase_t> push_spot_command_phase(phase_t& parent,
                                                                 stage_t::command_list_t& commands) {
  spot_command_args_t args;
  static_cast<phase_args_t&>(args) = posting_context(parent);
  args.commands = std::move(commands);
  // A moved-from container is only guaranteed to be valid, not empty, so it is cleared explicitly.
  commands.clear();
  // `args` is passed as an lvalue because the phase's constructor takes a non-const reference and
  // empties its command list.
  return parent.push<general_command_phase_t>(args);
}

std::shared_ptr<finalize_phase_t> push_finalize(phase_t& parent, const std::shared_ptr<unit_t>& unit,
                                                bool skip_low_life) {
  finalize_args_t args;
  static_cast<phase_args_t&>(args) = posting_context(parent);
  args.unit = unit;
  args.skip_low_life = skip_low_life;
  return parent.push<finalize_phase_t>(args);
}

// Differs from `push_modal_message` only in the final flag; the arguments are built the same way.
std::shared_ptr<phase_t> push_modeless_message(phase_t& parent, const message_list_t& lines, int32_t mode,
                                               bool emphasised) {
  return phase_services().push_message(parent, message_args(parent, lines, mode, emphasised), false);
}

std::shared_ptr<phase_t> push_modal_message(phase_t& parent, const message_list_t& lines, int32_t mode,
                                            bool emphasised) {
  return phase_services().push_message(parent, message_args(parent, lines, mode, emphasised), true);
}

std::shared_ptr<phase_t> push_modeless_result(phase_t& parent, int32_t banner, int32_t turn) {
  return phase_services().push_result_banner(parent, result_args(parent, banner, turn), false);
}

std::shared_ptr<phase_t> push_modal_result(phase_t& parent, int32_t banner, int32_t turn) {
  return phase_services().push_result_banner(parent, result_args(parent, banner, turn), true);
}

std::shared_ptr<phase_t> push_result(phase_t& parent) {
  return phase_services().push_result_pages(parent, posting_context(parent));
}

bool schedule_beginturn(phase_manager_t& manager) { return phase_services().schedule_turn_cycle(manager); }

// A root has no parent to copy from, so the manager and argument are filled in by hand. The result
// is empty when the manager could not make the pending root.
std::shared_ptr<gameend_phase_t> schedule_gameend(phase_manager_t& manager, int32_t argument) {
  gameend_args_t args;
  args.manager = &manager;
  args.argument = argument;
  // The phase copies this into both `wait` and `countdown`, so the countdown starts at zero.
  args.wait = 0.0;
  return set_pending<gameend_phase_t>(manager, args);
}

std::shared_ptr<kill_event_t> make_kill_event(const std::shared_ptr<unit_t>& unit,
                                              const std::shared_ptr<unit_t>& killer) {
  return std::make_shared<kill_event_t>(unit, killer, 0);
}

std::shared_ptr<static_exp_money_event_t> make_static_exp_money_event(system_t& battle) {
  return std::make_shared<static_exp_money_event_t>(&battle);
}

std::shared_ptr<static_named_exp_event_t> make_static_named_exp_event(system_t& battle) {
  return std::make_shared<static_named_exp_event_t>(&battle);
}

std::shared_ptr<static_message_phase_event_t> make_static_message_phase_event(system_t& battle) {
  return std::make_shared<static_message_phase_event_t>(&battle);
}

std::shared_ptr<message_phase_event_t> make_message_phase_event_from_list(system_t& battle,
                                                                          const message_list_t& lines) {
  return std::make_shared<message_phase_event_t>(&battle, lines, battle.board.side_scheme);
}

void static_message_queue_pop() {
  std::deque<message_list_t>& queue = static_message_queue();
  // `pop_front` on an empty deque is undefined behaviour, so an empty queue is left as it is. The
  // queue is held by reference, so the shared one is shortened.
  if (!queue.empty()) queue.pop_front();
}

void push_passive_action(puppet_t& body) {
  unit_body_services().queue_passive_action(body, passive_anime_t{passive_ground_name, passive_air_name});
}

// Uses the one name for both the ground and the air animation, where the overload without a name
// takes the two fixed ones.
void push_passive_action(puppet_t& body, const std::string& name) {
  unit_body_services().queue_passive_action(body, passive_anime_t{name, name});
}

void push_callback(puppet_t& body, system_t& battle) {
  // The callback does nothing when it runs. It is there to own the guard made from
  // `guard_counter`, which lives as long as the queued closure does.
  body.queue_callback([guard = counter_guard_t(battle.guard_counter)] {});
}

// Takes separate ground and air names and, unlike `push_passive_action`, queues them as stand
// names.
void push_passive_anime(puppet_t& body, const std::string& ground, const std::string& air) {
  unit_body_services().queue_stand_names(body, passive_anime_t{ground, air});
}

}  // namespace kestrin::battle
