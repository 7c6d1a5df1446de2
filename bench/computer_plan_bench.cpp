// The computer's plan for one unit on 64 x 64 and 128 x 128 grids with 30
// enemies and 4 hot spots out of this turn's reach (so the whole grid is
// scored and the destination searched), beside one plain breadth-first
// flood of the whole grid from the same unit's cell in the same run: "ratio"
// is one plan over one flood (aim: within 40 on 64 x 64 with mild heights,
// the earlier aim of 10 against the move-range flood, which takes about four
// plain floods; random heights are printed, not held to it).

#include <benchmark/benchmark.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "battle/system/collision.h"
#include "battle/system/services.h"
#include "battle/system/spot.h"
#include "battle/turn/computer_plan.h"
#include "battle/system/npc_memory.h"
#include "battle/turn/skill_choice.h"
#include "bench/BenchClock.h"
#include "bench/BenchScratch.h"
#include "bench/PlainBfs.h"
#include "foundation/Random.h"
#include "tests/testkit/BattleGrid.h"

namespace {

using namespace kestrin::battle;

constexpr int kEnemies = 30;
constexpr int kSpots = 4;

// Arguments: the grid's side, and 0 for mild heights (steps of 0.5 up to 1) or 1 for random ones
// (steps of 1.5 up to 10.5, many beyond a jump of 1).
void BM_PlanUnit(benchmark::State& state) {
  bench::UseScratchFolder();
  const int32_t side = static_cast<int32_t>(state.range(0));
  const bool rough = state.range(1) != 0;
  Random r{5, 6, 7, 8};
  std::vector<std::vector<float>> heights(side, std::vector<float>(side, 0.0f));
  for (auto& row : heights)
    for (float& h : row)
      h = rough ? static_cast<float>(r.Next() % 8) * 1.5f : static_cast<float>(r.Next() % 3) * 0.5f;
  testkit::BattleGrid g({}, heights);

  testkit::GridSkill attack_line;
  attack_line.id = 1;
  attack_line.range = 2;
  attack_line.mask = mask_other_groups;
  skill_record_t attack = attack_line.Record();
  attack.kind = 1;

  auto unit = g.Add({.at = {2, side / 2}, .group = 2, .computer = true, .ground = 4, .jump = 1});
  unit->id = 1;
  unit->actions.push_back({&attack, 0, std::bit_cast<int32_t>(1.0f)});
  for (int i = 0; i < kEnemies; ++i) {
    // A front across the far half of the grid.
    const grid_2 at{side / 2 + (i % 6) * (side / 14), 4 + (i / 6) * (side / 6)};
    auto e = g.Add({.at = at, .group = 0, .computer = true});
    e->id = i + 2;
  }
  spots_t spots;
  for (int i = 0; i < kSpots; ++i) {
    spot_params_t p;
    p.battle = &g.battle;
    const int32_t x = side / 3 + i * (side / 6), y = (i % 2) ? side / 4 : (3 * side) / 4;
    p.rects = {{x, y, x + 2, y + 2}};
    spots.insert(make_hot_spot(p));
  }
  npc_battle_t context;
  context.spots = &spots;
  npc_candidate_t candidate;
  candidate.unit = unit;
  candidate.flags.fill(true);
  const Random seed = GlobalRandom();

  bench::PlainBfs bfs;
  bench::stretch_clock_t plan_clock, flood;
  size_t rounds = 0, moved = 0;
  for (auto _ : state) {
    reset_npc_ai_memory();
    GlobalRandom() = seed;
    plan_clock.Start();
    const npc_plan_t plan = plan_unit(context, unit, candidate, 0xfffc);
    plan_clock.Stop();
    flood.Time([&] { benchmark::DoNotOptimize(bfs.Run(*g.battle.collision, side, side, unit->cell)); });
    moved += plan.path.empty() ? 0 : 1;
    ++rounds;
  }
  plan_clock.Report(state, "plan", bench::kUs);
  flood.Report(state, "flood", bench::kUs);
  state.counters["ratio"] = plan_clock.wall() / flood.wall();
  state.counters["moved"] = static_cast<double>(moved) / static_cast<double>(rounds);
}

BENCHMARK(BM_PlanUnit)
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({128, 0})
    ->Args({128, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
