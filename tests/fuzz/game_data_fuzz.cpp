// The story's game data texts and the "btlEquip" records: a text read as every
// number kind and written back, a request keyed by the first bytes, and the
// equipment records taken apart, never past the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "battle/system/game_data.h"
#include "battle/system/item_info.h"
#include "battle/system/unitinf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kestrin::mk_value_t text =
      kestrin::mk_value_t::of_text(std::string(reinterpret_cast<const char*>(data), size));
  text.to_int();
  text.to_uint();
  kestrin::mk_value_t::of_double(text.to_double()).to_text();
  if (size >= 12) {
    int32_t keys[3];
    std::memcpy(keys, data, sizeof keys);
    kestrin::get_mk_data(keys[0] & 63, keys[1], keys[2], static_cast<double>(keys[2])).to_text();
  }
  kestrin::read_table_records<kestrin::battle::equip_record_t>(data, size);
  return 0;
}
