/*
 * Computes the vector, matrix, quaternion, plane, bounds and ray helpers on plain float data, with
 * no state kept between calls. Vectors are rows, so in a product the left matrix acts first, and
 * the projection, rotation and camera helpers all rest on that order. Project and unproject, for
 * one point or an array, share one composed matrix and one viewport mapping, unproject running it
 * backwards through the inverse. The functions with a single vector, matrix, quaternion or plane
 * result finish reading their inputs before they write `out`, so it may be one of the inputs.
 * Where no answer exists, as with a singular matrix or a parallel line, the pointer returned is
 * null.
 */
#include "platform/d3dx9/D3DXMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                       float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44)
    : D3DMATRIX{{{m11, m12, m13, m14, m21, m22, m23, m24, m31, m32, m33, m34, m41, m42, m43, m44}}} {}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& o) const {
  D3DXMATRIX r;
  D3DXMatrixMultiply(&r, this, &o);
  return r;
}

// Compares bits, not values: 0.0 and -0.0 count as different, and NaNs with the same bits as
// equal. D3DXMatrixIsIdentity inherits this.
bool D3DXMATRIX::operator==(const D3DXMATRIX& o) const { return std::memcmp(m, o.m, sizeof m) == 0; }

// Dividing by 255 makes a full channel exactly 1: 0x80FF0000 gives r = 1, g = b = 0 and a = 128 /
// 255, about 0.502.
D3DXCOLOR::D3DXCOLOR(D3DCOLOR c)
    : r(((c >> 16) & 0xFF) / 255.0f), g(((c >> 8) & 0xFF) / 255.0f), b((c & 0xFF) / 255.0f), a((c >> 24) / 255.0f) {}

D3DXCOLOR::operator D3DCOLOR() const {
  // The added 0.5 rounds to the nearest step where the cast alone would cut down, so a byte taken
  // to float and back is unchanged: 128 / 255 becomes about 128.5, then 128. The clamp keeps a
  // channel from spilling into its neighbour's bits.
  auto channel = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

// ---- vectors ----

float D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(D3DXVec3LengthSq(v)); }
float D3DXVec3LengthSq(const D3DXVECTOR3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }
float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  // Built aside because each component needs the others' old values, which would be lost if `out`
  // were a or b.
  D3DXVECTOR3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
  *out = r;
  return out;
}

// Divides by the length, and tests it first so that a zero vector does not turn into NaNs. Callers
// such as the look-at and plane builders therefore get zeros from degenerate input, not an error.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  float length = D3DXVec3Length(v);
  *out = length > 0 ? *v / length : D3DXVECTOR3(0, 0, 0);
  return out;
}

// s is not clamped: 0 gives a, 1 gives b, and values outside that range run on along the line.
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s) {
  *out = *a + (*b - *a) * s;
  return out;
}

// The point has an implied w of 1, which is why the fourth row, the translation, is added whole.
// No divide is made, so the caller can still clip against w.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 r;
  r.x = v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41;
  r.y = v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42;
  r.z = v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43;
  r.w = v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44;
  *out = r;
  return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 r;
  D3DXVec3Transform(&r, v, m);
  // A w of 0 has no finite point, so the divide is skipped by using 1. A negative w is divided
  // like any other, which mirrors points behind the eye; test w through D3DXVec3Transform if that
  // matters.
  float w = r.w == 0 ? 1.0f : r.w;
  *out = D3DXVECTOR3(r.x / w, r.y / w, r.z / w);
  return out;
}

// Leaves out the fourth row, so translation has no effect. The result is not made unit length
// again, and under uneven scaling a surface normal needs the inverse transpose passed as m.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  D3DXVECTOR3 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31, v->x * m->_12 + v->y * m->_22 + v->z * m->_32,
                v->x * m->_13 + v->y * m->_23 + v->z * m->_33);
  *out = r;
  return out;
}

