// MPEG Layer-3 to PCM through the compression-manager calls on libmpg123.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/dsound/AcmStream.h"
#include "tests/testkit/SoundWriter.h"

namespace {

// These tests cover suggesting a PCM format, opening and closing streams, sizing the output and
// converting MPEG Layer-3 data. This helper builds the source format for them, by default with one
// frame in each 417-byte block. The order is the same throughout: acmFormatSuggest fills the PCM
// format from the source, acmStreamOpen takes both, and the stream then serves the size or convert
// calls.
MPEGLAYER3WAVEFORMAT Layer3(uint16_t channels, uint32_t rate = 44100, uint16_t blockSize = 417) {
  MPEGLAYER3WAVEFORMAT f;
  f.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  f.wfx.nChannels = channels;
  f.wfx.nSamplesPerSec = rate;
  f.wfx.nAvgBytesPerSec = 16000;
  f.wfx.nBlockAlign = 1;
  f.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
  f.wID = MPEGLAYER3_ID_MPEG;
  f.nBlockSize = blockSize;
  f.nFramesPerBlock = 1;
  return f;
}

TEST(AcmStreamTest, SuggestsSixteenBitPcmAndSizesByWholeBlocks) {
  MPEGLAYER3WAVEFORMAT source = Layer3(2);
  WAVEFORMATEX pcm;
  ASSERT_EQ(acmFormatSuggest(&source, &pcm), MMSYSERR_NOERROR);
  EXPECT_EQ(pcm.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(pcm.nChannels, 2);
  EXPECT_EQ(pcm.nSamplesPerSec, 44100u);
  EXPECT_EQ(pcm.wBitsPerSample, 16);
  EXPECT_EQ(pcm.nBlockAlign, 4);
  EXPECT_EQ(pcm.nAvgBytesPerSec, 176400u);
  HACMSTREAM stream;
  ASSERT_EQ(acmStreamOpen(&stream, &source, &pcm), MMSYSERR_NOERROR);
  // Source bytes are rounded up to whole 417-byte blocks, and each block gives 1152 stereo frames
  // of 4 bytes, or 4608 bytes. So 418 bytes count as two blocks and need 9216.
  struct Case {
    uint32_t source, expected;
  } cases[] = {{0, 0}, {1, 1152 * 4}, {417, 1152 * 4}, {418, 2 * 1152 * 4}, {4170, 10 * 1152 * 4}};
  for (const Case& c : cases) {
    // Starts at 1 so that the zero case shows the call really wrote the size.
    uint32_t size = 1;
    ASSERT_EQ(acmStreamSize(stream, c.source, &size), MMSYSERR_NOERROR);
    EXPECT_EQ(size, c.expected) << c.source;
  }
  EXPECT_EQ(acmStreamClose(stream), MMSYSERR_NOERROR);
  EXPECT_EQ(stream, nullptr);
  // The first close set the handle to null, and closing a null handle is an error.
  EXPECT_EQ(acmStreamClose(stream), MMSYSERR_INVALPARAM);
}

TEST(AcmStreamTest, RefusesBadSourcesAndOtherDestinations) {
  WAVEFORMATEX pcm;
  // In turn: three channels, a sample rate of zero, and a block size of zero.
  MPEGLAYER3WAVEFORMAT bad[] = {Layer3(3), Layer3(1, 0), Layer3(1, 44100, 0)};
  for (const auto& source : bad) EXPECT_EQ(acmFormatSuggest(&source, &pcm), MMSYSERR_INVALPARAM);
  MPEGLAYER3WAVEFORMAT source = Layer3(1);
  ASSERT_EQ(acmFormatSuggest(&source, &pcm), MMSYSERR_NOERROR);
  WAVEFORMATEX stereo = pcm;
  // Only the channel count departs from the suggested format, so the refusal is due to asking for
  // stereo from a mono source.
  stereo.nChannels = 2;
  HACMSTREAM stream;
  EXPECT_EQ(acmStreamOpen(&stream, &source, &stereo), ACMERR_NOTPOSSIBLE);
  EXPECT_EQ(stream, nullptr);
}

TEST(AcmStreamTest, ConvertsFramesIntoTheDestination) {
  std::string mp3 = testkit::Mp3Silence(1, 10);
  MPEGLAYER3WAVEFORMAT source = Layer3(1);
  WAVEFORMATEX pcm;
  acmFormatSuggest(&source, &pcm);
  HACMSTREAM stream;
  ASSERT_EQ(acmStreamOpen(&stream, &source, &pcm), MMSYSERR_NOERROR);
  // Filled with a nonzero byte, so the check for zeros below proves that the decoder wrote the
  // silence.
  std::vector<uint8_t> out(10 * 1152 * 2, 0x55);
  uint32_t used = 0;
  ASSERT_EQ(acmStreamConvert(stream, reinterpret_cast<const uint8_t*>(mp3.data()),
                             static_cast<uint32_t>(mp3.size()), out.data(), static_cast<uint32_t>(out.size()),
                             &used),
            MMSYSERR_NOERROR);
  // More than 8 of the 10 frames must arrive, that is over 18432 of 23040 bytes; the full count is
  // not required.
  EXPECT_GT(used, 8u * 1152 * 2);
  EXPECT_LE(used, out.size());
  EXPECT_TRUE(std::all_of(out.begin(), out.begin() + used, [](uint8_t b) { return b == 0; }));
  // A destination smaller than the sound takes what fits.
  HACMSTREAM small;
  ASSERT_EQ(acmStreamOpen(&small, &source, &pcm), MMSYSERR_NOERROR);
  std::vector<uint8_t> part(1000);
  ASSERT_EQ(
      acmStreamConvert(small, reinterpret_cast<const uint8_t*>(mp3.data()), static_cast<uint32_t>(mp3.size()),
                       part.data(), static_cast<uint32_t>(part.size()), &used),
      MMSYSERR_NOERROR);
  EXPECT_EQ(used, 1000u);
}

}  // namespace
