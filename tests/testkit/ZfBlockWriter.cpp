/*
 * Compresses the data and puts a 12-byte little-endian header in front. Size overrides change only
 * the header fields, while the payload stays whole.
 */
#include "tests/testkit/ZfBlockWriter.h"

#include "tests/testkit/PackWriter.h"

namespace testkit {

std::string MakeZfBlock(const std::string& data, const ZfBlockFields& fields) {
  std::string packed = RawDeflate(data, fields.level);
  uint32_t unpacked = fields.unpackedSize.value_or(static_cast<uint32_t>(data.size()));
  uint32_t packedSize = fields.packedSize.value_or(static_cast<uint32_t>(packed.size()));
  std::string out;
  auto put = [&out](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // The low byte goes first, so 0x465A comes out as the letters ZF.
  put(fields.signature, 2);
  put(fields.version, 2);
  put(unpacked, 4);
  put(packedSize, 4);
  return out + packed;
}

}  // namespace testkit
