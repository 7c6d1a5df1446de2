// The sample's battle tables as the program reads them: from the sample
// pack the build makes, mounted as start-up mounts packs, through the
// table providers start-up installs.

#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <sstream>

#include "battle/system/battle_record.h"
#include "battle/system/data_tables.h"
#include "battle/system/difficulty.h"
#include "battle/system/experience.h"
#include "battle/system/game_data.h"
#include "battle/system/helpers.h"
#include "battle/system/tables.h"
#include "battle/system/tunables.h"
#include "battle/system/unit.h"
#include "battle/system/unit_body.h"
#include "battle/system/unit_factory.h"
#include "script/ScriptRunner.h"
#include "foundation/Random.h"
#include "foundation/FileKind.h"
#include "foundation/PackArchive.h"
#include "platform/win32/CodePage.h"
#include "tests/battle/system/RecordingBody.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace kb = kestrin::battle;
namespace fs = std::filesystem;

class SampleTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    testkit::ResetLog();
    fs::copy_file(testkit::SamplePak(), testkit::ProgramFolder() / "sample.pak");
    MountPacks(GetFilePath(file_kind::kRoot, "*.pak"));
    // Start-up waits for the mounts before the scripts run.
    while (!AllPacksMounted()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    testkit::ResetLog();
    kb::reset_difficulty_online();
  }
  void TearDown() override {
    kb::set_tables(nullptr);
    ClearPacks();
  }
};

TEST_F(SampleTablesTest, ReadThroughThePack) {
  ASSERT_FALSE(fs::exists(testkit::ProgramFolder() / "data")) << "nothing loose: all from the pack";
  kb::install_data_tables();

  // Tunables: all 125, the separators NaN.
  EXPECT_EQ(kb::btl_config(0, -1.0f), 10.0f);
  EXPECT_EQ(kb::btl_config(84, -1.0f), 1.5f);
  EXPECT_TRUE(std::isnan(kb::btl_config(124, 0.0f)));
  EXPECT_FALSE(kb::btl_config_entry(125));

  // Texts the battle names.
  EXPECT_EQ(kb::btl_text(2, "???"), win32::Utf8ToAnsi("？？？"));
  EXPECT_EQ(kb::btl_text_digits(105).first, win32::Utf8ToAnsi("１０５"));
  EXPECT_EQ(kb::btl_text_format(107, {win32::Utf8ToAnsi("リア")}), win32::Utf8ToAnsi("リアたちの勝利！"));
  EXPECT_EQ(kb::btl_text_format(138, {win32::Utf8ToAnsi("ほのお")}), win32::Utf8ToAnsi("ほのおを覚えた！"));
  EXPECT_TRUE(kb::btl_text_format(122, {"a", "b"}));
  EXPECT_FALSE(kb::btl_text_entry(214));

  // Names.
  ASSERT_TRUE(kb::btl_name_entry(2010));
  EXPECT_EQ(kb::btl_name_entry(2010)->texts[0], win32::Utf8ToAnsi("見習い剣士"));
  EXPECT_EQ(kb::name_text(7), win32::Utf8ToAnsi("ほのお"));

  // Experience: 10 to level 2, 15 more to level 3; the totals add up.
  EXPECT_EQ(kb::experience_of_level(1), (kb::level_experience_t{10, 0}));
  EXPECT_EQ(kb::experience_of_level(2), (kb::level_experience_t{15, 10}));
  EXPECT_GT(kb::experience_of_level(50).total, kb::experience_of_level(49).total);

  // Difficulties: the hardest is for logged-in players only.
  EXPECT_EQ(kb::difficulty_names().size(), 3u);
  EXPECT_EQ(kb::difficulty_names().at(0), win32::Utf8ToAnsi("ふつう"));
  ASSERT_NE(kb::find_difficulty_record(1), nullptr);
  EXPECT_EQ(kb::find_difficulty_record(1)->value(), 0);

  // Pictures: the caption plate on the HUD sheet, which the pack holds.
  const kb::image_record_t* plate = kb::find_image_record(2);
  ASSERT_NE(plate, nullptr);
  EXPECT_EQ(plate->texture, "battle\\hud");
  EXPECT_TRUE(std::isnan(plate->anchor[0])) << "centred on its band";
  EXPECT_FLOAT_EQ(plate->rectangle[2], 256.0f);
  EXPECT_EQ(FindFile(GetFilePath(file_kind::kBitmap, plate->texture.c_str())), 1);
  EXPECT_NE(kb::find_image_record(3), nullptr);
  EXPECT_EQ(kb::find_image_record(4), nullptr);

  // The sample's tables are sound: nothing warned, nothing missing.
  EXPECT_EQ(testkit::LogText(), "");
}

