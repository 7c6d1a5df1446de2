/*
 * Holds one sound's bytes, its play cursor and its gain, and adds the sound to a running float mix
 * on request. Callers fill the data through a Lock and Unlock pair, then Play only sets flags; the
 * sound itself moves when the mixer calls MixInto, which reads from the cursor, scales by the
 * cached gains and advances. Play state, cursor, gains and the open lock are shared with the audio
 * thread, so the public methods take the mixer's lock before touching them, while MixInto and
 * UpdateGains rely on their caller holding it. A primary buffer has no data of its own and works
 * on the mixer's output format instead.
 */
#include "platform/dsound/SoundBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dsound/Mixer.h"

namespace {

using Guard = std::lock_guard<std::mutex>;

// Hundredths of a decibel as an amplitude factor; the bottom of the range is silence.
float Attenuation(int32_t hundredths) {
  // Cut to exact zero here, because the power below would still leave a faint factor at the bottom
  // of the range.
  if (hundredths <= DSBVOLUME_MIN) return 0.0f;
  if (hundredths >= 0) return 1.0f;
  // 2000 hundredths are 20 dB, a factor of ten in amplitude: -2000 gives 0.1 and -600 about 0.5.
  return static_cast<float>(std::pow(10.0, hundredths / 2000.0));
}

// Adds n frames at the buffer's own rate to a stereo float sum: the common
// case of the mixer, kept to one tight loop per sample format.
template <bool Sixteen, bool Stereo>
void AddRun(const uint8_t* p, float* out, uint32_t n, float gainLeft, float gainRight) {
  constexpr size_t kFrameBytes = (Sixteen ? 2 : 1) * (Stereo ? 2 : 1);
  for (uint32_t k = 0; k < n; ++k, p += kFrameBytes) {
    float left, right;
    if constexpr (Sixteen) {
      // The bytes are joined as little-endian and then reinterpreted as signed, so 0x00 0x80
      // becomes -32768. Reading bytes also avoids any demand on the alignment of p.
      left = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
      right = Stereo ? static_cast<int16_t>(static_cast<uint16_t>(p[2] | (p[3] << 8))) : left;
    } else {
      // Centres unsigned 8-bit data and lifts it to the 16-bit scale, so both formats mix at equal
      // loudness: byte 192 becomes 64 * 256 = 16384.
      left = (static_cast<int>(p[0]) - 128) * 256.0f;
      right = Stereo ? (static_cast<int>(p[1]) - 128) * 256.0f : left;
    }
    out[2 * k] += left * gainLeft;
    out[2 * k + 1] += right * gainRight;
  }
}

}  // namespace

IDirectSoundBuffer8::IDirectSoundBuffer8(std::shared_ptr<dsound::Mixer> mixer, uint32_t flags,
                                         const WAVEFORMATEX& format, uint32_t bytes)
    : mixer_(std::move(mixer)), flags_(flags), format_(format), data_(bytes, 0) {
  // Unsigned 8-bit silence is 128, not 0.
  if (format_.wBitsPerSample == 8) std::fill(data_.begin(), data_.end(), uint8_t{128});
}

HRESULT IDirectSoundBuffer8::GetCaps(DSBCAPS* caps) const {
  if (!caps) return DSERR_INVALIDPARAM;
  caps->dwFlags = flags_;
  caps->dwBufferBytes = static_cast<uint32_t>(data_.size());
  return DS_OK;
}

HRESULT IDirectSoundBuffer8::GetFormat(WAVEFORMATEX* format) const {
  if (!format) return DSERR_INVALIDPARAM;
  if (primary()) {
    Guard guard(mixer_->lock);
    *format = mixer_->output;
  } else {
    *format = format_;
  }
  return DS_OK;
}

