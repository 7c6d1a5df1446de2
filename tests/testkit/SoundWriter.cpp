/*
 * Builds whole sound files in memory and returns them as byte strings. WavFile writes a header
 * through Put16 and Put32 and appends bytes that Pcm16 can prepare. OggFile drives the libvorbis
 * encoder through setup, three header packets, chunks of audio, an end mark and teardown, with its
 * packets passing through one Ogg stream into the output. Mp3Silence repeats one hand-made frame
 * and needs no encoder.
 */
#include "tests/testkit/SoundWriter.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace testkit {
namespace {

void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

}  // namespace

std::string Pcm16(const std::vector<int16_t>& samples) {
  std::string s;
  for (int16_t v : samples) Put16(s, static_cast<uint16_t>(v));
  return s;
}

std::string WavFile(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& samples,
                    int64_t dataSizeField) {
  // Bytes per sample frame: 2 channels of 16 bits give 4, so 44100 Hz means 176400 bytes a second.
  uint32_t block = channels * bits / 8;
  // Any negative value selects the real size. An override changes the two header sizes, while all
  // sample bytes are still appended.
  uint32_t size =
      dataSizeField < 0 ? static_cast<uint32_t>(samples.size()) : static_cast<uint32_t>(dataSizeField);
  std::string s = "RIFF";
  Put32(s, 36 + size);
  s += "WAVEfmt ";
  Put32(s, 16);
  Put16(s, 1);
  Put16(s, channels);
  Put32(s, rate);
  Put32(s, rate * block);
  Put16(s, block);
  Put16(s, bits);
  s += "data";
  Put32(s, size);
  return s + samples;
}

std::string OggFile(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples) {
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, static_cast<long>(rate), 0.4f) != 0)
    throw std::runtime_error("vorbis_encode_init_vbr failed");
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 12345);
  std::string out;
  auto flush = [&](bool force) {
    ogg_page page;
    // A forced flush empties the stream even if the last page is short; pageout waits until a page
    // is worth sending.
    while (force ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
      out.append(reinterpret_cast<const char*>(page.header), page.header_len);
      out.append(reinterpret_cast<const char*>(page.body), page.body_len);
    }
  };
  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &headerComment);
  ogg_stream_packetin(&stream, &headerCode);
  // Vorbis audio must begin on a fresh page, so the headers are forced out first.
  flush(true);

  // An incomplete last frame is dropped: 5 stereo samples give 2 frames.
  const size_t frames = samples.size() / channels;
  size_t done = 0;
  auto drain = [&] {
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        flush(false);
      }
    }
  };
  while (done < frames) {
    size_t chunk = std::min<size_t>(1024, frames - done);
    float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(chunk));
    // The encoder wants one float array per channel in -1 to 1, so -32768 becomes -1.0.
    for (size_t i = 0; i < chunk; ++i)
      for (int c = 0; c < channels; ++c) buffer[c][i] = samples[(done + i) * channels + c] / 32768.0f;
    vorbis_analysis_wrote(&dsp, static_cast<int>(chunk));
    done += chunk;
    drain();
  }
  // Writing zero samples marks the end of the stream; the drain after it collects the remaining
  // blocks.
  vorbis_analysis_wrote(&dsp, 0);
  drain();
  flush(true);
  // Teardown runs in reverse, because the block depends on dsp and dsp on info.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

std::string Mp3Silence(uint16_t channels, int frames) {
  // 0xFFFB: MPEG-1 Layer III without CRC; 0x90: 128 kbit/s, 44100 Hz, no padding.
  // Zero side information and main data decode as silence.
  std::string frame(417, '\0');
  frame[0] = static_cast<char>(0xFF);
  frame[1] = static_cast<char>(0xFB);
  frame[2] = static_cast<char>(0x90);
  // The top two bits select mono; any count other than 1 gives stereo.
  frame[3] = static_cast<char>(channels == 1 ? 0xC0 : 0x00);
  std::string out;
  for (int i = 0; i < frames; ++i) out += frame;
  return out;
}

}  // namespace testkit
