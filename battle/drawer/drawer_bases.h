#pragma once
// The bases the battle's drawers are built from: drawers tied to the battle
// collision and to a floor height, cell areas that keep a version, the
// drawers placed at a projected point with their depth as sort key, and the
// maker that builds the battle process's member drawers on them.

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "battle/system/battle_drawer.h"
#include "battle/system/collision.h"
#include "battle/system/grid.h"
#include "platform/d3dx9/D3DXMath.h"

namespace kestrin::battle {

/// A drawer over the battle collision (taken from the battle system when built).
class collision_drawer_t : public virtual drawer_t {
 public:
  collision_drawer_t(const drawer_args_t& args, system_t* owner);
  collision_t* collision = nullptr;
};

/// A drawer whose pictures lie a floor height (world units) over the ground.
class floor_drawer_t : public virtual collision_drawer_t {
 public:
  floor_drawer_t(const drawer_args_t& args, system_t* owner);
  float floor_height = 0.0f;
};

/// A set of cells shown one way. The version starts at 1 and is raised (skipping 0) only by a real
/// change, so a drawer that caches geometry rebuilds it only then.
class grid_area_drawer_t : public virtual floor_drawer_t {
 public:
  grid_area_drawer_t(const drawer_args_t& args, system_t* owner);
  /// `set_cells` on a copy of the list, which the caller keeps as it was.
  void set_cells_copy(field::grid_2 anchor, const std::vector<field::grid_2>& list) { set_cells(anchor, list); }
  /// Raises the version by one, from -1 to 1.
  void raise_version();

  /// A handle on this drawer for weak references; it owns nothing.
  std::shared_ptr<drawer_t> self;
};

/// Raises the program-wide sort generation by one (skipping 0) and answers it.
uint32_t raise_sort_generation();

/// A drawer placed at the screen point of a grid position, a world point or a screen point, with
/// the point's depth as its sort key.
class tri_position_drawer_t : public sortable_drawer_t {
 public:
  /// The unplaced pixel.
  static constexpr int32_t unplaced = INT32_MIN;

  tri_position_drawer_t(const drawer_args_t& args, system_t* owner);
  /// The sort key for the depth (the depth itself; the affinity markers and popups draw over).
  virtual float key() const { return depth; }
  /// Called with the old pixel, the projected point and the move when the pixel changes.
  virtual void on_moved(const int32_t (&/*old_pixel*/)[2], const D3DXVECTOR3& /*point*/, float /*dx*/,
                        float /*dy*/) {}
  virtual void on_depth_changed(float /*depth*/) {}

  /// Each source clears the other two; the screen offset stays.
  void set_grid_position(const grid_position_t& position);
  void set_world_point(const D3DXVECTOR3& point);
  /// A raise of the point (only the second value counts); (0, 0) clears it.
  void set_screen_offset(float x, float y);
  /// Places the drawer at its source's screen point (quiet: no calls back); throws "empty." when
  /// an offset is set and the field has no camera, keeping the pixel and depth.
  const int32_t* update_screen_position(bool quiet);
  /// Places the drawer at a screen point (pixels and depth).
  void place_at(const D3DXVECTOR3& point, bool quiet);

  system_t* owner = nullptr;
  float offset_scale = 1.0f;
  std::optional<grid_position_t> grid_position;
  std::optional<D3DXVECTOR3> world_point;
  std::optional<D3DXVECTOR2> screen_offset;
  std::optional<D3DXVECTOR3> screen_point;
  int32_t pixel[2] = {unplaced, unplaced};
  float depth = 1.0f;

 private:
  void raise_for_offset(D3DXVECTOR3& point) const;
};

/// The drawer maker the game installs: the member drawers on these bases (those whose own
/// drawing comes later answer no pass), the voice queue as the default keeps it. The grid panels,
/// grid images, terrain panels, grid lines and shadows are in grid_panels.h, grid_images.h,
/// grid_lines.h and unit_shadows.h.
class base_battle_drawers_t : public battle_drawers_t {
 public:
  std::shared_ptr<drawer_t> make(const drawer_args_t& args, system_t& battle) override;

  // ---- captions, the text drawer, the voice queue and the camera targets (caption.h,
  // voice_queue.h, layout.h) ----
  /// The captions and the developer's text drawer; null for the other kinds.
  static std::shared_ptr<drawer_t> make_text_drawer(const drawer_args_t& args, system_t& battle);
  /// A queue that plays the first voice the voice player plays.
  std::unique_ptr<voice_queue_t> make_voice_queue() override;
  /// Aims the component at the value over the seconds (the camera eases there).
  void tween_camera(field::camera_target_t& camera, camera_component_t component, float value,
                    float seconds) override;
  // ---- end of captions, text drawer, voice queue and camera targets ----
  // ---- the comment box, the height display and the message window (comment_drawer.h,
  // height_drawer.h, message_window.h) ----
  /// The comment box, the height display and the message window; null for the other kinds.
  static std::shared_ptr<drawer_t> make_comment_drawer(const drawer_args_t& args, system_t& battle);
  // ---- end of the comment box, the height display and the message window ----
  // ---- the grid cursor and the camera control (grid_cursor.h, camera_control.h) ----
  /// The battle's grid cursor and camera control (made in camera_control.cpp).
  std::shared_ptr<grid_cursor_base_t> make_grid_cursor(system_t& battle) override;
  std::shared_ptr<camera_control_base_t> make_camera_control(system_t& battle) override;
  // ---- end of the grid cursor and the camera control ----
  // ---- unit marks, hot-spot pips, unit popups and the affinity display (unit_marks.h, unit_popup.h) ----
  std::shared_ptr<virtual_t> make_unit_mark(unit_mark_kind_t kind, system_t& battle,
                                            const std::shared_ptr<unit_t>& unit) override;
  std::shared_ptr<hotspot_counter_t> make_hotspot_pips(system_t& battle,
                                                       const std::shared_ptr<hot_spot_t>& spot) override;
  std::shared_ptr<unit_popup_t> make_unit_popup(system_t& battle, const unit_popup_args_t& args) override;
  std::shared_ptr<affinity_marks_t> make_affinity_marks(system_t& battle) override;
  /// A record's picture for a menu line (line_image.h).
  std::shared_ptr<line_image_t> make_line_image(system_t& battle, const image_record_t* record) override;
  // ---- end of unit marks, pips, popups and the affinity display ----
  // ---- the ground overlays (grid_panels.h, grid_images.h, unit_shadows.h) ----
  /// The grid panels, grid images, terrain panels and shadows; null for the other kinds.
  static std::shared_ptr<drawer_t> make_ground_drawer(const drawer_args_t& args, system_t& battle);
  // ---- end of the ground overlays ----
};

/// Installs the maker above.
void install_battle_drawers();

}  // namespace kestrin::battle
