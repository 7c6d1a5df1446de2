// The sample's first stage as the story loads it: the battle made by the
// story's entry on the program's wiring, its map loaded by the real field
// scene from the sample pack, the party and the monsters on their cells, the
// hot spot made, the end rule set, and nothing logged as an error.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/Process.h"
#include "battle/system/battle_record.h"
#include "battle/system/battle_start.h"
#include "battle/system/collision.h"
#include "battle/system/data_tables.h"
#include "battle/system/judgement.h"
#include "battle/system/map_table.h"
#include "battle/system/posting.h"
#include "battle/system/script_entry.h"
#include "battle/system/spot.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "battle/system/unitinf.h"
#include "effect/Effect.h"
#include "foundation/FileKind.h"
#include "foundation/PackArchive.h"
#include "game/GameStartup.h"
#include "script/ScriptRunner.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace kb = kestrin::battle;
namespace fs = std::filesystem;
using kestrin::field::grid_2;

class SampleStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    fs::copy_file(VELMO_SAMPLE_PAK, testkit::ProgramFolder() / "sample.pak");
    MountPacks(GetFilePath(file_kind::kRoot, "*.pak"));
    while (!AllPacksMounted()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    InstallGameServices();
    // The story's script state with the sample's shared functions: the monsters take their
    // individual values from it.
    ReleaseScriptRunner();
    ASSERT_TRUE(CreateScriptHost());
    // Every table read afresh from the pack, as in a new run.
    kb::set_tables(&tables_);
    kb::race_table().reset("btlRace");
    kb::unit_table().reset("btlUnit");
    kb::reset_btl_map_table();
    kestrin::reset_battle_record();
    testkit::ResetLog();
  }
  void TearDown() override {
    kestrin::terminate_battle();
    ReleaseScriptRunner();
    CEffect::DeleteAll();
    kestrin::reset_battle_record();
    kb::set_tables(nullptr);
    kb::race_table().reset("btlRace");
    kb::unit_table().reset("btlUnit");
    kb::reset_btl_map_table();
    DestroyD3DApplication();
    ClearPacks();
  }

  kb::data_tables_t tables_;
};

TEST_F(SampleStageTest, TheFirstStageLoadsOnTheSampleField) {
  ASSERT_TRUE(kb::create_battle_guarded("battle"));
  kb::system_t* battle = kb::find_battle_process();
  ASSERT_NE(battle, nullptr);
  battle->player_turns = 0;
  ASSERT_TRUE(kb::load_battle_stage(1, false)) << testkit::LogText();

  // The grid lies over the walk mesh: 16 x 16 cells of 5 from (-40, -40); the boxes and the water,
  // which the walk mesh leaves out, are closed.
  const kestrin::field::battle_grid_t& grid = kestrin::field::battle_grid();
  EXPECT_EQ(grid.width, 16);
  EXPECT_EQ(grid.height, 16);
  EXPECT_EQ(grid.origin[0], -40.0f);
  EXPECT_EQ(grid.origin[2], -40.0f);
  ASSERT_TRUE(battle->collision);
  kb::collision_t& cells = *battle->collision;
  EXPECT_EQ(cells.cell_kind({0, 0}), kb::cell_kind::ground);
  EXPECT_EQ(cells.cell_kind({5, 7}), kb::cell_kind::closed) << "under the near box";
  EXPECT_EQ(cells.cell_kind({11, 4}), kb::cell_kind::closed) << "under the far box";
  EXPECT_EQ(cells.cell_kind({10, 10}), kb::cell_kind::closed) << "the water has no ground";
  EXPECT_TRUE(battle->field().map) << "the field scene drew the sample map in";
  EXPECT_EQ(battle->map_level, 1);
  EXPECT_TRUE(battle->render_camera);

  // The party's two members and the three monsters, each on the cell its command names.
  std::map<int32_t, std::vector<grid_2>> by_race;
  int party = 0, monsters = 0;
  for (const auto& unit : battle->units) {
    ASSERT_TRUE(unit);
    by_race[unit->race].push_back(unit->cell);
    if (dynamic_cast<kb::pc_unit_t*>(unit.get())) ++party;
    if (dynamic_cast<kb::npc_unit_t*>(unit.get())) ++monsters;
    EXPECT_EQ(kb::unit_of(cells.unit_at(unit->cell).get()), unit) << "the grid links the unit's cell";
  }
  EXPECT_EQ(party, 2);
  EXPECT_EQ(monsters, 3);
  EXPECT_EQ(by_race[1], (std::vector<grid_2>{{2, 13}}));
  EXPECT_EQ(by_race[3], (std::vector<grid_2>{{3, 14}}));
  EXPECT_EQ(by_race[2], (std::vector<grid_2>{{10, 2}, {13, 3}}));
  EXPECT_EQ(by_race[4], (std::vector<grid_2>{{12, 1}}));

  // One hot spot, held by nobody yet.
  std::vector<kb::hot_spot_t*> hot;
  for (const auto& [id, spot] : battle->spots)
    if (auto* h = dynamic_cast<kb::hot_spot_t*>(spot.get())) hot.push_back(h);
  ASSERT_EQ(hot.size(), 1u);
  EXPECT_EQ(hot[0]->group, -1);
  EXPECT_EQ(hot[0]->cells, (std::vector<grid_2>{{7, 2}}));

  // Won at the third player turn.
  EXPECT_EQ(battle->at_end.code, 101);
  EXPECT_EQ(battle->at_end.conditions_a, (std::vector<int32_t>{0x01000000}));
  EXPECT_EQ(battle->at_end.turns, 3);

  // The entrances the units will play are in the sample's effects.
  EXPECT_TRUE(tables_.effect_record(100, 0));
  EXPECT_TRUE(tables_.effect_record(101, 0));

  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
  EXPECT_EQ(testkit::LogText().find("warning:"), std::string::npos) << testkit::LogText();
}

