/*
 * Builds a small battle grid in memory, so collision code can run without game files. Build turns
 * text rows into table bytes, installs them with a matching ground, and initializes a collision
 * object over an empty unit list; Add then puts units on it. Build has to come first, because Add
 * uses the list and the collision it creates. The table and the ground source are installed
 * program-wide, so the fixture takes them out again after each test.
 */
#pragma once
// A battle grid built in code: "btlMap" rows, a heightfield standing in for
// the field's walk mesh, and units that say what the grid reads of them.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battle/system/collision.h"
#include "battle/system/ground.h"
#include "battle/system/map_table.h"
#include "tests/testkit/BtlMapWriter.h"

namespace battle_test {

using kestrin::battle::grid_2;

/// A walk mesh of width x height cells from the world origin, whose ground
/// is given per world point (nothing: off the mesh).
class HeightfieldGround : public kestrin::battle::ground_source_t {
 public:
  int32_t width = 0;
  int32_t height = 0;
  // Set to false to make the mesh load fail; the name asked for is still noted in the list.
  bool loads = true;
  // Left empty, the ground is flat at height 0 everywhere, with no edge.
  std::function<std::optional<float>(float x, float z)> ground;
  std::vector<std::string> loaded;

  std::optional<kestrin::field::walk_bounds_t> load_walk_mesh(const std::string& name) override {
    loaded.push_back(name);
    if (!loads) return std::nullopt;
    kestrin::field::walk_bounds_t b;
    // A cell is 5 units wide, so a mesh of 10 x 4 cells reaches x = 50 and z = 20. The other
    // bounds keep their defaults.
    b.max[0] = 5.0f * static_cast<float>(width);
    b.max[2] = 5.0f * static_cast<float>(height);
    return b;
  }
  kestrin::battle::ground_point_t ground_point(const D3DXVECTOR3& p) override {
    std::optional<float> h = ground ? ground(p.x, p.z) : std::optional<float>(0.0f);
    // Off the mesh the point comes back unchanged and marked as not found; otherwise only its y is
    // replaced by the ground height.
    if (!h) return {p, false};
    return {{p.x, *h, p.z}, true};
  }
};

/// Per-cell heights on a ground source: heights[y][x] of the grid cell the point falls in.
inline std::function<std::optional<float>(float, float)> CellHeights(std::vector<std::vector<float>> heights) {
  // The heights are captured by value, because the returned function outlives the argument.
  return [heights](float x, float z) -> std::optional<float> {
    grid_2 c = kestrin::battle::cell_of(kestrin::battle::grid_position_t(D3DXVECTOR3{x, 0, z}));
    // The signs are tested before the casts to unsigned, and x is checked against its own row, so
    // rows may differ in length. A cell outside the table counts as off the mesh.
    if (c.y < 0 || c.y >= static_cast<int32_t>(heights.size()) || c.x < 0 ||
        c.x >= static_cast<int32_t>(heights[static_cast<size_t>(c.y)].size()))
      return std::nullopt;
    return heights[static_cast<size_t>(c.y)][static_cast<size_t>(c.x)];
  };
}

// A unit whose answers are plain fields the test can change at any time. Such a change does not
// advance the collision's units stamp by itself.
class FakeUnit : public kestrin::battle::grid_unit_t {
 public:
  grid_2 at{0, 0};
  int32_t team = 0;
  uint16_t ground = 0, water = 0, jumpValue = 0;
  uint32_t flags = 0;
  float lifeValue = 10;
  bool stays = false, fainted = false;

  grid_2 cell() const override { return at; }
  int32_t group() const override { return team; }
  uint16_t ground_move() const override { return ground; }
  uint16_t water_move() const override { return water; }
  uint16_t jump() const override { return jumpValue; }
  uint32_t record_flags() const override { return flags; }
  float life() const override { return lifeValue; }
  bool stays_when_fainted() const override { return stays; }
  bool is_fainted() const override { return fainted; }
};

// Jump, flags, life and the faint settings keep their defaults; a test sets them on the returned
// unit.
inline std::shared_ptr<FakeUnit> MakeUnit(grid_2 at, int32_t team, uint16_t ground, uint16_t water) {
  auto u = std::make_shared<FakeUnit>();
  u->at = at;
  u->team = team;
  u->ground = ground;
  u->water = water;
  return u;
}

class FakeUnits : public kestrin::battle::grid_unit_table_t {
 public:
  std::vector<std::shared_ptr<FakeUnit>> units;
  void for_each(const std::function<void(const std::shared_ptr<kestrin::battle::grid_unit_t>&)>& visit) const override {
    // Units are visited in the order they were added, fainted ones included.
    for (const auto& u : units) visit(u);
  }
};

/// Installs a table and a ground for one test and puts the defaults back after.
class GridTest : public ::testing::Test {
 protected:
  void TearDown() override {
    kestrin::battle::set_ground_source(nullptr);
    kestrin::battle::reset_btl_map_table(std::nullopt);
  }

  void UseTable(const std::vector<testkit::BtlMapRecord>& records) {
    // The bytes are held in a member because the span below only views them; a local buffer would
    // be gone once this returns.
    bytes_ = testkit::MakeBtlMap(records);
    kestrin::battle::reset_btl_map_table(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size()));
  }

  /// A flat or per-cell-height grid from rows ('x', 'f', ' ', 'w', '#'), map 1 stage 1.
  void Build(const std::vector<std::string>& rows, std::vector<std::vector<float>> heights = {},
             std::vector<testkit::BtlMapRecord> extra = {}) {
    // The map block comes first, then its grid rows, then any extra records.
    std::vector<testkit::BtlMapRecord> records{testkit::MapBlock(1, "m01")};
    for (const std::string& r : rows) records.push_back(testkit::GridRow(r));
    records.insert(records.end(), extra.begin(), extra.end());
    UseTable(records);
    ground = std::make_shared<HeightfieldGround>();
    ground->width = static_cast<int32_t>(rows.empty() ? 0 : rows[0].size());
    ground->height = static_cast<int32_t>(rows.size());
    // Without heights every cell lies at 0, as many per row as the first row has characters.
    if (heights.empty()) heights.assign(rows.size(), std::vector<float>(rows.empty() ? 0 : rows[0].size(), 0.0f));
    ground->ground = CellHeights(std::move(heights));
    // The ground must be installed before the collision is initialized below.
    kestrin::battle::set_ground_source(ground);
    units = std::make_shared<FakeUnits>();
    collision = std::make_unique<kestrin::battle::collision_t>(units);
    // A failure here leaves only Build, not the test that called it.
    ASSERT_TRUE(collision->initialize(kestrin::battle::collision_t::initialize_t("m01", 1, 1)));
  }

  std::shared_ptr<FakeUnit> Add(grid_2 at, int32_t team, uint16_t g, uint16_t w) {
    auto u = MakeUnit(at, team, g, w);
    units->units.push_back(u);
    // The list is shared with the collision and grows without its knowledge, so the stamp is
    // advanced after each addition.
    collision->advance_units_stamp();
    return u;
  }

  std::shared_ptr<HeightfieldGround> ground;
  std::shared_ptr<FakeUnits> units;
  std::unique_ptr<kestrin::battle::collision_t> collision;

 private:
  std::string bytes_;
};

}  // namespace battle_test
