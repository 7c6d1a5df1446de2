#pragma once
// What the tables know of one item number: its names, its "btlItem",
// "btlEquip" and "btlSkill" records, each absent when its table has no such key.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "battle/system/tables.h"
#include "battle/system/unitinf.h"

namespace kestrin::battle {

/// A "btlEquip" record: an equipment id and the ability list it adds.
struct equip_record_t {
  /// Bytes of one record.
  static constexpr size_t size = 8;
  int32_t equipment = 0;
  int32_t ability_list = 0;

  int32_t key() const { return equipment; }
  /// Reads one record field by field (none when shorter than a record).
  static std::optional<equip_record_t> read(const uint8_t* bytes, size_t size);
};

/// The "btlEquip" table, read on first use.
lazy_table_t<equip_record_t>& equip_table();
/// The "btlEquip" record of the key, null when absent.
const equip_record_t* find_equip_record(int32_t key);

/// The records of one item number.
struct item_info_t {
  explicit item_info_t(int32_t number);

  std::optional<name_entry_t> name;
  const item_record_t* item = nullptr;
  const equip_record_t* equip = nullptr;
  const skill_record_t* skill = nullptr;
};

}  // namespace kestrin::battle
