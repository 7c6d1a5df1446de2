#pragma once
// The "btlDifficulty" records (72 bytes, sorted by their first word) and the
// look-up of the record for a difficulty value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrin::battle {

/// One "btlDifficulty" record as eighteen little-endian words.
struct difficulty_record_t {
  /// Bytes of one record.
  static constexpr size_t size = 72;
  std::array<uint32_t, 18> words{};

  int32_t value() const { return static_cast<int32_t>(words[0]); }
  /// Bit 0 of the second word: only for users logged in to the online service.
  bool online_only() const { return (words[1] & 1u) != 0; }
  /// The two pop-ratio adjustments (seventh and eighth words).
  float adjust_a() const;
  float adjust_b() const;
};

/// Records in file order; a trailing partial record is dropped.
std::vector<difficulty_record_t> read_difficulty_records(const uint8_t* payload, size_t size);

/// Among the records (online-only ones left out unless online): the one
/// whose value equals, else the next larger, else the largest; null when none remain.
const difficulty_record_t* find_difficulty_record_in(const std::vector<difficulty_record_t>& records,
                                                     int32_t value, bool online);

}  // namespace kestrin::battle
