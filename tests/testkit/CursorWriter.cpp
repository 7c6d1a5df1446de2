/*
 * Lays out cursor records at fixed offsets in a zero-filled buffer, so short texts, unlisted
 * states and the trailing bytes need no padding step. CursorFileBytes builds the bytes and
 * WriteCursorFile stores them in the program folder.
 */
#include "tests/testkit/CursorWriter.h"

#include <algorithm>

#include "tests/testkit/Sandbox.h"

namespace testkit {
namespace {

void PutInt32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

// Cuts the text at the field size; one that fills the field leaves no NUL after it.
void PutText(std::string& bytes, size_t at, size_t size, const std::string& text) {
  std::copy_n(text.begin(), std::min(text.size(), size), bytes.begin() + std::ptrdiff_t(at));
}

}  // namespace

std::string CursorFileBytes(const std::vector<CursorRecordFixture>& records, size_t trailing) {
  constexpr size_t kRecord = 360;
  std::string bytes(records.size() * kRecord + trailing, '\0');
  for (size_t r = 0; r < records.size(); ++r) {
    const CursorRecordFixture& record = records[r];
    const size_t base = r * kRecord;
    PutText(bytes, base, 64, record.name);
    PutText(bytes, base + 64, 32, record.image);
    PutInt32(bytes, base + 96, uint32_t(record.cellWidth));
    PutInt32(bytes, base + 100, uint32_t(record.cellHeight));
    // Hot spots take bytes 104 to 231 and animations 232 to 359, at 8 bytes a state, so a 17th
    // state would overrun its block. State 2 has its x at 104 + 16 = 120.
    for (size_t s = 0; s < record.hotSpots.size() && s < 16; ++s) {
      PutInt32(bytes, base + 104 + s * 8, uint32_t(record.hotSpots[s].first));
      PutInt32(bytes, base + 108 + s * 8, uint32_t(record.hotSpots[s].second));
    }
    for (size_t s = 0; s < record.animations.size() && s < 16; ++s) {
      PutInt32(bytes, base + 232 + s * 8, uint32_t(record.animations[s].first));
      PutInt32(bytes, base + 236 + s * 8, record.animations[s].second);
    }
  }
  return bytes;
}

std::filesystem::path WriteCursorFile(const std::vector<CursorRecordFixture>& records, size_t trailing) {
  auto path = ProgramFolder() / "data" / "mainCursor.dat";
  WriteBytes(path, CursorFileBytes(records, trailing));
  return path;
}

}  // namespace testkit
