/*
 * Turns held inputs, pointer motion, stick readings and wheel events into new targets for the
 * field camera. update() decides whether a frame may run and step() runs it: a mode already under
 * way goes straight to its own step function, while idle and pressed look at the mouse, the
 * sticks, the zoom keys and the wheel in that order. The step functions work through turn, tilt
 * and zoom, which add to the camera's target rather than its current position, so changes made
 * while it still eases add up. mode, press_point and snap_pending carry a gesture from one frame
 * to the next.
 */
#include "battle/drawer/camera_control.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "app/MainSettings.h"
#include "app/Startup.h"
#include "battle/drawer/drawer_bases.h"
#include "battle/drawer/grid_cursor.h"
#include "battle/system/system.h"
#include "engine/InputSystem.h"
#include "engine/Periodic.h"

namespace kestrin::battle {

namespace {

constexpr float camera_control_pi = 3.14159265358979323846f;
/// 2π as a float: the yaw lies in [0, this).
constexpr float camera_control_turn = 6.2831855f;

/// A yaw wrapped into [0, 2π) as a float (a remainder that rounds up to 2π becomes 0).
float camera_control_wrap(float yaw) {
  const float w = static_cast<float>(wrap_to_period(static_cast<double>(camera_control_turn), yaw));
  return w >= camera_control_turn ? 0.0f : w;
}

}  // namespace

float camera_stick_speed(float magnitude, double seconds) {
  // A magnitude of 0.3 gives 0.1, 0.6 gives 0.55 and 0.9 gives 1; over 0.1 s the 0.6 then returns
  // 0.11. Below the threshold the result is still 0.1 and not 0, so callers must test the
  // threshold first.
  const float k = std::clamp((magnitude - camera_stick_threshold) / 0.59999996f * 0.9f + 0.1f, 0.1f, 1.0f);
  return k * static_cast<float>(seconds) * 2.0f;
}

camera_control_t::camera_control_t(system_t* battle) : owner(battle) {}

void camera_control_t::turn(float change, float time) {
  field::camera_target_t& camera = owner->camera();
  const float sum = camera.target().orbit.x + change;
  if (sum >= 0.0f && sum < camera_control_turn) {
    camera.set_yaw(sum, time);
    return;
  }
  // Across the wrap the current yaw moves by the same whole turn, so the camera goes on smoothly.
  const float wrapped = camera_control_wrap(sum);
  // With the target at 6.2 and a change of 0.2, sum is 6.4 and wrapped about 0.117. A current yaw
  // of 6.1 moves to about -0.183, so the camera still has 0.3 to go, in the same direction. The
  // shift has to come first, so that the eased move starts from it.
  camera.set_yaw(camera.current().orbit.x + (wrapped - sum), FLT_MAX);
  camera.set_yaw(wrapped, time);
}

void camera_control_t::tilt(float change, float time) {
  field::camera_target_t& camera = owner->camera();
  // The clamped value becomes the target, so pushing on against a limit stores nothing up and the
  // first change the other way takes effect.
  camera.set_pitch(std::clamp(camera.target().orbit.y + change, camera_pitch_min, camera_pitch_max), time);
}

void camera_control_t::zoom(float step, float time) {
  field::camera_target_t& camera = owner->camera();
  const float farthest = 2.0f * owner->field().loaded.cameraZoom;
  // The step is added to the target but scaled by the current distance: at 100 one step is 10, at
  // 400 it is 20. fmax also drops the NaN that the root of a negative distance would give.
  const float wanted = camera.target().orbit.z + step * std::fmax(std::sqrt(camera.current().orbit.z), camera_zoom_scale_min);
  // The upper bound first: a base distance below 20 leaves every distance at 40.
  camera.set_distance(std::max(std::min(wanted, farthest), camera_distance_min), time);
}

bool camera_control_t::input_down(int32_t command) const {
  // A true result also proves that owner and its input exist; the mouse steps rely on this when
  // they dereference owner->input.
  return owner && owner->input && owner->input->command_state(command) == input::state_active;
}

void camera_control_t::set_mode(int32_t next) {
  // The capture is taken on leaving idle and held while one mode passes into another, such as
  // pressed into a drag. Only idle gives it up.
  if (next != camera_mode::idle && !mode_holder && owner && owner->input) mode_holder = owner->input->mouse_capture();
  mode = next;
  if (mode == camera_mode::idle) mode_holder.reset();
}

void camera_control_t::take_layout_size() {
  if (layout_taken_) return;
  layout_taken_ = true;
  layout_size_[0] = static_cast<float>(g_screenRect.right - g_screenRect.left);
  layout_size_[1] = static_cast<float>(g_screenRect.bottom - g_screenRect.top);
}

bool camera_control_t::update(bool consumed, double seconds) {
  if (consumed || active_count <= 0 || !owner || !owner->may_update_now || owner->not_playing()) {
    // engaged limits this cleanup to the first blocked frame. The next frame that runs finds it
    // false and asks for a yaw snap again.
    if (engaged) {
      engaged = false;
      set_mode(camera_mode::idle);
    }
    return consumed;
  }
  try {
    return step(seconds);
  } catch (const std::exception&) {
    // A step that failed (no field camera) ends its mode; the battle's frame logs the failure.
    mode = camera_mode::idle;
    mode_holder.reset();
    throw;
  }
}

bool camera_control_t::step(double seconds) {
  input::system_t* in = owner->input.get();
  // 1.
  if (!engaged) {
    engaged = true;
    snap_pending = true;
  }
  // 2. Once settled, the yaw goes back into [0, 2π) where it stands. Without a camera there is
  // nothing to settle.
  if (snap_pending && mode == camera_mode::idle && owner->camera_) {
    field::camera_target_t& camera = *owner->camera_;
    const float current = camera.current().orbit.x;
    // remainder gives the shortest way round the circle: 6.28 against a target of 0 is about
    // 0.0032 apart, not 6.28. That is still more than the tolerance, so the yaw would not be
    // wrapped yet.
    const double apart = std::remainder(static_cast<double>(current) - camera.target().orbit.x, 2.0 * M_PI);
    if (std::fabs(apart) < camera_settle_tolerance) {
      snap_pending = false;
      camera.set_yaw(camera_control_wrap(current), FLT_MAX);
    }
  }
  // 3.
  if (mode == camera_mode::pressed && !input_down(camera_input_turn) && !input_down(camera_input_zoom_drag))
    set_mode(camera_mode::idle);
  // 4.
  switch (mode) {
    // A gesture under way has the frame to itself. Returning here leaves the other inputs unread
    // and wheel events in the queue.
    case camera_mode::mouse_turn:
      return mouse_turn_step();
    case camera_mode::mouse_zoom:
      return mouse_zoom_step();
    case camera_mode::stick_turn:
      return stick_step(seconds);
    case camera_mode::key_zoom:
      return key_step(seconds);
    default:
      break;
  }
  // 5. Pressing.
  const float px = in ? in->cursor_x : press_point[0];
  const float py = in ? in->cursor_y : press_point[1];
  const bool turn_held = input_down(camera_input_turn);
  const bool zoom_held = input_down(camera_input_zoom_drag);
  if (mode == camera_mode::pressed) {
    // Straight-line distance: a motion of (2, 3) is 3.6 pixels and stays a press, (3, 3) is 4.24
    // and becomes a drag.
    if (std::hypot(px - press_point[0], py - press_point[1]) >= camera_drag_threshold) {
      // Moving the press point here keeps the pixels spent on the threshold out of the drag, which
      // would otherwise begin with a jump.
      press_point[0] = px;
      press_point[1] = py;
      set_mode(turn_held ? camera_mode::mouse_turn : zoom_held ? camera_mode::mouse_zoom : camera_mode::idle);
    }
  } else if ((turn_held || zoom_held) && px >= 0.0f && py >= 0.0f &&
             px < static_cast<float>(Settings().ScreenWidth) && py < static_cast<float>(Settings().ScreenHeight)) {
    // Only the start of a press has to lie on the screen; the drag steps do not test the bounds.
    press_point[0] = px;
    press_point[1] = py;
    set_mode(camera_mode::pressed);
  }
  // 6. The sticks: the second, or the first while input 2 gives it to the camera.
  const bool alternate = input_down(camera_input_alternate);
  if (in && ((in->move_magnitude >= camera_stick_threshold && alternate) ||
             in->right_magnitude >= camera_stick_threshold)) {
    set_mode(camera_mode::stick_turn);
    stick_step(seconds);
  }
  // 7. The zoom keys.
  if (input_down(camera_input_zoom_out) || input_down(camera_input_zoom_in)) {
    // Tested after the sticks, so when both are used in one frame the stick step has already run
    // but the mode ends as key_zoom.
    set_mode(camera_mode::key_zoom);
    key_step(seconds);
  }
  // 8. The wheel: the oldest queued wheel event.
  bool wheel_zoomed = false;
  if (in) {
    const auto wheel = std::find_if(in->events.begin(), in->events.end(), [](const input::input_event_t& e) {
      return e.command == camera_wheel_near || e.command == camera_wheel_far;
    });
    if (wheel != in->events.end()) {
      const float direction = wheel->command == camera_wheel_near ? -1.0f : 1.0f;
      // One wheel event at most is taken per frame, and it is removed even when zoom_count is 0,
      // so it cannot zoom later. The direction is read before this because erasing invalidates the
      // iterator.
      in->events.erase(wheel);
      if (zoom_count > 0) {
        zoom(direction, camera_move_time);
        wheel_zoomed = true;
      }
    }
  }
  // 9.
  return mode != camera_mode::idle ? true : wheel_zoomed;
}

bool camera_control_t::mouse_turn_step() {
  if (!input_down(camera_input_turn)) {
    set_mode(camera_mode::idle);
    return false;
  }
  take_layout_size();
  const input::system_t& in = *owner->input;
  // A drag across the whole layout width turns by π, so half the width is 90°.
  turn((in.cursor_x - press_point[0]) / layout_size_[0] * camera_control_pi, camera_move_time);
  tilt((in.cursor_y - press_point[1]) / layout_size_[1] * camera_control_pi, camera_move_time);
  press_point[0] = in.cursor_x;
  press_point[1] = in.cursor_y;
  snap_pending = true;
  return true;
}

bool camera_control_t::mouse_zoom_step() {
  if (!input_down(camera_input_zoom_drag)) {
    set_mode(camera_mode::idle);
    return false;
  }
  take_layout_size();
  const input::system_t& in = *owner->input;
  // On a layout 600 high, 450 pixels make 5 steps, so 90 pixels zoom as much as one wheel event.
  zoom((in.cursor_y - press_point[1]) / (camera_drag_zoom_span * layout_size_[1]) * camera_drag_zoom_steps,
       camera_move_time);
  press_point[0] = in.cursor_x;
  press_point[1] = in.cursor_y;
  return true;
}

bool camera_control_t::stick_step(double seconds) {
  const input::system_t* in = owner->input.get();
  // Written as a negated comparison so that a NaN time also ends the mode.
  if (!(seconds > 0.0) || !in) {
    set_mode(camera_mode::idle);
    return false;
  }
  float angle = 0.0f, magnitude = 0.0f;
  if (in->right_magnitude >= camera_stick_threshold) {
    angle = in->right_angle;
    magnitude = in->right_magnitude;
  } else if (in->move_magnitude >= camera_stick_threshold && input_down(camera_input_alternate)) {
    angle = in->move_angle;
    magnitude = in->move_magnitude;
  } else {
    set_mode(camera_mode::idle);
    return false;
  }
  const float k = camera_stick_speed(magnitude, seconds);
  // Angle 0 gives pure tilt and π/2 pure turn, with the sign reversed. The magnitude counts twice,
  // here and inside k: 0.6 over 0.1 s moves 0.6 × 0.11 = 0.066 radians.
  turn(-std::sin(angle) * magnitude * k, camera_move_time);
  tilt(std::cos(angle) * magnitude * k, camera_move_time);
  snap_pending = true;
  return true;
}

bool camera_control_t::key_step(double seconds) {
  const bool out = input_down(camera_input_zoom_out);
  const bool in = input_down(camera_input_zoom_in);
  if (!out && !in) {
    set_mode(camera_mode::idle);
    return false;
  }
  // Without a zoom vote the keys belong to the menus, unless input 2 gives them to the camera.
  if (!input_down(camera_input_alternate) && zoom_count < 1) return false;
  // Both keys together cancel to 0: no zoom is made, yet the mode goes on. One key held for 0.05 s
  // gives 0.6 of a step.
  const float change = static_cast<float>(((out ? 1.0 : 0.0) - (in ? 1.0 : 0.0)) * seconds * camera_key_zoom_rate);
  if (change != 0.0f) zoom(change, camera_move_time);
  return true;
}

// ---- the drawer maker's cursor and camera control ----

std::shared_ptr<grid_cursor_base_t> base_battle_drawers_t::make_grid_cursor(system_t& battle) {
  return std::make_shared<grid_cursor_t>(&battle);
}

std::shared_ptr<camera_control_base_t> base_battle_drawers_t::make_camera_control(system_t& battle) {
  // The control stores the bare pointer and does not own the battle, so the battle must outlive
  // it.
  return std::make_shared<camera_control_t>(&battle);
}

}  // namespace kestrin::battle
