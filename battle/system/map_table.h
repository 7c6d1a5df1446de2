#pragma once
// The "btlMap" table: map and stage blocks, each followed by its rows (grid
// rows of cell characters, an origin offset, a grid extension and blocked
// steps), kept in file order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrin::battle {

inline constexpr const char* btl_map_table_name = "btlMap";
/// A second table declared beside it and never loaded.
inline constexpr const char* btl_shell_table_name = "btlShell";

/// A table's load request: its name and the header flag handed to the loader.
struct table_descriptor_t {
  const char* name;
  bool check_header;
};
/// The descriptors of "btlMap" and "btlShell", built at start-up.
const table_descriptor_t& init_btl_map_table();
const table_descriptor_t& init_btl_shell_table();
/// Bytes of one record.
inline constexpr uint32_t btl_map_record_size = 64;
/// Offset and size of a record's text.
inline constexpr size_t btl_map_text_offset = 20;
inline constexpr size_t btl_map_text_size = 44;
/// Offset of the four values whose meaning depends on the type.
inline constexpr size_t btl_map_values_offset = 4;

/// Record types.
namespace btl_map_type {
inline constexpr int32_t map_block = 0;
inline constexpr int32_t stage_block = 1;
inline constexpr int32_t grid_row = 2;
inline constexpr int32_t origin_row = 3;
inline constexpr int32_t extension_row = 4;
inline constexpr int32_t blocked_step_row = 5;
}  // namespace btl_map_type

/// One record, decoded field by field.
struct btl_map_record_t {
  int32_t type = 0;
  /// The four 32-bit values at 4..19, as stored.
  std::array<uint32_t, 4> values{};
  /// The text up to its NUL, at most 44 bytes even without one.
  std::string text;

  /// The value i read as a signed integer (block numbers).
  int32_t int_value(size_t i) const { return static_cast<int32_t>(values[i]); }
  /// The value i read as a float (origin, extension, blocked steps).
  float float_value(size_t i) const;
};

/// A block's rows: the records after the block record up to the next block.
using btl_map_rows_t = std::span<const btl_map_record_t>;

/// The table with its two one-entry caches (the last map and the last stage).
class btl_map_table_t {
 public:
  btl_map_table_t() = default;
  /// Decodes a payload of 64-byte records; a trailing partial record is ignored.
  explicit btl_map_table_t(std::span<const uint8_t> payload);
  btl_map_table_t(const btl_map_table_t&) = delete;
  btl_map_table_t& operator=(const btl_map_table_t&) = delete;

  size_t size() const { return records_.size(); }
  const std::vector<btl_map_record_t>& records() const { return records_; }

  /// The text of the map's block record; nothing when the map has no block.
  std::optional<std::string> map_name(int32_t map);
  /// The rows of the map's block, or none.
  btl_map_rows_t map_rows(int32_t map);
  /// The rows of the stage's block, or none.
  btl_map_rows_t stage_rows(int32_t stage);
  /// The three floats of the map's first origin row; zeros without one.
  std::array<float, 3> map_origin(int32_t map);
  /// The rows of a block record of this table.
  btl_map_rows_t block_rows(const btl_map_record_t& block) const;
  /// How many row ranges were computed (the caches save the rest).
  size_t ranges_computed() const { return ranges_computed_; }

 private:
  struct cache_t {
    const btl_map_record_t* block = nullptr;
    bool computed = false;
    btl_map_rows_t rows;
  };
  const btl_map_record_t* find_block(int32_t type, int32_t number) const;
  btl_map_rows_t cached_rows(cache_t& cache, int32_t type, int32_t number);

  std::vector<btl_map_record_t> records_;
  cache_t map_cache_;
  cache_t stage_cache_;
  size_t ranges_computed_ = 0;
};

/// The program's "btlMap" table, loaded on first use (once, whether or not
/// the file is there).
btl_map_table_t& btl_map_table();
/// Replaces the program's table (tests, and a reload after the data changed).
void reset_btl_map_table(std::optional<std::span<const uint8_t>> payload = std::nullopt);

std::optional<std::string> btl_map_name(int32_t map);
btl_map_rows_t btl_map_rows(int32_t map);
btl_map_rows_t btl_stage_rows(int32_t stage);
std::array<float, 3> btl_map_origin(int32_t map);
btl_map_rows_t btl_block_rows(const btl_map_record_t& block);

}  // namespace kestrin::battle
