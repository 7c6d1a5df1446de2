#pragma once
// The battle's grid cursor: the mouse picks the cell under the pointer, a
// press and drag on the ground pans the camera, and the pad's stick steps the
// cell one cell at a time in the direction of the stick as seen from the
// camera. Every change of the cell goes to the change callback; the answer of
// the per-frame step tells the camera control whether the input was used.

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "battle/system/battle_drawer.h"
#include "battle/system/grid.h"
#include "platform/d3dx9/D3DXMath.h"

namespace kestrin::input {
struct mouse_capture_t;
}
namespace kestrin::field {
struct pick_t;
}

namespace kestrin::battle {

/// The grid cursor's modes.
namespace cursor_mode {
inline constexpr int32_t idle = 0;
inline constexpr int32_t pressed = 1;
inline constexpr int32_t dragging = 2;
inline constexpr int32_t stick = 3;
}  // namespace cursor_mode

/// Pixels the pointer must move with the grab input held before a press becomes a drag.
inline constexpr float cursor_drag_threshold = 4.0f;
/// The stick magnitude that starts and keeps stick mode.
inline constexpr float cursor_stick_threshold = 0.3f;
/// The camera's move time when the cursor points it at a cell.
inline constexpr float cursor_camera_time = 10.0f;
/// The time with which the camera lets go of what it follows.
inline constexpr float cursor_release_time = 2.0f;
/// The depth at which a still pointer is unprojected to see the camera move.
inline constexpr float cursor_ray_depth = 0.99f;
/// The grabbed pan: f = min(rate × dt, limit) while held.
inline constexpr float cursor_pan_rate = 10.0f * 3.0f;
inline constexpr float cursor_pan_limit = 0.99f;
/// The heading pan without a ground point: distance^exponent × factor × the drag's length.
inline constexpr float cursor_heading_exponent = 0.8f;
inline constexpr float cursor_heading_factor = 0.47817624f;
/// Logical inputs the cursor reads: 11 grabs and drags, 2 gives the first stick to the camera.
inline constexpr int32_t cursor_input_grab = 11;
inline constexpr int32_t cursor_input_camera = 2;

/// Grid steps by stick direction 0 to 3.
inline constexpr int32_t cursor_steps[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};

class grid_cursor_t : public grid_cursor_base_t {
 public:
  explicit grid_cursor_t(system_t* battle);

  /// As the base's, and the battle's stored cursor cell follows.
  void set_cell(grid_2 c, bool force) override;
  void set_cell(grid_2 c, std::function<void(grid_2)> callback) override;
  /// The live stick lock, or a new one (value 1): while it is held the stick moves nothing.
  std::shared_ptr<int> stick_lock();
  /// Unless kept, points the camera at the cell (at its unit, else at the cell raised by the unit
  /// lift); then calls `on_change`.
  void centre_camera(bool keep_camera) override;
  /// Moves the camera target by (x, z) at the height y, kept inside the box of the grid's corner
  /// cells; the camera follows nothing. Throws "empty." without a field camera.
  void move_camera(const D3DXVECTOR3& offset, float time);
  /// The per-frame step: pointer tracking, picking, pressing and dragging, the stick. A step
  /// that fails for want of a field camera ends the mode and throws "empty." on.
  bool update(bool consumed, double seconds) override;

  system_t* owner = nullptr;
  bool engaged = false;
  int32_t mode = cursor_mode::idle;
  std::shared_ptr<input::mouse_capture_t> mode_holder;
  float pan_height = 0.0f;
  float last_pointer[2] = {0.0f, 0.0f};
  D3DXVECTOR3 last_ray_point{0.0f, 0.0f, 0.0f};
  /// Where the last automatic pointer move was headed (client pixels); x below 0 when none was.
  int32_t glide_target[2] = {-1, -1};
  float press_point[2] = {0.0f, 0.0f};
  D3DXVECTOR3 press_ground{0.0f, 0.0f, 0.0f};
  bool press_ground_valid = false;
  double repeat_timer = std::numeric_limits<double>::quiet_NaN();
  std::weak_ptr<int> stick_lock_ref;
  float unit_lift = 0.0f;

 private:
  bool step(bool consumed, double seconds);
  /// Stores the cell here and as the battle's stored cursor cell.
  void store_cell(grid_2 c);
  /// Sets the mode, taking the input's mode holder when one starts and letting it go at idle.
  void set_mode(int32_t next);
  /// The camera at the unit on the cell, else at the cell raised by the unit lift.
  void point_camera_at(grid_2 at);
  bool drag_step(double seconds);
  bool stick_step(float angle, float magnitude);
  /// Ends a drag (the camera settles on the cell under its target) and any mode.
  void end_interaction();
  bool input_down(int32_t command) const;
  /// The battle's pick under the pointer.
  field::pick_t pick_under_pointer(float x, float y) const;

  /// The box of the corner cells' centres, made once per grid size.
  int32_t box_size_[2] = {-1, -1};
  float box_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

/// The cell under a world point, clamped into the grid; false (the cell untouched) when the point
/// is not finite.
bool cursor_cell_at(const D3DXVECTOR3& point, grid_2& out);

}  // namespace kestrin::battle
