// D3DX math: row vectors, left-handed matrices, inverses and projections.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/d3dx9/D3DXMath.h"

namespace {

// Checks the D3DX maths against values worked out on paper, against a second route to the same
// result, or by a round trip. Points are row vectors, so in a product the left matrix acts first
// and a translation sits in the fourth row. The tests share no state; vectors are compared
// component by component through this helper, with a tolerance that a caller may widen, and
// matrices element by element.
void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(D3DXMath, RotationsAreLeftHandedOnRowVectors) {
  struct Row {
    const char* name;
    // The three rotation functions share this signature, so one loop can run them all.
    D3DXMATRIX* (*rotate)(D3DXMATRIX*, float);
    D3DXVECTOR3 in, out;
  };
  const Row rows[] = {{"y", D3DXMatrixRotationY, {1, 0, 0}, {0, 0, -1}},
                      {"x", D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
                      {"z", D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    D3DXMATRIX m;
    // A quarter turn carries one axis exactly onto another, so a wrong sense of rotation shows as
    // a flipped sign.
    row.rotate(&m, D3DX_PI / 2);
    D3DXVECTOR3 v;
    D3DXVec3TransformCoord(&v, &row.in, &m);
    ExpectNear(v, row.out);
  }
  D3DXMATRIX axis, y;
  // The axis has length 2 on purpose: the function must normalise it, or the matrix would not
  // match the plain rotation about y.
  D3DXVECTOR3 up(0, 2, 0);
  D3DXMatrixRotationAxis(&axis, &up, 0.7f);
  D3DXMatrixRotationY(&y, 0.7f);
  // Index i walks the matrix by rows: i = 6 is row 1, column 2.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(axis.m[i / 4][i % 4], y.m[i / 4][i % 4], 1e-5f);
  D3DXMATRIX ypr;
  D3DXMatrixRotationYawPitchRoll(&ypr, 0.7f, 0, 0);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(ypr.m[i / 4][i % 4], y.m[i / 4][i % 4], 1e-5f);
  D3DXQUATERNION q;
  // The round trip ends in a matrix because q and -q stand for the same rotation, so comparing
  // quaternions directly could fail on sign alone.
  D3DXQuaternionRotationMatrix(&q, &y);
  D3DXMATRIX back;
  D3DXMatrixRotationQuaternion(&back, &q);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(back.m[i / 4][i % 4], y.m[i / 4][i % 4], 1e-5f);
}

TEST(D3DXMath, YawPitchRollWithAllThreeAnglesMatchesAKnownMatrix) {
  // Roll about z, then pitch about x, then yaw about y (row vectors):
  // worked out by hand for yaw 0.5, pitch 0.3, roll 0.2. Any other order of
  // the three rotations gives another matrix.
  const float expected[3][3] = {{0.888237f, 0.189796f, -0.418345f},
                                {-0.035493f, 0.936293f, 0.349421f},
                                {0.458013f, -0.295520f, 0.838387f}};
  D3DXMATRIX m;
  D3DXMatrixRotationYawPitchRoll(&m, 0.5f, 0.3f, 0.2f);
  // One element is easy to follow by hand: row 2, column 1 is -sin(0.3) = -0.29552.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], expected[r][c], 1e-5f) << r << "," << c;
  // A pure rotation has no translation and no projective part, so the fourth row and column must
  // be exactly those of the identity.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(m.m[i][3], 0.0f);
    EXPECT_EQ(m.m[3][i], 0.0f);
  }
  EXPECT_EQ(m.m[3][3], 1.0f);
  // The quaternion form turns a vector the same way.
  D3DXQUATERNION q;
  D3DXQuaternionRotationYawPitchRoll(&q, 0.5f, 0.3f, 0.2f);
  D3DXMATRIX fromQ;
  D3DXMatrixRotationQuaternion(&fromQ, &q);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(fromQ.m[r][c], expected[r][c], 1e-5f) << r << "," << c;
}

TEST(D3DXMath, ViewAndProjection) {
  D3DXMATRIX view, proj;
  D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // The eye sits at z = -10, so the view matrix moves the world 10 forward along z.
  EXPECT_FLOAT_EQ(view._43, 10.0f);
  EXPECT_FLOAT_EQ(view._11, 1.0f);
  // Half of the 90 degree field is 45 degrees, whose cotangent is 1; the x scale is that divided
  // by the aspect of 2.
  D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 2, 2.0f, 1.0f, 101.0f);
  EXPECT_FLOAT_EQ(proj._22, 1.0f);
  EXPECT_FLOAT_EQ(proj._11, 0.5f);
  // This element copies view z into w, which TransformCoord then divides by.
  EXPECT_FLOAT_EQ(proj._34, 1.0f);
  // far / (far - near) is 101/100 and the offset is minus that times near, so z = 1 gives 1.01 -
  // 1.01 = 0 and z = 101 gives (102.01 - 1.01) / 101 = 1.
  EXPECT_FLOAT_EQ(proj._33, 101.0f / 100.0f);
  EXPECT_FLOAT_EQ(proj._43, -101.0f / 100.0f);
  // Near plane maps to depth 0, far to 1.
  D3DXVECTOR3 v(0, 0, 1), out;
  D3DXVec3TransformCoord(&out, &v, &proj);
  EXPECT_NEAR(out.z, 0.0f, 1e-6f);
  v.z = 101;
  D3DXVec3TransformCoord(&out, &v, &proj);
  EXPECT_NEAR(out.z, 1.0f, 1e-6f);
  D3DXMATRIX ortho;
  // The bounds run left, right, bottom, top, near, far, so the far top right corner must land on
  // (1, 1, 1).
  D3DXMatrixOrthoOffCenterLH(&ortho, 0, 100, 0, 50, 0, 1);
  D3DXVECTOR3 corner(100, 50, 1);
  D3DXVec3TransformCoord(&out, &corner, &ortho);
  ExpectNear(out, {1, 1, 1});
}

TEST(D3DXMath, InverseProjectAndUnproject) {
  D3DXMATRIX world, view, proj, inverse, product;
  D3DXMatrixRotationYawPitchRoll(&world, 0.3f, 0.2f, 0.1f);
  // Adding a translation makes the inverse undo more than a rotation; the determinant stays 1.
  world._41 = 5;
  float det = 0;
  ASSERT_NE(D3DXMatrixInverse(&inverse, &det, &world), nullptr);
  EXPECT_NEAR(det, 1.0f, 1e-5f);
  product = world * inverse;
  // i % 5 == 0 picks the diagonal, elements 0, 5, 10 and 15.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i / 4][i % 4], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f);
  D3DXMATRIX singular;
  // A matrix with no inverse gives a null result, and the determinant pointer may be null.
  EXPECT_EQ(D3DXMatrixInverse(&inverse, nullptr, &singular), nullptr);
  D3DXVECTOR3 eye(0, 5, -20), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 4, 16.0f / 9, 1, 1000);
  D3DVIEWPORT9 vp{0, 0, 1024, 576, 0, 1};
  D3DXVECTOR3 p(1, 2, 3), screen, back;
  D3DXVec3Project(&screen, &p, &vp, &proj, &view, &world);
  D3DXVec3Unproject(&back, &screen, &vp, &proj, &view, &world);
  // Going to the screen and back in single precision, with depth squeezed between 1 and 1000,
  // loses digits, hence the wider tolerance.
  ExpectNear(back, p, 1e-2f);
  D3DXVECTOR3 origin(0, 0, 0);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // World carries an x offset of 5, so the identity is used to keep the origin at the look-at
  // target.
  D3DXVec3Project(&screen, &origin, &vp, &proj, &view, &identity);
  EXPECT_NEAR(screen.x, 512, 1e-3);  // the target sits in the middle
  EXPECT_NEAR(screen.y, 288, 1e-3);
}

