// The grid lines of a 128 x 128 grid: the whole-grid build (four lines a cell
// over a stepped ground), and one frame's projection and culling of all its
// segments beside a bare D3DXVec3ProjectArray of as many points with the same
// camera in the same run: "ratio" is the frame over the bare projection (aim:
// within 1.5).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/MainSettings.h"
#include "app/dx/D3DApplication.h"
#include "battle/drawer/grid_lines.h"
#include "battle/system/ground.h"
#include "bench/BenchClock.h"
#include "bench/BenchScratch.h"
#include "tests/testkit/AppDevice.h"

namespace {

namespace kb = kestrin::battle;

constexpr int32_t kSide = 128;

/// Steps of half a unit every eight cells along x, a ridge every twelve along z.
class stepped_ground_t : public kb::ground_source_t {
 public:
  kb::ground_point_t ground_point(const D3DXVECTOR3& p) override {
    const float h =
        std::floor(p.x / 8.0f) * 0.5f + (static_cast<int>(std::floor(p.z)) % 12 == 0 ? 0.3f : 0.0f);
    return {{p.x, h, p.z}, true};
  }
};

/// A device without a window that keeps no record of its draws, the grid and the ground.
bool Ready() {
  static const bool ready = [] {
    bench::UseScratchFolder();
    if (!testkit::CreateApplication(1024, 576) || FAILED(D3DApp::SetDevice(0, D3DDEVTYPE_HAL))) return false;
    D3dapp->Device->SetRecordDraws(false);
    kestrin::field::battle_grid() = kestrin::field::battle_grid_t{kSide, kSide, 1.0f, 1.0f, {0, 0, 0}};
    kb::set_ground_source(std::make_shared<stepped_ground_t>());
    Settings().BattleGridLine3 = 3;
    return true;
  }();
  return ready;
}

std::unique_ptr<kb::grid_line_drawer_t> Lines() {
  return std::make_unique<kb::grid_line_drawer_t>(kb::drawer_args_t{kb::drawer_kind_t::grid_line, 0.08f},
                                                  nullptr);
}

void BM_WholeGridBuild(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no device");
    return;
  }
  size_t segments = 0;
  for (auto _ : state) {
    auto lines = Lines();
    benchmark::DoNotOptimize(lines->wants_draw(1, 0, 0));
    segments = lines->current->slots[1].segments.size();
  }
  state.counters["segments"] = static_cast<double>(segments);
}

void BM_FrameProjectionAndCulling(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no device");
    return;
  }
  auto lines = Lines();
  if (!lines->wants_draw(1, 0, 0) || lines->current->slots[1].segments.empty()) {
    state.SkipWithError("no segments");
    return;
  }
  const kb::grid_line_slot_t& slot = lines->current->slots[1];
  // A battle camera over one corner of the field: part of the grid in view, part behind or aside.
  D3DXMATRIX view, projection, world;
  D3DXMatrixIdentity(&world);
  const D3DXVECTOR3 eye(30.0f, 25.0f, 20.0f), at(50.0f, 0.0f, 45.0f), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 1024.0f / 576.0f, 1.0f, 300.0f);
  const D3DVIEWPORT9 viewport{0, 0, 1024, 576, 0.0f, 1.0f};
  std::vector<D3DXVECTOR3> bare(slot.segments.size() * 2);
  const auto points = static_cast<uint32_t>(bare.size());

  bench::stretch_clock_t frame, anchor;
  size_t kept = 0;
  for (auto _ : state) {
    frame.Time([&] {
      kept = lines->project_segments(slot, viewport, view, projection);
      benchmark::DoNotOptimize(kept);
    });
    anchor.Time([&] {
      D3DXVec3ProjectArray(bare.data(), sizeof(D3DXVECTOR3), slot.segments.front().ends, sizeof(D3DXVECTOR3),
                           &viewport, &projection, &view, &world, points);
      benchmark::DoNotOptimize(bare.data());
    });
  }
  frame.Report(state, "frame", bench::kUs);
  anchor.Report(state, "project_array", bench::kUs);
  state.counters["ratio"] = frame.wall() / anchor.wall();
  state.counters["kept"] = static_cast<double>(kept);
  state.counters["segments"] = static_cast<double>(slot.segments.size());
}

BENCHMARK(BM_WholeGridBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameProjectionAndCulling)->Unit(benchmark::kMicrosecond);

}  // namespace
