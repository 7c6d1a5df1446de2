#pragma once
// Builds "btlSkin" tables (48-byte records behind an "FLD1" header) for tests,
// with names that may fill their field without a terminator.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/testkit/FldWriter.h"

namespace testkit {

/// One "btlSkin" record.
struct BtlSkinRecordSpec {
  std::string name;  ///< written as is; 32 bytes or more leave no terminator (cut at 32)
  int32_t variant = 0;
  float size = 0;
  float height = 0;
  float landing_pause = 0;
};

/// The 48 bytes of a record.
std::string BtlSkinRecord(const BtlSkinRecordSpec& record);
/// A whole table file: "FLD1" header (fields as given) and the records.
std::string BtlSkinTable(const std::vector<BtlSkinRecordSpec>& records, const Fld1Fields& fields = {});

}  // namespace testkit
