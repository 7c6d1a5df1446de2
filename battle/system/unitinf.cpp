/*
 * Loads the race and unit tables and finds the record for a race, variant and level. A look-up
 * asks the lazy table for its records; the first such call reads the file, copies each record with
 * its keys and sorts the list. The binary searches rely on that order, variant before race, so
 * records passed to them directly must be sorted the same way. The pointers returned lead into the
 * table's own list and hold only until it is replaced or reset.
 */
#include "battle/system/unitinf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/system/bytes.h"
#include "battle/system/formulas.h"
#include "battle/system/tables.h"
#include "engine/LogStream.h"
#include "foundation/data_file.h"

namespace kestrin {

namespace {

using battle::le32;

// Division by the record size drops an incomplete tail: 200 bytes of 88-byte records give 2
// records and leave 24 bytes unread. A null payload gives an empty list.
template <typename T, typename Fill>
std::vector<T> read_records(const uint8_t* payload, size_t size, Fill fill) {
  std::vector<T> out;
  if (!payload) return out;
  size_t count = size / T::size;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    T r;
    const uint8_t* p = payload + i * T::size;
    // The copy comes before fill, which may then correct the copied bytes, as the unit records do
    // with their scales.
    std::memcpy(r.bytes.data(), p, T::size);
    fill(r, p);
    out.push_back(r);
  }
  return out;
}

}  // namespace

std::string unitinf_t::name() const {
  if (auto e = battle::unit_record_name_entry(*this)) return e->texts[0];
  return {};
}

std::vector<raceinf_t> read_race_records(const uint8_t* payload, size_t size) {
  return read_records<raceinf_t>(payload, size, [](raceinf_t& r, const uint8_t* p) {
    r.race = le32(p);
    r.variant = le32(p + 4);
    r.level = le32(p + 8);
  });
}

std::vector<unitinf_t> read_unit_records(const uint8_t* payload, size_t size) {
  return read_records<unitinf_t>(payload, size, [](unitinf_t& r, const uint8_t* p) {
    r.race = le32(p);
    r.variant = le32(p + 4);
    // A model, body or height scale that is not a number would reach the skin and the effects'
    // heights: each such record is drawn at scale 1 instead, told once as the table loads.
    bool replaced = false;
    // The bytes are copied out and back because the array is not aligned for float access.
    // Infinity is replaced as well as NaN.
    for (const size_t at : {size_t{12}, size_t{16}, size_t{24}}) {
      float v = 0.0f;
      std::memcpy(&v, r.bytes.data() + at, sizeof v);
      if (std::isfinite(v)) continue;
      const float one = 1.0f;
      std::memcpy(r.bytes.data() + at, &one, sizeof one);
      replaced = true;
    }
    if (replaced)
      log_line() << "warning: battle: unit record race:" << r.race << " form:" << r.variant
                 << " has a scale that is not a number; it is drawn at 1.0";
  });
}

// Variant leads because the search looks for a (variant, race) pair; level comes last so that the
// records of one pair rise by level.
void sort_race_records(std::vector<raceinf_t>& records) {
  std::stable_sort(records.begin(), records.end(), [](const raceinf_t& a, const raceinf_t& b) {
    if (a.variant != b.variant) return a.variant < b.variant;
    if (a.race != b.race) return a.race < b.race;
    return a.level < b.level;
  });
}

// Of two records with the same keys the one earlier in the file stays in front, and the search
// returns that one.
void sort_unit_records(std::vector<unitinf_t>& records) {
  std::stable_sort(records.begin(), records.end(), [](const unitinf_t& a, const unitinf_t& b) {
    if (a.variant != b.variant) return a.variant < b.variant;
    return a.race < b.race;
  });
}

template <>
void lazy_table_t<raceinf_t>::ensure_loaded() {
  if (!name_) return;
  // Clearing the name first makes this a single attempt: a table that came out empty is not read
  // again until reset() gives it a name. The general version cannot serve here, as it needs a
  // read() and a key() that this record type lacks.
  name_ = nullptr;
  records_ = battle::load_race_table();
}

