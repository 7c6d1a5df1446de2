#pragma once
// The action code's ground point under a screen point.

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

}  // namespace kestrin::battle
