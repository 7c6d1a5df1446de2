// Movie files: the graph opens the bytes as a file with its video and sound
// paths and runs without a clock, taking a few pictures; pictures too large
// for a quick run are not decoded.
#include <chrono>

#include "platform/dshow/FilterGraph.h"
#include "tests/fuzz/FuzzInput.h"

namespace {
constexpr long kMaxPixels = 256 * 256;
constexpr int kMaxPictures = 4;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzz::WriteInput(data, size, "fuzz.movie");
  dshow::FilterGraph graph;
  if (graph.AddSourceFilter(path.c_str()) != S_OK) return 0;
  graph.Duration();
  if (graph.RenderVideo() != S_OK) return 0;
  graph.RenderAudio(nullptr);
  long width = 0, height = 0;
  if (graph.GetNativeVideoSize(&width, &height) != S_OK || width <= 0 || height <= 0 ||
      width > kMaxPixels / height)
    return 0;
  graph.SetSyncSource(false);
  if (graph.Run() != S_OK) return 0;
  int pictures = 0;
  long code = 0;
  intptr_t p1 = 0, p2 = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (pictures < kMaxPictures && std::chrono::steady_clock::now() < deadline) {
    dshow::VideoFrame frame;
    if (graph.TakeFrame(&frame)) {
      ++pictures;
      continue;
    }
    if (graph.GetEvent(&code, &p1, &p2, 5) == S_OK) break;
  }
  graph.Stop();
  return 0;
}
