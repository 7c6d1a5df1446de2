#pragma once
// Little-endian fields of the battle's data records, read byte by byte.

#include <cstdint>
#include <cstring>

namespace kestrin::battle {

inline uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline uint16_t le_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline int32_t le_i32(const uint8_t* p) { return static_cast<int32_t>(le32(p)); }

inline float lef(const uint8_t* p) {
  const uint32_t bits = le32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace kestrin::battle
