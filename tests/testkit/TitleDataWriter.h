#pragma once
// Writers of the title's data files: name and balloon records, page counts,
// item and animation records and the scrambled seen-flag file, written
// field by field apart from the program's readers (the flag file's
// scrambling is done over again here), so that tests can also damage them.

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

/// One item record (252 bytes); the defaults make one clickable 100 × 40 cell at (10, 20).
struct TitleItemSpec {
  int32_t id = 1;
  std::string pictures[3] = {"*", "*", "*"};
  int32_t layer = 0, flags = 0;
  int32_t columns = 1, rows = 1, maxCells = 1, layout = 0;
  int32_t cellWidth = 100, cellHeight = 40, columnStep = 0, rowStep = 0;
  int32_t x = 10, y = 20;
  int32_t sourceX[3] = {}, sourceY[3] = {};
  std::string script = "*", label = "*";
  int32_t firstCode = 0, firstRightCode = -1, seenFilter = -1, pageFilter = 0;
};

/// One animation record (48 bytes).
struct TitleAnimSpec {
  int32_t itemId = 1;
  uint32_t flags = 1;
  float start = 0, duration = 1, time = 0;
  int32_t kind = 1, curve = 1, reverse = 0;
  float p[4] = {};
};

std::string TitleItemBytes(const std::vector<TitleItemSpec>& items);
std::string TitleAnimBytes(const std::vector<TitleAnimSpec>& animations);
/// 64-byte records, each a text cut to 63 bytes and padded with NULs.
std::string TitleTextRecords(const std::vector<std::string>& texts);
/// 32-bit counts.
std::string TitlePageCounts(const std::vector<int32_t>& counts);
/// Four little-endian bytes.
std::string TitleKeyBytes(uint32_t key);
/// The scramble of the flag file's payload, written apart from the program's.
void ScrambleTitlePayload(uint32_t mode, uint32_t seed, std::string& payload, uint32_t key);
/// A flag file: mode, seed and the parts (each with its NUL) scrambled with the key.
std::string TitleFlagFile(uint32_t mode, uint32_t seed, uint32_t key, const std::vector<std::string>& parts);

}  // namespace testkit
