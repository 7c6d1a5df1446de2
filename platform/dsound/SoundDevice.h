#pragma once
// A DirectSound-shaped device: creates sound buffers and mixes them on
// SDL2 audio. In manual mode (tests) no audio device is opened and the
// caller runs the mixer with `Mix` and reads the samples.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/dsound/DSoundTypes.h"
#include "platform/dsound/SoundBuffer.h"
#include "platform/win32/Window.h"

namespace dsound {
struct Mixer;
}

/// The sound device.
class IDirectSound8 {
 public:
  /// Made by `DirectSoundCreate8` only; sdlDevice 0 for manual mixing.
  IDirectSound8(std::shared_ptr<dsound::Mixer> mixer, uint32_t sdlDevice);
  /// Closes the audio device (waiting for a running callback).
  ~IDirectSound8();
  IDirectSound8(const IDirectSound8&) = delete;
  IDirectSound8& operator=(const IDirectSound8&) = delete;

  /// Stores the cooperative level (DSSCL_NORMAL or DSSCL_PRIORITY).
  HRESULT SetCooperativeLevel(win32::HWND window, uint32_t level);
  /// Makes the primary buffer (DSBCAPS_PRIMARYBUFFER, no size or format) or
  /// a secondary buffer of PCM 8/16-bit mono/stereo data.
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, std::shared_ptr<IDirectSoundBuffer8>* buffer);

  /// Runs the mixer for frames of signed 16-bit output in the primary format's channel count.
  void Mix(int16_t* out, uint32_t frames);
  /// The output format (the primary buffer's).
  WAVEFORMATEX OutputFormat() const;

 private:
  std::shared_ptr<dsound::Mixer> mixer_;
  uint32_t sdlDevice_;  // 0 in manual mode
  uint32_t level_ = 0;
  std::shared_ptr<IDirectSoundBuffer8> primary_;
};

/// Opens the device of the GUID (null: the default device). DSERR_NODRIVER
/// when no such device exists or audio cannot start.
HRESULT DirectSoundCreate8(const GUID* device, std::shared_ptr<IDirectSound8>* out);

/// Receives each output device: the default one first with a null GUID;
/// answering false stops the enumeration. Description and module are CP932.
using DSEnumCallback = std::function<bool(const GUID* guid, const char* description, const char* module)>;
/// Lists the output devices.
HRESULT DirectSoundEnumerate(const DSEnumCallback& callback);

/// What the system says about an output device, found by its module string.
struct SoundEndpointInfo {
  std::string name;        ///< friendly name (CP932)
  std::string hardwareId;  ///< the audio backend's identity
  uint32_t versionHigh = 0, versionLow = 0;
};
/// Fills info for the device whose module string is module; false when none matches.
bool GetSoundEndpointInfo(const char* module, SoundEndpointInfo* info);

/// Manual mixing: devices made while it is on open no audio device and are
/// mixed only by `IDirectSound8::Mix` (tests). Off by default.
void SetManualMixing(bool manual);
