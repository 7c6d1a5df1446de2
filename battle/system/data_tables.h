#pragma once
// The battle data tables as the data folder and the packs hold them: the
// 125 tunables of "btlConfig", the texts of "btlText", the name table
// "BtlName" and the fixed-record tables, each read on first use and kept
// for the run. Start-up installs them in place of the empty default.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "battle/system/element.h"
#include "battle/system/tables.h"
#include "battle/system/unitinf.h"

namespace kestrin::battle {

/// The number of "btlConfig" floats.
inline constexpr size_t config_count = 125;
/// The "btlConfig" indices that separate groups of tunables and hold NaN.
inline constexpr std::array<int32_t, 12> config_separators{30, 50, 59, 69, 75, 83, 86, 100, 105, 108, 111, 124};
/// The number of "btlText" records.
inline constexpr size_t text_count = 214;
/// Bytes of one "btlText" record (a NUL-terminated text).
inline constexpr size_t text_record_size = 80;

/// The tunables of a "btlConfig" file: whole floats, after the count and
/// separator warnings (one log line each).
std::vector<float> read_config_values(const uint8_t* bytes, size_t size);
/// The texts of a "btlText" file, after the count warning; a record without
/// its NUL ends with the record.
std::vector<std::string> read_text_records(const uint8_t* bytes, size_t size);

/// The "BtlName" entries: texts pooled, entries sorted by number.
class name_table_t {
 public:
  /// Takes one element of the file's root array: [number, text 1, ..., text 4].
  void add_element(const value_t& element);
  /// Moves the entries read into the look-up, sorted by number, and drops
  /// what only reading needed.
  void finish();
  /// The entry of the number, or none (entries read before the last finish).
  std::optional<name_entry_t> find(int32_t number) const;
  /// Distinct texts kept.
  size_t pooled_texts() const { return pool_.size(); }
  size_t size() const { return entries_.size(); }

 private:
  uint32_t pool_text(std::string text);

  std::vector<std::string> pool_;
  std::unordered_map<std::string, uint32_t> pool_index_;
  std::map<int32_t, std::array<uint32_t, 4>> reading_;
  std::vector<std::pair<int32_t, std::array<uint32_t, 4>>> entries_;
};

/// The tables read from the data.
class data_tables_t : public tables_t {
 public:
  data_tables_t();
  std::optional<float> config_entry(int32_t index) override;
  std::optional<std::string> text_entry(int32_t id) override;
  std::optional<name_entry_t> name_entry(int32_t id) override;
  const ability_record_t* ability_record(int32_t id) override;
  const effect_record_t* effect_record(int32_t effect, int32_t variant) override;
  const skill_record_t* skill_record(int32_t id) override;
  std::vector<const skill_record_t*> skill_records() override;
  const map_exp_record_t* map_exp_record(int32_t number) override;
  const item_record_t* item_record(int32_t number) override;
  const std::vector<difficulty_record_t>& difficulty_records() override;
  const std::vector<exp_record_t>& exp_records() override;
  const image_record_t* image_record(int32_t id) override;

 private:
  std::optional<std::vector<float>> config_;
  std::vector<std::string> texts_;
  std::optional<name_table_t> names_;
  lazy_table_t<ability_record_t> abilities_;
  lazy_table_t<effect_record_t> effects_;
  lazy_table_t<skill_record_t> skills_;
  lazy_table_t<map_exp_record_t> map_exp_;
  lazy_table_t<item_record_t> items_;
  lazy_table_t<difficulty_record_t> difficulties_;
  lazy_table_t<exp_record_t> exp_;
  lazy_table_t<image_record_t> images_;
};

/// Installs the program's data tables behind the table seam (start-up).
void install_data_tables();

}  // namespace kestrin::battle
