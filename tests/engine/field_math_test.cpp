/*
 * Checks the field's geometry helpers against small cases whose results can be worked out by hand:
 * angles, rotations, triangles, lines, shared matrices, screen rays and mesh boxes. The tests
 * share no state and need no device. They put weight on degenerate input, such as parallel
 * directions, flat triangles and empty meshes, where a helper must take a fallback or report
 * failure.
 */
#include "engine/FieldMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kestrin::kPi;
using kestrin::kTwoPi;
constexpr float kDeg = kPi / 180;

TEST(FieldMathTest, AngleHelpers) {
  // The shorter way round is measured, so 350° and 10° are 20° apart across zero, in either order.
  EXPECT_NEAR(kestrin::angle_between_angles(350 * kDeg, 10 * kDeg), 20 * kDeg, 1e-5);
  EXPECT_NEAR(kestrin::angle_between_angles(10 * kDeg, 350 * kDeg), 20 * kDeg, 1e-5);
  // Headings run from +x towards +z and are kept positive: -z would be -π/2, which becomes 3π/2.
  EXPECT_NEAR(kestrin::heading_xz(D3DXVECTOR3(0, 0, -1)), 3 * kPi / 2, 1e-5);
  EXPECT_NEAR(kestrin::heading_xz(D3DXVECTOR3(1, 0, 0)), 0, 1e-6);
  EXPECT_FLOAT_EQ(kestrin::wrap_positive(kTwoPi, -1.0f), kTwoPi - 1.0f);
  // A period of 0 gives 0 instead of dividing by it.
  EXPECT_EQ(kestrin::wrap_positive(0, 5), 0);
  // Halves go to the even neighbour, so 2.5 falls to 2 while 3.5 rises to 4.
  EXPECT_EQ(kestrin::round_half_even(2.5f), 2);
  EXPECT_EQ(kestrin::round_half_even(3.5f), 4);
  EXPECT_EQ(kestrin::round_half_even(-2.5f), -2);
}

TEST(FieldMathTest, ClampAngleToArc) {
  float out = 0;
  // Inside the arc: unchanged, fraction along it.
  EXPECT_NEAR(kestrin::clamp_angle_to_arc(&out, 1.0f, 0.5f, 1.5f), 0.5f, 1e-6);
  EXPECT_FLOAT_EQ(out, 1.0f);
  // Before the start: clamped, fraction below 0.
  EXPECT_LT(kestrin::clamp_angle_to_arc(&out, 0.2f, 0.5f, 1.5f), 0);
  // Only the written angle is clamped. The returned fraction stays outside 0..1, which tells the
  // caller on which side the angle missed the arc.
  EXPECT_FLOAT_EQ(out, 0.5f);
  // An arc over 0 (from 350° to 10°): 355° lies inside.
  float f = kestrin::clamp_angle_to_arc(&out, 355 * kDeg, 350 * kDeg, 10 * kDeg);
  // The arc is 20° long and 355° lies 5° into it: 5/20 = 0.25.
  EXPECT_NEAR(f, 0.25f, 1e-4);
  // 5° lies inside too (moved up by a turn).
  f = kestrin::clamp_angle_to_arc(&out, 5 * kDeg, 350 * kDeg, 10 * kDeg);
  // 5° counts as 365°, which is 15° past the start: 15/20 = 0.75.
  EXPECT_NEAR(f, 0.75f, 1e-4);
  // 20° is beyond the end.
  EXPECT_GT(kestrin::clamp_angle_to_arc(&out, 20 * kDeg, 350 * kDeg, 10 * kDeg), 1);
}

