// The software mixer: buffers with cursors, locks of ring regions, looping,
// volume, pan, frequency and status, read back as mixed samples.

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "platform/dsound/SoundDevice.h"

// Every allocation of this test program is counted, so a test can show that
// a call allocates nothing or how many bytes stay held after it.
std::atomic<uint64_t> g_allocations{0};
// Bytes now held, measured with malloc_usable_size, which can be more than was asked for. Tests
// compare two readings, since the total includes whatever the rest of the program holds. It is
// atomic because sound may be mixed on another thread.
std::atomic<int64_t> g_heldBytes{0};

// Zero bytes are requested as one, because malloc(0) may return null without having failed. Memory
// taken with malloc directly does not pass through here and is not counted.
void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  ++g_allocations;
  g_heldBytes += static_cast<int64_t>(malloc_usable_size(p));
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  // The size must be read before the block is freed. It is the same measure that operator new
  // added, so the two cancel out.
  g_heldBytes -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}
// The compiler may call this sized form instead of the plain one. Passing it on keeps the count of
// held bytes balanced.
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

// Derives the block size and byte rate from the other fields: 2 channels of 16 bits give 4 bytes a
// frame, and 44100 Hz then gives 176400 bytes a second. Nothing is checked, so tests also use it
// to build formats that must be refused.
WAVEFORMATEX Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
  WAVEFORMATEX f;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// Fixture for the mixer with manual mixing on: a test creates buffers from the device, fills them
// through Lock and Unlock, starts them, and pulls samples with Mix. Sound advances by exactly the
// frames requested, which is why cursors and samples can be compared with exact values.
class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the device is created, so that the device is in manual mode from the start.
    SetManualMixing(true);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &device), DS_OK);
    ASSERT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  }
  // The setting is global to the process. Left on, it would also hold for
  // RealDeviceMixesOnItsOwnThread, which never calls Mix and waits for the cursor to move.
  void TearDown() override { SetManualMixing(false); }

  // A stereo 16-bit 44100 Hz buffer whose frames hold (value, -value).
  std::shared_ptr<IDirectSoundBuffer8> Constant(int16_t value, uint32_t frames,
                                                uint32_t flags = DSBCAPS_CTRLVOLUME) {
    // The description points at this local format, yet the buffer is used after the function
    // returns. The tests therefore rely on the buffer not needing it once created.
    WAVEFORMATEX f = Pcm(2, 44100, 16);
    DSBUFFERDESC desc{flags, frames * 4, &f};
    std::shared_ptr<IDirectSoundBuffer8> b;
    EXPECT_EQ(device->CreateSoundBuffer(&desc, &b), DS_OK);
    Fill(b, [&](uint32_t) { return value; });
    return b;
  }
  // Writes the whole buffer through one lock, with the value on the left and its negative on the
  // right. It assumes 16-bit stereo, 4 bytes a frame. An entire-buffer lock from offset 0 does not
  // wrap, so the second region needs no writing.
  template <class F>
  void Fill(const std::shared_ptr<IDirectSoundBuffer8>& b, F valueOfFrame) {
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    auto* s = static_cast<int16_t*>(p1);
    for (uint32_t i = 0; i < n1 / 4; ++i) {
      s[2 * i] = valueOfFrame(i);
      s[2 * i + 1] = static_cast<int16_t>(-valueOfFrame(i));
    }
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  }
  // Returns interleaved stereo, so frame i is at out[2 * i] on the left and out[2 * i + 1] on the
  // right. The size is right for stereo output only; the test that switches to mono calls
  // device->Mix itself.
  std::vector<int16_t> Mix(uint32_t frames) {
    std::vector<int16_t> out(frames * 2);
    device->Mix(out.data(), frames);
    return out;
  }
  std::shared_ptr<IDirectSound8> device;
};

