// Sound files to PCM: WAV fields and bounds, Ogg Vorbis over a memory block,
// MPEG Layer-3 through the converter, gain, and the error lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/dx/DecodeSoundFile.h"
#include "app/dx/DirectSound.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/SoundWriter.h"

namespace {

// The log is emptied before each test, so a search of it finds only lines from the current test.
// Write hands back the path it wrote to, and the error tests look for that same path in the log
// line.
class DecodeTest : public ::testing::Test {
 protected:
  void SetUp() override { testkit::ResetLog(); }
  std::string Write(const std::string& name, const std::string& bytes) {
    auto path = testkit::ProgramFolder() / "sound" / name;
    testkit::WriteBytes(path, bytes);
    return path.string();
  }
  // The index counts 16-bit samples across the channels, not frames: in a stereo sound, 5 is the
  // right sample of the third frame. The bytes FE FF join to 0xFFFE, which the cast turns into -2.
  // Nothing checks the index, so the buffer must hold at least 2 * i + 2 bytes.
  static int16_t Sample(const std::vector<uint8_t>& d, size_t i) {
    return static_cast<int16_t>(d[2 * i] | (d[2 * i + 1] << 8));
  }
};

// The result is interleaved and holds frames * channels samples. Each channel is shifted by one
// radian from the one before it, so swapped channels would not match. The peak of 12000 leaves
// room below 32767 for the overshoot of a lossy encoder.
std::vector<int16_t> Sine(uint32_t frames, uint16_t channels, double hz, uint32_t rate) {
  std::vector<int16_t> s;
  for (uint32_t i = 0; i < frames; ++i)
    for (uint16_t c = 0; c < channels; ++c)
      s.push_back(static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * hz * i / rate + c))));
  return s;
}

TEST_F(DecodeTest, WavGivesItsFormatAndData) {
  std::vector<int16_t> samples = {1, -2, 300, -400, 5000, -6000};
  auto path = Write("a.wav", testkit::WavFile(2, 22050, 16, testkit::Pcm16(samples)));
  WAVEFORMATEX f;
  std::vector<uint8_t> data;
  // Six samples of two bytes make 12 bytes, or three stereo frames. A maximum length of 0 sets no
  // limit, and a gain of 1.0 leaves the samples as they are.
  ASSERT_EQ(DecodeSoundFile(path.c_str(), &f, &data, 0, 1.0), 12u);
  EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(f.nChannels, 2);
  EXPECT_EQ(f.nSamplesPerSec, 22050u);
  EXPECT_EQ(f.nBlockAlign, 4);
  EXPECT_EQ(f.wBitsPerSample, 16);
  // Bytes per second follow from the block size: 2 channels * 2 bytes = 4 per frame, and 22050 * 4
  // = 88200.
  EXPECT_EQ(f.nAvgBytesPerSec, 88200u);
  ASSERT_EQ(data.size(), 12u);
  for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(Sample(data, i), samples[i]);
}

