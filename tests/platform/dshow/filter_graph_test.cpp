// The movie graph on FFmpeg: opening, pictures taken with and without a
// clock, sound into a manually mixed device, events, stopping, and files
// that are missing, foreign or damaged.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/dshow/FilterGraph.h"
#include "platform/dsound/SoundDevice.h"
#include "tests/testkit/ChildProcess.h"
#include "tests/testkit/MovieWriter.h"
#include "tests/testkit/Sandbox.h"

namespace {

using namespace dshow;
namespace fs = std::filesystem;

bool Near(uint32_t a, uint32_t b, int tolerance = 12) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

class FilterGraphTest : public ::testing::Test {
 protected:
  fs::path Movie(const testkit::MovieClip& clip, const std::string& name = "clip.mkv") {
    fs::path path = testkit::MakeTempFolder("movie") / name;
    EXPECT_TRUE(testkit::WriteMovie(path, clip));
    return path;
  }
  // Takes every frame of a graph run without a clock until its end event.
  static std::vector<VideoFrame> RunUnclocked(FilterGraph& g, long* code) {
    std::vector<VideoFrame> frames;
    g.SetSyncSource(false);
    EXPECT_EQ(g.Run(), S_OK);
    intptr_t p1 = 0, p2 = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      VideoFrame f;
      if (g.TakeFrame(&f)) {
        frames.push_back(std::move(f));
        continue;
      }
      if (g.GetEvent(code, &p1, &p2, 5) == S_OK) break;
    }
    return frames;
  }
};

TEST_F(FilterGraphTest, EveryPictureArrivesInOrderWithoutAClock) {
  testkit::MovieClip clip;
  clip.frames = 12;
  clip.colors = {0xFFFF0000, 0xFF0000FF};
  clip.sound = false;
  FilterGraph g;
  ASSERT_EQ(g.AddSourceFilter(Movie(clip).string().c_str()), S_OK);
  ASSERT_EQ(g.RenderVideo(), S_OK);
  EXPECT_EQ(g.RenderAudio(nullptr), S_FALSE);  // no sound in the file
  long w = 0, h = 0;
  ASSERT_EQ(g.GetNativeVideoSize(&w, &h), S_OK);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  long code = 0;
  auto frames = RunUnclocked(g, &code);
  EXPECT_EQ(code, EC_COMPLETE);
  ASSERT_EQ(frames.size(), 12u);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].width, 64u);
    EXPECT_NEAR(frames[i].time, double(i) / 25.0, 1e-6);
    uint32_t expected = i % 2 ? 0xFF0000FF : 0xFFFF0000;
    EXPECT_TRUE(Near(frames[i].pixels[24 * 64 + 32], expected))
        << i << " " << std::hex << frames[i].pixels[0];
  }
  EXPECT_EQ(g.GetEvent(&code, nullptr, nullptr, 0), E_ABORT);  // one end event only
}

