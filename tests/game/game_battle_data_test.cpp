// The game menus' party screens on the battle's unit queries as start-up
// installs them, over the sample's tables read from the sample pack: the
// status screen shows the battle record's units; the shop orders its goods
// by the battle's item table and the companion announcements ask the record.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <tuple>
#include <vector>

#include "battle/system/battle_record.h"
#include "battle/system/data_tables.h"
#include "battle/system/formulas.h"
#include "battle/system/game_data.h"
#include "battle/system/unitinf.h"
#include "foundation/FileKind.h"
#include "foundation/PackArchive.h"
#include "game/GameBattleData.h"
#include "game/GameStartup.h"
#include "gamemenu/Announce.h"
#include "gamemenu/GameMenuData.h"
#include "gamemenu/GameMenuText.h"
#include "gamemenu/Shop.h"
#include "tests/gamemenu/BattleDataTestSupport.h"
#include "tests/gamemenu/ShownGameMenus.h"
#include "tests/gamemenu/StatusFixture.h"

namespace {

namespace kb = kestrin::battle;
namespace fs = std::filesystem;
using namespace gamemenu;

class GameBattleDataTest : public gamemenutest::StatusScreenTest {
 protected:
  void SetUp() override {
    StatusScreenTest::SetUp();
    fs::copy_file(testkit::SamplePak(), testkit::ProgramFolder() / "sample.pak");
    MountPacks(GetFilePath(file_kind::kRoot, "*.pak"));
    while (!AllPacksMounted()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The program's wiring replaces the fixture's battle side with the real one.
    InstallGameServices();
    kb::race_table().reset("btlRace");
    kb::unit_table().reset("btlUnit");
    kestrin::reset_battle_record();
  }
  void TearDown() override {
    kestrin::reset_battle_record();
    kb::set_formula_services(nullptr);
    kb::set_tables(nullptr);
    kb::race_table().reset("btlRace");
    kb::unit_table().reset("btlUnit");
    StatusScreenTest::TearDown();
    ClearPacks();
  }
};

TEST_F(GameBattleDataTest, StartUpInstallsTheUnitQueriesBehindTheMenus) {
  ASSERT_TRUE(BattleDataInstalled());
  BattleData& battle = GetBattleData();
  EXPECT_NE(dynamic_cast<GameBattleData*>(&battle), nullptr);
  // The apprentice, the mage, the lancer and the monk are the record's party, by their race numbers, and
  // the water and earth spirits its monster companions, by ids of the record's own; no battle runs, so
  // the script's filter (the running battle's player side) lists nobody.
  const std::vector<int32_t> spirits{0x10010000, 0x10010001};
  EXPECT_EQ(battle.CollectUnitIds(0), (std::vector<int32_t>{1, 3, 8, 10, spirits[0], spirits[1]}));
  EXPECT_TRUE(battle.CollectUnitIds(kStatusUnitFilter).empty());
  // The party's screens list the companions: the party, rename and summon level (0x5), and fusion and
  // farewell (0x101, 0x105), which take the listed ones (bit 2 of their records).
  for (uint32_t filter : {0x5u, 0x101u, 0x105u}) EXPECT_EQ(battle.CollectUnitIds(filter), spirits) << filter;
  EXPECT_EQ(battle.UnitName(spirits[0]), sjis("みずの精"));
  EXPECT_EQ(battle.UnitDefaultName(0), sjis("新しい妖怪"));
  EXPECT_EQ(battle.MenuInfo(spirits[1]).flags & unit_info_flag::kPartyMember, unit_info_flag::kPartyMember);
  EXPECT_EQ(battle.UnitName(1), sjis("見習い剣士"));
  EXPECT_EQ(battle.UnitLevel(3), 1);
  EXPECT_EQ(battle.UnitDefaultName(2), sjis("スライム"));
  EXPECT_EQ(battle.Model(3).name, "unit\\ch003");
  EXPECT_EQ(battle.SkillIds(3), (std::vector<int32_t>{7, 31, 35}));
  EXPECT_EQ(battle.SkillElement(7), 1);
  EXPECT_EQ(battle.SkillCost(7, 3), 0);
  EXPECT_EQ(battle.SkillCost(7, 99), -1);

  const UnitDetail d = battle.Detail(1);
  EXPECT_EQ(d.unitId, 1);
  EXPECT_EQ(d.cocoon, -1);
  EXPECT_EQ(d.life, 30);
  EXPECT_EQ(d.maxSpirit, 10);
  EXPECT_EQ(d.effectiveLandMove, 4);
  EXPECT_EQ(d.experienceNeeded, 10) << "the sample's curve: 10 to level 2";
  EXPECT_EQ(battle.Detail(99).unitId, 0);
}

TEST_F(GameBattleDataTest, TheSwordsmansUpkeepComesFromTheSampleRace) {
  // The apprentice becomes the swordsman (form 1), whose race record has the upkeep fields:
  // (2/10 + 2 x 0.5 + 1) x 2 at level 3 is 4.4.
  ASSERT_EQ(kestrin::set_mk_data(kestrin::MKD_UnitInfo, kestrin::mk_value_t::of_int(1), 1, kestrin::UINF_Form, 0, 0),
            1);
  ASSERT_EQ(kestrin::set_mk_data(kestrin::MKD_UnitInfo, kestrin::mk_value_t::of_int(3), 1, kestrin::UINF_Level, 0, 0),
            1);
  BattleData& battle = GetBattleData();
  EXPECT_EQ(battle.Detail(1).upkeep, 4);
  EXPECT_EQ(battle.SummonCostAndUpkeep(1, 1), std::make_pair(1, 2));
  EXPECT_TRUE(battle.MenuInfo(1).flags & unit_info_flag::kTransformed);
  const kestrin::raceinf_t* swordsman = kb::find_raceinf(1, 1, 3);
  ASSERT_NE(swordsman, nullptr);
  EXPECT_EQ(kb::formula_services().race_cost(*swordsman, 3), 4) << "the summary's cost line asks the same figure";
}

TEST_F(GameBattleDataTest, TheStatusScreenShowsTheRecordsUnit) {
  ASSERT_TRUE(OpenStatusFromScript(3));
  EXPECT_EQ(Header(kStatusWindow, 0), ElementGlyph(0) + sjis("見習い魔法使い"));
  struct Case {
    int32_t value;
    const char* text;
  };
  const Case cases[] = {
      {5, "体力： 24/ 24"},  {6, "霊力： 16/ 16"}, {7, "攻撃力：  5"}, {8, "精神力： 10"},
      {13, "　陸移動：4"},   {14, "　水移動：2"},   {15, "　跳躍力：1"}, {11, "召喚主：なし"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Line(kStatusWindow, c.value), sjis(c.text));
  }
  // The mage's skills usable at level 1, their elements and their costs.
  EXPECT_EQ(Lines(kReadWindow), (std::vector<std::string>{ElementGlyph(1) + PadText(sjis("ほのお"), 16) + PadNumber(0, 3),
                                                          ElementGlyph(0) + PadText(sjis("とどめ"), 16) + PadNumber(0, 3),
                                                          ElementGlyph(0) + PadText(sjis("みきり"), 16) + PadNumber(0, 3)}));
}

TEST_F(GameBattleDataTest, TheShopFollowsTheBattlesItemOrderAndTheAnnouncementsAskTheRecord) {
  Tables() = GameMenuTables{};
  ASSERT_TRUE(LoadGameMenuData());
  // The sample's items in the battle table's order, the talisman (kind 2) after the others.
  ShopItemList() = {1003, 1002, 1001};
  ASSERT_TRUE(OpenShopMenu());
  const CListMenu* trade = OpenShopTradeMenu(Window(kShopWindow), false);
  ASSERT_NE(trade, nullptr);
  EXPECT_EQ(ShopItemList(), (std::vector<int32_t>{1001, 1003, 1002}));
  // Each line names its item, whose help carries its comment.
  const std::vector<std::tuple<int32_t, const char*, const char*>> goods = {
      {1001, "どうのつるぎ", "銅をきたえた軽い剣"},
      {1003, "やくそう", "傷をすこしいやす草"},
      {1002, "ほのおのおふだ", "炎の力をこめたおふだ"}};
  ASSERT_GE(trade->items.size(), goods.size());
  for (size_t i = 0; i < goods.size(); ++i) {
    const auto& [item, name, comment] = goods[i];
    EXPECT_EQ(trade->items[i].value, item);
    EXPECT_NE(trade->items[i].text.find(sjis(name)), std::string::npos) << item;
    EXPECT_NE(ItemDescription(item).find(sjis(comment)), std::string::npos) << item;
  }
  CloseAllGameMenus();
  ShopItemList().clear();

  // No battle runs and the record holds no unit 0: there is nobody to announce, and no box opens.
  EXPECT_EQ(AnnounceNewUnit(), 0);
  EXPECT_TRUE(ShownGameMenus().empty());
  EXPECT_FALSE(services->sheetLoaded);
  // The record's units are in no cocoon.
  EXPECT_FALSE(OpenCocoonResult());
  EXPECT_TRUE(ShownGameMenus().empty());
  Tables() = GameMenuTables{};
}

}  // namespace
