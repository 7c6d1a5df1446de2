#pragma once
// The party's unit data: what of a unit outlives a battle (race and form,
// level, experience, learned skills, trait set).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battle/system/items.h"
#include "battle/system/tables.h"
#include "battle/system/unitinf.h"

namespace kestrin {

class battle_record_t;

/// A skill entry of a "btlUnit" record.
struct skill_entry_t {
  int32_t skill = 0;
  int32_t required_level = 0;
  int32_t value = 0;
  friend bool operator==(const skill_entry_t&, const skill_entry_t&) = default;
};

/// The "btlUnit" fields the unit data reads.
namespace unit_fields {
inline constexpr size_t flags_at = 60;
inline constexpr size_t trait_a_at = 68;
inline constexpr size_t trait_b_at = 72;
inline constexpr size_t skills_at = 152;
inline constexpr size_t skill_count = 7;
inline constexpr uint32_t party_flag = 1u << 0;
inline constexpr uint32_t monster_flag = 1u << 1;
/// A flying unit: it sees hidden traps under it rather than springing them.
inline constexpr uint32_t flying_flag = 1u << 3;
inline constexpr uint32_t prefer_a_flag = 1u << 15;
/// The computer's own flags: water costs it nothing in the cell scores, it weighs a restorative
/// skill before it moves, and hot spots are no goals of its own.
inline constexpr uint32_t water_at_ease_flag = 1u << 12;
inline constexpr uint32_t restorative_decision_flag = 1u << 18;
inline constexpr uint32_t no_hot_spot_goals_flag = 1u << 19;
/// The computer's AI value (int).
inline constexpr size_t ai_value_at = 64;
uint32_t flags(const unitinf_t& record);
std::vector<skill_entry_t> skills(const unitinf_t& record);
}  // namespace unit_fields

class unit_data_t : public detail_items::item_t<unit_data_t, gameid::UNIT_ID, 1>,
                    public std::enable_shared_from_this<unit_data_t> {
 public:
  /// Race 0 in the key takes the unit record's own race and form.
  unit_data_t(battle_record_t* owner, int32_t race_number, int32_t key_race, int32_t key_form,
              const std::optional<raceinf_t>& raceinf, const unitinf_t& unitinf);
  ~unit_data_t() override = default;

  /// The trait set of the record: set A or B, by its flag, or by chance.
  static int32_t choose_trait_set(const unitinf_t& record);
  /// Clamps to 1..btlConfig 20 and moves the experience with the level;
  /// false when the level stays.
  bool set_level(int32_t level);
  /// Raises the experience (never lowers it) and the level with it, up to 50.
  bool set_experience(int32_t total);
  /// Changes the form and takes its records; false when none was replaced.
  bool change_form(int32_t form);
  /// Takes the race record of the current race, form and level.
  void refresh_raceinf();
  /// The learned skills usable at the current level.
  std::vector<skill_entry_t> skill_entries() const;
  /// The skill record of the entry, null when missing or not usable now.
  const battle::skill_record_t* usable_skill(const skill_entry_t& entry) const;

  /// Life, spirit, attack and mental at the current level without abilities, kept until invalid.
  const std::array<float, 4>& stats_preview();

  /// The race number a table prefers as id: 0 for a monster or without a race record.
  int32_t party_race_id() const;

  battle_record_t* owner = nullptr;
  int32_t race = 0;
  int32_t form = 0;
  std::optional<raceinf_t> raceinf;
  unitinf_t unitinf;
  std::string name;
  int32_t level = 1;
  std::vector<skill_entry_t> skills;
  bool stats_valid = false;
  std::array<float, 4> stats{};
  int32_t trait_set = 0;
  int32_t experience = 0;
};

namespace battle {
/// Life, spirit, attack and mental by the race record's level formula (life and spirit at the base
/// level, attack and mental at the effective level, with the further values f and w), or the race's
/// fixed values; life at least 1 and spirit at least 0.
std::array<float, 4> race_stat_values(const raceinf_t& race, int32_t base_level, int32_t effective_level,
                                      const std::array<float, 4>& f = {}, const std::array<float, 4>& w = {});
/// A player unit's life, spirit, attack and mental before abilities: the race values, and a monster's
/// factor (btlConfig 101-104, read once per set of tables) unless its race values are fixed.
std::array<float, 4> player_stat_values(const raceinf_t& race, const unitinf_t& unit, int32_t base_level,
                                        int32_t effective_level);
}  // namespace battle

/// The party's unit data table.
using unit_data_table_t = detail_units::units_t<unit_data_t, gameid::UNIT_ID, 1>;

}  // namespace kestrin
