/*
 * Sets the volume of sound buffers, fades them, measures their play time and deletes them once
 * they stop. A fade and a pending delete share one timer per buffer: FadeVolume and PlayAndDelete
 * start it, and OnTimer takes its ticks, looks the buffer up by id in the device's list and runs
 * the fade step before the delete check. Destroy takes the buffer off that list, so later ticks no
 * longer find it. These paths nest while holding SoundLock, which is why the mutex must be
 * recursive.
 */
#include "app/dx/DSSound.h"

#include <algorithm>
#include <limits>

#include "app/dx/DirectSound.h"
#include "foundation/Log.h"
#include "platform/d3d9/Result.h"
#include "platform/win32/Message.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr int32_t kFadeSteps = 100;
constexpr uint32_t kDeleteCheckMs = 1000;
// A window timer never runs faster than this, as on the original system.
constexpr uint32_t kShortestTimerMs = 10;

// The returned shared pointer keeps the object alive for the caller even when Destroy unlists it
// during the same tick.
std::shared_ptr<DSSound> FindByTimer(uintptr_t timerId) {
  if (!Dsound) return nullptr;
  for (const auto& sound : Dsound->Buffers) {
    if (sound->TimerId() == timerId) return sound;
  }
  return nullptr;
}

}  // namespace

HRESULT DSSound::SetVolume(int32_t volume) {
  if (volume == Volume) return DS_OK;
  // Keeps the request, not the capped result: -300 under an own limit of -1000 stores -300 but
  // sends -1000 to the buffer. Fades count from the uncapped value.
  Volume = volume;
  if (!Buffer) return DSERR_INVALIDCALL;
  int32_t deviceLimit = Owner ? Owner->VolumeLimit : 0;
  return Buffer->SetVolume(std::min({volume, VolumeLimit, deviceLimit}));
}

void DSSound::StartTimer(uint32_t milliseconds) {
  win32::SetTimer(Owner ? Owner->Window : nullptr, TimerId(), std::max(milliseconds, kShortestTimerMs));
}

HRESULT DSSound::FadeVolume(int32_t target, uint32_t milliseconds) {
  Guard guard(SoundLock());
  if (!Owner) return DSERR_INVALIDCALL;
  FadeStepsLeft = kFadeSteps;
  // Integer division drops the remainder, and the last tick makes it up by setting the target
  // itself. From 0 to -250 the step is -2: 99 ticks reach -198, the hundredth sets -250. A
  // difference below 100 gives step 0, so the volume holds until that last tick.
  FadeStep = (target - Volume) / kFadeSteps;
  FadeTarget = target;
  // The shortest timer period stretches brief fades: 500 ms asks for 5 ms ticks, gets 10 ms and so
  // takes about a second.
  StartTimer(milliseconds / kFadeSteps);
  return DS_OK;
}

HRESULT DSSound::PlayAndDelete() {
  Guard guard(SoundLock());
  HRESULT hr = Buffer ? Buffer->Play(0, 0, 0) : DSERR_INVALIDCALL;
  if (FAILED(hr)) {
    // May free this object, so only the local hr is read afterwards.
    Destroy();
    LogPrintf("%s: %s", "DSSound::PlayAndDelete", SoundErrorName(hr));
    return 0;
  }
  deleteWhenStopped_ = true;
  // A running fade's faster ticks check for the end as well.
  if (FadeStepsLeft <= 0) StartTimer(kDeleteCheckMs);
  return 0;
}

HRESULT DSSound::GetCurrentPosition(uint32_t* position) {
  uint32_t play = 0;
  HRESULT hr = Buffer ? Buffer->GetCurrentPosition(&play, nullptr) : DSERR_INVALIDCALL;
  if (FAILED(hr)) {
    LogPrintf("%s: %s", "DSSound::GetCurrentPosition", SoundErrorName(hr));
  } else if (position) {
    *position = play;
  }
  return 0;
}

HRESULT DSSound::GetLength(double* seconds) {
  if (seconds) *seconds = 0;
  if (!Buffer) return DSERR_INVALIDCALL;
  WAVEFORMATEX format;
  DSBCAPS caps;
  Buffer->GetFormat(&format);
  Buffer->GetCaps(&caps);
  // A zero rate would divide by zero; such a format is as unusable as a compressed one.
  if (format.wFormatTag != WAVE_FORMAT_PCM || format.nAvgBytesPerSec == 0) return DSERR_BADFORMAT;
  if (seconds) *seconds = static_cast<double>(caps.dwBufferBytes) / format.nAvgBytesPerSec;
  return DS_OK;
}

