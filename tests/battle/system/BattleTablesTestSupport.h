#pragma once
// Whole-buffer readers of two battle tables, over the readers the program uses for its files.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "battle/system/data_tables.h"
#include "battle/system/difficulty.h"
#include "battle/system/stage.h"

/// Reads a "BtlName" buffer; false after the stage reader's line when it is not one.
inline bool read_name_table(kestrin::battle::name_table_t& table, const uint8_t* bytes, size_t size) {
  const bool ok = kestrin::battle::stage_t::load_bytes(
      bytes, size, [&](const auto& e) { table.add_element(e); }, "BtlName");
  table.finish();
  return ok;
}

/// Difficulty records in file order; a trailing partial record is dropped.
inline std::vector<kestrin::battle::difficulty_record_t> read_difficulty_records(const uint8_t* payload,
                                                                                 size_t size) {
  using kestrin::battle::difficulty_record_t;
  std::vector<difficulty_record_t> out;
  if (!payload) return out;
  for (size_t at = 0; at + difficulty_record_t::size <= size; at += difficulty_record_t::size)
    out.push_back(*difficulty_record_t::read(payload + at, size - at));
  return out;
}
