/*
 * Turns a sound file into PCM samples, or only reports its format and length when no data vector
 * is passed. DecodeSoundFile loads as much of the file as the request calls for, skips a leading
 * ID3 tag, picks the MPEG, Ogg or WAV decoder from the first bytes and applies the gain to the
 * result. Each decoder fills a format local to DecodeSoundFile and returns a byte count, 0 meaning
 * failure. The Ogg path reads the loaded block through the OggMemory callbacks, so that block must
 * outlive the open stream.
 */
#include "app/dx/DecodeSoundFile.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/LittleEndian.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "platform/dsound/AcmStream.h"

namespace {

constexpr const char* kLogName = "dslib";
constexpr uint32_t kWavHeaderSize = 44;
constexpr uint32_t kId3HeaderSize = 10;
constexpr uint32_t kId3v1Size = 128;
constexpr uint32_t kMp3CodecDelay = 1393;


// Zero-filled bytes for the caller; false when they cannot be had.
bool MakeData(std::vector<uint8_t>* data, uint32_t length) {
  try {
    data->assign(length, 0);
  } catch (const std::bad_alloc&) {
    data->clear();
    return false;
  }
  return true;
}

// Scales in place and cuts toward zero, then clamps so that a loud sample flattens instead of
// wrapping: 20000 at gain 2 gives 40000, stored as 32767. Formats other than 8-bit and 16-bit PCM
// pass through unchanged.
void ApplyGain(std::vector<uint8_t>& data, uint32_t length, const WAVEFORMATEX& format, double gain) {
  if (gain == 1.0 || format.wFormatTag != WAVE_FORMAT_PCM) return;
  length = std::min<uint32_t>(length, static_cast<uint32_t>(data.size()));
  if (format.wBitsPerSample == 16) {
    // The test on i + 1 leaves an odd last byte alone instead of reading past the length.
    for (uint32_t i = 0; i + 1 < length; i += 2) {
      double v = std::trunc(static_cast<int16_t>(ReadLe16(&data[i])) * gain);
      auto s = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
      data[i] = static_cast<uint8_t>(s & 0xFF);
      data[i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(s) >> 8) & 0xFF);
    }
  } else if (format.wBitsPerSample == 8) {
    for (uint32_t i = 0; i < length; ++i) {
      // 8-bit samples are unsigned around 128, so the gain works on the distance from 128: 192 at
      // gain 0.5 becomes 64 * 0.5 + 128 = 160. Silence stays at 128 for any finite gain.
      double v = std::trunc((data[i] - 128) * gain) + 128;
      data[i] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  }
}

// ---- MPEG Layer-3 ----

constexpr uint32_t kBitRatesMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr uint32_t kBitRatesMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr uint32_t kSampleRates[4][4] = {
    {11025, 12000, 8000, 0},   // MPEG 2.5
    {0, 0, 0, 0},              // reserved
    {22050, 24000, 16000, 0},  // MPEG 2
    {44100, 48000, 32000, 0},  // MPEG 1
};

void LogAcmError(const char* fileName, uint32_t code) {
  LogPrintf("%s:ACM Error(%s): %s", kLogName, LoggedPath(fileName), AcmErrorText(code));
}

// Builds the source format from the first frame header alone and converts the whole stream in one
// call. The caller must have checked that at least 4 bytes are present and that they start with a
// frame sync. A query runs the full conversion too and only drops the samples.
uint32_t DecodeMp3(const char* fileName, const uint8_t* p, uint32_t n, WAVEFORMATEX* format,
                   std::vector<uint8_t>* data, uint32_t maxLength) {
  // For the header bytes FF FB 90 00 the version is 3 (MPEG 1), the bit rate index 9 gives 128,
  // the rate index 0 gives 44100 and the mode 0 gives 2 channels. The block size below is then 128
  // * 144000 / 44100 = 417.
  const uint32_t version = (p[1] >> 3) & 3;
  const uint32_t bitRate = (version == 3 ? kBitRatesMpeg1 : kBitRatesMpeg2)[p[2] >> 4];
  const uint32_t sampleRate = kSampleRates[version][(p[2] >> 2) & 3];
  const uint16_t channels = (p[3] >> 6) == 3 ? 1 : 2;
  MPEGLAYER3WAVEFORMAT source;
  source.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  source.wfx.nChannels = channels;
  source.wfx.nSamplesPerSec = sampleRate;
  source.wfx.nAvgBytesPerSec = bitRate * 1000 / 8;
  source.wfx.nBlockAlign = 1;
  source.wfx.wBitsPerSample = 0;
  source.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
  source.wID = MPEGLAYER3_ID_MPEG;
  source.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
  // A reserved sample rate leaves the block size 0, which the converter refuses.
  source.nBlockSize = static_cast<uint16_t>(sampleRate ? bitRate * 144000 / sampleRate : 0);
  source.nFramesPerBlock = 1;
  source.nCodecDelay = kMp3CodecDelay;

  // An ID3v1 tag sits in the last 128 bytes of a file and is not audio, so it is cut off before
  // the sizes are worked out.
  if (n >= kId3v1Size && std::memcmp(p + n - kId3v1Size, "TAG", 3) == 0) n -= kId3v1Size;
  // The size is reckoned from the frame data after the first header; the
  // decoder is given the whole first frame so that none of it is lost.
  const uint32_t sourceBytes = n - 4;

  WAVEFORMATEX pcm;
  MMRESULT mm = acmFormatSuggest(&source, &pcm);
  if (mm != MMSYSERR_NOERROR) return LogAcmError(fileName, mm), 0;
  HACMSTREAM stream;
  mm = acmStreamOpen(&stream, &source, &pcm);
  if (mm != MMSYSERR_NOERROR) return LogAcmError(fileName, mm), 0;
  uint32_t size = 0;
  mm = acmStreamSize(stream, sourceBytes, &size);
  // From here on each way out closes the stream first; the comma expression logs the error and
  // still yields 0.
  if (mm != MMSYSERR_NOERROR) return acmStreamClose(stream), LogAcmError(fileName, mm), 0;
  std::vector<uint8_t> converted;
  if (!MakeData(&converted, size)) return acmStreamClose(stream), 0;
  uint32_t used = 0;
  mm = acmStreamConvert(stream, p, n, converted.data(), size, &used);
  acmStreamClose(stream);
  if (mm != MMSYSERR_NOERROR) return LogAcmError(fileName, mm), 0;
  // The length comes from the size the converter announced, not from the count in used. MakeData
  // zeroed the block, so bytes the converter leaves unwritten are silence. A maximum can only
  // shorten the result here, never pad it.
  uint32_t length = maxLength ? std::min(size, maxLength) : size;
  *format = pcm;
  if (data) {
    converted.resize(length);
    *data = std::move(converted);
  }
  return length;
}

// ---- Ogg Vorbis ----

const char* VorbisOpenError(int code) {
  switch (code) {
    case OV_EVERSION:
      return "Vorbis version mismatch.";
    case OV_EBADHEADER:
      return "Invalid Vorbis bitstream header.";
    case OV_ENOTVORBIS:
      return "Bitstream does not contain any Vorbis data.";
    case OV_EFAULT:
      return "Internal logic fault; indicates a bug or heap/stack corruption.";
    case OV_EREAD:
      return "A read from media returned an error.";
    default:
      return nullptr;
  }
}

// Decodes to 16-bit samples whatever the stream's quality. After a successful open, each return
// has to go through ov_clear, which frees what libvorbisfile allocated; memory is a local that the
// callbacks use until then.
uint32_t DecodeOgg(const char* fileName, const uint8_t* p, uint32_t n, WAVEFORMATEX* format,
                   std::vector<uint8_t>* data, uint32_t maxLength) {
  OggMemory memory{p, n, 0};
  ov_callbacks callbacks{OggMemoryRead, OggMemorySeek, OggMemoryClose, OggMemoryTell};
  OggVorbis_File file;
  int opened = ov_open_callbacks(&memory, &file, nullptr, 0, callbacks);
  if (opened != 0) {
    // Codes beyond the five named ones get a line of the same form with the number.
    const char* text = VorbisOpenError(opened);
    char other[48];
    if (!text) {
      std::snprintf(other, sizeof other, "Unknown error %d.", opened);
      text = other;
    }
    LogPrintf("%s:Ogg/Vorbis Error(%s): %s", kLogName, LoggedPath(fileName), text);
    return 0;
  }
  vorbis_info* info = ov_info(&file, -1);
  ogg_int64_t total = ov_pcm_total(&file, -1);
  if (!info || info->channels < 1 || info->channels > 0xFFFF) {
    ov_clear(&file);
    return 0;
  }
  WAVEFORMATEX f;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = static_cast<uint16_t>(info->channels);
  f.nSamplesPerSec = static_cast<uint32_t>(info->rate);
  f.wBitsPerSample = 16;
  f.nBlockAlign = static_cast<uint16_t>(f.nChannels * 2);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  *format = f;
  // ov_pcm_total counts samples per channel, so one second of 44100 Hz stereo is 44100 * 2 * 2 =
  // 176400 bytes. It is negative on an error, which becomes 0 here and ends in failure. A maximum
  // replaces the total, even when the sound is shorter.
  int64_t wanted = maxLength ? int64_t{maxLength} : (total > 0 ? total * f.nChannels * 2 : 0);
  if (wanted <= 0 || wanted > int64_t{UINT32_MAX}) {
    ov_clear(&file);
    return 0;
  }
  uint32_t length = static_cast<uint32_t>(wanted);
  if (!data) {
    ov_clear(&file);
    return length;
  }
  if (!MakeData(data, length)) {
    ov_clear(&file);
    return 0;
  }
  uint32_t read = 0;
  int section = 0;
  // ov_read hands back about a packet at a time, often far less than asked, hence the loop. It
  // ends when the buffer is full, at the end of the stream or on an error code; what was decoded
  // so far is kept. The returned count can thus be smaller than the vector, whose tail stays zero.
  while (read < length) {
    long got = ov_read(&file, reinterpret_cast<char*>(data->data() + read),
                       static_cast<int>(std::min<uint32_t>(length - read, 1 << 20)), 0 /*little-endian*/, 2,
                       1, &section);
    if (got <= 0) break;
    read += static_cast<uint32_t>(got);
  }
  ov_clear(&file);
  return read;
}

// ---- WAV ----

uint32_t DecodeWav(const uint8_t* p, uint32_t n, uint64_t fileBytes, WAVEFORMATEX* format,
                   std::vector<uint8_t>* data, uint32_t maxLength) {
  // Too short for the header: nothing to read the fields from.
  if (n < kWavHeaderSize) return 0;
  // Reads the fields at the fixed offsets of the 44-byte header and walks no chunks. The byte rate
  // is worked out from the block size and the rate instead of being taken from the file.
  WAVEFORMATEX f;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = ReadLe16(p + 22);
  f.nSamplesPerSec = ReadLe32(p + 24);
  f.nBlockAlign = ReadLe16(p + 32);
  f.wBitsPerSample = ReadLe16(p + 34);
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  *format = f;
  const uint32_t dataSize = ReadLe32(p + 40);
  // The header's size may claim more than the file holds (a cut file, or a
  // streaming writer's placeholder): the sound is what the file holds, so a
  // lying header never makes a buffer of silence. Only a maximum asked for pads.
  const uint64_t present = fileBytes > kWavHeaderSize ? fileBytes - kWavHeaderSize : 0;
  // With 1000 bytes claimed and 600 present, the length is 600; with a maximum of 2000 it is 2000,
  // of which 600 are copied below and the rest is silence.
  uint32_t length = maxLength ? maxLength : static_cast<uint32_t>(std::min<uint64_t>(dataSize, present));
  if (!data || length == 0) return length;
  if (!MakeData(data, length)) return 0;
  // Three limits hold at once: the room in the buffer, the size the header gives, which keeps
  // chunks after the samples out, and the bytes in memory.
  uint32_t copy = std::min({length, dataSize, n - kWavHeaderSize});
  if (copy) std::memcpy(data->data(), p + kWavHeaderSize, copy);
  // Unsigned 8-bit silence is 128; zero bytes would be a step to full negative.
  if (f.wBitsPerSample == 8) std::fill(data->begin() + copy, data->end(), uint8_t{128});
  return length;
}

}  // namespace