namespace {

// World, view and projection in one matrix (null parts are identity).
D3DXMATRIX Composed(const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  // The world matrix must come first, since a row vector meets the leftmost factor first; another
  // order would project before placing the point in the world.
  if (world) m = m * *world;
  if (view) m = m * *view;
  if (projection) m = m * *projection;
  return m;
}

void ProjectWith(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* vp, const D3DXMATRIX& m) {
  D3DXVECTOR3 p;
  D3DXVec3TransformCoord(&p, v, &m);
  // Maps -1..1 to the viewport, with y turned over because pixels count downwards. At 800 by 600
  // from the origin, (0, 0) lands on (400, 300) and y = 1 on row 0. Without a viewport the divided
  // coordinates are returned as they are.
  if (vp) {
    p.x = vp->X + (1 + p.x) * vp->Width / 2;
    p.y = vp->Y + (1 - p.y) * vp->Height / 2;
    p.z = vp->MinZ + p.z * (vp->MaxZ - vp->MinZ);
  }
  *out = p;
}

// The exact reverse of ProjectWith's viewport step, followed by the inverse matrix. Width and
// Height must not be zero when a viewport is given.
void UnprojectWith(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* vp, const D3DXMATRIX& inverse) {
  D3DXVECTOR3 p = *v;
  if (vp) {
    p.x = 2 * (p.x - vp->X) / vp->Width - 1;
    p.y = 1 - 2 * (p.y - vp->Y) / vp->Height;
    float range = vp->MaxZ - vp->MinZ;
    // With MinZ equal to MaxZ every depth was mapped to one value, so the original can't be
    // recovered; 0, the near end, is used to avoid dividing by zero.
    p.z = range != 0 ? (p.z - vp->MinZ) / range : 0;
  }
  D3DXVec3TransformCoord(out, &p, &inverse);
}

}  // namespace

D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* vp,
                             const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
  ProjectWith(out, v, vp, Composed(projection, view, world));
  return out;
}

D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* vp,
                               const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
  const D3DXMATRIX m = Composed(projection, view, world);
  D3DXMATRIX inverse;
  // A composed matrix that flattens space, such as a world scale of 0 on one axis, can't be
  // undone; `out` is then left untouched.
  if (!D3DXMatrixInverse(&inverse, nullptr, &m)) return nullptr;
  UnprojectWith(out, v, vp, inverse);
  return out;
}

// ---- matrices ----

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = D3DXMATRIX(kIdentityMatrix);
  return out;
}

bool D3DXMatrixIsIdentity(const D3DXMATRIX* m) { return *m == D3DXMATRIX(kIdentityMatrix); }

// Each element is a row of a times a column of b, so the product applies a and then b. Summing
// into r lets `out` be either factor.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
  *out = r;
  return out;
}

// Divides the adjugate by the determinant. All sixteen elements are copied first, so `out` may be
// m, and a singular matrix leaves `out` unchanged.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
  // Cofactor expansion in double precision.
  double a[16], inv[16];
  for (int i = 0; i < 16; ++i) a[i] = m->m[i / 4][i % 4];
  // These are cofactors already in transposed place: inv[4], row 1 column 0, is the signed minor
  // left after striking out row 0 and column 1. Keep that when editing, as no later step
  // transposes.
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // Expands along the first row, reusing the cofactors in the first column of inv.
  double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  // Written before the singular test, so a caller gets the 0 along with the null. Rely on the
  // pointer rather than on this value: a uniform scale of 1e-20 has determinant 1e-60, which
  // becomes 0 as a float though the inverse is still returned.
  if (determinant) *determinant = float(det);
  if (det == 0) return nullptr;
  for (int i = 0; i < 16; ++i) out->m[i / 4][i % 4] = float(inv[i] / det);
  return out;
}

// The offsets go in the fourth row, which D3DXVec3Transform adds and D3DXVec3TransformNormal
// ignores.
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
  D3DXMatrixIdentity(out);
  out->_41 = x;
  out->_42 = y;
  out->_43 = z;
  return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float x, float y, float z) {
  D3DXMatrixIdentity(out);
  out->_11 = x;
  out->_22 = y;
  out->_33 = z;
  return out;
}

// The angle is in radians, and a positive one turns +y towards +z: at a quarter turn (0, 1, 0)
// becomes row two, (0, 0, 1).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  D3DXMatrixIdentity(out);
  out->_22 = c;
  out->_23 = s;
  out->_32 = -s;
  out->_33 = c;
  return out;
}