TEST(FieldMathTest, RotationAxisAngle) {
  D3DXVECTOR3 axis;
  float angle = 1;
  const D3DXVECTOR3 u(1, 0, 0);
  kestrin::GetRotationAxisAngle(&axis, &angle, u, u);
  EXPECT_EQ(angle, 0);
  // Equal directions have no cross product to use as an axis, so up × u stands in: y × x is (0, 0,
  // -1). Callers get a unit axis even when the angle is 0.
  EXPECT_EQ(axis, D3DXVECTOR3(0, 0, -1));
  kestrin::GetRotationAxisAngle(&axis, &angle, u, -u);
  EXPECT_FLOAT_EQ(angle, kPi);
  // Up has no y-cross fallback: the z-axis one is taken.
  kestrin::GetRotationAxisAngle(&axis, &angle, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 1, 0));
  // Here up × u would be zero, so z × u is used: z × y is (-1, 0, 0).
  EXPECT_EQ(axis, D3DXVECTOR3(-1, 0, 0));
}

TEST(FieldMathTest, RotationBetweenPairsMapsBothDirections) {
  const D3DXVECTOR3 a(1, 0, 0), b(0, 1, 0), c(0, 0, 1), d(1, 0, 0);
  D3DXMATRIX m;
  // The rotation must carry a to c and b to d, so x turns to z and y turns to x.
  kestrin::rotation_between_pairs(&m, a, b, c, d);
  D3DXVECTOR3 ra, rb;
  D3DXVec3TransformNormal(&ra, &a, &m);
  D3DXVec3TransformNormal(&rb, &b, &m);
  EXPECT_NEAR(ra.z, 1, 1e-5);
  EXPECT_NEAR(rb.x, 1, 1e-5);
  D3DXQUATERNION q;
  // The quaternion form is turned into a matrix and held to the same two results.
  kestrin::rotation_between_pairs_quaternion(&q, a, b, c, d);
  D3DXMATRIX mq;
  D3DXMatrixRotationQuaternion(&mq, &q);
  D3DXVec3TransformNormal(&ra, &a, &mq);
  D3DXVec3TransformNormal(&rb, &b, &mq);
  EXPECT_NEAR(ra.z, 1, 1e-5);
  EXPECT_NEAR(rb.x, 1, 1e-5);
}

TEST(FieldMathTest, PerpendicularComponentFallbacks) {
  struct Case {
    const char* what;
    D3DXVECTOR3 n, v, out;
  };
  // In the first case v·n is 1, and v - n leaves (1, 0, 0). The other two have nothing left after
  // that step and fall back to up, then to z.
  const Case cases[] = {
      {"the part of v off n, made unit", D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(1, 0, 0)},
      {"v along n: up off n", D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(0, 1, 0)},
      {"v and n up: z off n", D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 3, 0), D3DXVECTOR3(0, 0, 1)},
  };
  for (const Case& c : cases) {
    D3DXVECTOR3 out;
    kestrin::perpendicular_component(&out, c.n, c.v);
    EXPECT_EQ(out, c.out) << c.what;
  }
}

TEST(FieldMathTest, PointInTriangle) {
  // Seen from above this is the region x + z ≤ 1 with both coordinates positive. The points sum to
  // 0.4, 1.0 and 1.6, so they lie inside, on the edge and outside; the height of 5 is ignored.
  const D3DXVECTOR3 a(0, 0, 0), b(0, 0, 1), c(1, 0, 0);
  EXPECT_TRUE(kestrin::point_in_triangle_xz(D3DXVECTOR3(0.2f, 5, 0.2f), a, b, c));
  EXPECT_TRUE(kestrin::point_in_triangle_xz(D3DXVECTOR3(0.5f, 0, 0.5f), a, b, c));  // on the edge
  EXPECT_FALSE(kestrin::point_in_triangle_xz(D3DXVECTOR3(0.8f, 0, 0.8f), a, b, c));
  // A vertical face has no inside from above.
  const D3DXVECTOR3 w0(0, 0, 0), w1(1, 0, 0), w2(0, 1, 0);
  // Seen from above the face shrinks to a line, and even a point on that line is not inside.
  EXPECT_FALSE(kestrin::point_in_triangle_xz(D3DXVECTOR3(0.5f, 0, 0), w0, w1, w2));
}

