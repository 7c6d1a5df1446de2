#pragma once
// Small battle computations that sit beside the data tables: the level
// formula, the stat and move changes of abilities, the affinity and
// attribute ratios, the cost rule, the texts made from the name table and
// the one-line summary of a skill. Tunables are read at the first call and
// kept until other table providers are installed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "battle/system/tables.h"
#include "battle/system/unitinf.h"

namespace kestrin::battle {

// ---- tunables ----

/// "btlConfig" indices read here.
inline constexpr int32_t cfg_level_divisor = 0;
inline constexpr int32_t cfg_level_weight = 1;
inline constexpr int32_t cfg_level_kind_factor = 2;  ///< kinds 0-3 at 2-5
inline constexpr int32_t cfg_cost_divisor = 6;
inline constexpr int32_t cfg_cost_added = 8;
inline constexpr int32_t cfg_affinity_a = 51;
inline constexpr int32_t cfg_affinity_b = 52;
inline constexpr int32_t cfg_attribute_ratio = 56;
inline constexpr int32_t cfg_kind_pair_ratio = 57;
inline constexpr int32_t cfg_kind3_ratio = 58;
inline constexpr int32_t cfg_model_scale = 84;

// ---- conversions ----

/// A float truncated toward zero; NaN gives 0, values past the int range the nearest end.
int32_t to_int_saturating(double v);
/// The nearest integer, halves to the even neighbour; NaN gives 0, the int range is kept.
int32_t round_half_even_saturating(double v);

// ---- the level formula ----

/// ((T1 w + f) T(2 + kind) + base) ((level - 1) growth + 1 + (level - 1) / T0) + added,
/// in float. A divisor of 0 (or not a number) leaves the (level - 1) / T0 term out.
float level_scaled_value(int32_t kind, int32_t level, float base, float growth, float added, float f = 0.0f,
                         float w = 0.0f);

/// Byte offsets of the race record's cost fields: the base and growth of the
/// first cost figure and of the second (the upkeep a unit costs each turn).
inline constexpr size_t race_cost_base_at = 72;
inline constexpr size_t race_upkeep_base_at = 76;
inline constexpr size_t race_cost_growth_at = 80;
inline constexpr size_t race_upkeep_growth_at = 84;

/// A cost figure of a race record at a level from the floats a (base_at) and
/// b (growth_at): a when the record's flag word (byte 12) has bit 1, else
/// ((level - 1) / T6 + (level - 1) b + 1) a + T8; truncated, at least 1. A
/// divisor of 0 (or not a number) leaves the (level - 1) / T6 term out, and
/// the figure saturates at the int range (not a number gives 1).
int32_t race_level_figure(const raceinf_t& record, int32_t level, size_t base_at, size_t growth_at);
/// The second cost figure: the upkeep a unit of the record costs at a level.
int32_t scaled_level_value(const raceinf_t& record, int32_t level);

// ---- abilities ----

/// Ability kinds read here.
inline constexpr int32_t ability_kind_stat = 24;
inline constexpr int32_t ability_kind_move_cap = 8;
inline constexpr int32_t ability_kind_move_bonus_a = 13;
inline constexpr int32_t ability_kind_move_bonus_b = 22;
inline constexpr int32_t ability_kind_jump = 61;

/// Life, spirit, attack and mental.
using stats_t = std::array<float, 4>;
/// Ground, water and jump moves.
struct moves_t {
  uint16_t ground = 0;
  uint16_t water = 0;
  uint16_t jump = 0;
  friend bool operator==(const moves_t&, const moves_t&) = default;
};

/// The stats after the kind-24 abilities; life at least 1, spirit at least 0.
void apply_stat_abilities(const std::vector<const ability_record_t*>& abilities, const stats_t& base,
                          stats_t& out);
/// The moves after the kind 8, 13, 22 and 61 abilities.
void apply_move_abilities(const std::vector<const ability_record_t*>& abilities, const moves_t& base,
                          moves_t& out);

// ---- ratios ----

/// Ratio B when y follows x in the cycle 1 -> 2 -> 3 -> 1, ratio A when x
/// follows y, else 0. The first flag makes a negative ratio B 0, the
/// second a positive ratio A.
float affinity_ratio(int32_t x, int32_t y, bool clamp_negative_b, bool clamp_positive_a);
/// The attribute ratio for kinds 1 to 3 (0 with the flag when negative), else 0.
float attribute_ratio(int32_t kind, bool clamp_negative);
/// The kind pair ratio when x is 1, y is 3 and z is -1 or x; else 0.
float kind_pair_ratio(int32_t x, int32_t z, int32_t y);
/// The kind 3 ratio for kind 3, else 0.
float kind3_ratio(int32_t kind);

/// Bit of a "btlUnit" flag word: the model scale follows tunable 84 when large.
inline constexpr uint32_t unit_flag_scaled_model = 0x100;
/// The record's model scale (float at byte 12), times tunable 84 when the
/// flag is given and the record's flag word (byte 60) has bit 8.
float scaled_record_value(const unitinf_t& record, bool flag);

// ---- the cost rule ----

/// Cost fields with a meaning of their own.
inline constexpr int32_t cost_from_source = -102;
inline constexpr int32_t cost_from_given = -101;
/// The cost when a source is asked for but there is none.
inline constexpr int32_t cost_unpayable = 2147483647;

/// Who answers a cost field of -102.
class cost_source_t {
 public:
  virtual ~cost_source_t() = default;
  /// The cost for the key.
  virtual int32_t cost(int32_t key) const = 0;
};

/// The cost field rounded half to even; -102 asks the source for the key,
/// -101 takes the given value (at least 1), another negative field is a
/// percentage of the base (at least 1).
int32_t resolve_cost(float field, float given, float base, const cost_source_t* source, int32_t key);

// ---- name texts ----

/// The text put through the third text of the number's "BtlName" entry.
/// The pattern is data: only one "%s" (with a width, left or right) and
/// "%%" are taken; any other conversion leaves the text unchanged, as does
/// a number without an entry.
std::string btl_name_format(int32_t number, const std::string& text);
/// The first "BtlName" text of the number in the record's first word, else empty.
std::string record_name(const uint8_t* record, size_t size);
std::string record_name(const ability_record_t& record);
/// The "BtlName" entry of 2000 + 10 unit + form, else of 2000 + 10 unit, else none.
std::optional<name_entry_t> unit_record_name_entry(const unitinf_t& record);

// ---- the skill summary ----

/// One effect of a skill as the summary reads it.
struct skill_effect_t {
  char kind = 0;  ///< '?', '@', 'C' or another
  int32_t sub_kind = 0;
  float ratio = 0.0f;
  float flat = 0.0f;
};

/// The parts of a "btlSkill" record the summary reads.
struct skill_view_t {
  /// Bits of the flag byte.
  static constexpr uint8_t flag_race_cost = 0x02;
  static constexpr uint8_t flag_no_effect_line = 0x40;
  uint8_t flag_byte = 0;
  std::vector<skill_effect_t> effects;
  std::string description;
};

/// A level record's factor and offset for the flat values of effects.
struct level_record_t {
  float factor = 0.0f;
  float offset = 0.0f;
};

/// Bits of a skill's effects as the menus read them: 0x1 when one raises (kind '?'), 0x2 when one lowers ('@').
inline constexpr uint32_t effect_flag_raise = 0x1u;
inline constexpr uint32_t effect_flag_lower = 0x2u;
uint32_t effect_kind_flags(const std::vector<skill_effect_t>& effects);

/// The summary colours.
inline constexpr uint32_t summary_colour_raise = 0xffff4020;
inline constexpr uint32_t summary_colour_lower = 0xff4020ff;
inline constexpr uint32_t summary_colour_plain = 0xff000000;

/// "btlText" ids of the summary.
inline constexpr int32_t text_percent = 5;
inline constexpr int32_t text_cost = 72;
/// Labels of the effect line: a blow to life by attack ('?') and to spirit by magic ('@'), at their plain
/// amount (sub-kind 0) or by a share (sub-kinds 1 and 3), and the two restores ('C').
inline constexpr int32_t text_life_blow = 81;
inline constexpr int32_t text_spirit_blow = 82;
inline constexpr int32_t text_life_share_blow = 83;
inline constexpr int32_t text_spirit_share_blow = 84;
inline constexpr int32_t text_first_restore = 85;
inline constexpr int32_t text_second_restore = 86;

struct skill_summary_t {
  std::string text;
  uint32_t colour = summary_colour_plain;
  friend bool operator==(const skill_summary_t&, const skill_summary_t&) = default;
};

/// What the summary needs beyond the tables.
class formula_services_t {
 public:
  virtual ~formula_services_t() = default;
  /// The cost figure of a race record at a level (none by default).
  virtual std::optional<int32_t> race_cost(const raceinf_t&, int32_t /*level*/) { return std::nullopt; }
};
/// The services in use (the do-nothing default until one is set).
formula_services_t& formula_services();
/// Installs services (null restores the default); the caller keeps them alive.
void set_formula_services(formula_services_t* services);
/// Installs the program's services: a race record's cost figure is its scaled_level_value.
void install_formula_services();

/// The coloured one-line summary of a skill for a unit's race (or none) at
/// a level, the flat values scaled by a level record when one is given.
skill_summary_t skill_summary(const skill_view_t& skill, std::optional<int32_t> race, int32_t level,
                              const level_record_t* level_record = nullptr);

}  // namespace kestrin::battle
