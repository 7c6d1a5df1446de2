#pragma once
// The race ("btlRace") and unit ("btlUnit") description tables and their
// look-ups, which fall back to variant 0 and, for races, to the nearest level.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrin {

/// A "btlRace" record: its keys and all its bytes for the unit data.
struct raceinf_t {
  /// Bytes of one record.
  static constexpr size_t size = 88;
  uint32_t race = 0;
  uint32_t variant = 0;
  uint32_t level = 0;
  std::array<uint8_t, size> bytes{};
};

/// A "btlUnit" record: its keys and all its bytes.
struct unitinf_t {
  /// Bytes of one record.
  static constexpr size_t size = 236;
  uint32_t race = 0;
  uint32_t variant = 0;
  std::array<uint8_t, size> bytes{};

  /// The "BtlName" text of 2000 + 10 x unit number + variant, else of
  /// 2000 + 10 x unit number, else empty.
  std::string name() const;
};

/// Records of a table in file order; a trailing partial record is dropped.
std::vector<raceinf_t> read_race_records(const uint8_t* payload, size_t size);
std::vector<unitinf_t> read_unit_records(const uint8_t* payload, size_t size);
/// Stable sorts: races by variant, race, level; units by variant, race (unsigned).
void sort_race_records(std::vector<raceinf_t>& records);
void sort_unit_records(std::vector<unitinf_t>& records);

/// A fixed-record table loaded once on first use, whether or not its file is there.
template <typename T>
class lazy_table_t {
 public:
  explicit lazy_table_t(const char* name) : name_(name) {}
  /// Loads the table when it has not been tried yet.
  void ensure_loaded();
  /// The records, loaded when needed.
  const std::vector<T>& records() {
    ensure_loaded();
    return records_;
  }
  /// Uses these records in place of the file (tests and tools).
  void replace(std::vector<T> records) {
    name_ = nullptr;
    records_ = std::move(records);
  }
  /// Forgets the records so that the next use reads the file again.
  void reset(const char* name) {
    name_ = name;
    records_.clear();
  }

 private:
  const char* name_;  ///< the descriptor, dropped after the first attempt
  std::vector<T> records_;
};

namespace battle {

/// The two tables of the program.
lazy_table_t<raceinf_t>& race_table();
lazy_table_t<unitinf_t>& unit_table();
/// The loading steps of the two tables.
std::vector<raceinf_t> load_race_table();
std::vector<unitinf_t> load_unit_table();

/// The race record of (race, variant) nearest to the level, falling back to
/// variant 0; null when there is none.
const raceinf_t* find_raceinf(int32_t race, int32_t variant, int32_t level);
/// The unit record of (race, variant), falling back to variant 0, with the race asked for.
std::pair<const unitinf_t*, int32_t> find_unitinf(int32_t race, int32_t variant);

/// The same searches on sorted records.
const raceinf_t* find_raceinf_in(const std::vector<raceinf_t>& sorted, int32_t race, int32_t variant,
                                 int32_t level);
const unitinf_t* find_unitinf_in(const std::vector<unitinf_t>& sorted, int32_t race, int32_t variant);

}  // namespace battle
}  // namespace kestrin
