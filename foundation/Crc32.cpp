/*
 * Computes CRC-32 checksums through zlib and stores them as four-byte little-endian trailers; the
 * same code later classifies whatever bytes stand where a trailer may be.
 */
#include "foundation/Crc32.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "foundation/LittleEndian.h"

uint32_t Crc32(const void* bytes, size_t count) {
  const auto* p = static_cast<const Bytef*>(bytes);
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes an unsigned int length: longer ranges go in pieces.
  while (count > 0) {
    const size_t piece = std::min<size_t>(count, UINT_MAX);
    crc = crc32(crc, p, static_cast<uInt>(piece));
    p += piece;
    count -= piece;
  }
  return static_cast<uint32_t>(crc);
}

uint32_t Crc32OfRecord(const void* record) { return Crc32(record, kCrcRecordBytes); }

void WriteCrc32Trailer(void* at, const void* bytes, size_t count) {
  WriteLe32(static_cast<uint8_t*>(at), Crc32(bytes, count));
}

// The length decides before anything is computed: 0 bytes give kNone, while 3 or 5 give kCut. Only
// exactly 4 are read as a checksum and compared, so `behind` may be null when `behindCount` is 0.
Crc32Trailer CheckCrc32Trailer(const void* bytes, size_t count, const void* behind, size_t behindCount) {
  if (behindCount == 0) return Crc32Trailer::kNone;
  if (behindCount != kCrc32TrailerBytes) return Crc32Trailer::kCut;
  return ReadLe32(static_cast<const uint8_t*>(behind)) == Crc32(bytes, count) ? Crc32Trailer::kGood
                                                                              : Crc32Trailer::kMismatch;
}
