// A battle frame of 64 idle puppets (half of them hovering) on null skins,
// beside the bare frame: the same number of null skins advanced, the
// hovering half each given its bob and put at it, as any hovering body must
// be each frame. Both are timed in each iteration; "ratio" is the figure
// (aim: within 2.0).
//
// A puppet walking a path of four legs over a 16 x 16 grid of mild heights,
// beside the bare walk: a null skin advanced as many frames while a point
// moves along the same legs at the same speed and takes the ground under it
// each frame. Both are timed in each iteration; "ratio" is the figure (aim:
// within 2.0).
//
// Each side's figure is per frame in wall time; an iteration's wall and
// processor time are printed beside it ("<side>_ms", "<side>_cpu_ms").

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "battle/action/puppet.h"
#include "battle/system/battle_state.h"
#include "battle/system/ground.h"
#include "bench/BenchClock.h"
#include "bench/BenchScratch.h"
#include "engine/Skin.h"
#include "foundation/Random.h"
#include "tests/testkit/BattleGrid.h"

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
  struct bare_body_t {
    std::shared_ptr<kestrin::skin_t> skin;
    kb::grid_position_t at;
    float hover = 0.0f;
    double clock = 0.0;
  };
  std::vector<bare_body_t> bare;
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
    bare.push_back({PuppetBenchSkin(), kb::grid_position_t(record.cell), i % 2 ? 1.0f : 0.0f});
    bare.back().skin->play(0.0, "@stand");
  }
  bench::stretch_clock_t with, without;
  for (auto _ : state) {
    with.Time([&] {
      for (int f = 0; f < kPuppetBenchFrames; ++f)
        for (auto& p : puppets) p->skin->advance(kPuppetBenchFrame);
    });
    without.Time([&] {
      for (int f = 0; f < kPuppetBenchFrames; ++f)
        for (bare_body_t& body : bare) {
          body.skin->advance(kPuppetBenchFrame);
          if (body.hover <= 0.0f) continue;
          body.clock += kPuppetBenchFrame;
          const double bob = ((1.0 - std::fabs(std::cos(body.clock))) * 2.0 - 1.0) * 0.5;
          body.at.set_elevation(body.hover + static_cast<float>(bob));
          body.skin->position = body.at.to_world();
        }
    });
  }
  const double frames = static_cast<double>(state.iterations()) * kPuppetBenchFrames;
  state.counters["puppets_us_per_frame"] = with.wall() / frames * 1e6;
  state.counters["bare_frame_us_per_frame"] = without.wall() / frames * 1e6;
  with.Report(state, "puppets");
  without.Report(state, "bare_frame");
  state.counters["ratio"] = with.wall() / without.wall();
}

void BM_PuppetWalkVsBareWalk(benchmark::State& state) {
  bench::UseScratchFolder();
  constexpr int kSide = 16;
  constexpr float kSpeed = 4.0f;
  Random r{3, 1, 4, 1};
  std::vector<std::vector<float>> heights(kSide, std::vector<float>(kSide, 0.0f));
  for (auto& row : heights)
    for (float& h : row) h = static_cast<float>(r.Next() % 3) * 0.25f;
  testkit::BattleGrid g({}, heights);
  const kb::grid_2 legs[] = {{12, 1}, {12, 12}, {1, 12}, {1, 1}};
  bench::stretch_clock_t with, without;
  size_t frames = 0;
  for (auto _ : state) {
    kb::puppet_record_t record;
    record.battle = &g.battle;
    record.cell = {1, 1};
    record.facing = 1;
    record.height_scale = 0.0f;
    kb::field_puppet_t puppet(record);
    if (!puppet.bind_skin(record, PuppetBenchSkin())) return state.SkipWithError("no puppet");
    std::shared_ptr<kestrin::skin_t> bare = PuppetBenchSkin();
    bare->play(0.0, "@stand");

    // The puppet walks each leg through its move commands until it stands still.
    size_t walked = 0;
    with.Start();
    for (const kb::grid_2& leg : legs) {
      puppet.start_move(leg, kSpeed);
      for (int guard = 0; guard < 100000 && (puppet.is_busy() || puppet.executor); ++guard, ++walked)
        puppet.skin->advance(kPuppetBenchFrame);
    }
    with.Stop();
    if (kb::cell_of(puppet.grid) != legs[3]) return state.SkipWithError("the puppet did not walk its path");

    // The bare walk: as many frames, a point along the same legs on the ground.
    without.Start();
    float x = 1.5f, y = 1.5f;
    size_t leg = 0;
    double ground = 0;
    for (size_t f = 0; f < walked; ++f) {
      bare->advance(kPuppetBenchFrame);
      const float tx = static_cast<float>(legs[leg].x) + 0.5f, ty = static_cast<float>(legs[leg].y) + 0.5f;
      const float step = kSpeed * static_cast<float>(kPuppetBenchFrame);
      x += std::clamp(tx - x, -step, step);
      y += std::clamp(ty - y, -step, step);
      if (x == tx && y == ty && leg + 1 < std::size(legs)) ++leg;
      ground += kb::ground_source().ground_point(D3DXVECTOR3(x * 5.0f, 0.0f, y * 5.0f)).point.y;
    }
    benchmark::DoNotOptimize(ground);
    without.Stop();
    frames += walked;
  }
  state.counters["walk_frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
  state.counters["puppet_us_per_frame"] = with.wall() / static_cast<double>(frames) * 1e6;
  state.counters["bare_us_per_frame"] = without.wall() / static_cast<double>(frames) * 1e6;
  with.Report(state, "puppet");
  without.Report(state, "bare");
  state.counters["ratio"] = with.wall() / without.wall();
}

}  // namespace

BENCHMARK(BM_PuppetWalkVsBareWalk)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_PuppetFrameVsBareSkins)->Unit(benchmark::kMillisecond)->Iterations(200);
