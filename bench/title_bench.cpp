// The title with 200 animated items at 1024 × 576: a frame of `AdvanceTitle`
// and `DrawTitle` beside its anchor, the same quads (the positions and
// colours the items reach in that frame) drawn by a plain loop on the device,
// one texture set and one draw per quad. Both sides wait for the frame to
// finish. The "ratio" counter is the figure (aim: within 1.5).

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <stdlib.h>

#include <vector>

#include "adv/AdventureState.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DPlane.h"
#include "app/dx/D3DTexture.h"
#include "bench/BenchClock.h"
#include "effect/Effect.h"
#include "frontend/title/TitleData.h"
#include "frontend/title/TitleItem.h"
#include "platform/win32/Window.h"

namespace {

constexpr int kTitleItems = 200;
constexpr int kWidth = 1024, kHeight = 576;
constexpr int kTextures = 4;

struct TitleBenchFixture {
  win32::HWND window = nullptr;
  std::vector<D3DTexture*> textures;
  bool ok = false;

  TitleBenchFixture() {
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
    for (int i = 0; i < kTextures; ++i) {
      D3DTexture* t = nullptr;
      if (FAILED(CreateTexture(&t, 128, 64, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED)) || !t) return;
      textures.push_back(t);
    }
    ok = true;
  }
  ~TitleBenchFixture() {
    ReleaseTitleScreen();
    CEffect::DeleteAll();
    for (D3DTexture* t : textures) t->Release();
    DestroyD3DApplication();
    if (window) win32::DestroyWindow(window);
  }

  // 200 items of 64 × 32 over the screen on 16 layers, each moving and fading in over a minute.
  void BuildItems() {
    CTitleScreen& screen = NewTitleScreen();
    for (int i = 0; i < kTitleItems; ++i) {
      auto item = std::make_unique<CTitleItem>();
      item->layer = i % kTitleLayerCount;
      const int x = (i * 97) % (kWidth - 64), y = (i * 61) % (kHeight - 32);
      item->rect = win32::RECT{x, y, x + 64, y + 32};
      D3DTexture* t = textures[size_t(i % kTextures)];
      t->AddRef();
      item->pictures[0].reset(t);
      item->sources[0] = win32::RECT{0, 0, 64, 32};
      TitleAnimRecord move, fade;
      move.flags = fade.flags = title_anim::kNormalLooks;
      move.duration = fade.duration = 60;
      move.kind = title_anim::kMove, move.curve = 1, move.p[0] = 40, move.p[1] = 10;
      fade.kind = title_anim::kColor, fade.curve = 2, fade.reverse = 1;
      fade.p[0] = fade.p[1] = fade.p[2] = 1, fade.p[3] = 0;
      item->animations = {move, fade};
      screen.items.push_back(std::move(item));
    }
  }
};

TitleBenchFixture& Fixture() {
  static TitleBenchFixture f;
  return f;
}

void BM_DrawTitle_VsPlainQuads(benchmark::State& state) {
  TitleBenchFixture& f = Fixture();
  if (!f.ok) {
    state.SkipWithError("no device");
    return;
  }
  f.BuildItems();
  IDirect3DDevice9& device = *D3dapp->Device;
  std::vector<PlaneVertex> quads(size_t(kTitleItems) * 4);
  std::vector<D3DTexture*> order;
  auto drawTitle = [&] {
    AdvanceTitle(1.0 / 60);
    DrawTitle();
    glFinish();
  };
  // The anchor's quads: those the title's frame drew, in the same order, with the same states.
  auto takeQuads = [&] {
    size_t n = 0;
    order.clear();
    CTitleScreen& screen = *TitleScreen();
    for (int32_t layer = 0; layer < kTitleLayerCount; ++layer) {
      for (const auto& item : screen.items) {
        if (item->layer != layer) continue;
        const TitleItemLook look = ComputeTitleItemLook(*item, 0);
        const float l = float(item->rect.left + int(look.moveX)) - 0.5f,
                    t = float(item->rect.top + int(look.moveY)) - 0.5f;
        const D3DCOLOR c = D3DCOLOR(uint32_t(look.alpha * 255 + 0.5f) << 24 | 0xFFFFFFu);
        quads[n++] = {l, t, 0, 1, c, 0, 0};
        quads[n++] = {l + 64, t, 0, 1, c, 0.5f, 0};
        quads[n++] = {l, t + 32, 0, 1, c, 0, 0.5f};
        quads[n++] = {l + 64, t + 32, 0, 1, c, 0.5f, 0.5f};
        order.push_back(item->pictures[0].get());
      }
    }
  };
  auto drawPlain = [&] {
    device.SetFVF(D3DPlane::kFVF1);
    for (size_t i = 0; i < order.size(); ++i) {
      D3D_SetTexture(0, order[i]);
      device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, &quads[i * 4], sizeof(PlaneVertex));
    }
    glFinish();
  };
  // The first frames compile the programs of both sides and load the title's first looks.
  bench::WarmUp([&] {
    device.BeginScene();
    drawTitle();
    takeQuads();
    drawPlain();
    device.EndScene();
  });
  bench::stretch_clock_t title, plain;
  for (auto _ : state) {
    device.BeginScene();
    title.Time(drawTitle);
    state.PauseTiming();
    takeQuads();
    state.ResumeTiming();
    plain.Time(drawPlain);
    device.EndScene();
  }
  title.Report(state, "title");
  plain.Report(state, "plain_quads");
  state.counters["ratio"] = title.wall() / plain.wall();
}
BENCHMARK(BM_DrawTitle_VsPlainQuads)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
