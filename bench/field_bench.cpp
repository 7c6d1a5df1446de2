// Walker steps (wall test, corner test and ground snap through the face
// walk) on a generated walk mesh of 20,000 faces, beside the anchor: the same
// ground rays tested against every face.
//
// One frame of the sample field map at 1024 × 576 on the headless OpenGL path
// with every pass on (reflection, shadow map, glare, background), beside the
// anchor: the same frame with those passes off; then each costly pass alone.

#include <benchmark/benchmark.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

#include "field/CollisionMesh.h"
#include "field/RenderPasses.h"
#include "foundation/FileKind.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/Sandbox.h"

#include <filesystem>
#include <memory>

namespace testkit {
void InitSandbox();
void RemoveSandbox();
}  // namespace testkit

namespace {

constexpr int kCells = 100;  // 100 × 100 cells, two faces each
constexpr int kSteps = 100000;

// A walk mesh of n × n unit cells, two faces each, over a gentle wave.
void BuildWave(Collision& mesh, int n) {
  XMesh x;
  for (int r = 0; r <= n; ++r) {
    for (int c = 0; c <= n; ++c) {
      XMeshVertex v;
      v.position = D3DXVECTOR3(float(c), std::sin(c * 0.3f) * std::cos(r * 0.2f), float(r));
      x.vertices.push_back(v);
    }
  }
  auto at = [n](int c, int r) { return uint32_t(r * (n + 1) + c); };
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const uint32_t a = at(c, r), b = at(c, r + 1), cc = at(c + 1, r + 1), d = at(c + 1, r);
      x.indices.insert(x.indices.end(), {a, b, cc, a, cc, d});
      x.attributes.insert(x.attributes.end(), {0, 0});
    }
  }
  D3DXMATERIAL white;
  white.MatD3D.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
  mesh.SetCollisionFromMesh(x, &white, 1);
}

struct Field {
  Collision mesh;
  std::vector<D3DXVECTOR3> path;
  Field() {
    BuildWave(mesh, kCells);
    // A wandering walk that bounces off the walls.
    for (int i = 0; i < kSteps; ++i) {
      const float a = i * 0.0137f;
      path.emplace_back(std::cos(a) * 0.2f, 0, std::sin(a * 1.3f) * 0.2f);
    }
  }
};

Field& TheField() {
  static Field field;
  return field;
}

void BM_WalkerSteps(benchmark::State& state) {
  Field& f = TheField();
  CollisionWalker w;
  w.radius = 0.4f;
  w.height = 2;
  f.mesh.FindFace(&w, D3DXVECTOR3(50, 0, 50));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.mesh.Move(&w, f.path[i]));
    i = (i + 1) % f.path.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BruteForceGroundAnchor(benchmark::State& state) {
  Field& f = TheField();
  const auto& p = f.mesh.positions();
  const auto& idx = f.mesh.indices();
  const D3DXVECTOR3 down(0, -1, 0);
  D3DXVECTOR3 point(50, 0, 50);
  size_t i = 0;
  for (auto _ : state) {
    point += f.path[i];
    point.x = std::fmod(std::fabs(point.x), float(kCells));
    point.z = std::fmod(std::fabs(point.z), float(kCells));
    const D3DXVECTOR3 from(point.x, 1000, point.z);
    float best = FLT_MAX;
    int face = -1;
    for (size_t t = 0; t < idx.size(); t += 3) {
      float u, v, d;
      if (D3DXIntersectTri(&p[idx[t]], &p[idx[t + 1]], &p[idx[t + 2]], &from, &down, &u, &v, &d) && d < best) {
        best = d;
        face = int(t / 3);
      }
    }
    benchmark::DoNotOptimize(face);
    i = (i + 1) % f.path.size();
  }
  state.SetItemsProcessed(state.iterations());
}

