// The grid check of a skill with the way test, the height window and the arc
// test on a 64 x 64 grid of random heights, one call per cursor cell (the
// cell it is used from), beside one plain breadth-first flood of the whole
// grid from the user's cell in the same run: "ratio" is one check over one
// flood (aim: within 8, the earlier aim of 2 against the move-range flood,
// which takes about four plain floods).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchScratch.h"
#include "bench/PlainBfs.h"
#include "battle/drawer/grid_check.h"
#include "battle/system/grid_view.h"
#include "foundation/FileKind.h"
#include "foundation/Random.h"
#include "platform/win32/Folders.h"
#include "tests/testkit/BattleGrid.h"

namespace {

using namespace kestrin::battle;

constexpr int32_t kSide = 64;

void BM_RangeCheckPerCursorCell(benchmark::State& state) {
  bench::UseScratchFolder();
  // Heights in half steps up to 2.5, a cell without ground (closed) here and there, units scattered.
  Random r{1, 2, 3, 4};
  std::vector<std::vector<float>> heights(kSide, std::vector<float>(kSide, 0.0f));
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x)
      heights[static_cast<size_t>(y)][static_cast<size_t>(x)] =
          r.Next() % 16 == 0 ? std::nanf("") : static_cast<float>(r.Next() % 6) * 0.5f;
  testkit::BattleGrid g({}, heights);
  g.tables.Effect(77, 0, 2.0f);
  auto user = g.Add({.at = {kSide / 2, kSide / 2}, .group = 0, .ground = 6, .jump = 1});
  for (int i = 0; i < 40; ++i)
    g.Add({.at = {static_cast<int32_t>(r.Next() % kSide), static_cast<int32_t>(r.Next() % kSide)}, .group = 2});
  testkit::GridSkill s;
  s.range = state.range(0);
  s.mask = 0x4;
  s.effect = 77;
  s.lower = -2;
  s.upper = 2;
  s.flags = range_flag::height_window | range_flag::arc;
  s.flags2 = range_flag2::way_test;
  const skill_record_t skill = s.Record();

  bench::PlainBfs bfs;
  bench::stretch_clock_t check, flood;
  int32_t cursor = 0;
  for (auto _ : state) {
    const grid_2 anchor{cursor % kSide, cursor / kSide};
    cursor = (cursor + 1) % (kSide * kSide);
    range_query_t q;
    q.skill = &skill;
    q.anchor = &anchor;
    check.Time([&] { benchmark::DoNotOptimize(range_check(user, q).targets.size()); });
    flood.Time([&] { benchmark::DoNotOptimize(bfs.Run(*g.battle.collision, kSide, kSide, user->cell)); });
  }
  // One call and one flood an iteration.
  check.Report(state, "check", bench::kUs);
  flood.Report(state, "flood", bench::kUs);
  state.counters["ratio"] = check.wall() / flood.wall();
}

// Range patterns: diamonds of 5, 8 and 12 (41, 113 and 265 cells).
BENCHMARK(BM_RangeCheckPerCursorCell)->ArgName("range")->Arg(5)->Arg(8)->Arg(12)->Unit(benchmark::kMicrosecond);

}  // namespace
