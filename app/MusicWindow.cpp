/*
 * Plays background music through a message window: the public functions send it messages, and its
 * procedure starts, pauses, fades and stops one current MusicStream, whose worker thread fills the
 * sound buffer. Without a window the play, stop, pause and fade calls return early, though
 * PlayMusic still records its request. Both threads share the playing, paused and start-time
 * atomics. PlayMusic leaves the music paused, so PauseMusic(false) must follow before a new piece
 * is heard.
 */
#include "app/MusicWindow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

#include "app/MusicStream.h"
#include "app/dx/DirectSound.h"
#include "foundation/Log.h"

win32::HWND g_musicWindow = nullptr;
int g_musicKind = 0;
bool g_musicReady = false;
std::atomic<bool> g_musicPlaying{false};
std::atomic<bool> g_musicPaused{false};
std::atomic<uint32_t> g_musicStartTime{0};
std::atomic<int> g_musicVolumeNow{kMusicVolumeFull};
int g_musicVolumeTarget = -1;
int g_musicVolumeCap = kMusicVolumeFull;
float g_musicFadeStep = 0, g_musicFadeValue = 0;
int g_musicLoopMode = 0;
// PlayMusic sends a pointer into this string, so it must stay unchanged until OnPlay has copied
// it.
std::string g_musicRequest;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Time-outs for a worker to end: before a new piece, on stop, on destruction.
constexpr uint32_t kReplayWaitMs = 1000;
constexpr uint32_t kStopWaitMs = 4000;
constexpr uint32_t kDestroyWaitMs = 1000;

// Guards g_musicCurrent, which the worker writes as it starts and the window side reads in OnPlay.
std::mutex g_currentLock;
std::string g_musicCurrent;
// The worker of the current piece (window thread only); null when none was started.
std::shared_ptr<MusicStream> g_musicStream;

// Folds ASCII letters only; the size test comes first because std::equal takes b to be as long as
// a.
bool SamePathIgnoringCase(const std::string& a, const std::string& b) {
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

// The uncapped value is kept and later fades begin from it: volume 8000 under a cap of 6000 stores
// 8000 and sets the buffer from 0.6.
void ApplyVolume(int volume) {
  g_musicVolumeNow = volume;
  Guard guard(SoundLock());
  std::shared_ptr<DSSound> buffer = g_musicStream ? g_musicStream->Buffer() : nullptr;
  if (buffer) buffer->SetVolume(LinearToVolume(std::min(volume, g_musicVolumeCap) / 10000.0));
}

void OnPlay(win32::WPARAM loopMode, win32::LPARAM pathParameter) {
  if (!g_musicReady) return;
  std::string path = pathParameter ? reinterpret_cast<const char*>(pathParameter) : "";
  if (g_musicPlaying && SamePathIgnoringCase(path, MusicCurrent())) return;
  if (g_musicStream) {
    // The old worker must end first, since its Finish clears g_musicPlaying and would cut off the
    // new piece. After a time-out the request is dropped and the old stream stays current.
    g_musicPlaying = false;
    g_musicStream->RequestStop();
    if (!g_musicStream->WaitForEnd(kReplayWaitMs)) return;
  }
  g_musicLoopMode = static_cast<int>(loopMode);
  g_musicStream = std::make_shared<MusicStream>(path, g_musicLoopMode);
  g_musicStream->StartThread();
}

// Asks the worker to stop and waits for it; one that does not end in time is given up.
void EndWorker(uint32_t waitMs) {
  if (!g_musicStream) return;
  g_musicPlaying = false;
  g_musicStream->RequestStop();
  if (!g_musicStream->WaitForEnd(waitMs)) g_musicStream->Abandon();
  g_musicStream.reset();
}

// Shut-down: the current worker and every abandoned one end before the sound device goes.
void JoinMusicWorkers() {
  if (g_musicStream) {
    g_musicPlaying = false;
    g_musicStream->Join();
    g_musicStream.reset();
  }
  JoinAbandonedMusicStreams();
}

void OnStop() {
  EndWorker(kStopWaitMs);
  // The worker's Start may have set this again after EndWorker cleared it, and an abandoned
  // worker's Finish leaves it alone.
  g_musicPlaying = false;
  g_musicPaused = false;
  g_musicStartTime = 0;
}

void OnPause(bool pause) {
  Guard guard(SoundLock());
  std::shared_ptr<DSSound> buffer = g_musicStream ? g_musicStream->Buffer() : nullptr;
  if (g_musicPlaying && pause != g_musicPaused && buffer && buffer->Buffer) {
    if (pause)
      buffer->Buffer->Stop();
    else
      buffer->Buffer->Play(0, 0, g_musicStream->LoopFlag() ? DSBPLAY_LOOPING : 0);
  }
  // Stored even when no buffer exists yet, so a worker still preparing its piece reads it and
  // either plays at once or stays silent.
  g_musicPaused = pause;
  if (g_musicStartTime == 0) g_musicStartTime = MusicClock();
}

// The float keeps the fractions that the volume loses: 10000 to 0 in 3 ticks steps by about
// -3333.33 and gives 6666, 3333 and 0.
void OnFadeTick(win32::HWND window) {
  g_musicFadeValue += g_musicFadeStep;
  int volume = static_cast<int>(std::trunc(g_musicFadeValue));
  // Never past the target, whichever way the fade runs.
  if (g_musicFadeStep > 0)
    volume = std::min(volume, g_musicVolumeTarget);
  else
    volume = std::max(volume, g_musicVolumeTarget);
  ApplyVolume(volume);
  if (volume == g_musicVolumeTarget) {
    g_musicFadeStep = 0;
    win32::KillTimer(window, kMusicFadeTimer);
  }
}

void OnDestroy() {
  EndWorker(kDestroyWaitMs);
  g_musicPlaying = false;
}

}  // namespace

