// Opening the slot screen on 110 saved slots, each with a 256 × 144
// snapshot, with the sample's images, beside the anchor measured in the same
// run: the ten snapshots of the page it opens on read as the screen reads
// them ("snapshots_ms": ten ReadSlotSnapshot calls, file, check and
// texture). Opening makes the widgets, reads the page's ten snapshots and
// makes their textures. The "ratio" counter is the figure (aim: within 3) and
// "open_ms" the time (aim: under 16 ms); "ratio_to_files" is against reading
// the ten files whole.

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "app/dx/GDIPLUS.h"
#include "bench/BenchClock.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "frontend/SaveSnapshot.h"
#include "frontend/sysmenu/SlotScreen.h"
#include "frontend/sysmenu/Toplevel.h"
#include "menu/MenuSettings.h"
#include "platform/win32/Files.h"
#include "platform/win32/Folders.h"
#include "platform/win32/Window.h"
#include "script/SaveFile.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/SnapshotWriter.h"

namespace fs = std::filesystem;

namespace {

constexpr int kScreenWidth = 1024, kScreenHeight = 576;

struct SlotScreenBenchFixture {
  fs::path folder;
  win32::HWND window = nullptr;
  bool ok = false;

  SlotScreenBenchFixture() {
    char tmpl[] = "/tmp/velmo-slot-screen-bench-XXXXXX";
    folder = mkdtemp(tmpl);
    setenv("XDG_DOCUMENTS_DIR", folder.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    win32::SetModuleFileNameOverride((folder / "program" / "velmo").string());
    SetupFilePaths("Feldspire\\Velmo");
    // The sample's frame and screen images, as the game has them: a missing one is looked for again at each
    // opening.
    fs::create_directories(folder / "program" / "bmp");
    for (const char* name : {"frame0", "frame1", "frame2", "frame3", "frame4", "frame5", "new", "quick", "save",
                             "load", "bin", "thumbnail_empty"}) {
      std::error_code ec;
      fs::copy_file(testkit::SourceDir() / "sample" / "bmp" / (std::string(name) + ".png"),
                    folder / "program" / "bmp" / (std::string(name) + ".png"), ec);
      if (ec) return;
    }
    // The game's heap has long since freed large blocks (pictures, sounds, packed files) when a player opens
    // the screen, and glibc then serves blocks of that size from the heap. A fresh process has not: each
    // snapshot's decode buffer would be mapped and unmapped anew, on the screen's side and the anchor's
    // alike, and the figure would turn on which of them last freed a large block. One large block freed
    // here starts both sides from the game's state.
    {
      std::vector<uint8_t> warm(8u << 20, 1);
      benchmark::DoNotOptimize(warm.data());
    }
    win32::WindowOptions options;
    options.hidden = true;
    window = win32::CreateGameWindow("bench", kScreenWidth, kScreenHeight, options);
    if (!window || !CreateD3DApplication()) return;
    g_screenPresentParameters = D3DPRESENT_PARAMETERS{};
    g_screenPresentParameters.BackBufferWidth = kScreenWidth;
    g_screenPresentParameters.BackBufferHeight = kScreenHeight;
    g_screenPresentParameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    g_screenPresentParameters.Windowed = 1;
    g_screenPresentParameters.EnableAutoDepthStencil = 1;
    g_screenPresentParameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    g_screenPresentParameters.hDeviceWindow = window;
    if (FAILED(D3DApp::SetDevice(0, D3DDEVTYPE_HAL)) || !GDIPLUS::Initialize()) return;
    MenuSettings& settings = GetMenuSettings();
    settings.logicalWidth = kScreenWidth;
    settings.logicalHeight = kScreenHeight;
    settings.screenArea = win32::RECT{0, 0, kScreenWidth, kScreenHeight};
    settings.screenScale = 1.0;
    std::vector<uint32_t> pixels(256 * 144);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 2654435761u) | 0xFF000000u;
    for (int slot = 0; slot < kSlotCount; ++slot) {
      SaveRecord record;
      std::snprintf(record.header.caption, sizeof record.header.caption, "Slot %d", slot);
      std::strcpy(record.header.ProductName, kSaveProductName);
      std::strcpy(record.header.buildTag, kSaveBuildTag);
      record.block.assign(4096, uint8_t(slot));
      if (!WriteSaveFile(SaveFilePath(slot + 1), record)) return;
      testkit::SnapshotBlockFields fields;
      fields.slot = uint32_t(slot), fields.caption = "A caption long enough to be cut to the text width";
      const std::string file = testkit::SnapshotFile(testkit::PlainBitmap24(256, 144, pixels), fields);
      if (WriteFileSafely(SnapshotPath(slot).c_str(), file.data(), uint32_t(file.size())) != 1) return;
    }
    ok = true;
  }
  ~SlotScreenBenchFixture() {
    sysmenu::CloseAllMenus();
    DestroyD3DApplication();
    if (window) win32::DestroyWindow(window);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// Made at the first run and ended by main while every static it reaches still lives: a static fixture
// would close the menus and the device at exit, after statics made during the runs had gone.
std::unique_ptr<SlotScreenBenchFixture> g_fixture;

SlotScreenBenchFixture& Fixture() {
  if (!g_fixture) {
    g_fixture = std::make_unique<SlotScreenBenchFixture>();
    // The figure is an opening in a running game: the first one, which makes the fonts' glyph sheets, is
    // not timed (on a busy machine it alone can outlast the minimum time and be the only one reported).
    if (g_fixture->ok) {
      if (auto screen = sysmenu::MakeSlotScreen(true, true, false, -1, 0, nullptr)) screen->close(false);
      sysmenu::CloseAllMenus();
    }
  }
  return *g_fixture;
}

void BM_OpenSlotScreen_VsReadTenSnapshots(benchmark::State& state) {
  SlotScreenBenchFixture& f = Fixture();
  if (!f.ok) {
    state.SkipWithError("no device or no slots");
    return;
  }
  bench::stretch_clock_t open, files, snapshots;
  for (auto _ : state) {
    open.Start();
    auto screen = sysmenu::MakeSlotScreen(true, true, false, -1, 0, nullptr);
    glFinish();
    open.Stop();
    // The anchor: the ten snapshot files of the page the screen opened on, read whole.
    const int first = screen->currentPage * sysmenu::kSlotsPerPage;
    files.Time([&] {
      for (int slot = first; slot < first + sysmenu::kSlotsPerPage; ++slot) {
        uint32_t size = 0;
        FileBuffer file = LoadFile(SnapshotPath(slot).c_str(), &size);
        if (!size) state.SkipWithError("a snapshot is missing");
        benchmark::DoNotOptimize(file.data());
      }
    });
    snapshots.Time([&] {
      for (int slot = first; slot < first + sysmenu::kSlotsPerPage; ++slot) {
        std::string caption;
        std::shared_ptr<D3DTexture> texture;
        if (ReadSlotSnapshot(slot, caption, texture) != 0) state.SkipWithError("a snapshot does not read");
      }
      glFinish();
    });
    state.PauseTiming();
    if (screen->items.size() != size_t(sysmenu::kSlotsPerPage)) state.SkipWithError("not one page of items");
    screen->close(false);
    screen.reset();
    sysmenu::CloseAllMenus();
    state.ResumeTiming();
  }
  open.Report(state, "open");
  files.Report(state, "read_ten");
  snapshots.Report(state, "snapshots");
  // The figure: against the ten snapshots read as the screen reads them (aim: within 3).
  state.counters["ratio"] = open.wall() / snapshots.wall();
  state.counters["ratio_to_files"] = open.wall() / files.wall();
}

}  // namespace

BENCHMARK(BM_OpenSlotScreen_VsReadTenSnapshots)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  g_fixture.reset();
  benchmark::Shutdown();
  return 0;
}
