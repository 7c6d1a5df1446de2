/*
 * Checks that the battle grid takes its heights from a field walk mesh, and that a failed mesh
 * load leaves the earlier mesh in use. The fixture puts a small map named m01 into the battle map
 * table, and the tests install a ground source whose factory hands out collision objects fed from
 * texts in memory. Initializing the battle collision makes the source load its next text; the
 * tests then read the grid cells, the source and the current field collision. The ground source
 * and the map table are global, so the fixture puts both back after each test.
 */
#include "battle/system/field_ground.h"

#include <gtest/gtest.h>

#include "battle/system/collision.h"
#include "battle/system/map_table.h"
#include "battle/system/queries.h"
#include "tests/testkit/BtlMapWriter.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/WalkMeshWriter.h"

namespace {

namespace kb = kestrin::battle;
using testkit::WalkMeshShape;

// A field collision object that reads its mesh from memory instead of the map folder.
class MemoryCollision : public kestrin::field::collision_t {
 public:
  explicit MemoryCollision(std::string t) : text(std::move(t)) {}
  std::string text;
  std::string requested;

 protected:
  // An empty text acts as a mesh that cannot be read: E_FAIL comes back and out is left unwritten.
  HRESULT load_mesh(Collision** out, const char* fileName) override {
    requested = fileName;
    if (text.empty()) return E_FAIL;
    return Collision_LoadFromMemory(out, reinterpret_cast<const uint8_t*>(text.data()), text.size(), fileName);
  }
};

class FieldGround : public testing::Test {
 protected:
  void SetUp() override {
    bytes_ = testkit::MakeBtlMap({testkit::MapBlock(1, "m01"), testkit::GridRow("  x "), testkit::GridRow("  w ")});
    kb::reset_btl_map_table(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size()));
  }
  void TearDown() override {
    kb::set_ground_source(nullptr);
    kb::reset_btl_map_table(std::nullopt);
  }

  /// A source whose next meshes are the given texts, one per load.
  std::shared_ptr<kb::field_ground_source_t> Source(std::vector<std::string> texts) {
    // The lambda is not mutable, so it could not erase from a vector it held by value; through the
    // shared pointer it can.
    auto queue = std::make_shared<std::vector<std::string>>(std::move(texts));
    return std::make_shared<kb::field_ground_source_t>([queue] {
      // Once the queue has run out, t stays empty and that load fails.
      std::string t;
      if (!queue->empty()) {
        t = queue->front();
        queue->erase(queue->begin());
      }
      return std::make_unique<MemoryCollision>(t);
    });
  }

 private:
  std::string bytes_;
};

TEST_F(FieldGround, TheGridStandsOnTheFieldsWalkMesh) {
  // Four by two cells of walk mesh at height 3.
  WalkMeshShape shape = WalkMeshShape::Grid(4, 2, 5, 0, 0, 3);
  auto source = Source({testkit::WalkMeshText(shape)});
  kb::set_ground_source(source);
  kb::collision_t collision;
  ASSERT_TRUE(collision.initialize(kb::collision_t::initialize_t("m01", 1, 1)));
  EXPECT_EQ(kestrin::field::current_collision, source->collision());

  const auto& grid = kestrin::field::battle_grid();
  EXPECT_EQ(grid.width, 4);
  EXPECT_EQ(grid.height, 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      const kb::grid_cell_t& c = collision.cell({x, y});
      EXPECT_FLOAT_EQ(c.height, 3.0f) << x << "," << y;
      EXPECT_FLOAT_EQ(c.edge[1], 3.0f) << x << "," << y;
    }
  // Column 2 is the marked one in both map rows: x closes cell (2, 0), w makes (2, 1) water, and a
  // blank is plain ground.
  EXPECT_EQ(collision.cell_kind({2, 0}), kb::cell_kind::closed);
  EXPECT_EQ(collision.cell_kind({2, 1}), kb::cell_kind::water);
  EXPECT_EQ(collision.cell_kind({0, 0}), kb::cell_kind::ground);
  // A point off the mesh finds no ground.
  EXPECT_FALSE(source->ground_point(D3DXVECTOR3(-50, 0, -50)).hit);
  // The ray toward a point walks the same mesh.
  const kb::ray_hit_t down = kb::ray_to(D3DXVECTOR3(5, 10, 5), D3DXVECTOR3(5, 0, 5));
  EXPECT_TRUE(down.hit);
  EXPECT_NEAR(down.point.y, 3.0f, 1e-4f);
  EXPECT_FALSE(kb::ray_to(D3DXVECTOR3(-50, 10, -50), D3DXVECTOR3(-50, 0, -50)).hit);
}

TEST_F(FieldGround, AFailedLoadLogsAndKeepsTheMeshBefore) {
  auto source = Source({testkit::WalkMeshText(WalkMeshShape::Grid(2, 2, 5, 0, 0, 1)), ""});
  kb::set_ground_source(source);
  kb::collision_t collision;
  ASSERT_TRUE(collision.initialize(kb::collision_t::initialize_t("m01", 1, 1)));
  kestrin::field::collision_t* first = source->collision();

  // Cleared after the good load, so the search below sees only what the second initialize logs.
  testkit::ResetLog();
  EXPECT_FALSE(collision.initialize(kb::collision_t::initialize_t("m01", 1, 1)));
  EXPECT_NE(testkit::LogText().find("error: way loading failure"), std::string::npos) << testkit::LogText();
  EXPECT_EQ(source->collision(), first);
  EXPECT_EQ(kestrin::field::current_collision, first);
  EXPECT_FLOAT_EQ(collision.cell({1, 1}).height, 1.0f);
  EXPECT_TRUE(source->ground_point(D3DXVECTOR3(5, 0, 5)).hit);
}

}  // namespace
