#include "field/CameraTarget.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/FieldMath.h"
#include "engine/SystemRoot.h"

namespace kestrin::field {

namespace {

// Compared as floats, so a NaN in either point counts as a difference.
bool camera_target_points_differ(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return !(a.x == b.x && a.y == b.y && a.z == b.z); }

}  // namespace

camera_target_t::camera_target_t() : current_(graphic::default_camera()), target_(current_) {}

camera_target_t::~camera_target_t() = default;

graphic::raw_camera_t& camera_target_t::current_for_write() {
  cow_ptr<graphic::raw_camera_t>::detach(current_, graphic::default_camera().get());
  return *current_;
}

graphic::raw_camera_t& camera_target_t::target_for_write() {
  cow_ptr<graphic::raw_camera_t>::detach(target_, graphic::default_camera().get());
  return *target_;
}

void camera_target_t::set_point(const D3DXVECTOR3& point, float time) {
  // A non-finite aim or time would never be reached or snapped to: the camera stays where it is.
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z) || std::isnan(time)) return;
  // An unchanged aim writes nothing, so copies that share the target record keep sharing it.
  if (camera_target_points_differ(target_->target, point)) target_for_write().target = point;
  if (!moving) moving = camera_target_points_differ(target_->target, current_->target);
  speeds[kAt] = std::max(time, FLT_MIN);
  if (time >= FLT_MAX) current_for_write().target = point;
}

void camera_target_t::set_orbit(int component, float value, float time) {
  // A value or time that is not a number would never be reached or snapped to: the camera stays.
  if (std::isnan(value) || std::isnan(time)) return;
  auto part = [component](graphic::raw_camera_t& camera) -> float& {
    return component == kYaw ? camera.orbit.x : component == kPitch ? camera.orbit.y : camera.orbit.z;
  };
  if (part(*target_) != value) part(target_for_write()) = value;
  if (!moving) moving = part(*target_) != part(*current_);
  speeds[component] = std::max(time, FLT_MIN);
  if (time >= FLT_MAX) part(current_for_write()) = value;
}

void camera_target_t::step(double dt) {
  if (dt == 0) return;
  // A display that already keeps frames at about 60 Hz gets partial steps; any other is paced by whole steps.
  sixty_hz_ = !system::needs_frame_pacing();
  if (!moving) {
    keep_phase(dt);
    return;
  }
  bool any = false;
  for (int c = 0; c < kComponents; ++c) any |= step_component(c, dt);
  moving = any;
}

namespace {

/// The most fixed steps one call may take: a huge speed reaches its aim in a bounded loop
/// (10 s of steps closes any finite gap to well within the snap distances).
constexpr double kMaxStepsPerCall = 600;

// The time a clock gains in one call, bounded; NaN or a negative gain adds nothing.
double bounded_gain(float speed, double dt, double step) {
  const double gain = double(speed) * dt;
  if (!(gain > 0)) return 0;
  return std::min(gain, kMaxStepsPerCall * step);
}

bool finite3(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void camera_target_t::keep_phase(double dt) {
  for (int c = 0; c < kComponents; ++c) {
    step_clock_t& clock = clocks[c];
    if (clock.first) {
      clock.first = 0;
      clock.accumulator = 0;
    } else if (!sixty_hz_) {
      clock.accumulator += bounded_gain(speeds[c], dt, clock.step);
      if (clock.accumulator >= clock.step) clock.accumulator = std::fmod(clock.accumulator, clock.step);
    } else {
      clock.accumulator = 0;
    }
  }
}

namespace {

// The shortest signed angle from value to aim.
float angle_difference(float value, float aim) {
  float v = wrap_positive(kTwoPi, value), a = wrap_positive(kTwoPi, aim);
  if (a < v) a += kTwoPi;
  return wrap_positive(kTwoPi, a - v + kPi) - kPi;
}

}  // namespace

bool camera_target_t::step_component(int c, double dt) {
  const graphic::raw_camera_t& aimCamera = *target_;
  auto equal = [&]() {
    switch (c) {
      case kYaw: return current_->orbit.x == aimCamera.orbit.x;
      case kPitch: return current_->orbit.y == aimCamera.orbit.y;
      case kDistance: return current_->orbit.z == aimCamera.orbit.z;
      case kAt: return current_->target == aimCamera.target;
      default: return current_->up == aimCamera.up;
    }
  };
  auto near = [&]() {
    switch (c) {
      case kYaw: return std::fabs(angle_difference(current_->orbit.x, aimCamera.orbit.x)) < 0.00017453292519943296;
      case kPitch: return std::fabs(angle_difference(current_->orbit.y, aimCamera.orbit.y)) < 0.00017453292519943296;
      case kDistance: return std::fabs(aimCamera.orbit.z - current_->orbit.z) < 0.005f;
      case kAt: {
        const D3DXVECTOR3 d = aimCamera.target - current_->target;
        return D3DXVec3Length(&d) < 0.0025f;
      }
      default: {
        const D3DXVECTOR3 d = aimCamera.up - current_->up;
        return D3DXVec3Length(&d) < 0.0025f;
      }
    }
  };
  if (equal()) return false;
  // A non-finite aim or value can be neither reached nor snapped to: the component stays and stops.
  const bool finite = [&]() {
    switch (c) {
      case kYaw: return std::isfinite(current_->orbit.x) && std::isfinite(aimCamera.orbit.x);
      case kPitch: return std::isfinite(current_->orbit.y) && std::isfinite(aimCamera.orbit.y);
      case kDistance: return std::isfinite(current_->orbit.z) && std::isfinite(aimCamera.orbit.z);
      case kAt: return finite3(current_->target) && finite3(aimCamera.target);
      default: return finite3(current_->up) && finite3(aimCamera.up);
    }
  }();
  step_clock_t& clock = clocks[c];
  if (!finite) {
    clock.accumulator = 0;
    return false;
  }
  if (clock.first) {
    clock.first = 0;
    clock.accumulator = clock.step;
  } else {
    clock.accumulator = std::min(clock.accumulator + bounded_gain(speeds[c], dt, clock.step),
                                 kMaxStepsPerCall * clock.step);
  }
  for (;;) {
    const double threshold = sixty_hz_ ? clock.long_step : clock.step;
    if (clock.accumulator < threshold && (!sixty_hz_ || clock.accumulator <= 0)) return true;
    double t;
    if (clock.accumulator >= threshold) {
      t = clock.step;
      clock.accumulator -= clock.step;
    } else {
      t = clock.accumulator;
      clock.accumulator = 0;
    }
    if (equal()) {
      clock.accumulator = 0;
      return false;
    }
    graphic::raw_camera_t& value = current_for_write();
    const graphic::raw_camera_t& aim = *target_;
    if (near()) {
      switch (c) {
        case kYaw: value.orbit.x = aim.orbit.x; break;
        case kPitch: value.orbit.y = aim.orbit.y; break;
        case kDistance: value.orbit.z = aim.orbit.z; break;
        case kAt: value.target = aim.target; break;
        default: value.up = aim.up; break;
      }
      clock.accumulator = 0;
      return false;
    }
    const float k = static_cast<float>(std::min(t, 1.0));
    switch (c) {
      case kYaw: value.orbit.x += (aim.orbit.x - value.orbit.x) * k; break;
      case kPitch: value.orbit.y += (aim.orbit.y - value.orbit.y) * k; break;
      case kDistance: value.orbit.z += (aim.orbit.z - value.orbit.z) * k; break;
      case kAt: value.target += (aim.target - value.target) * k; break;
      default: value.up += (aim.up - value.up) * k; break;
    }
  }
}

}  // namespace kestrin::field
