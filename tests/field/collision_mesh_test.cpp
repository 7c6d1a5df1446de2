/*
 * Checks how walk meshes are built, queried and released. Many tests describe a shape, turn it
 * into mesh text and load that through Collision_LoadFromMemory; others hand an XMesh straight to
 * SetCollisionFromMesh to reach inputs such as missing materials or too many vertices. Results are
 * read back as outline corners, face numbers, materials and captured log text. The log and the
 * default mesh are global, so the log is reset before a load whose messages matter. The last test
 * compares LocateFace with a plain scan of the faces on random meshes.
 */
#include "field/CollisionMesh.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "engine/FieldMath.h"
#include "foundation/Random.h"

#include "tests/testkit/LogCapture.h"
#include "tests/testkit/WalkMeshWriter.h"

namespace {

using testkit::WalkMeshShape;

// Loads a fixture; the mesh lives until the test's end.
struct LoadedMesh {
  Collision* mesh = nullptr;
  HRESULT hr = E_FAIL;
  std::string log;
  explicit LoadedMesh(const WalkMeshShape& shape) {
    // Cleared first, so that log holds only what this load wrote and a test can demand an empty
    // string.
    testkit::ResetLog();
    const std::string text = testkit::WalkMeshText(shape);
    hr = Collision_LoadFromMemory(&mesh, reinterpret_cast<const uint8_t*>(text.data()), text.size(), "way");
    log = testkit::LogText();
  }
  ~LoadedMesh() { Collision_Release(mesh); }
  Collision* operator->() const { return mesh; }
};

WalkMeshShape Square() { return WalkMeshShape::Grid(1, 1, 10, 0, 0, 0); }

WalkMeshShape RingAroundHole() {
  WalkMeshShape shape;
  for (int r = 0; r <= 3; ++r) {
    for (int c = 0; c <= 3; ++c) shape.AddVertex(c * 10.0f, 0, r * 10.0f);
  }
  auto at = [](int c, int r) { return static_cast<uint32_t>(r * 4 + c); };
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (r == 1 && c == 1) continue;
      // Going along z first and then along x gives an upward normal: (0, 0, 10) × (10, 0, 10) has
      // y = 100. The centre cell is left out, so its four sides stay without a neighbour and form
      // a second outline.
      shape.AddQuad(at(c, r), at(c, r + 1), at(c + 1, r + 1), at(c + 1, r));
    }
  }
  return shape;
}

TEST(CollisionMeshTest, SquareHasOneOutlineOfFourConvexCorners) {
  LoadedMesh m(Square());
  ASSERT_EQ(m.hr, S_OK) << m.log;
  EXPECT_EQ(m.log, "");
  EXPECT_EQ(Collision_Default(), m.mesh);
  ASSERT_EQ(m->faceCount(), 2u);
  EXPECT_EQ(m->faceInfos()[0].normal, D3DXVECTOR3(0, 1, 0));
  // The two faces are each other's neighbour across their shared edge.
  int shared = 0;
  for (uint32_t a : m->adjacency()) shared += a < 2;
  EXPECT_EQ(shared, 2);
  int corners = 0;
  for (const auto& p : m->pointInfos()) {
    EXPECT_GT(p.corner, 0.99f);
    corners += p.corner > 0;
  }
  EXPECT_EQ(corners, 4);
  // Each corner's next corner's previous is itself.
  for (size_t v = 0; v < 4; ++v) EXPECT_EQ(m->pointInfos()[m->pointInfos()[v].next].previous, v);
}

TEST(CollisionMeshTest, HoleGivesFourReflexCorners) {
  LoadedMesh m(RingAroundHole());
  ASSERT_EQ(m.hr, S_OK) << m.log;
  EXPECT_EQ(m.log, "");
  int convex = 0, reflex = 0, straight = 0;
  for (const auto& p : m->pointInfos()) {
    if (p.corner > 0.5f) ++convex;
    else if (p.corner < -0.5f) ++reflex;
    else ++straight;
  }
  // Sixteen vertices: the outer square's 4 corners are convex, the hole's 4 are reflex, and the 2
  // points inside each of the 4 outer sides are straight, 4 + 4 + 8.
  EXPECT_EQ(convex, 4);
  EXPECT_EQ(reflex, 4);
  EXPECT_EQ(straight, 8);
  // The hole's corner at (10, 0, 10): its inward normals face away from the hole.
  const auto& p = m->pointInfos()[5];
  // The sign tells a reflex corner from a convex one. The dot product below is 0 because the two
  // edges meeting here are at a right angle, and so are their normals.
  EXPECT_LT(p.corner, 0);
  EXPECT_NEAR(p.incomingNormal.x * p.outgoingNormal.x + p.incomingNormal.z * p.outgoingNormal.z, 0, 1e-6);
}