TEST_F(DecodeTest, WavMaximumLengthPadsWithSilenceAndQueriesNeedNoData) {
  // One second of mono 8 kHz 16-bit sound asked for as two seconds.
  std::string pcm = testkit::Pcm16(std::vector<int16_t>(8000, 777));
  auto path = Write("one.wav", testkit::WavFile(1, 8000, 16, pcm));
  WAVEFORMATEX f;
  std::vector<uint8_t> data;
  ASSERT_EQ(DecodeSoundFile(path.c_str(), &f, &data, 32000, 1.0), 32000u);
  ASSERT_EQ(data.size(), 32000u);
  // 32000 bytes are 16000 samples. The file fills 0 to 7999, so 7999 is the last real sample, 8000
  // the first of the padding and 15999 its end.
  EXPECT_EQ(Sample(data, 7999), 777);
  EXPECT_EQ(Sample(data, 8000), 0);
  EXPECT_EQ(Sample(data, 15999), 0);
  // Queries: the header's size, or the maximum length.
  EXPECT_EQ(DecodeSoundFile(path.c_str(), &f, nullptr, 0, 1.0), 16000u);
  EXPECT_EQ(DecodeSoundFile(path.c_str(), &f, nullptr, 100, 1.0), 100u);
  // A shorter maximum length cuts the sound.
  ASSERT_EQ(DecodeSoundFile(path.c_str(), &f, &data, 10, 1.0), 10u);
  // Ten bytes hold five samples, so index 4 is the last one that survives the cut.
  EXPECT_EQ(Sample(data, 4), 777);
  // Unsigned 8-bit sound is padded with its own silence, 128, with or without gain.
  auto eight = Write("eight.wav", testkit::WavFile(1, 8000, 8, std::string("\x90\x70", 2)));
  for (double gain : {1.0, 0.5}) {
    ASSERT_EQ(DecodeSoundFile(eight.c_str(), &f, &data, 6, gain), 6u);
    // Gain on 8-bit sound works on the distance from 128: 0x70 is 112, or -16 from the centre, and
    // half of that is -8, giving 120 or 0x78. Padding that was scaled from zero or filled with 0
    // would show up as a click.
    EXPECT_EQ(data[1], gain == 1.0 ? 0x70 : 0x78);
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 2, data.end()), std::vector<uint8_t>(4, 128)) << gain;
  }
}

TEST_F(DecodeTest, WavBoundsAndMissingFiles) {
  WAVEFORMATEX f;
  std::vector<uint8_t> data;
  // The header claims more than the file holds: the sound is what the file
  // holds, never a buffer of silence, and the length query says the same.
  // With a maximum length asked for, the rest is padded as usual.
  for (int64_t field : {int64_t{1000}, int64_t{0x10000000}, int64_t{0xFFFFFFFF}}) {
    SCOPED_TRACE(field);
    auto open = Write("open.wav", testkit::WavFile(1, 8000, 16, testkit::Pcm16({5, 6, 7}), field));
    ASSERT_EQ(DecodeSoundFile(open.c_str(), &f, &data, 0, 1.0), 6u);
    ASSERT_EQ(data.size(), 6u);
    EXPECT_EQ(Sample(data, 2), 7);
    EXPECT_EQ(DecodeSoundFile(open.c_str(), &f, nullptr, 0, 1.0), 6u);
    // Ten bytes are five samples: 5, 6 and 7 from the file, then two zeros. The padding starts
    // where the real data ends, not where the header says it does.
    ASSERT_EQ(DecodeSoundFile(open.c_str(), &f, &data, 10, 1.0), 10u);
    EXPECT_EQ(Sample(data, 2), 7);
    EXPECT_EQ(Sample(data, 3), 0);
  }
  // A header that claims less than the file holds is believed.
  auto tail = Write("tail.wav", testkit::WavFile(1, 8000, 16, testkit::Pcm16({5, 6, 7}), 4));
  // Four bytes keep the samples 5 and 6 and leave out the 7, although it is in the file.
  EXPECT_EQ(DecodeSoundFile(tail.c_str(), &f, &data, 0, 1.0), 4u);
  EXPECT_EQ(DecodeSoundFile(tail.c_str(), &f, nullptr, 0, 1.0), 4u);
  // A header with no data after it: nothing to play, with or without a stated size.
  for (int64_t field : {int64_t{0}, int64_t{0xFFFFFFFF}}) {
    auto bare = Write("bare.wav", testkit::WavFile(1, 8000, 16, "", field));
    EXPECT_EQ(DecodeSoundFile(bare.c_str(), &f, &data, 0, 1.0), 0u) << field;
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(DecodeSoundFile(bare.c_str(), &f, nullptr, 0, 1.0), 0u) << field;
    // A maximum length gives that much silence.
    ASSERT_EQ(DecodeSoundFile(bare.c_str(), &f, &data, 8, 1.0), 8u) << field;
    EXPECT_EQ(data, std::vector<uint8_t>(8, 0));
  }
  // Shorter than the header: nothing.
  auto stub = Write("stub.wav", std::string("RIFF\x10\0\0\0WAVE", 12));
  EXPECT_EQ(DecodeSoundFile(stub.c_str(), &f, &data, 0, 1.0), 0u);
  EXPECT_TRUE(data.empty());
  // A file that cannot be found gives 0, the same answer as a file without sound, so the return
  // value alone does not tell the two apart.
  EXPECT_EQ(DecodeSoundFile((testkit::ProgramFolder() / "sound/none.wav").c_str(), &f, &data, 0, 1.0), 0u);
}