TEST_F(SampleStageTest, TheCrowdedStagePlacesEveryMonster) {
  ASSERT_TRUE(kb::create_battle_guarded("battle"));
  ASSERT_TRUE(kb::load_battle_stage(2, false)) << testkit::LogText();
  kb::system_t* battle = kb::find_battle_process();
  ASSERT_NE(battle, nullptr);
  int monsters = 0;
  for (const auto& unit : battle->units)
    if (dynamic_cast<kb::npc_unit_t*>(unit.get())) ++monsters;
  EXPECT_EQ(monsters, 18);
  EXPECT_EQ(battle->units.size(), 20u);
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

TEST_F(SampleStageTest, TheFirstStageIsShownAndRunWithTheCameraOnTheFirstPartyMember) {
  ASSERT_TRUE(kb::create_battle_guarded("battle"));
  kb::system_t* battle = kb::find_battle_process();
  ASSERT_NE(battle, nullptr);
  ASSERT_TRUE(kb::load_battle_stage(1, false)) << testkit::LogText();
  ASSERT_TRUE(kb::show_battle()) << testkit::LogText();
  ASSERT_TRUE(kb::run_battle()) << testkit::LogText();
  EXPECT_EQ(battle->state, kb::battle_states::playing);

  std::shared_ptr<kb::unit_t> first_player;
  for (const auto& u : battle->units)
    if (!first_player && dynamic_cast<kb::pc_unit_t*>(u.get())) first_player = u;
  ASSERT_TRUE(first_player);
  ASSERT_TRUE(first_player->puppet());
  const kb::vec3_t half = first_player->puppet()->point_at_height(0.5f);
  EXPECT_EQ(battle->camera().target().target, D3DXVECTOR3(half.x, half.y, half.z));
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

TEST_F(SampleStageTest, TheFirstStageIsWonAtItsThirdPlayerTurn) {
  ASSERT_TRUE(kb::create_battle_guarded("battle"));
  kb::system_t* battle = kb::find_battle_process();
  ASSERT_NE(battle, nullptr);
  battle->player_turns = 0;
  ASSERT_TRUE(kb::load_battle_stage(1, false)) << testkit::LogText();

  // The load settled the placed units once: two of the party, three monsters, all standing.
  int living = 0;
  for (const auto& [group, count] : battle->living_tally) living += count;
  EXPECT_EQ(living, 5);
  EXPECT_EQ(battle->living_tally[0], 2);

  // The end rule [101, [0x01000000], [], 3]: nothing decided before the third player turn.
  EXPECT_EQ(battle->judge_result(true), kb::judge_undecided);
  battle->player_turns = 2;
  EXPECT_EQ(battle->judge_result(true), kb::judge_undecided);

  // At the third, the end of an action decides it from the battle's frame.
  battle->player_turns = 3;
  auto root = std::make_shared<kb::phase_t>(kb::phase_args_t{&battle->phases, 1});
  battle->phases.current = root;
  ASSERT_TRUE(kb::push_finalize(*root, battle->units.front(), false));
  battle->update(0.1);
  EXPECT_EQ(battle->result_value, kestrin::BTLRESULT_Win);
  EXPECT_TRUE(battle->result.ended);
  auto end = std::dynamic_pointer_cast<kb::gameend_phase_t>(battle->phases.pending);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->wait, 1.0);
  EXPECT_TRUE(root->children.empty()) << "the finalize phase ended";
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

}  // namespace
