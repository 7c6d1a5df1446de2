#pragma once
// The overlays tied to one unit and how the battle keeps them: runners in
// the battle's list that hold a drawer while its unit is on the field and
// expire once it is not. Until the battle's own drawers are installed the
// watchers here draw nothing and count what they were asked to do.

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

/// The group mark over a unit; a runner itself, it expires once it watches no unit.
class group_drawer_t : public auto_drawer_t {
 public:
  group_drawer_t(battle_state_t* b, const std::shared_ptr<unit_t>& u) : battle(b), unit(u) {}
  void tick(double /*seconds*/) override { ++ticks; }
  bool expired() const override { return unit.expired(); }
  /// Watches another unit (empty: none); true when it changed.
  bool set_unit(const std::shared_ptr<unit_t>& next);

  battle_state_t* battle = nullptr;
  std::weak_ptr<unit_t> unit;
  int ticks = 0;
};

/// The program-wide sort generation of drawers (raised by 1, skipping 0).
uint32_t next_drawer_generation();
/// The program-wide sort generation as it stands.
uint32_t drawer_generation();

/// A unit watcher placed at a projected point over its unit.
class tri_unit_watcher_drawer_t : public unit_watcher_drawer_t {
 public:
  tri_unit_watcher_drawer_t(battle_state_t* b, const std::shared_ptr<unit_t>& u);

  uint32_t sort_generation = 0;
  float offset_scale = 0.0f;
  field::grid_2 anchor_cell{field::no_cell_x, field::no_cell_x};
  float cached_position[2];
  float scale = 1.0f;
};

/// The condition icons over a unit.
class condition_drawer_t : public tri_unit_watcher_drawer_t {
 public:
  condition_drawer_t(battle_state_t* b, const std::shared_ptr<unit_t>& u);
  void update(double seconds) override {
    ++updates;
    shown_seconds += seconds;
  }

  int updates = 0;
  double shown_seconds = 0.0;
};

/// The drawer factories of the unit overlays.
std::shared_ptr<group_drawer_t> make_group_drawer(battle_state_t* battle,
                                                  const std::shared_ptr<unit_t>& unit);
std::shared_ptr<aura_drawer_t> make_aura_drawer(battle_state_t* battle, const std::shared_ptr<unit_t>& unit);
std::shared_ptr<condition_drawer_t> make_condition_drawer(battle_state_t* battle,
                                                          const std::shared_ptr<unit_t>& unit);
/// Takes a runner's drawer off its unit, so that the runner expires.
void detach_unit_drawer(virtual_t& runner);

std::shared_ptr<auto_unit_watcher_drawer_t> make_unit_keeper(std::shared_ptr<unit_watcher_drawer_t> drawer);
std::shared_ptr<keeper_t> make_keeper(std::shared_ptr<virtual_t> drawer);

/// One frame of the battle's runners: ticks them and drops the expired ones.
void tick_runners(battle_state_t& battle, double seconds);

}  // namespace kestrin::battle
