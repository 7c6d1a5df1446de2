// Background music: the streaming of one piece through the 256 KiB ring
// (run pass by pass against the manual mixer), and the music window's
// messages, fades and device choices.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/MusicStream.h"
#include "app/MusicWindow.h"
#include "app/dx/DirectSound.h"
#include "platform/d3d9/Result.h"
#include "platform/dsound/SoundDevice.h"
#include "platform/win32/Message.h"
#include "platform/win32/Process.h"
#include "tests/testkit/ChildProcess.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/SoundWriter.h"

namespace {

constexpr uint32_t kFrameBytes = 4;  // 16-bit stereo

// A frame's left sample names its position in the piece; the right one names the piece.
int16_t Left(uint32_t frame) { return static_cast<int16_t>((frame % 30000) + 1); }

std::vector<int16_t> Piece(uint32_t frames, int16_t mark) {
  std::vector<int16_t> s;
  for (uint32_t i = 0; i < frames; ++i) {
    s.push_back(Left(i));
    s.push_back(mark);
  }
  return s;
}

class MusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetManualMixing(true);
    ASSERT_TRUE(win32::InitMessageQueue());
    win32::ResetMessageQueue();
    testkit::ResetLog();
    ASSERT_EQ(CreateDirectSound(nullptr), S_OK) << testkit::LogText();
    folder_ = testkit::MakeTempFolder("music");
    g_musicDevice = kMusicDeviceStream;
    g_musicVolumeNow = kMusicVolumeFull;
    g_musicVolumeCap = kMusicVolumeFull;
    g_musicPaused = false;
    g_musicPlaying = false;
  }
  void TearDown() override {
    DestroyMusicWindow();
    DestroyDirectSound();
    win32::ResetMessageQueue();
    SetManualMixing(false);
  }
  // Writes a 44.1 kHz stereo piece of frames and returns its path.
  std::string Write(const std::string& name, uint32_t frames, int16_t mark) {
    auto path = folder_ / name;
    testkit::WriteBytes(path, testkit::WavFile(2, 44100, 16, testkit::Pcm16(Piece(frames, mark))));
    return path.string();
  }
  // Mixes frames and returns them as (left, right) pairs.
  std::vector<std::pair<int16_t, int16_t>> Mix(uint32_t frames) {
    std::vector<int16_t> out(frames * 2);
    Dsound->Device->Mix(out.data(), frames);
    std::vector<std::pair<int16_t, int16_t>> pairs;
    for (uint32_t i = 0; i < frames; ++i) pairs.emplace_back(out[2 * i], out[2 * i + 1]);
    return pairs;
  }
  // Plays a started stream for frames, a pass after every 8192 frames (the
  // least refill), as the worker would.
  std::vector<std::pair<int16_t, int16_t>> Stream(MusicStream& stream, uint32_t frames) {
    std::vector<std::pair<int16_t, int16_t>> all;
    for (uint32_t done = 0; done < frames; done += 8192) {
      auto part = Mix(std::min<uint32_t>(8192, frames - done));
      all.insert(all.end(), part.begin(), part.end());
      EXPECT_TRUE(stream.Pass());
    }
    return all;
  }
  static bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 300 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
  }
  // A playing stream given up by a thread that then holds the sound lock for a while, so that its worker is
  // still on its way out when the returned holder has let go of the stream. The stream is watched by `weak`.
  std::thread GiveUpWhileHoldingTheSoundLock(const char* name, std::weak_ptr<MusicStream>& weak) {
    auto stream = std::make_shared<MusicStream>(Write(name, 100000, 1), kMusicLoop);
    stream->StartThread();
    EXPECT_TRUE(WaitFor([] { return g_musicPlaying.load(); }));
    weak = stream;
    auto held = std::make_shared<std::atomic<bool>>(false);
    std::thread holder([stream = std::move(stream), held]() mutable {
      std::lock_guard<std::recursive_mutex> guard(SoundLock());
      stream->Abandon();
      stream.reset();
      *held = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    EXPECT_TRUE(WaitFor([&] { return held->load(); }));
    return holder;
  }
  std::filesystem::path folder_;
};

// ---- streaming of one piece ----

TEST_F(MusicTest, FollowUpPathRaisesTheCharacterBeforeTheExtension) {
  EXPECT_EQ(MusicFollowUpPath("music\\bgm01a.wav"), "music\\bgm01b.wav");
  EXPECT_EQ(MusicFollowUpPath("dir.x/bgm"), "");
  EXPECT_EQ(MusicFollowUpPath(".wav"), "");
}

TEST_F(MusicTest, ShortPieceSitsWholeInTheBufferAndLoopsOrPlaysOnce) {
  struct Case {
    int loopMode;
    bool loops;
  };
  for (Case c : {Case{kMusicLoop, true}, Case{kMusicPlayOnce, false}}) {
    SCOPED_TRACE(c.loopMode);
    const uint32_t frames = 25600;  // 100 KiB
    MusicStream stream(Write("short.wav", frames, 7), c.loopMode);
    ASSERT_TRUE(stream.Start());
    EXPECT_FALSE(stream.Streaming());
    EXPECT_EQ(stream.BufferBytes(), frames * kFrameBytes);
    EXPECT_EQ(stream.LoopFlag(), c.loops);
    auto out = Stream(stream, frames + 1000);
    EXPECT_EQ(out[0].first, Left(0));
    EXPECT_EQ(out[frames - 1].first, Left(frames - 1));
    // After the end: the start again, or silence.
    EXPECT_EQ(out[frames + 10].first, c.loops ? Left(10) : 0);
    stream.Finish();
    EXPECT_TRUE(Dsound->Buffers.empty());
  }
}

TEST_F(MusicTest, LongPieceRunsThroughTheRingAndLoopsOrEndsInSilence) {
  const uint32_t frames = 100000;  // 400,000 bytes: longer than the ring
  for (int mode : {kMusicLoop, kMusicPlayOnce}) {
    SCOPED_TRACE(mode);
    MusicStream stream(Write("long.wav", frames, 3), mode);
    ASSERT_TRUE(stream.Start());
    EXPECT_TRUE(stream.Streaming());
    EXPECT_TRUE(stream.LoopFlag());  // the ring loops even when the piece plays once
    EXPECT_EQ(stream.BufferBytes(), kMusicRingBytes);
    auto out = Stream(stream, 2 * frames + 5000);
    size_t wrong = 0;
    for (uint32_t i = 0; i < out.size(); ++i) {
      int16_t want = i < frames ? Left(i) : (mode == kMusicLoop ? Left(i % frames) : 0);
      if (out[i].first != want) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    stream.Finish();
  }
}

TEST_F(MusicTest, IntroIsFollowedByItsLoopPieceOrLoopsItselfWithoutOne) {
  const uint32_t intro = 25600, loop = 70000;
  std::string introPath = Write("bgm01a.wav", intro, 1);
  Write("bgm01b.wav", loop, 2);
  {
    MusicStream stream(introPath, kMusicLoopFollowUp);
    ASSERT_TRUE(stream.Start());
    EXPECT_TRUE(stream.Streaming());
    auto out = Stream(stream, intro + 2 * loop + 1000);
    size_t wrong = 0;
    for (uint32_t i = 0; i < out.size(); ++i) {
      std::pair<int16_t, int16_t> want = i < intro ? std::pair<int16_t, int16_t>{Left(i), 1}
                                                   : std::pair<int16_t, int16_t>{Left((i - intro) % loop), 2};
      if (out[i] != want) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    stream.Finish();
  }
  {
    MusicStream stream(Write("bgm02a.wav", intro, 5), kMusicLoopFollowUp);  // no "b" piece
    ASSERT_TRUE(stream.Start());
    auto out = Stream(stream, 3 * intro);
    size_t wrong = 0;
    for (uint32_t i = 0; i < out.size(); ++i)
      if (out[i] != std::pair<int16_t, int16_t>{Left(i % intro), 5}) ++wrong;
    EXPECT_EQ(wrong, 0u);
    stream.Finish();
  }
}

TEST_F(MusicTest, FileShorterThanItsHeaderPlaysSilenceInsteadOfSpinning) {
  // The header claims 400,000 bytes; the file holds 300,000.
  auto path = folder_ / "cut.wav";
  testkit::WriteBytes(path, testkit::WavFile(2, 44100, 16, testkit::Pcm16(Piece(75000, 9)), 400000));
  MusicStream stream(path.string(), kMusicLoop);
  ASSERT_TRUE(stream.Start());
  auto out = Stream(stream, 160000);
  EXPECT_EQ(out[74999].first, Left(74999));
  EXPECT_EQ(out[75000 + 10].first, Left(10));  // looped back after the real end
  stream.Finish();
}

TEST_F(MusicTest, PieceWithoutReadableHeaderOrBufferEndsAtOnce) {
  MusicStream missing((folder_ / "none.wav").string(), kMusicLoop);
  EXPECT_FALSE(missing.Start());
  DestroyDirectSound();
  MusicStream noDevice(Write("x.wav", 100, 1), kMusicLoop);
  EXPECT_FALSE(noDevice.Start());
}

TEST_F(MusicTest, StreamEndsWhenItsBufferLeavesTheSoundList) {
  MusicStream stream(Write("gone.wav", 100000, 1), kMusicLoop);
  ASSERT_TRUE(stream.Start());
  Dsound->ReleaseAllBuffers();
  EXPECT_FALSE(stream.Pass());
  EXPECT_EQ(stream.Buffer(), nullptr);
}

TEST_F(MusicTest, AbandonedWorkerLetsGoOfItsBufferAndLeavesTheStateAlone) {
  auto stream = std::make_shared<MusicStream>(Write("stuck.wav", 100000, 1), kMusicLoop);
  stream->StartThread();
  ASSERT_TRUE(WaitFor([] { return g_musicPlaying.load(); }));
  stream->Abandon();
  EXPECT_TRUE(Dsound->Buffers.empty());
  // The next piece's state is not the abandoned worker's to clear.
  g_musicPlaying = true;
  std::weak_ptr<MusicStream> weak = stream;
  stream.reset();
  JoinAbandonedMusicStreams();
  EXPECT_TRUE(weak.expired());  // the worker ran out and let go
  EXPECT_TRUE(g_musicPlaying);
  g_musicPlaying = false;
}

TEST_F(MusicTest, ShutDownWaitsForAnAbandonedWorkerBeforeTheDeviceGoes) {
  ASSERT_TRUE(CreateMusicWindow());
  std::weak_ptr<MusicStream> weak;
  std::thread holder = GiveUpWhileHoldingTheSoundLock("late.wav", weak);
  EXPECT_FALSE(weak.expired());
  DestroyDirectSound();
  EXPECT_TRUE(weak.expired()) << "the device went while a worker still ran";
  holder.join();
  g_musicPlaying = false;
}

// The program's end, which comes after the device's release on its way out but also where no device went,
// waits for a given-up worker: a worker still on its way out (its stream held by the thread that gave it up,
// which holds the sound lock a while) has ended once the end returns. In a fresh process, since the end
// stops every thread the program started.
TEST_F(MusicTest, TheProgramsEndWaitsForAGivenUpWorker) {
  if (const auto task = testkit::ChildTask()) {
    std::weak_ptr<MusicStream> weak;
    std::thread holder = GiveUpWhileHoldingTheSoundLock("given-up.wav", weak);
    win32::EndProgramThreads();
    const bool ended = weak.expired();
    holder.join();
    g_musicPlaying = false;
    DestroyMusicWindow();
    DestroyDirectSound();
    ::_exit(ended ? 99 : 98);
  }
  const testkit::ChildEnd end = testkit::RunChild("given up", std::chrono::seconds(60));
  EXPECT_TRUE(end.ExitedWith(99)) << "a given-up worker outlived the end: " << end.output;
}

// ---- the music window ----

TEST_F(MusicTest, WindowExistsOnlyForStreamingWithASoundDevice) {
  struct Case {
    int device;
    bool sound;
    bool window;
    const char* log;
  };
  for (Case c : {Case{0, true, false, nullptr}, Case{2, true, false, "CD audio is not available"},
                 Case{1, false, false, nullptr}, Case{1, true, true, nullptr}}) {
    SCOPED_TRACE(c.device);
    if (!c.sound) DestroyDirectSound();
    if (c.sound && !Dsound) {
      ASSERT_EQ(CreateDirectSound(nullptr), S_OK);
    }
    testkit::ResetLog();
    g_musicDevice = c.device;
    EXPECT_EQ(CreateMusicWindow(), c.window);
    EXPECT_EQ(g_musicWindow != nullptr, c.window);
    EXPECT_EQ(g_musicReady, c.window);
    if (c.log) {
      EXPECT_NE(testkit::LogText().find(c.log), std::string::npos);
    }
    // Without a window every control function returns at once.
    PlayMusic(0, Write("a.wav", 100, 1).c_str(), kMusicLoop);
    PauseMusic(false);
    FadeMusic(100, 0);
    StopMusic();
    if (!c.window) {
      EXPECT_FALSE(g_musicPlaying);
    }
    DestroyMusicWindow();
    EXPECT_EQ(g_musicWindow, nullptr);
  }
}

TEST_F(MusicTest, PlayPreparesSilentlyThenVolumeAndResumeStartIt) {
  ASSERT_TRUE(CreateMusicWindow());
  std::string path = Write("bgm03a.wav", 100000, 4);
  PlayMusic(0, path.c_str(), kMusicLoop);
  ASSERT_TRUE(WaitFor([] { return g_musicPlaying.load(); }));
  EXPECT_EQ(MusicCurrent(), path);
  EXPECT_EQ(win32::SendMessage(g_musicWindow, kMusicPosition, 0, 0), 0);  // paused
  EXPECT_EQ(Mix(100)[50].first, 0);

  win32::SendMessage(g_musicWindow, kMusicVolume, 10000, 0);
  PauseMusic(false);
  EXPECT_EQ(Mix(100)[50].first, Left(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(win32::SendMessage(g_musicWindow, kMusicPosition, 0, 0), 10);

  // The same piece again, in another letter case, changes nothing.
  std::string upper = path;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::shared_ptr<DSSound> before = Dsound->Buffers.front();
  PlayMusic(0, upper.c_str(), kMusicLoop);
  EXPECT_EQ(Dsound->Buffers.size(), 1u);
  EXPECT_EQ(Dsound->Buffers.front(), before);

  StopMusic();
  EXPECT_FALSE(g_musicPlaying);
  EXPECT_FALSE(g_musicPaused);
  EXPECT_EQ(g_musicStartTime, 0u);
  EXPECT_TRUE(Dsound->Buffers.empty());
}

TEST_F(MusicTest, AnotherPieceReplacesThePlayingOne) {
  ASSERT_TRUE(CreateMusicWindow());
  PlayMusic(0, Write("one.wav", 30000, 1).c_str(), kMusicLoop);
  ASSERT_TRUE(WaitFor([] { return g_musicPlaying.load(); }));
  std::string two = Write("two.wav", 30000, 2);
  PlayMusic(0, two.c_str(), kMusicLoop);
  ASSERT_TRUE(WaitFor([&] { return g_musicPlaying.load() && MusicCurrent() == two; }));
  PauseMusic(false);
  EXPECT_EQ(Dsound->Buffers.size(), 1u);
  EXPECT_EQ(Mix(10)[5].second, 2);
}

TEST_F(MusicTest, VolumeIsCappedAndPauseStopsTheBuffer) {
  ASSERT_TRUE(CreateMusicWindow());
  PlayMusic(0, Write("cap.wav", 30000, 1).c_str(), kMusicLoop);
  ASSERT_TRUE(WaitFor([] { return g_musicPlaying.load(); }));
  g_musicVolumeCap = 5000;
  win32::SendMessage(g_musicWindow, kMusicVolume, 10000, 0);
  EXPECT_EQ(g_musicVolumeNow, 10000);
  int32_t volume = 1;
  Dsound->Buffers.front()->Buffer->GetVolume(&volume);
  EXPECT_EQ(volume, LinearToVolume(0.5));

  PauseMusic(false);
  uint32_t status = 0;
  Dsound->Buffers.front()->Buffer->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  PauseMusic(true);
  Dsound->Buffers.front()->Buffer->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(win32::SendMessage(g_musicWindow, kMusicPosition, 0, 0), 0);
}

TEST_F(MusicTest, FadeTicksEndExactlyOnTheTarget) {
  struct Case {
    uint32_t ms;
    int from, to;
    int ticks;
  };
  // 0 to 3333: twenty float steps of 166.65 sum to 3332.9995, so one more
  // tick lands on the target instead of passing it.
  for (Case c : {Case{1000, 10000, 0, 20}, Case{0, 10000, 3000, 1}, Case{1000, 0, 3333, 21},
                 Case{70, 5000, 5000, 1}}) {
    SCOPED_TRACE(c.ms);
    ASSERT_TRUE(CreateMusicWindow());
    g_musicVolumeNow = c.from;
    FadeMusic(c.ms, c.to);
    int ticks = 0;
    while (g_musicFadeStep != 0 || ticks == 0) {
      win32::SendMessage(g_musicWindow, win32::WM_TIMER, kMusicFadeTimer, 0);
      ASSERT_LT(++ticks, 100);
    }
    EXPECT_EQ(ticks, c.ticks);
    EXPECT_EQ(g_musicVolumeNow, c.to);
    EXPECT_FALSE(win32::KillTimer(g_musicWindow, kMusicFadeTimer));  // the fade stopped its timer
    DestroyMusicWindow();
  }
}

TEST_F(MusicTest, FadeTimerReachesTheWindowThroughTheQueue) {
  ASSERT_TRUE(CreateMusicWindow());
  g_musicVolumeNow = 10000;
  FadeMusic(100, 0);  // two ticks
  win32::MSG msg;
  for (int i = 0; i < 200 && g_musicFadeStep != 0; ++i) {
    while (win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE)) win32::DispatchMessage(&msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(g_musicFadeStep, 0.0f);
  EXPECT_EQ(g_musicVolumeNow, 0);
}

}  // namespace
