// The sound device object and its buffers: creation and the list, volume
// limits, fades and self-deletion on the buffer timers, lengths, wave
// buffers from files, and the log lines of failures.

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app/dx/DirectSound.h"
#include "platform/d3d9/Result.h"
#include "platform/win32/Message.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/SoundWriter.h"

namespace {

// Checks the sound object under hand-driven time. In the fixture's tests playback moves on when
// Mix pulls frames, and a buffer's fade or delete check advances when DSSound::OnTimer gets its
// timer id, so the two clocks can be set against each other exactly. Results are read from the
// buffer's fields, the mixed samples and the log text. Dsound is a global that lists its buffers,
// while the tests hold their own shared_ptr and can so inspect a buffer after it has left the
// list. The last test stays outside the fixture because it needs creation to fail.
WAVEFORMATEX Stereo16(uint32_t rate = 44100) {
  WAVEFORMATEX f;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  // Two channels of 2 bytes make a 4-byte frame; at 44100 Hz that gives 176400 bytes per second.
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = rate * 4;
  return f;
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the device is created and switched back only after it is destroyed, so one device
    // never sees both modes.
    SetManualMixing(true);
    win32::ResetMessageQueue();
    testkit::ResetLog();
    // A fatal failure in SetUp keeps the test body from running, which is why the bodies use
    // Dsound without a null check.
    ASSERT_EQ(CreateDirectSound(nullptr), S_OK) << testkit::LogText();
    ASSERT_NE(Dsound, nullptr);
  }
  void TearDown() override {
    // Also runs after a test that has already destroyed the object, so a second call must be
    // harmless.
    DestroyDirectSound();
    win32::ResetMessageQueue();
    SetManualMixing(false);
  }
  // Fills both channels with one constant sample, so a mixed sample shows the applied gain
  // directly, wherever playback stands.
  std::shared_ptr<DSSound> Make(uint32_t frames, int16_t value = 10000, uint32_t flags = 0) {
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < frames * 2; ++i) {
      // Low byte first, as 16-bit PCM is stored: 10000 is 0x2710 and goes in as 0x10, 0x27.
      data.push_back(static_cast<uint8_t>(value & 0xFF));
      data.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    }
    WAVEFORMATEX f = Stereo16();
    std::shared_ptr<DSSound> sound;
    EXPECT_EQ(Dsound->CreateBuffer(&sound, flags, &f, &data, frames * 4), S_OK);
    return sound;
  }
  // Returns interleaved samples, left at even and right at odd indexes. It doubles as the playback
  // clock: 22050 frames move a playing buffer on by half a second.
  std::vector<int16_t> Mix(uint32_t frames) {
    std::vector<int16_t> out(frames * 2);
    Dsound->Device->Mix(out.data(), frames);
    return out;
  }
  // Asks the underlying buffer, not the Volume field, because the two differ when a limit applies.
  // The starting 1 lies above the highest valid volume, 0, so a call that writes nothing shows up.
  // The buffer must not be destroyed yet.
  int32_t BufferVolume(const std::shared_ptr<DSSound>& s) {
    int32_t v = 1;
    s->Buffer->GetVolume(&v);
    return v;
  }
  bool Listed(const std::shared_ptr<DSSound>& s) {
    for (auto& b : Dsound->Buffers)
      if (b == s) return true;
    return false;
  }
};

