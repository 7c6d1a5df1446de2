// Billboards through the effect table: N billboards over 4 blend indices and
// T textures, 200 logic effects and 500 billboards made and ended a frame;
// one frame is `CEffect::UpdateAll` plus the drawn layers. The anchor, timed
// in the same run on the same device, draws the quads of one such frame as
// the effects wrote them, with one bare device draw per texture run and no
// update or batching work. The figure is the ratio of the two frame times.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "effect/Billboard.h"
#include "effect/Effect.h"
#include "effect/ElementalSpells.h"
#include "foundation/Random.h"
#include "platform/win32/Window.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/Sandbox.h"

namespace testkit {
void InitSandbox();
void RemoveSandbox();
}  // namespace testkit

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kBlends[4] = {0, 2, 3, 4};
constexpr int kChurn = 500;
constexpr int kLogicEffects = 200;
constexpr double kStep = 1.0 / 64.0;


struct Bench {
  win32::HWND window = nullptr;
  std::vector<D3DTexture*> textures;
  bool ok = false;

  explicit Bench(int textureCount) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    win32::WindowOptions options;
    options.hidden = true;
    window = win32::CreateGameWindow("bench", kWidth, kHeight, options);
    if (!window || !CreateD3DApplication()) return;
    g_screenPresentParameters = D3DPRESENT_PARAMETERS{};
    g_screenPresentParameters.BackBufferWidth = kWidth;
    g_screenPresentParameters.BackBufferHeight = kHeight;
    g_screenPresentParameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    g_screenPresentParameters.Windowed = 1;
    g_screenPresentParameters.EnableAutoDepthStencil = 1;
    g_screenPresentParameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    g_screenPresentParameters.hDeviceWindow = window;
    if (FAILED(D3DApp::SetDevice(0, D3DDEVTYPE_HAL))) return;
    D3DXVECTOR3 eye(0, 0, -30), at(0, 0, 0), up(0, 1, 0);
    D3D_SetView(&eye, &at, &up);
    D3D_SetProjection(D3DX_PI / 4, float(kWidth) / kHeight, 1, 100);
    for (int i = 0; i < textureCount; ++i) {
      D3DTexture* t = nullptr;
      if (FAILED(CreateTexture(&t, 16, 16, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED)) || !t) return;
      textures.push_back(t);
    }
    IDirect3DDevice9& d = *D3dapp->Device;
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    ok = true;
  }
  ~Bench() {
    CEffect::DeleteAll();
    for (D3DTexture* t : textures) t->Release();
    DestroyD3DApplication();
    if (window) win32::DestroyWindow(window);
  }
};

/// A logic effect that ages and does a little arithmetic.
class Logic : public CEffect {
 public:
  Logic() : CEffect(kLogicLayer) {}
  bool Update(double dt) override {
    value_ += float(dt) * 0.5f;
    return true;
  }
  float value_ = 0;
};

/// Makes the frame's new billboards, spread over blends and textures in runs.
class Spawner : public CEffect {
 public:
  Spawner(const std::vector<D3DTexture*>& textures, int lifeFrames)
      : CEffect(kLogicLayer), textures_(textures), lifeFrames_(lifeFrames) {}
  bool Update(double) override {
    for (int i = 0; i < kChurn; ++i) Make(0);
    return true;
  }
  void Make(double age) {
    uint32_t n = made_++;
    float x = float(int(n * 37u % 40u) - 20), y = float(int(n * 53u % 30u) - 15);
    auto* b = new CBillboard(lifeFrames_ * kStep,
                             MakeBillboardDesc(D3DXVECTOR3(x, y, 0), 0.5f, 0.5f, 0, 0xC0FFFFFF),
                             kBlends[(n / 16) % 4]);
    b->age_ = age;
    static const float velocity[4] = {0.5f, 1.0f, 0, 0};
    b->SetChannel(kChPosition, AddVec3, T_LERP, velocity);
    static const float fade[4] = {0, 0, 0, 0};
    b->SetChannel(kChAlpha, LerpFloat, T_LERP, fade);
    if (CVertexMgr::Add(b)) {
      D3DTexture* t = textures_[(n / 64) % textures_.size()];
      t->AddRef();
      b->texture_.reset(t);
    }
  }
  const std::vector<D3DTexture*>& textures_;
  int lifeFrames_;
  uint32_t made_ = 0;
};

void Finish() {
  // Wait for the frame as the bare loop does, by reading one pixel back.
  std::vector<uint32_t> pixels;
  D3dapp->Device->EndScene();
  D3dapp->Device->ReadBackBuffer(&pixels);
  D3dapp->Device->BeginScene();
}