HRESULT DSSound::GetRemainingTime(double* seconds) {
  if (seconds) *seconds = 0;
  if (!Buffer) return DSERR_INVALIDCALL;
  uint32_t status = 0;
  // When the status query fails, the time is still worked out from the play cursor below.
  if (SUCCEEDED(Buffer->GetStatus(&status))) {
    if (!(status & DSBSTATUS_PLAYING)) return GetLength(seconds);
    if (status & DSBSTATUS_LOOPING) {
      if (seconds) *seconds = std::numeric_limits<double>::infinity();
      return DS_OK;
    }
  }
  WAVEFORMATEX format;
  DSBCAPS caps;
  uint32_t play = 0;
  Buffer->GetFormat(&format);
  Buffer->GetCaps(&caps);
  Buffer->GetCurrentPosition(&play, nullptr);
  if (format.wFormatTag != WAVE_FORMAT_PCM || format.nAvgBytesPerSec == 0) return DSERR_BADFORMAT;
  // Subtracted as double, since unsigned values would wrap with the cursor past the size. For
  // 176400 bytes, cursor 44100 and 88200 bytes a second, 1.5 seconds are left.
  double left = (static_cast<double>(caps.dwBufferBytes) - play) / format.nAvgBytesPerSec;
  if (seconds) *seconds = std::max(left, 0.0);
  return DS_OK;
}

HRESULT DSSound::SetName(const char* name) {
  try {
    Name = name ? std::optional<std::string>(name) : std::nullopt;
  } catch (const std::bad_alloc&) {
    // Running out of memory leaves no name at all; the former one is dropped too.
    Name.reset();
    return E_OUTOFMEMORY;
  }
  return DS_OK;
}

int32_t DSSound::Release() {
  // The count is copied because Destroy may free the object that holds it.
  int32_t count = --RefCount;
  if (count == 0) Destroy();
  return count;
}

void DSSound::Destroy() {
  Guard guard(SoundLock());
  // The owner's list may hold the last reference.
  std::shared_ptr<DSSound> keep = weak_from_this().lock();
  if (Buffer) {
    Buffer->Stop();
    Buffer.reset();
  }
  Name.reset();
  if (Owner) {
    // Needs Owner for the window, so it runs before Owner is cleared; a repeated call then skips
    // this block.
    win32::KillTimer(Owner->Window, TimerId());
    deleteWhenStopped_ = false;
    FadeStepsLeft = 0;
    Owner->Buffers.remove_if([this](const auto& s) { return s.get() == this; });
    Owner = nullptr;
  }
}

void DSSound::OnDeleteTimer(uintptr_t timerId) {
  Guard guard(SoundLock());
  std::shared_ptr<DSSound> sound = FindByTimer(timerId);
  if (!sound || !sound->deleteWhenStopped_) return;
  uint32_t status = 0;
  // A missing buffer or a failed status query counts as stopped, so the sound is deleted.
  if (sound->Buffer && SUCCEEDED(sound->Buffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING)) return;
  sound->Destroy();
}

void DSSound::OnFadeTimer(uintptr_t timerId) {
  Guard guard(SoundLock());
  std::shared_ptr<DSSound> sound = FindByTimer(timerId);
  if (!sound || sound->FadeStepsLeft <= 0) return;
  // Compares the value before the decrement, so 1 marks the last tick.
  if (sound->FadeStepsLeft-- == 1) {
    if (sound->FadeTarget != sound->Volume) sound->SetVolume(sound->FadeTarget);
    // The timer goes on at the delete check's pace while a delete is pending.
    if (sound->deleteWhenStopped_)
      sound->StartTimer(kDeleteCheckMs);
    else
      win32::KillTimer(sound->Owner ? sound->Owner->Window : nullptr, timerId);
  } else if (sound->FadeStep != 0) {
    sound->SetVolume(sound->Volume + sound->FadeStep);
  }
}

bool DSSound::OnTimer(uintptr_t timerId) {
  if (timerId < kSoundTimerBase) return false;
  Guard guard(SoundLock());
  std::shared_ptr<DSSound> sound = FindByTimer(timerId);
  if (!sound) return false;
  OnFadeTimer(timerId);
  OnDeleteTimer(timerId);
  return true;
}