TEST(D3DXMath, PlanesAndColours) {
  D3DXPLANE plane;
  D3DXVECTOR3 point(0, 2, 0), normal(0, 1, 0), a(0, 5, 0), b(0, -5, 0), hit;
  D3DXPlaneFromPointNormal(&plane, &point, &normal);
  // d is minus the dot product of point and normal: -(2 * 1).
  EXPECT_FLOAT_EQ(plane.d, -2);
  ASSERT_NE(D3DXPlaneIntersectLine(&hit, &plane, &a, &b), nullptr);
  ExpectNear(hit, point);
  D3DXCOLOR c(D3DCOLOR(0x80FF4000));
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  EXPECT_EQ(D3DCOLOR(c), 0x80FF4000u);
  // Components are clamped before packing: 2 becomes FF, -1 becomes 00, and 0.5 * 255 = 127.5
  // rounds up to 80 hex.
  D3DXCOLOR over(2, -1, 0.5f, 1);
  EXPECT_EQ(D3DCOLOR(over), 0xFFFF0080u);
}

TEST(D3DXMath, QuaternionsAndArrays) {
  D3DXQUATERNION qa, qb, both;
  D3DXVECTOR3 y(0, 1, 0), x(1, 0, 0);
  D3DXQuaternionRotationAxis(&qa, &y, 0.5f);
  D3DXQuaternionRotationAxis(&qb, &x, 0.3f);
  D3DXQuaternionMultiply(&both, &qa, &qb);
  // The quaternion product matches the matrix product, a first.
  D3DXMATRIX ma, mb, mboth;
  D3DXMatrixRotationY(&ma, 0.5f);
  D3DXMatrixRotationX(&mb, 0.3f);
  D3DXMatrixRotationQuaternion(&mboth, &both);
  D3DXMATRIX product = ma * mb;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(mboth.m[i / 4][i % 4], product.m[i / 4][i % 4], 1e-5f);
  D3DXQUATERNION ypr;
  D3DXQuaternionRotationYawPitchRoll(&ypr, 0.5f, 0, 0);
  // Magnitudes are compared because either sign of a quaternion is the same rotation.
  EXPECT_NEAR(std::fabs(ypr.y), std::fabs(qa.y), 1e-5f);
  struct Padded {
    D3DXVECTOR3 p;
    float extra;
  } points[2] = {{{1, 0, 0}, 9}, {{0, 1, 0}, 9}};
  D3DXVECTOR3 moved[2];
  D3DXMATRIX t;
  D3DXMatrixTranslation(&t, 0, 0, 1);
  // Input and output strides differ. Read with a stride of 12, the second point would begin at the
  // first one's extra value and come out as (9, 0, 1).
  D3DXVec3TransformCoordArray(moved, sizeof(D3DXVECTOR3), &points[0].p, sizeof(Padded), &t, 2);
  ExpectNear(moved[1], {0, 1, 1});
  D3DXVECTOR3 bary;
  D3DXVECTOR3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
  // The result is a + 0.25 (b - a) + 0.5 (c - a).
  D3DXVec3BaryCentric(&bary, &a, &b, &c, 0.25f, 0.5f);
  ExpectNear(bary, {0.25f, 0.5f, 0});
}

