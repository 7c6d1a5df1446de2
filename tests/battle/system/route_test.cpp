#include "battle/system/route.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <tuple>

#include "foundation/Random.h"
#include "tests/battle/system/GridFixture.h"

namespace {

using namespace battle_test;
using namespace kestrin::battle;

class MoveRange : public GridTest {
 protected:
  /// '.' for each reached cell of a one-row grid, '-' for the others.
  std::string Reached(const std::vector<move_cell_t>& range) {
    std::string s;
    for (const move_cell_t& m : range) s += m.is_reached() ? '.' : '-';
    return s;
  }
};

TEST_F(MoveRange, BudgetFromTheTwoMoves) {
  Build({"   ", "   "});
  struct Case {
    uint16_t g, w;
    int32_t flags;
    move_budget_t expect;
  } cases[] = {
      {4, 2, 0, {true, 2, 4, 8}},
      {3, 0, 0, {true, 1, closed_cost, 3}},
      {0, 0, 0, {true, 1, closed_cost, 0}},
      {3, 0, move_flag::unlimited, {true, 1, closed_cost, 3 * 2 * 4}},
      // A water-only unit: water steps cost 1, ground is closed, the budget is its water move.
      {0, 3, 0, {true, closed_cost, 1, 3}},
      // Computed wide and clamped instead of overflowing.
      {50000, 60000, 0, {true, 60000, 50000, INT32_MAX}},
  };
  for (const Case& c : cases) {
    auto u = MakeUnit({1, 1}, 0, c.g, c.w);
    move_budget_t b = collision->move_budget(u, c.flags);
    EXPECT_EQ(std::tie(b.ok, b.ground_cost, b.water_cost, b.budget),
              std::tie(c.expect.ok, c.expect.ground_cost, c.expect.water_cost, c.expect.budget))
        << c.g << "," << c.w << " flags " << c.flags;
  }
  move_budget_t off = collision->move_budget(MakeUnit({3, 0}, 0, 4, 2), 0);
  EXPECT_FALSE(off.ok);
  EXPECT_EQ(off.budget, 0);
  EXPECT_FALSE(collision->move_budget(nullptr, 0).ok);
  auto outside = MakeUnit({-1, 0}, 0, 4, 2);
  auto range = collision->move_range(outside, 0);
  ASSERT_EQ(range.size(), 6u);
  for (const move_cell_t& m : range) EXPECT_EQ(std::tie(m.group, m.remaining), std::make_tuple(-2, -1));
}

TEST_F(MoveRange, StepCostsByTerrain) {
  struct Case {
    const char* row;
    int32_t x;
    uint16_t g, w;
    uint32_t flags;
    int32_t moveFlags;
    const char* reached;
  } cases[] = {
      {"           ", 5, 4, 2, 0, 0, "-.........-"},  // four ground steps
      {"wwwwwwwwwww", 5, 4, 2, 0, 0, "---.....---"},  // two water steps
      {" ww        ", 5, 4, 2, 0, 0, "--........-"},  // one water step and two ground steps
      {"  w  ", 0, 3, 0, 0, 0, "..---"},               // no water move: water is closed
      {"www w", 0, 0, 2, 0, 0, "...--"},               // water-only: bounded by its water move
      {"ww#ww", 0, 0, 9, 0, 0, "..---"},               // mixed cells need a ground move
      {"fff  ", 4, 2, 0, unit_flag_flying, 0, "--..."},
      {"fff  ", 4, 2, 0, 0, 0, "---.."},
      {"     ", 2, 0, 0, 0, 0, "--.--"},
      {"     ", 0, 1, 0, 0, move_flag::unlimited, "....."},
  };
  for (const Case& c : cases) {
    Build({c.row});
    auto u = Add({c.x, 0}, 0, c.g, c.w);
    u->flags = c.flags;
    EXPECT_EQ(Reached(collision->move_range(u, c.moveFlags)), c.reached) << c.row << " unit at " << c.x;
  }
}

TEST_F(MoveRange, ClimbLimitFromTheJumpValueUnlessFlying) {
  struct Case {
    float step;
    bool flying;
    bool reached;
  } cases[] = {{5.0f, false, true}, {5.2f, false, false}, {5.2f, true, true}};
  for (const Case& c : cases) {
    Build({"  "}, {{0.0f, c.step}});
    auto u = Add({0, 0}, 0, 3, 0);
    u->jumpValue = 2;  // limit 2 x 2.5 + 0.1 = 5.1
    if (c.flying) u->flags = unit_flag_flying;
    EXPECT_EQ(collision->move_range(u, 0)[1].is_reached(), c.reached) << c.step;
  }
}

TEST_F(MoveRange, ZoneOfControlStopsAUnitAfterItsFirstStep) {
  Build({"     ", "     ", "     "});
  auto me = Add({0, 1}, 0, 9, 0);
  Add({2, 1}, 1, 3, 0);
  auto grid = [&](int32_t flags) {
    std::string s;
    auto r = collision->move_range(me, flags);
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 5; ++x) {
        const move_cell_t& m = r[static_cast<size_t>(cell_index(x, y))];
        s += m.is_free_reachable() ? '.' : m.is_reached() ? 'o' : '-';
      }
      s += '/';
    }
    return s;
  };
  // Next to the enemy a unit may stop but not move on; the enemy's cell is closed.
  EXPECT_EQ(grid(0), "...--/o.---/...--/");
  EXPECT_EQ(grid(move_flag::no_zone_of_control), "...../o.-../...../");
  // With units never closing, the enemy's cell is passed but not free.
  EXPECT_EQ(grid(move_flag::no_zone_of_control | move_flag::units_never_close), "...../o.o../...../");

  // From its starting cell a unit may step away from an adjacent enemy.
  me->at = {1, 1};
  collision->advance_units_stamp();
  EXPECT_TRUE(collision->move_range(me, 0)[static_cast<size_t>(cell_index(0, 0))].is_free_reachable());
}

