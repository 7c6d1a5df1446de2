#pragma once
// The game menus' view of the battle side: the battle's unit queries behind
// the menus' battle data seam.

#include "gamemenu/BattleData.h"

/// The battle's unit queries as the game menus ask them.
class GameBattleData : public gamemenu::BattleData {
 public:
  std::string UnitName(int32_t unit) override;
  int32_t UnitLevel(int32_t unit) override;
  std::string UnitDefaultName(int32_t kind) override;
  std::optional<gamemenu::NameEntry> FindNameEntry(int32_t id) override;
  int32_t CompanionCount() override;
  int32_t CompanionLimit() override;
  std::vector<int32_t> CollectUnitIds(uint32_t filter) override;
  gamemenu::UnitMenuInfo MenuInfo(int32_t unit) override;
  gamemenu::UnitMenuInfo MenuInfoOrMake(int32_t unit) override;
  gamemenu::UnitDetail Detail(int32_t unit) override;
  std::vector<int32_t> SkillIds(int32_t unit) override;
  std::vector<int32_t> SummonedUnitIds(int32_t unit) override;
  int32_t SkillCost(int32_t skill, int32_t unit) override;
  int32_t TalismanCost(int32_t skill) override;
  std::pair<int32_t, int32_t> SkillRangeAndArea(int32_t skill) override;
  int32_t SkillElement(int32_t skill) override;
  std::string SkillAnnotation(int32_t skill, int32_t unit) override;
  gamemenu::UnitModel Model(int32_t unit) override;
  int32_t LookVariant(int32_t kind, int32_t look) override;
  int32_t BattleItemIndex(int32_t item) override;
  bool AbilityInheritable(int32_t ability) override;
  bool EquipmentGrantsInheritance(int32_t unit) override;
  std::pair<int32_t, int32_t> SummonCostAndUpkeep(int32_t unit, int32_t level) override;
  int32_t SummonLevelSetting(int32_t unit) override;
  bool SetSummonLevel(int32_t unit, int32_t level) override;
  int32_t SummonLevelCount() override;
  void LookAtUnit(int32_t unit) override;
};

/// Installs the battle's unit queries into the game menus.
void InstallGameBattleData();
