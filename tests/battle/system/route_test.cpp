#include "battle/system/route.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <tuple>

#include "foundation/Random.h"
#include "tests/battle/system/GridFixture.h"
#include "tests/battle/system/RouteReference.h"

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
  } cases[] = {{5.0f, false, true}, {5.1f, false, true}, {5.2f, false, false}, {5.2f, true, true}};
  for (const Case& c : cases) {
    Build({"  "}, {{0.0f, c.step}});
    auto u = Add({0, 0}, 0, 3, 0);
    u->jumpValue = 2;  // limit 2 x 2.5 + 0.1 = 5.1
    if (c.flying) u->flags = unit_flag_flying;
    EXPECT_EQ(collision->move_range(u, 0)[1].is_reached(), c.reached) << c.step;
  }
}

TEST_F(MoveRange, TheHeightStepIsAtMostTheClimbLimitBetweenCellsInside) {
  Build({"   "}, {{0.0f, 2.0f, 4.5f}});
  struct Case {
    grid_2 a, b;
    float limit;
    bool ok;
  } cases[] = {
      {{0, 0}, {1, 0}, 2.0f, true},    // exactly the limit
      {{1, 0}, {0, 0}, 2.0f, true},    // either way
      {{1, 0}, {2, 0}, 2.0f, false},   // above it
      {{0, 0}, {0, 0}, 0.0f, true},    // no step
      {{2, 0}, {3, 0}, 100.0f, false}, // the second cell outside
      {{-1, 0}, {0, 0}, 100.0f, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(collision->step_ok(c.limit, c.a, c.b), c.ok)
        << "(" << c.a.x << "," << c.a.y << ") to (" << c.b.x << "," << c.b.y << ") limit " << c.limit;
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
  EXPECT_EQ(collision->route(me, {1, 0}, r, false), (std::vector<grid_2>{{0, 1}, {1, 1}, {1, 0}}));
}

class Route : public MoveRange {};

TEST_F(Route, NoWayToItsOwnAnUnreachedOrAnOccupiedCell) {
  Build({"  x  "});
  auto me = Add({0, 0}, 0, 9, 0);
  Add({1, 0}, 0, 9, 0);
  auto r = collision->move_range(me, 0);
  GlobalRandom() = Random{1, 2, 3, 4};
  EXPECT_TRUE(collision->route(me, {0, 0}, r, false).empty());
  EXPECT_TRUE(collision->route(me, {1, 0}, r, false).empty());
  EXPECT_TRUE(collision->route(me, {3, 0}, r, false).empty());
  EXPECT_TRUE(collision->route(me, {9, 0}, r, false).empty());
  EXPECT_TRUE(collision->route(me, {0, 0}, {}, false).empty());
  EXPECT_EQ(GlobalRandom().w, 4u);  // no ends, no draw
}

TEST_F(Route, EqualWaysKeepTheOneNearestTheUnitAndDrawOnce) {
  Build({"   ", "   ", "   "});
  auto me = Add({0, 0}, 0, 4, 0);
  auto r = collision->move_range(me, 0);
  GlobalRandom() = Random{1, 2, 3, 4};
  EXPECT_EQ(collision->route(me, {1, 1}, r, false), (std::vector<grid_2>{{1, 0}, {1, 1}}));
  EXPECT_EQ(GlobalRandom().w, 2061u);  // exactly one step of (1, 2, 3, 4)
}

TEST_F(Route, WaypointsKeepTheTurnsAndTheTarget) {
  Build({"      ", "xxxxx ", "      "});
  auto me = Add({0, 0}, 0, 20, 0);
  auto r = collision->move_range(me, 0);
  EXPECT_EQ(collision->route(me, {5, 0}, r, true), (std::vector<grid_2>{{5, 0}}));
  EXPECT_EQ(collision->route(me, {5, 2}, r, true), (std::vector<grid_2>{{5, 0}, {5, 2}}));
  EXPECT_EQ(collision->route(me, {3, 2}, r, false).size(), 9u);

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
  EXPECT_EQ(collision->route(me, {3, 1}, r, false), (std::vector<grid_2>{{1, 1}, {2, 1}, {3, 1}}));
}

// ---- the fast forms against the plain ones ----

/// A random grid: kinds, heights in half-unit steps, blocked steps and
/// units of several groups, some fainted.
struct RandomGrid {
  std::vector<std::string> rows;
  std::vector<std::vector<float>> heights;
  std::vector<testkit::BtlMapRecord> blocked;
};

RandomGrid MakeRandomGrid(Random& gen, int32_t w, int32_t h, const char* kinds) {
  RandomGrid g;
  const size_t kindCount = std::char_traits<char>::length(kinds);
  g.rows.assign(static_cast<size_t>(h), std::string());
  g.heights.assign(static_cast<size_t>(h), std::vector<float>());
  const uint32_t heightSteps = 1 + gen.Next() % 8;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      g.rows[size_t(y)] += kinds[gen.Next() % kindCount];
      g.heights[size_t(y)].push_back(float(gen.Next() % heightSteps) * 0.5f);
    }
  for (uint32_t n = gen.Next() % 4; n > 0; --n) {
    const int32_t x = int32_t(gen.Next() % uint32_t(w)), y = int32_t(gen.Next() % uint32_t(h));
    const int d = int(gen.Next() % 4);
    g.blocked.push_back(testkit::BlockedStep(float(x), float(y), float(x + direction_x[d]), float(y + direction_y[d]),
                                             gen.Next() % 2 == 0));
  }
  return g;
}

class FastForms : public Route {
 protected:
  /// Rounds of a comparison: a few hundred grids in the ordinary run, fifty
  /// times as many under the long label (VELMO_LONG_TESTS set).
  static int Rounds(int ordinary) { return std::getenv("VELMO_LONG_TESTS") ? ordinary * 50 : ordinary; }

  /// Adds the moving unit and a few others; answers the moving one.
  std::shared_ptr<FakeUnit> Populate(Random& gen, int32_t w, int32_t h) {
    const uint16_t moves[][2] = {{4, 0}, {6, 2}, {2, 6}, {0, 3}, {3, 3}, {0, 0}, {9, 1}};
    const auto& m = moves[gen.Next() % 7];
    auto me = Add({int32_t(gen.Next() % uint32_t(w)), int32_t(gen.Next() % uint32_t(h))}, 0, m[0], m[1]);
    me->jumpValue = uint16_t(gen.Next() % 3);
    if (gen.Next() % 4 == 0) me->flags = unit_flag_flying;
    for (uint32_t n = gen.Next() % 6; n > 0; --n) {
      auto o = Add({int32_t(gen.Next() % uint32_t(w)), int32_t(gen.Next() % uint32_t(h))}, int32_t(gen.Next() % 3),
                   3, 0);
      if (gen.Next() % 5 == 0) o->lifeValue = 0.5f;
      o->stays = gen.Next() % 3 == 0;
      o->fainted = gen.Next() % 3 == 0;
    }
    return me;
  }

  static std::string Describe(const move_cell_t& m) {
    std::string s = std::to_string(m.group) + "/" + std::to_string(m.remaining) + "/";
    for (int d = 0; d < 4; ++d) s += char('0' + m.checked[d] * 2 + m.open[d]);
    return s;
  }

  /// Every move cell equal; answers the fast result.
  std::vector<move_cell_t> CompareRange(const std::shared_ptr<FakeUnit>& me, int32_t flags, const std::string& what) {
    std::vector<move_cell_t> want = ReferenceMoveRange(*collision, me, flags);
    std::vector<move_cell_t> got = collision->move_range(me, flags);
    EXPECT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
      if (Describe(got[i]) != Describe(want[i])) {
        ADD_FAILURE() << what << " flags " << flags << " cell " << i << ": " << Describe(got[i])
                      << " != " << Describe(want[i]);
        break;
      }
    return got;
  }

  /// The same path and the same generator state after it, from a seed of the target.
  void CompareRoute(const std::shared_ptr<FakeUnit>& me, const std::vector<move_cell_t>& r, grid_2 target,
                    bool limit, route_pool_t* pool, const std::string& what) {
    const Random seed{5, 6, 7, uint32_t(target.x * 1000 + target.y)};
    GlobalRandom() = seed;
    ReferenceRoute ref(*collision, r, *me, limit);
    const std::vector<grid_2> want = ref.Run(target);
    const Random after = GlobalRandom();
    GlobalRandom() = seed;
    EXPECT_EQ(collision->route(me, target, r, false, pool), want)
        << what << " to " << target.x << "," << target.y << " limit " << limit;
    const Random now = GlobalRandom();
    EXPECT_EQ(std::tie(now.x, now.y, now.z, now.w), std::tie(after.x, after.y, after.z, after.w)) << what;
    GlobalRandom() = seed;
    ReferenceRoute refWaypoints(*collision, r, *me, limit);
    const std::vector<grid_2> wantWaypoints = refWaypoints.Run(target, true);
    GlobalRandom() = seed;
    EXPECT_EQ(collision->route(me, target, r, true, pool), wantWaypoints) << what;
  }
};

TEST_F(FastForms, MoveRangeMatchesThePlainFloodCellForCell) {
  Random gen{3, 1, 4, 1};
  const int32_t flagSets[] = {0, 1, 2, 3, 8, 0x10, 0x12, 0x20, 0x21, 0x33, 0x3b};
  for (int round = 0; round < Rounds(150); ++round) {
    const int32_t w = 2 + int32_t(gen.Next() % 30), h = 2 + int32_t(gen.Next() % 30);
    RandomGrid g = MakeRandomGrid(gen, w, h, round % 3 == 0 ? "        # wwxf?" : "    # wx");
    Build(g.rows, g.heights, g.blocked);
    auto me = Populate(gen, w, h);
    for (int32_t flags : flagSets) CompareRange(me, flags, "round " + std::to_string(round));
  }
}

TEST_F(FastForms, NearestRemainingIsTheMostTheWholeFloodLeavesOnTheCells) {
  Random gen{2, 7, 1, 8};
  const int32_t flagSets[] = {1, 3, 9, 0x11, 0x21, 0x33, 0x3b, 0};
  for (int round = 0; round < Rounds(150); ++round) {
    const int32_t w = 2 + int32_t(gen.Next() % 30), h = 2 + int32_t(gen.Next() % 30);
    RandomGrid g = MakeRandomGrid(gen, w, h, round % 3 == 0 ? "        # wwxf?" : "    # wx");
    Build(g.rows, g.heights, g.blocked);
    auto me = Populate(gen, w, h);
    for (int32_t flags : flagSets) {
      const std::vector<move_cell_t> whole = collision->move_range(me, flags);
      // A few cells, some off the grid, some the unit's own or those of other units.
      std::vector<grid_2> cells;
      for (uint32_t n = 1 + gen.Next() % 6; n > 0; --n)
        cells.push_back({int32_t(gen.Next() % uint32_t(w + 2)) - 1, int32_t(gen.Next() % uint32_t(h + 2)) - 1});
      if (gen.Next() % 4 == 0) cells.push_back(me->cell());
      int32_t want = -1;
      for (const grid_2& c : cells)
        if (c.x >= 0 && c.y >= 0 && c.x < w && c.y < h)
          want = std::max(want, whole[size_t(c.y) * size_t(w) + size_t(c.x)].remaining);
      const std::string what = "round " + std::to_string(round) + " flags " + std::to_string(flags);
      EXPECT_EQ(collision->nearest_remaining(me, flags, cells), want) << what;
      // A floor at the answer keeps it; one past it finds nothing.
      if (want >= 0) {
        EXPECT_EQ(collision->nearest_remaining(me, flags, cells, want), want) << what;
        EXPECT_EQ(collision->nearest_remaining(me, flags, cells, int64_t(want) + 1), -1) << what;
      }
    }
  }
  EXPECT_EQ(collision->nearest_remaining(nullptr, 1, {{0, 0}}), -1);
}

TEST_F(FastForms, RouteMatchesTheRecursionAndDrawsTheSame) {
  Random gen{11, 22, 33, 44};
  for (int round = 0; round < Rounds(120); ++round) {
    const int32_t w = 3 + int32_t(gen.Next() % 12), h = 3 + int32_t(gen.Next() % 12);
    RandomGrid g = MakeRandomGrid(gen, w, h, round % 2 ? "   # wwxf" : "      w#x");
    Build(g.rows, g.heights, g.blocked);
    auto me = Populate(gen, w, h);
    const int32_t flags = (gen.Next() % 2 ? move_flag::unlimited : 0) | (gen.Next() % 3 == 0 ? 0x12 : 0);
    const std::string what = "round " + std::to_string(round);
    const std::vector<move_cell_t> r = CompareRange(me, flags, what);
    route_pool_t pool;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) CompareRoute(me, r, {x, y}, (x + y + round) % 2 == 0, round % 3 ? &pool : nullptr, what);
  }
}

