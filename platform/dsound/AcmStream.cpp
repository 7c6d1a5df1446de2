/*
 * Turns MPEG Layer-3 data into 16-bit PCM by feeding it to libmpg123. A caller can have a matching
 * PCM format suggested, then opens a stream with it, sizes its output buffer, converts and closes.
 * The stream owns the decoder handle and copies of both formats, which sizing and converting read
 * back. Undecoded input stays inside the handle between conversions, so successive calls on one
 * stream continue the same data.
 */
#include "platform/dsound/AcmStream.h"

#include <mpg123.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

class AcmStream {
 public:
  MPEGLAYER3WAVEFORMAT source;
  WAVEFORMATEX destination;
  mpg123_handle* handle = nullptr;
  ~AcmStream() {
    if (handle) mpg123_delete(handle);
  }
};

namespace {

// Samples a Layer-3 block of nBlockSize bytes stands for (nBlockSize is the
// MPEG-1 frame size, so the figure holds for MPEG-2 and 2.5 too).
constexpr uint32_t kSamplesPerBlock = 1152;

// The block size must not be zero because acmStreamSize divides by it.
bool ValidSource(const MPEGLAYER3WAVEFORMAT* s) {
  return s && s->wfx.wFormatTag == WAVE_FORMAT_MPEGLAYER3 &&
         (s->wfx.nChannels == 1 || s->wfx.nChannels == 2) && s->wfx.nSamplesPerSec > 0 && s->nBlockSize > 0;
}

}  // namespace

MMRESULT acmFormatSuggest(const MPEGLAYER3WAVEFORMAT* source, WAVEFORMATEX* destination) {
  if (!ValidSource(source) || !destination) return MMSYSERR_INVALPARAM;
  WAVEFORMATEX d;
  d.wFormatTag = WAVE_FORMAT_PCM;
  d.nChannels = source->wfx.nChannels;
  d.nSamplesPerSec = source->wfx.nSamplesPerSec;
  d.wBitsPerSample = 16;
  // Two channels at 44100 Hz give 4 bytes per sample frame and 176400 bytes per second.
  d.nBlockAlign = static_cast<uint16_t>(d.nChannels * 2);
  d.nAvgBytesPerSec = d.nSamplesPerSec * d.nBlockAlign;
  *destination = d;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(HACMSTREAM* stream, const MPEGLAYER3WAVEFORMAT* source,
                       const WAVEFORMATEX* destination) {
  if (!stream || !ValidSource(source) || !destination) return MMSYSERR_INVALPARAM;
  if (destination->wFormatTag != WAVE_FORMAT_PCM || destination->wBitsPerSample != 16 ||
      destination->nChannels != source->wfx.nChannels ||
      destination->nSamplesPerSec != source->wfx.nSamplesPerSec)
    return ACMERR_NOTPOSSIBLE;
  // The library is initialised once per process, even when several threads open their first stream
  // together.
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  // Every early return below drops this pointer, which deletes the handle too; the caller's stream
  // is assigned only on success.
  auto s = std::make_shared<AcmStream>();
  s->source = *source;
  s->destination = *destination;
  int error = MPG123_OK;
  s->handle = mpg123_new(nullptr, &error);
  if (!s->handle) return MMSYSERR_NOMEM;
  mpg123_param(s->handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // One output format only: the destination's.
  mpg123_format_none(s->handle);
  int channels = destination->nChannels == 1 ? MPG123_MONO : MPG123_STEREO;
  if (mpg123_format(s->handle, static_cast<long>(destination->nSamplesPerSec), channels,
                    MPG123_ENC_SIGNED_16) != MPG123_OK ||
      mpg123_open_feed(s->handle) != MPG123_OK)
    return ACMERR_NOTPOSSIBLE;
  *stream = std::move(s);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(const HACMSTREAM& stream, uint32_t sourceBytes, uint32_t* destinationBytes) {
  if (!stream || !destinationBytes) return MMSYSERR_INVALPARAM;
  // Rounds up to whole blocks in 64 bits, so the range check below sees the true size. With
  // 417-byte blocks, 1000 source bytes count as 3 blocks, which in 16-bit stereo need 3 * 1152 * 4
  // = 13824 bytes.
  uint64_t blocks = (uint64_t{sourceBytes} + stream->source.nBlockSize - 1) / stream->source.nBlockSize;
  uint64_t bytes = blocks * kSamplesPerBlock * stream->destination.nBlockAlign;
  if (bytes > UINT32_MAX) return MMSYSERR_INVALPARAM;
  *destinationBytes = static_cast<uint32_t>(bytes);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(const HACMSTREAM& stream, const uint8_t* source, uint32_t sourceBytes,
                          uint8_t* destination, uint32_t destinationBytes, uint32_t* destinationUsed) {
  if (!stream || (!source && sourceBytes) || (!destination && destinationBytes)) return MMSYSERR_INVALPARAM;
  uint32_t used = 0;
  const unsigned char* in = source;
  size_t inBytes = sourceBytes;
  // The source is handed over on the first pass only; later passes give no input and drain what
  // the decoder has buffered, as feeding it again would decode it twice.
  for (;;) {
    size_t done = 0;
    int result =
        mpg123_decode(stream->handle, in, inBytes, destination + used, destinationBytes - used, &done);
    in = nullptr;
    inBytes = 0;
    used += static_cast<uint32_t>(done);
    // The decoder announces a format before delivering its samples, so this is no end of data and
    // the loop goes on.
    if (result == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(stream->handle, &rate, &channels, &encoding);
      if (channels != stream->destination.nChannels || encoding != MPG123_ENC_SIGNED_16)
        return ACMERR_NOTPOSSIBLE;
      continue;
    }
    // With room left, another buffered frame may follow; a full destination ends the loop.
    if (result == MPG123_OK && used < destinationBytes) continue;
    if (result == MPG123_OK || result == MPG123_NEED_MORE || result == MPG123_DONE) break;
    if (result == MPG123_ERR && used > 0) break;  // damaged tail: keep what decoded
    return MMSYSERR_ERROR;
  }
  // mpg123 writes native-endian samples; the program reads little-endian.
  if constexpr (std::endian::native == std::endian::big) {
    for (uint32_t i = 0; i + 1 < used; i += 2) std::swap(destination[i], destination[i + 1]);
  }
  if (destinationUsed) *destinationUsed = used;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM& stream) {
  if (!stream) return MMSYSERR_INVALPARAM;
  // The decoder is deleted once the last copy of the shared pointer is gone.
  stream.reset();
  return MMSYSERR_NOERROR;
}