// Block alignment and byte rate are recomputed rather than taken from the caller, so they agree
// with the channels and rate: mono at 22050 Hz gives 2 and 44100. A device opened with its own
// rate and channels keeps mixing in those; the new format then shows only in what is reported.
HRESULT IDirectSoundBuffer8::SetFormat(const WAVEFORMATEX* format) {
  if (!primary()) return DSERR_INVALIDCALL;
  if (!format || format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels < 1 || format->nChannels > 2 ||
      format->wBitsPerSample != 16 || format->nSamplesPerSec < DSBFREQUENCY_MIN ||
      format->nSamplesPerSec > DSBFREQUENCY_MAX)
    return DSERR_BADFORMAT;
  Guard guard(mixer_->lock);
  mixer_->output = *format;
  mixer_->output.nBlockAlign = static_cast<uint16_t>(format->nChannels * 2);
  mixer_->output.nAvgBytesPerSec = format->nSamplesPerSec * mixer_->output.nBlockAlign;
  return DS_OK;
}

uint32_t IDirectSoundBuffer8::frameCount() const {
  return format_.nBlockAlign ? static_cast<uint32_t>(data_.size() / format_.nBlockAlign) : 0;
}

// Hands out a copy of the region instead of the data itself, so the mixer can go on playing the
// old bytes until Unlock. With a size of 1000, offset 900 and 300 bytes, the first part is 100
// bytes at 900 and the second 200 bytes at 0.
HRESULT IDirectSoundBuffer8::Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                                  void** part2, uint32_t* bytes2, uint32_t flags) {
  if (primary()) return DSERR_INVALIDCALL;
  if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
  const uint32_t size = static_cast<uint32_t>(data_.size());
  Guard guard(mixer_->lock);
  if (locked_) return DSERR_INVALIDCALL;
  // The caller's offset is replaced by the write cursor, computed as in GetCurrentPosition. The
  // lead is capped at the buffer's length for buffers shorter than the lead.
  if (flags & DSBLOCK_FROMWRITECURSOR) {
    uint32_t write = 0;
    uint32_t lead = std::min<uint32_t>(mixer_->leadFrames, frameCount());
    if (frameCount()) write = ((frame_ + (playing_ ? lead : 0)) % frameCount()) * format_.nBlockAlign;
    offset = write;
  }
  if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
  // Checking offset against size first keeps the subtraction below from wrapping, and the limit on
  // bytes keeps the second part from running past the start of the first.
  if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
  uint32_t first = std::min(bytes, size - offset);
  uint32_t second = bytes - first;
  // A region that wraps needs somewhere to report its second part. Refusing here, before locked_
  // is set, leaves no lock open.
  if (second && (!part2 || !bytes2)) return DSERR_INVALIDPARAM;
  lockCopy_.assign(data_.begin() + offset, data_.begin() + offset + first);
  lockCopy_.insert(lockCopy_.end(), data_.begin(), data_.begin() + second);
  locked_ = true;
  lockOffset_ = offset;
  lockBytes1_ = first;
  lockBytes2_ = second;
  *part1 = lockCopy_.data();
  *bytes1 = first;
  if (part2) *part2 = second ? lockCopy_.data() + first : nullptr;
  if (bytes2) *bytes2 = second;
  return DS_OK;
}

// The pointer from Lock identifies the open lock; a different one is refused and the lock stays
// open for another try.
HRESULT IDirectSoundBuffer8::Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
  Guard guard(mixer_->lock);
  if (!locked_) return DSERR_INVALIDCALL;
  if (part1 != lockCopy_.data()) return DSERR_INVALIDPARAM;
  // Counts are capped at what was locked, and a smaller count leaves the remaining bytes of the
  // buffer as they were. The second part is found at lockBytes1_ in the copy, even if the caller
  // wrote less of the first.
  uint32_t first = std::min(bytes1, lockBytes1_);
  std::memcpy(data_.data() + lockOffset_, lockCopy_.data(), first);
  if (part2 && lockBytes2_)
    std::memcpy(data_.data(), lockCopy_.data() + lockBytes1_, std::min(bytes2, lockBytes2_));
  locked_ = false;
  // The copy is only for the open lock: kept, it would double every filled buffer.
  std::vector<uint8_t>().swap(lockCopy_);
  return DS_OK;
}

