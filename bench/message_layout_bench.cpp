// A full message page (10 lines of Japanese text with ruby and colour tags)
// laid out and drawn through the message layout, beside drawing the same
// glyphs with the font alone. The ratio of the two is the figure: what the
// layout adds (aim: under 1.2).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "adv/D3DMessageFont.h"
#include "adv/MessageTextLayout.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/GDIPLUS.h"
#include "bench/BenchClock.h"
#include "foundation/TextEncoding.h"
#include "tests/testkit/AppDevice.h"

namespace {

constexpr int kWidth = 1024, kHeight = 576;

std::string J(const char16_t* text) { return WideToMultiByte(text, -1); }

struct Scene {
  testkit::ScreenWindow screen;
  std::shared_ptr<D3DMessageFont> font, ruby;
  std::vector<std::string> lines;  // the source lines
  bool ok = false;

  Scene() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!screen.Open(kWidth, kHeight) || !testkit::CreateApplication(kWidth, kHeight, screen.window) ||
        FAILED(D3DApp::SetDevice(0, D3DDEVTYPE_HAL)) || !GDIPLUS::Initialize())
      return;
    font = Make(26);
    ruby = Make(RubySize(26));
    for (int i = 0; i < 10; ++i)
      lines.push_back(J(u"今日は{晴天/せいてん}だね。") + "[FF8040]" + J(u"散歩") + "[]" +
                      J(u"に行こうか。二人は坂道をゆっくり下りた。"));
    ok = font && ruby;
  }
  ~Scene() {
    font.reset();
    ruby.reset();
    ReleaseAllFonts();
    DestroyD3DApplication();
    ShutdownGdiplus();
  }
  static std::shared_ptr<D3DMessageFont> Make(int height) {
    FontStyle style = g_fontTable[kFaceMsGothic][kVariantNormal];
    style.LogFont.lfHeight = height;
    D3DFont* made = nullptr;
    GetFont(&made, &style, 0);
    return made ? std::make_shared<D3DMessageFont>(made) : nullptr;
  }
};

Scene& GetScene() {
  static Scene scene;
  return scene;
}

void Frame(benchmark::State& state, bool throughLayout) {
  Scene& scene = GetScene();
  if (!scene.ok) {
    state.SkipWithError("no device or font");
    return;
  }
  IDirect3DDevice9& device = *D3dapp->Device;
  // What the layout draws, recorded once, is what the anchor draws by hand.
  struct Call {
    int x, y;
    const MessageFont* font;
    uint32_t colour;
    std::string text;
  };
  std::vector<Call> calls;
  auto layOut = [&](MessageDrawFn draw) {
    TextState text;
    for (size_t i = 0; i < scene.lines.size(); ++i) {
      LineRequest rq;
      rq.Source = scene.lines[i];
      rq.Prefix = LinePrefix(rq.Source, 0, i == 0);
      rq.Font = scene.font;
      rq.RubyFont = scene.ruby;
      rq.LineNumber = 1;
      rq.ByteLimit = 200;
      rq.Draw = draw;
      LayoutMessageLine(rq, 40, 40 + int(i) * 50, text);
    }
  };
  layOut([&](int x, int y, const MessageFont* f, uint32_t c, std::string_view t) {
    calls.push_back({x, y, f, c, std::string(t)});
  });
  auto page = [&](bool layout) {
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device.BeginScene();
    if (layout) {
      layOut(DrawMessageText);
    } else {
      for (const Call& c : calls) {
        D3DFont* f = static_cast<const D3DMessageFont*>(c.font)->Font();
        f->OneShotColor = c.colour;
        f->Draw(float(c.x), float(c.y), nullptr, 0, c.text.data(), c.text.data() + c.text.size());
      }
    }
    device.EndScene();
    std::vector<uint32_t> pixels;
    device.ReadBackBuffer(&pixels);  // waits for the drawing
    benchmark::DoNotOptimize(pixels.data());
  };
  // The glyphs of both pages are made before anything is timed.
  bench::WarmUp([&] {
    page(throughLayout);
    page(false);
  });
  // The layout's page is timed beside the font-alone page in each iteration.
  bench::stretch_clock_t measured, alone;
  for (auto _ : state) {
    measured.Time([&] { page(throughLayout); });
    if (throughLayout) alone.Time([&] { page(false); });
  }
  measured.Report(state, "page");
  if (throughLayout && alone.wall() > 0) {
    alone.Report(state, "font_alone");
    state.counters["ratio_to_font_alone"] = measured.wall() / alone.wall();
  }
}

void BM_FontAlonePage(benchmark::State& state) { Frame(state, false); }
void BM_MessageLayoutPage(benchmark::State& state) { Frame(state, true); }

}  // namespace

BENCHMARK(BM_FontAlonePage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MessageLayoutPage)->Unit(benchmark::kMillisecond)->UseRealTime();
