#pragma once
// Wall and processor time of the timed stretches of a benchmark, and a warm-up
// before them: a figure taken from a cold iteration (the programs the GL
// compiles, the glyphs and caches filled at first use) is the start-up's, not
// the steady state's. Processor time is the whole process's (the software
// rasteriser's threads included), printed beside the wall time it goes with.
// Reading the processor clock is a system call, far slower than the wall
// clock's read (over a microsecond of processor time in a virtual machine):
// the wall stretch lies inside the processor one, so that read is no part of
// the body's wall time, and the least processor time between two bare reads
// is taken off each stretch, so that a stretch of microseconds reads as itself.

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

/// The unit a counter is printed in: its name's suffix and its count in a second.
struct unit_t {
  const char* suffix;
  double per_second;
};
inline constexpr unit_t kMs{"ms", 1e3}, kUs{"us", 1e6}, kNs{"ns", 1e9};

/// Sums the wall and processor seconds of the stretches between Start and Stop.
class stretch_clock_t {
 public:
  stretch_clock_t() : cpuRead_(CpuReadCost()) {}
  void Start() {
    cpu0_ = Cpu();
    wall0_ = Wall();
  }
  void Stop() {
    wall_ += Wall() - wall0_;
    cpu_ += std::max(0.0, Cpu() - cpu0_ - cpuRead_);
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
  /// Puts "<name>_<unit>" and "<name>_cpu_<unit>", each per iteration, into the state's counters.
  void Report(benchmark::State& state, const std::string& name, const unit_t& unit = kMs) const {
    const double n = double(std::max<int64_t>(1, state.iterations()));
    state.counters[name + "_" + unit.suffix] = wall_ / n * unit.per_second;
    state.counters[name + "_cpu_" + unit.suffix] = cpu_ / n * unit.per_second;
  }

 private:
  static double Wall() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
  static double Cpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }
  /// The least processor time between two reads of the processor clock, measured once.
  static double CpuReadCost() {
    static const double cost = [] {
      double least = 1;
      for (int i = 0; i < 16; ++i) {
        const double before = Cpu();
        least = std::min(least, Cpu() - before);
      }
      return least;
    }();
    return cost;
  }
  double cpuRead_ = 0, wall0_ = 0, cpu0_ = 0, wall_ = 0, cpu_ = 0;
};

}  // namespace bench