TEST_F(MoveRange, AlliesArePassedButNotStoodOnAndFaintedUnitsDoNotCount) {
  Build({"    "});
  auto me = Add({0, 0}, 0, 9, 0);
  auto ally = Add({1, 0}, 0, 3, 0);
  auto r = collision->move_range(me, 0);
  EXPECT_TRUE(r[1].is_reached());
  EXPECT_FALSE(r[1].is_free_reachable());
  EXPECT_TRUE(r[3].is_free_reachable());
  EXPECT_FALSE(collision->move_range(me, move_flag::units_close)[1].is_reached());

  ally->team = 1;
  ally->lifeValue = 0.5f;  // fainted and gone: no longer counts
  collision->advance_units_stamp();
  EXPECT_TRUE(collision->move_range(me, 0)[3].is_free_reachable());
  ally->stays = true;  // stays on the field while fainted: counts unless asked otherwise
  EXPECT_FALSE(collision->move_range(me, 0)[3].is_reached());
  ally->fainted = true;
  EXPECT_TRUE(collision->move_range(me, move_flag::skip_fainted_staying)[3].is_free_reachable());
}

TEST_F(MoveRange, ABlockedStepLeavesOtherWaysIn) {
  Build({"   ", "   "}, {}, {testkit::BlockedStep(0, 0, 1, 0, false)});
  auto me = Add({0, 0}, 0, 9, 0);
  auto r = collision->move_range(me, 0);
  EXPECT_TRUE(r[1].is_reached());
  EXPECT_EQ(r[1].remaining, 6);  // round by the second row: three steps
  EXPECT_FALSE(r[0].open[1]);
  EXPECT_EQ(collision->route(me, {1, 0}, r, false, false), (std::vector<grid_2>{{0, 1}, {1, 1}, {1, 0}}));
}

class Route : public MoveRange {};

TEST_F(Route, NoWayToItsOwnAnUnreachedOrAnOccupiedCell) {
  Build({"  x  "});
  auto me = Add({0, 0}, 0, 9, 0);
  Add({1, 0}, 0, 9, 0);
  auto r = collision->move_range(me, 0);
  GlobalRandom() = Random{1, 2, 3, 4};
  EXPECT_TRUE(collision->route(me, {0, 0}, r, false, false).empty());
  EXPECT_TRUE(collision->route(me, {1, 0}, r, false, false).empty());
  EXPECT_TRUE(collision->route(me, {3, 0}, r, false, false).empty());
  EXPECT_TRUE(collision->route(me, {9, 0}, r, false, false).empty());
  EXPECT_TRUE(collision->route(me, {0, 0}, {}, false, false).empty());
  EXPECT_EQ(GlobalRandom().w, 4u);  // no ends, no draw
}

