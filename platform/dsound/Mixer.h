#pragma once
// The software mixer shared by a sound device and its buffers: the list of
// secondary buffers, the output format and the one lock that guards every
// buffer's state while the audio callback reads it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dsound/DSoundTypes.h"

class IDirectSoundBuffer8;

namespace dsound {

/// Shared state of one device's mixing.
struct Mixer {
  std::mutex lock;
  /// Secondary buffers, in creation order; expired entries are dropped while mixing.
  std::vector<std::weak_ptr<IDirectSoundBuffer8>> buffers;
  /// The primary buffer's format: the rate and channel count of the output.
  WAVEFORMATEX output{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  /// Frames the output runs ahead of the play cursor (the write cursor's lead).
  uint32_t leadFrames = 0;
  /// The rate and channels the audio device was opened with (0: follow the
  /// output format, as in manual mixing); the device then converts nothing.
  uint32_t deviceRate = 0;
  uint16_t deviceChannels = 0;

  /// Frames mixed per pass; the scratch below holds one pass in stereo.
  static constexpr uint32_t kPassFrames = 1024;
  /// The float sum of one pass, made once so mixing on the audio thread never allocates.
  std::vector<float> scratch = std::vector<float>(2 * kPassFrames);

  /// Mixes every playing buffer into frames of signed 16-bit samples in the
  /// output's channel count, advancing their play cursors. Takes the lock;
  /// allocates nothing.
  void Mix(int16_t* out, uint32_t frames);
};

}  // namespace dsound
