#pragma once
// Stand-ins for the phases the turn cycle pushes before their own changes
// build them: the status phases not built yet, which have nothing to do and
// end at their first update.

#include <cstdint>
#include <functional>
#include <memory>

#include "battle/phase/status_phases.h"
#include "battle/phase/turn_cycle.h"

namespace kestrin::battle {

// ---- children of the step machines ----

/// A child phase of a later change: it starts, as the phase it stands for always does, unless the
/// start rule says no; it ends at its first update as top.
class stand_in_phase_t : public phase_t {
 public:
  stand_in_phase_t(const phase_args_t& args, const char* kind_name) : phase_t(args), kind(kind_name) {}
  bool start() override;
  /// The phase's name without its suffix ("hotspot", "cure", ...).
  const char* kind;
};
/// Decides whether a stand-in starts (test doubles); empty restores "every one starts".
void set_stand_in_start(std::function<bool(const stand_in_phase_t&)> decide);

}  // namespace kestrin::battle
