/*
 * Keeps a unit's level, experience, records, skills and trait set in step, and derives its four
 * stats from the race record. Gained experience works out a level and passes it to the level
 * setter, which clamps it, fits the experience to it and takes the matching race record. Changes
 * of level or race record only mark the stats stale; the preview recomputes them when next asked.
 * Skill queries look up the skill tables on each call and filter by the current level.
 */
#include "battle/system/unit_data.h"

#include <algorithm>

#include "battle/system/bytes.h"
#include "battle/system/experience.h"
#include "battle/system/formulas.h"
#include "battle/system/tunables.h"
#include "foundation/Random.h"

namespace kestrin {

namespace {

constexpr int32_t unit_data_level_cap_index = 20;
constexpr int32_t unit_data_default_level_cap = 99;
constexpr int32_t unit_data_trait_chance_index = 9;
/// The level past which experience no longer raises the level.
constexpr int32_t unit_data_experience_top = 50;
constexpr int32_t unit_data_learned_kind = 2;
constexpr uint32_t unit_data_exact_level_flag = 1u << 25;

int32_t unit_data_total(int32_t level) { return battle::experience_of_level(level).total; }

constexpr uint32_t unit_data_fixed_values_flag = 1u << 1;
constexpr int32_t unit_data_monster_factor_index = 101;

// The monster factors (btlConfig 101-104, absent 0, plus 1), read once per set of tables.
const std::array<float, 4>& unit_data_monster_factors() {
  static std::array<float, 4> factors{};
  static bool loaded = false;
  static uint32_t generation = 0;
  // The loaded flag forces the first read even when the tables' generation is still 0; afterwards
  // a changed generation triggers a new read. A configured 0.2 becomes the factor 1.2, and an
  // absent entry leaves the stat unchanged.
  if (!loaded || generation != battle::tables_generation()) {
    for (int32_t k = 0; k < 4; ++k) factors[k] = battle::btl_config(unit_data_monster_factor_index + k, 0.0f) + 1.0f;
    loaded = true;
    generation = battle::tables_generation();
  }
  return factors;
}

// An empty first record never matches, so a form change fills in a race record that was absent.
bool same_race_record(const std::optional<raceinf_t>& a, const raceinf_t& b) {
  return a && a->bytes == b.bytes;
}

}  // namespace

namespace battle {

std::array<float, 4> race_stat_values(const raceinf_t& race, int32_t base_level, int32_t effective_level,
                                      const std::array<float, 4>& f, const std::array<float, 4>& w) {
  const uint8_t* r = race.bytes.data();
  const bool fixed = le32(r + 12) & unit_data_fixed_values_flag;
  std::array<float, 4> v{};
  // Each stat owns one float in three runs of four, 16 bytes apart: stat 2 reads offsets 32, 48
  // and 64. With the fixed flag only the first counts, and neither level matters.
  for (int32_t k = 0; k < 4; ++k) {
    const float base = lef(r + 24 + 4 * k);
    v[k] = fixed ? base
                 : level_scaled_value(k, k < 2 ? base_level : effective_level, base, lef(r + 40 + 4 * k),
                                      lef(r + 56 + 4 * k), f[k], w[k]);
  }
  // The floors hold for fixed values too; the last two stats have none.
  v[0] = std::max(v[0], 1.0f);
  v[1] = std::max(v[1], 0.0f);
  return v;
}

std::array<float, 4> player_stat_values(const raceinf_t& race, const unitinf_t& unit, int32_t base_level,
                                        int32_t effective_level) {
  std::array<float, 4> v = race_stat_values(race, base_level, effective_level);
  const bool fixed = le32(race.bytes.data() + 12) & unit_data_fixed_values_flag;
  if ((unit_fields::flags(unit) & unit_fields::monster_flag) && !fixed) {
    const std::array<float, 4>& factor = unit_data_monster_factors();
    for (int32_t k = 0; k < 4; ++k) v[k] *= factor[k];
  }
  return v;
}

}  // namespace battle

namespace unit_fields {

uint32_t flags(const unitinf_t& record) { return battle::le32(record.bytes.data() + flags_at); }

std::vector<skill_entry_t> skills(const unitinf_t& record) {
  std::vector<skill_entry_t> out;
  for (size_t i = 0; i < skill_count; ++i) {
    const uint8_t* p = record.bytes.data() + skills_at + i * 12;
    skill_entry_t e{battle::le_i32(p), battle::le_i32(p + 4), battle::le_i32(p + 8)};
    if (e.skill != 0) out.push_back(e);
  }
  return out;
}

}  // namespace unit_fields

unit_data_t::unit_data_t(battle_record_t* owner_record, int32_t race_number, int32_t key_race, int32_t key_form,
                         const std::optional<raceinf_t>& race_record, const unitinf_t& unit_record)
    : owner(owner_record), race(key_race), form(key_form), raceinf(race_record), unitinf(unit_record) {
  (void)race_number;
  // A key race of 0 discards the key's form as well, so race and form come from the same record.
  if (key_race == 0) {
    race = static_cast<int32_t>(unit_record.race);
    form = static_cast<int32_t>(unit_record.variant);
  }
  name = unit_record.name();
  skills = unit_fields::skills(unit_record);
  trait_set = choose_trait_set(unit_record);
}

// Returns 0 only when both sets are 0. The random generator is drawn from only when both are set
// and the flag is clear, so the other cases leave its sequence untouched.
int32_t unit_data_t::choose_trait_set(const unitinf_t& record) {
  const int32_t a = battle::le_i32(record.bytes.data() + unit_fields::trait_a_at);
  const int32_t b = battle::le_i32(record.bytes.data() + unit_fields::trait_b_at);
  if (unit_fields::flags(record) & unit_fields::prefer_a_flag) return a != 0 ? a : b;
  if (a == 0) return b;
  if (b == 0) return a;
  const double draw = GlobalRandom().NextDouble53();
  // With a configured 0.25, draws below 0.25 pick A and the rest pick B. An absent entry counts as
  // 0 and gives B.
  return battle::btl_config(unit_data_trait_chance_index, 0.0f) > draw ? a : b;
}

bool unit_data_t::set_level(int32_t l) {
  const int32_t cap = battle::btl_config_int(unit_data_level_cap_index, unit_data_default_level_cap);
  // The outer max wins, so the level is at least 1 even under a cap below 1. With a cap of 99, 120
  // becomes 99 and -3 becomes 1.
  const int32_t next = std::max(1, std::min(l, cap));
  if (next == level) return false;
  // Experience moves no further than the new level needs. If level 5 starts at 100 and level 6 at
  // 150, rising to 5 with 80 gives 100, and falling to 5 with 400 gives 149.
  if (next > level) {
    experience = std::max(experience, unit_data_total(next));
  } else {
    // The next level's total less one, without overflowing at the top.
    const int32_t above = unit_data_total(next + 1);
    experience = std::min(experience, above > INT32_MIN ? above - 1 : above);
  }
  level = next;
  if (raceinf) {
    // When the tables have no record for the new level, the previous one stays in use.
    if (const raceinf_t* r = battle::find_raceinf(race, form, level)) raceinf = *r;
  }
  stats_valid = false;
  return true;
}

bool unit_data_t::set_experience(int32_t total) {
  // A total below the present experience changes nothing here. If level 4 starts at 450 and level
  // 5 at 600, a level 3 unit given 500 stops at level 4.
  const int32_t t = std::max(total, experience);
  int32_t l = level;
  while (l < unit_data_experience_top && unit_data_total(l + 1) <= t) ++l;
  // From level 50 on, the surplus is not stored: experience is only lifted to the start of that
  // level.
  if (l < unit_data_experience_top) experience = t;
  else experience = std::max(experience, unit_data_total(l));
  // The result tells whether the level changed; experience may have risen even when it is false.
  return l != level ? set_level(l) : false;
}

bool unit_data_t::change_form(int32_t f) {
  // The form is kept even when no record is replaced and the call returns false.
  form = f;
  bool replaced = false;
  if (const raceinf_t* r = battle::find_raceinf(race, f, level); r && !same_race_record(raceinf, *r)) {
    raceinf = *r;
    stats_valid = false;
    replaced = true;
  }
  const unitinf_t* u = battle::find_unitinf(race, f).first;
  if (u && u->bytes != unitinf.bytes) {
    unitinf = *u;
    replaced = true;
  }
  if (!replaced) return false;
  // A monster keeps the skills it has; other units take the new record's list, losing entries it
  // lacks.
  if (!(unit_fields::flags(unitinf) & unit_fields::monster_flag)) skills = unit_fields::skills(unitinf);
  // This may draw at random again, so a form change can alter the trait set even if the record
  // names the same two sets.
  trait_set = choose_trait_set(unitinf);
  return true;
}

void unit_data_t::refresh_raceinf() {
  if (!raceinf) return;
  if (const raceinf_t* r = battle::find_raceinf(race, form, level)) raceinf = *r;
  stats_valid = false;
}

std::vector<skill_entry_t> unit_data_t::skill_entries() const {
  std::vector<skill_entry_t> out;
  for (const skill_entry_t& e : skills) {
    const battle::skill_record_t* s = battle::find_skill_record(e.skill);
    if (!s || s->kind != unit_data_learned_kind || e.required_level > level) continue;
    // An exact-level skill is listed at one level only: with a required level of 10 it is absent
    // at 9 and again at 11.
    if ((s->flags_b & unit_data_exact_level_flag) && e.required_level != level) continue;
    out.push_back(e);
  }
  return out;
}

// Unlike the list above, this applies the level rules only to learned skills; a record of another
// kind is returned at any level.
const battle::skill_record_t* unit_data_t::usable_skill(const skill_entry_t& entry) const {
  const battle::skill_record_t* s = battle::find_skill_record(entry.skill);
  if (!s || s->kind != unit_data_learned_kind) return s;
  if (level < entry.required_level) return nullptr;
  if ((s->flags_b & unit_data_exact_level_flag) && level != entry.required_level)
    return nullptr;
  return s;
}

// The reference is to the member array, so a later recompute changes what the caller sees through
// it.
const std::array<float, 4>& unit_data_t::stats_preview() {
  if (!stats_valid) {
    // Without a race record there is nothing to scale: the preview stays as it was.
    if (raceinf) stats = battle::player_stat_values(*raceinf, unitinf, level, level);
    stats_valid = true;
  }
  return stats;
}

int32_t unit_data_t::party_race_id() const {
  if (!raceinf || (unit_fields::flags(unitinf) & unit_fields::monster_flag)) return 0;
  return static_cast<int32_t>(raceinf->race);
}

}  // namespace kestrin
