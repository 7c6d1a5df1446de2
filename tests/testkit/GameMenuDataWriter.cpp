/*
 * Builds the bytes of three data tables in memory; WriteGameMenuData stores such bytes under the
 * name the caller picks. Integers share one little-endian helper, and texts are handled as raw
 * bytes, so a cut may fall inside a two-byte character.
 */
#include "tests/testkit/GameMenuDataWriter.h"

#include <algorithm>

#include "tests/testkit/Sandbox.h"

namespace testkit {

namespace {
void AppendGameMenuInt32(std::string& out, int32_t value) {
  const uint32_t v = uint32_t(value);
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
}
}  // namespace

std::string GameMenuItemFileBytes(const std::vector<GameMenuItemFixture>& items) {
  // The data-file header of a table of 20-byte records; the game menus skip it.
  std::string out = "FLD1";
  // The size includes the 16-byte header: 3 items give 16 + 60 = 76.
  AppendGameMenuInt32(out, int32_t(16 + 20 * items.size()));
  AppendGameMenuInt32(out, 20);
  AppendGameMenuInt32(out, int32_t(items.size()));
  for (const GameMenuItemFixture& item : items)
    for (int32_t v : {item.id, item.unused, item.kind, item.buy, item.sell}) AppendGameMenuInt32(out, v);
  return out;
}

std::string InputNameFileBytes(const std::vector<std::string>& rows) {
  std::string out;
  for (std::string row : rows) {
    // A 5-byte row gains 32 two-byte spaces and reaches 69; the single space after the loop fills
    // byte 70.
    row.resize(std::min<size_t>(row.size(), 70));
    while (row.size() + 2 <= 70) row += "\x81\x40";
    if (row.size() < 70) row += ' ';
    out += row;
    out += '\0';
  }
  return out;
}

std::string DefaultNameFileBytes(const std::vector<DefaultNameFixture>& records) {
  std::string out;
  for (const DefaultNameFixture& record : records) {
    AppendGameMenuInt32(out, record.kind);
    for (std::string name : record.names) {
      // Cuts or pads in one step; an 18-byte name ends without a NUL.
      name.resize(18, '\0');
      out += name;
    }
  }
  return out;
}

void WriteGameMenuData(const std::string& name, const std::string& bytes) {
  WriteBytes(ProgramFolder() / "data" / name, bytes);
}

}  // namespace testkit
