#pragma once
// The roots of the turn cycle that both sides share: the waiting root before
// the run, the start of a turn cycle, and the upkeep and end-of-turn roots
// with the step machines that push their children one step at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/phase/cockpit.h"
#include "battle/system/phase_tree.h"

namespace kestrin::battle {

/// The turn sides as the group masks the roots carry: none (the waiting root and the start of a
/// turn cycle), the player side (group 0), the computer side (groups 2 to 15).
inline constexpr int32_t side_none = 0;
inline constexpr int32_t side_player = 0x1;
inline constexpr int32_t side_computer = 0xfffc;

/// The lowest set bit of the mask's low 16 bits (0 to 15); -2 when they are all clear.
int32_t group_index_of(int32_t mask);

/// The roots of the sides' turns belong to the turn floor above: the start of a turn cycle hands
/// over to the player side's upkeep through this seam, which the turn floor installs at start-up.
class turn_roots_t {
 public:
  virtual ~turn_roots_t() = default;
  /// Installs the player side's upkeep as the manager's root; whether it stays (the default
  /// installs none, and the battle then waits without a root).
  virtual bool set_player_upkeep(phase_manager_t& /*manager*/) { return false; }
};
/// The turn roots in use.
turn_roots_t& turn_roots();
/// Installs turn roots (null restores the default).
void set_turn_roots(turn_roots_t* roots);

/// The argument of a phase that works on a list of units (empty: the phase collects them).
struct unit_list_args_t : phase_args_t {
  std::vector<std::shared_ptr<unit_t>> units;
};

/// The root while the battle is shown but not run: it never ends by itself; the run's pending
/// start of a turn cycle replaces it.
class begin_wait_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
  void next() override;
  bool update(double seconds, bool consumed, bool top) override;
};

/// The start of a turn cycle: clears the cockpit, ends at its first update as top and hands over
/// to the player side's upkeep.
class beginturn_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
  bool start() override;
  void next() override;
};

/// The upkeep root of a side: pushes the status phases one step at a time and, when the steps
/// are done, takes the hot spots' visitors and brings every body's look back.
class upkeep_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
  /// The shared step machine: true when the upkeep is finished.
  virtual bool step();
  bool update(double seconds, bool consumed, bool top) override;

  /// The step reached (the Part's `step` field).
  int32_t step_index = 0;

 private:
  /// Pushes the child phase of a step; whether it started.
  bool push_step(int32_t entry);
  /// What the upkeep does once its steps are done, before it ends.
  void finish();
};

/// The end-of-turn root of a side: the units' end of turn, the player's traps, the clean-up.
class end_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
  /// The shared step machine: true when the end of turn is finished.
  virtual bool step();
  bool update(double seconds, bool consumed, bool top) override;

  /// The step reached (the Part's `step` field).
  int32_t step_index = 0;
};

}  // namespace kestrin::battle
