// An update's download from a loopback server, hashed while written into the
// private update folder, beside one SHA-256 of the same bytes in memory, in
// the same run: the "ratio" counter is the figure (aim: within 1.5). The
// download's processor time counts the loopback server's thread too.

#include <benchmark/benchmark.h>
#include <sodium.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/BenchClock.h"
#include "platform/win32/CodePage.h"
#include "settings/online/Update.h"
#include "tests/testkit/HttpTestServer.h"

namespace {

constexpr size_t kUpdateBenchBytes = 64u << 20;

std::string UpdateBenchContent() {
  std::string bytes(kUpdateBenchBytes, '\0');
  uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

void BM_UpdateDownloadVsHashInMemory(benchmark::State& state) {
  char home[] = "/tmp/velmo-bench-XXXXXX";
  setenv("HOME", mkdtemp(home), 1);
  unsetenv("XDG_CACHE_HOME");
  if (sodium_init() < 0) return state.SkipWithError("no libsodium");
  const std::string bytes = UpdateBenchContent();
  wininet::Sha256Digest digest = wininet::Sha256Of(bytes.data(), bytes.size());
  testkit::HttpTestServer server(testkit::HttpTestServer::Mode::Reply, 1000, std::chrono::minutes(10));
  testkit::HttpTestReply reply;
  reply.body = bytes;
  server.SetReplyFor("/update.bin", reply);
  const std::string folder = online::UpdateFolder();
  bench::stretch_clock_t download, anchor;
  for (auto _ : state) {
    download.Start();
    online::UpdateDownload run({online::UpdateFile{server.Url("/update.bin"), "update.bin", digest, 0}}, folder, {},
                               std::chrono::milliseconds(0));
    run.Start();
    run.Join();
    download.Stop();
    if (run.result() != online::kUpdateDownloaded) return state.SkipWithError("the download failed");
    anchor.Time([&] {
      wininet::Sha256Digest once{};
      crypto_hash_sha256(once.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
      benchmark::DoNotOptimize(once);
    });
    online::ClearUpdateFolder();
  }
  download.Report(state, "download");
  anchor.Report(state, "sha256");
  state.counters["ratio"] = download.wall() / anchor.wall();
  std::filesystem::remove_all(home);
}

}  // namespace

BENCHMARK(BM_UpdateDownloadVsHashInMemory)->Unit(benchmark::kMillisecond)->Iterations(5);
