/*
 * Passes the battle's phase requests on to the functions and phase types of the phase floor. The
 * battle calls through the phase_services_t interface, so it can ask for a phase without including
 * the headers listed here. The object holds no state: each method either builds the arguments of a
 * new phase or hands its own arguments on unchanged.
 */
#include "battle/phase/turn_cycle_services.h"

#include "battle/phase/command_phases.h"
#include "battle/phase/event_phase.h"
#include "battle/phase/finalize_phases.h"
#include "battle/phase/game_end_phase.h"
#include "battle/phase/message_phases.h"
#include "battle/phase/spot_phases.h"
#include "battle/phase/turn_cycle.h"

namespace kestrin::battle {

bool turn_cycle_services_t::set_waiting_root(phase_manager_t& manager) {
  return manager.set_root<begin_wait_phase_t>(phase_args_t{&manager, side_none});
}

// Only sets the pending phase, where set_waiting_root sets the root itself; the waiting root never
// ends by itself and stays until this one replaces it.
bool turn_cycle_services_t::schedule_turn_cycle(phase_manager_t& manager) {
  return manager.set_pending<beginturn_phase_t>(phase_args_t{&manager, side_none});
}

bool turn_cycle_services_t::push_event_phase(phase_t& parent) {
  // The parent's argument travels on, so the event phase carries the same value as the phase that
  // pushed it.
  return parent.push<event_phase_t>(phase_args_t{parent.manager, parent.argument}) != nullptr;
}

std::shared_ptr<phase_t> turn_cycle_services_t::push_message(phase_t& parent, const message_args_t& args,
                                                             bool modal) {
  return push_message_phase(parent, args, modal);
}

std::shared_ptr<phase_t> turn_cycle_services_t::push_result_banner(phase_t& parent, const result_args_t& args,
                                                                   bool modal) {
  return push_result_banner_phase(parent, args, modal);
}

std::shared_ptr<phase_t> turn_cycle_services_t::push_result_pages(phase_t& parent, const phase_args_t& args) {
  return push_result_page_phase(parent, args);
}

std::optional<bool> turn_cycle_services_t::update_stage_commands(stage_command_phase_t& phase, double seconds,
                                                                 bool consumed, bool top) {
  // The namespace is spelled out because the bare name would find this method first and call
  // itself without end; the other calls written with battle:: need it for the same reason.
  return battle::update_stage_commands(phase, seconds, consumed, top);
}

std::optional<bool> turn_cycle_services_t::update_finalize(finalize_phase_t& phase, double seconds, bool consumed,
                                                           bool top) {
  return battle::update_finalize(phase, seconds, consumed, top);
}

bool turn_cycle_services_t::start_change_hotspot(change_hotspot_phase_t& phase) {
  return battle::start_change_hotspot(phase);
}

std::optional<bool> turn_cycle_services_t::update_change_hotspot(change_hotspot_phase_t& phase, double seconds,
                                                                 bool consumed, bool top) {
  return battle::update_change_hotspot(phase, seconds, consumed, top);
}

bool turn_cycle_services_t::start_game_end(gameend_phase_t& phase) { return start_gameend(phase); }

std::optional<bool> turn_cycle_services_t::update_game_end(gameend_phase_t& phase, double seconds, bool consumed,
                                                           bool top) {
  return update_gameend(phase, seconds, consumed, top);
}

turn_cycle_services_t& turn_cycle_services() {
  // Built on the first call and kept until the program exits, so the pointer that
  // install_turn_cycle hands over stays valid.
  static turn_cycle_services_t services;
  return services;
}

void install_turn_cycle() { set_phase_services(&turn_cycle_services()); }

}  // namespace kestrin::battle