TEST_F(SoundTest, InitializeSetsThePrimaryFormatAndReportsTheDriver) {
  WAVEFORMATEX out = Dsound->Device->OutputFormat();
  EXPECT_EQ(out.nChannels, 2);
  EXPECT_EQ(out.nSamplesPerSec, 44100u);
  EXPECT_EQ(out.nAvgBytesPerSec, 176400u);
  // One entry at most, because the enumeration callback returns false, which ends the enumeration,
  // once it has accepted a driver.
  ASSERT_LE(SoundDrivers().size(), 1u);
  if (SoundDrivers().empty()) {
    EXPECT_FALSE(Dsound->DeviceGuid.has_value());
    return;
  }
  // The driver is reported, but the device opened is the system's default.
  EXPECT_FALSE(Dsound->DeviceGuid.has_value());
  const SoundDriverInfo& info = SoundDrivers()[0];
  std::string log = testkit::LogText();
  EXPECT_NE(log.find("Sound Driver Name: " + info.Name + "\r\n"), std::string::npos) << log;
  char version[64];
  // Each version word holds two 16-bit halves: a high word of 0x00050001 and a low word of
  // 0x0A280884 print as 5.01.2600.2180.
  std::snprintf(version, sizeof version, "Driver Version: %d.%02d.%02d.%04d\r\n", int(info.VersionHigh >> 16),
                int(info.VersionHigh & 0xFFFF), int(info.VersionLow >> 16), int(info.VersionLow & 0xFFFF));
  EXPECT_NE(log.find(version), std::string::npos) << log;
  EXPECT_NE(log.find("Hardware ID: " + info.FileName + "\r\n"), std::string::npos) << log;
}

TEST_F(SoundTest, DriverCallbackPassesOverDefaultAndUnusableDevicesAndFallsBackToTheModule) {
  std::optional<GUID> chosen;
  // True means "go on enumerating". The null GUID marks the default device's entry, and neither it
  // nor an unknown GUID may fill chosen.
  EXPECT_TRUE(EnumSoundDriverCallback(nullptr, "Primary Sound Driver", "", &chosen));
  GUID unknown;
  unknown.Data1 = 77;
  EXPECT_TRUE(EnumSoundDriverCallback(&unknown, "Gone", "gone.sys", &chosen));
  EXPECT_FALSE(chosen.has_value());
  std::optional<GUID> listed;
  // Picks the first entry with a GUID: the lambda returns true, and so continues, only while the
  // GUID is null.
  DirectSoundEnumerate([&](const GUID* guid, const char*, const char*) {
    if (guid) listed = *guid;
    return !guid;
  });
  if (!listed) GTEST_SKIP() << "no output device listed";
  // Creating the device in SetUp may already have added a driver; emptied here, the list shows
  // only what the next call adds.
  SoundDrivers().clear();
  testkit::ResetLog();
  // A module the system knows nothing about: the description and the module stand in.
  EXPECT_FALSE(EnumSoundDriverCallback(&*listed, "Speakers", "speakers.sys", &chosen));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_TRUE(*chosen == *listed);
  ASSERT_EQ(SoundDrivers().size(), 1u);
  EXPECT_EQ(SoundDrivers()[0].Name, "Speakers");
  EXPECT_EQ(SoundDrivers()[0].FileName, "speakers.sys");
  EXPECT_EQ(
      testkit::LogText(),
      "Sound Driver Name: Speakers\r\nDriver File Name: speakers.sys\r\nDriver Version: 0.00.00.0000\r\n");
}

TEST_F(SoundTest, BuffersAreListedIndexedAndFoundByExactName) {
  auto a = Make(16);
  auto b = Make(16);
  ASSERT_TRUE(a && b);
  // RefCount is the object's own count, separate from shared_ptr: it reads 1 although both the
  // list and this test hold the buffer.
  EXPECT_EQ(a->RefCount, 1);
  EXPECT_EQ(a->Index, 0);
  EXPECT_EQ(b->Index, 1);
  // The timer id is 9000 plus the index, so each buffer's timer can be traced back to it.
  EXPECT_EQ(b->TimerId(), 9001u);
  EXPECT_EQ(a->Owner, Dsound.get());
  EXPECT_EQ(a->CreationFlags, 0u);
  ASSERT_EQ(Dsound->Buffers.size(), 2u);
  EXPECT_EQ(Dsound->Buffers.front(), a);
  a->SetName("bgm");
  b->SetName("bgm");
  // With equal names the first in list order wins, so MoveToFront below changes which buffer is
  // found.
  EXPECT_EQ(Dsound->FindBuffer("bgm"), a);
  EXPECT_EQ(Dsound->FindBuffer("BGM"), nullptr);
  EXPECT_TRUE(Dsound->MoveToFront(b.get()));
  EXPECT_EQ(Dsound->Buffers.front(), b);
  EXPECT_EQ(Dsound->FindBuffer("bgm"), b);
  b->SetName(nullptr);
  EXPECT_FALSE(b->Name.has_value());
  // The count falls from 1 to 0, which unlists the buffer and frees its underlying one. The
  // DSSound itself lives on through b, so its fields can still be read.
  EXPECT_EQ(b->Release(), 0);
  EXPECT_FALSE(Listed(b));
  EXPECT_EQ(b->Buffer, nullptr);
  EXPECT_FALSE(Dsound->MoveToFront(b.get()));
  // Indexes are not reused.
  EXPECT_EQ(Make(4)->Index, 2);
}

