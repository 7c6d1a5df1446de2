#pragma once
// The "btlDifficulty" records (72 bytes, sorted by their first word), the
// look-up of the record for a difficulty value and the names the settings
// list. Records for logged-in players only are seen while the player is.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrin::battle {

/// One "btlDifficulty" record as eighteen little-endian words and its name.
struct difficulty_record_t {
  /// Bytes of one record.
  static constexpr size_t size = 72;
  /// Where the NUL-terminated display name starts; it ends with the record.
  static constexpr size_t name_at = 40;
  std::array<uint32_t, 18> words{};
  std::string name;

  int32_t value() const { return static_cast<int32_t>(words[0]); }
  int32_t key() const { return value(); }
  /// Bit 0 of the flags byte at 4: only for users logged in to the online service.
  bool online_only() const { return (words[1] & 1u) != 0; }
  /// The two pop-ratio adjustments (seventh and eighth words).
  float adjust_a() const;
  float adjust_b() const;
  /// Reads one record field by field (none when shorter than a record).
  static std::optional<difficulty_record_t> read(const uint8_t* bytes, size_t size);
};

/// Among the records (online-only ones left out unless online): the one
/// whose value equals, else the next larger, else the largest; null when none remain.
const difficulty_record_t* find_difficulty_record_in(const std::vector<difficulty_record_t>& records,
                                                     int32_t value, bool online);

/// Whether the online-only records are seen (the network setting is on and
/// the account is logged in): decided at the first use of either look-up
/// below and kept for the run.
bool difficulty_online();
/// Decides again at the next use (tests).
void reset_difficulty_online();

/// The record for a difficulty among the table's visible records, or null.
const difficulty_record_t* find_difficulty_record(int32_t value);
/// The display names of the visible records by value.
std::map<int32_t, std::string> difficulty_names();

}  // namespace kestrin::battle
