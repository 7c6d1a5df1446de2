/*
 * Looks one item number up in the name, item, equip and skill tables, and decodes the "btlEquip"
 * records behind the equip lookup.
 */
#include "battle/system/item_info.h"

#include "battle/system/bytes.h"
#include "battle/system/unitinf.h"

namespace kestrin::battle {

std::optional<equip_record_t> equip_record_t::read(const uint8_t* bytes, size_t size) {
  // Both four-byte reads need eight bytes; a longer buffer is accepted and its tail ignored.
  if (!bytes || size < equip_record_t::size) return std::nullopt;
  equip_record_t r;
  r.equipment = le_i32(bytes);
  r.ability_list = le_i32(bytes + 4);
  return r;
}

lazy_table_t<equip_record_t>& equip_table() {
  static lazy_table_t<equip_record_t> table("btlEquip");
  return table;
}

const equip_record_t* find_equip_record(int32_t key) { return equip_table().find(key); }

item_info_t::item_info_t(int32_t number)
    : name(btl_name_entry(number)),
      item(find_item_record(number)),
      equip(find_equip_record(number)),
      skill(find_skill_record(number)) {}

}  // namespace kestrin::battle
