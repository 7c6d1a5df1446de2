// 32 voices of 16-bit stereo sound mixed through the sound device's mixer,
// beside a plain loop that sums the same samples with the same gains into
// floats and clamps them to 16 bits. The ratio of the two is the figure: the
// mixer's overhead per output block (aim: at most 1.5).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/BenchClock.h"
#include "platform/dsound/SoundDevice.h"

namespace {

constexpr int kVoices = 32;
constexpr uint32_t kVoiceFrames = 44100;  // one second each, looping
constexpr uint32_t kBlockFrames = 1024;   // one audio callback

std::vector<int16_t> VoiceSamples(int voice) {
  std::vector<int16_t> s(kVoiceFrames * 2);
  for (uint32_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i * (voice + 3) * 97) % 2000 - 1000);
  return s;
}

// The anchor: the same voices summed in floats and clamped, one block a call.
struct PlainSum {
  std::vector<std::vector<int16_t>> voices;
  std::vector<float> sum = std::vector<float>(kBlockFrames * 2);
  std::vector<int16_t> out = std::vector<int16_t>(kBlockFrames * 2);
  uint32_t position = 0;
  PlainSum() {
    for (int v = 0; v < kVoices; ++v) voices.push_back(VoiceSamples(v));
  }
  void Block() {
    const float gain = 0.5f;
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (const auto& voice : voices) {
      // Wraps like a looping buffer: whole runs up to the end, then from the start.
      uint32_t done = 0, at = position;
      while (done < kBlockFrames) {
        uint32_t n = std::min(kBlockFrames - done, kVoiceFrames - at);
        const int16_t* s = voice.data() + 2 * at;
        float* d = sum.data() + 2 * done;
        for (uint32_t i = 0; i < 2 * n; ++i) d[i] += s[i] * gain;
        done += n;
        at = (at + n) % kVoiceFrames;
      }
    }
    for (uint32_t i = 0; i < 2 * kBlockFrames; ++i) out[i] = static_cast<int16_t>(std::clamp(sum[i], -32768.0f, 32767.0f));
    position = (position + kBlockFrames) % kVoiceFrames;
    benchmark::DoNotOptimize(out.data());
  }
};

void BM_PlainSum(benchmark::State& state) {
  PlainSum plain;
  bench::stretch_clock_t clock;
  clock.Start();
  for (auto _ : state) plain.Block();
  clock.Stop();
  clock.Report(state, "block", bench::kUs);
}

void BM_Mixer(benchmark::State& state) {
  SetManualMixing(true);
  std::shared_ptr<IDirectSound8> device;
  if (FAILED(DirectSoundCreate8(nullptr, &device))) {
    state.SkipWithError("no sound device");
    return;
  }
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  std::vector<std::shared_ptr<IDirectSoundBuffer8>> buffers;
  for (int v = 0; v < kVoices; ++v) {
    DSBUFFERDESC desc{DSBCAPS_CTRLVOLUME, kVoiceFrames * 4, &f};
    std::shared_ptr<IDirectSoundBuffer8> b;
    device->CreateSoundBuffer(&desc, &b);
    void *p1, *p2;
    uint32_t n1, n2;
    b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
    std::vector<int16_t> s = VoiceSamples(v);
    std::copy_n(reinterpret_cast<const uint8_t*>(s.data()), n1, static_cast<uint8_t*>(p1));
    b->Unlock(p1, n1, p2, n2);
    b->SetVolume(-602);  // about half
    b->Play(0, 0, DSBPLAY_LOOPING);
    buffers.push_back(b);
  }
  std::vector<int16_t> out(kBlockFrames * 2);
  PlainSum plain;
  bench::stretch_clock_t mixed, summed;
  for (auto _ : state) {
    mixed.Time([&] {
      device->Mix(out.data(), kBlockFrames);
      benchmark::DoNotOptimize(out.data());
    });
    summed.Time([&] { plain.Block(); });
  }
  mixed.Report(state, "block", bench::kUs);
  summed.Report(state, "plain", bench::kUs);
  if (summed.wall() > 0) state.counters["ratio_to_plain_sum"] = mixed.wall() / summed.wall();
  SetManualMixing(false);
}

}  // namespace

BENCHMARK(BM_PlainSum)->UseRealTime();
BENCHMARK(BM_Mixer)->UseRealTime();
