/*
 * Encodes generated pictures and samples and writes them to a container file, and can also spoil
 * the pictures of an AVI held in memory. Writing follows FFmpeg's fixed order: streams and
 * encoders, file header, frames, encoder flush, trailer. Each picture is followed by the sound for
 * the same stretch of time, which keeps the two streams interleaved. One Writer holds all FFmpeg
 * objects, so an early return releases whatever exists by then.
 */
#include "tests/testkit/MovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace testkit {

namespace {

constexpr double kToneHz = 440.0;
constexpr double kToneAmplitude = 8000.0;

struct Writer {
  AVFormatContext* out = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();

  // The file is closed before the context that holds its handle is freed. FFmpeg's free functions
  // accept null, so this also works after a failure halfway.
  ~Writer() {
    if (out && out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    av_packet_free(&packet);
    av_frame_free(&frame);
  }

  // Returns false so that a caller can report and leave in one statement.
  bool Fail(const char* what) {
    std::fprintf(stderr, "WriteMovie: %s failed\n", what);
    return false;
  }

  // Sends a frame (null: flush) and writes every packet that comes out.
  bool Encode(AVCodecContext* context, AVStream* stream, const AVFrame* f) {
    if (avcodec_send_frame(context, f) < 0) return Fail("avcodec_send_frame");
    while (true) {
      int r = avcodec_receive_packet(context, packet);
      // EAGAIN means the encoder wants another frame first; EOF means a flush has drained it.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return Fail("avcodec_receive_packet");
      // Encoder ticks become the container's ticks. At 25 fps picture 3 is tick 3, and in
      // Matroska's milliseconds it becomes 120.
      av_packet_rescale_ts(packet, context->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(out, packet) < 0) return Fail("av_interleaved_write_frame");
    }
  }
};

// BT.601, limited range.
int Luma(uint32_t rgb) {
  int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
  // The 128 rounds before the shift. White gives 219 + 16 = 235 and black gives 16; the top byte
  // of the colour is ignored.
  return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
}
int BlueDifference(uint32_t rgb) {
  int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
  // The weights sum to 0, so any grey gives 128. Pure blue gives 112 + 128 = 240.
  return ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
}
int RedDifference(uint32_t rgb) {
  int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
  // Built like the blue difference: grey gives 128 and pure red 240.
  return ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
}

// Each picture element from pixel(x, y); the colour differences from the top-left of each 2 x 2 block.
void FillPicture(AVFrame* f, const std::function<uint32_t(int, int)>& pixel) {
  // Rows are linesize apart, which can exceed the width because FFmpeg pads them.
  for (int row = 0; row < f->height; ++row)
    for (int x = 0; x < f->width; ++x) f->data[0][row * f->linesize[0] + x] = uint8_t(Luma(pixel(x, row)));
  // Rounding up covers an odd last row or column: height 5 gives 3 rows, taken from rows 0, 2 and
  // 4.
  for (int row = 0; row < (f->height + 1) / 2; ++row)
    for (int x = 0; x < (f->width + 1) / 2; ++x) {
      // Asks for these points a second time, so the function must give the same colour for the
      // same point.
      const uint32_t rgb = pixel(x * 2, row * 2);
      f->data[1][row * f->linesize[1] + x] = uint8_t(BlueDifference(rgb));
      f->data[2][row * f->linesize[2] + x] = uint8_t(RedDifference(rgb));
    }
}

}  // namespace

bool WriteMovie(const std::filesystem::path& path, const MovieClip& clip) {
  Writer w;
  std::filesystem::create_directories(path.parent_path());
  const std::string name = path.string();
  // The container name picks the format, whatever the extension of the path.
  if (avformat_alloc_output_context2(&w.out, nullptr, clip.container.c_str(), name.c_str()) < 0 || !w.out)
    return w.Fail("avformat_alloc_output_context2");

  const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!videoCodec) return w.Fail("MPEG-4 encoder");
  w.videoStream = avformat_new_stream(w.out, nullptr);
  w.video = avcodec_alloc_context3(videoCodec);
  w.video->width = clip.width;
  w.video->height = clip.height;
  // One tick per picture, so the frame number serves as the timestamp below.
  w.video->time_base = AVRational{1, clip.fps};
  w.video->framerate = AVRational{clip.fps, 1};
  w.video->pix_fmt = AV_PIX_FMT_YUV420P;
  w.video->gop_size = 12;
  // Without B-frames the packets leave the encoder in display order.
  w.video->max_b_frames = 0;
  w.video->flags |= AV_CODEC_FLAG_QSCALE;
  // With the QSCALE flag the quality is fixed instead of a bit rate. FFmpeg wants it in lambda
  // units, hence the factor.
  w.video->global_quality = FF_QP2LAMBDA * clip.quality;
  // Such containers keep the codec's setup data in the file header, and the encoder must know this
  // before it is opened.
  if (w.out->oformat->flags & AVFMT_GLOBALHEADER) w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(w.video, videoCodec, nullptr) < 0) return w.Fail("open MPEG-4 encoder");
  // Copied after opening, because opening the encoder fills in the setup data that the container
  // needs.
  avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
  w.videoStream->time_base = w.video->time_base;

  if (clip.sound) {
    const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    if (!audioCodec) return w.Fail("PCM encoder");
    w.audioStream = avformat_new_stream(w.out, nullptr);
    w.audio = avcodec_alloc_context3(audioCodec);
    w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
    w.audio->sample_rate = clip.soundRate;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_copy(&w.audio->ch_layout, &mono);
    w.audio->time_base = AVRational{1, clip.soundRate};
    if (avcodec_open2(w.audio, audioCodec, nullptr) < 0) return w.Fail("open PCM encoder");
    avcodec_parameters_from_context(w.audioStream->codecpar, w.audio);
    w.audioStream->time_base = w.audio->time_base;
  }

  if (avio_open(&w.out->pb, name.c_str(), AVIO_FLAG_WRITE) < 0) return w.Fail("avio_open");
  // May replace the streams' time bases, which is why Encode reads them for each packet.
  if (avformat_write_header(w.out, nullptr) < 0) return w.Fail("avformat_write_header");

  // 22050 / 25 gives 882 samples. The sound lasts as long as the pictures when the rate is a
  // multiple of fps.
  const int samplesPerFrame = clip.soundRate / clip.fps;
  for (int i = 0; i < clip.frames; ++i) {
    AVFrame* f = w.frame;
    // Drops the last buffer and resets the fields, since pictures and sound share this frame.
    // Format and size must therefore be set again each time.
    av_frame_unref(f);
    f->format = AV_PIX_FMT_YUV420P;
    f->width = clip.width;
    f->height = clip.height;
    if (av_frame_get_buffer(f, 0) < 0) return w.Fail("picture buffer");
    if (clip.picture) {
      FillPicture(f, [&](int x, int y) { return clip.picture(i, x, y); });
    } else {
      // colors must not be empty when no picture function is set, as its size is the divisor.
      const uint32_t colour = clip.colors[size_t(i) % clip.colors.size()];
      FillPicture(f, [colour](int, int) { return colour; });
    }
    f->pts = i;
    if (!w.Encode(w.video, w.videoStream, f)) return false;

    if (w.audio) {
      av_frame_unref(f);
      f->format = AV_SAMPLE_FMT_S16;
      f->sample_rate = clip.soundRate;
      av_channel_layout_copy(&f->ch_layout, &w.audio->ch_layout);
      f->nb_samples = samplesPerFrame;
      if (av_frame_get_buffer(f, 0) < 0) return w.Fail("sound buffer");
      auto* samples = reinterpret_cast<int16_t*>(f->data[0]);
      for (int s = 0; s < samplesPerFrame; ++s) {
        // Time runs on across frames, so the wave has no jump where they meet: frame 1 starts at
        // 882 / 22050 = 0.04 s.
        double t = double(i * samplesPerFrame + s) / clip.soundRate;
        // The clamp keeps a wave outside -1 to 1 from overflowing the 16-bit sample.
        const double level = clip.wave ? std::clamp(clip.wave(t), -1.0, 1.0) * 32000.0
                                       : kToneAmplitude * std::sin(2 * M_PI * kToneHz * t);
        samples[s] = int16_t(std::lround(level));
      }
      // Sound timestamps count samples: frame 2 starts at 1764.
      f->pts = int64_t(i) * samplesPerFrame;
      if (!w.Encode(w.audio, w.audioStream, f)) return false;
    }
  }
  // Both encoders must hand over what they still hold before the trailer completes the file.
  if (!w.Encode(w.video, w.videoStream, nullptr)) return false;
  if (w.audio && !w.Encode(w.audio, w.audioStream, nullptr)) return false;
  if (av_write_trailer(w.out) < 0) return w.Fail("av_write_trailer");
  return true;
}

}  // namespace testkit