TEST(D3DXMath, BoundsAndRays) {
  const D3DXVECTOR3 pts[4] = {{-1, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, -2, 0}};
  D3DXVECTOR3 center, lo, hi;
  float radius = 0;
  ASSERT_EQ(D3DXComputeBoundingSphere(pts, 4, sizeof(D3DXVECTOR3), &center, &radius), S_OK);
  ExpectNear(center, {0, 0, 0});
  // The farthest points are (0, 2, 0) and (0, -2, 0), at distance 2 from the centre.
  EXPECT_FLOAT_EQ(radius, 2);
  ASSERT_EQ(D3DXComputeBoundingBox(pts, 4, sizeof(D3DXVECTOR3), &lo, &hi), S_OK);
  ExpectNear(lo, {-1, -2, 0});
  ExpectNear(hi, {1, 2, 0});
  EXPECT_EQ(D3DXComputeBoundingBox(pts, 0, sizeof(D3DXVECTOR3), &lo, &hi), D3DERR_INVALIDCALL);
  D3DXVECTOR3 p0(0, 0, 5), p1(1, 0, 5), p2(0, 1, 5), from(0.25f, 0.25f, 0), ahead(0, 0, 1), behind(0, 0, -1);
  float u = 0, v = 0, dist = 0;
  // The ray meets the plane z = 5 at (0.25, 0.25, 5); u weighs p1 and v weighs p2.
  ASSERT_TRUE(D3DXIntersectTri(&p0, &p1, &p2, &from, &ahead, &u, &v, &dist));
  EXPECT_FLOAT_EQ(u, 0.25f);
  EXPECT_FLOAT_EQ(v, 0.25f);
  EXPECT_FLOAT_EQ(dist, 5);
  // The triangle's plane lies behind this ray, so a hit at a negative distance must not count.
  EXPECT_FALSE(D3DXIntersectTri(&p0, &p1, &p2, &from, &behind, &u, &v, &dist));
  D3DXVECTOR3 outside(2, 2, 0);
  // At (2, 2) u + v would be 4, beyond the limit of 1 inside the triangle.
  EXPECT_FALSE(D3DXIntersectTri(&p0, &p1, &p2, &outside, &ahead, &u, &v, &dist));
  D3DXVECTOR3 bmin(-1, -1, 4), bmax(1, 1, 6);
  EXPECT_TRUE(D3DXBoxBoundProbe(&bmin, &bmax, &from, &ahead));
  EXPECT_FALSE(D3DXBoxBoundProbe(&bmin, &bmax, &from, &behind));
  EXPECT_FALSE(D3DXBoxBoundProbe(&bmin, &bmax, &outside, &ahead));
}

}  // namespace
