/*
 * Holds the arithmetic behind unit stats, moves, ratios and costs, and builds the names and
 * summary lines shown for records and skills. Numbers come from raw record words and from a cached
 * set of tunables, which is read again when the table generation changes. Results headed for
 * integers pass through the saturating conversions or a clamp, so extreme data cannot wrap. The
 * texts fall back step by step when a name entry or a service gives no answer.
 */
#include "battle/system/formulas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "battle/system/bytes.h"
#include "battle/system/helpers.h"
#include "battle/system/tunables.h"

namespace kestrin::battle {

namespace {

// Copies the word's bits into a float; a cast would convert the integer's value instead.
float word_float(const ability_record_t& r, size_t word) {
  float f;
  std::memcpy(&f, &r.words[word], sizeof f);
  return f;
}

int32_t word_int(const ability_record_t& r, size_t word) { return static_cast<int32_t>(r.words[word]); }

// Ability record words read here (byte offset / 4).
constexpr size_t word_stat_index = 4;   // kind 24: the stat; kind 61: the jump change
constexpr size_t word_move_value = 5;   // kinds 8, 13, 22
constexpr size_t word_stat_factor = 7;  // kind 24
constexpr size_t word_stat_addend = 8;  // kind 24

// Byte offsets of the "btlUnit" record read here.
constexpr size_t unit_model_scale_at = 12;
constexpr size_t unit_flags_at = 60;

// The tunables of these computations, read at the first call and kept
// until other providers are installed.
struct tunables_t {
  // Starting values are the same as the fallbacks handed to btl_config: divisors and factors 1,
  // added terms and ratios 0, so that a missing entry leaves a formula neutral.
  float level_divisor = 1.0f;
  float level_weight = 1.0f;
  std::array<float, 4> kind_factor{1.0f, 1.0f, 1.0f, 1.0f};
  float affinity_a = 0.0f;
  float affinity_b = 0.0f;
  float attribute = 0.0f;
  float kind_pair = 0.0f;
  float kind3 = 0.0f;
  float model_scale = 1.0f;
  float cost_divisor = 1.0f;
  float cost_added = 0.0f;
};

// Returns a reference to one shared object. A reload after a generation change overwrites it in
// place.
const tunables_t& tunables() {
  static tunables_t t;
  static bool loaded = false;
  static uint32_t generation = 0;
  if (!loaded || generation != tables_generation()) {
    t.level_divisor = btl_config(cfg_level_divisor, 1.0f);
    t.level_weight = btl_config(cfg_level_weight, 1.0f);
    for (int32_t k = 0; k < 4; ++k) t.kind_factor[k] = btl_config(cfg_level_kind_factor + k, 1.0f);
    t.affinity_a = btl_config(cfg_affinity_a, 0.0f);
    t.affinity_b = btl_config(cfg_affinity_b, 0.0f);
    t.attribute = btl_config(cfg_attribute_ratio, 0.0f);
    t.kind_pair = btl_config(cfg_kind_pair_ratio, 0.0f);
    t.kind3 = btl_config(cfg_kind3_ratio, 0.0f);
    t.model_scale = btl_config(cfg_model_scale, 1.0f);
    t.cost_divisor = btl_config(cfg_cost_divisor, 1.0f);
    t.cost_added = btl_config(cfg_cost_added, 0.0f);
    loaded = true;
    generation = tables_generation();
  }
  return t;
}

// Takes 64 bits so that callers can add a full int32_t to a move before the clamp.
uint16_t clamp_move(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xffff)); }

formula_services_t g_default_services;
formula_services_t* g_services = &g_default_services;

}  // namespace

// ---- conversions ----

int32_t to_int_saturating(double v) {
  // The range is tested before the cast because casting an unrepresentable double is undefined.
  // Inside it the fraction is dropped towards zero: -3.7 gives -3.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::trunc(v));
}

int32_t round_half_even_saturating(double v) {
  if (std::isnan(v)) return 0;
  // nearbyint follows the current rounding mode, by default half to even: 2.5 gives 2 and 3.5
  // gives 4.
  return to_int_saturating(std::nearbyint(v));
}

// ---- the level formula ----

