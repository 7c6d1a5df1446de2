#pragma once
// What the game menus ask of the battle side: units, their records, skills,
// items and the companion limits. The battle floor sits below the menus but
// its unit queries for them come later; until start-up installs them every
// query answers "no unit, no record".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gamemenu {

/// Info flags of a unit's menu record.
namespace unit_info_flag {
inline constexpr uint32_t kPartyMember = 0x40;
inline constexpr uint32_t kGpBonus = 0x100;
inline constexpr uint32_t kFlying = 0x10000000;
inline constexpr uint32_t kTransformed = 0x40000000;
}  // namespace unit_info_flag

/// A unit's menu info record (CP932 name).
struct UnitMenuInfo {
  bool found = false;
  int32_t kind = 0;
  uint32_t flags = 0;
  int32_t look = 0;
  int32_t cocoon = -1;  ///< negative: not in a cocoon
  int32_t fatigue = 0;
  int32_t level = 0;
  std::string name;
};

/// A unit's detail record (CP932 name); unitId 0 when the unit is absent.
struct UnitDetail {
  int32_t unitId = 0;
  int32_t kind = 0;
  uint32_t flags = 0;
  int32_t element = 0;  ///< 0 none, 1 water, 2 wood, 3 earth
  int32_t effectiveElement = 0;
  int32_t equipment = 0;
  int32_t cocoon = -1;
  int32_t fatigue = 0;
  int32_t rank = 0;  ///< 0-10
  int32_t level = 0;
  std::string name;
  int32_t summoner = 0;
  int32_t experience = 0, experienceNeeded = 0;
  int32_t gpBonus = 0;
  std::vector<int32_t> abilities;  ///< ability numbers
  int32_t life = 0, maxLife = 0, effectiveMaxLife = 0;
  int32_t spirit = 0, maxSpirit = 0, effectiveMaxSpirit = 0;
  int32_t attack = 0, effectiveAttack = 0;
  int32_t mind = 0, effectiveMind = 0;
  int32_t landMove = 0, effectiveLandMove = 0;
  int32_t waterMove = 0, effectiveWaterMove = 0;
  int32_t jump = 0, effectiveJump = 0;
  int32_t ability = 0;
  int32_t upkeep = 0;
};

/// A "BtlName" entry (CP932 texts).
struct NameEntry {
  std::string name;
  std::string description;
};

/// A unit's model for the preview sprite.
struct UnitModel {
  std::string name;
  float size = 0;
};

/// The battle side as the game menus see it; every answer here is the "nothing known" one.
class BattleData {
 public:
  virtual ~BattleData() = default;
  /// The unit's name (running battle first, else the record); "" for an unknown unit.
  virtual std::string UnitName(int32_t /*unit*/) { return ""; }
  /// The level of the unit's data; 0 without data.
  virtual int32_t UnitLevel(int32_t /*unit*/) { return 0; }
  /// The default name of a unit kind; "" for a kind it does not know.
  virtual std::string UnitDefaultName(int32_t /*kind*/) { return ""; }
  /// The "BtlName" entry of an id.
  virtual std::optional<NameEntry> FindNameEntry(int32_t /*id*/) { return std::nullopt; }
  /// The companions held in the battle record, and how many it may hold.
  virtual int32_t CompanionCount() { return 0; }
  virtual int32_t CompanionLimit() { return 999; }
  /// The unit ids of the running battle and the record, filtered by the filter bits, in the record's order.
  virtual std::vector<int32_t> CollectUnitIds(uint32_t /*filter*/) { return {}; }
  /// The unit's menu info record (found false without one); the second form makes it when missing.
  virtual UnitMenuInfo MenuInfo(int32_t /*unit*/) { return {}; }
  virtual UnitMenuInfo MenuInfoOrMake(int32_t /*unit*/) { return {}; }
  /// The unit's detail record.
  virtual UnitDetail Detail(int32_t /*unit*/) { return {}; }
  virtual std::vector<int32_t> SkillIds(int32_t /*unit*/) { return {}; }
  virtual std::vector<int32_t> SummonedUnitIds(int32_t /*unit*/) { return {}; }
  /// Negative when the skill is not usable.
  virtual int32_t SkillCost(int32_t /*skill*/, int32_t /*unit*/) { return -1; }
  virtual int32_t TalismanCost(int32_t /*skill*/) { return -1; }
  /// Range, then area.
  virtual std::pair<int32_t, int32_t> SkillRangeAndArea(int32_t /*skill*/) { return {0, 0}; }
  /// The element of the skill's "btlSkill" record; 0 without one.
  virtual int32_t SkillElement(int32_t /*skill*/) { return 0; }
  virtual std::string SkillAnnotation(int32_t /*skill*/, int32_t /*unit*/) { return ""; }
  virtual UnitModel Model(int32_t /*unit*/) { return {}; }
  /// Negative when the kind has no such look.
  virtual int32_t LookVariant(int32_t /*kind*/, int32_t /*look*/) { return -1; }
  /// The item's position in the battle item table's load order; -1 when it has none.
  virtual int32_t BattleItemIndex(int32_t /*item*/) { return -1; }
  virtual bool AbilityInheritable(int32_t /*ability*/) { return false; }
  virtual bool EquipmentGrantsInheritance(int32_t /*unit*/) { return false; }
  /// Cost, then upkeep.
  virtual std::pair<int32_t, int32_t> SummonCostAndUpkeep(int32_t /*unit*/, int32_t /*level*/) { return {0, 0}; }
  virtual int32_t SummonLevelSetting(int32_t /*unit*/) { return 0; }
  virtual bool SetSummonLevel(int32_t /*unit*/, int32_t /*level*/) { return false; }
  virtual int32_t SummonLevelCount() { return 1; }
  virtual void LookAtUnit(int32_t /*unit*/) {}
  virtual int32_t GpThreshold() { return 20; }
};

/// The installed battle data (never null).
BattleData& GetBattleData();
/// Installs the battle side's answers; null puts the defaults back.
void SetBattleData(std::shared_ptr<BattleData> data);

}  // namespace gamemenu
