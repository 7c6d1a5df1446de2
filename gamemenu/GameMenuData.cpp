/*
 * Reads three binary tables into one shared set and answers the menus' lookups from it. The
 * parsers only turn bytes into records or reject the size, while a common loader handles the file
 * access and the logging. The two default-name functions load on demand, but the item and
 * name-grid lookups see only what is already there, so LoadGameMenuData must have run before them.
 */
#include "gamemenu/GameMenuData.h"

#include <cstring>

#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/Log.h"
#include "foundation/Random.h"
#include "foundation/StringCast.h"

namespace gamemenu {

namespace {

// Builds the value low byte first, so p needs no alignment: 9C FF FF FF gives -100. Each byte is
// widened to unsigned before its shift, which keeps a top byte of 0x80 or more from overflowing a
// signed int.
int32_t GameMenuReadInt32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The gap from 0xA0 to 0xDF is left out because CP932 uses those values for single-byte
// characters.
bool GameMenuLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool GameMenuTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// Loads one file of the data folder into its table; a missing file fails quietly, a malformed one with
// one log line.
template <class Parse, class Table>
bool LoadGameMenuTable(const char* name, Parse parse, Table& table) {
  const std::string path = GetFilePath(file_kind::kData, name);
  if (!FindFile(path.c_str())) return false;
  uint32_t size = 0;
  FileBuffer file = LoadFile(path.c_str(), &size);
  if (!file) return false;
  auto parsed = parse(file.data(), size);
  if (!parsed) {
    LogPrintf("%s size error.", name);
    return false;
  }
  // Assigned only after a successful parse, so a failed load leaves the table as it was.
  table = std::move(*parsed);
  return true;
}

}  // namespace

GameMenuTables& Tables() {
  static GameMenuTables tables;
  return tables;
}

std::optional<std::vector<GameMenuItemRecord>> ParseItemFile(const uint8_t* bytes, size_t size) {
  // The minimum size is tested before the unsigned subtraction, which would otherwise wrap. 56
  // bytes give two records, 60 are rejected, and a bare 16-byte header gives an empty list rather
  // than nullopt.
  if (!bytes || size < kItemHeaderBytes || (size - kItemHeaderBytes) % kItemRecordBytes != 0)
    return std::nullopt;
  std::vector<GameMenuItemRecord> items;
  for (size_t at = kItemHeaderBytes; at + kItemRecordBytes <= size; at += kItemRecordBytes) {
    const uint8_t* p = bytes + at;
    items.push_back({GameMenuReadInt32(p), GameMenuReadInt32(p + 4), GameMenuReadInt32(p + 8),
                     GameMenuReadInt32(p + 12), GameMenuReadInt32(p + 16)});
  }
  return items;
}

std::optional<std::vector<InputNameRow>> ParseInputNameFile(const uint8_t* bytes, size_t size) {
  if (!bytes || size % kInputNameRowBytes != 0) return std::nullopt;
  std::vector<InputNameRow> rows(size / kInputNameRowBytes);
  // Copies 70 of each row's 71 bytes, dropping the terminator; the second row therefore starts at
  // byte 71.
  for (size_t r = 0; r < rows.size(); ++r)
    std::memcpy(rows[r].data(), bytes + r * kInputNameRowBytes, rows[r].size());
  return rows;
}

std::optional<std::vector<DefaultNameRecord>> ParseDefaultNameFile(const uint8_t* bytes, size_t size) {
  if (!bytes || size % kDefaultNameRecordBytes != 0) return std::nullopt;
  std::vector<DefaultNameRecord> records(size / kDefaultNameRecordBytes);
  for (size_t r = 0; r < records.size(); ++r) {
    const uint8_t* p = bytes + r * kDefaultNameRecordBytes;
    records[r].kind = GameMenuReadInt32(p);
    for (int k = 0; k < kDefaultNameCount; ++k) {
      // A name that fills its 18 bytes without a NUL ends there.
      const char* name = reinterpret_cast<const char*>(p + 4 + kDefaultNameBytes * size_t(k));
      // Name k starts at byte 4 + 18k, so the last one covers bytes 166 to 183 and ends exactly
      // with the record.
      records[r].names[size_t(k)].assign(name, strnlen(name, kDefaultNameBytes));
    }
  }
  return records;
}

bool LoadGameMenuData() {
  GameMenuTables& t = Tables();
  // Tables that already hold records are skipped, so a repeated call retries only the empty ones.
  if (t.items.empty() && !LoadGameMenuTable(kItemFile, ParseItemFile, t.items)) return false;
  if (t.inputRows.empty() && !LoadGameMenuTable(kInputNameFile, ParseInputNameFile, t.inputRows))
    return false;
  if (t.defaultNames.empty() && !LoadGameMenuTable(kDefaultNameFile, ParseDefaultNameFile, t.defaultNames))
    return false;
  // A file can parse correctly and still hold no records; that counts as failure here.
  return !t.items.empty() && !t.inputRows.empty() && !t.defaultNames.empty();
}

const GameMenuItemRecord* FindGameMenuItem(int32_t id) {
  for (const GameMenuItemRecord& item : Tables().items)
    if (item.id == id) return &item;
  return nullptr;
}

std::string InputNameCell(int row, int column) {
  const auto& rows = Tables().inputRows;
  if (row < 0 || size_t(row) >= rows.size() || column < 0 || column >= kInputNameColumns) return sjis("　");
  // Column 34 maps to bytes 68 and 69, the last pair of the row.
  const char* cell = rows[size_t(row)].data() + 2 * column;
  if (!GameMenuLeadByte(static_cast<unsigned char>(cell[0])) ||
      !GameMenuTrailByte(static_cast<unsigned char>(cell[1])))
    return sjis("　");
  return std::string(cell, 2);
}

namespace {
const DefaultNameRecord* FindDefaultNames(int32_t kind) {
  for (const DefaultNameRecord& record : Tables().defaultNames)
    if (record.kind == kind) return &record;
  return nullptr;
}
}  // namespace

std::string RandomDefaultUnitName(int32_t kind) {
  // The result can be ignored: if the names did not load, the search below finds no record and the
  // error text is returned.
  LoadGameMenuData();
  const DefaultNameRecord* record = FindDefaultNames(kind);
  if (!record) return sjis("エラー１");
  std::vector<size_t> filled;
  for (size_t k = 0; k < record->names.size(); ++k)
    if (!record->names[k].empty()) filled.push_back(k);
  if (filled.empty()) return sjis("エラー２");
  // The draw picks among the filled slots, not all ten: with slots 0, 3 and 7 filled, a draw of 5
  // gives 5 % 3 = 2, hence slot 7. The early return above keeps the divisor from being zero.
  return record->names[filled[GlobalRandom().Next() % filled.size()]];
}

std::optional<std::string> DefaultUnitName(int32_t kind, int32_t index) {
  LoadGameMenuData();
  const DefaultNameRecord* record = FindDefaultNames(kind);
  if (!record) return sjis("エラー３");
  // Checked after the record, so an unknown kind gives the error text even when the index is also
  // out of range.
  if (index < 0 || index >= kDefaultNameCount) {
    LogPrintf("error: default name index out of range. %d %d", kind, index);
    return std::nullopt;
  }
  return record->names[size_t(index)];
}

std::vector<int32_t>& ShopItemList() {
  static std::vector<int32_t> list;
  return list;
}

std::vector<ItemStockEntry> ItemStockList() { return {}; }

int32_t ItemStockCount(int32_t item) {
  int32_t count = 0;
  // Counts matching entries; their stock and held amounts are not added up.
  for (const ItemStockEntry& entry : ItemStockList())
    if (entry.item == item) ++count;
  return count;
}

int32_t PlayerMoney() { return 0; }

}  // namespace gamemenu
