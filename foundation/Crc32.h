#pragma once
// CRC-32 (ISO 3309, as zlib computes it) over a save slot's snapshot block, and
// the check every file of ours carries: bytes followed by their CRC-32.

#include <cstddef>
#include <cstdint>

/// Bytes of a record that the check covers.
inline constexpr size_t kCrcRecordBytes = 124;

/// The CRC-32 of the first 124 bytes of the record.
uint32_t Crc32OfRecord(const void* record);
/// The CRC-32 of any byte range.
uint32_t Crc32(const void* bytes, size_t count);

/// Size of the CRC-32 written behind the bytes it checks (little-endian).
inline constexpr size_t kCrc32TrailerBytes = 4;

/// What follows bytes that may carry their CRC-32.
enum class Crc32Trailer {
  kGood,     ///< exactly their CRC-32
  kNone,     ///< nothing: written before the check was added
  kCut,      ///< neither nothing nor one CRC-32: a cut one, or other bytes behind it
  kMismatch  ///< a CRC-32 that disagrees with the bytes
};

/// Writes the CRC-32 of `count` bytes at `at` (kCrc32TrailerBytes, little-endian).
void WriteCrc32Trailer(void* at, const void* bytes, size_t count);
/// What the `behindCount` bytes at `behind` are to the `count` bytes at `bytes`. They usually follow them;
/// a packed block's trailer checks the data it unpacks to.
Crc32Trailer CheckCrc32Trailer(const void* bytes, size_t count, const void* behind, size_t behindCount);