TEST_F(SoundTest, CreateBufferCopiesDataAndRefusesWithoutDeviceOrWithBadFormat) {
  auto s = Make(8, 1234);
  s->Buffer->Play(0, 0, 0);
  // Make's sample vector is gone by now, so hearing 1234 shows that the buffer holds its own copy.
  EXPECT_EQ(Mix(1)[0], 1234);

  WAVEFORMATEX bad = Stereo16();
  bad.nChannels = 6;
  // Starts out non-null so that the null after the failed call must come from CreateBuffer itself.
  std::shared_ptr<DSSound> none = s;
  EXPECT_EQ(Dsound->CreateBuffer(&none, 0, &bad, nullptr, 64), DSERR_BADFORMAT);
  EXPECT_EQ(none, nullptr);
  EXPECT_NE(testkit::LogText().find("DirectSound::CreateBuffer: DSERR_BADFORMAT\r\n"), std::string::npos);
  EXPECT_EQ(Dsound->Buffers.size(), 1u);

  DirectSound empty;
  WAVEFORMATEX f = Stereo16();
  EXPECT_EQ(empty.CreateBuffer(&none, 0, &f, nullptr, 64), E_FAIL);
  EXPECT_EQ(none, nullptr);
}

TEST_F(SoundTest, VolumeLimitsOfDeviceAndBuffer) {
  Dsound->SetVolumeLimit(-1000);
  auto s = Make(8);
  // Plays at the device limit although its stored volume reads 0 …
  EXPECT_EQ(s->Volume, 0);
  EXPECT_EQ(BufferVolume(s), -1000);
  // … so asking for 0 changes nothing.
  EXPECT_EQ(s->SetVolume(0), DS_OK);
  EXPECT_EQ(BufferVolume(s), -1000);
  // Volumes are hundredths of a decibel with 0 the loudest, and the lower of volume and limit is
  // applied: -500 against -1000 gives -1000. The -500 is still stored and comes back once the
  // limit is lifted.
  s->SetVolume(-500);
  EXPECT_EQ(BufferVolume(s), -1000);
  // A new device limit becomes each buffer's own and is applied.
  Dsound->SetVolumeLimit(-2000);
  EXPECT_EQ(s->VolumeLimit, -2000);
  EXPECT_EQ(BufferVolume(s), -2000);
  Dsound->SetVolumeLimit(0);
  EXPECT_EQ(BufferVolume(s), -500);
  s->SetVolume(-3000);
  EXPECT_EQ(BufferVolume(s), -3000);
  // The mix hears it: -6 dB.
  s->SetVolume(-600);
  s->Buffer->Play(0, 0, 0);
  // -600 is -6 dB, a factor of 10^(-6/20) = 0.5012, which turns 10000 into 5012.
  EXPECT_NEAR(Mix(1)[0], 5012, 2);
}

