#pragma once
// The experience curve of levels 0 to 50, built once from the "btlExp"
// records: the experience from each level to the next and the total at
// each level, as integers that add up exactly.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrin::battle {

/// One "btlExp" record: the factor of the levels from first to end (exclusive).
struct exp_record_t {
  /// Bytes of one record.
  static constexpr size_t size = 12;
  int32_t first = 0;
  int32_t end = 0;
  float factor = 0.0f;

  int32_t key() const { return first; }
  /// The record {1, 0, x} gives the experience of level 1 instead of a factor.
  bool is_level_one() const { return first == 1 && end == 0; }
  static std::optional<exp_record_t> read(const uint8_t* bytes, size_t size);
};

/// The highest level of the curve.
inline constexpr int32_t max_level = 50;

/// A level's experience to the next level and its total.
struct level_experience_t {
  int32_t to_next = 0;
  int32_t total = 0;
  friend bool operator==(const level_experience_t&, const level_experience_t&) = default;
};

/// The curve of levels 0 to 50.
using experience_curve_t = std::array<level_experience_t, max_level + 1>;

/// Builds the curve from records in file order. Totals beyond the int
/// range saturate and a total that is not a number is 0.
experience_curve_t build_experience_curve(const std::vector<exp_record_t>& records);

/// The curve's entry for levels 1 to 50, {0, 2147483647} above, {0, 0} at
/// 0 and below; the curve is built from the tables at the first query
/// (again after other table providers are installed).
level_experience_t experience_of_level(int32_t level);
/// Builds the curve again at the next query (tests).
void reset_experience_curve();

}  // namespace kestrin::battle