// The converter writes rows in blocks of pixels; a picture whose rows are not a whole number of blocks
// (136 and 328 wide spill up to 32 bytes past an exact-size picture with the wide vector units) is still
// written only within the caller's rows, each of them whole.
TEST_F(FilterGraphTest, APictureIsWrittenOnlyWithinTheCallersRows) {
  const std::pair<int, int> sizes[] = {{136, 52}, {328, 180}, {40, 30}, {64, 48}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    testkit::MovieClip clip;
    clip.width = width;
    clip.height = height;
    clip.frames = 2;
    clip.colors = {0xFF00FF00};
    clip.sound = false;
    FilterGraph g;
    ASSERT_EQ(g.AddSourceFilter(Movie(clip).string().c_str()), S_OK);
    ASSERT_EQ(g.RenderVideo(), S_OK);
    g.SetSyncSource(false);
    ASSERT_EQ(g.Run(), S_OK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!g.FrameReady() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    constexpr uint32_t kCanary = 0xA5A5A5A5u;
    const size_t picture = size_t(width) * size_t(height);
    std::vector<uint32_t> bits(picture + 64, kCanary);
    std::fill(bits.begin(), bits.begin() + ptrdiff_t(picture), 0u);
    ASSERT_TRUE(g.TakeFrameInto(bits.data(), width * 4, nullptr));
    EXPECT_EQ(std::count(bits.begin() + ptrdiff_t(picture), bits.end(), kCanary), 64);
    EXPECT_TRUE(Near(bits[0], 0xFF00FF00)) << std::hex << bits[0];
    EXPECT_TRUE(Near(bits[picture - 1], 0xFF00FF00)) << std::hex << bits[picture - 1];
    EXPECT_EQ(g.Stop(), S_OK);
  }
}

TEST_F(FilterGraphTest, WithAClockTheEndComesAfterTheMoviesLength) {
  testkit::MovieClip clip;
  clip.frames = 10;  // 0.4 s
  FilterGraph g;
  ASSERT_EQ(g.AddSourceFilter(Movie(clip).string().c_str()), S_OK);
  ASSERT_EQ(g.RenderVideo(), S_OK);
  EXPECT_NEAR(g.Duration(), 0.4, 0.05);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(g.Run(), S_OK);
  EXPECT_TRUE(g.Running());
  long code = 0;
  ASSERT_EQ(g.GetEvent(&code, nullptr, nullptr, 5000), S_OK);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_GE(elapsed, 0.39);
  EXPECT_LT(elapsed, 3.0);
  VideoFrame last;
  ASSERT_TRUE(g.TakeFrame(&last));  // the newest due picture, the others skipped
  EXPECT_NEAR(last.time, 0.36, 1e-6);
  EXPECT_FALSE(g.TakeFrame(&last));
  EXPECT_EQ(g.Stop(), S_OK);
  EXPECT_FALSE(g.Running());
}

TEST_F(FilterGraphTest, SoundPlaysThroughTheMixerAtTheGraphsVolume) {
  SetManualMixing(true);
  std::shared_ptr<IDirectSound8> device;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &device), DS_OK);
  testkit::MovieClip clip;
  clip.frames = 25;
  FilterGraph g;
  ASSERT_EQ(g.AddSourceFilter(Movie(clip).string().c_str()), S_OK);
  ASSERT_EQ(g.RenderVideo(), S_OK);
  ASSERT_EQ(g.RenderAudio(device), S_OK);
  EXPECT_EQ(g.put_Volume(1), E_INVALIDARG);
  ASSERT_EQ(g.put_Volume(-600), S_OK);
  long volume = 0;
  g.get_Volume(&volume);
  EXPECT_EQ(volume, -600);
  ASSERT_EQ(g.Run(), S_OK);
  // The worker writes the first sound and starts the buffer at once.
  std::vector<int16_t> mixed(2 * 4410);
  int peak = 0;
  for (int tries = 0; tries < 100 && peak == 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    device->Mix(mixed.data(), 4410);
    for (int16_t s : mixed) peak = std::max(peak, std::abs(int(s)));
  }
  // The mono tone of amplitude 8000, spread over both channels (-3 dB) and at -6 dB.
  EXPECT_GT(peak, 2500);
  EXPECT_LT(peak, 3200);
  g.Stop();
  SetManualMixing(false);
}

TEST_F(FilterGraphTest, ASoundDeviceThatDoesNotPlayDoesNotHoldThePicturesBack) {
  SetManualMixing(true);  // nothing runs the mixer: the play cursor stands still
  std::shared_ptr<IDirectSound8> device;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &device), DS_OK);
  testkit::MovieClip clip;
  clip.frames = 100;  // 4 s of sound, more than is ever kept ahead
  clip.fps = 100;
  FilterGraph g;
  ASSERT_EQ(g.AddSourceFilter(Movie(clip).string().c_str()), S_OK);
  ASSERT_EQ(g.RenderVideo(), S_OK);
  ASSERT_EQ(g.RenderAudio(device), S_OK);
  long code = 0;
  auto frames = RunUnclocked(g, &code);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_EQ(frames.size(), 100u);
  SetManualMixing(false);
}

TEST_F(FilterGraphTest, StopEndsTheWorkerAndKeepsThePosition) {
  testkit::MovieClip clip;
  clip.frames = 100;  // 4 s
  clip.sound = false;
  auto g = std::make_unique<FilterGraph>();
  ASSERT_EQ(g->AddSourceFilter(Movie(clip).string().c_str()), S_OK);
  ASSERT_EQ(g->RenderVideo(), S_OK);
  ASSERT_EQ(g->Run(), S_OK);
  // Played past 0.08 s (a picture that late fell due), however long a loaded machine takes to get there.
  VideoFrame f;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (double shown = 0.0; shown < 0.08;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the movie never played past 0.08 s";
    if (g->TakeFrame(&f))
      shown = f.time;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(g->Stop(), S_OK);
  // The worker ends at once, not at the movie's end almost four seconds on (a loaded machine may be slow).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  long code = 0;
  EXPECT_EQ(g->GetEvent(&code, nullptr, nullptr, 0), E_ABORT);
  ASSERT_EQ(g->Run(), S_OK);  // resumes
  // The first frame after the resumption, however long a loaded machine takes to decode it.
  const auto resumed = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!g->TakeFrame(&f)) {
    ASSERT_LT(std::chrono::steady_clock::now(), resumed) << "no frame after the resumption";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(f.time, 0.08);
  g.reset();  // destroyed while running: the worker ends first
}

TEST_F(FilterGraphTest, EventsAreAnnouncedToTheNotifyWindow) {
  ASSERT_TRUE(win32::InitMessageQueue());
  win32::MSG msg;
  while (win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE)) {
  }
  testkit::MovieClip clip;
  clip.frames = 3;
  clip.sound = false;
  FilterGraph g;
  ASSERT_EQ(g.AddSourceFilter(Movie(clip).string().c_str()), S_OK);
  ASSERT_EQ(g.RenderVideo(), S_OK);
  g.SetNotifyWindow(nullptr, 1115, 77);
  g.SetSyncSource(false);
  ASSERT_EQ(g.Run(), S_OK);
  bool posted = false;
  for (int i = 0; i < 500 && !posted; ++i) {
    VideoFrame f;
    g.TakeFrame(&f);
    while (win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE))
      if (msg.message == 1115 && msg.wParam == 0 && msg.lParam == 77) posted = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(posted);
}