TEST(CollisionMeshTest, ClosedMeshHasNoOutline) {
  // A tetrahedron: every edge is shared.
  WalkMeshShape shape;
  shape.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
  // Neighbouring faces run along their common edge in opposite directions, for example 2 to 1 in
  // the first face and 1 to 2 in the third. With no open edge left, corner stays 0 at each point.
  shape.faces = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}};
  LoadedMesh m(shape);
  ASSERT_EQ(m.hr, S_OK) << m.log;
  EXPECT_EQ(m.log, "");
  for (const auto& p : m->pointInfos()) EXPECT_EQ(p.corner, 0);
}

TEST(CollisionMeshTest, PickAndLocateTiesGoToTheEarlierFace) {
  WalkMeshShape shape = Square();
  // The same square again, above: the ray from below meets the lower one first.
  const uint32_t base = static_cast<uint32_t>(shape.vertices.size());
  for (int i = 0; i < 4; ++i) {
    auto v = shape.vertices[i];
    shape.vertices.push_back({v[0], 5, v[2]});
  }
  shape.AddQuad(base, base + 2, base + 3, base + 1);
  LoadedMesh m(shape);
  ASSERT_EQ(m.hr, S_OK);
  D3DXVECTOR3 hit;
  // Straight down on the diagonal both lower faces are at the same distance.
  EXPECT_EQ(m->Pick(&hit, D3DXVECTOR3(5, 3, 5), D3DXVECTOR3(0, -1, 0)), 0);
  EXPECT_EQ(hit, D3DXVECTOR3(5, 0, 5));
  // From height 10 the upper copy is met first, and (2, 7) has z greater than x, which puts it in
  // that copy's first triangle, face 2.
  EXPECT_EQ(m->Pick(nullptr, D3DXVECTOR3(2, 10, 7), D3DXVECTOR3(0, -1, 0)), 2);
  EXPECT_EQ(m->Pick(nullptr, D3DXVECTOR3(20, 10, 7), D3DXVECTOR3(0, -1, 0)), -1);
  EXPECT_EQ(m->LocateFace(D3DXVECTOR3(5, 0, 5)), 0);
  // Height 4 is 1 from the upper copy and 4 from the lower, so the upper wins; on the diagonal
  // faces 2 and 3 tie and the earlier one is given.
  EXPECT_EQ(m->LocateFace(D3DXVECTOR3(5, 4, 5)), 2);
  EXPECT_EQ(m->LocateFace(D3DXVECTOR3(30, 0, 5)), -1);
}

TEST(CollisionMeshTest, BadMeshes) {
  {
    WalkMeshShape shape;
    shape.vertices = {{0, 0, 0}};
    LoadedMesh m(shape);
    EXPECT_TRUE(FAILED(m.hr));
    EXPECT_EQ(m.mesh, nullptr);
  }
  {
    // Without materials: one default material, a warning, and the faces still count.
    testkit::ResetLog();
    Collision mesh;
    XMesh x;
    for (auto p : {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0, 1)}) {
      XMeshVertex v;
      v.position = p;
      x.vertices.push_back(v);
    }
    x.indices = {0, 1, 2};
    ASSERT_EQ(mesh.SetCollisionFromMesh(x, nullptr, 0), S_OK);
    EXPECT_EQ(testkit::LogText(), "Collision: CreateFaceInfo: : warning: no materials, a default material is used.\r\n");
    EXPECT_EQ(mesh.LocateFace(D3DXVECTOR3(0.2f, 0, 0.5f)), 0);
    EXPECT_EQ(mesh.FaceMaterial(0).Diffuse.a, 1.0f);
  }
}

TEST(CollisionMeshTest, AttributeBeyondMaterialsReadsDefaultMaterial) {
  Collision mesh;
  XMesh x;
  for (auto p : {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0, 1)}) {
    XMeshVertex v;
    v.position = p;
    x.vertices.push_back(v);
  }
  x.indices = {0, 1, 2};
  x.attributes = {3};
  D3DXMATERIAL red;
  red.MatD3D.Diffuse = D3DCOLORVALUE{1, 0, 0, 1};
  ASSERT_EQ(mesh.SetCollisionFromMesh(x, &red, 1), S_OK);
  // Green tells the two apart: the given red material has 0, the default 1.
  EXPECT_EQ(mesh.FaceMaterial(0).Diffuse.g, 1.0f);
  // The lists are indexed by attribute, so attribute 3 needs four of them although only one
  // material was given.
  ASSERT_EQ(mesh.walkableFacesByMaterial().size(), 4u);
  EXPECT_EQ(mesh.walkableFacesByMaterial()[3], std::vector<uint16_t>{0});
}

