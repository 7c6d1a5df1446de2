#pragma once
// CRC-32 (ISO 3309, as zlib computes it) over a save slot's snapshot block.

#include <cstddef>
#include <cstdint>

/// Bytes of a record that the check covers.
inline constexpr size_t kCrcRecordBytes = 124;

/// The CRC-32 of the first 124 bytes of the record.
uint32_t Crc32OfRecord(const void* record);
/// The CRC-32 of any byte range.
uint32_t Crc32(const void* bytes, size_t count);