TEST_F(FastForms, RouteMatchesTheRecursionOnHillyOpenGrids) {
  // Open ground with many heights: many (cell, cost, steps) states, the
  // best-cost cut and the 64-ends limit all at work.
  Random gen{7, 7, 7, 7};
  for (int round = 0; round < Rounds(12); ++round) {
    const int32_t w = 10 + int32_t(gen.Next() % 10), h = 10 + int32_t(gen.Next() % 10);
    RandomGrid g = MakeRandomGrid(gen, w, h, " ");
    g.blocked.clear();
    Build(g.rows, g.heights);
    auto me = Add({int32_t(gen.Next() % uint32_t(w)), int32_t(gen.Next() % uint32_t(h))}, 0, 8, 0);
    me->jumpValue = 2;
    const std::string what = "hills " + std::to_string(round);
    const std::vector<move_cell_t> r = CompareRange(me, move_flag::unlimited, what);
    route_pool_t pool;
    for (int k = 0; k < 16; ++k) {
      const grid_2 t{int32_t(gen.Next() % uint32_t(w)), int32_t(gen.Next() % uint32_t(h))};
      CompareRoute(me, r, t, k % 2 == 0, &pool, what);
    }
  }
}

TEST_F(FastForms, RouteMatchesTheRecursionOnWideSteepAndMixedGrids) {
  // Long ways over many states (rows hold at most 43 cells): the computer's unlimited routes on a wide
  // hilly field, cliffs that make single steps cost thousands (many cost
  // words per cell) and walls that make them cost hundreds of thousands, ground and water at two step costs (the same cell
  // reached in different numbers of steps), allies to pass through, and a
  // flier that pays no slopes.
  struct Case {
    const char* what;
    int32_t size;
    const char* kinds;
    uint32_t levels;
    float rise;
    uint16_t jump, ground, water;
    bool flying;
    int allies;
    int routes;
  } cases[] = {
      {"wide hills", 40, " ", 6, 0.5f, 1, 8, 0, false, 0, 4},
      {"cliffs", 24, " ", 5, 40.0f, 100, 8, 0, false, 0, 6},
      // Walls so high that one step adds more than the bounds hold apart
      // from "unbounded", beside flat steps that add nothing.
      {"sheer walls", 24, " ", 4, 20000.0f, 60000, 8, 0, false, 0, 6},
      {"ground and water", 32, "   w#", 4, 0.5f, 2, 6, 2, false, 6, 6},
      {"water first", 28, "ww w#", 3, 1.0f, 2, 2, 6, false, 4, 6},
      // Flat: costs are only the surcharges, so many ways tie in cost and differ in steps.
      {"flat ground and water", 30, "  ww#", 1, 0.0f, 0, 6, 2, false, 8, 8},
      {"flat, a water unit", 30, " ww#", 1, 0.0f, 0, 2, 6, false, 8, 8},
      {"flier", 32, "   f", 8, 2.0f, 0, 5, 0, true, 3, 6},
  };
  Random gen{8, 6, 4, 2};
  for (const Case& c : cases)
    for (int round = 0; round < Rounds(20); ++round) {
      std::vector<std::string> rows(static_cast<size_t>(c.size));
      std::vector<std::vector<float>> heights(static_cast<size_t>(c.size));
      const size_t kindCount = std::char_traits<char>::length(c.kinds);
      for (int32_t y = 0; y < c.size; ++y)
        for (int32_t x = 0; x < c.size; ++x) {
          rows[size_t(y)] += c.kinds[gen.Next() % kindCount];
          heights[size_t(y)].push_back(float(gen.Next() % c.levels) * c.rise);
        }
      Build(rows, heights);
      const uint32_t side = uint32_t(c.size);
      auto me = Add({int32_t(gen.Next() % side), int32_t(gen.Next() % side)}, 0, c.ground, c.water);
      me->jumpValue = c.jump;
      if (c.flying) me->flags = unit_flag_flying;
      for (int a = 0; a < c.allies; ++a) Add({int32_t(gen.Next() % side), int32_t(gen.Next() % side)}, 0, 3, 0);
      const std::string what = std::string(c.what) + " " + std::to_string(round);
      const std::vector<move_cell_t> r = CompareRange(me, move_flag::unlimited, what);
      std::vector<grid_2> free;
      for (size_t i = 0; i < r.size(); ++i)
        if (r[i].is_free_reachable()) free.push_back({int32_t(i % side), int32_t(i / side)});
      ASSERT_GT(free.size(), side) << what;
      route_pool_t pool;
      for (int k = 0; k < c.routes; ++k) {
        CompareRoute(me, r, free[gen.Next() % free.size()], k % 2 == 0, k % 3 ? &pool : nullptr, what);
      }
    }
}

