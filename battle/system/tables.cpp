#include "battle/system/tables.h"

#include <cstring>

#include "battle/system/bytes.h"

namespace kestrin::battle {

namespace {

tables_t g_default_tables;
tables_t* g_tables = &g_default_tables;
uint32_t g_tables_generation = 0;

}  // namespace

std::optional<ability_record_t> ability_record_t::read(const uint8_t* bytes, size_t size) {
  if (!bytes || size < ability_record_t::size) return std::nullopt;
  ability_record_t r;
  for (size_t i = 0; i < r.words.size(); ++i) r.words[i] = le32(bytes + 4 * i);
  return r;
}

std::optional<effect_record_t> effect_record_t::read(const uint8_t* bytes, size_t size) {
  if (!bytes || size < min_size) return std::nullopt;
  effect_record_t r;
  r.number = static_cast<int32_t>(le32(bytes + 0));
  r.source_mode = static_cast<int32_t>(le32(bytes + 8));
  r.source_arg = static_cast<int32_t>(le32(bytes + 12));
  r.target_mode = static_cast<int32_t>(le32(bytes + 16));
  r.target_arg = static_cast<int32_t>(le32(bytes + 20));
  r.scale = lef(bytes + 24);
  r.alt_scale = lef(bytes + 28);
  r.extent_min = lef(bytes + 32);
  r.extent_max = lef(bytes + 36);
  r.time = lef(bytes + 40);
  r.delay = lef(bytes + 44);
  for (size_t i = 0; i < r.hits.size(); ++i) r.hits[i] = lef(bytes + 48 + 4 * i);
  r.place_flags = le32(bytes + 80);
  r.bytes.assign(bytes, bytes + size);
  return r;
}

tables_t& tables() { return *g_tables; }

void set_tables(tables_t* providers) {
  g_tables = providers ? providers : &g_default_tables;
  ++g_tables_generation;
}

uint32_t tables_generation() { return g_tables_generation; }

std::optional<float> btl_config_entry(int32_t index) { return tables().config_entry(index); }
std::optional<std::string> btl_text_entry(int32_t id) { return tables().text_entry(id); }
std::optional<name_entry_t> btl_name_entry(int32_t id) { return tables().name_entry(id); }

}  // namespace kestrin::battle
