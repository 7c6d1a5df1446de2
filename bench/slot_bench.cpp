// The slot table and the slot operations, each beside an anchor measured in
// the same run; the "ratio" counters are the figures.
// - LoadSlotTable over 110 slots of 200 KB bodies beside reading the same 110
//   files whole and unpacking each (aim: within 1.5): the table unpacks every
//   body so that a damaged slot shows empty rather than failing its load, so
//   reading alone is no fair anchor ("ratio_to_read" prints that figure too).
// - CopySaveSlot and ExchangeSaveSlots beside a plain copy of the files they
//   move (aim: within 4). Both sides write to the same disk; the operations
//   sync each file they write, the plain copy does not.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/ZStream.h"
#include "frontend/SaveSnapshot.h"
#include "frontend/SlotFiles.h"
#include "platform/win32/Files.h"
#include "platform/win32/Folders.h"
#include "script/SaveFile.h"
#include "tests/testkit/SnapshotWriter.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kBodyBytes = 200u << 10;

std::vector<uint8_t> BodyContent(size_t n, uint32_t seed) {
  std::vector<uint8_t> s(n);
  uint32_t x = seed * 2654435761u + 7;
  for (size_t i = 0; i < n; ++i) {
    if (i % 64 == 0) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
    }
    // Text-like bytes with some noise: compresses about 3:1, like script variables and battle records.
    s[i] = (i & 7) == 0 ? uint8_t(x >> (i & 24)) : uint8_t("etaoin shrdlu,.\n"[(x + i / 3) & 15]);
  }
  return s;
}

struct SlotFixture {
  fs::path folder;
  std::vector<std::string> paths;  ///< the 110 save files
  SlotFixture() {
    char tmpl[] = "/tmp/velmo-slot-bench-XXXXXX";
    folder = mkdtemp(tmpl);
    setenv("XDG_DOCUMENTS_DIR", folder.c_str(), 1);
    win32::SetModuleFileNameOverride((folder / "program" / "velmo").string());
    SetupFilePaths("Feldspire\\Velmo");
    fs::create_directories(folder / "program");
    for (int slot = 0; slot < kSlotCount; ++slot) {
      SaveRecord record;
      std::snprintf(record.header.caption, sizeof record.header.caption, "Slot %d", slot);
      std::strcpy(record.header.ProductName, "Velmo");
      std::strcpy(record.header.buildTag, "release");
      record.block = BodyContent(kBodyBytes - kSaveHeaderBytes - 8, uint32_t(slot));
      paths.push_back(SaveFilePath(slot + 1));
      if (!WriteSaveFile(paths.back(), record)) abort();
    }
    // Slots 1 and 2 carry 256 × 144 pictures, as the game's saves do.
    std::vector<uint32_t> pixels(256 * 144);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 2654435761u);
    for (int slot : {1, 2}) {
      testkit::SnapshotBlockFields fields;
      fields.slot = uint32_t(slot), fields.caption = "Slot";
      const std::string file = testkit::SnapshotFile(testkit::PlainBitmap24(256, 144, pixels), fields);
      if (WriteFileSafely(SnapshotPath(slot).c_str(), file.data(), uint32_t(file.size())) != 1) abort();
    }
  }
  ~SlotFixture() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

SlotFixture& Slots() {
  static SlotFixture f;
  return f;
}

void Report(benchmark::State& state, const char* name, const bench::stretch_clock_t& op, const char* anchor,
            const bench::stretch_clock_t& anchorClock) {
  op.Report(state, name);
  anchorClock.Report(state, anchor);
  state.counters["ratio"] = op.wall() / anchorClock.wall();
}

