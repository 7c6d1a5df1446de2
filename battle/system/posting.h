#pragma once
// Every post the battle makes goes through one helper here: a child phase
// pushed with its argument record, a root scheduled, an event made for the
// event queue, a command queued on a unit's body.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "battle/system/battle_drawer.h"
#include "battle/system/battle_events.h"
#include "battle/system/phase_tree.h"
#include "battle/system/records.h"
#include "battle/system/system.h"

namespace kestrin::battle {

class puppet_t;

// ---- child phases, built from the posting phase's context ----

/// A hot spot's change of owner.
std::shared_ptr<change_hotspot_phase_t> push_change_hotspot_phase(phase_t& parent,
                                                                  const std::shared_ptr<spot_t>& trigger,
                                                                  int32_t owner,
                                                                  const std::shared_ptr<unit_t>& unit);
/// A spot's stage commands (moved out: the caller's list is empty afterwards).
std::shared_ptr<general_command_phase_t> push_spot_command_phase(phase_t& parent,
                                                                 stage_t::command_list_t& commands);
/// The end of an action by the unit, with no voices and no further requests.
std::shared_ptr<finalize_phase_t> push_finalize(phase_t& parent, const std::shared_ptr<unit_t>& unit,
                                                bool skip_low_life);
/// Messages (the lines copied), result banners and the result pages, pushed through the phase
/// services; empty without the phase floor.
std::shared_ptr<phase_t> push_modeless_message(phase_t& parent, const message_list_t& lines, int32_t mode,
                                               bool emphasised);
std::shared_ptr<phase_t> push_modal_message(phase_t& parent, const message_list_t& lines, int32_t mode,
                                            bool emphasised);
std::shared_ptr<phase_t> push_modeless_result(phase_t& parent, int32_t banner, int32_t turn);
std::shared_ptr<phase_t> push_modal_result(phase_t& parent, int32_t banner, int32_t turn);
std::shared_ptr<phase_t> push_result(phase_t& parent);

// ---- roots ----

/// Schedules the start of a turn cycle (through the phase services); whether one was scheduled.
bool schedule_beginturn(phase_manager_t& manager);
/// Schedules the game end with no wait.
std::shared_ptr<gameend_phase_t> schedule_gameend(phase_manager_t& manager, int32_t argument);

// ---- events ----

std::shared_ptr<kill_event_t> make_kill_event(const std::shared_ptr<unit_t>& unit,
                                              const std::shared_ptr<unit_t>& killer);
std::shared_ptr<static_exp_money_event_t> make_static_exp_money_event(system_t& battle);
std::shared_ptr<static_named_exp_event_t> make_static_named_exp_event(system_t& battle);
std::shared_ptr<static_message_phase_event_t> make_static_message_phase_event(system_t& battle);
/// A message event of the list, in the battle's side scheme's mode, both list flags set.
std::shared_ptr<message_phase_event_t> make_message_phase_event_from_list(system_t& battle,
                                                                          const message_list_t& lines);
/// Drops the static message queue's front list; nothing when the queue is empty.
void static_message_queue_pop();

// ---- commands on a unit's body ----

/// The idle names a passive action without names takes.
inline constexpr const char* passive_ground_name = "@stand";
inline constexpr const char* passive_air_name = "@air";

/// The body's idle animations back to standing and floating.
void push_passive_action(puppet_t& body);
/// The body's idle animation for ground and air both named.
void push_passive_action(puppet_t& body, const std::string& name);
/// A callback that keeps the battle's guard counter raised until the body runs it.
void push_callback(puppet_t& body, system_t& battle);
/// The body's idle names for ground and air.
void push_passive_anime(puppet_t& body, const std::string& ground, const std::string& air);

}  // namespace kestrin::battle
