#pragma once
// The battle's phase manager as the battle process holds it: its current,
// ended and pending root phases. The phases belong to a later floor; until
// it installs its services the manager holds no root.

#include <cstdint>
#include <memory>

#include "battle/system/bases.h"

namespace kestrin::battle {

class system_t;

/// What the phase manager reaches of the phase floor (the default installs no root).
class phase_services_t {
 public:
  virtual ~phase_services_t() = default;
  /// The first root phase of a battle that starts running; none by default.
  virtual std::shared_ptr<virtual_t> first_root(system_t& /*battle*/) { return nullptr; }
};
/// The phase services in use.
phase_services_t& phase_services();
/// Installs phase services (null restores the default).
void set_phase_services(phase_services_t* services);

/// Drives the battle's turn cycle through its root phases.
class phase_manager_t {
 public:
  explicit phase_manager_t(system_t* battle) : owner(battle) {}
  phase_manager_t(const phase_manager_t&) = delete;
  phase_manager_t& operator=(const phase_manager_t&) = delete;

  /// Installs the first root phase.
  void start();
  /// Drops the current, ended and pending roots (the battle's destruction).
  void release_roots();

  system_t* owner;
  bool start_flag = true;
  std::shared_ptr<virtual_t> current;
  std::shared_ptr<virtual_t> ended;
  std::shared_ptr<virtual_t> pending;
  uint32_t stamp = 0;
};

}  // namespace kestrin::battle
