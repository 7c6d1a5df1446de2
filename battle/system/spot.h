#pragma once
// Map spots of a battle (hot spots, traps, escape and stage spots) and the
// spot table. A spot that shows a marker effect holds it by a
// generation-checked handle, so an effect the table already removed (or a
// new effect in its slot) is never deleted through a stale pointer.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "battle/system/bases.h"
#include "battle/system/stage.h"
#include "battle/system/unit.h"

namespace kestrin::battle {

/// A handle to a live effect: its slot and the slot's serial when made.
struct effect_handle_t {
  uint32_t slot = 0;
  uint32_t serial = 0;  ///< 0: no effect
  explicit operator bool() const { return serial != 0; }
};

/// The effect table's services for spot markers. The default makes nothing.
class spot_effects_t {
 public:
  virtual ~spot_effects_t() = default;
  /// A hot-spot pulse at the centre with a colour mode and a radius.
  virtual effect_handle_t create_pulse(const vec3_t&, int32_t /*mode*/, float /*radius*/) { return {}; }
  /// A trap marker of a size at the centre.
  virtual effect_handle_t create_trap(const vec3_t&, float /*size*/) { return {}; }
  virtual void set_mode(effect_handle_t, int32_t) {}
  virtual void set_enable(effect_handle_t, bool) {}
  /// True while the handle's effect is still in the table.
  virtual bool is_live(effect_handle_t) { return false; }
  /// Deletes a live effect.
  virtual void destroy(effect_handle_t) {}
};
spot_effects_t& spot_effects();
/// Installs the effect services (null restores the default).
void set_spot_effects(spot_effects_t* effects);

/// Deletes the effect only while the table still lists it; clears the handle.
void delete_live_effect(effect_handle_t& handle);

/// Base of every spot; its group word is the owning group.
class spot_t : public has_group_t {
 public:
  spot_t(std::vector<stage_t::rect_t> area, stage_t::target_filter_t target, int32_t own_group)
      : has_group_t(own_group), area(std::move(area)), target(std::move(target)) {}
  /// Advances the spot by a frame.
  virtual void update(double /*dt*/) {}
  /// The cell lies in one of the rectangles (x1 <= x < x2, y1 <= y < y2).
  bool covers(field::grid_2 cell) const;
  /// The spot applies to the unit where it stands: its cell is covered and
  /// the filter takes it (a mask word seen from the spot's group, else ids).
  bool applies_to(const unit_t& unit) const;

  std::vector<stage_t::rect_t> area;
  stage_t::target_filter_t target;
  bool active = true;
};

/// The battle's spots, in the order added.
class spots_t {
 public:
  void add(std::shared_ptr<spot_t> spot) {
    if (spot) spots_.push_back(std::move(spot));
  }
  /// Updates every active spot.
  void update(double dt);
  /// The spots that apply to the unit where it stands.
  std::vector<std::shared_ptr<spot_t>> at(const unit_t& unit) const;
  const std::vector<std::shared_ptr<spot_t>>& all() const { return spots_; }

 private:
  std::vector<std::shared_ptr<spot_t>> spots_;
};

/// A hot spot: a level, a centre and its pulse marker.
class hot_spot_t : public spot_t {
 public:
  hot_spot_t(std::vector<stage_t::rect_t> area, int32_t own_group, int32_t level, vec3_t centre,
             int32_t colour_mode);
  ~hot_spot_t() override;
  hot_spot_t(const hot_spot_t&) = delete;
  hot_spot_t& operator=(const hot_spot_t&) = delete;

  /// The pulse radius of a level: 2.5, 3.5, 5, 7 for 0 to 3, else 2.5 + 4.5 x level / 3.
  static float size_of_level(int32_t level);
  /// Makes the pulse when there is none and the size is not 0.
  void ensure_pulse();
  /// Changes the owning group and the pulse's mode (0 none, 7 group 0, 8 another).
  void set_group(int32_t g) override;
  /// The flag of the current popup record (none: false).
  void set_popup_flag(std::optional<bool> flag);
  /// Replaces the pulse with a new one.
  void replace_pulse();
  const effect_handle_t& pulse() const { return pulse_; }

 private:
  int32_t level_;
  vec3_t centre_;
  int32_t colour_mode_;
  std::optional<bool> popup_flag_;
  effect_handle_t pulse_;
};

/// Base of the damage and condition spots: a hidden trap with a marker.
class trap_spot_t : public spot_t {
 public:
  /// Size of the trap marker.
  static constexpr float marker_size = 2.5f;
  trap_spot_t(std::vector<stage_t::rect_t> area, stage_t::target_filter_t target, int32_t own_group,
              vec3_t centre)
      : spot_t(std::move(area), std::move(target), own_group), centre_(centre) {}
  ~trap_spot_t() override;
  trap_spot_t(const trap_spot_t&) = delete;
  trap_spot_t& operator=(const trap_spot_t&) = delete;

  /// Makes the trap marker, deleting an earlier one.
  virtual void make_marker();
  const effect_handle_t& marker() const { return marker_; }

  int32_t shown = 0;  ///< 1 once the trap is revealed

 private:
  vec3_t centre_;
  effect_handle_t marker_;
};

/// A spot that lets the units it applies to leave the battle.
class escape_spot_t : public spot_t {
 public:
  using spot_t::spot_t;
};

/// A trap that hurts the unit that steps on it.
class damage_spot_t : public trap_spot_t {
 public:
  using trap_spot_t::trap_spot_t;
};

/// A trap that gives the unit that steps on it a condition.
class condition_spot_t : public trap_spot_t {
 public:
  condition_spot_t(std::vector<stage_t::rect_t> area, stage_t::target_filter_t target, int32_t own_group,
                   vec3_t centre, int32_t condition_id)
      : trap_spot_t(std::move(area), std::move(target), own_group, centre), condition(condition_id) {}
  /// The "btlAbility" id it gives.
  int32_t condition;
};

/// The spot made from a stage spot block.
class stage_spot_t : public spot_t {
 public:
  explicit stage_spot_t(const std::shared_ptr<stage_t::spot_block_t>& block)
      : spot_t(block->area, block->target, -1), block_ref(block) {}
  ~stage_spot_t() override { block_ref.reset(); }
  /// The spot's stage block, from its weak reference.
  std::shared_ptr<stage_t::spot_block_t> block() const { return block_ref.lock(); }

  std::weak_ptr<stage_t::spot_block_t> block_ref;
};

}  // namespace kestrin::battle
