/*
 * Lays out fixed-size records by appending each field in turn, numbers as four little-endian bytes
 * and texts as NUL-padded fields, so the order of the calls is the record layout. The flag file
 * instead joins texts of free length, scrambles them and puts mode and seed unscrambled in front,
 * since undoing the scramble needs both.
 */
#include "tests/testkit/TitleDataWriter.h"

#include <cstring>

namespace testkit {

namespace {

void TitlePut32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
}
void TitlePutFloat(std::string& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  TitlePut32(out, bits);
}
void TitlePutText(std::string& out, const std::string& text, size_t bytes) {
  // One byte is held back so that even a cut text ends in a NUL; bytes must be at least 1.
  std::string field = text.substr(0, bytes - 1);
  field.resize(bytes, '\0');
  out += field;
}

}  // namespace

std::string TitleItemBytes(const std::vector<TitleItemSpec>& items) {
  std::string out;
  for (const TitleItemSpec& r : items) {
    TitlePut32(out, uint32_t(r.id));
    for (const std::string& picture : r.pictures) TitlePutText(out, picture, 32);
    for (int32_t v : {r.layer, r.flags, r.columns, r.rows, r.maxCells, r.layout, r.cellWidth, r.cellHeight,
                      r.columnStep, r.rowStep, r.x, r.y})
      TitlePut32(out, uint32_t(v));
    // The source positions are interleaved as x, y pairs, not written as two arrays.
    for (int k = 0; k < 3; ++k) {
      TitlePut32(out, uint32_t(r.sourceX[k]));
      TitlePut32(out, uint32_t(r.sourceY[k]));
    }
    TitlePutText(out, r.script, 32);
    TitlePutText(out, r.label, 32);
    for (int32_t v : {r.firstCode, r.firstRightCode, r.seenFilter, r.pageFilter})
      TitlePut32(out, uint32_t(v));
  }
  return out;
}

std::string TitleAnimBytes(const std::vector<TitleAnimSpec>& animations) {
  std::string out;
  for (const TitleAnimSpec& a : animations) {
    TitlePut32(out, uint32_t(a.itemId));
    TitlePut32(out, a.flags);
    TitlePutFloat(out, a.start);
    TitlePutFloat(out, a.duration);
    TitlePutFloat(out, a.time);
    TitlePut32(out, uint32_t(a.kind));
    TitlePut32(out, uint32_t(a.curve));
    TitlePut32(out, uint32_t(a.reverse));
    for (float p : a.p) TitlePutFloat(out, p);
  }
  return out;
}

std::string TitleTextRecords(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) TitlePutText(out, text, 64);
  return out;
}

std::string TitlePageCounts(const std::vector<int32_t>& counts) {
  std::string out;
  for (int32_t c : counts) TitlePut32(out, uint32_t(c));
  return out;
}

std::string TitleKeyBytes(uint32_t key) {
  std::string out;
  TitlePut32(out, key);
  return out;
}

void ScrambleTitlePayload(uint32_t mode, uint32_t seed, std::string& payload, uint32_t key) {
  if (mode != 1 && mode != 2) return;
  uint32_t running = seed;
  // Only whole 32-bit words are scrambled; one to three bytes left at the end stay as they are.
  for (size_t i = 0; (i + 1) * 4 <= payload.size(); ++i) {
    // The running value restarts at word 0 and every 256 words after it. In mode 1 with seed 5 and
    // key 3 it becomes 0, so the first words are XORed with 3, 6, 9; seed 0 would start from 1 and
    // give 4, 7, 10.
    if ((i & 0xFF) == 0) running = mode == 2 ? ~running : (running ? 0u : 1u);
    running += key;
    // XOR with values that do not depend on the payload means a second call with the same
    // arguments restores it.
    for (int b = 0; b < 4; ++b) payload[4 * i + size_t(b)] ^= char(uint8_t(running >> (8 * b)));
  }
}

std::string TitleFlagFile(uint32_t mode, uint32_t seed, uint32_t key, const std::vector<std::string>& parts) {
  std::string payload;
  for (const std::string& part : parts) payload += part + std::string(1, '\0');
  ScrambleTitlePayload(mode, seed, payload, key);
  std::string out;
  TitlePut32(out, mode);
  TitlePut32(out, seed);
  return out + payload;
}

}  // namespace testkit
