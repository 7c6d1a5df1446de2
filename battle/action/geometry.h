#pragma once
// Small geometric helpers of the action code and its drawers: the ground point under a screen
// point, the order of points, and the drawers' eased values.

#include <algorithm>
#include <cfloat>
#include <memory>

#include "field/CameraTarget.h"
#include "platform/d3dx9/D3DXMath.h"

namespace kestrin::battle {

/// Where a screen ray meets a horizontal plane.
struct ground_hit_t {
  D3DXVECTOR3 point{0, 0, 0};
  bool hit = false;
};

/// The screen point (x, y) carried down onto the horizontal plane at a height, with the device's
/// current viewport and matrices; no hit without a device or for a ray parallel to the plane.
ground_hit_t unproject_to_ground(float x, float y, float height);

/// x, then y, then z, strictly less.
bool point3_less(const D3DXVECTOR3& a, const D3DXVECTOR3& b);

/// A tweened value whose records are shared copy on write.
template <class T>
struct tweened_value_t {
  bool changed = false;
  std::shared_ptr<T> current = std::make_shared<T>();
  std::shared_ptr<T> target = std::make_shared<T>();
  float time = 0.0f;
};

/// Sets a tweened value's target, and its current value at once when time is FLT_MAX or more; a
/// record shared with another holder is copied before it is written.
template <class T>
void update_drawer_scale(tweened_value_t<T>& holder, const T& value, float time) {
  if (!(*holder.target == value)) {
    cow_ptr<T>::detach(holder.target);
    *holder.target = value;
  }
  if (!holder.changed) holder.changed = !(*holder.target == *holder.current);
  holder.time = std::max(time, FLT_MIN);
  if (time >= FLT_MAX) {
    cow_ptr<T>::detach(holder.current);
    *holder.current = value;
  }
}

}  // namespace kestrin::battle
