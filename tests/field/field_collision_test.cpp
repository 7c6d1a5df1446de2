#include "field/FieldCollision.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "tests/testkit/LogCapture.h"
#include "tests/testkit/WalkMeshWriter.h"

namespace {

using namespace kestrin::field;
using testkit::WalkMeshShape;

// Grid coordinates → world point, the way back of world_to_grid.
D3DXVECTOR3 grid_to_world(float gx, float gy, float y) {
  return D3DXVECTOR3(gx * cell_width + grid_origin.x, y, (grid_height - gy) * cell_depth + grid_origin.z);
}

// Loads fixtures from memory instead of the map folder.
class FixtureCollision : public collision_t {
 public:
  std::string text;
  bool throws = false;
  std::string requested;

 protected:
  HRESULT load_mesh(Collision** out, const char* fileName) override {
    requested = fileName;
    if (throws) throw std::runtime_error("broken");
    return Collision_LoadFromMemory(out, reinterpret_cast<const uint8_t*>(text.data()), text.size(), fileName);
  }
};

bool Load(FixtureCollision& c, const WalkMeshShape& shape, D3DXVECTOR3 offset = {0, 0, 0}) {
  c.text = testkit::WalkMeshText(shape);
  collision_t::initialize_t args;
  args.map_name = "m01";
  args.offset = offset;
  return c.load(args);
}

class FieldCollisionTest : public testing::Test {
 protected:
  void SetUp() override { reset_grid(); }
  void TearDown() override { reset_grid(); }
};

TEST_F(FieldCollisionTest, GridFromBox) {
  derive_grid(D3DXVECTOR3(-12.4f, 3, -2.4f), D3DXVECTOR3(37.6f, 1, 2.6f), D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(grid_width, 10);
  EXPECT_EQ(grid_height, 1);
  EXPECT_FLOAT_EQ(grid_origin.x, -9);
  EXPECT_FLOAT_EQ(grid_origin.y, 3);
  EXPECT_FLOAT_EQ(grid_origin.z, 3);
  // Rows count from the far z edge; negative cells are outside.
  float gx, gy;
  world_to_grid(D3DXVECTOR3(-9, 0, 7.9f), &gx, &gy);
  EXPECT_TRUE(in_grid(gx, gy));
  EXPECT_FALSE(in_grid(-0.5f, 0.5f));
  EXPECT_FALSE(in_grid(0.5f, 1.0f));
  EXPECT_EQ(grid_to_world(0, 1, 0), D3DXVECTOR3(-9, 0, 3));
}

TEST_F(FieldCollisionTest, HugeCoordinatesAndBoxesStayDefined) {
  derive_grid(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(37.6f, 1, 2.6f), D3DXVECTOR3(0, 0, 0));
  struct Case {
    float gx, gy;
  } outside[] = {{FLT_MAX, 0.5f}, {-FLT_MAX, 0.5f}, {0.5f, FLT_MAX}, {0.5f, -FLT_MAX}, {1e20f, -1e20f}};
  for (const Case& c : outside) EXPECT_FALSE(in_grid(c.gx, c.gy)) << c.gx << " " << c.gy;
  EXPECT_TRUE(in_grid(0.5f, 0.5f));
  // A box wider than any cell count gives the largest count, not a wrapped one.
  derive_grid(D3DXVECTOR3(-FLT_MAX, 0, 0), D3DXVECTOR3(FLT_MAX, 0, 1), D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(grid_width, INT32_MAX);
  derive_grid(D3DXVECTOR3(NAN, 0, 0), D3DXVECTOR3(NAN, 0, 1), D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(grid_width, 0);
}

TEST_F(FieldCollisionTest, LoadSetsGridAndCurrent) {
  FixtureCollision c;
  EXPECT_EQ(current_collision, &c);
  ASSERT_TRUE(Load(c, WalkMeshShape::Grid(4, 2, 5, 0, 0, 0)));
  EXPECT_EQ(c.path(), "map\\m01way");
  // The map's own name reaches the file, not the kind's pattern.
  EXPECT_NE(c.requested.find("m01way.x"), std::string::npos) << c.requested;
  EXPECT_EQ(c.requested.find('%'), std::string::npos) << c.requested;
  EXPECT_EQ(grid_width, 4);
  EXPECT_EQ(grid_height, 2);
  const auto g = ground_point(D3DXVECTOR3(7, 50, 3));
  EXPECT_EQ(g.hit, 1);
  EXPECT_NEAR(g.point.x, 7, 1e-5);
  EXPECT_NEAR(g.point.y, 0, 1e-5);
  EXPECT_NEAR(g.point.z, 3, 1e-5);
  // Outside the grid: no ground.
  EXPECT_EQ(ground_point(D3DXVECTOR3(-3, 0, 3)).hit, 0);
}

TEST_F(FieldCollisionTest, FailedLoadsKeepEverything) {
  FixtureCollision c;
  ASSERT_TRUE(Load(c, WalkMeshShape::Grid(4, 2, 5, 0, 0, 0)));
  Collision* mesh = c.mesh();
  testkit::ResetLog();
  c.text = "not a mesh";
  collision_t::initialize_t args;
  args.map_name = "bad";
  EXPECT_FALSE(c.load(args));
  EXPECT_NE(testkit::LogText().find("error: way loading failure \"map\\badway\"\r\n"), std::string::npos);
  c.throws = true;
  testkit::ResetLog();
  EXPECT_FALSE(c.load(args));
  EXPECT_EQ(testkit::LogText(), "error: way loading failure \"map\\badway\" broken\r\n");
  EXPECT_EQ(c.mesh(), mesh);
  EXPECT_EQ(grid_width, 4);
}

// A mesh whose box cannot be computed (a position not finite).
class NanCollision : public collision_t {
 protected:
  HRESULT load_mesh(Collision** out, const char*) override {
    XMesh x;
    for (float v : {0.0f, 1.0f, std::numeric_limits<float>::infinity()}) {
      XMeshVertex vertex;
      vertex.position = D3DXVECTOR3(v, 0, v);
      x.vertices.push_back(vertex);
    }
    x.indices = {0, 1, 2};
    auto* mesh = new Collision();
    mesh->SetCollisionFromMesh(x, nullptr, 0);
    *out = mesh;
    return S_OK;
  }
};

TEST_F(FieldCollisionTest, MeshWithoutBoxFailsBeforeReplacingAnything) {
  FixtureCollision good;
  ASSERT_TRUE(Load(good, WalkMeshShape::Grid(4, 2, 5, 0, 0, 0)));
  NanCollision c;
  testkit::ResetLog();
  collision_t::initialize_t args;
  args.map_name = "nan";
  EXPECT_FALSE(c.load(args));
  EXPECT_NE(testkit::LogText().find("error: way loading failure \"map\\nanway\" no bounding box.\r\n"),
            std::string::npos);
  EXPECT_EQ(c.mesh(), nullptr);
  EXPECT_EQ(grid_width, 4);
  EXPECT_EQ(grid_height, 2);
}

TEST_F(FieldCollisionTest, WalkPassesFacingDownFaces) {
  WalkMeshShape shape = WalkMeshShape::Grid(2, 2, 5, 0, 0, 0);
  // A ceiling over the floor, facing down.
  const uint32_t a = shape.AddVertex(0, 10, 0), b = shape.AddVertex(0, 10, 10), cc = shape.AddVertex(10, 10, 10),
                 d = shape.AddVertex(10, 10, 0);
  shape.AddQuad(a, d, cc, b);
  FixtureCollision c;
  ASSERT_TRUE(Load(c, shape));
  face_flags_t first;
  D3DXVECTOR3 at;
  ASSERT_NE(ray_query(c.mesh(), &first, &at, D3DXVECTOR3(3, 100, 3), D3DXVECTOR3(0, -1, 0)), -1);
  EXPECT_EQ(first.facing_down, 1);
  EXPECT_FLOAT_EQ(at.y, 10);
  const auto walk = ray_walk(c.mesh(), D3DXVECTOR3(3, 100, 3), D3DXVECTOR3(0, -1, 0));
  EXPECT_EQ(walk.flags.walkable, 1);
  EXPECT_FLOAT_EQ(walk.point.y, 0);
}

// Every face a ray meets on its way down, five at most: each ceiling it passes, then the floor.
TEST_F(FieldCollisionTest, RayHitsListsTheFacesOnTheWayFiveAtMost) {
  struct Case {
    int ceilings;
    std::vector<float> heights;
  };
  const Case cases[] = {
      {0, {0}},
      {1, {10, 0}},
      {4, {40, 30, 20, 10, 0}},
      {5, {50, 40, 30, 20, 10}},  // the floor would be a sixth
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ceilings);
    WalkMeshShape shape = WalkMeshShape::Grid(2, 2, 5, 0, 0, 0);
    for (int k = 1; k <= c.ceilings; ++k) {
      const float y = 10.0f * float(k);
      const uint32_t a = shape.AddVertex(0, y, 0), b = shape.AddVertex(0, y, 10), cc = shape.AddVertex(10, y, 10),
                     d = shape.AddVertex(10, y, 0);
      shape.AddQuad(a, d, cc, b);
    }
    FixtureCollision collision;
    ASSERT_TRUE(Load(collision, shape));
    const auto hits = ray_hits(collision.mesh(), D3DXVECTOR3(3, 100, 3), D3DXVECTOR3(0, -1, 0));
    ASSERT_EQ(hits.size(), c.heights.size());
    for (size_t i = 0; i < hits.size(); ++i) {
      const bool floor = c.heights[i] == 0;
      EXPECT_FLOAT_EQ(hits[i].point.y, c.heights[i]) << i;
      EXPECT_EQ(hits[i].flags.facing_down, floor ? 0 : 1) << i;
      EXPECT_EQ(hits[i].flags.walkable, floor ? 1 : 0) << i;
    }
  }
}

// A face is ground by its slope: up to the steep limit a pick stands on it; a steeper face (or one facing
// down) is passed, and the walk goes on to the floor below it.
TEST_F(FieldCollisionTest, APickStandsOnlyOnFacesBelowTheSteepLimit) {
  struct Case {
    const char* name;
    float degrees;  // the face's tilt from level
    bool steep;
    bool walkable;
  };
  const Case cases[] = {
      {"level", 0.0f, false, true},
      {"a slope of 60 degrees", 60.0f, false, true},
      {"a slope just under the limit", 69.0f, false, true},
      {"a slope just over the limit", 71.0f, true, false},
      {"a slope of 85 degrees", 85.0f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The face rises along x over a floor of the same size well below it.
    WalkMeshShape shape;
    const float rise = 10.0f * std::tan(c.degrees * 0.017453292f);
    shape.AddQuad(shape.AddVertex(0, 0, 0), shape.AddVertex(0, 0, 10), shape.AddVertex(10, rise, 10),
                  shape.AddVertex(10, rise, 0));
    shape.AddQuad(shape.AddVertex(0, -50, 0), shape.AddVertex(0, -50, 10), shape.AddVertex(10, -50, 10),
                  shape.AddVertex(10, -50, 0));
    FixtureCollision collision;
    ASSERT_TRUE(Load(collision, shape));
    const D3DXVECTOR3 above(3, 200, 3), down(0, -1, 0);
    face_flags_t first;
    D3DXVECTOR3 at;
    ASSERT_NE(ray_query(collision.mesh(), &first, &at, above, down), -1);
    EXPECT_EQ(first.steep, c.steep);
    EXPECT_EQ(first.walkable, c.walkable);
    EXPECT_EQ(first.facing_down, 0);
    const ray_result_t walk = ray_walk(collision.mesh(), above, down);
    EXPECT_EQ(walk.flags.walkable, 1);
    EXPECT_NEAR(walk.point.y, c.walkable ? at.y : -50.0f, 1e-3f);
  }
}

TEST_F(FieldCollisionTest, GapGetsMeanOfOffsetDropsAndTheCacheKeepsSixteen) {
  // Two floors at heights 0 and 2 with a gap narrower than the offset drops.
  WalkMeshShape shape;
  auto quad = [&](float x0, float x1, float y) {
    const uint32_t a = shape.AddVertex(x0, y, 0), b = shape.AddVertex(x0, y, 10), c = shape.AddVertex(x1, y, 10),
                   d = shape.AddVertex(x1, y, 0);
    shape.AddQuad(a, b, c, d);
  };
  quad(0, 9.98f, 0);
  quad(10.02f, 20, 2);
  FixtureCollision c;
  ASSERT_TRUE(Load(c, shape));
  const auto g = ground_point(D3DXVECTOR3(10, 0, 5));
  EXPECT_EQ(g.hit, 1);
  EXPECT_NEAR(g.point.y, 1, 1e-3);
  ASSERT_EQ(c.ground_cache().size(), 1u);
  for (int i = 1; i <= 16; ++i) ground_point(D3DXVECTOR3(10, 0, 5 + i * 0.1f));
  EXPECT_EQ(c.ground_cache().size(), 16u);
  EXPECT_EQ(c.ground_cache().back().key_z, 5.1f);
  // A cached key moves to the front.
  ground_point(D3DXVECTOR3(10, 0, 5.3f));
  EXPECT_EQ(c.ground_cache().front().key_z, 5.3f);
  // A new mesh clears the cache.
  ASSERT_TRUE(Load(c, WalkMeshShape::Grid(4, 2, 5, 0, 0, 0)));
  EXPECT_TRUE(c.ground_cache().empty());
}

TEST_F(FieldCollisionTest, NoCollisionObjectAnswersZero) {
  const auto g = ground_point(D3DXVECTOR3(1, 5, 2));
  EXPECT_EQ(g.hit, 0);
  EXPECT_EQ(g.point, D3DXVECTOR3(1, 0, 2));
}

TEST_F(FieldCollisionTest, HorizontalPlaneIsOnePlaneFollowingTheHeight) {
  // One plane object, rebuilt whenever the height differs from the kept one.
  const D3DXPLANE* p = horizontal_plane(3.5f);
  for (float height : {3.5f, -2.0f, -2.0f, 3.5f, 0.0f}) {
    EXPECT_EQ(horizontal_plane(height), p);
    EXPECT_FLOAT_EQ(p->a, 0);
    EXPECT_FLOAT_EQ(p->b, -1);
    EXPECT_FLOAT_EQ(p->c, 0);
    EXPECT_FLOAT_EQ(p->d, height) << "at height " << height;
  }
}

}  // namespace
