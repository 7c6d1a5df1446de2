#pragma once
// Sound files to PCM: WAV (44-byte header), Ogg Vorbis through
// libvorbisfile over a memory block, MPEG Layer-3 through the compression
// manager.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dsound/DSoundTypes.h"

/// Decodes a sound file into PCM and returns its length in bytes (0 on
/// failure). data null: only the length and format (a query). maxLength 0:
/// the whole sound; otherwise that many bytes, silence after the sound.
/// A gain other than 1 scales every sample.
uint32_t DecodeSoundFile(const char* fileName, WAVEFORMATEX* format, std::vector<uint8_t>* data,
                         uint32_t maxLength, double gain);

/// A memory block that libvorbisfile reads through the callbacks below.
struct OggMemory {
  const uint8_t* start = nullptr;
  size_t size = 0;
  size_t position = 0;
};
/// Copies whole elements up to the block's end; returns the count copied.
size_t OggMemoryRead(void* ptr, size_t size, size_t count, void* source);
/// Moves from the start, the position or the end (SEEK_*), clamped to the
/// size; a negative target gives -1.
int OggMemorySeek(void* source, int64_t offset, int whence);
/// Nothing to close: 0.
int OggMemoryClose(void* source);
/// The position.
long OggMemoryTell(void* source);

/// The text of a compression manager error code.
const char* AcmErrorText(uint32_t code);
