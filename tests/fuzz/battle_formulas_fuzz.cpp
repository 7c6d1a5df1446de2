// The battle's formulas over table data: a "BtlName" pattern put through the
// name format, "btlAbility" records expanded and applied to stats and
// moves, and "btlConfig" floats with cost fields through the level formula
// and the cost rule. The first byte chooses which.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "battle/system/formulas.h"
#include "battle/system/helpers.h"
#include "battle/system/tables.h"

using namespace kestrin::battle;

namespace {

// Copies four bytes rather than casting the pointer, so any offset will do; bits that form NaN or
// infinity pass through unchanged.
float FloatAt(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, sizeof f);
  return f;
}

class FuzzTables : public tables_t {
 public:
  std::optional<float> config_entry(int32_t i) override {
    if (i < 0 || static_cast<size_t>(i) >= config.size()) return std::nullopt;
    return config[static_cast<size_t>(i)];
  }
  // Answers just id 1, the id the name case formats, with the input as text 2 of the entry.
  std::optional<name_entry_t> name_entry(int32_t id) override {
    if (id != 1) return std::nullopt;
    name_entry_t e;
    e.texts[2] = pattern;
    return e;
  }
  // The pointer leads into the map, so a list built from it holds good only while the record stays
  // there; the ability case fills the map before expanding anything.
  const ability_record_t* ability_record(int32_t id) override {
    auto it = abilities.find(id);
    return it == abilities.end() ? nullptr : &it->second;
  }
  std::vector<float> config;
  std::string pattern;
  std::map<int32_t, ability_record_t> abilities;
};

class FuzzCost : public cost_source_t {
 public:
  int32_t cost(int32_t key) const override { return key; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* bytes = data + 1;
  const size_t n = size - 1;
  FuzzTables tables;
  set_tables(&tables);
  switch (data[0] % 3) {
    case 0: {
      tables.pattern.assign(reinterpret_cast<const char*>(bytes), n);
      btl_name_format(1, "Ria");
      btl_name_format(1, std::string(300, 'x'));
      break;
    }
    case 1: {
      // A tail shorter than one record is left out, and of records sharing an id the first is
      // kept, since emplace does not overwrite.
      for (size_t at = 0; at + ability_record_t::size <= n; at += ability_record_t::size)
        if (auto r = ability_record_t::read(bytes + at, ability_record_t::size)) tables.abilities.emplace(r->id(), *r);
      for (const auto& [id, record] : tables.abilities) {
        // List and visited set start empty for each id, so every record is expanded as a root of
        // its own.
        std::vector<const ability_record_t*> list;
        std::set<int32_t> visited;
        expand_abilities(id, list, visited);
        stats_t stats{};
        apply_stat_abilities(list, {100.0f, 50.0f, 20.0f, 10.0f}, stats);
        moves_t moves{};
        apply_move_abilities(list, {5, 2, 3}, moves);
      }
      break;
    }
    default: {
      // The same bytes serve twice: 24 of them give six config floats here and two triples in the
      // loop below.
      for (size_t at = 0; at + 4 <= n && tables.config.size() < 125; at += 4) tables.config.push_back(FloatAt(bytes + at));
      set_tables(&tables);  // the tunables are read anew
      const FuzzCost source;
      for (size_t at = 0; at + 12 <= n; at += 12) {
        const float a = FloatAt(bytes + at), b = FloatAt(bytes + at + 4), c = FloatAt(bytes + at + 8);
        // The integer argument goes through the saturating conversion because a plain cast of NaN
        // or a huge float is undefined.
        for (int32_t kind = 0; kind < 4; ++kind) level_scaled_value(kind, to_int_saturating(a), b, c, a, b, c);
        resolve_cost(a, b, c, &source, 3);
        resolve_cost(a, b, c, nullptr, 3);
      }
      // The flags follow parity, also below zero: x = -1, y = 4 passes 1 and 0.
      for (int32_t x = -1; x < 5; ++x)
        for (int32_t y = -1; y < 5; ++y) affinity_ratio(x, y, x & 1, y & 1);
      break;
    }
  }
  // The tables are a local of this call, so the global pointer must be cleared before they go.
  set_tables(nullptr);
  return 0;
}