void BM_LoadSlotTable_VsReadAndUnpack(benchmark::State& state) {
  SlotFixture& f = Slots();
  auto loadTable = [] {
    ResetSaveLayer();
    LoadSlotTable();
  };
  // The anchor: every slot file found, read whole and unpacked; the wall seconds spent unpacking, read on
  // the wall clock alone: reading the processor clock for each file would add 220 system calls to the anchor.
  auto readAndUnpack = [&] {
    double unpacking = 0;
    for (const std::string& path : f.paths) {
      FileInfo info;
      if (!FindFile(path.c_str(), &info)) state.SkipWithError("missing slot");
      uint32_t size = 0;
      FileBuffer file = LoadFile(path.c_str(), &size);
      benchmark::DoNotOptimize(file.data());
      const auto u0 = std::chrono::steady_clock::now();
      uint32_t bodySize = 0;
      auto body = DecompressZF(file.data(), size, &bodySize, kSaveBodyLimit);
      if (!body) state.SkipWithError("slot does not unpack");
      benchmark::DoNotOptimize(body.get());
      unpacking += std::chrono::duration<double>(std::chrono::steady_clock::now() - u0).count();
    }
    return unpacking;
  };
  // Untimed first rounds: the table's first load and the first reads are the cold ones on both sides.
  bench::WarmUp([&] {
    loadTable();
    readAndUnpack();
  });
  bench::stretch_clock_t table, unpacked;
  double unpacking = 0;
  for (auto _ : state) {
    table.Time(loadTable);
    unpacked.Time([&] { unpacking += readAndUnpack(); });
    if (!SlotTable()[109].valid) state.SkipWithError("slot 109 not read");
  }
  Report(state, "table", table, "read_and_unpack", unpacked);
  // Reading alone, in wall time: the anchor less its unpacking.
  const double whole = unpacked.wall() - unpacking;
  state.counters["read_whole_ms"] = whole / double(std::max<int64_t>(1, state.iterations())) * 1e3;
  state.counters["ratio_to_read"] = table.wall() / whole;
}

/// The files as they lie on disk, for the plain copies.
fs::path Disk(const std::string& path) { return win32::ToNativePath(path); }

void PlainCopy(const std::string& from, const std::string& to) {
  fs::copy_file(Disk(from), Disk(to), fs::copy_options::overwrite_existing);
}

void BM_CopySaveSlot_VsPlainCopy(benchmark::State& state) {
  Slots();
  ResetSaveLayer();
  LoadSlotTable();
  const std::string plainBody = SaveFilePath(300), plainSnap = SnapshotPath(299);
  auto copy = [&] {
    if (!CopySaveSlot(3, 1)) state.SkipWithError("copy failed");
  };
  auto plainCopy = [&] {
    PlainCopy(SaveFilePath(2), plainBody);
    PlainCopy(SnapshotPath(1), plainSnap);
  };
  // Untimed first rounds: the plain copy's first one makes its targets, which every later one replaces.
  bench::WarmUp([&] {
    copy();
    plainCopy();
  });
  bench::stretch_clock_t op, plain;
  for (auto _ : state) {
    op.Time(copy);
    plain.Time(plainCopy);
  }
  Report(state, "copy", op, "plain", plain);
}

void BM_ExchangeSaveSlots_VsPlainCopy(benchmark::State& state) {
  Slots();
  ResetSaveLayer();
  LoadSlotTable();
  auto exchange = [&] {
    if (!ExchangeSaveSlots(1, 2)) state.SkipWithError("exchange failed");
  };
  // The four files an exchange moves, each copied once.
  auto plainCopy = [] {
    PlainCopy(SaveFilePath(2), SaveFilePath(301));
    PlainCopy(SaveFilePath(3), SaveFilePath(302));
    PlainCopy(SnapshotPath(1), SnapshotPath(300));
    PlainCopy(SnapshotPath(2), SnapshotPath(301));
  };
  // Untimed first rounds: the plain copies' first one makes their targets, which every later one replaces.
  bench::WarmUp([&] {
    exchange();
    plainCopy();
  });
  bench::stretch_clock_t op, plain;
  for (auto _ : state) {
    op.Time(exchange);
    plain.Time(plainCopy);
  }
  Report(state, "exchange", op, "plain", plain);
}

}  // namespace

BENCHMARK(BM_LoadSlotTable_VsReadAndUnpack)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_CopySaveSlot_VsPlainCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ExchangeSaveSlots_VsPlainCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