TEST_F(Route, EqualWaysKeepTheOneNearestTheUnitAndDrawOnce) {
  Build({"   ", "   ", "   "});
  auto me = Add({0, 0}, 0, 4, 0);
  auto r = collision->move_range(me, 0);
  GlobalRandom() = Random{1, 2, 3, 4};
  EXPECT_EQ(collision->route(me, {1, 1}, r, false, false), (std::vector<grid_2>{{1, 0}, {1, 1}}));
  EXPECT_EQ(GlobalRandom().w, 2061u);  // exactly one step of (1, 2, 3, 4)
}

TEST_F(Route, WaypointsKeepTheTurnsAndTheTarget) {
  Build({"      ", "xxxxx ", "      "});
  auto me = Add({0, 0}, 0, 20, 0);
  auto r = collision->move_range(me, 0);
  EXPECT_EQ(collision->route(me, {5, 0}, r, true, false), (std::vector<grid_2>{{5, 0}}));
  EXPECT_EQ(collision->route(me, {5, 2}, r, true, false), (std::vector<grid_2>{{5, 0}, {5, 2}}));
  EXPECT_EQ(collision->route(me, {3, 2}, r, false, false).size(), 9u);

  EXPECT_TRUE(route_to_waypoints({}, {0, 0}).empty());
  EXPECT_TRUE(route_to_waypoints({{0, 0}}, {0, 0}).empty());
  EXPECT_EQ(route_to_waypoints({{1, 0}}, {0, 0}), (std::vector<grid_2>{{1, 0}}));
  EXPECT_EQ(route_to_waypoints({{1, 0}, {2, 0}, {2, 1}, {2, 2}}, {0, 0}), (std::vector<grid_2>{{2, 0}, {2, 2}}));
}

TEST_F(Route, PrefersItsOwnTerrain) {
  // A ground unit goes round the water when the way is as long.
  Build({"  w ", "    ", "    "});
  auto me = Add({1, 0}, 0, 4, 2);
  auto r = collision->move_range(me, 0);
  EXPECT_EQ(collision->route(me, {3, 1}, r, false, false), (std::vector<grid_2>{{1, 1}, {2, 1}, {3, 1}}));
}

// ---- the explicit stack against the depth-first recursion it replaces ----

struct Reference {
  collision_t& col;
  const std::vector<move_cell_t>& range;
  grid_2 start;
  bool heightCosts, prefer, limitEnds;
  int32_t preferred;
  struct Node {
    int32_t x, y, cost;
    uint32_t steps;
    int32_t parent;
  };
  std::vector<Node> nodes;
  std::vector<int32_t> ends;
  std::set<std::tuple<int32_t, int32_t, int32_t, uint32_t>> visited;
  int32_t bestCost = INT32_MAX;
  uint32_t bestSteps = 0xffffffffu;

  void Visit(int32_t k) {
    if (limitEnds && ends.size() >= 64) return;
    Node n = nodes[static_cast<size_t>(k)];
    if (!visited.insert({n.x, n.y, n.cost, n.steps}).second) return;
    const auto& g = kestrin::field::battle_grid();
    const move_cell_t& m = range[static_cast<size_t>(cell_index(n.x, n.y))];
    int32_t t = n.cost + (m.group >= 0 ? 100 : 0);
    int32_t kind = col.cell_kind({n.x, n.y});
    if (prefer && kind != 4 && kind != preferred) t += 100;
    if (!(t <= bestCost && n.steps + 1 <= bestSteps)) return;
    int order[4] = {0, 1, 2, 3};
    float d2[4];
    for (int d = 0; d < 4; ++d) {
      float dx = float(n.x + direction_x[d]) - float(start.x), dy = float(n.y + direction_y[d]) - float(start.y);
      d2[d] = dx * dx + dy * dy;
    }
    std::stable_sort(order, order + 4, [&](int a, int b) { return d2[a] < d2[b]; });
    bool extended = false;
    for (int d : order) {
      int32_t nx = n.x + direction_x[d], ny = n.y + direction_y[d];
      if (nx < 0 || ny < 0 || nx >= g.width || ny >= g.height) continue;
      const move_cell_t& mn = range[static_cast<size_t>(cell_index(nx, ny))];
      if (!(m.remaining < mn.remaining && mn.open[(d + 2) % 4])) continue;
      int32_t f = t;
      if (heightCosts) {
        float delta = col.cell({nx, ny}).edge[(d + 2) % 4] - col.cell({n.x, n.y}).edge[d];
        if (delta > 0.1f) f = t - int32_t((delta / 2.5f) * -100.0f / 3.0f);
        else if (delta < -0.1f) f = t - int32_t((delta / -2.5f) * -100.0f / 6.0f);
      }
      if (f > bestCost) continue;
      extended = true;
      nodes.push_back({nx, ny, f, n.steps + 1, k});
      Visit(static_cast<int32_t>(nodes.size() - 1));
    }
    if (extended) return;
    if (n.cost < bestCost || (n.cost == bestCost && n.steps < bestSteps)) {
      bestCost = n.cost;
      bestSteps = n.steps;
      ends.assign(1, k);
    } else if (n.cost == bestCost && n.steps == bestSteps) {
      ends.push_back(k);
    }
  }

