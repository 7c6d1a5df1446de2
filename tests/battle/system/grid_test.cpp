/*
 * Checks how world positions become grid cells, how the battle grid is sized from a walk mesh, and
 * how table rows and ground heights fill its cells. The plain tests set positions and bounds by
 * hand, while the GridLoad tests start from Build and often swap in other rows or ground before
 * calling initialize again. Placement values are read when an initialize_t is built; cells and
 * blocked steps follow with initialize. The grid behind battle_grid() is shared state, so a test
 * sizes it before reading it.
 */
#include "battle/system/grid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/battle/system/GridFixture.h"
#include "tests/testkit/LogCapture.h"

namespace {

using namespace battle_test;
using namespace kestrin::battle;
using testkit::BlockedStep;
using testkit::ExtensionRow;
using testkit::GridRow;
using testkit::MapBlock;
using testkit::OriginRow;
using testkit::StageBlock;

TEST(Grid2, OrdersByRowThenColumnAsUnsigned) {
  EXPECT_LT(grid_2(5, 0), grid_2(0, 1));
  EXPECT_LT(grid_2(1, 1), grid_2(2, 1));
  EXPECT_LT(grid_2(3, 1), grid_2(-1, 1));  // -1 is 0xffffffff
  EXPECT_FALSE(grid_2(2, 2) < grid_2(2, 2));
}

// Positions go down to the next lower cell, so -0.5 gives -1 where a plain cast would give 0. A
// fraction very close to the next integer is lost in the float arithmetic first, which is why
// 0.999 lands in cell 1.
TEST(Grid2, CellOfAPositionRoundsInSinglePrecision) {
  struct Case {
    float gx, gy;
    grid_2 cell;
  } cases[] = {
      {-0.5f, 2.25f, {-1, 2}},
      {0.999f, 0.0f, {1, 0}},  // 65535.999 rounds up to 65536 in a float
      {3.5f, 0.5f, {3, 0}},
      {-1.0f, -2.0f, {-1, -2}},
  };
  for (const Case& c : cases) {
    grid_position_t p;
    p.gx = c.gx;
    p.gy = c.gy;
    EXPECT_EQ(grid_2(p), c.cell) << c.gx << "," << c.gy;
  }
  // The coordinates are converted separately: a NaN x gives no_cell_x, while a y beyond the
  // int32_t range stops at INT32_MAX.
  grid_position_t bad;
  bad.gx = std::nanf("");
  bad.gy = 1e30f;
  grid_2 c(bad);
  EXPECT_EQ(c.x, kestrin::field::no_cell_x);  // no cell rather than an undefined conversion
  EXPECT_EQ(c.y, INT32_MAX);
}

TEST(BattleGrid, SizedFromTheWalkMeshRoundedToCellEdges) {
  kestrin::field::walk_bounds_t b;
  b.min[0] = -7.4f;  // n = trunc(9.9 / 5) = 1 -> -1
  b.min[1] = -3.0f;
  b.min[2] = 2.4f;  // trunc(4.9 / 5) = 0
  b.max[0] = 12.6f;  // trunc(15.1 / 5) = 3
  b.max[2] = 22.5f;  // trunc(25 / 5) = 5
  const float offset[3] = {0.5f, 1.0f, -1.0f};
  // The sides are 3 - (-1) = 4 cells along x and 5 - 0 = 5 along z. The origin is the lower edge
  // plus the offset, -1 * 5 + 0.5 = -4.5 for x. Height is not rounded to cells: -3 + 1 = -2.
  kestrin::field::size_battle_grid(b, offset);
  const auto& g = kestrin::field::battle_grid();
  EXPECT_EQ(g.width, 4);
  EXPECT_EQ(g.height, 5);
  EXPECT_FLOAT_EQ(g.origin[0], -4.5f);
  EXPECT_FLOAT_EQ(g.origin[1], -2.0f);
  EXPECT_FLOAT_EQ(g.origin[2], -1.0f);

  // Grid y runs against world z.
  grid_position_t p;
  p.gx = 1.5f;
  p.gy = 0.5f;
  p.height = 7;
  // With five rows, gy 0.5 becomes z = 4.5 * 5 - 1 = 21.5, so row 0 lies at the high z end. The
  // height becomes world y as it is, without the grid origin's -2.
  D3DXVECTOR3 w = p.to_world();
  EXPECT_FLOAT_EQ(w.x, 1.5f * 5 - 4.5f);
  EXPECT_FLOAT_EQ(w.y, 7);
  EXPECT_FLOAT_EQ(w.z, (5 - 0.5f) * 5 - 1.0f);
  grid_position_t back(w);
  EXPECT_FLOAT_EQ(back.gx, 1.5f);
  EXPECT_FLOAT_EQ(back.gy, 0.5f);
  EXPECT_EQ(back.cached_gx, grid_position_t::not_read);
}


TEST(BattleGrid, AnAbsurdBoxKeepsEachSideWithinTheLimit) {
  kestrin::field::walk_bounds_t b;
  b.min[0] = -3e38f;  // both ends at the conversion's limit: their difference overflows 32 bits
  b.max[0] = 3e38f;
  b.max[2] = std::nanf("");
  const float offset[3] = {0, 0, 0};
  kestrin::field::size_battle_grid(b, offset);
  EXPECT_EQ(kestrin::field::battle_grid().width, kestrin::field::max_battle_grid_side);
  EXPECT_EQ(kestrin::field::battle_grid().height, kestrin::field::max_battle_grid_side);
  b.min[0] = 50;  // inverted
  b.max[0] = 0;
  b.max[2] = 10;
  // The x edges are 10 and 0, and the difference of -10 is held at 0. For z, trunc(12.5 / 5) gives
  // 2.
  kestrin::field::size_battle_grid(b, offset);
  EXPECT_EQ(kestrin::field::battle_grid().width, 0);
  EXPECT_EQ(kestrin::field::battle_grid().height, 2);
}

class GridLoad : public GridTest {};

TEST_F(GridLoad, ReadsKindsHeightsAndEdgesOverTheGround) {
  // A slope: ground = world x / 10 + world z / 100, off the mesh left of x = 5.
  Build({"x fw#", "     "});
  ground->ground = [](float x, float z) -> std::optional<float> {
    if (x < 5.0f) return std::nullopt;
    return x / 10.0f + z / 100.0f;
  };
  ASSERT_TRUE(collision->initialize(collision_t::initialize_t("m01", 1, 1)));

  std::vector<int32_t> kinds;
  // The cells come row by row, so the first five values belong to the first string. The sixth
  // comes from a space like its neighbours, yet it is 0 instead of 2 because missing ground
  // overrides the row's character.
  for (const auto& c : collision->cells()) kinds.push_back(c.kind);
  // Column 0 has no ground under its centre: closed, heights 0.
  EXPECT_EQ(kinds, (std::vector<int32_t>{0, 2, 1, 3, 4, 0, 2, 2, 2, 2}));
  const grid_cell_t& c = collision->cell({1, 0});
  // Centre (1.5, 0.5) -> world (7.5, 7.5).
  EXPECT_FLOAT_EQ(c.height, 0.75f + 0.075f);
  // Edge heights are sampled 0.49 of a cell from the centre, just inside the cell. For edge[0]
  // that is y 0.99, so z is 1.01 * 5 = 5.05 and the height 0.75 + 0.0505.
  EXPECT_NEAR(c.edge[0], 0.75f + (2 - 0.99f) * 5 / 100.0f, 1e-5);  // toward +y: world z falls
  EXPECT_NEAR(c.edge[1], (1.99f * 5) / 10.0f + 0.075f, 1e-5);      // toward +x
  EXPECT_NEAR(c.edge[2], 0.75f + (2 - 0.01f) * 5 / 100.0f, 1e-5);
  EXPECT_NEAR(c.edge[3], (1.01f * 5) / 10.0f + 0.075f, 1e-5);
  EXPECT_EQ(collision->cell({0, 1}).height, 0.0f);

  EXPECT_EQ(ground->loaded.back(), "m01");
}

TEST_F(GridLoad, AHugeExtensionRowGivesABoundedGrid) {
  Build({"  "}, {}, {ExtensionRow(1e6f, 1e6f)});
  EXPECT_EQ(kestrin::field::battle_grid().width, kestrin::field::max_battle_grid_side);
  EXPECT_EQ(kestrin::field::battle_grid().height, kestrin::field::max_battle_grid_side);
  EXPECT_EQ(collision->cells().size(),
            size_t(kestrin::field::max_battle_grid_side) * size_t(kestrin::field::max_battle_grid_side));
}

TEST_F(GridLoad, WarnsAboutShortMissingAndUnknownRows) {
  testkit::ResetLog();
  Build({"x?x"}, {}, {});
  // Redo on a 5 x 4 mesh with rows "abc"-style damage, stage 7 map 3.
  UseTable({MapBlock(3, "m03"), GridRow("xxx"), GridRow("x?x  "), GridRow(" ")});
  ground->width = 5;
  ground->height = 6;
  ground->ground = [](float, float) { return std::optional<float>(0.0f); };
  // The text is compared as a whole, so anything logged by Build has to go before this load.
  testkit::ResetLog();
  ASSERT_TRUE(collision->initialize(collision_t::initialize_t("m03", 7, 3)));
  EXPECT_EQ(testkit::LogText(),
            "warning: grid type data is short. stage:7 map:3 line:\"xxx\" x:3/5\r\n"
            "warning: unknown grid type data. stage:7 map:3 line:\"x?x  \"\r\n"
            "warning: grid type data is short. stage:7 map:3 line:\" \" x:1/5\r\n"
            "warning: grid type data is short. stage:7 map:3 y:3/6\r\n");
  // The character after '?' is still read; short and missing lines are ground.
  EXPECT_EQ(collision->cell_kind({2, 1}), cell_kind::closed);
  EXPECT_EQ(collision->cell_kind({1, 1}), cell_kind::ground);
  EXPECT_EQ(collision->cell_kind({3, 0}), cell_kind::ground);
  EXPECT_EQ(collision->cell_kind({4, 5}), cell_kind::ground);
}

TEST_F(GridLoad, ARowWithoutItsNulStopsAtTheRecordOnAWiderGrid) {
  Build({" "});
  UseTable({MapBlock(1, "m01"), GridRow(std::string(44, 'w'))});
  ground->width = 46;
  ground->height = 1;
  ground->ground = [](float, float) { return std::optional<float>(0.0f); };
  testkit::ResetLog();
  ASSERT_TRUE(collision->initialize(collision_t::initialize_t("m01", 1, 1)));
  // The reader has to stop where the record ends: x 43 is the last cell with a character, and the
  // two cells after it fall back to ground.
  EXPECT_EQ(collision->cell_kind({43, 0}), cell_kind::water);
  EXPECT_EQ(collision->cell_kind({44, 0}), cell_kind::ground);
  EXPECT_EQ(collision->cell_kind({45, 0}), cell_kind::ground);
  EXPECT_NE(testkit::LogText().find("\" x:44/46\r\n"), std::string::npos);
}

TEST_F(GridLoad, StageRowsReplaceMapRowsButPlacementComesFromTheMap) {
  Build({" "});
  // Of the map's two origin rows the first one counts. The extension is cut toward zero to whole
  // cells, so 1.9 becomes 1 and -1.5 becomes -1.
  UseTable({MapBlock(3, "m03"), GridRow("xx"), OriginRow(1, 2, 3), ExtensionRow(1.9f, -1.5f),
            BlockedStep(0, 0, 1, 0, true), OriginRow(9, 9, 9), StageBlock(7), GridRow("w "),
            BlockedStep(1, 0, 0, 0, false), GridRow("ww"), BlockedStep(0, 1, 1, 1, true)});
  ground->width = 2;
  ground->height = 2;
  collision_t::initialize_t init("m03", 7, 3);
  EXPECT_EQ(init.origin_offset[0], 1.0f);
  EXPECT_EQ(init.origin_offset[2], 3.0f);
  EXPECT_EQ(init.extension[0], 1);
  EXPECT_EQ(init.extension[1], -1);
  ASSERT_TRUE(collision->initialize(init));
  // Widened by 5 x extension: x from -5 to 15 (4 cells); z shrinks to nothing.
  const auto& g = kestrin::field::battle_grid();
  // The 2 x 2 mesh covers 0 to 10 on both axes. Extension -1 moves both z ends inward by 5, so
  // they meet and leave no rows, and the load still succeeds.
  EXPECT_EQ(g.width, 4);
  EXPECT_EQ(g.height, 0);
  EXPECT_FLOAT_EQ(g.origin[0], -5.0f + 1.0f);
  EXPECT_FLOAT_EQ(g.origin[1], 2.0f);

  ground->ground = [](float, float) { return std::optional<float>(0.0f); };
  init.extension[0] = init.extension[1] = 0;
  ASSERT_TRUE(collision->initialize(init));
  EXPECT_EQ(collision->cell_kind({0, 0}), cell_kind::water);
  EXPECT_EQ(collision->cell_kind({1, 0}), cell_kind::ground);
  EXPECT_EQ(collision->cell_kind({1, 1}), cell_kind::water);
  // The map's two-way step would have added {0, 0, 1, 0}. Its absence shows that the stage's steps
  // replace the map's instead of joining them.
  EXPECT_EQ(collision->blocked_steps(),
            (std::set<blocked_step_t>{{1, 0, 0, 0}, {0, 1, 1, 1}, {1, 1, 0, 1}}));  // 'r' gives two ways
}

TEST_F(GridLoad, AFailedWalkMeshLeavesTheGridAsItWas) {
  Build({" x"});
  ground->loads = false;
  EXPECT_FALSE(collision->initialize(collision_t::initialize_t("m01", 1, 1)));
  EXPECT_EQ(collision->cell_kind({1, 0}), cell_kind::closed);
  set_ground_source(nullptr);  // the do-nothing source loads nothing
  EXPECT_FALSE(collision->initialize(collision_t::initialize_t("m01", 1, 1)));
}

TEST_F(GridLoad, UnitLinksFollowTheStampAndTheLaterUnitWins) {
  Build({"   ", "   "});
  auto a = Add({1, 1}, 0, 3, 0);
  auto b = Add({1, 1}, 1, 3, 0);
  Add({7, 0}, 1, 3, 0);  // outside: no link
  // Both units stand on {1, 1}, and the one added later hides the first until it has moved away
  // and the links are refreshed.
  EXPECT_EQ(collision->unit_at({1, 1}), b);
  EXPECT_EQ(collision->unit_at({-1, 0}), nullptr);
  // Outside the grid cell_kind answers ground, so it cannot serve as a bounds check.
  EXPECT_EQ(collision->cell_kind({-1, 0}), cell_kind::ground);
  b->at = {2, 0};
  EXPECT_EQ(collision->unit_at({1, 1}), b);  // not refreshed until the stamp moves
  collision->advance_units_stamp();
  EXPECT_EQ(collision->unit_at({1, 1}), a);
  EXPECT_EQ(collision->unit_at({2, 0}), b);
}

TEST_F(GridLoad, EnterRuleByKindAndFalseOutsideTheGrid) {
  // A ground value opens the space and '#', and a water value opens 'w'. The flying unit, with
  // both values at 1, also gets onto 'f', but 'x' stays shut in all three cases.
  Build({"xf w#"});
  struct Case {
    uint16_t ground, water;
    uint32_t flags;
    bool expect[5];
  } cases[] = {
      {3, 0, 0, {false, false, true, false, true}},
      {0, 3, 0, {false, false, false, true, false}},
      {1, 1, unit_flag_flying, {false, true, true, true, true}},
  };
  for (const Case& c : cases)
    for (int32_t x = 0; x < 5; ++x)
      EXPECT_EQ(collision->can_enter_with(c.ground, c.water, c.flags, {x, 0}), c.expect[x]) << x;
  FakeUnit u;
  u.ground = 3;
  EXPECT_TRUE(collision->can_enter(u, {2, 0}));
  EXPECT_FALSE(collision->can_enter(u, {5, 0}));
  EXPECT_FALSE(collision->can_enter(u, {-1, 0}));
  EXPECT_FALSE(collision->can_enter_with(3, 3, unit_flag_flying, {2, 1}));
}

}  // namespace
