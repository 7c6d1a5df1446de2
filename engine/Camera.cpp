/*
 * Builds the camera, light, material and perspective records that the engine shares, and small
 * transform matrices. A camera stores its eye as an orbit round the target: set_direction turns a
 * point into that orbit and camera_eye turns it back. The frame records are made at program start
 * and the default ones on first use. Each of their accessors hands out the same object every time,
 * so a change made through one pointer is seen by every holder.
 */
#include "engine/Camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/NoDeleter.h"

namespace kestrin {

std::shared_ptr<D3DXMATRIX> shared_identity_matrix() {
  // Static storage must not be freed, hence the special deleter. Every caller gets this same
  // matrix, so it is to be read, not written.
  static D3DXMATRIX identity(kIdentityMatrix);
  return std::shared_ptr<D3DXMATRIX>(&identity, smart_ptr::no_deleter_t());
}

namespace graphic {

D3DXMATRIX orbit_matrix(float yaw, float pitch, float distance) {
  D3DXMATRIX m, r;
  if (distance != 0.0f)
    D3DXMatrixTranslation(&m, 0.0f, 0.0f, distance);
  else
    D3DXMatrixIdentity(&m);
  // Later factors go on the right because D3DX transforms row vectors: a point is pushed out along
  // z, then pitched, then yawed.
  if (pitch != 0.0f) {
    D3DXMatrixRotationX(&r, pitch);
    m = m * r;
  }
  if (yaw != 0.0f) {
    D3DXMatrixRotationY(&r, yaw);
    m = m * r;
  }
  return m;
}

D3DXVECTOR3 orbit_point(float yaw, float pitch, float distance) {
  const D3DXMATRIX m = orbit_matrix(yaw, pitch, distance);
  D3DXVECTOR3 origin(0, 0, 0), out;
  D3DXVec3TransformCoord(&out, &origin, &m);
  return out;
}

D3DXVECTOR3 camera_eye(const raw_camera_t& camera) {
  return camera.target + orbit_point(camera.orbit.x, camera.orbit.y, camera.orbit.z);
}

void camera_vectors_t::set_direction(raw_camera_t& camera, const D3DXVECTOR3& point) {
  // The orbit whose eye is the point again: orbit_point(yaw, pitch, distance)
  // = distance × (cos pitch sin yaw, −sin pitch, cos pitch cos yaw) = point − target.
  const D3DXVECTOR3 offset = point - camera.target;
  const float distance = D3DXVec3Length(&offset);
  // Without a distance there is no direction and the divisions below would give NaN; the negated
  // test catches a NaN distance as well.
  if (!(distance > 0)) {
    camera.orbit = D3DXVECTOR3(0, 0, 0);
    return;
  }
  // Rounding can push the ratio slightly past 1 or -1, where asin returns NaN.
  const float pitch = std::asin(std::clamp(-offset.y / distance, -1.0f, 1.0f));
  // For the eye (0, 100, -100) and target 0 the distance is 141.42, the pitch asin(-0.707) = -π/4
  // and the yaw atan2(0, -100) = π; orbit_point leads back to the same point.
  const float yaw = std::atan2(offset.x, offset.z);
  camera.orbit = D3DXVECTOR3(yaw, pitch, distance);
}

namespace {

std::shared_ptr<raw_camera_t> make_camera(const D3DXVECTOR3& target, const D3DXVECTOR3& up,
                                          const D3DXVECTOR3& eye) {
  auto camera = std::make_shared<raw_camera_t>();
  camera->target = target;
  camera->orbit = D3DXVECTOR3(0, 0, 0);
  camera->up = up;
  // Measures from the target, so the target must already be set.
  camera_vectors_t::set_direction(*camera, eye);
  return camera;
}

std::shared_ptr<D3DLIGHT9> make_frame_light() {
  // make_shared without arguments zeroes the record, so the colours stay 0 without being set.
  auto light = std::make_shared<D3DLIGHT9>();
  light->Type = D3DLIGHT_DIRECTIONAL;
  light->Direction = D3DVECTOR{0, 1, 0};
  return light;
}

std::shared_ptr<D3DMATERIAL9> make_frame_material() {
  auto material = std::make_shared<D3DMATERIAL9>();
  material->Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
  material->Ambient = D3DCOLORVALUE{1, 1, 1, 1};
  return material;
}

// Built at program start in this order, and never replaced.
const std::shared_ptr<D3DLIGHT9> g_frameLight = make_frame_light();
const std::shared_ptr<D3DMATERIAL9> g_frameMaterial = make_frame_material();
const std::shared_ptr<raw_camera_t> g_frameCamera =
    make_camera(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 100, -100));
const std::shared_ptr<_FLDPERS> g_framePerspective =
    std::make_shared<_FLDPERS>(_FLDPERS{std::numbers::pi_v<float> / 4, 1.0f, 1.0f, 2000.0f});

}  // namespace

std::shared_ptr<D3DLIGHT9> frame_light() { return g_frameLight; }
std::shared_ptr<D3DMATERIAL9> frame_material() { return g_frameMaterial; }
std::shared_ptr<raw_camera_t> frame_camera() { return g_frameCamera; }
std::shared_ptr<_FLDPERS> frame_perspective() { return g_framePerspective; }

std::shared_ptr<D3DLIGHT9> default_light() {
  // Zeroed once, on the first call; later calls return it as it then stands.
  static D3DLIGHT9 light{};
  return std::shared_ptr<D3DLIGHT9>(&light, smart_ptr::no_deleter_t());
}

std::shared_ptr<D3DMATERIAL9> default_material() {
  static D3DMATERIAL9 material{};
  return std::shared_ptr<D3DMATERIAL9>(&material, smart_ptr::no_deleter_t());
}

std::shared_ptr<raw_camera_t> default_camera() {
  static raw_camera_t camera = [] {
    raw_camera_t c;
    camera_vectors_t::set_direction(c, D3DXVECTOR3(0, 0, 0));
    return c;
  }();
  return std::shared_ptr<raw_camera_t>(&camera, smart_ptr::no_deleter_t());
}

std::shared_ptr<D3DXMATRIX> make_translation(const D3DXVECTOR3& v) {
  // The test is exact, so even a tiny offset gets its own matrix. Treat the result as read-only,
  // since it may be the shared identity.
  if (v.x == 0 && v.y == 0 && v.z == 0) return shared_identity_matrix();
  auto m = std::make_shared<D3DXMATRIX>();
  D3DXMatrixTranslation(m.get(), v.x, v.y, v.z);
  return m;
}

std::shared_ptr<D3DXMATRIX> make_rotation_y(float angle) {
  // Only an exact 0 counts; a full turn of 2π still gets a matrix of its own.
  if (angle == 0) return shared_identity_matrix();
  auto m = std::make_shared<D3DXMATRIX>();
  D3DXMatrixRotationY(m.get(), angle);
  return m;
}

std::shared_ptr<D3DXMATRIX> make_scaling(float x, float y, float z) {
  if (x == 1 && y == 1 && z == 1) return shared_identity_matrix();
  auto m = std::make_shared<D3DXMATRIX>();
  D3DXMatrixScaling(m.get(), x, y, z);
  return m;
}

}  // namespace graphic
}  // namespace kestrin