TEST_F(SampleTablesTest, ThePartyOfTheSampleThroughTheGameData) {
  kb::install_data_tables();
  kb::race_table().reset("btlRace");
  kb::unit_table().reset("btlUnit");
  kestrin::reset_battle_record();
  // The apprentice, the mage, the lancer and the monk are the party, with the water and earth spirits as
  // its monster companions (listed after them, by ids of the record's own); the slime, the bat, the
  // sprout and the summoner are monsters of the tables only.
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_UnitCount, 0, 0, 0).to_int(), 6);
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_UnitCount, 1, 0, 0).to_int(), 4) << "the party without monsters";
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_EnumUnit, 4, 0, 0).to_int(), 0x10010000);
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_EnumUnit, 0, 0, 0).to_int(), 1) << "the race number as id";
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_EnumUnit, 1, 0, 0).to_int(), 3);
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_EnumUnit, 2, 0, 0).to_int(), 8);
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_EnumUnit, 3, 0, 0).to_int(), 10);
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_UnitInfo, 1, kestrin::UINF_Name, 0).to_text(),
            win32::Utf8ToAnsi("見習い剣士"));
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_UnitInfo, 1, kestrin::UINF_Level, 0).to_int(), 1);
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_UnitInfo, 1, kestrin::UINF_Param, 4).to_int(), 4) << "ground move";
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_RaceInfo, 2, kestrin::RINF_Specter, 0).to_int(), 1);
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_RaceInfo, 2, kestrin::RINF_Name, 0).to_text(),
            win32::Utf8ToAnsi("スライム"));
  // Experience raises the level by the sample's curve: 10 to level 2, 15 more to level 3.
  EXPECT_EQ(kestrin::set_mk_data(kestrin::MKD_UnitInfo, kestrin::mk_value_t::of_int(25), 1, kestrin::UINF_Exp, 0, 0),
            1);
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_UnitInfo, 1, kestrin::UINF_Level, 0).to_int(), 3);
  EXPECT_EQ(kestrin::set_mk_data(kestrin::MKD_UnitInfo, kestrin::mk_value_t::of_int(1), 1, kestrin::UINF_Form, 0, 0),
            1);
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_UnitInfo, 1, kestrin::UINF_Form, 0).to_int(), 1);
  EXPECT_EQ(kestrin::get_mk_data(kestrin::MKD_LevelLimit, 0, 0, 0).to_int(), 50);
  EXPECT_EQ(testkit::LogText(), "");
  kestrin::reset_battle_record();
  kb::race_table().reset("btlRace");
  kb::unit_table().reset("btlUnit");
}

// A computer unit that carries one piece of equipment.
class sample_equipped_unit_t : public kb::npc_unit_t {
 public:
  int32_t equipment() const override { return equipped; }
  int32_t equipped = 0;
};

TEST_F(SampleTablesTest, UnitsHoldTheSampleAbilities) {
  kb::install_data_tables();
  kb::ratio_table().reset("btlRatio");
  kb::equip_table().reset("btlEquip");
  const Random saved = GlobalRandom();
  GlobalRandom() = Random{3, 1, 4, 1};

  // The trait set is a group of the two census abilities.
  std::vector<int32_t> ids;
  for (const kb::ability_record_t& r : kb::get_id_list(100)) ids.push_back(r.id());
  EXPECT_EQ(ids, (std::vector<int32_t>{976, 977}));

  kb::battle_state_t battle;
  battle.player_turn = 5;
  battle.computer_turn = 3;
  auto unit = [&](int32_t group) {
    auto u = std::make_shared<sample_equipped_unit_t>();
    u->set_group(group);
    u->set_system(&battle);
    u->raceinf.emplace();
    u->raceinf->bytes[24] = 0;  // life 0 before abilities: at least 1
    u->attach();
    u->life = 1.0f;
    return u;
  };

  // The poison lasts 2 to 4 player turns; a halving computer unit gets the halved range halved again.
  auto player = unit(0);
  player->conditions.add(kb::source_action, kb::get_id_list(1));
  const uint32_t until = player->find_condition(1)->instances.begin()->until;
  EXPECT_GE(until, 7u);
  EXPECT_LE(until, 9u);
  auto halving = unit(2);
  halving->conditions.halve = true;
  halving->conditions.add(kb::source_action, kb::get_id_list(1));
  halving->conditions.add(kb::source_action, kb::get_id_list(1));
  ASSERT_EQ(halving->find_condition(1)->instances.size(), 1u) << "the poison replaces itself";
  const uint32_t halved = halving->find_condition(1)->instances.begin()->until;
  EXPECT_GE(halved, 4u);
  EXPECT_LE(halved, 5u);

  // Ability 4 holds moving and the first commands back.
  player->conditions.add(kb::source_action, kb::get_id_list(4));
  EXPECT_EQ(player->command_flags(false, false), (kb::command_flags_t{false, false, false, false, true, true, true}));

  // Equipment 2 adds five to life; equipment 1 a revival chance of a quarter, which asks the
  // equipment slot when it triggers.
  auto equipped = unit(2);
  equipped->equipped = 2;
  equipped->apply_equipment();
  EXPECT_EQ(equipped->max_life, 6.0f);
  EXPECT_EQ(equipped->life, 6.0f);
  equipped->equipped = 1;
  equipped->apply_equipment();
  EXPECT_FALSE(equipped->has_condition(320));
  EXPECT_TRUE(equipped->has_condition(310));
  equipped->life = 0.0f;
  Random expected = GlobalRandom();
  const bool triggered = static_cast<float>(expected.Next() >> 8) * (1.0f / 16777216.0f) < 0.25f;
  EXPECT_EQ(equipped->apply_instant_alive(), triggered ? 1 : 0);
  EXPECT_EQ(GlobalRandom().w, expected.w) << "one draw";

  // The census abilities of the trait set count.
  equipped->life = 2.0f;
  player->conditions.add(kb::source_innate, kb::get_id_list(100));
  battle.units = {player, halving, equipped};
  EXPECT_EQ(kb::census_t::take(battle.units, battle.side_scheme),
            (kb::census_t{{1, 1, 0}, {0, 0, 0}, {2, 0, 0}}));

  GlobalRandom() = saved;
  kb::ratio_table().reset("btlRatio");
  kb::equip_table().reset("btlEquip");
  EXPECT_EQ(testkit::LogText(), "");
}

}  // namespace

