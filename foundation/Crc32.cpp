#include "foundation/Crc32.h"

#include <array>

namespace {

const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0u);
      t[n] = c;
    }
    return t;
  }();
  return table;
}

}  // namespace

uint32_t Crc32(const void* bytes, size_t count) {
  const auto& table = CrcTable();
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) crc = (crc >> 8) ^ table[(crc ^ p[i]) & 0xFF];
  return crc ^ 0xFFFFFFFFu;
}

uint32_t Crc32OfRecord(const void* record) { return Crc32(record, kCrcRecordBytes); }
