// A battle frame of 64 idle puppets (half of them hovering) on null skins,
// beside the same number of null skins advanced without a puppet's hook, in
// the same run: the "ratio" counter is the figure (aim: within 2.0).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "battle/action/puppet.h"
#include "battle/system/battle_state.h"
#include "engine/Skin.h"

namespace {

namespace kb = kestrin::battle;

constexpr int kPuppetBenchBodies = 64;
constexpr int kPuppetBenchFrames = 600;
constexpr double kPuppetBenchFrame = 1.0 / 60.0;

std::shared_ptr<kestrin::skin_t> PuppetBenchSkin() {
  kestrin::skin_description_t d;
  d.name = "bench";
  return kestrin::make_null_skin(d);
}

void BM_PuppetFrameVsBareSkins(benchmark::State& state) {
  kb::battle_state_t battle;
  std::vector<std::unique_ptr<kb::field_puppet_t>> puppets;
  std::vector<std::shared_ptr<kestrin::skin_t>> bare;
  for (int i = 0; i < kPuppetBenchBodies; ++i) {
    kb::puppet_record_t record;
    record.battle = &battle;
    record.cell = {i % 8, i / 8};
    record.facing = i % 4;
    record.height_scale = 0.0f;
    auto p = std::make_unique<kb::field_puppet_t>(record);
    if (!p->bind_skin(record, PuppetBenchSkin())) return state.SkipWithError("no puppet");
    if (i % 2) p->hover = 1.0f;
    puppets.push_back(std::move(p));
    bare.push_back(PuppetBenchSkin());
    bare.back()->play(0.0, "@stand");
  }
  double with = 0, without = 0;
  for (auto _ : state) {
    auto a = std::chrono::steady_clock::now();
    for (int f = 0; f < kPuppetBenchFrames; ++f)
      for (auto& p : puppets) p->skin->advance(kPuppetBenchFrame);
    auto b = std::chrono::steady_clock::now();
    for (int f = 0; f < kPuppetBenchFrames; ++f)
      for (auto& s : bare) s->advance(kPuppetBenchFrame);
    auto c = std::chrono::steady_clock::now();
    with += std::chrono::duration<double>(b - a).count();
    without += std::chrono::duration<double>(c - b).count();
  }
  const double frames = static_cast<double>(state.iterations()) * kPuppetBenchFrames;
  state.counters["puppets_us_per_frame"] = with / frames * 1e6;
  state.counters["bare_skins_us_per_frame"] = without / frames * 1e6;
  state.counters["ratio"] = with / without;
}

}  // namespace

BENCHMARK(BM_PuppetFrameVsBareSkins)->Unit(benchmark::kMillisecond)->Iterations(20);
