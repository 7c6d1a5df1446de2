/*
 * Serves the game menu's queries about units, skills and items by asking the battle system and
 * reshaping its records into the menu's own types. The methods keep nothing between calls: each
 * one asks afresh, so a menu that holds on to a result has a copy that does not follow later
 * changes in battle. A missing record comes back as a plain value, such as an empty optional, 0,
 * -1 or a default record, and callers have to test for it. The install function at the end hands
 * an instance to the menu.
 */
#include "game/GameBattleData.h"

#include <memory>

#include "battle/system/battle_record.h"
#include "battle/system/formulas.h"
#include "battle/system/menu_queries.h"
#include "battle/system/tables.h"

namespace kb = kestrin::battle;

namespace {

// Shared by both menu queries, which differ only in how they decide the found flag. The fields are
// copied whatever that flag says, so a caller should check it before using them.
gamemenu::UnitMenuInfo GameBattleMenuInfo(bool found, const kestrin::menu_unit_entry_t& e) {
  using entry_t = kestrin::menu_unit_entry_t;
  gamemenu::UnitMenuInfo info;
  info.found = found;
  info.kind = e.race;
  info.flags = e.flags;
  // The look is the element the unit shows now: its form of that element picks the glyph.
  info.look = e.values[entry_t::current_element];
  info.cocoon = e.values[entry_t::cocoon];
  info.fatigue = e.values[entry_t::fatigue];
  info.level = e.values[entry_t::level];
  info.name = e.name;
  return info;
}

}  // namespace

std::string GameBattleData::UnitName(int32_t unit) { return kb::unit_name_of_id(unit); }

int32_t GameBattleData::UnitLevel(int32_t unit) { return kb::unit_level_of(unit); }

std::string GameBattleData::UnitDefaultName(int32_t kind) { return kb::unit_default_name(kind); }

std::optional<gamemenu::NameEntry> GameBattleData::FindNameEntry(int32_t id) {
  std::optional<kb::name_entry_t> entry = kb::btl_name_entry(id);
  if (!entry) return std::nullopt;
  return gamemenu::NameEntry{entry->texts[0], entry->texts[1]};
}

int32_t GameBattleData::CompanionCount() {
  const kestrin::battle_record_t* record = kestrin::battle_record();
  // Without a battle record the count is 0, so a caller cannot tell that case from a battle with
  // no companions.
  return record ? record->specter_count() : 0;
}

int32_t GameBattleData::CompanionLimit() { return kestrin::battle_record_t::unit_limit(); }

std::vector<int32_t> GameBattleData::CollectUnitIds(uint32_t filter) { return kb::unit_list(filter); }

gamemenu::UnitMenuInfo GameBattleData::MenuInfo(int32_t unit) {
  kestrin::menu_unit_entry_t entry;
  const bool found = kb::fill_menu_unit_entry(unit, entry);
  return GameBattleMenuInfo(found, entry);
}

gamemenu::UnitMenuInfo GameBattleData::MenuInfoOrMake(int32_t unit) {
  // The entry is filled from the running battle's waiting units when the id has no unit.
  kestrin::menu_unit_entry_t entry;
  const bool found = kb::fill_menu_unit_entry(unit, entry);
  // A failed lookup still counts as found when the fill left a race in the entry. If the fill
  // returns false but the race is 3, this query reports found, while the plain one reports not
  // found with the same fields.
  return GameBattleMenuInfo(found || entry.race != 0, entry);
}

