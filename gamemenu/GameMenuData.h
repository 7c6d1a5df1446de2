#pragma once
// The game menus' own data files: the item table as the menus read
// "btlItem.dat", the name-entry grid "gmInputName.dat" and the default unit
// names "gmDefaultName.dat"; the shop's list of items on sale; the default
// names the scripts ask for.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gamemenu {

/// The file names (data folder, ".dat").
inline constexpr char kItemFile[] = "btlItem.dat";
inline constexpr char kInputNameFile[] = "gmInputName.dat";
inline constexpr char kDefaultNameFile[] = "gmDefaultName.dat";

/// "btlItem.dat": a 16-byte header, then records of 20 bytes.
inline constexpr size_t kItemHeaderBytes = 16;
inline constexpr size_t kItemRecordBytes = 20;
/// "gmInputName.dat": rows of 35 two-byte cells and one terminating byte.
inline constexpr size_t kInputNameRowBytes = 71;
inline constexpr int kInputNameColumns = 35;
/// "gmDefaultName.dat": a kind and ten names of 18 bytes.
inline constexpr size_t kDefaultNameRecordBytes = 184;
inline constexpr int kDefaultNameCount = 10;
inline constexpr size_t kDefaultNameBytes = 18;

/// Item kinds of the menus' item record.
namespace item_kind {
inline constexpr int32_t kEquipment = 1;
inline constexpr int32_t kTalisman = 2;
inline constexpr int32_t kConsumable = 3;
inline constexpr int32_t kSortedWithTalisman = 4;
inline constexpr int32_t kMenuItem = 5;
}  // namespace item_kind

/// One item as the game menus read it.
struct GameMenuItemRecord {
  int32_t id = 0;
  int32_t unused = 0;
  int32_t kind = 0;
  int32_t buyPrice = 0;
  int32_t sellPrice = 0;
};

/// One row of the name-entry grid: 70 bytes of cells (CP932).
using InputNameRow = std::array<char, kInputNameColumns * 2>;

/// One default-name record: the unit kind and ten names (CP932, "" when empty).
struct DefaultNameRecord {
  int32_t kind = 0;
  std::array<std::string, kDefaultNameCount> names;
};

/// The three tables, in file order.
struct GameMenuTables {
  std::vector<GameMenuItemRecord> items;
  std::vector<InputNameRow> inputRows;
  std::vector<DefaultNameRecord> defaultNames;
};
/// The program's tables (empty until loaded).
GameMenuTables& Tables();

/// Parsers of a whole file's bytes; nullopt when the size breaks the file's rule.
std::optional<std::vector<GameMenuItemRecord>> ParseItemFile(const uint8_t* bytes, size_t size);
std::optional<std::vector<InputNameRow>> ParseInputNameFile(const uint8_t* bytes, size_t size);
std::optional<std::vector<DefaultNameRecord>> ParseDefaultNameFile(const uint8_t* bytes, size_t size);

/// Loads each empty table from the data folder, stopping at the first failure; true when all three hold
/// records. A file of the wrong size logs "%s size error." with its name and leaves its table empty.
bool LoadGameMenuData();

/// The first item record with the id, or null.
const GameMenuItemRecord* FindGameMenuItem(int32_t id);

/// A cell of the name-entry grid: its two bytes, or the full-width space when the row or column is
/// outside the grid or the cell is not a two-byte character.
std::string InputNameCell(int row, int column);

/// A default name of the kind picked at random among the non-empty ones: "エラー１" without a record,
/// "エラー２" when all ten are empty (CP932).
std::string RandomDefaultUnitName(int32_t kind);
/// Name index (0-9) of the kind's first record, even when empty; "エラー３" without a record; nullopt (after
/// one log line) for an index outside 0-9.
std::optional<std::string> DefaultUnitName(int32_t kind, int32_t index);

/// The item ids on sale, in the order added.
std::vector<int32_t>& ShopItemList();

/// One entry of the player's items as the menus see them.
struct ItemStockEntry {
  int32_t item = 0;
  int32_t stock = 0;
  int32_t held = 0;
};
/// The player's items: always empty in this program.
std::vector<ItemStockEntry> ItemStockList();
/// The stock entries with that id (0 here).
int32_t ItemStockCount(int32_t item);
/// The player's money as the menus read it (0 here).
int32_t PlayerMoney();

}  // namespace gamemenu