TEST_F(FastForms, SearchesThatSwitchRangesUnitsAndGridsEachGetTheirOwnAnswer) {
  // What a search works out for one range is kept for the next; every search
  // here switches range, unit or grid, and each must still give the
  // recursion's answer. The grid is loaded again with other heights, all
  // within the unit's climb: the ranges read the same as before.
  Random gen{5, 4, 3, 2};
  route_pool_t pool;
  for (int round = 0; round < Rounds(16); ++round) {
    const int32_t w = 6 + int32_t(gen.Next() % 10), h = 6 + int32_t(gen.Next() % 10);
    RandomGrid g = MakeRandomGrid(gen, w, h, "     #w");
    Build(g.rows, g.heights, g.blocked);
    const grid_2 home{int32_t(gen.Next() % uint32_t(w)), int32_t(gen.Next() % uint32_t(h))};
    auto me = Add(home, 0, 8, 0);
    me->jumpValue = 1;
    auto ally = Add({(home.x + 1 + int32_t(gen.Next() % uint32_t(w - 1))) % w, home.y}, 0, 4, 2);
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) {
        for (auto& row : g.heights)
          for (float& v : row) v = float(gen.Next() % 6) * 0.5f;
        ground->ground = CellHeights(g.heights);
        ASSERT_TRUE(collision->initialize(collision_t::initialize_t("m01", 1, 1)));
        collision->advance_units_stamp();
      }
      const std::string what = "round " + std::to_string(round) + " pass " + std::to_string(pass);
      struct Search {
        std::shared_ptr<FakeUnit> unit;
        std::vector<move_cell_t> range;
      } searches[] = {{me, CompareRange(me, move_flag::unlimited, what)},
                      {me, CompareRange(me, 0, what)},
                      {ally, CompareRange(ally, move_flag::unlimited, what)}};
      for (int k = 0; k < 12; ++k) {
        const Search& s = searches[gen.Next() % 3];
        std::vector<grid_2> free;
        for (size_t i = 0; i < s.range.size(); ++i)
          if (s.range[i].is_free_reachable()) free.push_back({int32_t(i % size_t(w)), int32_t(i / size_t(w))});
        if (free.empty()) continue;
        CompareRoute(s.unit, s.range, free[gen.Next() % free.size()], k % 2 == 0, k % 3 ? &pool : nullptr, what);
      }
    }
  }
}