// Follows the contract of fread. With 10 bytes left, 5 elements of 4 bytes give 2 elements, and
// the position moves by 8. The first test prevents a division by zero and keeps the subtraction
// below from wrapping.
size_t OggMemoryRead(void* ptr, size_t size, size_t count, void* source) {
  auto* m = static_cast<OggMemory*>(source);
  if (size == 0 || m->position >= m->size) return 0;
  size_t whole = std::min(count, (m->size - m->position) / size);
  std::memcpy(ptr, m->start + m->position, whole * size);
  m->position += whole * size;
  return whole;
}

int OggMemorySeek(void* source, int64_t offset, int whence) {
  auto* m = static_cast<OggMemory*>(source);
  int64_t target;
  switch (whence) {
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      target = static_cast<int64_t>(m->position) + offset;
      break;
    case SEEK_END:
      target = static_cast<int64_t>(m->size) + offset;
      break;
    default:
      return -1;
  }
  // Tested while the target is still signed, since the cast to size_t would turn a negative value
  // into a huge one. The position stays as it was.
  if (target < 0) return -1;
  m->position = static_cast<size_t>(std::min<int64_t>(target, static_cast<int64_t>(m->size)));
  return 0;
}

int OggMemoryClose(void*) { return 0; }

long OggMemoryTell(void* source) { return static_cast<long>(static_cast<OggMemory*>(source)->position); }