namespace {

TEST_F(SampleTablesTest, TheSlimeTakesTheFieldWithItsIndividualValues) {
  kb::install_data_tables();
  ASSERT_TRUE(CreateScriptHost());
  std::ifstream in("sample/script/_global.scb", std::ios::binary);
  const std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(chunk.empty());
  ASSERT_TRUE(GetScriptRunner()->host.RunBuffer(chunk.data(), chunk.size(), "script\\_global.scb"));
  kb::battle_state_t battle;
  kb::unit_params_t p;
  p.battle = &battle;
  p.group = 2;
  p.race = 2;
  const kestrin::raceinf_t* race = kb::find_raceinf(2, 0, 1);
  ASSERT_NE(race, nullptr);
  p.raceinf = *race;
  ASSERT_NE(kb::find_unitinf(2, 0).first, nullptr);
  p.unitinf = *kb::find_unitinf(2, 0).first;
  p.command_id = 40;
  p.command_level = 2;
  battle_test::recording_body_services().requests.clear();
  testkit::ResetLog();
  auto slime = kb::make_npc_unit(p);
  for (float v : slime->individual()) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LT(v, 1.0f);
  }
  EXPECT_NE(slime->individual(), (std::array<float, 4>{}));
  EXPECT_EQ(slime->id, 40);
  EXPECT_GE(slime->life, 1.0f);
  ASSERT_TRUE(slime->body);
  EXPECT_EQ(slime->body->inverse_scale, 1.0f);
  const auto& requests = battle_test::recording_body_services().requests;
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().kind, battle_test::body_request_t::kind_t::body);
  EXPECT_EQ(requests.front().skin.path, "unit\\ch002");
  EXPECT_EQ(testkit::LogText(), "");
  ReleaseScriptRunner();
}

TEST_F(SampleTablesTest, FourRacesTakeTheFieldWithTheirLooksAndSkills) {
  kb::install_data_tables();
  kb::race_table().reset("btlRace");
  kb::unit_table().reset("btlUnit");
  kb::battle_state_t battle;
  const struct {
    int32_t race;
    const char* look;
    std::vector<int32_t> skills;  // those it can use at level 5
    float elevation;
  } cases[] = {
      {1, "unit\\ch001", {1, 7, 23, 30}, 0.0f},
      {2, "unit\\ch002", {1, 8, 23}, 0.0f},
      {3, "unit\\ch003", {1, 7, 8, 31, 35}, 0.0f},
      {4, "unit\\ch004", {1, 35}, 1.0f},
  };
  for (const auto& c : cases) {
    kb::unit_params_t p;
    p.battle = &battle;
    p.group = 2;
    p.race = c.race;
    ASSERT_NE(kb::find_raceinf(c.race, 0, 1), nullptr) << c.race;
    p.raceinf = *kb::find_raceinf(c.race, 0, 1);
    ASSERT_NE(kb::find_unitinf(c.race, 0).first, nullptr) << c.race;
    p.unitinf = *kb::find_unitinf(c.race, 0).first;
    p.command_flags = 1u << 17;  // no script values
    p.command_level = 5;
    battle_test::recording_body_services().requests.clear();
    auto unit = kb::make_npc_unit(p);
    EXPECT_EQ(battle_test::recording_body_services().requests.front().skin.path, c.look);
    EXPECT_TRUE(FindFile(GetFilePath(file_kind::kSprite, c.look))) << c.look << " is a sprite look of the pack";
    std::vector<int32_t> usable;
    for (const kb::action_entry_t& a : unit->usable_actions()) usable.push_back(a.skill->id);
    EXPECT_EQ(usable, c.skills) << c.race;
    EXPECT_EQ(unit->body->elevation, c.elevation) << c.race;
    EXPECT_FALSE(unit->name().empty()) << c.race;
  }
  EXPECT_EQ(testkit::LogText(), "");
  kb::race_table().reset("btlRace");
  kb::unit_table().reset("btlUnit");
}

}  // namespace