// A positive angle turns +z towards +x, hence the minus sign sits in the first row here and not in
// a lower one as for x and z.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  D3DXMatrixIdentity(out);
  out->_11 = c;
  out->_13 = -s;
  out->_31 = s;
  out->_33 = c;
  return out;
}

// A positive angle turns +x towards +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  D3DXMatrixIdentity(out);
  out->_11 = c;
  out->_12 = s;
  out->_21 = -s;
  out->_22 = c;
  return out;
}

// Rodrigues' formula for a unit axis, so the axis is normalised first and may have any length but
// zero. A zero axis leaves only cos(angle) on the upper diagonal, which is no rotation. With the
// axis (0, 0, 1) it reduces to D3DXMatrixRotationZ.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
  D3DXVECTOR3 v;
  D3DXVec3Normalize(&v, axis);
  float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  D3DXMatrixIdentity(out);
  out->_11 = t * v.x * v.x + c;
  out->_12 = t * v.x * v.y + s * v.z;
  out->_13 = t * v.x * v.z - s * v.y;
  out->_21 = t * v.x * v.y - s * v.z;
  out->_22 = t * v.y * v.y + c;
  out->_23 = t * v.y * v.z + s * v.x;
  out->_31 = t * v.x * v.z + s * v.y;
  out->_32 = t * v.y * v.z - s * v.x;
  out->_33 = t * v.z * v.z + c;
  return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
  // Roll about z, then pitch about x, then yaw about y.
  D3DXMATRIX z, x, y;
  D3DXMatrixRotationZ(&z, roll);
  D3DXMatrixRotationX(&x, pitch);
  D3DXMatrixRotationY(&y, yaw);
  *out = z * x * y;
  return out;
}

// Expects a unit quaternion and does not normalise it; another length would distort as well as
// turn. For (0, 0, 0.7071, 0.7071) _11 is 0 and _12 is 1, the quarter turn of D3DXMatrixRotationZ.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
  float x = q->x, y = q->y, z = q->z, w = q->w;
  D3DXMatrixIdentity(out);
  out->_11 = 1 - 2 * (y * y + z * z);
  out->_12 = 2 * (x * y + z * w);
  out->_13 = 2 * (x * z - y * w);
  out->_21 = 2 * (x * y - z * w);
  out->_22 = 1 - 2 * (x * x + z * z);
  out->_23 = 2 * (y * z + x * w);
  out->_31 = 2 * (x * z + y * w);
  out->_32 = 2 * (y * z - x * w);
  out->_33 = 1 - 2 * (x * x + y * y);
  return out;
}

// The camera's axes form the columns and the fourth row moves the eye to the origin. From eye (0,
// 0, -5) looking at the origin with up (0, 1, 0), the axes are the world's own and _43 is 5, so
// the origin lies at depth 5. An up vector along the view direction, or eye equal to at, gives
// zero axes and a singular matrix.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up) {
  D3DXVECTOR3 zaxis = *at - *eye, xaxis, yaxis;
  D3DXVec3Normalize(&zaxis, &zaxis);
  D3DXVec3Cross(&xaxis, up, &zaxis);
  D3DXVec3Normalize(&xaxis, &xaxis);
  // Needs no normalising: the cross product of two perpendicular unit vectors has length 1.
  D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
  *out = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0, xaxis.y, yaxis.y, zaxis.y, 0, xaxis.z, yaxis.z, zaxis.z, 0,
                    -D3DXVec3Dot(&xaxis, eye), -D3DXVec3Dot(&yaxis, eye), -D3DXVec3Dot(&zaxis, eye), 1);
  return out;
}

// The 1 in _34 copies view depth into w, and the divide by w then makes the perspective. Depth
// runs from 0 at zNear to 1 at zFar: with 1 and 101, _33 is 1.01 and _43 is -1.01, so z = 101
// gives 101 / 101 = 1. The two planes must differ and aspect must not be 0.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar) {
  float yScale = 1.0f / std::tan(fovY / 2), xScale = yScale / aspect;
  *out = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zFar / (zFar - zNear), 1, 0, 0,
                    -zNear * zFar / (zFar - zNear), 0);
  return out;
}

