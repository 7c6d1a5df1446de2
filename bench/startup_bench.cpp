// Start-up of the whole program to its first presented frame, on a program
// folder holding a generated pack of 10,000 entries and the start script,
// beside the time to mount the same pack alone (the anchor) in the same run.
// The "added_ms" counter is the figure: what start-up adds to mounting
// (aim: under 500 ms), once warm; "first_added_ms" is the same for the
// process's first start, the one a player pays at each launch.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/FrameStep.h"
#include "app/MainSettings.h"
#include "app/MainWindow.h"
#include "app/Process.h"
#include "app/Startup.h"
#include "bench/BenchClock.h"
#include "foundation/FileKind.h"
#include "foundation/PackArchive.h"
#include "foundation/RegistrySettings.h"
#include "platform/win32/Folders.h"
#include "script/ScriptRunner.h"
#include "tests/testkit/PackWriter.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 10000;

struct Fixture {
  fs::path folder;
  Fixture() {
    folder = fs::temp_directory_path() / ("velmo_startup_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder / "program");
    fs::create_directories(folder / "home");
    setenv("HOME", (folder / "home").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (folder / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    win32::SetModuleFileNameOverride((folder / "program" / "velmo").string());
    testkit::PackWriter writer;
    for (int i = 0; i < kEntries; ++i)
      writer.AddFile("data\\" + std::to_string(i % 100) + "\\entry" + std::to_string(i) + ".dat",
                     std::string(64 + i % 200, static_cast<char>('a' + i % 26)));
    writer.AddFile("script\\_global.scb", "function reload() end function init() end");
    writer.AddFile("script\\start.scb",
                   "function _start_exist_(l) return true end function _start_jump_(l) end "
                   "function _start_loop_(l) return nil end");
    writer.Write(folder / "program" / "data.pak");
    RegWriteDword(0, kMainKey, "ConnectNetwork");
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

Fixture& Data() {
  static Fixture f;
  return f;
}

// Runs start-up with the script host and stops after the first presented frame.
class BenchHost : public StartupHost {
 public:
  explicit BenchHost(bench::stretch_clock_t& clock) : clock_(clock) {}
  bool InstallScriptSeams() override { return CreateScriptHost(); }
  bool StartScripts() override { return ExecScriptFrame(GetFilePath(file_kind::kScript, "start"), "top"); }
  void ReleaseScripts() override { ReleaseScriptRunner(); }
  int RunLoop() override {
    RunFrame(1);
    clock_.Stop();
    return 0;
  }

 private:
  bench::stretch_clock_t& clock_;
};

void Mount(bench::stretch_clock_t& clock) {
  clock.Start();
  MountPacks(GetFilePath(file_kind::kRoot, "*.pak"));
  while (!AllPacksMounted()) {
  }
  clock.Stop();
  ClearPacks();
}

void StartToFirstFrame(bench::stretch_clock_t& clock) {
  BenchHost host(clock);
  ResetFrameState();
  ResetMainWindowState();
  clock.Start();
  RunProgram(host);
  ClearPacks();
}

void BM_StartToFirstFrameVsMount(benchmark::State& state) {
  Data();
  // The first start-up of the process makes what every later one finds (the fonts' caches, the GL's
  // programs): it is what a player pays at each launch, so it is a figure of its own, beside the mount
  // that came with it; the steady figure comes after the warm-up.
  bench::stretch_clock_t firstStart, firstMount, untimed;
  Mount(firstMount);
  StartToFirstFrame(firstStart);
  bench::WarmUp([&] {
    Mount(untimed);
    StartToFirstFrame(untimed);
  });
  state.counters["first_start_ms"] = firstStart.wall() * 1000.0;
  state.counters["first_start_cpu_ms"] = firstStart.cpu() * 1000.0;
  state.counters["first_mount_anchor_ms"] = firstMount.wall() * 1000.0;
  state.counters["first_added_ms"] = (firstStart.wall() - firstMount.wall()) * 1000.0;
  bench::stretch_clock_t startup, mount;
  for (auto _ : state) {
    Mount(mount);
    StartToFirstFrame(startup);
  }
  startup.Report(state, "start");
  mount.Report(state, "mount_anchor");
  const double n = double(std::max<int64_t>(1, state.iterations()));
  state.counters["added_ms"] = (startup.wall() - mount.wall()) / n * 1000.0;
}

}  // namespace

BENCHMARK(BM_StartToFirstFrameVsMount)->Unit(benchmark::kMillisecond)->Iterations(5);