TEST_F(DecodeTest, GainScalesAndClampsSamples) {
  // 16-bit samples are multiplied, cut toward zero and clamped: 1001 * 0.5 = 500.5 gives 500,
  // -1001 gives -500, and 30000 * 2 stops at 32767. 8-bit samples are scaled around 128: 200 at
  // gain 2 is 128 + 144 = 272, held at 255, and 10 at gain 0.5 is 128 - 59 = 69.
  struct Case {
    uint16_t bits;
    double gain;
    std::vector<int> in, out;
  } cases[] = {
      {16, 2.0, {1000, -1000, 30000, -30000}, {2000, -2000, 32767, -32768}},
      {16, 0.5, {1001, -1001, 0, 32767}, {500, -500, 0, 16383}},
      {16, 1.0, {1, -1, 2, -2}, {1, -1, 2, -2}},
      {8, 2.0, {128, 200, 10, 255}, {128, 255, 0, 255}},
      {8, 0.5, {128, 200, 10, 255}, {128, 164, 69, 191}},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string bytes;
    for (int v : c.in) {
      if (c.bits == 16)
        bytes += testkit::Pcm16({static_cast<int16_t>(v)});
      else
        bytes += static_cast<char>(v);
    }
    auto path = Write("gain" + std::to_string(n++) + ".wav", testkit::WavFile(1, 8000, c.bits, bytes));
    WAVEFORMATEX f;
    std::vector<uint8_t> data;
    // Gain changes values only, so the decoded length must equal the number of bytes put into the
    // file.
    ASSERT_EQ(DecodeSoundFile(path.c_str(), &f, &data, 0, c.gain), bytes.size());
    for (size_t i = 0; i < c.out.size(); ++i) {
      int got = c.bits == 16 ? Sample(data, i) : data[i];
      EXPECT_EQ(got, c.out[i]) << c.bits << " bits, gain " << c.gain << ", sample " << i;
    }
  }
}

TEST_F(DecodeTest, OggVorbisDecodesToLittleEndian16Bit) {
  const uint32_t frames = 11025;
  auto samples = Sine(frames, 2, 440, 22050);
  auto path = Write("tone.ogg", testkit::OggFile(2, 22050, samples));
  WAVEFORMATEX f;
  std::vector<uint8_t> data;
  ASSERT_EQ(DecodeSoundFile(path.c_str(), &f, &data, 0, 1.0), frames * 4);
  EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(f.nChannels, 2);
  EXPECT_EQ(f.nSamplesPerSec, 22050u);
  EXPECT_EQ(f.wBitsPerSample, 16);
  EXPECT_EQ(f.nBlockAlign, 4);
  double error = 0;
  // The mean error per sample is compared, because Vorbis does not return the exact input. The
  // limit of 300 is 2.5 percent of the 12000 peak; swapped bytes or swapped channels would miss it
  // by far.
  for (size_t i = 0; i < samples.size(); ++i) error += std::abs(Sample(data, i) - samples[i]);
  EXPECT_LT(error / samples.size(), 300.0);  // lossy, but the same tone
  // A query without data gives the length of the whole sound.
  EXPECT_EQ(DecodeSoundFile(path.c_str(), &f, nullptr, 0, 1.0), frames * 4);
  // With a maximum length only that much is decoded (the file's head must
  // still hold the headers); with a gain the samples scale.
  ASSERT_EQ(DecodeSoundFile(path.c_str(), &f, &data, 20000, 1.0), 20000u);
  std::vector<uint8_t> half;
  ASSERT_EQ(DecodeSoundFile(path.c_str(), &f, &half, 20000, 0.5), 20000u);
  // Sample 1000 is the left channel of frame 500. The gain cuts toward zero, hence the trunc, and
  // the tolerance of 1 allows for a rounding difference.
  EXPECT_NEAR(Sample(half, 1000), std::trunc(Sample(data, 1000) * 0.5), 1);
}

