#pragma once
// A turn flow that stands in for the battle's phases until they exist: the
// root that a running battle starts with ends each side's turn at once, one
// turn cycle per frame, and ends the battle as soon as the stage's end rule
// decides it. The real phases replace it by installing their own services.

#include <cstdint>
#include <memory>

#include "battle/system/phase_manager.h"
#include "battle/system/phase_tree.h"

namespace kestrin::battle {

/// The stand-in root: per frame both turn counters rise by one, then the battle is judged
/// (victory first); a decided result finishes the battle.
class standin_turn_root_t : public phase_t {
 public:
  using phase_t::phase_t;
  bool update(double seconds, bool consumed, bool top) override;
  /// The turn cycles run so far.
  int32_t cycles = 0;
  /// Set once the battle was finished; later frames do nothing.
  bool finished = false;
};

/// Phase services whose first root is the stand-in root.
class standin_phase_services_t : public phase_services_t {
 public:
  std::shared_ptr<virtual_t> first_root(system_t& battle) override;
};

/// Installs the stand-in turn flow as the battle's phase services.
void install_standin_turn_flow();

}  // namespace kestrin::battle