void BM_EffectBillboards(benchmark::State& state) {
  int count = int(state.range(0)), textureCount = int(state.range(1));
  Bench bench(textureCount);
  if (!bench.ok) {
    state.SkipWithError("no device");
    return;
  }
  GlobalRandom() = Random{1, 2, 3, 4};
  CEffect::DeleteAll();
  for (int i = 0; i < kLogicEffects; ++i) new Logic;
  int lifeFrames = count / kChurn;  // so that about 500 end each frame
  auto* spawner = new Spawner(bench.textures, lifeFrames);
  for (int i = 0; i < count; ++i) spawner->Make(double(i % lifeFrames) * kStep);
  IDirect3DDevice9& d = *D3dapp->Device;
  d.BeginScene();
  auto frameOnce = [&] {
    d.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    CEffect::UpdateAll(kStep);
    for (int layer : {0, 3, 4}) CEffect::DrawLayer(layer, 0xFFFFFFFFu);
  };
  for (int i = 0; i < lifeFrames + 2; ++i) frameOnce();  // settle into the steady churn

  // The anchor: one recorded frame's quads, one triangle-list draw per texture run.
  d.SetRecordDraws(true);
  frameOnce();
  struct Run {
    std::shared_ptr<IDirect3DBaseTexture9> texture;
    uint32_t fvf = 0, stride = 0;
    std::vector<uint8_t> vertices;  // four per quad, as written
  };
  std::vector<Run> runs;
  for (const DrawRecord& r : d.DrawRecords()) {
    if (runs.empty() || runs.back().texture != r.texture0 || runs.back().fvf != r.fvf)
      runs.push_back({r.texture0, r.fvf, r.stride, {}});
    runs.back().vertices.insert(runs.back().vertices.end(), r.vertices.begin(),
                                r.vertices.begin() + ptrdiff_t(size_t(r.vertexCount) * r.stride));
  }
  size_t mostQuads = 0;
  for (const Run& run : runs) mostQuads = std::max(mostQuads, run.vertices.size() / run.stride / 4);
  std::vector<uint32_t> indices;  // 32-bit, so a whole run is one draw
  for (uint32_t q = 0; q < mostQuads; ++q)
    for (uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) indices.push_back(4 * q + k);
  size_t effectDraws = d.DrawRecords().size();
  d.DrawRecords().clear();
  d.SetRecordDraws(false);
  constexpr int kAnchorWarmUp = 3, kAnchorFrames = 30;
  auto anchorStart = std::chrono::steady_clock::now();
  for (int f = -kAnchorWarmUp; f < kAnchorFrames; ++f) {
    if (f == 0) anchorStart = std::chrono::steady_clock::now();
    d.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    {
      // The states the layers draw with, set once.
      d.SetRenderState(D3DRS_ZENABLE, 0);
      d.SetRenderState(D3DRS_LIGHTING, 0);
      for (const Run& run : runs) {
        d.SetFVF(run.fvf);
        d.SetTexture(0, run.texture);
        uint32_t vertexCount = uint32_t(run.vertices.size() / run.stride);
        d.DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, vertexCount, vertexCount / 2, indices.data(), D3DFMT_INDEX32,
                                 run.vertices.data(), run.stride);
      }
    }
    Finish();
  }
  double anchor = std::chrono::duration<double>(std::chrono::steady_clock::now() - anchorStart).count() /
                  kAnchorFrames;
  size_t live = 0;
  for (int b : kBlends)
    if (CVertexMgr* m = CVertexMgr::Get(b)) live += m->LiveCount();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    frameOnce();
    Finish();
  }
  double frame = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                 double(std::max<int64_t>(1, state.iterations()));
  state.counters["frame_ms"] = frame * 1000;
  state.counters["draw_calls"] = double(effectDraws);
  state.counters["anchor_ms"] = anchor * 1000;
  state.counters["anchor_draw_calls"] = double(runs.size());
  state.counters["ratio_to_anchor"] = frame / anchor;
  state.counters["live_billboards"] = double(live);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : {2000, 10000})
    for (int t : {1, 4}) b->Args({n, t});
}

BENCHMARK(BM_EffectBillboards)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the thunder field ----
//
// The heaviest ribbon scene of the battle: a square of 7 × 7 cells 5 units
// apart, each struck by two bolts from 40 units up (alive 1.0 s), a burst
// ring and a blue thunder ball of 1.0 s that throws 35 short bolts (alive
// 0.7 s each) with two flickering sparks apiece: 49 balls, 98 strike bolts,
// 49 bursts. It is played from its first frame to its last at 60 frames a
// second; a frame is `CEffect::UpdateAll` plus the drawn layers, and its
// figure is the game thread's CPU time. The anchor, timed in the same run on
// the same device, sends the scene's heaviest frame again as it was
// recorded: one bare device draw per recorded draw, with no update, screen
// mapping or batching work. Argument 1 draws through the OpenGL device (here
// Mesa's software rasteriser, whose work partly lands on the game thread);
// argument 0 uses a device without a renderer, which leaves the effects'
// own work and the device's bookkeeping.