TEST_F(DecodeTest, OggAfterAnId3TagAndBrokenOggStreams) {
  auto ogg = testkit::OggFile(1, 8000, Sine(800, 1, 300, 8000));
  // ID3v2 with a 20-byte body: bytes 6-9 hold 20 in 7-bit groups.
  std::string id3 = std::string("ID3\x03\0\0\0\0\0\x14", 10) + std::string(20, 'x');
  auto path = Write("tagged.ogg", id3 + ogg);
  WAVEFORMATEX f;
  std::vector<uint8_t> data;
  EXPECT_EQ(DecodeSoundFile(path.c_str(), &f, &data, 0, 1.0), 1600u);
  EXPECT_EQ(DecodeSoundFile(path.c_str(), &f, nullptr, 0, 1.0), 1600u);

  std::string broken = ogg;
  // An Ogg page carries a checksum over its whole content, so this one changed byte spoils the
  // page as well as the packet. The opening must then fail, return 0 and log the path; the text
  // after the colon is left open.
  broken[30] ^= 0x55;  // inside the identification header packet
  auto bad = Write("bad.ogg", broken.substr(0, 200));
  EXPECT_EQ(DecodeSoundFile(bad.c_str(), &f, &data, 0, 1.0), 0u);
  EXPECT_NE(testkit::LogText().find("dslib:Ogg/Vorbis Error(" + bad + "): "), std::string::npos)
      << testkit::LogText();
}

TEST(OggMemoryTest, CallbacksReadWholeElementsAndClampSeeks) {
  const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  OggMemory m{bytes, sizeof bytes, 0};
  uint8_t out[16] = {};
  // Five elements of 3 bytes would need 15, but only 10 are there. Three whole elements fit, so 9
  // bytes are copied, the position becomes 9 and the last byte stays unread.
  EXPECT_EQ(OggMemoryRead(out, 3, 5, &m), 3u);  // 9 bytes: whole elements only
  EXPECT_EQ(out[8], 8);
  EXPECT_EQ(OggMemoryTell(&m), 9);
  EXPECT_EQ(OggMemoryRead(out, 3, 1, &m), 0u);
  // An element size of zero must give 0 and must not be used as a divisor when the whole elements
  // are counted.
  EXPECT_EQ(OggMemoryRead(out, 0, 4, &m), 0u);
  // The rows run in order on one OggMemory, each starting where the row before left it. SEEK_CUR 3
  // gives 7 only because the first row set 4. A target past the end stops at 10; a target before
  // the start returns -1 and leaves the position alone, as with 10 - 11.
  struct Case {
    int64_t offset;
    int whence;
    int result;
    long position;
  } cases[] = {
      {4, SEEK_SET, 0, 4},  {3, SEEK_CUR, 0, 7},    {-2, SEEK_END, 0, 8},    {50, SEEK_SET, 0, 10},
      {5, SEEK_END, 0, 10}, {-1, SEEK_SET, -1, 10}, {-11, SEEK_CUR, -1, 10}, {-10, SEEK_END, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OggMemorySeek(&m, c.offset, c.whence), c.result) << c.offset << " " << c.whence;
    EXPECT_EQ(OggMemoryTell(&m), c.position) << c.offset << " " << c.whence;
  }
  EXPECT_EQ(OggMemoryClose(&m), 0);
}

