#pragma once
// What the game menus' party screens ask of the battle side: a unit found by
// its id, the unit list with its filter mask, the list and status entries,
// names, levels, skills, costs and ranges. Every query is guarded: a failure
// is logged and gives its empty answer.
//
// Units are found in the running battle first (those that left the field,
// then those on it) and in the battle record after; while a battle runs, the
// queries that change a unit refuse.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "battle/system/formulas.h"
#include "battle/system/unit_data.h"
#include "battle/system/unitinf.h"

namespace kestrin {

/// A unit's short entry for the menus' lists.
struct menu_unit_entry_t {
  /// Indices of `values`.
  static constexpr size_t element = 0;
  static constexpr size_t current_element = 1;
  static constexpr size_t equipment = 2;
  static constexpr size_t cocoon = 3;  ///< -1: not in a cocoon
  static constexpr size_t fatigue = 4;
  static constexpr size_t level = 5;   ///< 5, 6, 7: the three level figures
  static constexpr size_t cost = 8;    ///< 8, 9: the two cost figures
  static constexpr size_t upkeep = 9;

  int32_t id = 0;
  int32_t race = 0;
  uint32_t flags = 0;
  std::array<int32_t, 10> values{0, 0, 0, -1, 0, 0, 0, 0, 0, 0};
  std::string name;
};

/// Flag bits of a list entry.
namespace menu_entry_flag {
inline constexpr uint32_t specter = 1u << 6;
inline constexpr uint32_t bonus = 1u << 8;
inline constexpr uint32_t form_4 = 1u << 27;
inline constexpr uint32_t flying = 1u << 28;
inline constexpr uint32_t form_2 = 1u << 29;
inline constexpr uint32_t form_1 = 1u << 30;
}  // namespace menu_entry_flag

namespace battle {

class unit_t;

/// A unit found by its id: the battle's unit, its unit data and its two records (all empty when
/// nothing has the id).
struct unit_ref_t {
  int32_t id = 0;
  std::shared_ptr<unit_data_t> data;
  std::shared_ptr<unit_t> unit;  ///< the running battle's unit, or empty
  const raceinf_t* race = nullptr;
  const unitinf_t* record = nullptr;
};

/// The unit of the id: in the running battle (off the field, then on it), else in the battle record.
unit_ref_t find_unit_ref(int32_t id);

/// The status page's entry of a unit.
struct menu_status_entry_t {
  menu_unit_entry_t unit;
  std::string caption;
  int32_t experience = 0;
  /// The experience still needed for the next level (0 at the level cap and at level 50 and above).
  int32_t experience_needed = 0;
  /// Turns left of the active conditions of types 1 to 22 (index type - 1).
  std::array<int32_t, 22> condition_turns{};
  /// Life, spirit, attack and mental: current and maximum.
  std::array<float, 4> current{};
  std::array<float, 4> maximum{};
  /// Ground move, water move and jump: the race record's and the current ones.
  std::array<int32_t, 3> base_moves{};
  std::array<int32_t, 3> moves{};
  std::array<int32_t, 4> individual{};
  std::array<int32_t, 4> bias{};
  int32_t bias_sum = 0;
  /// The first action's number, or the unit data's trait set.
  int32_t action = 0;
};

/// Bits of the unit list's filter mask.
namespace unit_list_mask {
inline constexpr uint32_t drop_computer = 1u << 0;
inline constexpr uint32_t only_computer = 1u << 1;
inline constexpr uint32_t only_specters = 1u << 2;
inline constexpr uint32_t drop_specters = 1u << 3;
inline constexpr uint32_t only_linked_specters = 1u << 4;
inline constexpr uint32_t only_unlinked_specters = 1u << 5;
inline constexpr uint32_t only_specter_data = 1u << 6;
inline constexpr uint32_t none = 1u << 7;
inline constexpr uint32_t only_bonus = 1u << 8;
inline constexpr uint32_t drop_bonus = 1u << 9;
inline constexpr uint32_t only_on_field = 1u << 10;
inline constexpr uint32_t drop_on_field = 1u << 11;
}  // namespace unit_list_mask

/// What a skill's summary reads of its record: the flag byte, the effects among its abilities and the
/// description ("BtlName" second text).
skill_view_t skill_view_of(const skill_record_t& record);
/// The ids of the units that pass the mask, in the record's order (units without data last).
std::vector<int32_t> unit_list(uint32_t mask);
/// The list entry; false when the id is not found.
bool fill_menu_unit_entry(int32_t id, menu_unit_entry_t& entry);
/// The status entry; false when the id is not found.
bool fill_menu_status_entry(int32_t id, menu_status_entry_t& entry);
/// "unit\" and the unit record's model name, and its model scale (1 without a record).
std::pair<std::string, float> unit_model_path(int32_t id);
/// The battle unit's action entries, else the unit data's skill entries usable now.
std::vector<skill_entry_t> unit_skill_list(int32_t id);
/// The ids of the running battle's player units linked to the unit.
std::vector<int32_t> linked_units_of(int32_t id);
/// The two cost figures of the unit's race record at a level ({0, 0} without one).
std::pair<int32_t, int32_t> unit_cost_pair(int32_t id, int32_t level);
/// The skill's cost for the unit (the cost rule), none without the skill or the unit.
std::optional<int32_t> skill_cost(int32_t skill, int32_t id);
/// -1 when the cost field asks the unit, the cost value of an item-like skill (kind 3), else 0.
int32_t skill_fixed_cost(int32_t skill);
/// Whether the skill exists; whether its range field is 100 to 199, and its two range fields as area numbers.
bool skill_range_info(int32_t skill, bool& ranged, int32_t& range, int32_t& area);
/// The area number of a range field: 0-99 with the offset, 150-159, 160-169, 170-179 and 100-199
/// counted from their first value, anything else 0.
int32_t range_to_area(int32_t value, int32_t offset);
/// The skill's attribute, the unit's own one for -1, 0 without a record.
int32_t skill_attribute_or(int32_t skill, int32_t own);
/// 0 or 1 for the first unit record of the unit number with that element in form 0 or 4; -1 for none.
int32_t unit_form_of_element(int32_t unit, int32_t element);
/// Bits 2-3 from the skill's kind bits 26-27, bit 0 for a raising effect, bit 1 for a lowering one.
uint32_t skill_effect_flags(int32_t skill);
/// The skill's summary for the unit wrapped in its colour, "[rrggbb]text[]".
std::string skill_summary_text(int32_t skill, int32_t id);
/// Whether the ability's record has bit 0 of its byte 12.
bool ability_is_marked(int32_t ability);
/// Whether the unit's equipment record lists an ability of kind 48.
bool has_ability_kind_48(int32_t id);
std::string unit_name_of_id(int32_t id);
int32_t unit_level_of(int32_t id);
/// Always false (the look-up is made).
bool unit_exists(int32_t id);
/// Without a running battle, the unit data takes its race record again (true); else false.
bool refresh_unit_race(int32_t id);
/// Without a running battle, sets the unit data's level (true); else false.
bool set_unit_level(int32_t id, int32_t level);
/// Turns the running battle's camera to the unit (nothing without a battle).
void look_at_unit_of_id(int32_t id);
/// The number of skill slots a unit has.
int32_t skill_slot_limit();
/// The display name of the unit record of (unit, form 0), "" without one.
std::string unit_default_name(int32_t unit);
/// The battle tunable 20 as an int (1 when absent).
int32_t level_limit();

}  // namespace battle
}  // namespace kestrin
