#pragma once
// The overlays tied to one unit and how the battle keeps them: runners in
// the battle's list that hold a drawer while its unit is on the field and
// expire once it is not. Until the battle's own drawers are installed the
// watchers here draw nothing and count what they were asked to do.

#include <memory>

#include "battle/system/bases.h"
#include "battle/system/battle_state.h"

namespace kestrin::battle {

class unit_t;

/// A per-frame runner of the battle's list.
class auto_drawer_t : public virtual_t {
 public:
  virtual void tick(double /*seconds*/) {}
  /// The battle drops an expired runner.
  virtual bool expired() const { return false; }
};

/// Keeps one drawer alive while it is in the runner list.
class keeper_t : public auto_drawer_t {
 public:
  explicit keeper_t(std::shared_ptr<virtual_t> d) : drawer(std::move(d)) {}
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
  std::shared_ptr<unit_watcher_drawer_t> drawer;
};

/// The aura of a unit: an effect at its body every half second, the first at once.
class aura_drawer_t : public unit_watcher_drawer_t {
 public:
  using unit_watcher_drawer_t::unit_watcher_drawer_t;
  static constexpr double interval = 0.5;
  void update(double seconds) override;
  /// Shows the aura effect at the unit's body (counted until effects are installed).
  virtual void emit() { ++emitted; }

  double elapsed = 10.0;
  int emitted = 0;
};

std::shared_ptr<auto_unit_watcher_drawer_t> make_unit_keeper(std::shared_ptr<unit_watcher_drawer_t> drawer);
std::shared_ptr<keeper_t> make_keeper(std::shared_ptr<virtual_t> drawer);

/// One frame of the battle's runners: ticks them and drops the expired ones.
void tick_runners(battle_state_t& battle, double seconds);

}  // namespace kestrin::battle