TEST_F(SoundTest, FadeStepsTowardsTheTargetAndEndsExactlyOnIt) {
  // A 1000 ms fade has 100 ticks of 10 ms, and the step is the distance divided by 100 with the
  // fraction dropped. From 0 to -1050 it is -10, giving -990 after 99 ticks; the last tick sets
  // the target itself and takes up the remaining -60.
  struct Case {
    int32_t from, to;
    std::vector<std::pair<int, int32_t>> after;  // ticks, volume
  } cases[] = {
      {-2000, 0, {{1, -1980}, {50, -1000}, {99, -20}, {100, 0}}},
      {0, -1050, {{1, -10}, {99, -990}, {100, -1050}}},
      {-50, 0, {{1, -50}, {99, -50}, {100, 0}}},  // a step of 0 holds until the end
  };
  for (const Case& c : cases) {
    auto s = Make(8);
    s->SetVolume(c.from);
    ASSERT_EQ(s->FadeVolume(c.to, 1000), DS_OK);
    EXPECT_EQ(s->FadeStepsLeft, 100);
    // Counts on across the checkpoints, since the tick numbers in a case are measured from the
    // start of the fade.
    int ticks = 0;
    for (auto [until, volume] : c.after) {
      while (ticks < until) {
        ASSERT_TRUE(DSSound::OnTimer(s->TimerId()));
        ++ticks;
      }
      EXPECT_EQ(s->Volume, volume) << c.from << "->" << c.to << " tick " << ticks;
    }
    EXPECT_EQ(BufferVolume(s), c.to);
    // The timer is gone once the fade ended.
    EXPECT_FALSE(win32::KillTimer(nullptr, s->TimerId()));
  }
}

TEST_F(SoundTest, FadeTimerArrivesThroughTheMessageQueue) {
  auto s = Make(8);
  s->SetVolume(-100);
  s->FadeVolume(0, 1000);  // 10 ms ticks
  win32::MSG msg;
  bool seen = false;
  // The one real-time wait among the fade tests, with a deadline so that a timer that never fires
  // fails the test instead of hanging it.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!seen && std::chrono::steady_clock::now() < until) {
    if (win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE) && msg.message == win32::WM_TIMER) {
      EXPECT_EQ(msg.wParam, s->TimerId());
      seen = DSSound::OnTimer(msg.wParam);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  EXPECT_TRUE(seen);
  // The loop ends after one handled tick, so exactly one of the 100 steps is used up. The ids
  // below lie under the 9000 base and beyond the existing buffers.
  EXPECT_EQ(s->FadeStepsLeft, 99);
  EXPECT_FALSE(DSSound::OnTimer(8999));
  EXPECT_FALSE(DSSound::OnTimer(9500));
}

TEST_F(SoundTest, PlayAndDeleteStaysWhilePlayingAndGoesAfter) {
  auto s = Make(100);
  EXPECT_EQ(s->PlayAndDelete(), 0);
  DSSound::OnTimer(s->TimerId());
  EXPECT_TRUE(Listed(s));
  // 60 of the 100 frames are played, so the next tick must keep the buffer. The second 60 pass the
  // end, yet deletion waits for the tick that notices it.
  Mix(60);
  DSSound::OnTimer(s->TimerId());
  EXPECT_TRUE(Listed(s));
  Mix(60);  // ran out
  DSSound::OnTimer(s->TimerId());
  EXPECT_FALSE(Listed(s));
  EXPECT_EQ(s->Buffer, nullptr);
  EXPECT_FALSE(win32::KillTimer(nullptr, s->TimerId()));
  // A destroyed buffer cannot play: destroyed (again) and logged, still 0.
  EXPECT_EQ(s->PlayAndDelete(), 0);
  EXPECT_NE(testkit::LogText().find("DSSound::PlayAndDelete: DSERR_INVALIDCALL\r\n"), std::string::npos);
}