// The view volume is centred on the z axis and w stays 1, so size does not change with depth;
// zNear maps to 0 and zFar to 1.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float width, float height, float zNear, float zFar) {
  *out = D3DXMATRIX(2 / width, 0, 0, 0, 0, 2 / height, 0, 0, 0, 0, 1 / (zFar - zNear), 0, 0, 0,
                    zNear / (zNear - zFar), 1);
  return out;
}

// Maps l..r and b..t to -1..1. Passing b = 600 and t = 0 gives y pointing down: y = 0 goes to 1
// and y = 600 to -1.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zNear, float zFar) {
  *out = D3DXMATRIX(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zFar - zNear), 0, (l + r) / (l - r),
                    (t + b) / (b - t), zNear / (zNear - zFar), 1);
  return out;
}

// ---- quaternions and planes ----

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
  // The trace is 4w² - 1 for a rotation, so a positive one means w is large enough to divide by.
  // Otherwise the largest diagonal element picks the largest of x, y and z, keeping s well away
  // from 0. A half turn about x has diagonal 1, -1, -1: s is 4 and x is 1. The matrix must be a
  // pure rotation, without scale.
  float trace = m->_11 + m->_22 + m->_33;
  D3DXQUATERNION q;
  if (trace > 0) {
    float s = std::sqrt(trace + 1) * 2;
    q = {(m->_23 - m->_32) / s, (m->_31 - m->_13) / s, (m->_12 - m->_21) / s, s / 4};
  } else if (m->_11 > m->_22 && m->_11 > m->_33) {
    float s = std::sqrt(1 + m->_11 - m->_22 - m->_33) * 2;
    q = {s / 4, (m->_12 + m->_21) / s, (m->_31 + m->_13) / s, (m->_23 - m->_32) / s};
  } else if (m->_22 > m->_33) {
    float s = std::sqrt(1 + m->_22 - m->_11 - m->_33) * 2;
    q = {(m->_12 + m->_21) / s, s / 4, (m->_23 + m->_32) / s, (m->_31 - m->_13) / s};
  } else {
    float s = std::sqrt(1 + m->_33 - m->_11 - m->_22) * 2;
    q = {(m->_31 + m->_13) / s, (m->_23 + m->_32) / s, s / 4, (m->_12 - m->_21) / s};
  }
  *out = q;
  return out;
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b, float t) {
  float dot = a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
  // q and -q are the same rotation, so b is negated when the dot product is negative, to take the
  // shorter way round. At t = 1 the result may therefore be -b.
  float sign = dot < 0 ? -1.0f : 1.0f;
  dot *= sign;
  float wa = 1 - t, wb = t;
  // For nearly equal rotations sin(theta) approaches 0 and the division breaks down, so the plain
  // linear weights stay. This also keeps a dot product rounded above 1 away from acos, which would
  // return NaN.
  if (dot < 0.9999f) {
    float theta = std::acos(dot), s = std::sin(theta);
    wa = std::sin((1 - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  }
  wb *= sign;
  *out = D3DXQUATERNION(wa * a->x + wb * b->x, wa * a->y + wb * b->y, wa * a->z + wb * b->z, wa * a->w + wb * b->w);
  return out;
}

// d is chosen so that the point satisfies the plane equation. The normal is kept at its given
// length, so plane distances are in units of that length.
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal) {
  *out = D3DXPLANE(normal->x, normal->y, normal->z, -D3DXVec3Dot(point, normal));
  return out;
}

// The normal is (b - a) × (c - a), so swapping b and c turns the plane over. Points on one line
// give a zero normal and a plane of zeros.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, const D3DXVECTOR3* c) {
  D3DXVECTOR3 e1 = *b - *a, e2 = *c - *a, n;
  D3DXVec3Cross(&n, &e1, &e2);
  D3DXVec3Normalize(&n, &n);
  return D3DXPlaneFromPointNormal(out, a, &n);
}

D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  D3DXVECTOR3 n(p->a, p->b, p->c), direction = *b - *a;
  float dot = D3DXVec3Dot(&n, &direction);
  // Also taken when the line lies in the plane or when a and b coincide.
  if (dot == 0) return nullptr;
  // Solves n·(a + t·direction) + d = 0. t is not limited to 0..1, so the hit may lie beyond the
  // two points: for the plane y = 0, from (0, 2, 0) through (0, 1, 0), t is 2.
  float t = -(D3DXVec3Dot(&n, a) + p->d) / dot;
  *out = *a + direction * t;
  return out;
}

