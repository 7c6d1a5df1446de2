#pragma once
// The phase services the battle floor reaches the turn cycle through: the
// waiting root, the scheduled start of a turn cycle and the event phase.

#include "battle/system/phase_manager.h"

namespace kestrin::battle {

/// The phase floor's answer to the battle's phase services.
class turn_cycle_services_t : public phase_services_t {
 public:
  bool set_waiting_root(phase_manager_t& manager) override;
  bool schedule_turn_cycle(phase_manager_t& manager) override;
  bool push_event_phase(phase_t& parent) override;
};

/// The one instance start-up installs.
turn_cycle_services_t& turn_cycle_services();
/// Installs it as the battle's phase services.
void install_turn_cycle();

}  // namespace kestrin::battle