TEST_F(MixerTest, OneShotBufferPlaysItsFramesThenStopsWithCursorAtStart) {
  auto b = Constant(1000, 8);
  // Starts at a value that is not expected, so a call that wrote nothing would be noticed.
  uint32_t status = 99;
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  b->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING);
  auto out = Mix(5);
  EXPECT_EQ(out[0], 1000);
  EXPECT_EQ(out[1], -1000);
  uint32_t play = 0, write = 0;
  b->GetCurrentPosition(&play, &write);
  // Cursors count bytes: 5 frames of 4 bytes are 20.
  EXPECT_EQ(play, 20u);
  // Frames 5, 6 and 7 remain for this request of five; the mixer fills the other two with silence.
  out = Mix(5);
  EXPECT_EQ(out[4], 1000);  // frame 7 is the last
  EXPECT_EQ(out[6], 0);     // then silence
  b->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  b->GetCurrentPosition(&play, &write);
  EXPECT_EQ(play, 0u);
}

TEST_F(MixerTest, LoopingBufferWrapsAndReportsLooping) {
  auto b = Constant(0, 4);
  Fill(b, [](uint32_t i) { return static_cast<int16_t>(100 * (i + 1)); });
  b->Play(0, 0, DSBPLAY_LOOPING);
  uint32_t status = 0;
  b->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  auto out = Mix(6);
  const int16_t expected[] = {100, 200, 300, 400, 100, 200};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[2 * i], expected[i]) << i;
  uint32_t play = 0;
  b->GetCurrentPosition(&play, nullptr);
  // Six frames played in a buffer of four leave the cursor at frame 2, which is byte 8.
  EXPECT_EQ(play, 8u);
  b->Stop();
  b->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  b->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 8u);  // Stop keeps the cursor
}