TEST(CollisionMeshTest, MeshNeedingWideIndicesIsRefused) {
  testkit::ResetLog();
  Collision mesh;
  XMesh x;
  // 0x10001 vertices make 0x10000 the last index, one more than the 65535 a 16-bit index can hold.
  // The face uses that vertex.
  x.vertices.resize(0x10001);
  x.indices = {0, 1, 0x10000};
  EXPECT_EQ(mesh.SetCollisionFromMesh(x, nullptr, 0), E_FAIL);
  EXPECT_EQ(testkit::LogText(), "Collision: SetCollisionFromMesh: : too many vertices for 16-bit indices.\r\n");
  EXPECT_EQ(mesh.faceCount(), 0u);
}

TEST(CollisionMeshTest, ReleasingTheDefaultMakesTheLastLiveOneDefault) {
  LoadedMesh a(Square());
  Collision* b = nullptr;
  const std::string text = testkit::WalkMeshText(Square());
  ASSERT_EQ(Collision_LoadFromMemory(&b, reinterpret_cast<const uint8_t*>(text.data()), text.size(), "b"), S_OK);
  EXPECT_EQ(Collision_Default(), b);
  // Acts as a second owner: the first release only lowers the count to 1, the second reaches 0 and
  // hands the default back to a. b must not be used after that.
  b->refCount = 2;
  EXPECT_EQ(Collision_Release(b), 1u);
  EXPECT_EQ(Collision_Release(b), 0u);
  EXPECT_EQ(Collision_Default(), a.mesh);
}

TEST(CollisionMeshTest, GarbageBytesFailCleanly) {
  Collision* mesh = nullptr;
  testkit::ResetLog();
  const std::string text = "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;; }";
  EXPECT_TRUE(FAILED(Collision_LoadFromMemory(&mesh, reinterpret_cast<const uint8_t*>(text.data()), text.size(), "x")));
  EXPECT_EQ(mesh, nullptr);
  EXPECT_EQ(testkit::LogText().rfind("Collision: Collision_Load: : ", 0), 0u) << testkit::LogText();
}

}  // namespace

#include "tests/fuzz/FieldFuzz.h"

namespace {

// The fuzz entry points survive cut and scrambled inputs.
TEST(FieldFuzzEntryTest, TruncatedAndScrambledInputs) {
  const std::string inputs[] = {
      testkit::WalkMeshText(WalkMeshShape::Grid(3, 2, 1, 0, 0, 0)),
      "@material a @trans 1 2 3 @anime 2 0.5 \"unclosed",
      "@title x 1 2 3 4 5 6 7 8 9 10 @camera_axis 1e30 -1e30 @glare 1 2 3 4 5 @shadowmap 1",
  };
  for (const auto& input : inputs) {
    // Cuts at every seventh byte, starting with empty input. There is no result to compare: the
    // test passes if no call crashes.
    for (size_t cut = 0; cut <= input.size(); cut += 7) {
      std::string bytes = input.substr(0, cut);
      const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
      FuzzMaterialText(p, bytes.size());
      FuzzEnvironmentText(p, bytes.size());
      FuzzWalkMesh(p, bytes.size());
      // Scrambles in place without changing the length, so p still points at the same buffer.
      for (char& c : bytes) c = static_cast<char>(c ^ 0x5A);
      FuzzMaterialText(p, bytes.size());
      FuzzWalkMesh(p, bytes.size());
    }
  }
}

}  // namespace

namespace {

// Every walkable face read in order: what the bucketed query must answer.
int ScanEveryFace(const Collision& mesh, const D3DXVECTOR3& p) {
  int answer = -1;
  float best = FLT_MAX;
  for (size_t f = 0; f < mesh.faceCount(); ++f) {
    if (!mesh.IsWalkable(static_cast<int>(f))) continue;
    const auto corner = [&](int c) { return mesh.positions()[mesh.indices()[f * 3 + size_t(c)]]; };
    if (!kestrin::point_in_triangle_xz(p, corner(0), corner(1), corner(2))) continue;
    // Two points give a vertical line, not a segment, so faces above and below p are both found. A
    // plane parallel to it has no intersection and is passed over.
    const D3DXVECTOR3 above(p.x, p.y + 1.0f, p.z);
    D3DXVECTOR3 hit;
    if (!D3DXPlaneIntersectLine(&hit, &mesh.planes()[f], &p, &above)) continue;
    const D3DXVECTOR3 d = hit - p;
    const float distance = D3DXVec3LengthSq(&d);
    // Strictly less, so on a tie the earlier face stays. A distance that overflowed to infinity or
    // became NaN fails the comparison and cannot win.
    if (distance < best) {
      best = distance;
      answer = static_cast<int>(f);
    }
  }
  return answer;
}

}  // namespace