  std::vector<grid_2> Run(const grid_unit_t& u, grid_2 target) {
    nodes.push_back({target.x, target.y, 0, 0, -1});
    Visit(0);
    std::vector<grid_2> path;
    if (ends.empty()) return path;
    uint32_t v = GlobalRandom().Next();
    for (int32_t k = ends[v % ends.size()]; k >= 0; k = nodes[static_cast<size_t>(k)].parent)
      path.push_back({nodes[static_cast<size_t>(k)].x, nodes[static_cast<size_t>(k)].y});
    (void)u;
    path.erase(path.begin());
    return path;
  }
};

TEST_F(Route, ExplicitStackVisitsInTheRecursionsOrder) {
  Random gen{11, 22, 33, 44};
  const char kinds[] = "   # wwxf";
  for (int round = 0; round < 40; ++round) {
    const int32_t w = 6 + int32_t(gen.Next() % 6), h = 5 + int32_t(gen.Next() % 5);
    std::vector<std::string> rows(static_cast<size_t>(h));
    std::vector<std::vector<float>> heights(static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        rows[static_cast<size_t>(y)] += kinds[gen.Next() % 9];
        heights[static_cast<size_t>(y)].push_back(float(gen.Next() % 5) * 1.5f);
      }
    rows[0][0] = ' ';
    Build(rows, heights);
    auto me = Add({0, 0}, 0, uint16_t(2 + gen.Next() % 5), uint16_t(gen.Next() % 3));
    me->jumpValue = uint16_t(gen.Next() % 3);
    if (gen.Next() % 4 == 0) me->flags = unit_flag_flying;
    Add({int32_t(gen.Next() % uint32_t(w)), int32_t(gen.Next() % uint32_t(h))}, 1, 3, 0);
    Add({int32_t(gen.Next() % uint32_t(w)), int32_t(gen.Next() % uint32_t(h))}, 0, 3, 0);
    const int32_t flags = (gen.Next() % 2) ? move_flag::unlimited : 0;
    auto r = collision->move_range(me, flags);
    route_pool_t pool;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const bool limit = (x + y) % 2 == 0;
        Reference ref{*collision, r, me->at, !me->flies(), me->ground != me->water, limit,
                      me->ground < me->water ? 3 : 2, {}, {}, {}};
        GlobalRandom() = Random{5, 6, 7, uint32_t(x * 100 + y)};
        std::vector<grid_2> want = r[size_t(cell_index(x, y))].is_free_reachable() ? ref.Run(*me, {x, y})
                                                                                     : std::vector<grid_2>{};
        Random after = GlobalRandom();
        GlobalRandom() = Random{5, 6, 7, uint32_t(x * 100 + y)};
        EXPECT_EQ(collision->route(me, {x, y}, r, false, limit, &pool), want) << round << ": " << x << "," << y;
        EXPECT_EQ(GlobalRandom().w, after.w);
      }
  }
}

TEST_F(Route, ALongSerpentineNeedsNoDeepRecursion) {
  // 43 x 128 (rows hold 43 cells): every other row closed but for one end, alternating sides.
  std::vector<std::string> rows;
  for (int32_t y = 0; y < 128; ++y) {
    if (y % 2 == 0) rows.push_back(std::string(43, ' '));
    else rows.push_back(y % 4 == 1 ? std::string(42, 'x') + " " : " " + std::string(42, 'x'));
  }
  Build(rows);
  auto me = Add({0, 0}, 0, 1, 0);
  auto r = collision->move_range(me, move_flag::unlimited);
  std::vector<grid_2> path = collision->route(me, {0, 126}, r, false, true);
  ASSERT_EQ(path.size(), 64u * 42u + 63u * 2u);
  EXPECT_EQ(path.back(), grid_2(0, 126));
}

}  // namespace