TEST_F(FastForms, RouteMatchesTheRecursionOnLargeHillyFields) {
  // The computer's unlimited routes over a large open field of many
  // heights (no grid rows: every cell is ground), from a corner and from
  // the middle: long ways, many ends found one after another, and bounds
  // worked out for far more steps than the smaller grids need.
  Random gen{3, 1, 4, 1};
  for (int round = 0; round < Rounds(2); ++round) {
    const int32_t side = 64;
    std::vector<std::vector<float>> heights(static_cast<size_t>(side));
    for (auto& row : heights)
      for (int32_t x = 0; x < side; ++x) row.push_back(float(gen.Next() % 6) * 0.5f);
    Build({}, heights);
    ground->width = ground->height = side;
    ASSERT_TRUE(collision->initialize(collision_t::initialize_t("m01", 1, 1)));
    ASSERT_EQ(kestrin::field::battle_grid().width, side);
    const grid_2 home = round % 2 ? grid_2{side / 2, side / 3} : grid_2{0, 0};
    auto me = Add(home, 0, 8, 0);
    me->jumpValue = 1;
    const std::string what = "large hills " + std::to_string(round);
    const std::vector<move_cell_t> r = CompareRange(me, move_flag::unlimited, what);
    route_pool_t pool;
    for (int k = 0; k < 6; ++k) {
      const grid_2 t{int32_t(gen.Next() % uint32_t(side)), int32_t(gen.Next() % uint32_t(side))};
      if (t == home) continue;
      CompareRoute(me, r, t, k % 2 == 0, &pool, what);
    }
  }
}

