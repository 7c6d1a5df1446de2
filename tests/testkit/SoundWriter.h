#pragma once
// Small sound files made in code: PCM WAV, Ogg Vorbis (libvorbisenc) and
// MPEG Layer-3 frames of silence.

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

/// A 44-byte-header WAV file; samples are the raw little-endian data bytes.
/// dataSizeField overrides the header's data size (-1: the real size).
std::string WavFile(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& samples,
                    int64_t dataSizeField = -1);
/// Interleaved 16-bit samples as little-endian bytes.
std::string Pcm16(const std::vector<int16_t>& samples);
/// An Ogg Vorbis file of interleaved 16-bit samples (quality 0.4).
std::string OggFile(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples);
/// frames MPEG-1 Layer-3 frames of silence at 128 kbit/s, 44100 Hz, mono or
/// stereo; every frame is 417 bytes.
std::string Mp3Silence(uint16_t channels, int frames);

}  // namespace testkit
