// The computer's skill choice for every unit of a 60-unit battle on a 64 x 64
// grid of mild heights (30 units a side, each with a basic attack, a heal
// that keeps out of the enemies' reach and an area attack that wants a
// target inside it), beside one plain breadth-first flood of the whole grid
// per unit, from its cell, in the same run: "ratio" is the 60 choices over
// the 60 floods (aim: within 40, the earlier aim of 10 against the move-range
// flood, which takes about four plain floods).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <bit>
#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchScratch.h"
#include "bench/PlainBfs.h"
#include "battle/system/grid_view.h"
#include "battle/system/services.h"
#include "battle/turn/crt_rand.h"
#include "battle/system/npc_memory.h"
#include "battle/turn/skill_choice.h"
#include "foundation/FileKind.h"
#include "foundation/Random.h"
#include "platform/win32/Folders.h"
#include "tests/testkit/BattleGrid.h"

namespace {

using namespace kestrin::battle;

constexpr int32_t kSide = 64;
constexpr int kUnitsPerSide = 30;

skill_record_t Skill(int32_t id, int32_t use_type, uint32_t kind_word, uint32_t mask, int32_t range, int32_t area) {
  testkit::GridSkill g;
  g.id = id;
  g.range = range;
  g.area = area;
  g.mask = mask;
  skill_record_t r = g.Record();
  r.kind = use_type;
  r.usage = kind_word;
  return r;
}

void BM_ChooseSkillForEveryUnit(benchmark::State& state) {
  bench::UseScratchFolder();
  Random r{5, 6, 7, 8};
  std::vector<std::vector<float>> heights(kSide, std::vector<float>(kSide, 0.0f));
  for (auto& row : heights)
    for (float& h : row) h = static_cast<float>(r.Next() % 3) * 0.5f;
  testkit::BattleGrid g({}, heights);
  // A basic attack beside the unit, a heal of its own side kept out of the enemies' reach, and an
  // area attack of range 5 that wants its target inside the reach of the target's enemies.
  const skill_record_t attack = Skill(1, 1, 0, mask_other_groups, 2, 1);
  const skill_record_t heal = Skill(2, 2, 2 | 0x800, mask_viewer_group, 4, 1);
  const skill_record_t blast = Skill(3, 2, 6 | 0x400, mask_other_groups, 5, 2);
  std::vector<std::shared_ptr<unit_t>> units;
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < kUnitsPerSide; ++i) {
      // Two fronts facing each other across the middle, a few cells apart.
      const grid_2 at{8 + (i % 10) * 5, side == 0 ? 26 + (i / 10) * 2 : 34 + (i / 10) * 2};
      auto u = g.Add({.at = at, .group = side == 0 ? 0 : 2, .life = i % 2 ? 4.0f : 10.0f, .computer = true,
                      .ground = 4, .jump = 1});
      u->id = static_cast<int32_t>(units.size()) + 1;
      u->spirit = u->max_spirit = 10.0f;
      u->actions.push_back({&attack, 0, std::bit_cast<int32_t>(1.0f)});
      u->actions.push_back({&heal, 0, std::bit_cast<int32_t>(2.0f)});
      u->actions.push_back({&blast, 0, std::bit_cast<int32_t>(3.0f)});
      units.push_back(u);
    }
  const npc_battle_t context;

  bench::PlainBfs bfs;
  bench::stretch_clock_t choose, flood;
  size_t rounds = 0, chosen = 0;
  for (auto _ : state) {
    reset_npc_ai_memory();
    choose.Time([&] {
      for (const auto& u : units) {
        npc_candidate_t c;
        c.unit = u;
        c.flags.fill(true);
        const npc_skill_choice_t choice = choose_skill(context, u, c, {}, 0, false);
        chosen += choice.chosen() ? 1 : 0;
      }
    });
    flood.Time([&] {
      for (const auto& u : units) benchmark::DoNotOptimize(bfs.Run(*g.battle.collision, kSide, kSide, u->cell));
    });
    ++rounds;
  }
  choose.Report(state, "choices");
  flood.Report(state, "floods");
  state.counters["ratio"] = choose.wall() / flood.wall();
  state.counters["chosen"] = static_cast<double>(chosen) / static_cast<double>(rounds);
}

BENCHMARK(BM_ChooseSkillForEveryUnit)->Unit(benchmark::kMillisecond);

}  // namespace
