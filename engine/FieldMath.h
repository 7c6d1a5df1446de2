#pragma once
// The small geometric helpers of the field, the collision mesh and the battle
// code: shared matrices, rotations between directions, angles in the x-z
// plane, closest points and triangle tests.

#include <memory>
#include <stdexcept>

#include "engine/Camera.h"
#include "platform/d3dx9/D3DXMath.h"
#include "platform/d3dx9/D3DXMesh.h"

namespace kestrin {

/// 2π and π as the angle helpers use them (float values).
inline constexpr float kTwoPi = 6.2831854820251465f;
inline constexpr float kPi = 3.1415927410125732f;

/// A matrix that has no inverse.
class inverse_error : public std::domain_error {
 public:
  inverse_error() : std::domain_error("can not inverse.") {}
};

/// The inverse as a new shared matrix; throws `inverse_error` for a singular one.
std::shared_ptr<D3DXMATRIX> inverse_matrix(const std::shared_ptr<D3DXMATRIX>& m);
/// The shared identity for (0, 0), else a new T(x, y, 0).
std::shared_ptr<D3DXMATRIX> translation_matrix(float x, float y);
/// The shared identity for 1, else a new S(s, s, 1).
std::shared_ptr<D3DXMATRIX> scaling_matrix(float s);
/// b when a is the shared identity, a when b is, else a new a × b.
std::shared_ptr<D3DXMATRIX> multiply_matrices(const std::shared_ptr<D3DXMATRIX>& a,
                                              const std::shared_ptr<D3DXMATRIX>& b);

/// The nearest integer, ties to even.
float round_half_even(float v);
/// The value brought into [0, period); 0 for a period ≤ 0.
float wrap_positive(float period, float value);

/// Rotation axis (not normalised) and angle from unit u to unit v.
D3DXVECTOR3* GetRotationAxisAngle(D3DXVECTOR3* axis, float* angle, const D3DXVECTOR3& u, const D3DXVECTOR3& v);
/// The rotation taking a to c, followed by the one taking the rotated b to d.
void rotation_between_pairs(D3DXMATRIX* out, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                            const D3DXVECTOR3& d);
/// The same rotation as a quaternion.
void rotation_between_pairs_quaternion(D3DXQUATERNION* out, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                                       const D3DXVECTOR3& c, const D3DXVECTOR3& d);
/// The unit part of v perpendicular to the unit normal n (with fallbacks for v along n).
void perpendicular_component(D3DXVECTOR3* out, const D3DXVECTOR3& n, const D3DXVECTOR3& v);

/// Whether p lies in the triangle seen from above (edges included); a
/// triangle without area from above holds no point.
bool point_in_triangle_xz(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);
/// Closest points of the lines a + s(b − a) and c + t(d − c); false for parallel lines.
bool closest_points_between_lines(D3DXVECTOR3* p, D3DXVECTOR3* q, float* s, float* t, const D3DXVECTOR3& a,
                                  const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXVECTOR3& d);
/// atan2(v.z, v.x) in [0, 2π).
float heading_xz(const D3DXVECTOR3& v);
/// The angle between two directions, in [0, π].
float angle_between_angles(float a, float b);
/// The angle clamped into the arc from `from` to `to`; returns its fraction along the arc (unclamped).
float clamp_angle_to_arc(float* out, float a, float from, float to);

namespace graphic {

/// A rectangle of floats (left, top, right, bottom).
struct rectf_t {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const rectf_t&) const = default;
};

/// Both corners through the matrix.
rectf_t transform_rect(const rectf_t& r, const D3DXMATRIX& m);

/// The box of a mesh's positions, optionally transformed; D3D_OK or an error for an empty mesh.
HRESULT mesh_bounding_box(const XMesh& mesh, D3DXVECTOR3* min, D3DXVECTOR3* max, const D3DXMATRIX* matrix = nullptr);

/// The pick ray through a point of a rectangle of rw × rh for a projection and a world × view matrix.
void screen_ray(D3DXVECTOR3* origin, D3DXVECTOR3* direction, float x, float y, float rw, float rh,
                const D3DXMATRIX& projection, const D3DXMATRIX& worldView);

}  // namespace graphic
}  // namespace kestrin
