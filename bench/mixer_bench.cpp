// The sound device's mixer with 32 sounds playing at once (stereo 16-bit
// 44100 Hz, looping, each with its own volume and pan), one second of output
// per iteration, beside a bare loop that sums the same samples with the
// same gains into the same output. The ratio of the two times is the figure.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "platform/dsound/SoundDevice.h"

namespace {

constexpr int kSounds = 32;
constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrames = kRate;  // one second
constexpr uint32_t kBufferFrames = kRate / 2;
double g_bareSeconds = 0;

std::vector<int16_t> Samples(int index) {
  std::vector<int16_t> s(size_t(kBufferFrames) * 2);
  for (uint32_t i = 0; i < kBufferFrames; ++i) {
    s[2 * i] = int16_t(3000 * std::sin(double(i) * (0.01 + 0.001 * index)));
    s[2 * i + 1] = int16_t(3000 * std::cos(double(i) * (0.01 + 0.001 * index)));
  }
  return s;
}

// Volume -i × 100 and pan alternating sides, as hundredths of a decibel.
int32_t VolumeOf(int i) { return -i * 100; }
int32_t PanOf(int i) { return (i % 2 ? 1 : -1) * i * 100; }
float Gain(int32_t centibels) { return float(std::pow(10.0, centibels / 2000.0)); }

void BM_BareMixLoop(benchmark::State& state) {
  std::vector<std::vector<int16_t>> sounds;
  std::vector<float> left, right;
  for (int i = 0; i < kSounds; ++i) {
    sounds.push_back(Samples(i));
    float v = Gain(VolumeOf(i)), p = Gain(-std::abs(PanOf(i)));
    left.push_back(v * (PanOf(i) > 0 ? p : 1.0f));
    right.push_back(v * (PanOf(i) < 0 ? p : 1.0f));
  }
  std::vector<float> mix(size_t(kFrames) * 2);
  std::vector<int16_t> out(size_t(kFrames) * 2);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::fill(mix.begin(), mix.end(), 0.0f);
    for (int s = 0; s < kSounds; ++s) {
      const auto& in = sounds[size_t(s)];
      for (uint32_t f = 0; f < kFrames; ++f) {
        uint32_t at = f % kBufferFrames;
        mix[2 * f] += float(in[2 * at]) * left[size_t(s)];
        mix[2 * f + 1] += float(in[2 * at + 1]) * right[size_t(s)];
      }
    }
    for (size_t i = 0; i < mix.size(); ++i) out[i] = int16_t(std::clamp(mix[i], -32768.0f, 32767.0f));
    benchmark::DoNotOptimize(out.data());
  }
  g_bareSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                  double(std::max<int64_t>(1, state.iterations()));
  state.counters["second_ms"] = g_bareSeconds * 1000;
}

void BM_SoundDeviceMix(benchmark::State& state) {
  SetManualMixing(true);
  std::shared_ptr<IDirectSound8> device;
  if (FAILED(DirectSoundCreate8(nullptr, &device))) {
    state.SkipWithError("no sound device");
    return;
  }
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
  std::vector<std::shared_ptr<IDirectSoundBuffer8>> buffers;
  for (int i = 0; i < kSounds; ++i) {
    DSBUFFERDESC desc{DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, kBufferFrames * 4, &format};
    std::shared_ptr<IDirectSoundBuffer8> b;
    device->CreateSoundBuffer(&desc, &b);
    auto samples = Samples(i);
    void *p1, *p2;
    uint32_t n1, n2;
    b->Lock(0, kBufferFrames * 4, &p1, &n1, &p2, &n2, 0);
    std::copy_n(reinterpret_cast<const uint8_t*>(samples.data()), n1, static_cast<uint8_t*>(p1));
    b->Unlock(p1, n1, p2, 0);
    b->SetVolume(VolumeOf(i));
    b->SetPan(PanOf(i));
    b->Play(0, 0, DSBPLAY_LOOPING);
    buffers.push_back(b);
  }
  std::vector<int16_t> out(size_t(kFrames) * 2);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    device->Mix(out.data(), kFrames);
    benchmark::DoNotOptimize(out.data());
  }
  double second = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                  double(std::max<int64_t>(1, state.iterations()));
  state.counters["second_ms"] = second * 1000;
  if (g_bareSeconds > 0) state.counters["ratio_to_bare_loop"] = second / g_bareSeconds;
  SetManualMixing(false);
}

BENCHMARK(BM_BareMixLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoundDeviceMix)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
