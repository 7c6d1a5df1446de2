#pragma once
// The phase services the battle floor reaches the turn cycle through: the
// waiting root, the scheduled start of a turn cycle, the event phase and the
// message, banner and result phases, the stage commands' and the finalize's
// frames and the game end's closing show.

#include "battle/system/phase_manager.h"

namespace kestrin::battle {

/// The phase floor's answer to the battle's phase services.
class turn_cycle_services_t : public phase_services_t {
 public:
  bool set_waiting_root(phase_manager_t& manager) override;
  bool schedule_turn_cycle(phase_manager_t& manager) override;
  bool push_event_phase(phase_t& parent) override;
  std::shared_ptr<phase_t> push_message(phase_t& parent, const message_args_t& args, bool modal) override;
  std::shared_ptr<phase_t> push_result_banner(phase_t& parent, const result_args_t& args, bool modal) override;
  std::shared_ptr<phase_t> push_result_pages(phase_t& parent, const phase_args_t& args) override;
  std::optional<bool> update_stage_commands(stage_command_phase_t& phase, double seconds, bool consumed,
                                            bool top) override;
  std::optional<bool> update_finalize(finalize_phase_t& phase, double seconds, bool consumed, bool top) override;
  bool start_change_hotspot(change_hotspot_phase_t& phase) override;
  std::optional<bool> update_change_hotspot(change_hotspot_phase_t& phase, double seconds, bool consumed,
                                            bool top) override;
  bool start_game_end(gameend_phase_t& phase) override;
  std::optional<bool> update_game_end(gameend_phase_t& phase, double seconds, bool consumed, bool top) override;
};

/// The one instance start-up installs.
turn_cycle_services_t& turn_cycle_services();
/// Installs it as the battle's phase services.
void install_turn_cycle();

}  // namespace kestrin::battle
