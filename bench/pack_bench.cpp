// Pack reading beside a bare zlib raw inflate of the same packed bytes, in the
// same run: the "ratio" counters are the figure (aim: within 1.10). Also
// mounting a pack of 10,000 entries.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "foundation/FileKind.h"
#include "foundation/PackArchive.h"
#include "platform/win32/Folders.h"
#include "tests/testkit/PackWriter.h"

namespace fs = std::filesystem;

namespace {

// 64 MiB, or 67,108,864 bytes. It sizes the large entry, the buffer it is read into and the
// throughput figure, so the three stay in step.
constexpr size_t kLargeBytes = 64u << 20;
constexpr int kSmallEntries = 10000;

// Deterministic: the same size and seed give the same bytes in each run. The added 7 gives seed 0
// a nonzero start, since a xorshift state of 0 would stay 0.
std::string Content(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 7;
  for (size_t i = 0; i < n; ++i) {
    if (i % 64 == 0) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
    }
    // Text-like bytes with some noise: compresses about 3:1, like game data.
    s[i] = static_cast<char>((i & 7) == 0 ? static_cast<char>(x >> (i & 24))
                                          : "etaoin shrdlu,.\n"[(x + i / 3) & 15]);
  }
  return s;
}

struct Fixture {
  fs::path folder;
  std::string largePacked;
  std::vector<std::string> smallPacked;
  std::vector<size_t> smallSizes;
  std::vector<std::string> smallPaths;