// The cursor is left alone, so a stopped buffer resumes where it was, and calling this on a
// playing one only changes whether it loops.
HRESULT IDirectSoundBuffer8::Play(uint32_t, uint32_t, uint32_t flags) {
  if (primary()) return DSERR_INVALIDCALL;
  Guard guard(mixer_->lock);
  playing_ = true;
  looping_ = (flags & DSBPLAY_LOOPING) != 0;
  return DS_OK;
}

HRESULT IDirectSoundBuffer8::Stop() {
  if (primary()) return DS_OK;
  Guard guard(mixer_->lock);
  playing_ = false;
  return DS_OK;
}

HRESULT IDirectSoundBuffer8::SetCurrentPosition(uint32_t position) {
  if (primary()) return DSERR_INVALIDCALL;
  if (position >= data_.size()) return DSERR_INVALIDPARAM;
  Guard guard(mixer_->lock);
  // Rounds down to a whole frame: byte 10 with 4-byte frames is frame 2. The sub-frame part is
  // cleared too, so playback starts exactly on that frame.
  frame_ = format_.nBlockAlign ? position / format_.nBlockAlign : 0;
  fraction_ = 0;
  return DS_OK;
}

HRESULT IDirectSoundBuffer8::GetCurrentPosition(uint32_t* play, uint32_t* write) const {
  if (primary()) return DSERR_INVALIDCALL;
  Guard guard(mixer_->lock);
  uint32_t frames = frameCount();
  if (play) *play = frame_ * format_.nBlockAlign;
  if (write) {
    // The write cursor leads only while playing and wraps at the end: frame 3500 of 4000 with a
    // lead of 1024 gives frame 524. When stopped, both cursors are equal.
    uint32_t lead = playing_ ? std::min(mixer_->leadFrames, frames) : 0;
    *write = frames ? ((frame_ + lead) % frames) * format_.nBlockAlign : 0;
  }
  return DS_OK;
}

HRESULT IDirectSoundBuffer8::GetStatus(uint32_t* status) const {
  if (!status) return DSERR_INVALIDPARAM;
  Guard guard(mixer_->lock);
  *status = playing_ ? (DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0)) : 0;
  return DS_OK;
}

// Pan only ever weakens the opposite side: a pan of 600 leaves the right at full volume and halves
// the left. Must run after each change to volume_ or pan_, since MixInto reads just the cached
// gains.
void IDirectSoundBuffer8::UpdateGains() {
  float volume = Attenuation(volume_);
  gainLeft_ = volume * (pan_ > 0 ? Attenuation(-pan_) : 1.0f);
  gainRight_ = volume * (pan_ < 0 ? Attenuation(pan_) : 1.0f);
}

HRESULT IDirectSoundBuffer8::SetVolume(int32_t volume) {
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  Guard guard(mixer_->lock);
  volume_ = volume;
  UpdateGains();
  return DS_OK;
}

HRESULT IDirectSoundBuffer8::GetVolume(int32_t* volume) const {
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (!volume) return DSERR_INVALIDPARAM;
  Guard guard(mixer_->lock);
  *volume = volume_;
  return DS_OK;
}

HRESULT IDirectSoundBuffer8::SetPan(int32_t pan) {
  if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
  Guard guard(mixer_->lock);
  pan_ = pan;
  UpdateGains();
  return DS_OK;
}

HRESULT IDirectSoundBuffer8::GetPan(int32_t* pan) const {
  if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  if (!pan) return DSERR_INVALIDPARAM;
  Guard guard(mixer_->lock);
  *pan = pan_;
  return DS_OK;
}

HRESULT IDirectSoundBuffer8::SetFrequency(uint32_t frequency) {
  if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
    return DSERR_INVALIDPARAM;
  Guard guard(mixer_->lock);
  // Zero is stored as it is and resolved to the format's rate on reading. MixInto works out its
  // step afresh on each call, so a change takes effect from the next pass.
  frequency_ = frequency;
  return DS_OK;
}

HRESULT IDirectSoundBuffer8::GetFrequency(uint32_t* frequency) const {
  if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  if (!frequency) return DSERR_INVALIDPARAM;
  Guard guard(mixer_->lock);
  *frequency = frequency_ ? frequency_ : format_.nSamplesPerSec;
  return DS_OK;
}