float level_scaled_value(int32_t kind, int32_t level, float base, float growth, float added, float f, float w) {
  // The level scales the base and the weighted part together, while added stays outside. With base
  // 20, f and w 0, growth 0.25, a divisor of 8 and added 5, level 9 has 8 steps and a scale of 2 +
  // 1 + 1 = 4, giving 85. At level 1 the scale is 1.
  const tunables_t& t = tunables();
  const float kind_factor = (kind >= 0 && kind < 4) ? t.kind_factor[kind] : 1.0f;
  // The subtraction is done in 64 bits so that the lowest int32_t level cannot overflow.
  const float steps = static_cast<float>(static_cast<int64_t>(level) - 1);
  // A zero or broken divisor would turn every stat into an infinity.
  const float divisor = t.level_divisor;
  const float level_term = (divisor != 0.0f && std::isfinite(divisor)) ? steps / divisor : 0.0f;
  const float scale = steps * growth + 1.0f + level_term;
  return ((t.level_weight * w + f) * kind_factor + base) * scale + added;
}

// Scales a record's base figure by level, truncates it and keeps it at 1 or more. With base 10,
// growth 0.5, a divisor of 4 and nothing added, level 5 gives (1 + (4 * 0.5 + 1)) * 10 = 40. An
// offset whose four bytes would run past the record gives 1.
int32_t race_level_figure(const raceinf_t& record, int32_t level, size_t base_at, size_t growth_at) {
  constexpr size_t race_flags_at = 12;
  constexpr uint32_t race_flag_fixed = 0x2;
  if (base_at + 4 > raceinf_t::size || growth_at + 4 > raceinf_t::size) return 1;
  // In float, as the level formula of the stats.
  const float a = lef(record.bytes.data() + base_at);
  float value = a;
  // A record with the fixed flag uses its base alone, without the level and without the added
  // cost.
  if (!(le32(record.bytes.data() + race_flags_at) & race_flag_fixed)) {
    const tunables_t& t = tunables();
    const float b = lef(record.bytes.data() + growth_at);
    const float steps = static_cast<float>(static_cast<int64_t>(level) - 1);
    // A zero or broken divisor would make every figure infinite or not a number.
    const float divisor = t.cost_divisor;
    const float level_term = (divisor != 0.0f && std::isfinite(divisor)) ? steps / divisor : 0.0f;
    value = (level_term + (steps * b + 1.0f)) * a + t.cost_added;
  }
  return std::max(to_int_saturating(value), 1);
}

int32_t scaled_level_value(const raceinf_t& record, int32_t level) {
  return race_level_figure(record, level, race_upkeep_base_at, race_upkeep_growth_at);
}

// ---- abilities ----

void apply_stat_abilities(const std::vector<const ability_record_t*>& abilities, const stats_t& base,
                          stats_t& out) {
  // Factors apply to base and not to the running value, so they add up instead of compounding: two
  // factors of 0.5 turn 10 into 20, not 22.5. For the same reason out must not be the object
  // passed as base.
  out = base;
  for (const ability_record_t* a : abilities) {
    if (!a || a->kind() != ability_kind_stat) continue;
    const int32_t i = word_int(*a, word_stat_index);
    if (i < 0 || i > 3) continue;
    const float before = out[i];
    const float factor = word_float(*a, word_stat_factor);
    const float addend = word_float(*a, word_stat_addend);
    if (factor != 0.0f && !std::isnan(factor)) out[i] += base[i] * factor;
    // With an addend, the result cannot fall below the earlier value plus that addend. From 10, a
    // factor of -0.5 and an addend of 3 give max(5 + 3, 10 + 3) = 13.
    if (addend != 0.0f && !std::isnan(addend)) out[i] = std::max(out[i] + addend, before + addend);
  }
  // Only the first two stats have a floor; the other two may go negative.
  out[0] = std::max(out[0], 1.0f);
  out[1] = std::max(out[1], 0.0f);
}