// ---- arrays and more vectors ----

namespace {

// Steps by bytes, so positions can be read out of larger vertices: stride 20 and i = 3 give byte
// 60. The byte type keeps T's constness, and widening before the multiply avoids wrapping at 32
// bits where size_t is larger.
template <typename T>
T* At(T* base, uint32_t stride, uint32_t i) {
  using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + size_t(stride) * i);
}

}  // namespace

D3DXVECTOR3* D3DXVec3ProjectArray(D3DXVECTOR3* out, uint32_t outStride, const D3DXVECTOR3* v, uint32_t vStride,
                                  const D3DVIEWPORT9* viewport, const D3DXMATRIX* projection, const D3DXMATRIX* view,
                                  const D3DXMATRIX* world, uint32_t n) {
  // The matrices are put together once for all the points.
  const D3DXMATRIX m = Composed(projection, view, world);
  for (uint32_t i = 0; i < n; ++i) ProjectWith(At(out, outStride, i), At(v, vStride, i), viewport, m);
  return out;
}

D3DXVECTOR3* D3DXVec3UnprojectArray(D3DXVECTOR3* out, uint32_t outStride, const D3DXVECTOR3* v, uint32_t vStride,
                                    const D3DVIEWPORT9* viewport, const D3DXMATRIX* projection,
                                    const D3DXMATRIX* view, const D3DXMATRIX* world, uint32_t n) {
  // Returning before the inverse means an empty array succeeds even with a singular matrix.
  if (n == 0) return out;
  const D3DXMATRIX m = Composed(projection, view, world);
  D3DXMATRIX inverse;
  if (!D3DXMatrixInverse(&inverse, nullptr, &m)) return nullptr;
  for (uint32_t i = 0; i < n; ++i) UnprojectWith(At(out, outStride, i), At(v, vStride, i), viewport, inverse);
  return out;
}

D3DXVECTOR3* D3DXVec3TransformCoordArray(D3DXVECTOR3* out, uint32_t outStride, const D3DXVECTOR3* v, uint32_t vStride,
                                         const D3DXMATRIX* m, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) D3DXVec3TransformCoord(At(out, outStride, i), At(v, vStride, i), m);
  return out;
}

// The u and v from D3DXIntersectTri fit f and g when the corners are given in the same order.
D3DXVECTOR3* D3DXVec3BaryCentric(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2, const D3DXVECTOR3* v3,
                                 float f, float g) {
  *out = *v1 + (*v2 - *v1) * f + (*v3 - *v1) * g;
  return out;
}

D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  D3DXVECTOR3 p(v->x, v->y, 0), r;
  D3DXVec3TransformCoord(&r, &p, m);
  *out = D3DXVECTOR2(r.x, r.y);
  return out;
}

// Uses half the angle, as a quaternion acts twice on a vector: a quarter turn about z gives (0, 0,
// 0.7071, 0.7071). The axis may have any length but zero.
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, float angle) {
  D3DXVECTOR3 v;
  D3DXVec3Normalize(&v, axis);
  float s = std::sin(angle / 2);
  *out = D3DXQUATERNION(v.x * s, v.y * s, v.z * s, std::cos(angle / 2));
  return out;
}

// Goes through the matrix so that the order of the three turns is the same in both forms.
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch, float roll) {
  D3DXMATRIX m;
  D3DXMatrixRotationYawPitchRoll(&m, yaw, pitch, roll);
  return D3DXQuaternionRotationMatrix(out, &m);
}

D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
  // The product b·a: a's rotation first.
  const D3DXQUATERNION p = *b, q = *a;
  *out = D3DXQUATERNION(p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
                        p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
  return out;
}

// ---- bounds and rays ----

