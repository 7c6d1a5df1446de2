/*
 * Puts a magic and little-endian header fields before a payload; a size or count given by the
 * caller is written as it is, even when it contradicts the payload.
 */
#include "tests/testkit/FldWriter.h"

namespace testkit {

namespace {
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
}  // namespace

std::string MakeFld0(const std::string& payload, std::optional<uint32_t> totalSize) {
  std::string out = "FLD0";
  Put32(out, totalSize.value_or(static_cast<uint32_t>(payload.size() + 8)));
  return out + payload;
}

std::string MakeFld1(const std::string& payload, uint32_t elementSize, const Fld1Fields& fields) {
  std::string out = "FLD1";
  Put32(out, fields.totalSize.value_or(static_cast<uint32_t>(payload.size() + 16)));
  Put32(out, elementSize);
  // Only whole elements count: 50 bytes of 20-byte elements give 2. An element size of 0 must not
  // reach the division.
  uint32_t count = elementSize ? static_cast<uint32_t>(payload.size() / elementSize) : 0;
  Put32(out, fields.elementCount.value_or(count));
  return out + payload;
}

}  // namespace testkit