constexpr double kSceneStep = 1.0 / 60.0;
constexpr float kFieldScale = 2;

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}


struct SceneFrame {
  double cpu = 0;     // update and draw calls on this thread
  double update = 0;  // of which the update
  double wall = 0;    // the whole frame with the device's picture finished
  size_t effects = 0;
};

/// Plays the scene from its first frame until the table is empty; records
/// the draws of frame `record` (none for −1).
std::vector<SceneFrame> PlayThunderField(int record) {
  IDirect3DDevice9& d = *D3dapp->Device;
  GlobalRandom() = Random{1, 2, 3, 4};
  CEffect::DeleteAll();
  // What number 406 makes: the square of 7 × 7 cells (its sounds left out).
  efEffect::SpawnThunderField(D3DXVECTOR3(0, 0, 0), 4, kFieldScale, false);
  std::vector<SceneFrame> frames;
  for (int f = 0; CEffect::LiveCount() > 0 && f < 600; ++f) {
    if (f == record) d.SetRecordDraws(true);
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = ThreadSeconds();
    d.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    CEffect::UpdateAll(kSceneStep);
    const double updated = ThreadSeconds();
    for (int layer : {0, 1, 3, 4}) CEffect::DrawLayer(layer, 0xFFFFFFFFu);
    SceneFrame frame;
    frame.cpu = ThreadSeconds() - cpuStart;
    frame.update = updated - cpuStart;
    if (d.HasRenderer()) Finish();
    frame.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    frame.effects = CEffect::LiveCount();
    frames.push_back(frame);
    if (f == record) d.SetRecordDraws(false);
  }
  CEffect::DeleteAll();
  return frames;
}

/// The device of the scene: drawing into a hidden window, or without a renderer.
struct ThunderScreen {
  win32::HWND window = nullptr;
  bool ok = false;
  explicit ThunderScreen(bool draw) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (draw) {
      win32::WindowOptions options;
      options.hidden = true;
      window = win32::CreateGameWindow("bench", kWidth, kHeight, options);
      if (!window) return;
    }
    if (!CreateD3DApplication()) return;
    g_screenPresentParameters = D3DPRESENT_PARAMETERS{};
    g_screenPresentParameters.BackBufferWidth = kWidth;
    g_screenPresentParameters.BackBufferHeight = kHeight;
    g_screenPresentParameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    g_screenPresentParameters.Windowed = 1;
    g_screenPresentParameters.EnableAutoDepthStencil = 1;
    g_screenPresentParameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    g_screenPresentParameters.hDeviceWindow = window;
    if (FAILED(D3DApp::SetDevice(0, D3DDEVTYPE_HAL)) || D3dapp->Device->HasRenderer() != draw) return;
    D3dapp->Device->SetRecordDraws(false);
    ok = true;
  }
  ~ThunderScreen() {
    CEffect::DeleteAll();
    ClearTextureFileCache();
    DestroyD3DApplication();
    if (window) win32::DestroyWindow(window);
  }
};

/// Writes the scene's textures where the effect loader finds them.
void WriteThunderTextures() {
  IDirect3DDevice9& d = *D3dapp->Device;
  const std::filesystem::path folder = testkit::ProgramFolder() / "bmp" / "effect";
  auto soft = [](uint32_t x, uint32_t y) {
    float dx = (float(x) - 15.5f) / 16, dy = (float(y) - 15.5f) / 16;
    float a = std::max(0.0f, 1 - (dx * dx + dy * dy));
    return (uint32_t(a * 255) << 24) | 0xFFFFFFu;
  };
  for (const char* name : {"thunder_00", "ball_02", "circle_11"})
    testkit::WritePicture(folder / (std::string(name) + ".png"), d, 32, 32, testkit::PixelFunction(soft));
}

/// One sandbox for the benchmarks that write files, removed at exit.
void UseSandbox() {
  struct Sandbox {
    Sandbox() { testkit::InitSandbox(); }
    ~Sandbox() { testkit::RemoveSandbox(); }
  };
  static Sandbox sandbox;
}

