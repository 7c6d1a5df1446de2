#pragma once
// The marks a unit carries on the screen: its side marker beside it, its
// condition icons cycling over its head, and its aura, an effect burst
// around it twice a second. The unit watchers follow the unit without
// keeping it; the battle's drawer list updates them and drops them with
// their unit, and the HUD draws them in depth order.

#include <cfloat>
#include <cstdint>
#include <memory>
#include <set>

#include "battle/drawer/drawer_bases.h"
#include "battle/drawer/image.h"
#include "battle/system/unit_drawers.h"
#include "engine/RenderStateScope.h"

namespace kestrin::battle {

class unit_t;

/// The battle images of the marks.
namespace mark_images {
inline constexpr int32_t side_player = 212;
inline constexpr int32_t side_other = 213;
inline constexpr int32_t pip_plain = 214;
inline constexpr int32_t pip_gained = 215;
inline constexpr int32_t pip_lost = 216;
/// The condition icons' backing; the icon of condition id n is this + n.
inline constexpr int32_t condition_backing = 240;
}  // namespace mark_images

/// A unit watcher placed at the projected point over its unit's body, its depth the sort key.
class tri_unit_watcher_drawer_t : public tri_position_drawer_t, public unit_watcher_drawer_t {
 public:
  tri_unit_watcher_drawer_t(system_t* battle, const std::shared_ptr<unit_t>& unit);
  /// Also clears the offsets when the unit changed.
  bool set_unit(const std::shared_ptr<unit_t>& next) override;
  /// Pass 1 only, while shown and the cockpit flag is set, for a unit with a body; lays the mark
  /// out when it asks for it.
  bool wants_draw(int32_t pass, int32_t a, int32_t b) override;
  void update(double /*seconds*/) override {}
  virtual bool needs_layout(unit_t& unit) = 0;
  /// Lays the mark out at the screen pixel; whether it draws.
  virtual bool layout(unit_t& unit, const int32_t* pixel) = 0;
  virtual void on_unit_lost() {}
  virtual void on_hidden() {}

  /// The body position the anchor was taken from.
  D3DXVECTOR3 tracked{FLT_MAX, FLT_MAX, FLT_MAX};
  float lateral_offset = 0.0f;
  float height_offset = 0.0f;
};

/// The condition icons over a unit: each present condition 1-26 in turn, 0.75 s each.
class condition_drawer_t : public tri_unit_watcher_drawer_t {
 public:
  static constexpr double cycle_seconds = 0.75;
  static constexpr int32_t first_id = 1;
  static constexpr int32_t last_id = 26;
  /// The icon stands this far over the top of the body.
  static constexpr float head_room = 2.5f;
  /// The icon's scale per screen pixel of one world unit.
  static constexpr float scale_per_length = -0.04f;
  static constexpr double idle = DBL_MAX;

  condition_drawer_t(system_t* battle, const std::shared_ptr<unit_t>& unit);
  /// A new unit restarts the cycle and takes its body's height.
  bool set_unit(const std::shared_ptr<unit_t>& next) override;
  bool needs_layout(unit_t& unit) override;
  bool layout(unit_t& unit, const int32_t* pixel) override;
  void update(double seconds) override;
  void on_unit_lost() override;
  void on_hidden() override { layout_stamp = 0; }
  void on_moved(const int32_t (&old_pixel)[2], const D3DXVECTOR3& point, float dx, float dy) override;
  void draw(draw_context_t& context, int32_t pass, int32_t a, int32_t b) override;

  std::set<int32_t> shown_ids;
  int32_t layout_stamp = 0;
  int32_t generation_stamp = 0;
  double timer = idle;
  int32_t current_id = 0;
  const image_record_t* icon_record = nullptr;
  image_t backing;
  image_t icon;

 private:
  void empty_images();
};

/// The aura of a unit: a burst around its body every half second, the first at once; draws nothing.
class aura_drawer_t : public unit_watcher_drawer_t {
 public:
  static constexpr double interval = 0.5;
  /// The radius handed to the burst.
  static constexpr float burst_radius = 3.0f;
  aura_drawer_t(system_t* battle, const std::shared_ptr<unit_t>& unit);
  void update(double seconds) override;
  /// Starts the burst at the point (the effects' aura burst).
  virtual void emit(const D3DXVECTOR3& point);

  system_t* system = nullptr;
  double timer = 10.0;
};

/// The side marker beside a unit: image 212 for the player's side, 213 for the others.
class group_drawer_t : public sortable_drawer_t, public unit_watcher_drawer_t {
 public:
  /// The marker stands this far from the body, a quarter turn from the camera.
  static constexpr float orbit_distance = 2.0f;

  group_drawer_t(system_t* battle, const std::shared_ptr<unit_t>& unit);
  bool wants_draw(int32_t pass, int32_t a, int32_t b) override;
  void draw(draw_context_t& context, int32_t pass, int32_t a, int32_t b) override;
  void update(double /*seconds*/) override {}

  system_t* system = nullptr;
  image_t image;
  float depth = 0.0f;
  float base_scale = 1.0f;

 private:
  bool lay_out();
};

/// The aura burst: two effects at the point and six sparkles on a circle of the radius around it,
/// at angles drawn from the program-wide generator.
void start_aura_burst(const D3DXVECTOR3& point, float radius);

/// A mark of the unit wrapped for the battle's drawer list.
std::shared_ptr<virtual_t> make_unit_mark(unit_mark_kind_t kind, system_t& battle,
                                          const std::shared_ptr<unit_t>& unit);

/// Stage 0's mip filter linear while "MipMap" is on, set back when it ends.
class mark_mip_filter_t {
 public:
  mark_mip_filter_t();
  graphic::sampler_state_scope_t saved;
};

}  // namespace kestrin::battle