template <>
void lazy_table_t<unitinf_t>::ensure_loaded() {
  if (!name_) return;
  name_ = nullptr;
  records_ = battle::load_unit_table();
}

namespace battle {

lazy_table_t<raceinf_t>& race_table() {
  // The name only marks the table as not yet tried; load_race_table() names the file itself.
  static lazy_table_t<raceinf_t> table("btlRace");
  return table;
}

lazy_table_t<unitinf_t>& unit_table() {
  static lazy_table_t<unitinf_t> table("btlUnit");
  return table;
}

std::vector<raceinf_t> load_race_table() {
  data_file_t f = load_data_file("btlRace", true, raceinf_t::size);
  std::vector<raceinf_t> r = read_race_records(f.begin, f.size());
  sort_race_records(r);
  return r;
}

std::vector<unitinf_t> load_unit_table() {
  data_file_t f = load_data_file("btlUnit", true, unitinf_t::size);
  std::vector<unitinf_t> r = read_unit_records(f.begin, f.size());
  sort_unit_records(r);
  return r;
}

// Takes the highest level not above the one wanted, else the lowest there is. With levels 5, 10
// and 20, level 12 gives 10, level 3 gives 5 and level 30 gives 20.
const raceinf_t* find_raceinf_in(const std::vector<raceinf_t>& sorted, int32_t race, int32_t variant,
                                 int32_t level) {
  auto key_of = [](const raceinf_t& r) { return std::pair<uint32_t, uint32_t>(r.variant, r.race); };
  auto run_of = [&](int32_t v) {
    std::pair<uint32_t, uint32_t> k(static_cast<uint32_t>(v), static_cast<uint32_t>(race));
    auto lo = std::lower_bound(sorted.begin(), sorted.end(), k,
                               [&](const raceinf_t& r, const auto& kk) { return key_of(r) < kk; });
    auto hi = std::upper_bound(lo, sorted.end(), k,
                               [&](const auto& kk, const raceinf_t& r) { return kk < key_of(r); });
    return std::make_pair(lo, hi);
  };
  auto run = run_of(variant);
  // Runs at most once, since variant is 0 afterwards; a negative variant gets no fallback.
  while (run.first == run.second && variant > 0) {
    variant = 0;
    run = run_of(variant);
  }
  if (run.first == run.second) return nullptr;
  uint32_t want = static_cast<uint32_t>(level);
  auto it = std::lower_bound(run.first, run.second, want,
                             [](const raceinf_t& r, uint32_t l) { return r.level < l; });
  // This test covers a level at or below the lowest and so keeps the last line from stepping
  // before the run; the next one must come before the iterator is read.
  if (it == run.first) return &*it;
  if (it == run.second) return &*(run.second - 1);
  if (it->level == want) return &*it;
  return &*(it - 1);
}

const unitinf_t* find_unitinf_in(const std::vector<unitinf_t>& sorted, int32_t race, int32_t variant) {
  auto search = [&](uint32_t v) -> const unitinf_t* {
    std::pair<uint32_t, uint32_t> key(v, static_cast<uint32_t>(race));
    auto it = std::lower_bound(sorted.begin(), sorted.end(), key, [](const unitinf_t& r, const auto& k) {
      return std::pair<uint32_t, uint32_t>(r.variant, r.race) < k;
    });
    // lower_bound gives the first record not below the key, which may belong to another pair, so
    // both parts are compared.
    if (it != sorted.end() && it->variant == key.first && it->race == key.second) return &*it;
    return nullptr;
  };
  if (const unitinf_t* r = search(static_cast<uint32_t>(variant))) return r;
  if (variant >= 1) return search(0);
  return nullptr;
}

const raceinf_t* find_raceinf(int32_t race, int32_t variant, int32_t level) {
  return find_raceinf_in(race_table().records(), race, variant, level);
}

// The race comes back unchanged even when the record is null or was found under variant 0.
std::pair<const unitinf_t*, int32_t> find_unitinf(int32_t race, int32_t variant) {
  return {find_unitinf_in(unit_table().records(), race, variant), race};
}

}  // namespace battle
}  // namespace kestrin
