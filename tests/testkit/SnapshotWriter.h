#pragma once
// Snapshot bitmaps for tests, built here byte by byte (not through the code
// under test): plain 24-bit and 8-bit palettised bitmaps, and snapshot files
// with the 128-byte slot block inserted, which can also be damaged on purpose.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

/// A bottom-up 24-bit bitmap file of w × h pixels (ARGB, top row first).
std::string PlainBitmap24(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels);
/// An 8-bit bitmap file with a full 256-entry palette (ARGB entries; missing ones black).
std::string PlainBitmap8(uint32_t width, uint32_t height, const std::vector<uint32_t>& palette,
                         const std::vector<uint8_t>& indices);

/// What a snapshot file says about itself; every field can lie.
struct SnapshotBlockFields {
  uint32_t slot = 0;
  std::string caption;        ///< written into the 108-byte field (cut to 108 bytes)
  bool captionWithoutNul = false;  ///< fills all 108 bytes with text
  std::string magic = "KRSN";
  uint32_t size = 128;
  uint32_t version = 1;
  bool badCrc = false;
};
/// A plain bitmap with the block inserted at its bfOffBits (bfOffBits + 128, bfSize unchanged).
std::string SnapshotFile(const std::string& bitmap, const SnapshotBlockFields& block);

}  // namespace testkit
