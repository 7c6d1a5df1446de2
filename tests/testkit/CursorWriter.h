#pragma once
// Writes "mainCursor.dat" records (360 bytes each, little-endian) for tests.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

/// One record as a test describes it; states not listed stay zero.
struct CursorRecordFixture {
  std::string name;
  std::string image;
  int32_t cellWidth = 0, cellHeight = 0;
  /// (x, y) per state, from state 0.
  std::vector<std::pair<int32_t, int32_t>> hotSpots;
  /// (frame count, milliseconds per frame) per state, from state 0.
  std::vector<std::pair<int32_t, uint32_t>> animations;
};

/// The bytes of the records in order, followed by `trailing` extra bytes (a cut record).
std::string CursorFileBytes(const std::vector<CursorRecordFixture>& records, size_t trailing = 0);
/// Writes the records as "data/mainCursor.dat" in the program folder; returns its path.
std::filesystem::path WriteCursorFile(const std::vector<CursorRecordFixture>& records, size_t trailing = 0);

}  // namespace testkit
