#pragma once
// The engine's camera, perspective, light and material records: the frame
// records the frame bracket puts on the device, the shared default records,
// and the helpers that build shared transform matrices.

#include <memory>

#include "platform/d3d9/D3D9Types.h"
#include "platform/d3dx9/D3DXMath.h"

namespace kestrin {

/// The one identity matrix, shared so that callers can skip identity factors.
std::shared_ptr<D3DXMATRIX> shared_identity_matrix();

namespace graphic {

/// An orbit camera: the eye is target + orbit_point(yaw, pitch, distance).
struct raw_camera_t {
  D3DXVECTOR3 target;
  /// Yaw, pitch, distance.
  D3DXVECTOR3 orbit;
  D3DXVECTOR3 up;
};

/// T(0, 0, distance) × Rx(pitch) × Ry(yaw); a zero distance or angle leaves its factor out.
D3DXMATRIX orbit_matrix(float yaw, float pitch, float distance);
/// The origin moved by `orbit_matrix`.
D3DXVECTOR3 orbit_point(float yaw, float pitch, float distance);

/// The eye point of a camera.
D3DXVECTOR3 camera_eye(const raw_camera_t& camera);

/// Operations that set a camera's vectors.
struct camera_vectors_t {
  /// Sets the orbit (yaw, pitch, distance) so that the camera's eye is the point; 0 when it is the target.
  static void set_direction(raw_camera_t& camera, const D3DXVECTOR3& point);
};

/// The shared frame light: directional, colours 0, direction (0, 1, 0).
std::shared_ptr<D3DLIGHT9> frame_light();
/// The shared frame material: diffuse and ambient (1, 1, 1, 1), the rest 0.
std::shared_ptr<D3DMATERIAL9> frame_material();
/// The shared frame camera: target 0, up (0, 1, 0), orbit from the eye (0, 100, −100).
std::shared_ptr<raw_camera_t> frame_camera();

/// The default light: every member 0 (a template copied before reading into it).
std::shared_ptr<D3DLIGHT9> default_light();
/// The default material: every member 0.
std::shared_ptr<D3DMATERIAL9> default_material();
/// The default camera: target and up 0, orbit from the eye (0, 0, 0).
std::shared_ptr<raw_camera_t> default_camera();

/// The shared identity when v is 0, else a new translation.
std::shared_ptr<D3DXMATRIX> make_translation(const D3DXVECTOR3& v);
/// The shared identity when the angle is 0, else a new rotation about y.
std::shared_ptr<D3DXMATRIX> make_rotation_y(float angle);
/// The shared identity when all three are 1, else a new scaling.
std::shared_ptr<D3DXMATRIX> make_scaling(float x, float y, float z);

}  // namespace graphic
}  // namespace kestrin

/// A perspective: field of view in y (radians), aspect ratio, near and far planes.
struct _FLDPERS {
  float fovy = 0, aspect = 0, znear = 0, zfar = 0;
};

namespace kestrin::graphic {
/// The shared frame perspective: π/4, 1.0, 1.0, 2000.0.
std::shared_ptr<_FLDPERS> frame_perspective();
}  // namespace kestrin::graphic
