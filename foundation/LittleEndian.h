#pragma once
// Little-endian fields of outside data, read and written byte by byte (a buffer
// is never cast to a wider type); the caller has checked that the bytes are there.

#include <cstdint>
#include <cstring>

/// The 16-bit value at p.
inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
/// The 32-bit value at p.
inline uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
/// The 32-bit float at p.
inline float ReadLeFloat(const uint8_t* p) {
  const uint32_t bits = ReadLe32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
/// Writes the 16-bit value at p.
inline void WriteLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
/// Writes the 32-bit value at p.
inline void WriteLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
