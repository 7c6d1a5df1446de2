#pragma once
// A DirectSound-shaped sound buffer: a byte array with a play cursor, played
// by the software mixer with its volume, pan and frequency. The primary
// buffer only carries the output format.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dsound/DSoundTypes.h"

namespace dsound {
struct Mixer;
}

/// One sound buffer of a device.
class IDirectSoundBuffer8 {
 public:
  /// Made by `IDirectSound8::CreateSoundBuffer` only.
  IDirectSoundBuffer8(std::shared_ptr<dsound::Mixer> mixer, uint32_t flags, const WAVEFORMATEX& format,
                      uint32_t bytes);

  /// The creation flags and the size in bytes.
  HRESULT GetCaps(DSBCAPS* caps) const;
  /// The buffer's format (the output format for the primary buffer).
  HRESULT GetFormat(WAVEFORMATEX* format) const;
  /// Sets the output format; the primary buffer only.
  HRESULT SetFormat(const WAVEFORMATEX* format);

  /// Opens bytes from offset (wrapping at the end) for writing: the first
  /// part up to the end of the buffer, the rest from its start. One lock at a time.
  HRESULT Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
               uint32_t* bytes2, uint32_t flags);
  /// Writes back what a `Lock` opened (bytes1/bytes2: the counts written).
  HRESULT Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);

  /// Starts playing from the play cursor, looping with DSBPLAY_LOOPING.
  HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags);
  /// Stops; the play cursor stays where it is.
  HRESULT Stop();
  /// Moves the play cursor (bytes, below the size).
  HRESULT SetCurrentPosition(uint32_t position);
  /// The play cursor and the write cursor, in bytes.
  HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) const;
  /// DSBSTATUS_PLAYING, with DSBSTATUS_LOOPING while looping.
  HRESULT GetStatus(uint32_t* status) const;

  /// Volume in hundredths of a decibel, -10000..0 (needs DSBCAPS_CTRLVOLUME).
  HRESULT SetVolume(int32_t volume);
  /// The volume last set.
  HRESULT GetVolume(int32_t* volume) const;
  /// Pan in hundredths of a decibel, -10000 (left) .. 10000 (needs DSBCAPS_CTRLPAN).
  HRESULT SetPan(int32_t pan);
  /// The pan last set.
  HRESULT GetPan(int32_t* pan) const;
  /// Playback rate in Hz, 0 for the format's own (needs DSBCAPS_CTRLFREQUENCY).
  HRESULT SetFrequency(uint32_t frequency);
  /// The playback rate in Hz (the format's own when none was set).
  HRESULT GetFrequency(uint32_t* frequency) const;

  /// Adds this buffer's next frames to a stereo float mix at the output
  /// rate; called by the mixer under its lock.
  void MixInto(float* stereo, uint32_t frames, uint32_t outputRate);

 private:
  bool primary() const { return (flags_ & DSBCAPS_PRIMARYBUFFER) != 0; }
  uint32_t frameCount() const;
  void ReadFrame(uint32_t frame, float* left, float* right) const;

  std::shared_ptr<dsound::Mixer> mixer_;
  uint32_t flags_;
  WAVEFORMATEX format_;
  std::vector<uint8_t> data_;
  // State below is guarded by the mixer's lock.
  bool playing_ = false;
  bool looping_ = false;
  uint32_t frame_ = 0;     // play cursor in frames
  uint64_t fraction_ = 0;  // sub-frame position, 32-bit fixed point
  int32_t volume_ = 0;
  int32_t pan_ = 0;
  uint32_t frequency_ = 0;  // 0: the format's rate
  float gainLeft_ = 1.0f, gainRight_ = 1.0f;
  // The open lock: a copy of the region, written back on Unlock.
  bool locked_ = false;
  uint32_t lockOffset_ = 0, lockBytes1_ = 0, lockBytes2_ = 0;
  std::vector<uint8_t> lockCopy_;

  void UpdateGains();
};