void apply_move_abilities(const std::vector<const ability_record_t*>& abilities, const moves_t& base,
                          moves_t& out) {
  // List order matters, since the first cap or jump ability ends the scan. Of several bonuses of
  // one kind, the last one seen counts.
  out = base;
  const ability_record_t* bonus_a = nullptr;
  const ability_record_t* bonus_b = nullptr;
  const ability_record_t* jump = nullptr;
  for (const ability_record_t* a : abilities) {
    if (!a) continue;
    const int32_t kind = a->kind();
    if (kind == ability_kind_move_cap) {
      const int64_t cap = word_int(*a, word_move_value);
      // A move of 0 stays 0, and any other keeps at least 1: a move of 6 under a cap of 3 gives 3,
      // and under a cap of -2 gives 1.
      auto capped = [cap](uint16_t move) -> uint16_t {
        if (move == 0) return 0;
        return clamp_move(std::max<int64_t>(std::min<int64_t>(move, cap), 1));
      };
      // The cap works from base and returns, so bonuses found earlier in the list have no effect
      // and the jump keeps its base value.
      out.ground = capped(base.ground);
      out.water = capped(base.water);
      return;
    }
    if (kind == ability_kind_jump) {
      jump = a;
      break;
    }
    if (kind == ability_kind_move_bonus_a) bonus_a = a;
    if (kind == ability_kind_move_bonus_b) bonus_b = a;
  }
  if (bonus_a || bonus_b) {
    int64_t bonus;
    // The two bonus kinds do not stack: 2 and 3 together add 3.
    if (bonus_a && bonus_b)
      bonus = std::max(word_int(*bonus_a, word_move_value), word_int(*bonus_b, word_move_value));
    else
      bonus = word_int(bonus_a ? *bonus_a : *bonus_b, word_move_value);
    // Kept within the move's width: a large or negative bonus must not wrap.
    if (out.ground != 0) out.ground = clamp_move(out.ground + bonus);
    // As with ground, a bonus does not give movement to a unit that has none.
    if (out.water != 0) out.water = clamp_move(out.water + bonus);
  }
  if (jump) out.jump = clamp_move(static_cast<int64_t>(out.jump) + word_int(*jump, word_stat_index));
}

// ---- ratios ----

float affinity_ratio(int32_t x, int32_t y, bool clamp_negative_b, bool clamp_positive_a) {
  // The values 1, 2 and 3 form a ring in which 2 follows 1, 3 follows 2 and 1 follows 3. When y
  // follows x the b ratio applies, in the other direction the a ratio; equal values or ones
  // outside the ring give 0. Each clamp flag replaces only its own ratio, and only when that has
  // the named sign.
  const tunables_t& t = tunables();
  const bool y_follows = (x == 1 && y == 2) || (x == 2 && y == 3) || (x == 3 && y == 1);
  const bool x_follows = (x == 1 && y == 3) || (x == 2 && y == 1) || (x == 3 && y == 2);
  if (y_follows) return (clamp_negative_b && t.affinity_b < 0.0f) ? 0.0f : t.affinity_b;
  if (x_follows) return (clamp_positive_a && t.affinity_a > 0.0f) ? 0.0f : t.affinity_a;
  return 0.0f;
}

float attribute_ratio(int32_t kind, bool clamp_negative) {
  if (kind < 1 || kind > 3) return 0.0f;
  const float r = tunables().attribute;
  return (clamp_negative && r < 0.0f) ? 0.0f : r;
}

// The parameters run x, z, y, not alphabetically. Only x = 1 with y = 3 can give a ratio, and z
// must then be -1 or equal to x.
float kind_pair_ratio(int32_t x, int32_t z, int32_t y) {
  if (x == 1 && y == 3 && (z == -1 || z == x)) return tunables().kind_pair;
  return 0.0f;
}

float kind3_ratio(int32_t kind) { return kind == 3 ? tunables().kind3 : 0.0f; }

float scaled_record_value(const unitinf_t& record, bool flag) {
  const float scale = lef(record.bytes.data() + unit_model_scale_at);
  // The extra scale needs both the caller's flag and the record's own bit.
  if (flag && (le32(record.bytes.data() + unit_flags_at) & unit_flag_scaled_model)) return scale * tunables().model_scale;
  return scale;
}

// ---- the cost rule ----

int32_t resolve_cost(float field, float given, float base, const cost_source_t* source, int32_t key) {
  // The two special values are tested first, so a field that rounds to one of them is not read as
  // an amount. Another negative field is a percentage of base, at least 1: -25 with base 80 gives
  // 20. Zero and positive fields are the cost itself, so a cost of 0 is possible.
  const int32_t r = round_half_even_saturating(field);
  if (r == cost_from_source) return source ? source->cost(key) : cost_unpayable;
  if (r == cost_from_given) return std::max(to_int_saturating(given), 1);
  if (r < 0) return std::max(round_half_even_saturating(field * base / -100.0f), 1);
  return r;
}

// ---- name texts ----

std::string btl_name_format(int32_t number, const std::string& text) {
  // The entry's third text is the pattern. The plain text comes back when there is no entry or the
  // pattern cannot be formatted.
  std::optional<name_entry_t> entry = btl_name_entry(number);
  if (!entry) return text;
  return format_text_pattern(entry->texts[2], {text}).value_or(text);
}

std::string record_name(const uint8_t* record, size_t size) {
  // The name number is the first little-endian word of the record, hence the four bytes required.
  if (!record || size < 4) return {};
  if (auto e = btl_name_entry(static_cast<int32_t>(le32(record)))) return e->texts[0];
  return {};
}

