/*
 * Decodes the "btlMap" payload into a flat list of records and answers map and stage queries from
 * it. A query finds its block record by a linear scan, then takes the rows behind it as a span,
 * and the last map and the last stage are remembered separately. The free functions at the end
 * forward to one program-wide table. Spans and cached block pointers refer into records_, so they
 * are valid only while that table lives.
 */
#include "battle/system/map_table.h"

#include <cstring>
#include <memory>

#include "battle/system/bytes.h"

#include "foundation/data_file.h"

namespace kestrin::battle {

namespace {

btl_map_record_t decode(const uint8_t* r) {
  btl_map_record_t rec;
  rec.type = static_cast<int32_t>(le32(r));
  for (size_t i = 0; i < 4; ++i) rec.values[i] = le32(r + btl_map_values_offset + 4 * i);
  const char* text = reinterpret_cast<const char*>(r + btl_map_text_offset);
  // A text that fills its 44 bytes has no NUL: it ends at the field's end.
  rec.text.assign(text, strnlen(text, btl_map_text_size));
  return rec;
}

struct program_table_t {
  bool loaded = false;
  std::unique_ptr<btl_map_table_t> table;
};

program_table_t& program_table() {
  static program_table_t t;
  return t;
}

}  // namespace

const table_descriptor_t& init_btl_map_table() {
  static const table_descriptor_t d{btl_map_table_name, true};
  return d;
}

const table_descriptor_t& init_btl_shell_table() {
  static const table_descriptor_t d{btl_shell_table_name, true};
  return d;
}

float btl_map_record_t::float_value(size_t i) const {
  // Copies the stored bits instead of converting the number: 0x3F800000 reads as 1.0.
  float f;
  std::memcpy(&f, &values[i], sizeof f);
  return f;
}

btl_map_table_t::btl_map_table_t(std::span<const uint8_t> payload) {
  // Integer division drops a partial tail: 130 bytes give 2 records.
  size_t count = payload.size() / btl_map_record_size;
  records_.reserve(count);
  for (size_t i = 0; i < count; ++i) records_.push_back(decode(payload.data() + i * btl_map_record_size));
}

const btl_map_record_t* btl_map_table_t::find_block(int32_t type, int32_t number) const {
  // When two blocks share type and number, the first in file order wins.
  for (const btl_map_record_t& r : records_)
    if (r.type == type && r.int_value(0) == number) return &r;
  return nullptr;
}

btl_map_rows_t btl_map_table_t::block_rows(const btl_map_record_t& block) const {
  // The index comes from pointer subtraction, so the block must be an element of records_ itself;
  // a copy held elsewhere gets no rows.
  if (records_.empty() || &block < records_.data() || &block >= records_.data() + records_.size()) return {};
  // For the types 0, 2, 2, 3, 1 and the block at index 0, first is 1 and last stops at 4, giving
  // three rows.
  size_t first = static_cast<size_t>(&block - records_.data()) + 1;
  size_t last = first;
  while (last < records_.size() && records_[last].type >= btl_map_type::grid_row) ++last;
  return btl_map_rows_t(records_.data() + first, last - first);
}

btl_map_rows_t btl_map_table_t::cached_rows(cache_t& cache, int32_t type, int32_t number) {
  if (!cache.block || cache.block->int_value(0) != number) {
    // A failed search leaves the cache on its previous block, and the same missing number is
    // searched for again next time.
    const btl_map_record_t* block = find_block(type, number);
    if (!block) return {};
    cache = {block, false, {}};
  }
  // map_name may have cached the block without its rows, and a block can have none, so a flag
  // tells whether the range is known.
  if (!cache.computed) {
    cache.rows = block_rows(*cache.block);
    cache.computed = true;
    ++ranges_computed_;
  }
  return cache.rows;
}

std::optional<std::string> btl_map_table_t::map_name(int32_t map) {
  if (map_cache_.block && map_cache_.block->int_value(0) == map) return map_cache_.block->text;
  const btl_map_record_t* block = find_block(btl_map_type::map_block, map);
  if (!block) return std::nullopt;
  map_cache_ = {block, false, {}};
  return block->text;
}

btl_map_rows_t btl_map_table_t::map_rows(int32_t map) { return cached_rows(map_cache_, btl_map_type::map_block, map); }

btl_map_rows_t btl_map_table_t::stage_rows(int32_t stage) {
  return cached_rows(stage_cache_, btl_map_type::stage_block, stage);
}

std::array<float, 3> btl_map_table_t::map_origin(int32_t map) {
  for (const btl_map_record_t& r : map_rows(map))
    if (r.type == btl_map_type::origin_row) return {r.float_value(0), r.float_value(1), r.float_value(2)};
  return {0, 0, 0};
}

btl_map_table_t& btl_map_table() {
  program_table_t& t = program_table();
  if (!t.loaded) {
    t.loaded = true;
    const table_descriptor_t& d = init_btl_map_table();
    data_file_t file = load_data_file(d.name, d.check_header, btl_map_record_size);
    // Decoding copies values and texts into the records, so the table needs nothing from the file
    // once it is built.
    t.table = std::make_unique<btl_map_table_t>(std::span<const uint8_t>(file.begin, file.size()));
  }
  return *t.table;
}

void reset_btl_map_table(std::optional<std::span<const uint8_t>> payload) {
  program_table_t& t = program_table();
  // Without a payload this goes back to the unloaded state, and the next btl_map_table call reads
  // the file again. Either way the old table is destroyed, so spans and references taken from it
  // must not be used afterwards.
  t.loaded = payload.has_value();
  t.table = payload ? std::make_unique<btl_map_table_t>(*payload) : nullptr;
}

std::optional<std::string> btl_map_name(int32_t map) { return btl_map_table().map_name(map); }
btl_map_rows_t btl_map_rows(int32_t map) { return btl_map_table().map_rows(map); }
btl_map_rows_t btl_stage_rows(int32_t stage) { return btl_map_table().stage_rows(stage); }
std::array<float, 3> btl_map_origin(int32_t map) { return btl_map_table().map_origin(map); }
btl_map_rows_t btl_block_rows(const btl_map_record_t& block) { return btl_map_table().block_rows(block); }

}  // namespace kestrin::battle
