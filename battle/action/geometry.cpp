/*
 * Turns a screen point into a ground point by unprojecting it at both ends of the depth range and
 * cutting the line between them with a plane, and gives points a strict order.
 */
#include "battle/action/geometry.h"

#include "battle/system/projection.h"

namespace kestrin::battle {

ground_hit_t unproject_to_ground(float x, float y, float height) {
  ground_hit_t result;
  const D3DXVECTOR3 near_screen(x, y, 0.0f);
  const D3DXVECTOR3 far_screen(x, y, 1.0f);
  D3DXVECTOR3 a;
  D3DXVECTOR3 b;
  if (!graphic::vec3_unproject(&a, &near_screen) || !graphic::vec3_unproject(&b, &far_screen)) return result;
  const D3DXPLANE plane(0.0f, 1.0f, 0.0f, -height);
  D3DXVECTOR3 p;
  if (D3DXPlaneIntersectLine(&p, &plane, &a, &b)) {
    result.point = p;
    result.hit = true;
  }
  return result;
}

bool point3_less(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  if (a.x != b.x) return a.x < b.x;
  if (a.y != b.y) return a.y < b.y;
  return a.z < b.z;
}

}  // namespace kestrin::battle