TEST(FieldMathTest, ClosestPointsBetweenLines) {
  D3DXVECTOR3 p, q;
  float s, t;
  EXPECT_TRUE(kestrin::closest_points_between_lines(&p, &q, &s, &t, D3DXVECTOR3(-1, 0, 0), D3DXVECTOR3(1, 0, 0),
                                                    D3DXVECTOR3(0, 1, -1), D3DXVECTOR3(0, 1, 1)));
  // The lines cross at right angles one unit apart, each at the middle of its two given points.
  EXPECT_FLOAT_EQ(s, 0.5f);
  EXPECT_FLOAT_EQ(t, 0.5f);
  EXPECT_EQ(p, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(q, D3DXVECTOR3(0, 1, 0));
  // Parallel lines have no single closest pair, so the call reports false.
  EXPECT_FALSE(kestrin::closest_points_between_lines(&p, &q, &s, &t, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0),
                                                     D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(1, 1, 0)));
}

TEST(FieldMathTest, SharedMatrices) {
  auto identity = kestrin::shared_identity_matrix();
  auto t = kestrin::translation_matrix(3, 4);
  // Pointers are compared, not values: a translation or scale that changes nothing must return the
  // shared identity, and a product with it must return the other operand without a new matrix.
  EXPECT_EQ(kestrin::translation_matrix(0, 0).get(), identity.get());
  EXPECT_EQ(kestrin::scaling_matrix(1).get(), identity.get());
  EXPECT_EQ(kestrin::multiply_matrices(identity, t).get(), t.get());
  EXPECT_EQ(kestrin::multiply_matrices(t, identity).get(), t.get());
  auto inv = kestrin::inverse_matrix(t);
  EXPECT_FLOAT_EQ(inv->m[3][0], -3);
  try {
    // A scale of 0 is singular. FAIL leaves the test if no exception comes, and another exception
    // type would escape the handler and fail it too.
    kestrin::inverse_matrix(kestrin::scaling_matrix(0));
    FAIL() << "no throw";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "can not inverse.");
  }
}

TEST(FieldMathTest, ScreenRayThroughCentre) {
  D3DXMATRIX projection, view;
  D3DXMatrixPerspectiveFovLH(&projection, kPi / 4, 1, 1, 100);
  D3DXMatrixTranslation(&view, 0, 0, 10);  // camera at z = −10 looking along +z
  D3DXVECTOR3 origin, direction;
  // Pixel 50 of 100 is the centre of the view, so the ray runs straight along the view axis.
  kestrin::graphic::screen_ray(&origin, &direction, 50, 50, 100, 100, projection, view);
  EXPECT_EQ(origin, D3DXVECTOR3(0, 0, -10));
  EXPECT_EQ(direction, D3DXVECTOR3(0, 0, 1));
}

TEST(FieldMathTest, MeshBoundingBox) {
  XMesh mesh;
  D3DXVECTOR3 lo, hi;
  // A mesh without vertices has no box, so the call fails.
  EXPECT_TRUE(FAILED(kestrin::graphic::mesh_bounding_box(mesh, &lo, &hi)));
  for (auto p : {D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(-1, 5, 0)}) {
    XMeshVertex v;
    v.position = p;
    mesh.vertices.push_back(v);
  }
  ASSERT_EQ(kestrin::graphic::mesh_bounding_box(mesh, &lo, &hi), S_OK);
  // Each component is taken on its own, so the corner (-1, 2, 0) is not one of the vertices.
  EXPECT_EQ(lo, D3DXVECTOR3(-1, 2, 0));
  EXPECT_EQ(hi, D3DXVECTOR3(1, 5, 3));
  D3DXMATRIX t;
  D3DXMatrixTranslation(&t, 10, 0, 0);
  ASSERT_EQ(kestrin::graphic::mesh_bounding_box(mesh, &lo, &hi, &t), S_OK);
  EXPECT_EQ(lo, D3DXVECTOR3(9, 2, 0));
  EXPECT_EQ(hi, D3DXVECTOR3(11, 5, 3));
}

}  // namespace
