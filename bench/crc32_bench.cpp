// CRC-32 of the foundation beside zlib's crc32 over the same bytes: the
// ratio of the two is the figure. A call is far shorter than a read of the
// processor clock, so each run's loop is timed whole.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "bench/BenchClock.h"
#include "foundation/Crc32.h"

namespace {

std::vector<unsigned char> Bytes(size_t n) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
  return v;
}

void BM_Crc32(benchmark::State& state) {
  auto bytes = Bytes(static_cast<size_t>(state.range(0)));
  bench::stretch_clock_t clock;
  clock.Start();
  for (auto _ : state) benchmark::DoNotOptimize(Crc32(bytes.data(), bytes.size()));
  clock.Stop();
  clock.Report(state, "crc32", bench::kNs);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ZlibCrc32Anchor(benchmark::State& state) {
  auto bytes = Bytes(static_cast<size_t>(state.range(0)));
  bench::stretch_clock_t clock;
  clock.Start();
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
  clock.Stop();
  clock.Report(state, "zlib_crc32", bench::kNs);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_Crc32)->Arg(124)->Arg(1 << 20);
BENCHMARK(BM_ZlibCrc32Anchor)->Arg(124)->Arg(1 << 20);