TEST_F(SoundTest, AFadeOnAPlayAndDeleteBufferStillEndsInItsDeletion) {
  // Stopped during the fade: the next tick of the one timer deletes it.
  auto s = Make(10);
  s->PlayAndDelete();
  s->SetVolume(-1000);
  s->FadeVolume(0, 1000);
  DSSound::OnTimer(s->TimerId());
  EXPECT_TRUE(Listed(s));
  // One step of (0 - -1000) / 100 = 10 from -1000.
  EXPECT_EQ(s->Volume, -990);
  Mix(20);  // stopped
  DSSound::OnTimer(s->TimerId());
  EXPECT_FALSE(Listed(s));
  EXPECT_FALSE(win32::KillTimer(nullptr, s->TimerId()));

  // Still playing when the fade ends: the timer stays for the delete check,
  // and a fade started after the delete was asked for changes nothing of that.
  auto t = Make(1000);
  t->SetVolume(-1000);
  t->FadeVolume(-2000, 1000);
  t->PlayAndDelete();
  // Nothing is mixed during these 100 ticks, so t is still playing when the fade reaches its
  // target.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(DSSound::OnTimer(t->TimerId()));
  EXPECT_EQ(t->Volume, -2000);
  EXPECT_TRUE(Listed(t));
  // Tick 101 has no fade step left and only does the delete check, so the volume must not move any
  // further.
  DSSound::OnTimer(t->TimerId());
  EXPECT_TRUE(Listed(t));
  EXPECT_EQ(t->Volume, -2000);
  Mix(1000);
  DSSound::OnTimer(t->TimerId());
  EXPECT_FALSE(Listed(t));
  EXPECT_FALSE(win32::KillTimer(nullptr, t->TimerId()));
}

TEST_F(SoundTest, LengthRemainingTimeAndPosition) {
  // 66150 frames at 44100 per second.
  auto s = Make(66150);  // 1.5 s
  double seconds = -1;
  EXPECT_EQ(s->GetLength(&seconds), DS_OK);
  EXPECT_DOUBLE_EQ(seconds, 1.5);
  EXPECT_EQ(s->GetRemainingTime(&seconds), DS_OK);
  EXPECT_DOUBLE_EQ(seconds, 1.5);
  s->Buffer->Play(0, 0, 0);
  Mix(22050);
  EXPECT_EQ(s->GetRemainingTime(&seconds), DS_OK);
  EXPECT_DOUBLE_EQ(seconds, 1.0);
  // A start value other than 0 shows whether the call writes it. Positions are in bytes, 4 per
  // frame.
  uint32_t position = 7;
  EXPECT_EQ(s->GetCurrentPosition(&position), 0);
  EXPECT_EQ(position, 22050u * 4);
  // A looping buffer has no end, hence the infinite remaining time. Nothing is mixed after this,
  // so the position stays at 88200 bytes.
  s->Buffer->Play(0, 0, DSBPLAY_LOOPING);
  EXPECT_EQ(s->GetRemainingTime(&seconds), DS_OK);
  EXPECT_TRUE(std::isinf(seconds));
  s->Destroy();
  EXPECT_EQ(s->GetLength(&seconds), DSERR_INVALIDCALL);
  EXPECT_EQ(seconds, 0);
  // Set again so that the 0 below has to come from GetRemainingTime and not from GetLength before
  // it.
  seconds = 3;
  EXPECT_EQ(s->GetRemainingTime(&seconds), DSERR_INVALIDCALL);
  EXPECT_EQ(seconds, 0);
  // Unlike the two calls above, this one returns 0 on a destroyed buffer and leaves the caller's
  // old position in place; only the log tells of the failure.
  EXPECT_EQ(s->GetCurrentPosition(&position), 0);
  EXPECT_EQ(position, 22050u * 4);
  EXPECT_NE(testkit::LogText().find("DSSound::GetCurrentPosition: DSERR_INVALIDCALL\r\n"), std::string::npos);
}