void BM_ThunderFieldScene(benchmark::State& state) {
  const bool draw = state.range(0) != 0;
  UseSandbox();
  {
    ThunderScreen screen(draw);
    if (!screen.ok) {
      state.SkipWithError(draw ? "no OpenGL device" : "no device");
    } else {
      WriteThunderTextures();
      IDirect3DDevice9& d = *D3dapp->Device;
      // A battle camera looking down on the field from in front.
      D3DXVECTOR3 eye(0, 45, -70), at(0, 8, 0), up(0, 1, 0);
      D3D_SetView(&eye, &at, &up);
      D3D_SetProjection(D3DX_PI / 4, float(kWidth) / kHeight, 1, 300);
      d.BeginScene();
      d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
      d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

      // The heaviest frame (most live effects), then the scene again recording only that frame.
      std::vector<SceneFrame> warm = PlayThunderField(-1);
      size_t heaviest = 0;
      for (size_t i = 0; i < warm.size(); ++i)
        if (warm[i].effects > warm[heaviest].effects) heaviest = i;
      d.DrawRecords().clear();
      PlayThunderField(int(heaviest));
      std::vector<DrawRecord> records = std::move(d.DrawRecords());
      d.DrawRecords().clear();

      // The anchor: the recorded draws sent again, bare.
      std::vector<uint16_t> quadIndices;
      for (uint32_t q = 0; q < 16384; ++q)
        for (uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) quadIndices.push_back(uint16_t(4 * q + k));
      size_t replayed = 0;
      auto anchorFrame = [&] {
        d.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        d.SetRenderState(D3DRS_ZENABLE, 0);
        d.SetRenderState(D3DRS_LIGHTING, 0);
        replayed = 0;
        for (const DrawRecord& r : records) {
          if (!r.userMemory || r.vertices.empty()) continue;
          d.SetFVF(r.fvf);
          d.SetTexture(0, r.texture0);
          if (r.indexed)
            d.DrawIndexedPrimitiveUP(r.type, 0, r.vertexCount, r.primitiveCount, quadIndices.data(),
                                     D3DFMT_INDEX16, r.vertices.data(), r.stride);
          else
            d.DrawPrimitiveUP(r.type, r.primitiveCount, r.vertices.data(), r.stride);
          ++replayed;
        }
      };
      constexpr int kAnchorWarmUp = 3, kAnchorFrames = 30;
      double anchorCpu = 0;
      for (int f = -kAnchorWarmUp; f < kAnchorFrames; ++f) {
        const double cpuStart = ThreadSeconds();
        anchorFrame();
        const double cpu = ThreadSeconds() - cpuStart;
        if (draw) Finish();
        if (f >= 0) anchorCpu += cpu / kAnchorFrames;
      }

      // The timed runs: the whole scene each.
      std::vector<double> heaviestCpu, heaviestUpdate;
      double peakCpu = 0, peakWall = 0, sumCpu = 0;
      size_t frameCount = 0, heaviestEffects = 0;
      for (auto _ : state) {
        std::vector<SceneFrame> frames = PlayThunderField(-1);
        for (size_t i = 0; i < frames.size(); ++i) {
          peakCpu = std::max(peakCpu, frames[i].cpu);
          peakWall = std::max(peakWall, frames[i].wall);
          sumCpu += frames[i].cpu;
          ++frameCount;
        }
        if (heaviest < frames.size()) {
          heaviestCpu.push_back(frames[heaviest].cpu);
          heaviestUpdate.push_back(frames[heaviest].update);
          heaviestEffects = frames[heaviest].effects;
        }
      }
      d.EndScene();
      // The heaviest frame by its median over the runs, so that one preempted run does not decide it.
      auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
      };
      const double frame = median(heaviestCpu);
      const int64_t runs = std::max<int64_t>(1, state.iterations());
      state.counters["frames"] = double(frameCount) / double(runs);
      state.counters["heaviest_frame_cpu_ms"] = frame * 1000;
      state.counters["heaviest_update_cpu_ms"] = median(heaviestUpdate) * 1000;
      state.counters["heaviest_frame_effects"] = double(heaviestEffects);
      state.counters["heaviest_frame_draws"] = double(records.size());
      state.counters["mean_frame_cpu_ms"] = sumCpu / double(std::max<size_t>(1, frameCount)) * 1000;
      state.counters["peak_frame_cpu_ms"] = peakCpu * 1000;
      state.counters["peak_frame_wall_ms"] = peakWall * 1000;
      state.counters["anchor_cpu_ms"] = anchorCpu * 1000;
      state.counters["anchor_draws"] = double(replayed);
      state.counters["ratio_to_anchor"] = anchorCpu > 0 ? frame / anchorCpu : 0;
    }
  }
}

BENCHMARK(BM_ThunderFieldScene)->Arg(0)->Arg(1)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