// Codes 1 to 21 index the table directly, so its order is part of the logic: code 5 is entry 4,
// the invalid handle. Code 0 and other numbers without a text get the last one.
const char* AcmErrorText(uint32_t code) {
  static const char* const kSystem[] = {"unspecified error.",         "device ID out of range.",
                                        "driver failed enable.",      "device already allocated.",
                                        "device handle is invalid.",  "no device driver present.",
                                        "memory allocation error.",   "function isn't supported.",
                                        "error value out of range.",  "invalid flag passed.",
                                        "invalid parameter passed.",  "handle being used.",
                                        "specified alias not found.", "bad registry database.",
                                        "registry key not found.",    "registry read error.",
                                        "registry write error.",      "registry delete error.",
                                        "registry value not found.",  "driver does not call DriverCallback.",
                                        "more data to be returned."};
  if (code >= 1 && code <= 21) return kSystem[code - 1];
  switch (code) {
    case 512:
      return "The requested operation cannot be performed.";
    case 513:
      return "busy.";
    case 514:
      return "The stream header specified in pash is currently not prepared.";
    case 515:
      return "The user chose the Cancel button or the Close command on the System menu to close the dialog "
             "box.";
    default:
      return "unknown error.";
  }
}

uint32_t DecodeSoundFile(const char* fileName, WAVEFORMATEX* format, std::vector<uint8_t>* data,
                         uint32_t maxLength, double gain) {
  if (!fileName || !format) return 0;
  // A sized or query-only decode reads only the head of the file.
  uint32_t most = 0;
  if (maxLength) {
    // When the sum would wrap around 32 bits, the limit becomes 0, which reads the whole file.
    most = maxLength > UINT32_MAX - kWavHeaderSize ? 0 : maxLength + kWavHeaderSize;
  } else if (!data) {
    most = kWavHeaderSize;
  }
  uint32_t size = 0;
  FileBuffer file = LoadFile(fileName, &size, most);
  if (!file) return 0;
  // The head answers a query only for a WAV file; a tagged, Ogg or MPEG file
  // needs its whole body for the length, so it is read again whole.
  if (most == kWavHeaderSize && size == kWavHeaderSize) {
    const uint8_t* h = file.data();
    bool mpeg = h[0] == 0xFF && (h[1] & 0xE0) == 0xE0;
    if (mpeg || std::memcmp(h, "ID3", 3) == 0 || std::memcmp(h, "Ogg", 3) == 0) {
      file = LoadFile(fileName, &size, 0);
      if (!file) return 0;
    }
  }
  // A head-only read still needs the file's size: a WAV's length is bounded by what it holds.
  uint64_t fileBytes = size;
  FileInfo info;
  // A size below the limit means that the file ended first, so the size is already complete and no
  // lookup is needed. If the lookup fails, the count of bytes read stands in.
  if (most != 0 && size == most && FindFile(fileName, &info)) fileBytes = info.size;
  const uint8_t* p = file.data();
  uint32_t n = size;

  if (n >= kId3HeaderSize && std::memcmp(p, "ID3", 3) == 0) {
    // The tag size is stored in four bytes of 7 bits each and leaves out the tag's own header: 0,
    // 0, 2, 1 gives 2 * 128 + 1 = 257, plus 10 is 267 bytes to skip.
    uint32_t tag =
        ((p[6] & 0x7F) << 21 | (p[7] & 0x7F) << 14 | (p[8] & 0x7F) << 7 | (p[9] & 0x7F)) + kId3HeaderSize;
    if (n >= tag) {
      p += tag;
      n -= tag;
      fileBytes -= tag;
    }
  }

  WAVEFORMATEX pcm;
  uint32_t length;
  // The content decides, not the file name. An MPEG frame starts with eleven set bits: FF and the
  // top three of the next byte. What is neither MPEG nor Ogg goes to the WAV reader.
  if (n >= 4 && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0) {
    length = DecodeMp3(fileName, p, n, &pcm, data, maxLength);
  } else if (n >= 3 && std::memcmp(p, "Ogg", 3) == 0) {
    length = DecodeOgg(fileName, p, n, &pcm, data, maxLength);
  } else {
    length = DecodeWav(p, n, fileBytes, &pcm, data, maxLength);
  }
  // A decoder may have filled the vector before it failed, so it is emptied; the caller's format
  // is written only on success.
  if (length == 0) {
    if (data) data->clear();
    return 0;
  }
  *format = pcm;
  if (data) ApplyGain(*data, length, pcm, gain);
  return length;
}
