// The game menus' unit queries while the sample's first stage runs: the
// running battle's units are listed and found beside the battle record's,
// the filter bits tell the field's units from the record's, and the status
// screen the story opens in a battle pages through the player's side.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "battle/system/battle_record.h"
#include "battle/system/menu_queries.h"
#include "battle/system/system.h"
#include "battle/system/unit.h"
#include "gamemenu/BattleData.h"
#include "gamemenu/GameMenu.h"
#include "gamemenu/StatusMenu.h"
#include "gamemenu/UnitList.h"
#include "script/ScriptVars.h"
#include "tests/game/SampleStageFixture.h"

namespace {

namespace kb = kestrin::battle;
namespace mask = kestrin::battle::unit_list_mask;
using BattleMenuUnitsTest = sample_stage::SampleStageFixture;

std::set<int32_t> AsSet(const std::vector<int32_t>& ids) { return {ids.begin(), ids.end()}; }

// The ids of the battle's units that pass a test.
template <class Pass>
std::set<int32_t> FieldIds(kb::system_t& battle, Pass pass) {
  std::set<int32_t> ids;
  for (const auto& u : battle.units)
    if (u && pass(*u)) ids.insert(u->id);
  return ids;
}

bool IsComputer(const kb::unit_t& u) { return dynamic_cast<const kb::npc_unit_t*>(&u) != nullptr; }

// The record's companions: its unit data whose record is a monster's.
std::set<int32_t> RecordMonsters() {
  std::set<int32_t> ids;
  for (const auto& [id, data] : kestrin::battle_record()->units)
    if (data && (kestrin::unit_fields::flags(data->unitinf) & kestrin::unit_fields::monster_flag)) ids.insert(id);
  return ids;
}

TEST_F(BattleMenuUnitsTest, TheListHoldsTheFieldsUnitsAndTheRecordsOthersEachOnce) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  const std::set<int32_t> players = FieldIds(*battle, [](const kb::unit_t& u) { return !IsComputer(u); });
  const std::set<int32_t> computers = FieldIds(*battle, IsComputer);
  const std::set<int32_t> companions = RecordMonsters();
  ASSERT_EQ(players.size(), 3u) << "the apprentice, the mage and the lancer";
  ASSERT_FALSE(computers.empty());
  ASSERT_EQ(companions.size(), 2u) << "the water and earth spirits are the record's companions";

  // Every unit once: a party member on the field is not listed again for its unit data.
  const std::vector<int32_t> all = kb::unit_list(0);
  EXPECT_EQ(AsSet(all).size(), all.size());
  std::set<int32_t> expected = players;
  expected.insert(computers.begin(), computers.end());
  expected.insert(companions.begin(), companions.end());
  expected.insert(10);  // the monk, who is not in this stage
  EXPECT_EQ(AsSet(all), expected);

  struct Case {
    const char* what;
    uint32_t filter;
    std::set<int32_t> ids;
  };
  std::set<int32_t> off_field = companions;
  off_field.insert(10);
  const Case cases[] = {
      {"the status screen's: the player's side on the field", mask::drop_computer | mask::only_on_field, players},
      {"only the field's computer side", mask::only_computer, computers},
      {"the field dropped", mask::drop_on_field, off_field},
      {"the record's monsters, not on the field", mask::drop_on_field | mask::only_specters, companions},
      {"the party's screens: no computer unit, monsters only", mask::drop_computer | mask::only_specters, companions},
  };
  for (const Case& c : cases) EXPECT_EQ(AsSet(kb::unit_list(c.filter)), c.ids) << c.what;
}

TEST_F(BattleMenuUnitsTest, AUnitOnTheFieldIsShownWithItsOwnFigures) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  const std::shared_ptr<kb::unit_t> lancer = sample_stage::UnitOfRace(*battle, 8);
  const std::shared_ptr<kb::unit_t> slime = sample_stage::UnitOfRace(*battle, 2);
  ASSERT_TRUE(lancer && slime);
  lancer->life = 7.0f;
  lancer->ground_move = 2;

  gamemenu::BattleData& data = gamemenu::GetBattleData();
  const gamemenu::UnitDetail d = data.Detail(lancer->id);
  EXPECT_EQ(d.unitId, lancer->id);
  EXPECT_EQ(d.kind, 8);
  EXPECT_EQ(d.life, 7);
  EXPECT_EQ(d.maxLife, static_cast<int32_t>(lancer->max_life));
  EXPECT_EQ(d.effectiveLandMove, 2);
  EXPECT_EQ(d.level, lancer->level);
  EXPECT_EQ(data.UnitName(lancer->id), lancer->unit_data()->name);
  // Its skills are its actions on the field.
  EXPECT_EQ(data.SkillIds(lancer->id).size(), lancer->actions.size());
  // A computer unit is found too, by its own name.
  const gamemenu::UnitMenuInfo info = data.MenuInfo(slime->id);
  EXPECT_TRUE(info.found);
  EXPECT_EQ(info.kind, 2);
  EXPECT_EQ(info.name, slime->name());
  // An id nobody has is found nowhere.
  EXPECT_FALSE(data.MenuInfo(0x7fffffff).found);
}

TEST_F(BattleMenuUnitsTest, TheStatusScreenInABattlePagesThroughThePlayersSide) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  const std::shared_ptr<kb::unit_t> lancer = sample_stage::UnitOfRace(*battle, 8);
  ASSERT_TRUE(lancer);
  ASSERT_TRUE(gamemenu::OpenStatusFromScript(lancer->id));
  const std::vector<int32_t> listed = gamemenu::ListedUnits();
  EXPECT_EQ(AsSet(listed), FieldIds(*battle, [](const kb::unit_t& u) { return !IsComputer(u); }));
  EXPECT_EQ(gamemenu::CurrentListedUnit(), lancer->id);
  // Paging goes round the three and back.
  std::set<int32_t> seen{gamemenu::CurrentListedUnit()};
  for (size_t i = 0; i < listed.size(); ++i) seen.insert(gamemenu::NextListedUnit());
  EXPECT_EQ(seen, AsSet(listed));
  EXPECT_EQ(gamemenu::CurrentListedUnit(), lancer->id);
  gamemenu::CloseAllGameMenus();
}

}  // namespace
