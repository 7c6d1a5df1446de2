#pragma once
// Wall and processor time of the timed stretches of a benchmark, and a warm-up
// before them: a figure taken from a cold iteration (the programs the GL
// compiles, the glyphs and caches filled at first use) is the start-up's, not
// the steady state's. Processor time is the whole process's (the software
// rasteriser's threads included), printed beside the wall time it goes with.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace bench {

/// Iterations run before a benchmark's timed loop.
inline constexpr int kWarmUpRuns = 3;

/// Runs a body kWarmUpRuns times, untimed.
template <typename Body>
void WarmUp(Body&& body) {
  for (int i = 0; i < kWarmUpRuns; ++i) body();
}

/// Sums the wall and processor seconds of the stretches between Start and Stop.
class stretch_clock_t {
 public:
  void Start() {
    wall0_ = Wall();
    cpu0_ = Cpu();
  }
  void Stop() {
    wall_ += Wall() - wall0_;
    cpu_ += Cpu() - cpu0_;
  }
  /// Times one call of a body.
  template <typename Body>
  void Time(Body&& body) {
    Start();
    body();
    Stop();
  }
  double wall() const { return wall_; }
  double cpu() const { return cpu_; }
  /// Puts "<name>_ms" and "<name>_cpu_ms", each per iteration, into the state's counters.
  void Report(benchmark::State& state, const std::string& name) const {
    const double n = double(std::max<int64_t>(1, state.iterations()));
    state.counters[name + "_ms"] = wall_ / n * 1e3;
    state.counters[name + "_cpu_ms"] = cpu_ / n * 1e3;
  }

 private:
  static double Wall() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
  static double Cpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }
  double wall0_ = 0, cpu0_ = 0, wall_ = 0, cpu_ = 0;
};

}  // namespace bench
