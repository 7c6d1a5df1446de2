// A frame's tick of the battle's phase tree, beside a plain loop of the same
// virtual calls on the same phases, in the same run: a chain 64 deep, and a
// root with 32 children of 2 children each (aim: the tick within 3x of the
// loop); and an event phase playing 1,000 call-back events that wait nothing
// beside a loop calling the same events (aim: within 2x). The "allocs"
// counters count what a steady frame asks of the heap (aim: 0). The figures
// are the thread's processor time; each side's round (an iteration) is also
// printed in wall and whole-process processor time ("*_round_us").

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

#include "app/Process.h"
#include "app/SettingValues.h"
#include "app/dx/D3DApplication.h"
#include "battle/phase/event_phase.h"
#include "battle/phase/turn_cycle_services.h"
#include "battle/system/phase_tree.h"
#include "battle/system/system.h"
#include "bench/BenchClock.h"
#include "tests/testkit/AppDevice.h"

namespace {

std::atomic<long> g_phase_bench_allocations{0};

}  // namespace

// Every allocation of this program is counted, so a frame's share can be read off. All three stay
// out of line: a caller that inlined one end would pair malloc() or free() with the other operator,
// which g++ 12 reports as a mismatched new and delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
  g_phase_bench_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace kb = kestrin::battle;

constexpr double kPhaseBenchFrame = 1.0 / 60.0;
constexpr int kPhaseBenchFramesPerRound = 1000;
constexpr int kPhaseBenchEvents = 1000;

/// A phase that stays and counts its updates.
class bench_phase_t : public kb::phase_t {
 public:
  using phase_t::phase_t;
  bool update(double seconds, bool consumed, bool top) override {
    benchmark::DoNotOptimize(seconds);
    updates += top ? 2 : 1;
    return consumed;
  }
  long updates = 0;
};

/// The thread's own CPU time, so that a busy machine's other work does not count.
struct bench_clock {
  using time_point = std::chrono::duration<double>;
  static time_point now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9);
  }
};

/// Ticks the tree and runs the anchor loop over its phases, a round of frames each, and reports
/// both per frame, their ratio and the tick's allocations per frame.
void PhaseBenchTree(benchmark::State& state, kb::phase_manager_t& manager, const std::vector<kb::phase_t*>& all) {
  double tree = 0, anchor = 0;
  bench::stretch_clock_t tree_round, loop_round;
  long allocations = 0;
  for (auto _ : state) {
    const long before = g_phase_bench_allocations.load();
    tree_round.Start();
    const auto a = bench_clock::now();
    bool consumed = false;
    for (int i = 0; i < kPhaseBenchFramesPerRound; ++i) consumed = kb::tick_phase_tree(manager, kPhaseBenchFrame, consumed);
    const auto b = bench_clock::now();
    tree_round.Stop();
    allocations += g_phase_bench_allocations.load() - before;
    loop_round.Start();
    const auto b2 = bench_clock::now();
    for (int i = 0; i < kPhaseBenchFramesPerRound; ++i)
      for (kb::phase_t* p : all) consumed = p->update(kPhaseBenchFrame, consumed, false);
    const auto c = bench_clock::now();
    loop_round.Stop();
    benchmark::DoNotOptimize(consumed);
    tree += (b - a).count();
    anchor += (c - b2).count();
  }
  tree_round.Report(state, "tick_round", bench::kUs);
  loop_round.Report(state, "loop_round", bench::kUs);
  const double frames = static_cast<double>(state.iterations()) * kPhaseBenchFramesPerRound;
  state.counters["tick_us"] = tree / frames * 1e6;
  state.counters["loop_us"] = anchor / frames * 1e6;
  state.counters["ratio"] = tree / anchor;
  state.counters["allocs"] = static_cast<double>(allocations) / frames;
}