std::string record_name(const ability_record_t& record) {
  if (auto e = btl_name_entry(record.id())) return e->texts[0];
  return {};
}

// Looks for the variant's own name first and then for the race's: race 3 with variant 2 tries
// 2032, then 2030.
std::optional<name_entry_t> unit_record_name_entry(const unitinf_t& record) {
  // Unsigned arithmetic: a record's keys may hold any word.
  const uint32_t base = 2000u + 10u * record.race;
  if (auto e = btl_name_entry(static_cast<int32_t>(base + record.variant))) return e;
  return btl_name_entry(static_cast<int32_t>(base));
}

// ---- the skill summary ----

formula_services_t& formula_services() { return *g_services; }

// Only the pointer is kept, so the installed object must outlive its use here or be replaced
// before it goes away.
void set_formula_services(formula_services_t* services) {
  g_services = services ? services : &g_default_services;
}

namespace {

// The label of the effect that decides the summary line, or 0 when it does not.
int32_t summary_label(const skill_effect_t& e) {
  // For '?' and '@' only sub kinds 0, 1 and 3 have a label, while 'C' has one for every sub kind.
  const bool ranged = e.sub_kind == 0 || e.sub_kind == 1 || e.sub_kind == 3;
  if (e.kind == '?' && ranged) return e.sub_kind == 0 ? text_life_blow : text_life_share_blow;
  if (e.kind == '@' && ranged) return e.sub_kind == 0 ? text_spirit_blow : text_spirit_share_blow;
  if (e.kind == 'C') {
    switch (e.sub_kind) {
      case 0: return text_first_restore;
      case 1: return text_second_restore;
      case 2: return text_life_blow;
      default: return text_spirit_blow;
    }
  }
  return 0;
}

}  // namespace

// Both flags can be set for one skill; skill_summary tests the raise flag first, so that colour
// wins.
uint32_t effect_kind_flags(const std::vector<skill_effect_t>& effects) {
  uint32_t flags = 0;
  for (const skill_effect_t& e : effects) {
    if (e.kind == '?') flags |= effect_flag_raise;
    if (e.kind == '@') flags |= effect_flag_lower;
  }
  return flags;
}

// Tries three sources for the text in turn: the first effect with a label, the race cost, then the
// skill's description. The colour is chosen beforehand from all effects and is kept whichever text
// is used.
skill_summary_t skill_summary(const skill_view_t& skill, std::optional<int32_t> race, int32_t level,
                              const level_record_t* level_record) {
  skill_summary_t s;
  const uint32_t flags = effect_kind_flags(skill.effects);
  if (flags & effect_flag_raise)
    s.colour = summary_colour_raise;
  else if (flags & effect_flag_lower)
    s.colour = summary_colour_lower;

  if (!(skill.flag_byte & skill_view_t::flag_no_effect_line)) {
    for (const skill_effect_t& e : skill.effects) {
      const int32_t label = summary_label(e);
      if (label == 0) continue;
      const int32_t value = round_half_even_saturating(e.ratio * 100.0f);
      float x = e.flat;
      // The level record does not touch 'C' effects. For others a flat value of 10 with factor 0.5
      // and offset 2 becomes 17.
      if (level_record && e.kind != 'C') x = x * (1.0f + level_record->factor) + level_record->offset;
      // Held in 64 bits so that the lowest int32_t can be negated when the text is built.
      const int64_t addend = to_int_saturating(x);
      // A labelled effect with neither part ends the search with an empty text; the cost and the
      // description are not tried.
      if (addend == 0 && value == 0) return s;
      s.text = btl_text(label, "") + " " + std::to_string(value) + btl_text(text_percent, "");
      // The sign is written by hand because to_string gives no plus: a ratio of 0.25 with an
      // addend of 17 shows 25, the percent text, then +17.
      if (addend != 0) s.text += (addend > 0 ? '+' : '-') + std::to_string(addend > 0 ? addend : -addend);
      return s;
    }
  }

  // If the race, a positive level, the record or the service's answer is lacking, the description
  // is used instead.
  if ((skill.flag_byte & skill_view_t::flag_race_cost) && race && level > 0) {
    if (const raceinf_t* r = find_raceinf(*race, 1, level)) {
      if (std::optional<int32_t> cost = formula_services().race_cost(*r, level)) {
        s.text = btl_text(text_cost, "Cost") + " " + std::to_string(*cost);
        return s;
      }
    }
  }
  s.text = skill.description;
  return s;
}

}  // namespace kestrin::battle