TEST_F(DecodeTest, Mp3DecodesThroughTheConverter) {
  // An MPEG Layer-3 frame here decodes to 1152 samples per channel, so ten mono frames give 10 *
  // 1152 * 2 = 23040 bytes and stereo twice that. The tagged rows expect the same length as the
  // plain ones: a leading ID3 block or a trailing 128-byte TAG block must not add sound.
  struct Case {
    uint16_t channels;
    std::string prefix, suffix;
    uint32_t maxLength, expected;
  } cases[] = {
      {1, "", "", 0, 10 * 1152 * 2},
      {2, "", "", 0, 10 * 1152 * 4},
      {1, std::string("ID3\x03\0\0\0\0\0\x05", 10) + "12345", "", 0, 10 * 1152 * 2},
      {1, "", "TAG" + std::string(125, ' '), 0, 10 * 1152 * 2},
      {1, "", "", 1000, 1000},
  };
  int n = 0;
  for (const Case& c : cases) {
    auto path =
        Write("s" + std::to_string(n++) + ".mp3", c.prefix + testkit::Mp3Silence(c.channels, 10) + c.suffix);
    WAVEFORMATEX f;
    std::vector<uint8_t> data;
    ASSERT_EQ(DecodeSoundFile(path.c_str(), &f, &data, c.maxLength, 1.0), c.expected) << path;
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f.nChannels, c.channels);
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(data.size(), c.expected);
    // The input is encoded silence, so every decoded byte must be zero. The cast matches the
    // signed type that std::count returns.
    EXPECT_EQ(std::count(data.begin(), data.end(), 0), static_cast<long>(c.expected));
    if (c.maxLength == 0) {
      EXPECT_EQ(DecodeSoundFile(path.c_str(), &f, nullptr, 0, 1.0), c.expected) << path;
    }
  }
}

TEST_F(DecodeTest, Mp3WithAReservedRateIsRefusedWithTheConverterLine) {
  std::string frames = testkit::Mp3Silence(1, 3);
  // 0x9C is 1001 1100 in binary: bits 3 and 2 hold the sample-rate index, here 11. Only the first
  // of the three frames is changed, which is enough for the whole file to be refused.
  frames[2] = static_cast<char>(0x9C);  // sample-rate index 3: reserved
  auto path = Write("odd.mp3", frames);
  WAVEFORMATEX f;
  std::vector<uint8_t> data;
  EXPECT_EQ(DecodeSoundFile(path.c_str(), &f, &data, 0, 1.0), 0u);
  EXPECT_NE(testkit::LogText().find("dslib:ACM Error(" + path + "): invalid parameter passed."),
            std::string::npos)
      << testkit::LogText();
}

// The texts are part of the log format: the one for code 11 is what the reserved-rate test above
// looks for in the log. Codes without a text of their own, such as 0, 22 and 516, share one
// fallback instead of giving a null pointer.
TEST(AcmErrorTextTest, CodesHaveTheirTexts) {
  struct Case {
    uint32_t code;
    const char* text;
  } cases[] = {
      {1, "unspecified error."},
      {7, "memory allocation error."},
      {11, "invalid parameter passed."},
      {21, "more data to be returned."},
      {512, "The requested operation cannot be performed."},
      {513, "busy."},
      {22, "unknown error."},
      {0, "unknown error."},
      {516, "unknown error."},
  };
  for (const Case& c : cases) EXPECT_STREQ(AcmErrorText(c.code), c.text) << c.code;
}

// Volume runs from -10000 for silence to 0 for full, and pan from -10000 to 10000. The scale is
// logarithmic: halving the input costs about 1000, so 0.5 gives -999 and 0.25 gives -1998. Pan
// follows the same curve on the distance from 1 and keeps the sign. Inputs beyond the range stop
// at the limits, and NaN becomes silence in the centre.
TEST(SoundConversionTest, LinearToVolumeAndPan) {
  struct Case {
    double x;
    int32_t volume, pan;
  } cases[] = {
      {0.5, -999, 999},  {0.0, -10000, 0},        {-0.5, -10000, -999},      {1.0, 0, 10000},
      {2.0, 0, 10000},   {-1.0, -10000, -10000},  {0.1, -3320, 151},         {0.25, -1998, 414},
      {1e-9, -10000, 0}, {0.999999999, 0, 10000}, {std::nan(""), -10000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinearToVolume(c.x), c.volume) << c.x;
    EXPECT_EQ(LinearToPan(c.x), c.pan) << c.x;
  }
}

}  // namespace
