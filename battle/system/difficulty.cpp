#include "battle/system/difficulty.h"

#include <cstring>

#include "battle/system/bytes.h"

namespace kestrin::battle {

namespace {

float as_float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

float difficulty_record_t::adjust_a() const { return as_float(words[6]); }
float difficulty_record_t::adjust_b() const { return as_float(words[7]); }

std::vector<difficulty_record_t> read_difficulty_records(const uint8_t* payload, size_t size) {
  std::vector<difficulty_record_t> out;
  if (!payload) return out;
  for (size_t at = 0; at + difficulty_record_t::size <= size; at += difficulty_record_t::size) {
    difficulty_record_t r;
    for (size_t i = 0; i < r.words.size(); ++i) r.words[i] = le32(payload + at + 4 * i);
    out.push_back(r);
  }
  return out;
}

const difficulty_record_t* find_difficulty_record_in(const std::vector<difficulty_record_t>& records,
                                                     int32_t value, bool online) {
  // A linear pass: it needs no sorted input and gives the same answer.
  const difficulty_record_t* next_larger = nullptr;
  const difficulty_record_t* largest = nullptr;
  for (const difficulty_record_t& r : records) {
    if (r.online_only() && !online) continue;
    if (r.value() == value) return &r;
    if (r.value() > value && (!next_larger || r.value() < next_larger->value())) next_larger = &r;
    if (!largest || r.value() > largest->value()) largest = &r;
  }
  return next_larger ? next_larger : largest;
}

}  // namespace kestrin::battle