TEST_F(SoundTest, WaveBuffersFromFiles) {
  auto wav = testkit::ProgramFolder() / "sound" / "se001.wav";
  // 200 samples in two channels are 100 frames, or 400 bytes, which is the buffer size expected
  // when the length argument is 0.
  testkit::WriteBytes(wav, testkit::WavFile(2, 44100, 16, testkit::Pcm16(std::vector<int16_t>(200, 4321))));
  std::shared_ptr<DSSound> s;
  ASSERT_EQ(Dsound->CreateWaveBuffer(wav.c_str(), &s, DSBCAPS_CTRLPAN, 0, 1.0), S_OK);
  DSBCAPS caps;
  s->Buffer->GetCaps(&caps);
  EXPECT_EQ(caps.dwBufferBytes, 400u);
  // Only pan control was asked for; volume control is added on creation.
  EXPECT_EQ(caps.dwFlags & (DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME), DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME);
  EXPECT_EQ(s->Buffer->SetPan(LinearToPan(-1.0)), DS_OK);
  s->Buffer->Play(0, 0, 0);
  auto out = Mix(1);
  EXPECT_EQ(out[0], 4321);
  // Panned fully left, the right channel is silent.
  EXPECT_EQ(out[1], 0);
  // A longer maximum length makes a longer buffer.
  s->Release();
  ASSERT_EQ(Dsound->CreateWaveBuffer(wav.c_str(), &s, 0, 4000, 2.0), S_OK);
  s->Buffer->GetCaps(&caps);
  EXPECT_EQ(caps.dwBufferBytes, 4000u);
  s->Buffer->Play(0, 0, 0);
  // The last argument scales the samples: 4321 * 2.0 = 8642.
  EXPECT_EQ(Mix(1)[0], 8642);

  auto missing = (testkit::ProgramFolder() / "sound" / "none.wav").string();
  // s still holds the previous buffer here and must be cleared on failure.
  EXPECT_EQ(Dsound->CreateWaveBuffer(missing.c_str(), &s, 0, 0, 1.0), E_FAIL);
  EXPECT_EQ(s, nullptr);
  EXPECT_NE(testkit::LogText().find("DirectSound::CreateWaveBuffer: E_FAIL \"" + missing + "\"\r\n"),
            std::string::npos);
  auto odd = testkit::ProgramFolder() / "sound" / "odd.wav";
  testkit::WriteBytes(odd, testkit::WavFile(5, 44100, 16, std::string(40, '\0')));
  // A file that is there but has a refused format gives its own code, unlike the missing file's
  // E_FAIL; both log the path.
  EXPECT_EQ(Dsound->CreateWaveBuffer(odd.c_str(), &s, 0, 0, 1.0), DSERR_BADFORMAT);
  EXPECT_NE(
      testkit::LogText().find("DirectSound::CreateWaveBuffer: DSERR_BADFORMAT \"" + odd.string() + "\"\r\n"),
      std::string::npos);
}

TEST_F(SoundTest, ReleaseAllAndDestructionLeaveCallersWithDeadBuffers) {
  auto a = Make(8);
  auto b = Make(8);
  // Gives a a running timer, so that ReleaseAllBuffers has one to stop; the failing KillTimer
  // below shows that it did.
  a->PlayAndDelete();
  Dsound->ReleaseAllBuffers();
  EXPECT_TRUE(Dsound->Buffers.empty());
  EXPECT_EQ(a->Buffer, nullptr);
  // Cleared so that a buffer outliving the sound object keeps no pointer to it.
  EXPECT_EQ(a->Owner, nullptr);
  EXPECT_FALSE(win32::KillTimer(nullptr, a->TimerId()));
  auto c = Make(8);
  DestroyDirectSound();
  EXPECT_EQ(c->Buffer, nullptr);
  EXPECT_EQ(c->SetVolume(-5), DSERR_INVALIDCALL);
  // Dsound is gone by now, so a late timer message must be turned down rather than looked up in
  // its list.
  EXPECT_FALSE(DSSound::OnTimer(c->TimerId()));
}

TEST(SoundStartTest, WithoutAudioTheObjectStaysNull) {
  SetManualMixing(false);
  // SDL reads the driver variable when its audio subsystem starts, so a running one has to be shut
  // down before the change can count.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  testkit::ResetLog();
  EXPECT_EQ(CreateDirectSound(nullptr), DSERR_NODRIVER);
  EXPECT_EQ(Dsound, nullptr);
  EXPECT_NE(testkit::LogText().find("DirectSound::Initialize: DSERR_NODRIVER\r\n"), std::string::npos)
      << testkit::LogText();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // With the dummy driver a real device opens and mixes on its own thread.
  EXPECT_EQ(CreateDirectSound(nullptr), S_OK);
  ASSERT_NE(Dsound, nullptr);
  DestroyDirectSound();
}

}  // namespace