// Random meshes (grids with random heights, stacked floors, loose triangles
// large and small, steep faces, huge coordinates) queried at random points,
// at their corners and on their edges: the same face as reading every face.
TEST(CollisionMeshTest, PointQueriesAnswerAsReadingEveryFace) {
  // A fixed seed, so the same build makes the same meshes on each run and the round number in a
  // failure leads back to its mesh.
  Random gen{21, 34, 55, 89};
  auto real = [&](float lo, float hi) { return lo + (hi - lo) * float(gen.Next() % 100000) / 100000.0f; };
  for (int round = 0; round < 60; ++round) {
    XMesh x;
    auto vertex = [&](float px, float py, float pz) {
      XMeshVertex v;
      v.position = D3DXVECTOR3(px, py, pz);
      x.vertices.push_back(v);
      return uint32_t(x.vertices.size() - 1);
    };
    // Rounds ending in 9 use 3.0e37, where squared lengths overflow a float; those ending in 4 use
    // 0.001; the rest use 1 to 50.
    const float scale = round % 10 == 9 ? 3.0e37f : (round % 5 == 4 ? 1.0e-3f : 1.0f + float(gen.Next() % 50));
    const int cells = 1 + int(gen.Next() % 12), floors = 1 + int(gen.Next() % 3);
    for (int fl = 0; fl < floors; ++fl) {
      const uint32_t base = uint32_t(x.vertices.size());
      // Floors are 2 apart while heights vary by up to 1.5 * scale, so at larger scales the floors
      // can cut through each other.
      for (int r = 0; r <= cells; ++r)
        for (int c = 0; c <= cells; ++c) vertex(c * scale, fl * 2.0f + real(0, 1.5f) * scale, r * scale);
      for (int r = 0; r < cells; ++r)
        for (int c = 0; c < cells; ++c) {
          const uint32_t a = base + uint32_t(r * (cells + 1) + c), b = a + uint32_t(cells + 1);
          x.indices.insert(x.indices.end(), {a, b, b + 1, a, b + 1, a + 1});
        }
    }
    for (int n = int(gen.Next() % 20); n > 0; --n) {
      const float span = real(0.01f, float(cells)) * scale;
      const float cx = real(-1, float(cells) + 1) * scale, cz = real(-1, float(cells) + 1) * scale;
      const uint32_t a = vertex(cx, real(0, 5), cz);
      const uint32_t b = vertex(cx + real(-1, 1) * span, real(0, 5), cz + real(-1, 1) * span);
      const uint32_t c = vertex(cx + real(-1, 1) * span, real(0, 5) * (gen.Next() % 3 ? 1.0f : 100.0f),
                                cz + real(-1, 1) * span);
      x.indices.insert(x.indices.end(), {a, b, c});
    }
    x.attributes.assign(x.indices.size() / 3, 0);
    D3DXMATERIAL white;
    white.MatD3D.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
    Collision mesh;
    ASSERT_EQ(mesh.SetCollisionFromMesh(x, &white, 1), S_OK);

    std::vector<D3DXVECTOR3> points;
    for (int k = 0; k < 300; ++k)
      points.emplace_back(real(-2, float(cells) + 2) * scale, real(-1, 8), real(-2, float(cells) + 2) * scale);
    for (size_t f = 0; f < mesh.faceCount(); f += 1 + gen.Next() % 3) {
      const D3DXVECTOR3 a = mesh.positions()[mesh.indices()[f * 3]], b = mesh.positions()[mesh.indices()[f * 3 + 1]];
      // Corners and edge points can belong to several faces at once, or fall just beside them
      // after rounding, where a bucketed search could easily pick another face than the scan.
      points.push_back(a);
      points.push_back((a + b) * 0.5f);
      points.push_back(a + (b - a) * real(0, 1));
    }
    points.emplace_back(NAN, 0.0f, 1.0f);
    points.emplace_back(INFINITY, 0.0f, -INFINITY);
    for (const D3DXVECTOR3& p : points)
      ASSERT_EQ(mesh.LocateFace(p), ScanEveryFace(mesh, p))
          << "round " << round << " at " << p.x << ", " << p.y << ", " << p.z;
  }
}