TEST_F(MixerTest, LockOfRingRegionSplitsAtTheEndAndWritesBack) {
  WAVEFORMATEX f = Pcm(1, 8000, 8);
  DSBUFFERDESC desc{DSBCAPS_CTRLVOLUME, 16, &f};
  std::shared_ptr<IDirectSoundBuffer8> b;
  ASSERT_EQ(device->CreateSoundBuffer(&desc, &b), DS_OK);
  void *p1, *p2;
  uint32_t n1, n2;
  // The region from 12 to 20 passes the end of the 16-byte buffer, so it comes back as bytes 12 to
  // 15 and then bytes 0 to 3.
  ASSERT_EQ(b->Lock(12, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 4u);
  EXPECT_EQ(n2, 4u);
  EXPECT_EQ(static_cast<uint8_t*>(p1)[0], 128);  // 8-bit silence
  // A second lock while one is open is refused.
  void *q1, *q2;
  uint32_t m1, m2;
  EXPECT_EQ(b->Lock(0, 4, &q1, &m1, &q2, &m2, 0), DSERR_INVALIDCALL);
  std::memset(p1, 1, n1);
  std::memset(p2, 2, n2);
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
  ASSERT_EQ(n1, 16u);
  EXPECT_EQ(n2, 0u);
  EXPECT_EQ(p2, nullptr);
  // Bytes 0 to 3 come from the second region and 12 to 15 from the first; the bytes between were
  // not locked and keep their silence.
  const uint8_t* bytes = static_cast<uint8_t*>(p1);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[3], 2);
  EXPECT_EQ(bytes[4], 128);
  EXPECT_EQ(bytes[12], 1);
  EXPECT_EQ(bytes[15], 1);
  // Zero counts still close the lock. Otherwise the next Lock would get DSERR_INVALIDCALL.
  b->Unlock(p1, 0, nullptr, 0);
  // Only written counts go back: an Unlock of 0 bytes changed nothing.
  ASSERT_EQ(b->Lock(0, 16, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(static_cast<uint8_t*>(p1)[0], 2);
  b->Unlock(p1, n1, p2, n2);
}

TEST_F(MixerTest, LockFromTheWriteCursorStartsAtThePlayCursorInManualMixing) {
  auto b = Constant(0, 8);
  b->Play(0, 0, DSBPLAY_LOOPING);
  Mix(3);
  uint32_t play = 0, write = 0;
  b->GetCurrentPosition(&play, &write);
  EXPECT_EQ(play, 12u);
  // With manual mixing the write cursor does not run ahead of the play cursor; both stand at 3
  // frames, or 12 bytes.
  EXPECT_EQ(write, 12u);
  void *p1, *p2;
  uint32_t n1, n2;
  // The 24 bytes start at byte 12 of 32, so 20 reach the end and 4 wrap to the start, which is
  // frame 0.
  ASSERT_EQ(b->Lock(0, 24, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR), DS_OK);
  EXPECT_EQ(n1, 20u);
  EXPECT_EQ(n2, 4u);
  std::memset(p1, 0, n1);
  std::memset(p2, 0x11, n2);
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  Mix(5);  // frames 3..7, then frame 0 written with 0x1111
  EXPECT_EQ(Mix(1)[0], 0x1111);
}

TEST_F(MixerTest, BadLocksAndCallsAreRefused) {
  auto b = Constant(0, 4);  // 16 bytes
  void *p1, *p2;
  uint32_t n1, n2;
  // In turn: an offset just past the last byte, a length of zero without DSBLOCK_ENTIREBUFFER, a
  // length greater than the buffer, and an offset far outside it.
  struct Case {
    uint32_t offset, bytes, flags;
  } cases[] = {{16, 4, 0}, {0, 0, 0}, {0, 17, 0}, {100, 1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(b->Lock(c.offset, c.bytes, &p1, &n1, &p2, &n2, c.flags), DSERR_INVALIDPARAM);
  // None of the refused locks above left a lock open, so there is nothing to unlock.
  EXPECT_EQ(b->Unlock(nullptr, 0, nullptr, 0), DSERR_INVALIDCALL);
  EXPECT_EQ(b->SetCurrentPosition(16), DSERR_INVALIDPARAM);
  // Volume runs from -10000 to 0; these two calls are one step outside at either end.
  EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
  // Constant asked for volume control only, so pan and frequency are unavailable whatever value is
  // passed.
  EXPECT_EQ(b->SetPan(100), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(b->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(b->SetFormat(nullptr), DSERR_INVALIDCALL);
}

TEST_F(MixerTest, CreationChecksFormatAndSize) {
  // Four bytes hold exactly one 16-bit stereo frame and are accepted, while 3 bytes hold less than
  // one and are a bad parameter. Unsupported channel counts, sample sizes and rates are reported
  // as a bad format instead.
  struct Case {
    WAVEFORMATEX format;
    uint32_t bytes;
    HRESULT expected;
  } cases[] = {
      {Pcm(2, 44100, 16), 4, DS_OK},
      {Pcm(1, 22050, 8), 100, DS_OK},
      {Pcm(3, 44100, 16), 64, DSERR_BADFORMAT},
      {Pcm(2, 44100, 24), 64, DSERR_BADFORMAT},
      {Pcm(2, 50, 16), 64, DSERR_BADFORMAT},
      {Pcm(2, 44100, 16), 3, DSERR_INVALIDPARAM},
  };
  for (const Case& c : cases) {
    DSBUFFERDESC desc{DSBCAPS_CTRLVOLUME, c.bytes, &c.format};
    std::shared_ptr<IDirectSoundBuffer8> b;
    EXPECT_EQ(device->CreateSoundBuffer(&desc, &b), c.expected) << c.format.nChannels << " " << c.bytes;
  }
  WAVEFORMATEX compressed = Pcm(2, 44100, 16);
  // Only the tag is changed, so the refusal comes from the tag and not from the other fields.
  compressed.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  DSBUFFERDESC desc{0, 64, &compressed};
  std::shared_ptr<IDirectSoundBuffer8> b;
  EXPECT_EQ(device->CreateSoundBuffer(&desc, &b), DSERR_BADFORMAT);
}

TEST_F(MixerTest, VolumeAndPanAttenuateInHundredthsOfADecibel) {
  // The gain is 10^(value / 2000): -600 gives about 0.501, so 10000 becomes 5012, and 2000 of pan
  // gives 0.1, so 1000. Negative pan lowers the right side and positive pan the left. At 10000 the
  // gain is so small that the sample rounds to 0.
  struct Case {
    int32_t volume, pan;
    double left, right;
  } cases[] = {
      {0, 0, 10000, -10000},    {-600, 0, 5012, -5012},  // -6 dB
      {-10000, 0, 0, 0},                                 // silence
      {0, -2000, 10000, -1000},                          // left: right side down 20 dB
      {0, 2000, 1000, -10000},  {0, 10000, 0, -10000},
  };
  for (const Case& c : cases) {
    // Both flags are needed, or SetPan would return DSERR_CONTROLUNAVAIL.
    auto b = Constant(10000, 64, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN);
    ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
    ASSERT_EQ(b->SetPan(c.pan), DS_OK);
    int32_t v = 1, p = 1;
    b->GetVolume(&v);
    b->GetPan(&p);
    EXPECT_EQ(v, c.volume);
    EXPECT_EQ(p, c.pan);
    b->Play(0, 0, 0);
    auto out = Mix(1);
    EXPECT_NEAR(out[0], c.left, 1.5) << c.volume << "/" << c.pan;
    EXPECT_NEAR(out[1], c.right, 1.5) << c.volume << "/" << c.pan;
    b->Stop();
  }
}

TEST_F(MixerTest, BuffersAddAndClip) {
  auto a = Constant(20000, 8);
  auto b = Constant(20000, 8);
  auto c = Constant(-5000, 8);
  a->Play(0, 0, 0);
  c->Play(0, 0, 0);
  // 20000 - 5000 = 15000.
  EXPECT_EQ(Mix(1)[0], 15000);
  b->Play(0, 0, 0);
  // The sum is 35000 on the left and -35000 on the right. Both are held at the 16-bit limits and
  // must not wrap round to the other sign.
  auto out = Mix(1);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32768);
  // A buffer the program dropped leaves the mix.
  a.reset();
  // Only b and c are left: 20000 - 5000.
  EXPECT_EQ(Mix(1)[0], 15000);
}

TEST_F(MixerTest, MixingAllocatesNothingAndRunsLongRequestsInPasses) {
  // Buffers of every sample format, looping and one-shot, at the output rate
  // and resampled; a request longer than one pass of the mixer.
  std::vector<std::shared_ptr<IDirectSoundBuffer8>> buffers;
  for (uint16_t bits : {8, 16})
    for (uint16_t channels : {1, 2}) {
      WAVEFORMATEX f = Pcm(channels, 44100, bits);
      // These buffers are never filled, so they add only silence. That lets the ramp be checked
      // exactly while every format is being mixed. At 700 frames, the looping ones wrap and the
      // one-shot ones end within the 5000-frame request.
      DSBUFFERDESC desc{DSBCAPS_CTRLFREQUENCY, 700u * f.nBlockAlign, &f};
      std::shared_ptr<IDirectSoundBuffer8> b;
      ASSERT_EQ(device->CreateSoundBuffer(&desc, &b), DS_OK);
      buffers.push_back(b);
    }
  auto ramp = Constant(0, 1500);
  // The ramp wraps after frames 1499, 2999 and 4499, so the last output frame, 4999, carries 499.
  Fill(ramp, [](uint32_t i) { return static_cast<int16_t>(i); });
  ramp->Play(0, 0, DSBPLAY_LOOPING);
  buffers[0]->Play(0, 0, DSBPLAY_LOOPING);
  buffers[1]->Play(0, 0, 0);
  // 30000 Hz is not the output rate, so this buffer, the 16-bit mono one, goes through resampling.
  buffers[2]->SetFrequency(30000);
  buffers[2]->Play(0, 0, DSBPLAY_LOOPING);
  buffers[3]->Play(0, 0, 0);
  std::vector<int16_t> out(5000 * 2);
  // Read after the output vector and all buffers exist, so that only allocations made during Mix
  // are counted.
  uint64_t before = g_allocations;
  device->Mix(out.data(), 5000);
  EXPECT_EQ(g_allocations - before, 0u);
  // Silence everywhere but the ramp, which runs on across the passes and wraps.
  for (uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(out[2 * i], static_cast<int16_t>(i % 1500)) << i;
}

TEST_F(MixerTest, AFilledBufferHoldsOneCopyOfItsSamples) {
  constexpr uint32_t kBytes = 16u << 20;
  int64_t before = g_heldBytes;
  {
    WAVEFORMATEX f = Pcm(2, 44100, 16);
    DSBUFFERDESC desc{0, kBytes, &f};
    std::shared_ptr<IDirectSoundBuffer8> b;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &b), DS_OK);
    Fill(b, [](uint32_t i) { return static_cast<int16_t>(i); });
    // The buffer is 16 MiB, and under 1 MiB is allowed on top. A second copy of the samples would
    // bring the total to about 32 MiB.
    int64_t held = g_heldBytes - before;
    EXPECT_GE(held, int64_t{kBytes});
    EXPECT_LT(held, int64_t{kBytes} + (1 << 20)) << "the lock's copy outlived the Unlock";
    // What was written is there.
    b->Play(0, 0, 0);
    // The position is in bytes, so this is frame 1000, whose left sample is 1000.
    b->SetCurrentPosition(4 * 1000);
    EXPECT_EQ(Mix(1)[0], 1000);
  }
  // The buffer went out of scope with the block, so its samples must have been released.
  EXPECT_LT(g_heldBytes - before, 1 << 20);
}

TEST_F(MixerTest, FrequencyChangesThePaceOfTheCursor) {
  auto b = Constant(0, 100, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY);
  Fill(b, [](uint32_t i) { return static_cast<int16_t>(i * 10); });
  uint32_t hz = 0;
  b->GetFrequency(&hz);
  EXPECT_EQ(hz, 44100u);
  // At half the output rate each output frame advances half a source frame, and values between two
  // frames are interpolated. Four output frames move the cursor 2 source frames, or 8 bytes.
  ASSERT_EQ(b->SetFrequency(22050), DS_OK);
  b->Play(0, 0, 0);
  auto out = Mix(4);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2], 5);  // halfway between frames 0 and 1
  EXPECT_EQ(out[4], 10);
  uint32_t play = 0;
  b->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 8u);
  EXPECT_EQ(b->SetFrequency(50), DSERR_INVALIDPARAM);
  // Restores the rate the buffer was created with.
  ASSERT_EQ(b->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
  b->GetFrequency(&hz);
  EXPECT_EQ(hz, 44100u);
}

TEST_F(MixerTest, PrimaryBufferSetsTheOutputFormat) {
  // A primary buffer is described with no size and no format; its format is set later with
  // SetFormat.
  DSBUFFERDESC desc{DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, nullptr};
  std::shared_ptr<IDirectSoundBuffer8> primary;
  ASSERT_EQ(device->CreateSoundBuffer(&desc, &primary), DS_OK);
  WAVEFORMATEX mono = Pcm(1, 22050, 16);
  ASSERT_EQ(primary->SetFormat(&mono), DS_OK);
  WAVEFORMATEX got;
  primary->GetFormat(&got);
  EXPECT_EQ(got.nChannels, 1);
  EXPECT_EQ(got.nSamplesPerSec, 22050u);
  // 22050 frames of 2 bytes a second. The device reports the format that was set on the primary
  // buffer.
  EXPECT_EQ(device->OutputFormat().nAvgBytesPerSec, 44100u);
  // Eight-bit output is refused, although ordinary buffers may hold 8-bit samples.
  WAVEFORMATEX bad = Pcm(2, 44100, 8);
  EXPECT_EQ(primary->SetFormat(&bad), DSERR_BADFORMAT);
  EXPECT_EQ(primary->Play(0, 0, 0), DSERR_INVALIDCALL);
  // A 22050 Hz source on 22050 Hz mono output: one frame per frame, channels averaged.
  WAVEFORMATEX f = Pcm(2, 22050, 16);
  DSBUFFERDESC sd{DSBCAPS_CTRLVOLUME, 16, &f};
  std::shared_ptr<IDirectSoundBuffer8> b;
  ASSERT_EQ(device->CreateSoundBuffer(&sd, &b), DS_OK);
  void *p1, *p2;
  uint32_t n1, n2;
  b->Lock(0, 16, &p1, &n1, &p2, &n2, 0);
  int16_t frames[8] = {100, 300, 100, 300, 100, 300, 100, 300};
  std::memcpy(p1, frames, 16);
  b->Unlock(p1, n1, p2, n2);
  b->Play(0, 0, 0);
  int16_t out[2] = {};
  // Output is now mono, so 2 frames are 2 samples, each the average of its pair: (100 + 300) / 2 =
  // 200.
  device->Mix(out, 2);
  EXPECT_EQ(out[0], 200);
  EXPECT_EQ(out[1], 200);
}

TEST(SoundDeviceTest, EnumerationStartsWithTheDefaultDeviceAndStopsOnRequest) {
  int calls = 0;
  bool firstWasDefault = false;
  ASSERT_EQ(DirectSoundEnumerate([&](const GUID* guid, const char* description, const char*) {
              if (calls++ == 0) firstWasDefault = guid == nullptr && std::strlen(description) > 0;
              // Returning false ends the enumeration, so exactly one call is expected.
              return false;
            }),
            DS_OK);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(firstWasDefault);
}

TEST(SoundDeviceTest, EveryListedDeviceOpensAndDescribesItself) {
  // Runs on SDL's dummy audio driver in the test sandbox.
  std::vector<std::pair<GUID, std::string>> devices;
  DirectSoundEnumerate([&](const GUID* guid, const char*, const char* module) {
    // The default device is listed with a null GUID, which cannot be copied, so it is left out
    // here.
    if (guid) devices.emplace_back(*guid, module);
    return true;
  });
  for (auto& [guid, module] : devices) {
    std::shared_ptr<IDirectSound8> device;
    EXPECT_EQ(DirectSoundCreate8(&guid, &device), DS_OK) << module;
    SoundEndpointInfo info;
    EXPECT_TRUE(GetSoundEndpointInfo(module.c_str(), &info)) << module;
    EXPECT_NE(info.versionHigh, 0u);
  }
  std::shared_ptr<IDirectSound8> device;
  GUID unknown;
  unknown.Data1 = 77;
  EXPECT_EQ(DirectSoundCreate8(&unknown, &device), DSERR_NODRIVER);
  // A failed creation must leave the pointer null.
  EXPECT_EQ(device, nullptr);
  SoundEndpointInfo info;
  EXPECT_FALSE(GetSoundEndpointInfo("nothing", &info));
}

// Does not use the fixture, so manual mixing is off and the cursor must move without any call to
// Mix.
TEST(SoundDeviceTest, RealDeviceMixesOnItsOwnThread) {
  std::shared_ptr<IDirectSound8> device;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &device), DS_OK);
  WAVEFORMATEX f = Pcm(2, 44100, 16);
  DSBUFFERDESC desc{DSBCAPS_CTRLVOLUME, 4096 * 4, &f};
  std::shared_ptr<IDirectSoundBuffer8> b;
  ASSERT_EQ(device->CreateSoundBuffer(&desc, &b), DS_OK);
  b->Play(0, 0, DSBPLAY_LOOPING);
  uint32_t play = 0;
  // Waits at most 200 times 10 ms, or two seconds, and ends as soon as the cursor has left the
  // start.
  for (int i = 0; i < 200 && play == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    b->GetCurrentPosition(&play, nullptr);
  }
  EXPECT_GT(play, 0u);
  device.reset();  // closes the audio device while the buffer still lives
  // The buffer must still answer calls after its device is gone.
  EXPECT_EQ(b->Stop(), DS_OK);
}

}  // namespace
