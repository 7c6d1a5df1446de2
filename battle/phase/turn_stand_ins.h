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

/// Poison.
class poison_phase_t : public stand_in_phase_t {
 public:
  explicit poison_phase_t(const phase_args_t& args) : stand_in_phase_t(args, "poison") {}
};
/// Conditions wearing off.
class condition_phase_t : public stand_in_phase_t {
 public:
  explicit condition_phase_t(const phase_args_t& args) : stand_in_phase_t(args, "condition") {}
};
/// Returning units.
class smelling_phase_t : public stand_in_phase_t {
 public:
  explicit smelling_phase_t(const phase_args_t& args) : stand_in_phase_t(args, "smelling") {}
};
/// Traps.
class trap_phase_t : public stand_in_phase_t {
 public:
  explicit trap_phase_t(const phase_args_t& args) : stand_in_phase_t(args, "trap") {}
};
/// The clean-up.
class cleanup_phase_t : public stand_in_phase_t {
 public:
  explicit cleanup_phase_t(const phase_args_t& args) : stand_in_phase_t(args, "cleanup") {}
};

}  // namespace kestrin::battle