// Point queries (the ground under a unit) on the 20,000-face mesh beside the
// same queries, at the same fractions of the mesh, on one of 1/16 the faces,
// both timed in each iteration (aim: within 2).
void BM_LocateFace_VsSixteenthMesh(benchmark::State& state) {
  Field& f = TheField();
  Collision small;
  BuildWave(small, kCells / 4);
  std::vector<D3DXVECTOR3> points;
  uint32_t r = 12345;
  for (int i = 0; i < 1000; ++i) {
    r = r * 1664525u + 1013904223u;
    const float u = float(r >> 8) / float(1 << 24);
    r = r * 1664525u + 1013904223u;
    points.emplace_back(u, 5.0f, float(r >> 8) / float(1 << 24));
  }
  double large = 0, sixteenth = 0;
  int found = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (const D3DXVECTOR3& p : points) found += f.mesh.LocateFace(D3DXVECTOR3(p.x * kCells, p.y, p.z * kCells)) >= 0;
    auto middle = std::chrono::steady_clock::now();
    for (const D3DXVECTOR3& p : points)
      found += small.LocateFace(D3DXVECTOR3(p.x * (kCells / 4), p.y, p.z * (kCells / 4))) >= 0;
    auto end = std::chrono::steady_clock::now();
    large += std::chrono::duration<double>(middle - start).count();
    sixteenth += std::chrono::duration<double>(end - middle).count();
  }
  if (found != int(2 * points.size() * state.iterations())) state.SkipWithError("a point found no ground");
  const double n = double(std::max<int64_t>(1, state.iterations()));
  state.counters["query_ns"] = large / n / double(points.size()) * 1e9;
  state.counters["sixteenth_ns"] = sixteenth / n / double(points.size()) * 1e9;
  state.counters["ratio"] = large / sixteenth;
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The sample map on a 1024 × 576 window, made once.
struct FieldScreen {
  testkit::ScreenWindow screen;
  bool ready = false;
  FieldScreen() {
    testkit::InitSandbox();
    namespace fs = std::filesystem;
    for (const char* folder : {"mesh/map", "shader"}) {
      fs::create_directories(testkit::ProgramFolder() / folder);
      for (const auto& f : fs::directory_iterator(testkit::SourceDir() / "sample" / folder))
        fs::copy_file(f.path(), testkit::ProgramFolder() / folder / f.path().filename(),
                      fs::copy_options::overwrite_existing);
    }
    if (!testkit::CreateApplication(1024, 576) || !screen.Open(1024, 576)) return;
    ready = SUCCEEDED(D3DApp::SetDevice(0, D3DDEVTYPE_HAL)) && D3dapp->Device->HasRenderer();
  }
  ~FieldScreen() {
    DestroyD3DApplication();
    testkit::RemoveSandbox();
  }
};

FieldScreen& TheScreen() {
  static FieldScreen screen;
  return screen;
}

// Which of the costly passes a run keeps on.
enum PassMask : int { kShadow = 1, kGlare = 2, kReflect = 4, kEveryPass = 7 };

void RunFieldFrames(benchmark::State& state, int passes) {
  FieldScreen& screen = TheScreen();
  if (!screen.ready) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  FieldRenderSettings& settings = GetFieldRenderSettings();
  settings = FieldRenderSettings{};
  settings.shadowEnable = (passes & kShadow) ? 1 : 0;
  settings.glareEnable = (passes & kGlare) ? 1 : 0;
  settings.bumpEnable = (passes & kReflect) ? 1 : 0;
  SFieldEnvironment env;
  env.Load(GetFilePath(file_kind::kMapMesh, "field_sample_env.txt"));
  // A fresh map merges its features again, so each run starts from the map's own wishes.
  auto map = std::make_unique<CFieldMap>();
  const std::string mesh = GetFilePath(file_kind::kMapMesh, "field_sample");
  auto text = LoadXFileExtend(mesh.c_str());
  if (!map->Load(mesh.c_str(), text.get(), &env, 0, 0)) {
    state.SkipWithError("the sample map does not load");
    return;
  }
  auto& device = *D3dapp->Device;
  auto frame = [&] {
    device.BeginScene();
    env.Apply();
    CFieldMap::UpdateAll(map.get(), 1.0 / 60);
    DrawFieldMap(&env, nullptr, map.get());
    device.EndScene();
    D3dapp->Present();
  };
  frame();  // targets and effects made before timing
  // The CPU time of every thread (the software rasteriser's included) per frame: steadier than the
  // wall clock on a machine shared with other work.
  const double cpuBefore = ProcessCpuSeconds();
  for (auto _ : state) frame();
  if (state.iterations() > 0)
    state.counters["cpu_ms"] = (ProcessCpuSeconds() - cpuBefore) * 1000.0 / double(state.iterations());
  state.counters["shadow"] = GetFieldRenderState().shadow ? 1 : 0;
  state.counters["glare"] = GetFieldRenderState().scene ? 1 : 0;
  state.counters["reflect"] = GetFieldRenderState().reflect ? 1 : 0;
  map.reset();
}

void BM_FieldFrameEveryPass(benchmark::State& state) { RunFieldFrames(state, kEveryPass); }
void BM_FieldFramePassesOffAnchor(benchmark::State& state) { RunFieldFrames(state, 0); }
// One costly pass at a time, to see where a full frame's time goes.
void BM_FieldFrameShadowOnly(benchmark::State& state) { RunFieldFrames(state, kShadow); }
void BM_FieldFrameGlareOnly(benchmark::State& state) { RunFieldFrames(state, kGlare); }
void BM_FieldFrameReflectionOnly(benchmark::State& state) { RunFieldFrames(state, kReflect); }

}  // namespace

BENCHMARK(BM_FieldFrameEveryPass)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_FieldFramePassesOffAnchor)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_FieldFrameShadowOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_FieldFrameGlareOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_FieldFrameReflectionOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_WalkerSteps)->Iterations(kSteps);
BENCHMARK(BM_LocateFace_VsSixteenthMesh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BruteForceGroundAnchor)->Iterations(2000);
