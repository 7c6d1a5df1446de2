// The battle record of a save slot and the "btlMode" records: checked, read
// into a record and the mode records taken apart, never past the bytes.
#include <cstddef>
#include <cstdint>

#include "battle/system/battle_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrin::check_record_bytes(data, size, 0x1000000);
  kestrin::battle_record_t record;
  record.read_bytes(data, size);
  record.battle_seed();
  kestrin::read_table_records<kestrin::mode_record_t>(data, size);
  return 0;
}
