#pragma once
// The overlays tied to one unit and how the battle keeps them: runners in
// the battle's list that hold a drawer while its unit is on the field and
// expire once it is not. The watchers here draw nothing; the unit marks the
// drawer maker makes are watchers that draw.

#include <cfloat>
#include <cstdint>
#include <memory>

#include "battle/system/bases.h"
#include "battle/system/battle_state.h"
#include "battle/system/grid.h"

namespace kestrin::battle {

class unit_t;
class drawer_t;

/// A per-frame runner of the battle's list.
class auto_drawer_t : public virtual_t {
 public:
  virtual void tick(double /*seconds*/) {}
  /// The battle drops an expired runner.
  virtual bool expired() const { return false; }
  /// The drawer the HUD draws for this entry, or null.
  virtual drawer_t* hud_drawer() const { return nullptr; }
};

/// Keeps one drawer alive while it is in the runner list.
class keeper_t : public auto_drawer_t {
 public:
  explicit keeper_t(std::shared_ptr<virtual_t> d) : drawer(std::move(d)) {}
  drawer_t* hud_drawer() const override;
  std::shared_ptr<virtual_t> drawer;
};

/// A drawer that follows one unit without keeping it alive.
class unit_watcher_drawer_t : public virtual_t {
 public:
  unit_watcher_drawer_t(battle_state_t* b, const std::shared_ptr<unit_t>& u) : battle(b), unit(u) {}
  /// Watches another unit (empty: none); true when it changed.
  virtual bool set_unit(const std::shared_ptr<unit_t>& next);
  virtual void update(double /*seconds*/) {}

  battle_state_t* battle = nullptr;
  std::weak_ptr<unit_t> unit;
};

/// Ticks a unit watcher and expires when its unit is gone.
class auto_unit_watcher_drawer_t : public auto_drawer_t {
 public:
  explicit auto_unit_watcher_drawer_t(std::shared_ptr<unit_watcher_drawer_t> d) : drawer(std::move(d)) {}
  void tick(double seconds) override {
    if (drawer) drawer->update(seconds);
  }
  bool expired() const override { return !drawer || drawer->unit.expired(); }
  /// The watcher when it is a drawer too (the marks the drawer maker makes).
  drawer_t* hud_drawer() const override;
  std::shared_ptr<unit_watcher_drawer_t> drawer;
};

/// The program-wide sort generation of drawers (raised by 1, skipping 0).
uint32_t next_drawer_generation();
/// The program-wide sort generation as it stands.
uint32_t drawer_generation();

/// Takes a runner's drawer off its unit, so that the runner expires.
void detach_unit_drawer(virtual_t& runner);

std::shared_ptr<auto_unit_watcher_drawer_t> make_unit_keeper(std::shared_ptr<unit_watcher_drawer_t> drawer);
std::shared_ptr<keeper_t> make_keeper(std::shared_ptr<virtual_t> drawer);

}  // namespace kestrin::battle
