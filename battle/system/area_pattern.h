#pragma once
// Area patterns: shapes of grid cells around a centre cell, one cell list per
// facing direction. Numbers 1-99 are diamonds; other numbers come from the
// "btlBound" table, where each shape is drawn as rows of characters. Patterns
// are built on first use, shared, and kept until the battle caches are freed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battle/system/grid.h"

namespace kestrin::battle {

/// A sorted (by the cell order), duplicate-free list of cell offsets.
using cell_list_t = std::vector<field::grid_2>;

/// Number of facing directions.
inline constexpr int area_directions = 4;
/// Largest pattern number that is a built-in diamond.
inline constexpr int32_t max_diamond_pattern = 99;

/// One pattern: four cell lists (pooled, so equal lists are one object) and
/// their summary.
struct area_pattern_t {
  bool empty = true;
  /// Every direction's list has exactly one cell.
  bool single = false;
  /// Single, and that cell is (0, 0).
  bool centre_only = false;
  /// The four lists are one shared list.
  bool same_in_all_directions = true;
  int32_t min_x = 0;
  int32_t min_y = 0;
  int32_t max_x = 0;
  int32_t max_y = 0;
  std::array<std::shared_ptr<const cell_list_t>, area_directions> cells;
};

/// The derived forms of a pattern.
enum class derived_kind_t {
  /// Each cell plus its 4-neighbours that lie farther from the centre.
  grown,
  /// Each cell plus the cell one step further in the facing direction.
  stretched,
};

/// The table the drawn patterns come from.
inline constexpr const char* btl_bound_table_name = "btlBound";

/// One "btlBound" record.
struct btl_bound_record_t {
  /// Bytes of one record.
  static constexpr size_t size = 64;
  /// Offset and bytes of a row record's text.
  static constexpr size_t row_offset = 8;
  static constexpr size_t row_size = 56;
  /// Number of a record after which rows make no cells.
  static constexpr int32_t no_cells = -1;
  /// Number of a row record.
  static constexpr int32_t row = -2;

  int32_t number = 0;
  /// For a pattern record: 0, or the pattern this number is another name for.
  int32_t alias_of = 0;
  /// For a row record: its text (ends at a NUL or at the field's end).
  std::string text;

  /// Reads one record from its bytes (none when too short).
  static std::optional<btl_bound_record_t> read(const uint8_t* bytes, size_t size);
};

/// Records in file order; a trailing partial record is dropped.
std::vector<btl_bound_record_t> read_btl_bound_records(const uint8_t* payload, size_t size);

/// Builds every pattern a "btlBound" payload defines into the caches and marks
/// the table read (what the first use of a number above 99 does with the file).
void read_btl_bound_patterns(const uint8_t* payload, size_t size);

/// The pattern of a number, built and cached on first use; an empty pattern
/// when the number names none.
const area_pattern_t& area_pattern(int32_t number);

/// The grown or stretched form of a pattern, cached per pattern and kind.
const area_pattern_t& derived_area_pattern(const area_pattern_t& source, derived_kind_t kind);

/// The pattern itself when it is the same in every direction, else a cached
/// pattern holding the union of its four lists in each direction. Raises the
/// use count by one either way; the caller lowers it when done.
const area_pattern_t& all_directions_pattern(const area_pattern_t& source);

/// Whether the target is a cell of the pattern placed at the centre facing
/// the direction (0-3).
bool pattern_contains(const area_pattern_t& pattern, const field::grid_2& centre, int32_t direction,
                      const field::grid_2& target);

/// Empties every pattern cache and forgets that "btlBound" was read, but
/// only while no one holds patterns (use count 0).
void clear_area_pattern_caches();

/// The number of holders of patterns; raised while patterns are held.
int& area_pattern_use_count();

/// Raises the use count for its lifetime.
class area_pattern_hold_t {
 public:
  area_pattern_hold_t() { ++area_pattern_use_count(); }
  ~area_pattern_hold_t() { --area_pattern_use_count(); }
  area_pattern_hold_t(const area_pattern_hold_t&) = delete;
  area_pattern_hold_t& operator=(const area_pattern_hold_t&) = delete;
};

/// The offset (x, y) turned by a quarter: the next direction's offset.
inline field::grid_2 quarter_turn(const field::grid_2& c) { return {c.y, -c.x}; }

/// The unit step of a direction (0-3).
field::grid_2 direction_step(int32_t direction);

}  // namespace kestrin::battle
