#pragma once
// Stand-ins for the phases the turn cycle pushes before their own changes
// build them: the player upkeep's own steps, which have nothing to do and
// end at their first update, and the two sides' turn roots, which raise the turn counters, run
// the shared step machines and end their main phases at once.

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

/// The player upkeep's own step 3 (units coming back) and step 10 (the map's experience).
class pc_step_phase_t : public stand_in_phase_t {
 public:
  pc_step_phase_t(const phase_args_t& args, const char* kind_name) : stand_in_phase_t(args, kind_name) {}
};

// ---- the sides' turn roots ----

/// The player side's upkeep: raises the player turn counter, then the shared steps.
class pc_upkeep_phase_t : public upkeep_phase_t {
 public:
  using upkeep_phase_t::upkeep_phase_t;
  bool start() override { return begin_turn(); }
  /// Raises the side's turn counter, clears the cockpit and the moved and acted sets, runs the
  /// first steps; true.
  bool begin_turn();
  bool step() override;
  void next() override;
};

/// The argument of the player's main phase: the unit the cursor starts on.
struct pc_main_args_t : phase_args_t {
  std::shared_ptr<unit_t> unit;
};

/// A main phase: lets queued events play, then ends at its first update as top unless the body rule
/// gives it a frame of its own.
class stand_in_main_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
  bool update(double seconds, bool consumed, bool top) override;
};
/// The frame of every main phase (test doubles); empty restores "ends at once".
void set_stand_in_main_body(std::function<bool(phase_t&, double, bool, bool)> body);

/// The player's main phase.
class pc_main_phase_t : public stand_in_main_phase_t {
 public:
  explicit pc_main_phase_t(const pc_main_args_t& args) : stand_in_main_phase_t(args), unit(args.unit) {}
  /// Makes its unit, else the player side's first standing unit, the battle's active unit.
  bool start() override;
  void next() override;
  std::shared_ptr<unit_t> unit;
};

/// The player side's end of turn.
class pc_end_phase_t : public end_phase_t {
 public:
  using end_phase_t::end_phase_t;
  bool start() override;
  void next() override;
};

/// The computer side's upkeep: raises the computer turn counter, then the shared steps.
class npc_upkeep_phase_t : public upkeep_phase_t {
 public:
  using upkeep_phase_t::upkeep_phase_t;
  bool start() override { return begin_turn(); }
  /// As the player's, for the computer side's counter.
  bool begin_turn();
  bool step() override;
  void next() override;
};

/// The computer's main phase.
class npc_main_phase_t : public stand_in_main_phase_t {
 public:
  using stand_in_main_phase_t::stand_in_main_phase_t;
  void next() override;
};

/// The computer side's end of turn.
class npc_end_phase_t : public end_phase_t {
 public:
  using end_phase_t::end_phase_t;
  bool start() override;
  bool step() override;
  void next() override;
};

}  // namespace kestrin::battle
