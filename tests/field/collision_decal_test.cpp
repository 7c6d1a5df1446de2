#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "field/CollisionMesh.h"
#include "tests/testkit/WalkMeshWriter.h"

namespace {

using testkit::WalkMeshShape;

class RecordingSink : public DecalSink {
 public:
  struct Call {
    std::vector<DecalVertex> vertices;
    std::vector<uint16_t> indices;
    int triangles;
  };
  void DrawIndexed(const DecalVertex* v, int count, const uint16_t* indices, int triangles) override {
    calls.push_back({{v, v + count}, {indices, indices + triangles * 3}, triangles});
  }
  void Draw(const DecalVertex* v, int triangles) override { calls.push_back({{v, v + 3 * triangles}, {}, triangles}); }
  std::vector<Call> calls;
};

struct Mesh {
  Collision* mesh = nullptr;
  explicit Mesh(const WalkMeshShape& shape) {
    const std::string text = testkit::WalkMeshText(shape);
    EXPECT_EQ(Collision_LoadFromMemory(&mesh, reinterpret_cast<const uint8_t*>(text.data()), text.size(), "d"), S_OK);
  }
  ~Mesh() { Collision_Release(mesh); }
  Collision* operator->() const { return mesh; }
};

const float kScale[2] = {1, 1};

TEST(CollisionDecalTest, LargeFlatFaceGetsOneFanOfSixTriangles) {
  // 3 × 3 cells of 100 units; the body stands inside the middle cell's second face.
  // Only the middle cell reaches it (a face's bounding circle always covers the
  // edge it shares with its partner, so the partner triangle is drawn too).
  Mesh m(WalkMeshShape::Grid(3, 3, 100, 0, 0, 0));
  CollisionWalker w;
  w.radius = 1;
  w.height = 2;
  w.position = D3DXVECTOR3(180, 0, 120);
  RecordingSink sink;
  const int face = m->DrawDecal(sink, &w, 0x80FFFFFFu, kScale, 0, 0.1f);
  EXPECT_EQ(face, 9);
  // Without a face the walker was put on the located face's centroid.
  EXPECT_EQ(w.face, 9);
  sink.calls.clear();
  w.position = D3DXVECTOR3(180, 0, 120);
  m->DrawDecal(sink, &w, 0x80FFFFFFu, kScale, 0, 0.1f);
  ASSERT_EQ(sink.calls.size(), 2u);
  const auto& call = sink.calls[0];
  EXPECT_EQ(call.triangles, 6);
  EXPECT_EQ(call.indices, (std::vector<uint16_t>{6, 0, 1, 6, 1, 2, 6, 2, 3, 6, 3, 4, 6, 4, 5, 6, 5, 0}));
  // The centre sits under the body, raised by the lift, textured at the square's middle.
  EXPECT_NEAR(call.vertices[6].position.x, 180, 1e-4);
  EXPECT_NEAR(call.vertices[6].position.y, 0.1f, 1e-5);
  EXPECT_NEAR(call.vertices[6].u, 0.5f, 1e-5);
  EXPECT_NEAR(call.vertices[6].v, 0.5f, 1e-5);
  EXPECT_EQ(call.vertices[6].color, 0x80FFFFFFu);
  // Far corners are outside the reach: no alpha.
  EXPECT_EQ(call.vertices[0].color >> 24, 0u);
}

TEST(CollisionDecalTest, TransparentFaceIsSkippedButFacesBeyondAreDrawn) {
  WalkMeshShape shape = WalkMeshShape::Grid(3, 1, 1, 0, 0, 0);
  shape.materials = {{1, 1, 1, 1}, {1, 1, 1, 0}};
  shape.faceMaterials[2] = shape.faceMaterials[3] = 1;  // the middle cell
  Mesh m(shape);
  CollisionWalker w;
  w.radius = 1.5f;
  w.height = 2;
  w.position = D3DXVECTOR3(1.5f, 0, 0.5f);
  w.face = 2;
  RecordingSink sink;
  m->DrawDecal(sink, &w, 0xFFFFFFFFu, kScale, 0, 0);
  EXPECT_EQ(sink.calls.size(), 4u);
}

TEST(CollisionDecalTest, ShadedDecalFollowsTheSlope) {
  // A 60° slope and a vertical wall, each one quad.
  WalkMeshShape shape;
  const float h = 10 * std::tan(60 * 3.14159265f / 180);
  const uint32_t a = shape.AddVertex(0, 0, 0), b = shape.AddVertex(0, h, 10), c = shape.AddVertex(10, h, 10),
                 d = shape.AddVertex(10, 0, 0);
  shape.AddQuad(a, b, c, d);
  Mesh m(shape);
  CollisionWalker w;
  w.radius = 3;
  w.height = 2;
  w.position = D3DXVECTOR3(5, h / 2, 5);
  w.face = 0;
  RecordingSink sink;
  m->DrawShadedDecal(sink, &w, 0xFF808080u, kScale, 0, 0);
  ASSERT_FALSE(sink.calls.empty());
  EXPECT_EQ(sink.calls[0].vertices.size(), 3u);
  EXPECT_EQ(sink.calls[0].vertices[0].color, 0x80404040u);
}

TEST(CollisionDecalTest, TurningTheAngleTurnsTheTexture) {
  Mesh m(WalkMeshShape::Grid(3, 3, 100, 0, 0, 0));
  CollisionWalker w;
  w.radius = 10;
  w.height = 2;
  w.position = D3DXVECTOR3(180, 0, 120);
  w.face = 9;
  RecordingSink plain, turned;
  m->DrawDecal(plain, &w, 0xFFFFFFFFu, kScale, 0, 0);
  m->DrawDecal(turned, &w, 0xFFFFFFFFu, kScale, 3.14159265f / 2, 0);
  ASSERT_EQ(plain.calls.size(), 2u);
  ASSERT_EQ(turned.calls.size(), 2u);
  // A point +x of the body: u grows without turning; turned by 90°, v changes instead.
  const auto& p = plain.calls[0].vertices;
  const auto& t = turned.calls[0].vertices;
  for (size_t i = 0; i < p.size(); ++i) {
    const float dx = p[i].position.x - 180, dz = p[i].position.z - 120;
    EXPECT_NEAR(p[i].u - 0.5f, dx / 20, 1e-4);
    EXPECT_NEAR(p[i].v - 0.5f, -dz / 20, 1e-4);
    EXPECT_NEAR(std::fabs(t[i].u - 0.5f), std::fabs(dz / 20), 1e-3);
    EXPECT_NEAR(std::fabs(t[i].v - 0.5f), std::fabs(dx / 20), 1e-3);
  }
}

}  // namespace