  Fixture() {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/velmo-bench-XXXXXX";
    folder = mkdtemp(tmpl);
    setenv("XDG_DOCUMENTS_DIR", folder.c_str(), 1);
    win32::SetModuleFileNameOverride((folder / "program" / "velmo").string());
    SetupFilePaths("Feldspire\\Velmo");
    fs::create_directories(folder / "program");

    std::string large = Content(kLargeBytes, 1);
    // Packed again in memory for the bare side, which therefore needs no pack file.
    largePacked = testkit::RawDeflate(large, 6);
    testkit::PackWriter().AddFile("Data\\Large.bin", large).Write(folder / "program" / "large.pak");

    testkit::PackWriter small;
    for (int i = 0; i < kSmallEntries; ++i) {
      // Sizes run from 200 to 4199 bytes: entry 1 gets 200 + 7919 % 4000 = 4119. The 8192-byte
      // read buffer of the small benchmark relies on this limit.
      std::string bytes = Content(200 + (i * 7919) % 4000, static_cast<uint32_t>(i));
      std::string path = "Dir" + std::to_string(i % 50) + "\\Entry" + std::to_string(i) + ".dat";
      small.AddFile(path, bytes);
      smallPacked.push_back(testkit::RawDeflate(bytes, 6));
      smallSizes.push_back(bytes.size());
      // Lower case, unlike the name added above: entry 53 is stored as Dir3\Entry53.dat and asked
      // for as dir3\entry53.dat, so the reads depend on lookup ignoring case.
      smallPaths.push_back("dir" + std::to_string(i % 50) + "\\entry" + std::to_string(i) + ".dat");
    }
    small.Write(folder / "program" / "small.pak");
    OpenPack((folder / "program" / "large.pak").c_str());
    OpenPack((folder / "program" / "small.pak").c_str());
  }
  ~Fixture() {
    ClearPacks();
    // With an error code, a failed removal is not thrown out of the destructor, which would end
    // the program.
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

Fixture& Data() {
  // Built on the first call, before that benchmark's timed loop, then shared by the later ones;
  // the packs must therefore be mounted again by whoever clears them.
  static Fixture f;
  return f;
}

// What the pack reader does for one entry, without the pack: one raw inflate
// from memory into the caller's buffer.
void BareInflate(const std::string& packed, uint8_t* out, size_t size) {
  z_stream z{};
  // Negative window bits mean a raw stream with no zlib header or checksum, with a window of 2^15
  // bytes.
  inflateInit2(&z, -15);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = out;
  z.avail_out = static_cast<uInt>(size);
  int code = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  // Z_FINISH in a single call reaches Z_STREAM_END only if the whole stream fitted in the buffer;
  // anything else stops the run rather than yield a false time.
  if (code != Z_STREAM_END) abort();
}

// The per-iteration times of both readers and their ratio, the figure.
void ReportBesideBare(benchmark::State& state, const bench::stretch_clock_t& pack,
                      const bench::stretch_clock_t& bare) {
  pack.Report(state, "pack");
  bare.Report(state, "bare");
  // Both totals cover the same iterations, so the count cancels out.
  state.counters["ratio"] = pack.wall() / bare.wall();
}

void BM_Large_PackVsBareInflate(benchmark::State& state) {
  Fixture& f = Data();
  // Zero-filled here, so the first timed read does not pay for touching fresh pages.
  std::vector<uint8_t> out(kLargeBytes);
  bench::stretch_clock_t pack, bare;
  for (auto _ : state) {
    pack.Time([&] {
      uint32_t count = 0;
      if (!ReadPackEntry("data\\large.bin", out.data(), kLargeBytes, &count))
        state.SkipWithError("read failed");
    });
    bare.Time([&] { BareInflate(f.largePacked, out.data(), kLargeBytes); });
    benchmark::DoNotOptimize(out.data());
  }
  ReportBesideBare(state, pack, bare);
  // Unpacked bytes in units of 10^6: 0.1 s per iteration gives about 671.
  state.counters["pack_MBps"] = kLargeBytes / (pack.wall() / static_cast<double>(state.iterations())) / 1e6;
}

// Arg 0: the entries in the order they were added (spread over 50 folders,
// so each read lands elsewhere in the pack); arg 1: in the pack's own order;
// arg 2: shuffled.
void BM_Small_PackVsBareInflate(benchmark::State& state) {
  Fixture& f = Data();
  std::vector<int> order;
  // Groups entries by folder: 0, 50, 100 up to 9950, then 1, 51 and so on.
  for (int d = 0; d < 50; ++d)
    for (int i = d; i < kSmallEntries; i += 50) order.push_back(i);
  if (state.range(0) == 0)
    for (int i = 0; i < kSmallEntries; ++i) order[i] = i;
  // The fixed seed keeps the shuffle the same between runs.
  if (state.range(0) == 2) std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::vector<uint8_t> out(8192);
  bench::stretch_clock_t pack, bare;
  for (auto _ : state) {
    pack.Time([&] {
      for (int i : order) {
        uint32_t count = 0;
        if (!ReadPackEntry(f.smallPaths[i].c_str(), out.data(), static_cast<uint32_t>(out.size()), &count))
          state.SkipWithError("read failed");
      }
    });
    bare.Time([&] {
      for (int i : order) BareInflate(f.smallPacked[i], out.data(), f.smallSizes[i]);
    });
    benchmark::DoNotOptimize(out.data());
  }
  ReportBesideBare(state, pack, bare);
}

void BM_Mount10000Entries(benchmark::State& state) {
  Fixture& f = Data();
  std::string path = (f.folder / "program" / "small.pak").string();
  for (auto _ : state) {
    state.PauseTiming();
    // Unmounts the large pack too, so each timed mount starts with none open.
    ClearPacks();
    state.ResumeTiming();
    if (!OpenPack(path.c_str())) state.SkipWithError("mount failed");
  }
  state.counters["entries"] = kSmallEntries;
  // Restores the fixture's two packs in their first order; clearing beforehand keeps small.pak
  // from being mounted twice.
  ClearPacks();
  OpenPack((f.folder / "program" / "large.pak").c_str());
  OpenPack(path.c_str());
}

}  // namespace

BENCHMARK(BM_Large_PackVsBareInflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Small_PackVsBareInflate)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Mount10000Entries)->Unit(benchmark::kMillisecond);
