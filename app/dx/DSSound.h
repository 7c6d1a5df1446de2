#pragma once
// One DirectSound buffer of the program: its name, volume with its limits,
// fades and self-deletion, both served by the buffer's one window timer
// 9000 + index.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/dsound/SoundBuffer.h"

class DirectSound;

/// Window timers with ids from here up belong to sound buffers.
inline constexpr uintptr_t kSoundTimerBase = 9000;

/// Channels a buffer can be marked with, so that a change of that channel's level reaches it while it plays.
inline constexpr int32_t kSoundKindOther = 0;
inline constexpr int32_t kSoundKindEffect = 1;
inline constexpr int32_t kSoundKindVoice = 2;

/// A reference-counted sound buffer in the device's list.
class DSSound : public std::enable_shared_from_this<DSSound> {
 public:
  int32_t RefCount = 0;                         ///< dropped by `Release`
  std::optional<std::string> Name;              ///< owned copy, or none
  int32_t Volume = 0;                           ///< the last volume asked for
  int32_t VolumeLimit = 0;                      ///< the buffer's own cap
  int32_t Index = 0;                            ///< unique within the device
  uint32_t CreationFlags = 0;                   ///< the buffer flags asked for
  DirectSound* Owner = nullptr;                 ///< the device; null once destroyed
  std::shared_ptr<IDirectSoundBuffer8> Buffer;  ///< callers Play, Stop, … it directly
  int32_t FadeStepsLeft = 0, FadeStep = 0, FadeTarget = 0;
  int32_t Kind = kSoundKindOther;  ///< which channel's level it follows
  int32_t OwnPercent = 100;        ///< its own share of that level, percent

  /// Stores the volume and applies min(volume, own limit, device limit); nothing when unchanged.
  HRESULT SetVolume(int32_t volume);
  /// Fades to target in 100 steps over milliseconds on the buffer's timer.
  HRESULT FadeVolume(int32_t target, uint32_t milliseconds);
  /// Plays once and deletes the buffer after it stops (checked once a second,
  /// or at every step of a running fade). Returns 0.
  HRESULT PlayAndDelete();
  /// The play cursor in bytes; a failure is logged and leaves position as it was. Returns 0.
  HRESULT GetCurrentPosition(uint32_t* position);
  /// The whole buffer's play time in seconds.
  HRESULT GetLength(double* seconds);
  /// Seconds left to play: the length when stopped, infinity when looping.
  HRESULT GetRemainingTime(double* seconds);
  /// Replaces the name (null: none).
  HRESULT SetName(const char* name);
  /// Drops one reference; at 0 the buffer is destroyed. Returns the new count.
  int32_t Release();
  /// Stops and frees the buffer, removes its timer and leaves the owner's list.
  void Destroy();
  /// The id of the buffer's window timer.
  uintptr_t TimerId() const { return kSoundTimerBase + static_cast<uint32_t>(Index); }

  /// Deletes the buffer of the timer once it no longer plays (a play-and-delete buffer only).
  static void OnDeleteTimer(uintptr_t timerId);
  /// One step of the fade of the timer's buffer.
  static void OnFadeTimer(uintptr_t timerId);
  /// The main window's WM_TIMER for ids 9000 and up: a step of a running fade,
  /// then the delete check of a play-and-delete buffer. False for an id that is not a sound timer.
  static bool OnTimer(uintptr_t timerId);

 private:
  // One timer serves both uses: a second id per buffer would collide with
  // the ids of other buffers.
  bool deleteWhenStopped_ = false;
  void StartTimer(uint32_t milliseconds);
};
