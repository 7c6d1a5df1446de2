// Move range and route search beside a plain breadth-first flood of the same
// grid (limited to the unit's 8 steps under the flags 0, whole under 0x01)
// that fills a move cell per grid cell, in the same run: "ratio" is the
// figure (aim: within 3), and "ms_per_50" of the route arms is one computer
// turn (aim: under 5 ms on 64 x 64, 128 x 128 within 4 times that). Grids:
// open, random heights, and a serpentine maze, with the move flags 0 and 0x01.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "bench/BenchScratch.h"
#include "bench/PlainBfs.h"
#include "battle/system/collision.h"
#include "battle/system/ground.h"
#include "battle/system/map_table.h"
#include "foundation/FileKind.h"
#include "foundation/Random.h"
#include "platform/win32/Folders.h"

namespace {

using namespace kestrin::battle;

enum Layout { kOpen = 0, kHeights = 1, kMaze = 2 };

// A walk mesh of n x n cells; maze walls have no ground, so they close.
class BenchGround : public ground_source_t {
 public:
  int32_t n = 0;
  std::vector<float> heights;
  std::vector<uint8_t> wall;

  std::optional<kestrin::field::walk_bounds_t> load_walk_mesh(const std::string&) override {
    kestrin::field::walk_bounds_t b;
    b.max[0] = b.max[2] = 5.0f * static_cast<float>(n);
    return b;
  }
  ground_point_t ground_point(const D3DXVECTOR3& p) override {
    grid_2 c = cell_of(grid_position_t(p));
    if (c.x < 0 || c.y < 0 || c.x >= n || c.y >= n) return {p, false};
    size_t i = static_cast<size_t>(c.x + c.y * n);
    if (wall[i]) return {p, false};
    return {{p.x, heights[i], p.z}, true};
  }
};

class BenchUnit : public grid_unit_t {
 public:
  grid_2 cell() const override { return {0, 0}; }
  int32_t group() const override { return 0; }
  uint16_t ground_move() const override { return 8; }
  uint16_t water_move() const override { return 0; }
  uint16_t jump() const override { return 1; }
  float life() const override { return 10; }
};

class BenchUnits : public grid_unit_table_t {
 public:
  std::shared_ptr<grid_unit_t> unit = std::make_shared<BenchUnit>();
  void for_each(const std::function<void(const std::shared_ptr<grid_unit_t>&)>& visit) const override { visit(unit); }
};

struct Grid {
  std::shared_ptr<BenchGround> ground = std::make_shared<BenchGround>();
  std::shared_ptr<BenchUnits> units = std::make_shared<BenchUnits>();
  std::unique_ptr<collision_t> collision;
  int32_t n;

  Grid(int32_t size, Layout layout) : n(size) {
    bench::UseScratchFolder();
    static const bool every_cell_ground = [] {
      reset_btl_map_table(std::span<const uint8_t>{});
      return true;
    }();
    (void)every_cell_ground;
    ground->n = size;
    ground->heights.assign(static_cast<size_t>(size * size), 0.0f);
    ground->wall.assign(static_cast<size_t>(size * size), 0);
    Random r{1, 2, 3, 4};
    for (int32_t y = 0; y < size; ++y)
      for (int32_t x = 0; x < size; ++x) {
        size_t i = static_cast<size_t>(x + y * size);
        if (layout == kHeights) ground->heights[i] = static_cast<float>(r.Next() % 6) * 0.5f;
        // Odd rows are walls but for one end, alternating sides.
        if (layout == kMaze && y % 2 == 1) ground->wall[i] = (y % 4 == 1) ? x != size - 1 : x != 0;
      }
    set_ground_source(ground);
    collision = std::make_unique<collision_t>(units);
    collision->initialize(collision_t::initialize_t("bench", 0, 0));
  }
};

// The anchor: a plain breadth-first flood over the open cells from the same
// start, limited to the unit's 8 steps unless the flags lift the limit, that
// fills a move cell per grid cell as the move range does.
std::vector<move_cell_t> Flood(const collision_t& c, int32_t n, int32_t flags, bench::PlainBfs& bfs) {
  std::vector<move_cell_t> cells(static_cast<size_t>(n * n));
  bfs.Run(c, n, n, {0, 0}, (flags & move_flag::unlimited) ? -1 : 8);
  for (size_t i = 0; i < cells.size(); ++i)
    if (bfs.dist[i] >= 0) {
      cells[i].remaining = 8 - bfs.dist[i];
      cells[i].group = -1;
    }
  return cells;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_MoveRange(benchmark::State& state) {
  Grid g(static_cast<int32_t>(state.range(0)), static_cast<Layout>(state.range(1)));
  const int32_t flags = static_cast<int32_t>(state.range(2));
  bench::PlainBfs bfs;
  double range = 0, flood = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = g.collision->move_range(g.units->unit, flags);
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(Flood(*g.collision, g.n, flags, bfs).data());
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(r.data());
    range += Seconds(t0, t1);
    flood += Seconds(t1, t2);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["range_us"] = range / n * 1e6;
  state.counters["flood_us"] = flood / n * 1e6;
  state.counters["ratio"] = range / flood;
}

void BM_Route50(benchmark::State& state) {
  Grid g(static_cast<int32_t>(state.range(0)), static_cast<Layout>(state.range(1)));
  const int32_t flags = static_cast<int32_t>(state.range(2));
  auto range = g.collision->move_range(g.units->unit, flags);
  std::vector<grid_2> targets;
  Random r{9, 8, 7, 6};
  std::vector<grid_2> reachable;
  for (int32_t i = 0; i < g.n * g.n; ++i)
    if (range[static_cast<size_t>(i)].is_free_reachable()) reachable.push_back({i % g.n, i / g.n});
  for (int k = 0; k < 50 && !reachable.empty(); ++k) targets.push_back(reachable[r.Next() % reachable.size()]);
  bench::PlainBfs bfs;
  double routes = 0, flood = 0, cpu = 0;
  for (auto _ : state) {
    // A fresh pool and the grid loaded again each time (outside the timing):
    // what one route works out for the next over the same range counts
    // within the 50, never across repetitions.
    route_pool_t pool;
    g.collision->initialize(collision_t::initialize_t("bench", 0, 0));
    g.collision->advance_units_stamp();
    const double c0 = ThreadSeconds();
    auto t0 = std::chrono::steady_clock::now();
    for (const grid_2& t : targets)
      benchmark::DoNotOptimize(g.collision->route(g.units->unit, t, range, false, &pool).size());
    auto t1 = std::chrono::steady_clock::now();
    cpu += ThreadSeconds() - c0;
    benchmark::DoNotOptimize(Flood(*g.collision, g.n, flags, bfs).data());
    auto t2 = std::chrono::steady_clock::now();
    routes += Seconds(t0, t1);
    flood += Seconds(t1, t2);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ms_per_50"] = routes / n * 1e3;
  // The same on the thread's own clock: on a loaded machine, the part of
  // the wall time the routes ran for.
  state.counters["cpu_ms_per_50"] = cpu / n * 1e3;
  state.counters["flood_us"] = flood / n * 1e6;
  state.counters["ratio_per_route"] = (routes / 50.0) / flood;
}

void Args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "layout", "flags"});
  for (int64_t n : {64, 128})
    for (int64_t layout : {kOpen, kHeights, kMaze})
      for (int64_t flags : {0, 1}) b->Args({n, layout, flags});
}

BENCHMARK(BM_MoveRange)->Apply(Args)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Route50)->Apply(Args)->Unit(benchmark::kMillisecond);

}  // namespace
