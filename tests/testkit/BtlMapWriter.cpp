/*
 * Serialises typed records into little-endian bytes. The small builders pick the record type and
 * place their arguments in the value slots; MakeBtlMap writes out the list in order, without
 * checking it.
 */
#include "tests/testkit/BtlMapWriter.h"

#include <cstring>

namespace testkit {

namespace {

uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

BtlMapRecord MapBlock(int32_t map, const std::string& name) {
  return {0, {static_cast<uint32_t>(map), 0, 0, 0}, name};
}
BtlMapRecord StageBlock(int32_t stage) { return {1, {static_cast<uint32_t>(stage), 0, 0, 0}, ""}; }
BtlMapRecord GridRow(const std::string& cells) { return {2, {0, 0, 0, 0}, cells}; }
BtlMapRecord OriginRow(float x, float y, float z) { return {3, {FloatBits(x), FloatBits(y), FloatBits(z), 0}, ""}; }
BtlMapRecord ExtensionRow(float x, float z) { return {4, {FloatBits(x), FloatBits(z), 0, 0}, ""}; }
// The direction flag travels as text: "r" when twoWay, empty otherwise.
BtlMapRecord BlockedStep(float x1, float y1, float x2, float y2, bool twoWay) {
  return {5, {FloatBits(x1), FloatBits(y1), FloatBits(x2), FloatBits(y2)}, twoWay ? "r" : ""};
}

std::string MakeBtlMap(const std::vector<BtlMapRecord>& records) {
  std::string out;
  for (const BtlMapRecord& r : records) {
    Put32(out, static_cast<uint32_t>(r.type));
    for (uint32_t v : r.values) Put32(out, v);
    // Cutting and then padding makes the field exactly 44 bytes: a 43-byte text keeps one NUL, a
    // longer one has none.
    std::string text = r.text.substr(0, 44);
    text.resize(44, '\0');
    out += text;
  }
  return out;
}

}  // namespace testkit
