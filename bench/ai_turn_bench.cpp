// The computer's whole turn on a 64 x 64 grid with 60 units (30 a side, one
// of the computer's units owning a probing skill, a third of the others an
// attack with area flag 0x400 and a third one with 0x800) and 4 hot spots: every
// decision of the turn, each walk finishing at once (the bodies stand at the
// end of their path) and each action taken as done, beside 60 plain
// breadth-first floods of the whole grid (one from each unit's cell) in the
// same run. "turn_ratio" and "decide_ratio" are the turn and its slowest
// decision over the 60 floods (aims on mild heights: turn within 20 of them,
// under 50 ms, slowest decision under 16 ms; random heights are printed, not
// held to them).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <memory>
#include <vector>

#include "battle/system/collision.h"
#include "battle/system/npc_memory.h"
#include "battle/system/services.h"
#include "battle/system/spot.h"
#include "battle/turn/crt_rand.h"
#include "battle/turn/npc_main_phase.h"
#include "battle/turn/skill_choice.h"
#include "battle/turn/skill_targets.h"
#include "bench/BenchClock.h"
#include "bench/BenchScratch.h"
#include "bench/PlainBfs.h"
#include "foundation/Random.h"
#include "tests/testkit/BattleGrid.h"

namespace {

using namespace kestrin::battle;

constexpr int kSide = 64;
constexpr int kPerSide = 30;
constexpr int kSpots = 4;
constexpr uint32_t kComputerMask = 0xfffc;
// The flood the figures are compared with, once per unit on the grid.
constexpr int kFloods = 2 * kPerSide;

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Argument: 0 for mild heights (steps of 0.5 up to 1), 1 for random ones (steps of 1.5 up to 10.5).
void BM_ComputerTurn(benchmark::State& state) {
  bench::UseScratchFolder();
  const bool rough = state.range(0) != 0;
  Random r{5, 6, 7, 8};
  std::vector<std::vector<float>> heights(kSide, std::vector<float>(kSide, 0.0f));
  for (auto& row : heights)
    for (float& h : row)
      h = rough ? static_cast<float>(r.Next() % 8) * 1.5f : static_cast<float>(r.Next() % 3) * 0.5f;

  testkit::GridSkill line;
  line.id = 1;
  line.range = 2;
  line.mask = mask_other_groups;
  skill_record_t attack = line.Record();
  attack.kind = 1;
  skill_record_t probe = attack;
  probe.id = 2;
  probe.usage = static_cast<uint32_t>(npc_turn::probe_kind);
  // Attacks that count only targets inside, or only targets outside, the other side's reach.
  skill_record_t inside = attack, outside = attack;
  inside.id = 3;
  inside.usage |= npc_skill::area_inside_reach;
  outside.id = 4;
  outside.usage |= npc_skill::area_outside_reach;
  const skill_record_t* attacks[3] = {&attack, &inside, &outside};

  bench::PlainBfs bfs;
  bench::stretch_clock_t turn, floods;
  double worst_decide = 0;
  size_t rounds = 0, decisions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh board each round: the turn moves the units.
    testkit::BattleGrid g({}, heights);
    std::vector<std::shared_ptr<unit_t>> movers;
    for (int i = 0; i < kPerSide; ++i) {
      auto u = g.Add({.at = {2 + (i % 6) * 2, 4 + (i / 6) * 12},
                      .group = 2,
                      .computer = true,
                      .ground = 4,
                      .jump = 1,
                      .body_height = 1.0f});
      u->id = i + 1;
      u->actions.push_back({i == 0 ? &probe : attacks[i % 3], 0, std::bit_cast<int32_t>(1.0f)});
      movers.push_back(u);
      auto e = g.Add({.at = {kSide - 3 - (i % 6) * 2, 4 + (i / 6) * 12}, .group = 0, .ground = 4, .jump = 1});
      e->id = kPerSide + i + 1;
    }
    spots_t spots;
    for (int i = 0; i < kSpots; ++i) {
      spot_params_t p;
      p.battle = &g.battle;
      const int32_t x = kSide / 3 + i * (kSide / 6), y = (i % 2) ? kSide / 4 : (3 * kSide) / 4;
      p.rects = {{x, y, x + 2, y + 2}};
      spots.insert(make_hot_spot(p));
    }
    GlobalRandom() = Random{1, 2, 3, 4};
    crt_rand().state = crt_rand_t::initial_state;
    reset_npc_ai_memory();
    auto phase =
        std::make_shared<npc_main_phase_t>(phase_args_t{nullptr, static_cast<int32_t>(kComputerMask)});
    phase->board = &g.battle;
    phase->view = std::make_shared<npc_battle_t>();
    phase->view->spots = &spots;
    state.ResumeTiming();

    turn.Start();
    // At most two decisions a unit: a walk and an action.
    for (size_t step = 0; step < 2 * movers.size() + 1; ++step) {
      const auto d0 = std::chrono::steady_clock::now();
      phase->decide();
      worst_decide = std::max(worst_decide, Seconds(d0, std::chrono::steady_clock::now()));
      ++decisions;
      if (phase->children.empty()) break;
      // The walk is over at once: the unit takes its body's cell; an action is taken as done.
      if (auto walk = std::dynamic_pointer_cast<npc_move_phase_t>(phase->children.front()))
        if (auto u = walk->unit.lock()) place_unit_from_body(*u);
      g.battle.collision->advance_units_stamp();
      phase->children.clear();
    }
    turn.Stop();
    floods.Time([&] {
      for (int i = 0; i < kFloods; ++i)
        benchmark::DoNotOptimize(bfs.Run(*g.battle.collision, kSide, kSide, movers[i % movers.size()]->cell));
    });
    ++rounds;
  }
  const double n = static_cast<double>(rounds);
  turn.Report(state, "turn");
  state.counters["worst_decide_ms"] = worst_decide * 1e3;
  floods.Report(state, "floods");
  state.counters["turn_ratio"] = turn.wall() / floods.wall();
  state.counters["decide_ratio"] = worst_decide / (floods.wall() / n);
  state.counters["decisions"] = static_cast<double>(decisions) / n;
}

BENCHMARK(BM_ComputerTurn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
