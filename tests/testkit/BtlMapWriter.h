#pragma once
// Builds "btlMap" table payloads (64-byte records) for tests, including
// damaged ones (texts without a NUL, cut records).

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

/// One "btlMap" record: type, four 32-bit values, a 44-byte text.
struct BtlMapRecord {
  int32_t type = 0;
  uint32_t values[4] = {0, 0, 0, 0};
  /// Copied into the text field; longer than 43 bytes leaves no NUL (44 at most).
  std::string text;
};

BtlMapRecord MapBlock(int32_t map, const std::string& name);
BtlMapRecord StageBlock(int32_t stage);
BtlMapRecord GridRow(const std::string& cells);
BtlMapRecord OriginRow(float x, float y, float z);
BtlMapRecord ExtensionRow(float x, float z);
BtlMapRecord BlockedStep(float x1, float y1, float x2, float y2, bool twoWay);

/// The records' bytes, one after another (no header).
std::string MakeBtlMap(const std::vector<BtlMapRecord>& records);

}  // namespace testkit