void BM_PhaseTickChain64(benchmark::State& state) {
  kb::phase_manager_t manager{nullptr};
  manager.begin = false;
  auto root = std::make_shared<bench_phase_t>(kb::phase_args_t{&manager, 1});
  manager.root = root;
  std::vector<kb::phase_t*> all{root.get()};
  std::shared_ptr<kb::phase_t> at = root;
  for (int depth = 1; depth < 64; ++depth) {
    at = at->push<bench_phase_t>(kb::phase_args_t{&manager, 1});
    all.push_back(at.get());
  }
  // The anchor calls them deepest first, as the tick does.
  std::vector<kb::phase_t*> order(all.rbegin(), all.rend());
  PhaseBenchTree(state, manager, order);
}

void BM_PhaseTickRoot32x2(benchmark::State& state) {
  kb::phase_manager_t manager{nullptr};
  manager.begin = false;
  auto root = std::make_shared<bench_phase_t>(kb::phase_args_t{&manager, 1});
  manager.root = root;
  for (int i = 0; i < 32; ++i) {
    auto child = root->push<bench_phase_t>(kb::phase_args_t{&manager, 1});
    for (int j = 0; j < 2; ++j) child->push<bench_phase_t>(kb::phase_args_t{&manager, 1});
  }
  std::vector<kb::phase_t*> order;
  for (const auto& child : root->children) {
    for (const auto& grandchild : child->children) order.push_back(grandchild.get());
    order.push_back(child.get());
  }
  order.push_back(root.get());
  PhaseBenchTree(state, manager, order);
}

void BM_EventPhase1000CallBacks(benchmark::State& state) {
  if (!testkit::StartApplication(1024, 576)) return state.SkipWithError("no application");
  kb::install_turn_cycle();
  auto* battle = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "battle_bench");
  kb::phase_manager_t& manager = battle->phases;
  manager.begin = false;
  auto root = std::make_shared<bench_phase_t>(kb::phase_args_t{&manager, 1});
  manager.root = root;
  long played = 0;
  std::vector<std::shared_ptr<kb::event_t>> events;
  for (int i = 0; i < kPhaseBenchEvents; ++i)
    events.push_back(kb::make_callback_event([&played] {
      ++played;
      return 0.0;
    }));

  double phase = 0, anchor = 0;
  bench::stretch_clock_t phase_round, loop_round;
  long allocations = 0;
  for (auto _ : state) {
    // Not timed: the queue filled and the event phase pushed, as a flush does.
    battle->events.assign(events.begin(), events.end());
    root->push<kb::event_phase_t>(kb::phase_args_t{&manager, 1});
    const long before = g_phase_bench_allocations.load();
    phase_round.Start();
    const auto a = bench_clock::now();
    kb::tick_phase_tree(manager, kPhaseBenchFrame, false);
    const auto b = bench_clock::now();
    phase_round.Stop();
    allocations += g_phase_bench_allocations.load() - before;
    double waited = 0;
    loop_round.Start();
    const auto b2 = bench_clock::now();
    for (const std::shared_ptr<kb::event_t>& e : events) waited += e->execute();
    const auto c = bench_clock::now();
    loop_round.Stop();
    benchmark::DoNotOptimize(waited);
    if (!root->children.empty() || !battle->events.empty()) return state.SkipWithError("the events did not play");
    phase += (b - a).count();
    anchor += (c - b2).count();
  }
  phase_round.Report(state, "phase_round", bench::kUs);
  loop_round.Report(state, "loop_round", bench::kUs);
  const double rounds = static_cast<double>(state.iterations());
  state.counters["phase_us"] = phase / rounds * 1e6;
  state.counters["loop_us"] = anchor / rounds * 1e6;
  state.counters["ratio"] = phase / anchor;
  state.counters["allocs"] = static_cast<double>(allocations) / rounds;
  DeleteProcess(battle);
  kb::set_phase_services(nullptr);
  DestroyD3DApplication();
}

}  // namespace

BENCHMARK(BM_PhaseTickChain64)->Iterations(200);
BENCHMARK(BM_PhaseTickRoot32x2)->Iterations(200);
BENCHMARK(BM_EventPhase1000CallBacks)->Iterations(2000);
