#pragma once
// The game menus' data-file fixtures: "btlItem.dat" (16-byte header, then
// records of five 32-bit values), "gmInputName.dat" (rows of 35 two-byte
// cells and a NUL) and "gmDefaultName.dat" (a kind and ten 18-byte names).
// Texts are passed as the bytes to write (CP932).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

/// One item record: id, a word the menus skip, kind, buying and selling price.
struct GameMenuItemFixture {
  int32_t id = 0;
  int32_t unused = 0;
  int32_t kind = 0;
  int32_t buy = 0;
  int32_t sell = 0;
};
std::string GameMenuItemFileBytes(const std::vector<GameMenuItemFixture>& items);

/// Rows of cells: each row's bytes are cut or padded with full-width spaces to 70 bytes, then a NUL.
std::string InputNameFileBytes(const std::vector<std::string>& rows);

/// One default-name record; each name is cut to 18 bytes and padded with NULs.
struct DefaultNameFixture {
  int32_t kind = 0;
  std::array<std::string, 10> names;
};
std::string DefaultNameFileBytes(const std::vector<DefaultNameFixture>& records);

/// Writes bytes as "data/<name>" into the program folder.
void WriteGameMenuData(const std::string& name, const std::string& bytes);

}  // namespace testkit
