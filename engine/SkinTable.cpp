/*
 * Loads the two skin tables on first use and answers lookups in them. The motion table stays a
 * parsed tree whose sections are handed out by key, while the size records are copied out of their
 * payload, sorted once and then found by binary search. Sorting and searching must agree on the
 * same order, variant first and then name by whole characters. Results point into the process-wide
 * tables, so they last until `release_skin_tables`.
 */
#include "engine/SkinTable.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/LittleEndian.h"
#include "foundation/data_file.h"
#include "platform/win32/CodePage.h"

namespace kestrin {

namespace {


/// The parsed "btlSkin2.dat" with the bytes its leaves point into.
struct skin_table_t {
  // Must live as long as `root`, whose leaves point into it; that is why both are kept and dropped
  // together.
  FileBuffer bytes;
  deserialize::value_t root;
};

std::optional<skin_table_t>& SkinTable() {
  static std::optional<skin_table_t> table;
  return table;
}

struct btl_skin_table_t {
  bool loaded = false;
  std::vector<btl_skin_record_t> records;
};

btl_skin_table_t& BtlSkinTable() {
  static btl_skin_table_t table;
  return table;
}

const skin_table_t& LoadedSkinTable() {
  std::optional<skin_table_t>& table = SkinTable();
  if (!table) {
    // Filled before loading, so a file that fails to load leaves an empty table and is not tried
    // again until `release_skin_tables`.
    table.emplace();
    char path[kMaxPathBytes];
    FormatFilePath(path, file_kind::kData, kSkinTableFile);
    table->bytes = LoadFile(path);
    if (table->bytes) {
      const uint8_t* cursor = table->bytes.data();
      table->root = deserialize::parse(cursor, cursor + table->bytes.size(), true);
    }
  }
  return *table;
}

/// One character of code page 932 at i: its value and its length.
std::pair<uint32_t, size_t> CharAt(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // A lead byte with a byte after it makes one two-byte value: 0x82 0xA0 gives 0x82A0 and length
  // 2. A lead byte at the very end counts as a single character, so nothing past the view is read.
  if (win32::IsDBCSLeadByte(c) && i + 1 < s.size())
    return {uint32_t(c) << 8 | static_cast<unsigned char>(s[i + 1]), 2};
  return {c, 1};
}

}  // namespace

bool is_number(const deserialize::value_t& value) {
  if (!value.is_leaf() || !value.tag()) return false;
  uint8_t kind = deserialize::tag_kind(*value.tag());
  return kind == deserialize::kind_int || kind == deserialize::kind_uint || kind == deserialize::kind_float;
}

const deserialize::object_t* skin_table_section(const std::string& key) {
  const deserialize::object_t* root = LoadedSkinTable().root.as_object_or_null();
  if (!root) return nullptr;
  auto it = root->find(key);
  return it == root->end() ? nullptr : it->second.as_object_or_null();
}

// Comparing whole characters differs from comparing bytes: the single byte 0xB1 sorts before the
// pair 0x82 0xA0, because 0xB1 is less than 0x82A0, although its first byte is the greater one.
int compare_multibyte(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    auto [ca, la] = CharAt(a, i);
    auto [cb, lb] = CharAt(b, j);
    if (ca != cb) return ca < cb ? -1 : 1;
    i += la;
    j += lb;
  }
  // One string is a prefix of the other here, and the longer sorts later; equal strings give 0.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::vector<btl_skin_record_t> read_btl_skin_records(const uint8_t* bytes, size_t size) {
  std::vector<btl_skin_record_t> records;
  if (!bytes) return records;
  records.reserve(size / kBtlSkinRecordSize);
  // A partial record at the end is left out: 100 bytes give two records and the last 4 bytes are
  // ignored.
  for (size_t at = 0; at + kBtlSkinRecordSize <= size; at += kBtlSkinRecordSize) {
    const uint8_t* r = bytes + at;
    btl_skin_record_t record;
    // A name without its NUL ends at the field's end.
    const char* name = reinterpret_cast<const char*>(r);
    // Reads at most 31 of the 32 bytes, the same cut `find_btl_skin` makes on its key, so an
    // overlong name can still match.
    record.name.assign(name, strnlen(name, kBtlSkinNameField - 1));
    record.variant = int32_t(ReadLe32(r + kBtlSkinVariantOffset));
    record.size = ReadLeFloat(r + kBtlSkinSizeOffset);
    record.height = ReadLeFloat(r + kBtlSkinHeightOffset);
    record.landing_pause = ReadLeFloat(r + kBtlSkinLandingPauseOffset);
    records.push_back(std::move(record));
  }
  return records;
}

void sort_btl_skin_records(std::vector<btl_skin_record_t>& records) {
  std::sort(records.begin(), records.end(), [](const btl_skin_record_t& a, const btl_skin_record_t& b) {
    if (a.variant != b.variant) return a.variant < b.variant;
    return compare_multibyte(a.name, b.name) < 0;
  });
}

const btl_skin_record_t* find_btl_skin(std::string_view name, int32_t variant) {
  btl_skin_table_t& table = BtlSkinTable();
  if (!table.loaded) {
    // Set before the load, so a missing table is not looked for again on each call; lookups then
    // search an empty vector and return null.
    table.loaded = true;
    data_file_t file = load_data_file(kBtlSkinTable, true, kBtlSkinRecordSize);
    if (!file.empty()) {
      table.records = read_btl_skin_records(file.begin, file.size());
      sort_btl_skin_records(table.records);
    }
  }
  // Brings the key to the form of the stored names: at most 31 bytes, ending before the first NUL.
  // When there is no NUL, `find` gives npos and the minimum keeps the whole key.
  std::string_view key = name.substr(0, std::min(name.size(), kBtlSkinNameField - 1));
  key = key.substr(0, std::min(key.size(), key.find('\0')));
  auto less = [](const btl_skin_record_t& r, int32_t v, std::string_view n) {
    return r.variant != v ? r.variant < v : compare_multibyte(r.name, n) < 0;
  };
  // The 0 is a dummy, since the comparison takes variant and key from the capture. `lower_bound`
  // gives the first record not below them, which may be a different one, hence the equality check
  // after it.
  auto it = std::lower_bound(table.records.begin(), table.records.end(), 0,
                             [&](const btl_skin_record_t& r, int) { return less(r, variant, key); });
  if (it == table.records.end() || it->variant != variant || compare_multibyte(it->name, key) != 0)
    return nullptr;
  return &*it;
}

void release_skin_tables() {
  SkinTable().reset();
  BtlSkinTable() = btl_skin_table_t{};
}

}  // namespace kestrin