HRESULT D3DXComputeBoundingSphere(const D3DXVECTOR3* first, uint32_t n, uint32_t stride, D3DXVECTOR3* center,
                                  float* radius) {
  // An average of no points would divide by zero, so an empty set is refused and the outputs are
  // left alone.
  if (!first || !center || !radius || n == 0) return D3DERR_INVALIDCALL;
  D3DXVECTOR3 sum(0, 0, 0);
  for (uint32_t i = 0; i < n; ++i) sum += *At(first, stride, i);
  *center = sum / float(n);
  float r = 0;
  // Needs a second pass, as distances can be measured only once the centre is known. The sphere
  // holds all the points but need not be the smallest: for x = 0, 0 and 3 the centre is 1 and the
  // radius 2, where 1.5 would do.
  for (uint32_t i = 0; i < n; ++i) {
    D3DXVECTOR3 d = *At(first, stride, i) - *center;
    r = std::max(r, D3DXVec3Length(&d));
  }
  *radius = r;
  return S_OK;
}

HRESULT D3DXComputeBoundingBox(const D3DXVECTOR3* first, uint32_t n, uint32_t stride, D3DXVECTOR3* min,
                               D3DXVECTOR3* max) {
  if (!first || !min || !max || n == 0) return D3DERR_INVALIDCALL;
  *min = *max = *first;
  // Starts at 1 because the first point has already set both corners.
  for (uint32_t i = 1; i < n; ++i) {
    const D3DXVECTOR3& p = *At(first, stride, i);
    min->x = std::min(min->x, p.x), min->y = std::min(min->y, p.y), min->z = std::min(min->z, p.z);
    max->x = std::max(max->x, p.x), max->y = std::max(max->y, p.y), max->z = std::max(max->z, p.z);
  }
  return S_OK;
}

bool D3DXIntersectTri(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2, const D3DXVECTOR3* rayPos,
                      const D3DXVECTOR3* rayDir, float* u, float* v, float* distance) {
  // Möller and Trumbore.
  D3DXVECTOR3 e1 = *p1 - *p0, e2 = *p2 - *p0, p, q;
  D3DXVec3Cross(&p, rayDir, &e2);
  float det = D3DXVec3Dot(&e1, &p);
  // Near zero the ray runs along the triangle's plane, or the triangle has no area. Taking the
  // absolute value accepts hits from both sides.
  if (std::fabs(det) < 1e-12f) return false;
  float inv = 1 / det;
  D3DXVECTOR3 t = *rayPos - *p0;
  float uu = D3DXVec3Dot(&t, &p) * inv;
  if (uu < 0 || uu > 1) return false;
  D3DXVec3Cross(&q, &t, &e1);
  float vv = D3DXVec3Dot(rayDir, &q) * inv;
  if (vv < 0 || uu + vv > 1) return false;
  // Counted in lengths of rayDir, which need not be a unit vector: with direction (0, 0, 2) a
  // triangle 10 units ahead gives 5. The outputs are written only after every test has passed.
  float dist = D3DXVec3Dot(&e2, &q) * inv;
  if (dist < 0) return false;
  if (u) *u = uu;
  if (v) *v = vv;
  if (distance) *distance = dist;
  return true;
}

bool D3DXBoxBoundProbe(const D3DXVECTOR3* min, const D3DXVECTOR3* max, const D3DXVECTOR3* rayPos,
                       const D3DXVECTOR3* rayDir) {
  // The range of the ray inside all the slabs so far. Starting at 0 rejects boxes behind the start
  // and accepts a start inside the box.
  float enter = 0, leave = std::numeric_limits<float>::infinity();
  const float lo[3] = {min->x, min->y, min->z}, hi[3] = {max->x, max->y, max->z};
  const float o[3] = {rayPos->x, rayPos->y, rayPos->z}, d[3] = {rayDir->x, rayDir->y, rayDir->z};
  for (int i = 0; i < 3; ++i) {
    // A ray parallel to this pair of faces never crosses them, so its start must already lie
    // between them; dividing by 0 here could produce NaN.
    if (d[i] == 0) {
      if (o[i] < lo[i] || o[i] > hi[i]) return false;
      continue;
    }
    float a = (lo[i] - o[i]) / d[i], b = (hi[i] - o[i]) / d[i];
    // Going in the negative direction the high face is met first. From 0 along -1, a slab 2..4
    // gives -2 and -4, swapped to -4 and -2; leave is then below enter and the ray misses.
    if (a > b) std::swap(a, b);
    enter = std::max(enter, a);
    leave = std::min(leave, b);
    if (enter > leave) return false;
  }
  return true;
}
