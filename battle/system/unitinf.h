#pragma once
// The race ("btlRace") and unit ("btlUnit") description tables and their
// look-ups, which fall back to variant 0 and, for races, to the nearest level.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/data_file.h"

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

/// How a lazy table orders its records once they are read.
enum class table_order {
  by_key,  ///< stable sort by the signed word at the record's start
  file,    ///< as they stand in the file
};

/// A record type with a file position of its own fills it while the table is read.
template <typename T>
concept records_file_position = requires(T& r) { r.set_file_position(uint32_t{}); };

/// Whole records of a payload read with T::read; a trailing partial record
/// is dropped, and records that know their file position get it.
template <typename T>
std::vector<T> read_table_records(const uint8_t* payload, size_t size) {
  std::vector<T> out;
  if (!payload) return out;
  const size_t count = size / T::size;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::optional<T> r = T::read(payload + i * T::size, T::size);
    if (!r) continue;
    if constexpr (records_file_position<T>) r->set_file_position(static_cast<uint32_t>(i));
    out.push_back(std::move(*r));
  }
  return out;
}

/// Stable sort by the record key (signed).
template <typename T>
void sort_table_records(std::vector<T>& records) {
  std::stable_sort(records.begin(), records.end(), [](const T& a, const T& b) { return a.key() < b.key(); });
}

/// A fixed-record table loaded once on first use, whether or not its file is
/// there: "data\<name>.dat" with its header checked against T::size.
template <typename T>
class lazy_table_t {
 public:
  explicit lazy_table_t(const char* name, table_order order = table_order::by_key) : name_(name), order_(order) {}
  /// Loads the table when it has not been tried yet.
  void ensure_loaded();
  /// The records, loaded when needed.
  const std::vector<T>& records() {
    ensure_loaded();
    return records_;
  }
  /// The first record whose key is the key, or null (a table sorted by key).
  const T* find(int32_t key) {
    const std::vector<T>& r = records();
    auto it = std::lower_bound(r.begin(), r.end(), key, [](const T& a, int32_t k) { return a.key() < k; });
    return it != r.end() && it->key() == key ? &*it : nullptr;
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
  table_order order_;
  std::vector<T> records_;
};

template <typename T>
void lazy_table_t<T>::ensure_loaded() {
  if (!name_) return;
  const char* name = name_;
  name_ = nullptr;
  // A missing or malformed file has been logged by the loader; the table stays empty.
  data_file_t file = load_data_file(name, true, static_cast<uint32_t>(T::size));
  records_ = read_table_records<T>(file.begin, file.size());
  if (order_ == table_order::by_key) sort_table_records(records_);
}

/// The race and unit tables sort on keys of their own.
template <>
void lazy_table_t<raceinf_t>::ensure_loaded();
template <>
void lazy_table_t<unitinf_t>::ensure_loaded();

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
