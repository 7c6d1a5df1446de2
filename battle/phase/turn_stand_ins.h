#pragma once
// Stand-ins for the phases the turn cycle pushes before their own changes
// build them: the status phases of the upkeep and end of turn, which have
// nothing to do, and the two sides' turn roots, which raise the turn
// counters, run the shared step machines and end their main phases at once.

#include <cstdint>
#include <functional>
#include <memory>

#include "battle/phase/turn_cycle.h"

namespace kestrin::battle {

// ---- children of the step machines ----

/// A child phase of a later change: its `start` says no (nothing to do) unless the start rule
/// lets it start; a started one ends at its first update as top.
class stand_in_phase_t : public phase_t {
 public:
  stand_in_phase_t(const phase_args_t& args, const char* kind_name) : phase_t(args), kind(kind_name) {}
  bool start() override;
  /// The phase's name without its suffix ("hotspot", "cure", ...).
  const char* kind;
};
/// Decides whether a stand-in starts (test doubles); empty restores "none starts".
void set_stand_in_start(std::function<bool(const stand_in_phase_t&)> decide);

/// The stage commands of a turn.
class turn_command_phase_t : public stand_in_phase_t {
 public:
  explicit turn_command_phase_t(const phase_args_t& args) : stand_in_phase_t(args, "turn_command") {}
};
/// Hot-spot income.
class hotspot_phase_t : public stand_in_phase_t {
 public:
  explicit hotspot_phase_t(const phase_args_t& args) : stand_in_phase_t(args, "hotspot") {}
};
/// Healing.
class cure_phase_t : public stand_in_phase_t {
 public:
  explicit cure_phase_t(const phase_args_t& args) : stand_in_phase_t(args, "cure") {}
};
/// Spirit upkeep.
class cost_phase_t : public stand_in_phase_t {
 public:
  explicit cost_phase_t(const phase_args_t& args) : stand_in_phase_t(args, "cost") {}
};
/// Poison.
class poison_phase_t : public stand_in_phase_t {
 public:
  explicit poison_phase_t(const phase_args_t& args) : stand_in_phase_t(args, "poison") {}
};
/// The units' start of turn.
class upkeep_turn_phase_t : public stand_in_phase_t {
 public:
  explicit upkeep_turn_phase_t(const unit_list_args_t& args) : stand_in_phase_t(args, "upkeep_turn") {}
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
/// The units' end of turn.
class end_turn_phase_t : public stand_in_phase_t {
 public:
  explicit end_turn_phase_t(const unit_list_args_t& args) : stand_in_phase_t(args, "end_turn") {}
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
