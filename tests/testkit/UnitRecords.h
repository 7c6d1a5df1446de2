#pragma once
// In-memory "btlRace" and "btlUnit" records for the battle record and unit
// data tests: the keys in their fields and in their bytes, the fields those
// tests read (flag word, trait sets, skill entries) at their offsets.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "battle/system/tables.h"
#include "battle/system/unit_data.h"

namespace testkit {

/// A little-endian word into record bytes.
inline void PutRecordWord(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

/// A race record of (race, form, level).
inline kestrin::raceinf_t RaceInf(uint32_t race, uint32_t form, uint32_t level) {
  kestrin::raceinf_t r;
  r.race = race;
  r.variant = form;
  r.level = level;
  PutRecordWord(r.bytes.data(), race);
  PutRecordWord(r.bytes.data() + 4, form);
  PutRecordWord(r.bytes.data() + 8, level);
  return r;
}

/// A unit record of (race, form) with its flag word, trait sets A and B and up to seven skill entries.
inline kestrin::unitinf_t UnitInf(uint32_t race, uint32_t form, uint32_t flags, int32_t trait_a = 0,
                                  int32_t trait_b = 0,
                                  const std::vector<kestrin::skill_entry_t>& skills = {}) {
  kestrin::unitinf_t u;
  u.race = race;
  u.variant = form;
  PutRecordWord(u.bytes.data(), race);
  PutRecordWord(u.bytes.data() + 4, form);
  PutRecordWord(u.bytes.data() + kestrin::unit_fields::flags_at, flags);
  PutRecordWord(u.bytes.data() + kestrin::unit_fields::trait_a_at, static_cast<uint32_t>(trait_a));
  PutRecordWord(u.bytes.data() + kestrin::unit_fields::trait_b_at, static_cast<uint32_t>(trait_b));
  for (size_t i = 0; i < skills.size() && i < kestrin::unit_fields::skill_count; ++i) {
    uint8_t* p = u.bytes.data() + kestrin::unit_fields::skills_at + 12 * i;
    PutRecordWord(p, static_cast<uint32_t>(skills[i].skill));
    PutRecordWord(p + 4, static_cast<uint32_t>(skills[i].required_level));
    PutRecordWord(p + 8, static_cast<uint32_t>(skills[i].value));
  }
  return u;
}

/// Tables answering the tunables, abilities and skills the unit tests put in their maps.
class AbilityTables : public kestrin::battle::tables_t {
 public:
  std::optional<float> config_entry(int32_t i) override {
    auto it = config.find(i);
    return it == config.end() ? std::nullopt : std::optional<float>(it->second);
  }
  const kestrin::battle::ability_record_t* ability_record(int32_t id) override {
    auto it = abilities.find(id);
    return it == abilities.end() ? nullptr : &it->second;
  }
  const kestrin::battle::skill_record_t* skill_record(int32_t id) override {
    auto it = skills.find(id);
    return it == skills.end() ? nullptr : &it->second;
  }
  std::vector<const kestrin::battle::skill_record_t*> skill_records() override {
    std::vector<const kestrin::battle::skill_record_t*> out;
    for (const auto& [id, record] : skills) out.push_back(&record);
    return out;
  }
  /// A skill record of an id, kind and usage.
  void Skill(int32_t id, int32_t kind, uint32_t usage = 0) {
    kestrin::battle::skill_record_t s;
    s.id = id;
    s.kind = kind;
    s.usage = usage;
    skills[id] = s;
  }
  std::map<int32_t, float> config;
  std::map<int32_t, kestrin::battle::ability_record_t> abilities;
  std::map<int32_t, kestrin::battle::skill_record_t> skills;
};

/// Battle texts and names (a name entry's first text) beside the tunables and records.
class TextTables : public AbilityTables {
 public:
  std::optional<std::string> text_entry(int32_t id) override {
    auto it = texts.find(id);
    return it == texts.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::optional<kestrin::battle::name_entry_t> name_entry(int32_t id) override {
    auto it = names.find(id);
    if (it == names.end()) return std::nullopt;
    kestrin::battle::name_entry_t e;
    e.texts[0] = it->second;
    return e;
  }
  const std::vector<kestrin::battle::difficulty_record_t>& difficulty_records() override { return difficulty; }
  std::map<int32_t, std::string> texts;
  std::map<int32_t, std::string> names;
  std::vector<kestrin::battle::difficulty_record_t> difficulty;
};

}  // namespace testkit