namespace testkit {

int DamageAviPictures(std::string& bytes, int fromPicture) {
  int seen = 0, damaged = 0;
  // A fixed seed gives the same damage on every run.
  uint32_t noise = 0x12345678;
  // The index at the end names the chunks too; it stays whole.
  const size_t limit = std::min(bytes.size(), bytes.rfind("idx1"));
  // A chunk starts with 8 bytes: a four-character name and its size. Without an index the limit is
  // the end of the data.
  for (size_t at = 0; at + 8 <= limit;) {
    size_t found = bytes.find("00dc", at);
    if (found == std::string::npos || found + 8 > limit) break;
    // The size is little-endian: bytes 10 02 00 00 in hex give 0x210, or 528.
    uint32_t size = uint32_t(uint8_t(bytes[found + 4])) | uint32_t(uint8_t(bytes[found + 5])) << 8 |
                    uint32_t(uint8_t(bytes[found + 6])) << 16 | uint32_t(uint8_t(bytes[found + 7])) << 24;
    size_t begin = found + 8, end = std::min(bytes.size(), begin + size);
    // A size of 0 or one that runs past the limit is not treated as a picture, and the search
    // resumes just after the name.
    if (size > 0 && begin + size <= limit) {
      // Counts the pictures left whole too. With 5 pictures and fromPicture 2, the first two stay
      // and 3 is returned.
      if (seen++ >= fromPicture) {
        for (size_t i = begin; i < end; ++i) {
          noise = noise * 1664525u + 1013904223u;
          bytes[i] = char(noise >> 24);
        }
        ++damaged;
      }
      // Jumps over the payload, so a "00dc" that turns up inside it is not taken for a chunk.
      at = end;
    } else {
      at = found + 4;
    }
  }
  return damaged;
}

}  // namespace testkit