TEST_F(FastForms, BoundsKeptForEveryFewStepsGiveTheSameRoutes) {
  // A pool with little room keeps a cell's bounds for every few steps left
  // only (looser bounds, fewer subtrees skipped): the answers stay the
  // recursion's. The rooms: two entries a cell, and about three and six.
  Random gen{9, 9, 8, 8};
  for (int round = 0; round < Rounds(12); ++round) {
    const int32_t w = 12 + int32_t(gen.Next() % 28), h = 12 + int32_t(gen.Next() % 28);
    RandomGrid g = MakeRandomGrid(gen, w, h, round % 3 ? "    " : "   w#");
    g.blocked.clear();
    Build(g.rows, g.heights);
    auto me = Add({int32_t(gen.Next() % uint32_t(w)), int32_t(gen.Next() % uint32_t(h))}, 0, 8, round % 3 ? 0 : 2);
    me->jumpValue = 1 + uint16_t(gen.Next() % 2);
    for (int a = 0; a < 3; ++a) Add({int32_t(gen.Next() % uint32_t(w)), int32_t(gen.Next() % uint32_t(h))}, 0, 3, 0);
    const std::string what = "few steps " + std::to_string(round);
    const std::vector<move_cell_t> r = CompareRange(me, move_flag::unlimited, what);
    std::vector<grid_2> free;
    for (size_t i = 0; i < r.size(); ++i)
      if (r[i].is_free_reachable()) free.push_back({int32_t(i % size_t(w)), int32_t(i / size_t(w))});
    ASSERT_FALSE(free.empty()) << what;
    route_pool_t pool;
    const size_t cells = size_t(w) * size_t(h);
    pool.bound_room = round % 3 == 0 ? 1 : cells * (round % 3 == 1 ? 3 : 6);
    for (int k = 0; k < 8; ++k)
      CompareRoute(me, r, free[gen.Next() % free.size()], k % 2 == 0, &pool, what);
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
  std::vector<grid_2> path = collision->route(me, {0, 126}, r, false);
  ASSERT_EQ(path.size(), 64u * 42u + 63u * 2u);
  EXPECT_EQ(path.back(), grid_2(0, 126));
}

}  // namespace