TEST_F(FilterGraphTest, MissingForeignAndCutFilesFailToOpen) {
  fs::path folder = testkit::MakeTempFolder("bad");
  testkit::WriteBytes(folder / "text.mkv", std::string(4000, 'x'));
  testkit::WriteBytes(folder / "empty.mkv", "");
  struct Case {
    fs::path path;
    HRESULT expected;
  };
  const Case cases[] = {
      {folder / "absent.mkv", HRESULT_FILE_NOT_FOUND},
      {folder / "text.mkv", VFW_E_INVALID_FILE_FORMAT},
      {folder / "empty.mkv", VFW_E_INVALID_FILE_FORMAT},
  };
  for (const Case& c : cases) {
    FilterGraph g;
    HRESULT hr = g.AddSourceFilter(c.path.string().c_str());
    EXPECT_TRUE(FAILED(hr)) << c.path;
    EXPECT_EQ(hr, c.expected) << c.path << " " << std::hex << hr;
    EXPECT_EQ(g.RenderVideo(), VFW_E_WRONG_STATE);
    EXPECT_EQ(g.Run(), VFW_E_WRONG_STATE);
  }
}

TEST_F(FilterGraphTest, ADamagedClipEndsWithTheErrorEvent) {
  testkit::MovieClip clip;
  clip.frames = 200;
  clip.sound = false;
  clip.container = "avi";
  fs::path path = Movie(clip, "clip.avi");
  std::string bytes = testkit::ReadBytes(path);
  // The pictures after the thirtieth are noise.
  ASSERT_GT(testkit::DamageAviPictures(bytes, 30), 100);
  testkit::WriteBytes(path, bytes);
  FilterGraph g;
  ASSERT_EQ(g.AddSourceFilter(path.string().c_str()), S_OK);
  ASSERT_EQ(g.RenderVideo(), S_OK);
  long code = 0;
  auto frames = RunUnclocked(g, &code);
  EXPECT_EQ(code, EC_ERRORABORT);
  // The pictures before the damage are shown.
  EXPECT_GE(frames.size(), 20u);
  EXPECT_LE(frames.size(), 30u);
}

// Started ahead of the first movie, the libraries open by themselves, with no graph made, and the first graph
// then finds them open. A fresh process, so that nothing opened them before.
TEST_F(FilterGraphTest, TheLibrariesOpenAheadOfTheFirstGraph) {
  if (!testkit::ChildTask()) {
    const testkit::ChildEnd end = testkit::RunChild("open ahead");
    EXPECT_TRUE(end.ExitedWith(0)) << end.output;
    return;
  }
  ASSERT_FALSE(MovieLibrariesOpened());
  StartOpeningMovieLibraries();
  StartOpeningMovieLibraries();  // once only
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!MovieLibrariesOpened() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(MovieLibrariesOpened()) << "the libraries were not opened ahead of the first graph";
  testkit::MovieClip clip;
  clip.frames = 2;
  clip.sound = false;
  FilterGraph g;
  EXPECT_EQ(g.AddSourceFilter(Movie(clip).string().c_str()), S_OK);
}

TEST(DShowErrorName, NamesItsOwnCodes) {
  EXPECT_STREQ(DShowErrorName(VFW_E_CANNOT_RENDER), "VFW_E_CANNOT_RENDER");
  EXPECT_STREQ(DShowErrorName(HRESULT_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND");
  EXPECT_EQ(DShowErrorName(S_OK), nullptr);
}

}  // namespace