// The frame must be below frameCount(), as there is no check here. Both sample sizes come out on
// the 16-bit scale, and mono is copied to both sides.
void IDirectSoundBuffer8::ReadFrame(uint32_t frame, float* left, float* right) const {
  const uint8_t* p = data_.data() + static_cast<size_t>(frame) * format_.nBlockAlign;
  auto sample = [&](int channel) -> float {
    if (format_.wBitsPerSample == 8) return (static_cast<int>(p[channel]) - 128) * 256.0f;
    const uint8_t* s = p + channel * 2;
    return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(s[0] | (s[1] << 8))));
  };
  *left = sample(0);
  *right = format_.nChannels > 1 ? sample(1) : *left;
}

void IDirectSoundBuffer8::MixInto(float* stereo, uint32_t frames, uint32_t outputRate) {
  const uint32_t count = frameCount();
  if (!playing_) return;
  // Nothing can be played in this case, and stopping here also guards the division by outputRate
  // and the modulo by count below.
  if (count == 0 || outputRate == 0) {
    playing_ = false;
    return;
  }
  const uint32_t rate = frequency_ ? frequency_ : format_.nSamplesPerSec;
  // Source frames per output frame in 32.32 fixed point: 22050 Hz into 44100 Hz gives 0x80000000,
  // half a frame. Equal rates give exactly 1 << 32, which selects the direct path.
  const uint64_t step = (static_cast<uint64_t>(rate) << 32) / outputRate;
  const bool resample = step != (uint64_t{1} << 32);
  if (!resample) {
    auto add = format_.wBitsPerSample == 16 ? (format_.nChannels > 1 ? AddRun<true, true> : AddRun<true, false>)
                                            : (format_.nChannels > 1 ? AddRun<false, true> : AddRun<false, false>);
    uint32_t done = 0;
    while (done < frames) {
      // Each run ends at the end of the data or of the request, whichever is nearer. A looping
      // buffer of 30 frames fills 64 as 30, 30 and 4.
      const uint32_t n = std::min(frames - done, count - frame_);
      add(data_.data() + static_cast<size_t>(frame_) * format_.nBlockAlign, stereo + 2 * done, n, gainLeft_,
          gainRight_);
      done += n;
      frame_ += n;
      // The cursor must be back below count before the next turn, or n would be 0 and the loop
      // would never finish.
      if (frame_ >= count) {
        if (!looping_) {
          // A one-shot buffer that ran out stops with its cursor back at the start.
          playing_ = false;
          frame_ = 0;
          fraction_ = 0;
          return;
        }
        frame_ = 0;
      }
    }
    return;
  }
  for (uint32_t i = 0; i < frames; ++i) {
    float left, right;
    ReadFrame(frame_, &left, &right);
    if (resample && fraction_) {
      // Linear interpolation towards the next frame (the first again when looping).
      uint32_t next = frame_ + 1 < count ? frame_ + 1 : (looping_ ? 0 : frame_);
      float nextLeft, nextRight;
      ReadFrame(next, &nextLeft, &nextRight);
      float t = static_cast<float>(static_cast<double>(fraction_) / 4294967296.0);
      left += (nextLeft - left) * t;
      right += (nextRight - right) * t;
    }
    stereo[2 * i] += left * gainLeft_;
    stereo[2 * i + 1] += right * gainRight_;
    fraction_ += step;
    // Whole frames move into the cursor and the remainder stays in fraction_ for the next call, so
    // passes join without a jump in pitch or position.
    uint64_t advance = fraction_ >> 32;
    fraction_ &= 0xFFFFFFFFu;
    uint64_t position = frame_ + advance;
    if (position >= count) {
      if (!looping_) {
        // A one-shot buffer that ran out stops with its cursor back at the start.
        playing_ = false;
        frame_ = 0;
        fraction_ = 0;
        return;
      }
      // A modulo rather than a reset to 0 keeps the overshoot when the step is larger than one
      // frame: position 12 in a 10-frame loop continues at 2.
      position %= count;
    }
    frame_ = static_cast<uint32_t>(position);
  }
}
