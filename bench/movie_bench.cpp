// A generated 1280 × 720 clip played through the movie player as fast as it
// can be taken: decoded on the graph's worker, converted straight into the
// video texture (the upload of a managed texture), beside FFmpeg decoding
// the same clip alone with the same decoder, both timed in each iteration.
// The ratio of the two sums is the figure (aim: within 1.3). A third run also draws each picture on the device, which on
// the software rasteriser sends the texture to OpenGL and fills the screen.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/dx/DSMovie9.h"
#include "bench/BenchClock.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/MovieWriter.h"
#include "tests/testkit/Sandbox.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFrames = 60;

// The clip's time and its ratio to decoding alone, from both sums. Processor time counts the
// graph's worker and FFmpeg's threads too.
void Report(benchmark::State& state, const bench::stretch_clock_t& clip,
            const bench::stretch_clock_t& alone) {
  clip.Report(state, "clip");
  alone.Report(state, "decode_alone");
  if (alone.wall() > 0) state.counters["ratio_to_decode_alone"] = clip.wall() / alone.wall();
}

const std::string& Clip() {
  static const std::string path = [] {
    std::filesystem::path p = testkit::MakeTempFolder("bench") / "clip720.mkv";
    testkit::MovieClip clip;
    clip.width = kWidth;
    clip.height = kHeight;
    clip.frames = kFrames;
    clip.fps = 30;
    clip.sound = false;
    clip.colors = {0xFF204080, 0xFF806020, 0xFF20A040};
    testkit::WriteMovie(p, clip);
    return p.string();
  }();
  return path;
}

// Every picture of the clip decoded by FFmpeg and dropped; the number of pictures.
int DecodeAlone(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return 0;
  avformat_find_stream_info(format, nullptr);
  const AVCodec* codec = nullptr;
  int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(context, format->streams[index]->codecpar);
  avcodec_open2(context, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int pictures = 0;
  auto drain = [&] {
    while (avcodec_receive_frame(context, frame) == 0) {
      ++pictures;
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) {
      avcodec_send_packet(context, packet);
      drain();
    }
    av_packet_unref(packet);
  }
  avcodec_send_packet(context, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avformat_close_input(&format);
  return pictures;
}

void BM_FFmpegDecodeAlone(benchmark::State& state) {
  const std::string& path = Clip();
  bench::stretch_clock_t clip;
  clip.Start();
  for (auto _ : state) {
    if (DecodeAlone(path) != kFrames) {
      state.SkipWithError("the clip did not decode");
      return;
    }
  }
  clip.Stop();
  clip.Report(state, "clip");
}

// The anchor's side of an iteration: false when the clip did not decode.
bool TimeDecodeAlone(benchmark::State& state, const std::string& path, bench::stretch_clock_t& alone) {
  alone.Start();
  const bool whole = DecodeAlone(path) == kFrames;
  alone.Stop();
  if (!whole) state.SkipWithError("the clip did not decode");
  return whole;
}

// Decoded, converted into the texture (and with draw, drawn on the device each picture).
void PlayThroughPlayer(benchmark::State& state, bool draw) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  const std::string& path = Clip();
  testkit::ScreenWindow screen;
  if (!testkit::CreateApplication(1024, 576) || !screen.Open(1024, 576) ||
      FAILED(D3DApp::SetDevice(0, D3DDEVTYPE_HAL))) {
    state.SkipWithError("no device");
    return;
  }
  IDirect3DDevice9* device = D3dapp->Device.get();
  bench::stretch_clock_t clip, alone;
  for (auto _ : state) {
    if (!TimeDecodeAlone(state, path, alone)) break;
    clip.Start();
    if (FAILED(OpenMovie(path.c_str()))) {
      state.SkipWithError("the movie did not open");
      break;
    }
    auto player = GetMoviePlayer();
    player->Graph->SetSyncSource(false);
    player->Play();
    long code = 0;
    while (player->Graph) {
      bool ready = player->Graph->FrameReady();
      if (ready && draw) {
        device->BeginScene();
        player->Draw();
        device->EndScene();
      } else if (ready) {
        player->UploadFrame();
      } else if (player->Graph->GetEvent(&code, nullptr, nullptr, 0) == S_OK) {
        break;  // the end: every picture was taken
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
    device->Present(nullptr, nullptr, nullptr, nullptr);
    CloseMovie();
    clip.Stop();
  }
  Report(state, clip, alone);
  DestroyD3DApplication();
}

// The graph alone, its pictures converted into a buffer (no device).
void BM_GraphDecodeAndConvert(benchmark::State& state) {
  const std::string& path = Clip();
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  bench::stretch_clock_t clip, alone;
  for (auto _ : state) {
    if (!TimeDecodeAlone(state, path, alone)) break;
    clip.Start();
    dshow::FilterGraph g;
    g.AddSourceFilter(path.c_str());
    g.RenderVideo();
    g.SetSyncSource(false);
    g.Run();
    long code = 0;
    int taken = 0;
    while (true) {
      if (g.FrameReady()) {
        taken += g.TakeFrameInto(pixels.data(), kWidth * 4, nullptr);
      } else if (g.GetEvent(&code, nullptr, nullptr, 0) == S_OK) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
    clip.Stop();
    if (taken != kFrames) state.SkipWithError("pictures lost");
  }
  Report(state, clip, alone);
}

void BM_MovieDecodeAndUpload(benchmark::State& state) { PlayThroughPlayer(state, false); }
void BM_MovieDecodeUploadAndDraw(benchmark::State& state) { PlayThroughPlayer(state, true); }

// Three seconds each: at the default half second an arm ran three clips, and decoding alone swings by a
// third from one clip to the next, so a repetition's ratio read anywhere from 1.0 to 1.5.
BENCHMARK(BM_FFmpegDecodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_GraphDecodeAndConvert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_MovieDecodeAndUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_MovieDecodeUploadAndDraw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
