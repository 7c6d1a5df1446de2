#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "field/CollisionMesh.h"
#include "tests/testkit/WalkMeshWriter.h"

namespace {

using testkit::WalkMeshShape;

struct Mesh {
  Collision* mesh = nullptr;
  explicit Mesh(const WalkMeshShape& shape) {
    const std::string text = testkit::WalkMeshText(shape);
    EXPECT_EQ(Collision_LoadFromMemory(&mesh, reinterpret_cast<const uint8_t*>(text.data()), text.size(), "w"), S_OK);
  }
  ~Mesh() { Collision_Release(mesh); }
  Collision* operator->() const { return mesh; }
};

CollisionWalker Walker(float radius, float height = 2) {
  CollisionWalker w;
  w.radius = radius;
  w.height = height;
  return w;
}

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance = 1e-3f) {
  SCOPED_TRACE(testing::Message() << a.x << "," << a.y << "," << a.z);
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// A room of 10 × 10 cells of 1 unit at height 2.
WalkMeshShape Room() { return WalkMeshShape::Grid(10, 10, 1, 0, 0, 2); }

TEST(CollisionWalkerTest, ZeroMoveOnFlatGroundSnapsToTheGround) {
  Mesh m(Room());
  CollisionWalker w = Walker(0.5f);
  ASSERT_GE(m->FindFace(&w, D3DXVECTOR3(5.2f, 3, 5.3f)), 0);
  ExpectNear(w.position, D3DXVECTOR3(5.2f, 2, 5.3f));
  const D3DXVECTOR3 before = w.position;
  EXPECT_GE(m->Move(&w, D3DXVECTOR3(0, 0, 0)), 0);
  ExpectNear(w.position, before);
  ExpectNear(w.ground, before);
}

TEST(CollisionWalkerTest, WallStopsAtTheRadiusAndDiagonalMovesSlide) {
  Mesh m(Room());
  CollisionWalker w = Walker(1);
  ASSERT_GE(m->FindFace(&w, D3DXVECTOR3(5, 2, 5)), 0);
  m->Move(&w, D3DXVECTOR3(10, 0, 0));
  ExpectNear(w.position, D3DXVECTOR3(9, 2, 5));
  EXPECT_GE(w.wallFace, 0);
  EXPECT_GE(w.wallEdge, 0);
  CollisionWalker d = Walker(1);
  ASSERT_GE(m->FindFace(&d, D3DXVECTOR3(5, 2, 5)), 0);
  m->Move(&d, D3DXVECTOR3(10, 0, 2));
  ExpectNear(d.position, D3DXVECTOR3(9, 2, 7));
}

TEST(CollisionWalkerTest, InsideCornerStopsWhereTheMovedWallsMeet) {
  // One wall edge per side, so the corners are the edges' ends.
  Mesh m(WalkMeshShape::Grid(1, 1, 10, 0, 0, 2));
  CollisionWalker w = Walker(1);
  ASSERT_GE(m->FindFace(&w, D3DXVECTOR3(5, 2, 5)), 0);
  m->Move(&w, D3DXVECTOR3(10, 0, 8));
  ExpectNear(w.position, D3DXVECTOR3(9, 2, 9));
}

TEST(CollisionWalkerTest, NoGroundUnderTheTargetKeepsThePositionBeforeTheSnap) {
  // Many short wall edges: the slide along x = 9 is not stopped by the far
  // corner, so the target ends off the mesh and the ground search finds nothing.
  Mesh m(Room());
  CollisionWalker w = Walker(1);
  ASSERT_GE(m->FindFace(&w, D3DXVECTOR3(5, 2, 5)), 0);
  EXPECT_EQ(m->Move(&w, D3DXVECTOR3(10, 0, 8)), -1);
  EXPECT_EQ(w.face, -1);
  ExpectNear(w.position, D3DXVECTOR3(9, 2, 13));
  EXPECT_TRUE(std::isfinite(w.position.x) && std::isfinite(w.position.y) && std::isfinite(w.position.z));
}

TEST(CollisionWalkerTest, ObtuseInsideCornerPushesAlongTheNextWall) {
  // A floor whose right side is cut at 45°: walls x = 10 (z ≤ 5) and the diagonal from (10, 5) to (5, 10).
  WalkMeshShape shape;
  const uint32_t a = shape.AddVertex(0, 0, 0), b = shape.AddVertex(0, 0, 10), c = shape.AddVertex(5, 0, 10),
                 d = shape.AddVertex(10, 0, 5), e = shape.AddVertex(10, 0, 0);
  // The start face tests the x = 10 wall (its edge 0) before the diagonal.
  shape.faces = {{a, b, c}, {a, c, d}, {d, e, a}};
  Mesh m(shape);
  CollisionWalker w = Walker(1);
  ASSERT_GE(m->FindFace(&w, D3DXVECTOR3(8, 0, 1)), 0);
  // Slide up along x = 9 into the corner with the diagonal.
  m->Move(&w, D3DXVECTOR3(1.6f, 0, 4));
  // The moved walls meet at (9, 0, 6 − √2); then 0.17 along the diagonal towards (5, 10).
  const float meet = 6 - std::sqrt(2.0f);
  ExpectNear(w.position, D3DXVECTOR3(9 - 0.17f / std::sqrt(2.0f), 0, meet + 0.17f / std::sqrt(2.0f)), 2e-3f);
}

TEST(CollisionWalkerTest, OuterCornerKeepsTheRadiusCircle) {
  // A floor with a square pillar hole from (4, 4) to (6, 6) in 1-unit cells.
  WalkMeshShape shape;
  for (int r = 0; r <= 10; ++r)
    for (int c = 0; c <= 10; ++c) shape.AddVertex(float(c), 0, float(r));
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c) {
      if (c >= 4 && c < 6 && r >= 4 && r < 6) continue;
      shape.AddQuad(r * 11 + c, (r + 1) * 11 + c, (r + 1) * 11 + c + 1, r * 11 + c + 1);
    }
  Mesh m(shape);
  CollisionWalker w = Walker(0.5f);
  ASSERT_GE(m->FindFace(&w, D3DXVECTOR3(2, 0, 3.8f)), 0);
  // Pass the pillar's corner (4, 0, 4) diagonally close by.
  m->Move(&w, D3DXVECTOR3(2, 0, 0.4f));
  const float dx = w.position.x - 4, dz = w.position.z - 4;
  EXPECT_GE(std::sqrt(dx * dx + dz * dz), 0.5f - 1e-3f);
  EXPECT_GE(w.face, 0);
  // Straight past the corner, 0.2 from it: round the circle to its end, then on along the wall.
  CollisionWalker s = Walker(0.5f);
  ASSERT_GE(m->FindFace(&s, D3DXVECTOR3(3, 0, 3.8f)), 0);
  m->Move(&s, D3DXVECTOR3(2, 0, 0));
  ExpectNear(s.position, D3DXVECTOR3(4 + std::sqrt(1 + 0.3f * 0.3f), 0, 3.5f));
}

