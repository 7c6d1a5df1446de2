// The game menus' data files: "btlItem.dat" as the menus read it,
// "gmInputName.dat" and "gmDefaultName.dat", each read from the same bytes,
// then their records walked the way the menus walk them.
#include <cstdint>

#include "gamemenu/GameMenuData.h"
#include "gamemenu/GameMenuText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace gamemenu;
  GameMenuTables& tables = Tables();
  tables = GameMenuTables{};
  if (auto items = ParseItemFile(data, size)) tables.items = std::move(*items);
  if (auto rows = ParseInputNameFile(data, size)) tables.inputRows = std::move(*rows);
  if (auto names = ParseDefaultNameFile(data, size)) tables.defaultNames = std::move(*names);
  for (const GameMenuItemRecord& item : tables.items) {
    (void)FindGameMenuItem(item.id);
    (void)ItemDescription(item.id);
    (void)ItemKindGlyph(item.kind);
  }
  for (int row = 0; row < int(tables.inputRows.size()); ++row)
    for (int column = 0; column < kInputNameColumns; ++column) (void)InputNameCell(row, column);
  for (const DefaultNameRecord& record : tables.defaultNames) {
    (void)RaceGlyph(record.kind, 0, -1);
    for (const std::string& name : record.names) (void)IndentDescription(name);
  }
  tables = GameMenuTables{};
  return 0;
}
