#pragma once
// The field's orbit camera controller: current and target camera values,
// each component eased towards its target in fixed time steps at its own
// speed.

#include <memory>

#include "engine/Camera.h"

namespace kestrin {

/// Copy-on-write for shared records.
template <class T>
struct cow_ptr {
  /// Gives the handle its own copy (a zeroed new record when empty) unless it
  /// already is the only owner; shared static records are always copied.
  static void detach(std::shared_ptr<T>& handle, const T* never_write = nullptr) {
    if (!handle) {
      handle = std::make_shared<T>();
    } else if (handle.use_count() > 1 || handle.get() == never_write) {
      handle = std::make_shared<T>(*handle);
    }
  }
};

namespace field {

/// A fixed-step clock.
struct step_clock_t {
  double step = 1.0 / 60;
  double long_step = 1.0 / 48;
  double accumulator = 0;
  uint8_t first = 1;
  uint8_t second = 1;
};

class camera_target_t {
 public:
  enum component_t { kYaw, kPitch, kDistance, kAt, kUp, kComponents };

  camera_target_t();
  ~camera_target_t();

  void step(double dt);
  bool step_yaw(double dt) { return step_component(kYaw, dt); }
  bool step_pitch(double dt) { return step_component(kPitch, dt); }
  bool step_distance(double dt) { return step_component(kDistance, dt); }
  bool step_at(double dt) { return step_component(kAt, dt); }
  bool step_up(double dt) { return step_component(kUp, dt); }

  /// Aims the look-at point; the time is the look-at speed (FLT_MAX jumps there).
  void set_point(const D3DXVECTOR3& point, float time);
  /// Aim the yaw, pitch or distance; the time is that component's speed (FLT_MAX sets it at once).
  void set_yaw(float value, float time) { set_orbit(kYaw, value, time); }
  void set_pitch(float value, float time) { set_orbit(kPitch, value, time); }
  void set_distance(float value, float time) { set_orbit(kDistance, value, time); }

  /// Writable current and target records (detached from shared copies first).
  graphic::raw_camera_t& current_for_write();
  graphic::raw_camera_t& target_for_write();
  const graphic::raw_camera_t& current() const { return *current_; }
  const graphic::raw_camera_t& target() const { return *target_; }

  bool moving = false;
  float speeds[kComponents] = {1, 1, 1, 1, 1};
  step_clock_t clocks[kComponents];

 private:
  void keep_phase(double dt);
  void set_orbit(int component, float value, float time);
  bool step_component(int component, double dt);

  /// The 60 Hz step mode, asked of the display at each step.
  bool sixty_hz_ = false;
  std::shared_ptr<graphic::raw_camera_t> current_;
  std::shared_ptr<graphic::raw_camera_t> target_;
};

}  // namespace field
}  // namespace kestrin
