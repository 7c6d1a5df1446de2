/*
 * Computes matrices, rotations, angles and simple intersections for callers that pass in plain
 * vectors and shared matrices. The functions keep no state of their own; the matrix builders only
 * share the identity object from shared_identity_matrix(), which multiply_matrices recognises by
 * its address to skip work. Both pair rotations take each of their two turns from
 * GetRotationAxisAngle. The angle functions first bring their inputs into one turn with into_turn,
 * so that comparisons and differences start from a common range.
 */
#include "engine/FieldMath.h"

#include <cfloat>
#include <cmath>

namespace kestrin {

// A null pointer is reported like a singular matrix, by throwing, so the returned pointer is never
// null.
std::shared_ptr<D3DXMATRIX> inverse_matrix(const std::shared_ptr<D3DXMATRIX>& m) {
  auto out = std::make_shared<D3DXMATRIX>();
  if (!m || !D3DXMatrixInverse(out.get(), nullptr, m.get())) throw inverse_error();
  return out;
}

std::shared_ptr<D3DXMATRIX> translation_matrix(float x, float y) {
  // This hands out the shared object itself: writing through the result would change the identity
  // for its other holders.
  if (x == 0 && y == 0) return shared_identity_matrix();
  auto m = std::make_shared<D3DXMATRIX>();
  D3DXMatrixTranslation(m.get(), x, y, 0);
  return m;
}

std::shared_ptr<D3DXMATRIX> scaling_matrix(float s) {
  if (s == 1) return shared_identity_matrix();
  auto m = std::make_shared<D3DXMATRIX>();
  D3DXMatrixScaling(m.get(), s, s, 1);
  return m;
}

std::shared_ptr<D3DXMATRIX> multiply_matrices(const std::shared_ptr<D3DXMATRIX>& a,
                                              const std::shared_ptr<D3DXMATRIX>& b) {
  // The test compares addresses, not values: an identity matrix built elsewhere still goes through
  // the full multiplication. The result can be one of the arguments itself, not a copy.
  const auto identity = shared_identity_matrix();
  if (a.get() == identity.get()) return b;
  if (b.get() == identity.get()) return a;
  auto m = std::make_shared<D3DXMATRIX>();
  D3DXMatrixMultiply(m.get(), a.get(), b.get());
  return m;
}

// nearbyint follows the current rounding mode; under the default one 2.5 gives 2 and 3.5 gives 4.
float round_half_even(float v) { return std::nearbyint(v); }

float wrap_positive(float period, float value) {
  // Written as a negation so that a NaN period also returns 0.
  if (!(period > 0)) return 0;
  float r = std::fmod(value, period);
  // fmod keeps the sign of the value: for period 360 and value -30 it gives -30, which becomes 330
  // here.
  if (r < 0) r += period;
  // A tiny negative value can round up to the period itself.
  if (r >= period) r = 0;
  return r;
}

// For unit vectors the cross product's length is the sine of the angle, and asin alone only covers
// 0 to π/2. The axis is written before u and v are read for the last time, so it must not be the
// same object as either.
D3DXVECTOR3* GetRotationAxisAngle(D3DXVECTOR3* axis, float* angle, const D3DXVECTOR3& u, const D3DXVECTOR3& v) {
  D3DXVec3Cross(axis, &u, &v);
  const float length = D3DXVec3Length(axis);
  // Parallel or opposite vectors have no usable cross product, so a vector perpendicular to u is
  // taken instead. The first choice vanishes when u lies along y; the second covers that case.
  if (length < 1e-6f) {
    *axis = D3DXVECTOR3(u.z, 0, -u.x);
    if (D3DXVec3Length(axis) < 1e-6f) *axis = D3DXVECTOR3(-u.y, u.x, 0);
    *angle = 0;
  } else {
    *angle = std::asin(std::fmin(length, 1.0f));
  }
  // The sign of the dot product picks the obtuse solution. At 120° the sine is 0.866, asin gives
  // 60°, and the negative dot product turns that into 120°; opposite vectors go from 0 to π.
  if (D3DXVec3Dot(&u, &v) < 0) *angle = kPi - *angle;
  return axis;
}

void rotation_between_pairs(D3DXMATRIX* out, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                            const D3DXVECTOR3& d) {
  D3DXVECTOR3 axis;
  float angle = 0;
  GetRotationAxisAngle(&axis, &angle, a, c);
  D3DXMatrixRotationAxis(out, &axis, angle);
  D3DXVECTOR3 b2;
  // The second turn starts where the first one left b, so b has to be rotated before it is
  // compared with d.
  D3DXVec3TransformNormal(&b2, &b, out);
  D3DXMATRIX second;
  GetRotationAxisAngle(&axis, &angle, b2, d);
  D3DXMatrixRotationAxis(&second, &axis, angle);
  *out = *out * second;
}

void rotation_between_pairs_quaternion(D3DXQUATERNION* out, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                                       const D3DXVECTOR3& c, const D3DXVECTOR3& d) {
  D3DXVECTOR3 axis;
  float angle = 0;
  GetRotationAxisAngle(&axis, &angle, a, c);
  D3DXQuaternionRotationAxis(out, &axis, angle);
  D3DXMATRIX m;
  D3DXMatrixRotationQuaternion(&m, out);
  D3DXVECTOR3 b2;
  D3DXVec3TransformNormal(&b2, &b, &m);
  D3DXQUATERNION second;
  GetRotationAxisAngle(&axis, &angle, b2, d);
  D3DXQuaternionRotationAxis(&second, &axis, angle);
  D3DXQUATERNION first = *out;
  // D3DXQuaternionMultiply applies its first operand's rotation first, which matches the matrix
  // product in rotation_between_pairs.
  D3DXQuaternionMultiply(out, &first, &second);
}

void perpendicular_component(D3DXVECTOR3* out, const D3DXVECTOR3& n, const D3DXVECTOR3& v) {
  D3DXVECTOR3 w = v - n * D3DXVec3Dot(&n, &v);
  // Nothing is left when v lies along n, so the y axis stands in for v, then the z axis. With n =
  // (0, 1, 0) and v = (0, 3, 0) both v and y cancel out, and the result is (0, 0, 1).
  if (D3DXVec3Length(&w) < 1e-6f) {
    w = D3DXVECTOR3(0, 1, 0) - n * n.y;
    if (D3DXVec3Length(&w) < 1e-6f) w = D3DXVECTOR3(0, 0, 1) - n * n.z;
  }
  *out = w / D3DXVec3Length(&w);
}

bool point_in_triangle_xz(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
  const float den = (b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z);
  // Vertical faces have no area from above: outside, without dividing by 0.
  if (den == 0 || !std::isfinite(den)) return false;
  // s and t solve p = a + s(b − a) + t(c − a) in x and z; dividing by the signed den makes the
  // winding irrelevant. For a = (0, 0), b = (4, 0), c = (0, 4), p = (1, 1), den is 16 and both are
  // 0.25, so p is inside.
  const float s = ((p.x - a.x) * (c.z - a.z) - (c.x - a.x) * (p.z - a.z)) / den;
  if (!(s >= 0)) return false;
  const float t = ((p.x - a.x) * (b.z - a.z) - (b.x - a.x) * (p.z - a.z)) / -den;
  return t >= 0 && s + t <= 1;
}

bool closest_points_between_lines(D3DXVECTOR3* p, D3DXVECTOR3* q, float* s, float* t, const D3DXVECTOR3& a,
                                  const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXVECTOR3& d) {
  const D3DXVECTOR3 d1 = b - a, d2 = d - c, r = a - c;
  const float A = D3DXVec3Dot(&d1, &d1), B = D3DXVec3Dot(&d1, &d2), C = D3DXVec3Dot(&d2, &d2);
  const float rd1 = D3DXVec3Dot(&r, &d1), rd2 = D3DXVec3Dot(&r, &d2);
  const float den = A * C - B * B;
  bool result;
  // den is the squared length of d1 × d2, so it vanishes for parallel directions and for a line of
  // zero length.
  if (std::fabs(den) > FLT_MIN) {
    *s = (B * rd2 - C * rd1) / den;
    *t = (A * rd2 - B * rd1) / den;
    result = true;
  } else {
    // Parallel (or degenerate) lines; a zero-length line stays at its start.
    *s = A != 0 ? rd1 / A : 0;
    *t = C != 0 ? rd2 / C : 0;
    result = false;
  }
  *p = a + d1 * *s;
  *q = c + d2 * *t;
  return result;
}

namespace {
// fmod would keep a negative sign, so whole turns are added first: −π/2 becomes 3π/2. The fmod
// afterwards also maps a sum that rounds to exactly one turn back to 0.
float into_turn(float a) {
  while (a < 0) a += kTwoPi;
  return std::fmod(a, kTwoPi);
}
}  // namespace

float heading_xz(const D3DXVECTOR3& v) { return into_turn(std::atan2(v.z, v.x)); }

float angle_between_angles(float a, float b) {
  a = into_turn(a);
  b = into_turn(b);
  float d = b - a;
  // From 350° to 10° the difference is −340°, which becomes 20°. The other way round gives 340°,
  // which the return folds to 20° as well.
  if (a > b) d += kTwoPi;
  return d > kPi ? kTwoPi - d : d;
}

float clamp_angle_to_arc(float* out, float a, float from, float to) {
  float lo = into_turn(from), hi = into_turn(to), x = into_turn(a);
  // An arc that crosses 0 is unrolled past one turn: from 350° to 10° becomes 350° to 370°, and an
  // angle of 5° becomes 365°, a fraction of 0.75. The clamped angle can therefore exceed 2π.
  if (lo > hi) {
    if (x < hi) x += kTwoPi;
    hi += kTwoPi;
  }
  if (x < lo || x > hi) {
    const float toLo = angle_between_angles(x, lo), toHi = angle_between_angles(x, hi);
    const float plainHi = std::fabs(hi - x), plainLo = std::fabs(lo - x);
    // Outside the arc, x is shifted by a turn when the nearer end on the circle is the farther one
    // in plain numbers. For the arc 10° to 50°, 350° becomes −10°, so it clamps to 10° with
    // fraction −0.5 and not to 50°.
    if (toLo < toHi && plainHi < plainLo) {
      x -= kTwoPi;
    } else if (toHi <= toLo && plainHi > plainLo) {
      x += kTwoPi;
    }
  }
  *out = std::fmin(std::fmax(x, lo), hi);
  return (x - lo) / (hi - lo);
}

namespace graphic {

// Two opposite corners are transformed and not sorted afterwards: mirroring x turns left 0, right
// 10 into left 0, right −10.
rectf_t transform_rect(const rectf_t& r, const D3DXMATRIX& m) {
  D3DXVECTOR3 in[2] = {D3DXVECTOR3(r.left, r.top, 0), D3DXVECTOR3(r.right, r.bottom, 0)};
  D3DXVECTOR3 out[2];
  D3DXVec3TransformCoordArray(out, sizeof(D3DXVECTOR3), in, sizeof(D3DXVECTOR3), &m, 2);
  return {out[0].x, out[0].y, out[1].x, out[1].y};
}

HRESULT mesh_bounding_box(const XMesh& mesh, D3DXVECTOR3* min, D3DXVECTOR3* max, const D3DXMATRIX* matrix) {
  // Leaves min and max untouched, and keeps vertices[0] below from being read in an empty mesh.
  if (mesh.vertices.empty()) return E_FAIL;
  if (!matrix) {
    return D3DXComputeBoundingBox(&mesh.vertices[0].position, static_cast<uint32_t>(mesh.vertices.size()),
                                  sizeof(XMeshVertex), min, max);
  }
  *min = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
  *max = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  // The box starts inside out, so the first vertex replaces all six limits.
  for (const auto& v : mesh.vertices) {
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &v.position, matrix);
    min->x = std::fmin(min->x, p.x), min->y = std::fmin(min->y, p.y), min->z = std::fmin(min->z, p.z);
    max->x = std::fmax(max->x, p.x), max->y = std::fmax(max->y, p.y), max->z = std::fmax(max->z, p.z);
  }
  return S_OK;
}

void screen_ray(D3DXVECTOR3* origin, D3DXVECTOR3* direction, float x, float y, float rw, float rh,
                const D3DXMATRIX& projection, const D3DXMATRIX& worldView) {
  // Maps 0 to rw onto −1 to 1, then undoes the projection's scale for a point at view depth 1: x =
  // 480 in a width of 640 gives 0.5 before the division. The y line is negated because screen y
  // grows downwards.
  const float nx = (2 * x / rw - 1) / projection.m[0][0];
  const float ny = -(2 * y / rh - 1) / projection.m[1][1];
  D3DXMATRIX m;
  if (!D3DXMatrixInverse(&m, nullptr, &worldView)) D3DXMatrixIdentity(&m);
  const D3DXVECTOR3 v(nx, ny, 1);
  // The direction is not normalised. The origin is the inverse's translation row, the place that
  // world × view maps to the view's origin.
  D3DXVec3TransformNormal(direction, &v, &m);
  *origin = D3DXVECTOR3(m.m[3][0], m.m[3][1], m.m[3][2]);
}

}  // namespace graphic
}  // namespace kestrin