TEST(CollisionWalkerTest, AirborneMovesAndFalls) {
  WalkMeshShape shape = Room();
  Mesh m(shape);
  CollisionWalker w = Walker(0.5f);
  ASSERT_GE(m->FindFace(&w, D3DXVECTOR3(5, 2, 5)), 0);
  w.position.y = 6;
  w.flags = 1;
  // Target above the ground: exactly there.
  m->Move(&w, D3DXVECTOR3(1, -1, 0.5f));
  EXPECT_EQ(w.position, D3DXVECTOR3(6, 5, 5.5f));
  EXPECT_EQ(w.flags & 1u, 1u);
  // Target below the ground: lands.
  m->Move(&w, D3DXVECTOR3(0, -10, 0));
  EXPECT_EQ(w.flags & 1u, 0u);
  ExpectNear(w.position, D3DXVECTOR3(6, 2, 5.5f));
}

TEST(CollisionWalkerTest, RedFaceLetsBodiesFallThrough) {
  WalkMeshShape shape = WalkMeshShape::Grid(2, 2, 5, 0, 0, 0);
  shape.materials = {{1, 1, 1, 1}, {1, 0, 0, 1}};
  std::fill(shape.faceMaterials.begin(), shape.faceMaterials.end(), 1u);
  Mesh m(shape);
  CollisionWalker w = Walker(0.5f);
  ASSERT_GE(m->FindFace(&w, D3DXVECTOR3(5, 0, 5)), 0);
  w.position.y = 3;
  w.flags = 1;
  m->Move(&w, D3DXVECTOR3(0, -10, 0));
  EXPECT_EQ(w.flags & 1u, 1u);
  EXPECT_EQ(w.position, D3DXVECTOR3(5, -7, 5));
}

TEST(CollisionWalkerTest, StackedFloorsGiveTheNearestOne) {
  WalkMeshShape shape = WalkMeshShape::Grid(2, 2, 5, 0, 0, 0);
  const uint32_t a = shape.AddVertex(0, 4, 0), b = shape.AddVertex(0, 4, 10), c = shape.AddVertex(10, 4, 10),
                 d = shape.AddVertex(10, 4, 0);
  shape.AddQuad(a, b, c, d);
  Mesh m(shape);
  CollisionWalker w = Walker(0.5f);
  ASSERT_GE(m->FindFace(&w, D3DXVECTOR3(3, 3, 3)), 0);
  EXPECT_NEAR(w.position.y, 4, 1e-4);
  ASSERT_GE(m->FindFace(&w, D3DXVECTOR3(3, 1, 3)), 0);
  EXPECT_NEAR(w.position.y, 0, 1e-4);
}

TEST(CollisionWalkerTest, OutsideEveryFaceGivesMinusOneAndKeepsTheWalker) {
  Mesh m(Room());
  CollisionWalker w = Walker(0.5f);
  w.position = D3DXVECTOR3(30, 0, 30);
  EXPECT_EQ(m->FindFace(&w, D3DXVECTOR3(30, 0, 30)), -1);
  EXPECT_EQ(w.face, -1);
  EXPECT_EQ(w.position, D3DXVECTOR3(30, 0, 30));
}

}  // namespace
