/*
 * Decodes difficulty records and picks the one that fits a requested value. The look-up and the
 * name list both filter by difficulty_online, whose answer is cached so that the two agree until
 * it is reset.
 */
#include "battle/system/difficulty.h"

#include <cstring>

#include "app/SettingQueries.h"
#include "battle/system/bytes.h"
#include "battle/system/tables.h"

namespace kestrin::battle {

namespace {

float as_float(uint32_t bits) {
  float f;
  // Copies the bits unchanged, so 0x3F800000 becomes 1.0; a numeric cast would convert the
  // integer's value instead.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

std::optional<bool> g_difficulty_online;

}  // namespace

float difficulty_record_t::adjust_a() const { return as_float(words[6]); }
float difficulty_record_t::adjust_b() const { return as_float(words[7]); }

std::optional<difficulty_record_t> difficulty_record_t::read(const uint8_t* bytes, size_t size) {
  if (!bytes || size < difficulty_record_t::size) return std::nullopt;
  difficulty_record_t r;
  // The words span all 72 bytes, so words 10 to 17 also hold the raw bytes of the name.
  for (size_t i = 0; i < r.words.size(); ++i) r.words[i] = le32(bytes + 4 * i);
  // A name without its NUL ends with the record.
  const char* text = reinterpret_cast<const char*>(bytes + name_at);
  r.name.assign(text, strnlen(text, difficulty_record_t::size - name_at));
  return r;
}

const difficulty_record_t* find_difficulty_record_in(const std::vector<difficulty_record_t>& records,
                                                     int32_t value, bool online) {
  // A linear pass: it needs no sorted input and gives the same answer.
  const difficulty_record_t* next_larger = nullptr;
  const difficulty_record_t* largest = nullptr;
  // With values 10, 20 and 30, asking for 15 gives 20 and asking for 35 gives 30. If 20 is
  // online-only and the player is offline, 15 gives 30.
  for (const difficulty_record_t& r : records) {
    if (r.online_only() && !online) continue;
    if (r.value() == value) return &r;
    if (r.value() > value && (!next_larger || r.value() < next_larger->value())) next_larger = &r;
    if (!largest || r.value() > largest->value()) largest = &r;
  }
  return next_larger ? next_larger : largest;
}

bool difficulty_online() {
  if (!g_difficulty_online) g_difficulty_online = g_connectNetwork != 0 && g_accountLoggedIn;
  return *g_difficulty_online;
}

void reset_difficulty_online() { g_difficulty_online.reset(); }

const difficulty_record_t* find_difficulty_record(int32_t value) {
  return find_difficulty_record_in(tables().difficulty_records(), value, difficulty_online());
}

std::map<int32_t, std::string> difficulty_names() {
  std::map<int32_t, std::string> names;
  const bool online = difficulty_online();
  // emplace keeps the first name when two visible records share a value.
  for (const difficulty_record_t& r : tables().difficulty_records())
    if (online || !r.online_only()) names.emplace(r.value(), r.name);
  return names;
}

}  // namespace kestrin::battle