std::string MusicCurrent() {
  std::lock_guard<std::mutex> guard(g_currentLock);
  return g_musicCurrent;
}

void SetMusicCurrent(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_currentLock);
  g_musicCurrent = path;
}

uint32_t MusicClock() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  uint32_t now = static_cast<uint32_t>(ms);
  return now ? now : 1;  // 0 means "not taken"
}

win32::LRESULT StreamMusicWindowProc(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                                     win32::LPARAM lParam) {
  switch (message) {
    case win32::WM_CREATE:
      if (!Dsound) return -1;
      g_musicReady = true;
      g_musicPlaying = false;
      g_musicVolumeTarget = kMusicVolumeFull;
      g_musicVolumeNow = kMusicVolumeFull;
      return 0;
    case kMusicPlay:
      OnPlay(wParam, lParam);
      return 0;
    case kMusicStop:
      OnStop();
      return 0;
    case kMusicPause:
      OnPause(wParam != 0);
      return 0;
    case kMusicVolume:
      // The word parameter carries a signed volume.
      ApplyVolume(static_cast<int>(static_cast<int32_t>(wParam)));
      return 0;
    case kMusicPosition:
      // Unsigned subtraction stays right when the clock wraps: start 4294967290 and now 5 give 11
      // ms.
      if (g_musicPlaying && !g_musicPaused) return static_cast<uint32_t>(MusicClock() - g_musicStartTime);
      return 0;
    case win32::WM_TIMER:
      if (wParam == kMusicFadeTimer) OnFadeTick(window);
      return 0;
    case win32::WM_DESTROY:
      OnDestroy();
      return 0;
    default:
      return 0;
  }
}

bool CreateMusicWindow() {
  if (g_musicWindow) DestroyMusicWindow();
  g_musicKind = g_musicDevice;
  if (g_musicKind == kMusicDeviceStream) {
    SetSoundWorkerStop(JoinMusicWorkers);
    g_musicWindow = win32::CreateMessageWindow(StreamMusicWindowProc);
  } else if (g_musicKind == kMusicDeviceCd) {
    LogLine("CreateMusicWindow: CD audio is not available; no music is played");
  }
  return g_musicWindow != nullptr;
}

// The window goes last, because StopMusic reaches the worker through it; clearing the handle then
// makes later calls return early.
void DestroyMusicWindow() {
  StopMusic();
  FadeMusic(0, 1);
  if (g_musicWindow) win32::DestroyMessageWindow(g_musicWindow);
  g_musicWindow = nullptr;
  g_musicReady = false;
}

void PlayMusic(int track, const char* path, int loopMode) {
  g_musicRequest = path ? path : "";
  if (!g_musicWindow) return;
  // Ending a fade through StopMusic sets the volume to the fade's target and makes even the piece
  // already playing start afresh.
  if (g_musicFadeStep != 0) StopMusic();
  // Must come after StopMusic, whose handler clears the flag; the worker then prepares the buffer
  // without playing it.
  g_musicPaused = true;
  win32::KillTimer(g_musicWindow, kMusicFadeTimer);
  win32::LPARAM what = g_musicKind == kMusicDeviceStream
                           ? reinterpret_cast<win32::LPARAM>(g_musicRequest.c_str())
                           : static_cast<win32::LPARAM>(track + 1);
  win32::SendMessage(g_musicWindow, kMusicPlay, static_cast<win32::WPARAM>(loopMode), what);
}

void StopMusic() {
  if (!g_musicWindow) return;
  g_musicFadeStep = 0;
  win32::KillTimer(g_musicWindow, kMusicFadeTimer);
  win32::SendMessage(g_musicWindow, kMusicStop, 0, 0);
  win32::SendMessage(g_musicWindow, kMusicVolume,
                     static_cast<win32::WPARAM>(static_cast<uint32_t>(g_musicVolumeTarget)), 0);
}

void PauseMusic(bool pause) {
  if (!g_musicWindow) return;
  win32::SendMessage(g_musicWindow, kMusicPause, pause ? 1 : 0, 0);
}

void FadeMusic(uint32_t milliseconds, int target) {
  if (!g_musicWindow || !g_musicReady) return;
  // At least one tick avoids a division by zero; a time shorter than a tick reaches the target at
  // the first timer message.
  int ticks = std::max(static_cast<int>(milliseconds / kMusicFadeTickMs), 1);
  g_musicFadeStep = static_cast<float>(target - g_musicVolumeNow) / static_cast<float>(ticks);
  g_musicFadeValue = static_cast<float>(g_musicVolumeNow);
  g_musicVolumeTarget = target;
  win32::SetTimer(g_musicWindow, kMusicFadeTimer, kMusicFadeTickMs);
}