gamemenu::UnitDetail GameBattleData::Detail(int32_t unit) {
  using entry_t = kestrin::menu_unit_entry_t;
  kb::menu_status_entry_t s;
  gamemenu::UnitDetail d;
  // A unit without a status entry yields the default record; nothing is copied from the unfilled
  // one.
  if (!kb::fill_menu_status_entry(unit, s)) return d;
  const entry_t& e = s.unit;
  // Battle values are floats. A plain cast of a float outside the integer's range is undefined in
  // C++, hence the saturating conversion.
  auto whole = [](float v) { return kb::to_int_saturating(v); };
  d.unitId = e.id;
  d.kind = e.race;
  d.flags = e.flags;
  d.element = e.values[entry_t::element];
  d.effectiveElement = e.values[entry_t::current_element];
  d.equipment = e.values[entry_t::equipment];
  d.cocoon = e.values[entry_t::cocoon];
  d.fatigue = e.values[entry_t::fatigue];
  d.level = e.values[entry_t::level];
  d.name = e.name;
  d.experience = s.experience;
  d.experienceNeeded = s.experience_needed;
  d.gpBonus = s.bias_sum;
  d.life = whole(s.current[0]);
  // The entry carries a single maximum for life and for spirit, so the plain and the effective
  // maximum are always equal here.
  d.maxLife = d.effectiveMaxLife = whole(s.maximum[0]);
  d.spirit = whole(s.current[1]);
  d.maxSpirit = d.effectiveMaxSpirit = whole(s.maximum[1]);
  // From index 2 on the two arrays change roles: the maximum is the plain value and the current
  // one is the effective value. With maximum[2] at 40 and current[2] at 55, attack becomes 40 and
  // effective attack 55.
  d.attack = whole(s.maximum[2]);
  d.effectiveAttack = whole(s.current[2]);
  d.mind = whole(s.maximum[3]);
  d.effectiveMind = whole(s.current[3]);
  // Moves follow the same split through separate arrays: the base array gives the plain value, the
  // other the effective one. Index 0 is land, 1 water and 2 jump.
  d.landMove = s.base_moves[0];
  d.effectiveLandMove = s.moves[0];
  d.waterMove = s.base_moves[1];
  d.effectiveWaterMove = s.moves[1];
  d.jump = s.base_moves[2];
  d.effectiveJump = s.moves[2];
  d.ability = s.action;
  d.upkeep = e.values[entry_t::upkeep];
  return d;
}

std::vector<int32_t> GameBattleData::SkillIds(int32_t unit) {
  std::vector<int32_t> ids;
  // Only the skill numbers are kept, in the order of the battle system's list.
  for (const kestrin::skill_entry_t& entry : kb::unit_skill_list(unit)) ids.push_back(entry.skill);
  return ids;
}

std::vector<int32_t> GameBattleData::SummonedUnitIds(int32_t unit) { return kb::linked_units_of(unit); }

// A skill without a cost gives -1, which keeps it apart from a skill that costs 0.
int32_t GameBattleData::SkillCost(int32_t skill, int32_t unit) { return kb::skill_cost(skill, unit).value_or(-1); }

int32_t GameBattleData::TalismanCost(int32_t skill) { return kb::skill_fixed_cost(skill); }

std::pair<int32_t, int32_t> GameBattleData::SkillRangeAndArea(int32_t skill) {
  // The query demands this flag, but the menu has no use for it and it is dropped. Range and area
  // start at 0 so that they hold a defined value even if the query leaves them untouched.
  bool ranged = false;
  int32_t range = 0, area = 0;
  kb::skill_range_info(skill, ranged, range, area);
  return {range, area};
}

int32_t GameBattleData::SkillElement(int32_t skill) { return kb::skill_attribute_or(skill, 0); }

std::string GameBattleData::SkillAnnotation(int32_t skill, int32_t unit) { return kb::skill_summary_text(skill, unit); }

gamemenu::UnitModel GameBattleData::Model(int32_t unit) {
  auto [path, scale] = kb::unit_model_path(unit);
  // The path is a local name that is not used again, so it can be moved out instead of copied.
  return {std::move(path), scale};
}

int32_t GameBattleData::LookVariant(int32_t kind, int32_t look) { return kb::unit_form_of_element(kind, look); }

int32_t GameBattleData::BattleItemIndex(int32_t item) {
  const kb::item_record_t* record = kb::find_item_record(item);
  // The index is the record's position in its file, not the item's id. Since 0 can be a real
  // position, a missing record is reported as -1.
  return record ? static_cast<int32_t>(record->file_position) : -1;
}

bool GameBattleData::AbilityInheritable(int32_t ability) { return kb::ability_is_marked(ability); }

bool GameBattleData::EquipmentGrantsInheritance(int32_t unit) { return kb::has_ability_kind_48(unit); }

std::pair<int32_t, int32_t> GameBattleData::SummonCostAndUpkeep(int32_t unit, int32_t level) {
  return kb::unit_cost_pair(unit, level);
}

int32_t GameBattleData::SummonLevelSetting(int32_t) { return 0; }

bool GameBattleData::SetSummonLevel(int32_t unit, int32_t) { return kb::refresh_unit_race(unit); }

int32_t GameBattleData::SummonLevelCount() { return kb::level_limit(); }

void GameBattleData::LookAtUnit(int32_t unit) { kb::look_at_unit_of_id(unit); }

// The menu is given shared ownership, so the object lives as long as someone holds it and nothing
// here has to release it.
void InstallGameBattleData() { gamemenu::SetBattleData(std::make_shared<GameBattleData>()); }
