#pragma once
// Builds "ZF" blocks for tests with zlib directly, with any header field
// chosen (so that a block can lie about its sizes).

#include <cstdint>
#include <optional>
#include <string>

namespace testkit {

/// Header fields of a block; unset sizes are the true ones.
struct ZfBlockFields {
  uint16_t signature = 0x465A;  ///< "ZF"
  uint16_t version = 1;
  std::optional<uint32_t> unpackedSize;
  std::optional<uint32_t> packedSize;
  int level = 6;
};

/// A "ZF" block holding data.
std::string MakeZfBlock(const std::string& data, const ZfBlockFields& fields = {});

}  // namespace testkit
