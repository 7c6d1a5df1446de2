#pragma once
// Builds "FLD0" and "FLD1" data tables for tests, with any header field chosen.

#include <cstdint>
#include <optional>
#include <string>

namespace testkit {

/// An "FLD0" table: magic, total size (the true one unless given), payload.
std::string MakeFld0(const std::string& payload, std::optional<uint32_t> totalSize = std::nullopt);

/// Header fields of an "FLD1" table; unset ones are the true values.
struct Fld1Fields {
  std::optional<uint32_t> totalSize;
  std::optional<uint32_t> elementCount;
};

/// An "FLD1" table of records of elementSize bytes.
std::string MakeFld1(const std::string& payload, uint32_t elementSize, const Fld1Fields& fields = {});

}  // namespace testkit
