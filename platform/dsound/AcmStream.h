#pragma once
// The audio compression manager calls the program makes to turn MPEG
// Layer-3 data into PCM, on libmpg123.

#include <cstdint>
#include <memory>

#include "platform/dsound/DSoundTypes.h"

using MMRESULT = uint32_t;

/// Result codes of the conversion calls.
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;

/// MPEG Layer-3 source format.
struct MPEGLAYER3WAVEFORMAT {
  WAVEFORMATEX wfx;
  uint16_t wID = 0;
  uint32_t fdwFlags = 0;
  uint16_t nBlockSize = 0;
  uint16_t nFramesPerBlock = 0;
  uint16_t nCodecDelay = 0;
};
constexpr uint16_t MPEGLAYER3_WFX_EXTRA_BYTES = 12;
constexpr uint16_t MPEGLAYER3_ID_MPEG = 1;
constexpr uint32_t MPEGLAYER3_FLAG_PADDING_OFF = 2;

/// An open conversion stream.
class AcmStream;
using HACMSTREAM = std::shared_ptr<AcmStream>;

/// The PCM format a Layer-3 source converts to: the same channels and rate, 16 bits.
MMRESULT acmFormatSuggest(const MPEGLAYER3WAVEFORMAT* source, WAVEFORMATEX* destination);
/// Opens a non-real-time conversion from source to a PCM destination.
MMRESULT acmStreamOpen(HACMSTREAM* stream, const MPEGLAYER3WAVEFORMAT* source,
                       const WAVEFORMATEX* destination);
/// The destination bytes that source bytes convert to (whole blocks, rounded up).
MMRESULT acmStreamSize(const HACMSTREAM& stream, uint32_t sourceBytes, uint32_t* destinationBytes);
/// Converts the whole source into the destination; destinationUsed gets the bytes written.
MMRESULT acmStreamConvert(const HACMSTREAM& stream, const uint8_t* source, uint32_t sourceBytes,
                          uint8_t* destination, uint32_t destinationBytes, uint32_t* destinationUsed);
/// Closes the stream.
MMRESULT acmStreamClose(HACMSTREAM& stream);
