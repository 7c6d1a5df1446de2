// Billboards through the effect table: N billboards over 4 blend indices and
// T textures, 200 logic effects and 500 billboards made and ended a frame;
// one frame is `CEffect::UpdateAll` plus the drawn layers. The anchor, timed
// in the same run on the same device, draws the quads of one such frame as
// the effects wrote them, with one bare device draw per texture run and no
// update or batching work. The figure is the ratio of the two frame times.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "effect/Billboard.h"
#include "effect/Effect.h"
#include "foundation/Random.h"
#include "platform/win32/Window.h"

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

}  // namespace
