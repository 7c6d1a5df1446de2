#pragma once
// The battle's camera control: mouse drags turn, tilt and zoom the field
// camera, the wheel and the zoom keys zoom it and the pad's sticks turn and
// tilt it. Every change goes through the camera's target with a move time,
// and the camera eases towards it; the yaw is wrapped back into [0, 2π) once
// the camera has settled, so turning never makes it jump.

#include <cstdint>
#include <memory>

#include "battle/system/battle_drawer.h"

namespace kestrin::input {
struct mouse_capture_t;
}

namespace kestrin::battle {

/// The camera control's modes.
namespace camera_mode {
inline constexpr int32_t idle = 0;
inline constexpr int32_t pressed = 1;
inline constexpr int32_t mouse_turn = 2;
inline constexpr int32_t mouse_zoom = 3;
inline constexpr int32_t stick_turn = 4;
inline constexpr int32_t key_zoom = 5;
}  // namespace camera_mode

/// The move time of every change the control makes.
inline constexpr float camera_move_time = 20.0f;
/// The pitch range (30° to 70°).
inline constexpr float camera_pitch_min = 3.14159265358979323846f / 6.0f;
inline constexpr float camera_pitch_max = 1.2217305f;
/// The nearest distance; the farthest is twice the field's base distance.
inline constexpr float camera_distance_min = 40.0f;
/// The smallest root of the distance a zoom step is scaled by.
inline constexpr float camera_zoom_scale_min = 0.01f;
/// Pixels of motion before a press becomes a turn or a zoom drag.
inline constexpr float camera_drag_threshold = 4.0f;
/// The stick magnitude that turns the camera.
inline constexpr float camera_stick_threshold = 0.3f;
/// The yaw counts as settled within this of its target (0.01°).
inline constexpr double camera_settle_tolerance = 0.00017453292519943296;
/// The zoom keys' step per second.
inline constexpr float camera_key_zoom_rate = 12.0f;
/// The mouse zoom: a drag over 0.75 of the layout height zooms by this.
inline constexpr float camera_drag_zoom_span = 0.75f;
inline constexpr float camera_drag_zoom_steps = 5.0f;
/// Logical inputs the control reads, and the wheel's two events.
inline constexpr int32_t camera_input_alternate = 2;
inline constexpr int32_t camera_input_zoom_out = 3;
inline constexpr int32_t camera_input_zoom_in = 4;
inline constexpr int32_t camera_input_turn = 12;
inline constexpr int32_t camera_input_zoom_drag = 13;
inline constexpr int32_t camera_wheel_near = 14;
inline constexpr int32_t camera_wheel_far = 15;

/// The stick's speed factor: clamp((m − 0.3) / 0.59999996 × 0.9 + 0.1, 0.1, 1) × dt × 2.
float camera_stick_speed(float magnitude, double seconds);

class camera_control_t : public camera_control_base_t {
 public:
  explicit camera_control_t(system_t* battle);

  /// The per-frame step; a step that fails for want of a field camera ends the mode and throws
  /// "empty." on.
  bool update(bool consumed, double seconds) override;
  /// Turns the yaw target by the change; across 0 or 2π the current yaw shifts by the same wrap
  /// at once, so nothing jumps. Throws "empty." without a field camera.
  void turn(float change, float time);
  /// Tilts the pitch target, kept in [π/6, 1.2217305].
  void tilt(float change, float time);
  /// Zooms the distance target by step × max(√distance, 0.01), kept in [40, 2 × base] (the upper
  /// bound first, so a base below 20 gives 40).
  void zoom(float step, float time);

  system_t* owner = nullptr;
  int32_t mode = camera_mode::idle;
  std::shared_ptr<input::mouse_capture_t> mode_holder;
  bool snap_pending = false;
  bool engaged = false;
  float press_point[2] = {0.0f, 0.0f};

 private:
  bool step(double seconds);
  void set_mode(int32_t next);
  bool input_down(int32_t command) const;
  bool mouse_turn_step();
  bool mouse_zoom_step();
  bool stick_step(double seconds);
  bool key_step(double seconds);
  /// The layout rectangle's size, taken once.
  void take_layout_size();

  float layout_size_[2] = {0.0f, 0.0f};
  bool layout_taken_ = false;
};

}  // namespace kestrin::battle
