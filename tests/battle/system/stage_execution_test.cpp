// Running a stage in the battle process: the stage's rules, lists and
// tunables, its spots (the escape cells shown on panel 7, tough cells each
// once), the end rule under the stage argument, the computer-control
// switches, unknown commands, and a missing stage file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Process.h"
#include "app/SettingValues.h"
#include "app/dx/D3DTexture.h"
#include "battle/system/battle_record.h"
#include "battle/system/map_table.h"
#include "battle/system/script_entry.h"
#include "battle/system/system.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/BattleDataWriter.h"
#include "tests/testkit/BtlMapWriter.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace kb = kestrin::battle;
using kestrin::field::grid_2;

// Runs each test against a real battle process. The application is started before the battle is
// created, and the battle is deleted before the application is destroyed, so the battle never
// outlives the application it runs in.
class StageExecution : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    testkit::ClearProgramFolder();
    saved_mipmap_ = g_mipMap;
    // The setting is a global, so the old value is kept for TearDown to put back.
    g_mipMap = 0;
    battle = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "s");
    // Comes after the battle is created, so lines logged during its start do not enter the exact
    // log comparisons.
    testkit::ResetLog();
  }
  void TearDown() override {
    DeleteProcess(battle);
    g_mipMap = saved_mipmap_;
    kestrin::reset_battle_record();
    DestroyD3DApplication();
  }
  /// Writes stage n and loads it into the battle.
  bool Load(int32_t n, const std::string& text, bool variant = false) {
    char name[16];
    // The file carries the stage's own number padded to four digits, so stage 3 is btlS0003, even
    // when variant is set. A test that needs a variant file writes it itself.
    std::snprintf(name, sizeof name, "btlS%04d", n);
    testkit::PutDataFile(name, testkit::TaggedFromText(text));
    return battle->load_stage(n, variant);
  }
  kb::system_t* battle = nullptr;

 private:
  int saved_mipmap_ = 1;
};

TEST_F(StageExecution, RulesListsAndTunablesTakeTheirCommands) {
  // Any value other than 1 would do. It shows whether the load puts back what it found or just a
  // fixed number.
  TextureMipLevels = 3;
  ASSERT_TRUE(Load(3,
                   "[[103], [105], [220, [4, 5]], [221, 3, 2.5], [224, 7, 0.5, 2], [225, [9]], [400, 12, 0.25],"
                   " [223, 5, 2], [222, [1]], [102], [999]]"));
  EXPECT_EQ(TextureMipLevels, 3u) << "restored after the load";
  TextureMipLevels = 1;
  EXPECT_EQ(battle->stage_number, 3);
  EXPECT_EQ(battle->retire_allowed, 1);
  EXPECT_EQ(battle->rapable, 0);
  EXPECT_EQ(battle->flaccidity, (std::set<int32_t>{4, 5}));
  EXPECT_EQ(battle->pop_add_level, 3);
  EXPECT_EQ(battle->pop_add_factor, 2.5f);
  EXPECT_EQ(battle->pup_info.id, 7);
  EXPECT_EQ(battle->pup_info.scale_b, 2.0f);
  EXPECT_EQ(battle->board.sage_set, (std::set<int32_t>{9}));
  EXPECT_EQ(battle->low_life_callbacks[12], (std::pair<float, bool>{0.25f, true}));
  EXPECT_EQ(battle->pop_ratio_base.max, 5);
  EXPECT_EQ(battle->pop_ratio.max, 5);
  EXPECT_EQ(battle->pop_ratio_difficulty, kb::none_value);
  EXPECT_TRUE(battle->stage.root.empty()) << "the top-level commands are gone";
  // An unknown command is logged with its stage and number and then passed over, and the load
  // still answers true.
  EXPECT_EQ(testkit::LogText(), "error: unknown stage command. stage:3 command:999\r\n");
}

TEST_F(StageExecution, AMissingStageFileAnswersFalseAndAllowsRetiring) {
  testkit::ResetLog();
  // With variant set, the file numbered 1008 is tried before 8, and neither exists here.
  EXPECT_FALSE(battle->load_stage(8, true));
  EXPECT_EQ(battle->retire_allowed, 1) << "the stage's own name was the second try";
  EXPECT_NE(testkit::LogText().find("stage_t::load: load error. "), std::string::npos);
  EXPECT_FALSE(kb::load_battle_stage(8, false)) << "the entry answers the reader's false";
}

TEST_F(StageExecution, TheVariantFileComesFirstAndItsRuleKeepsRetiringOff) {
  // The variant of stage 4 is the file numbered 4 + 1000. Load then writes the plain file with a
  // different command, so the results show which of the two was run.
  testkit::PutDataFile("btlS1004", testkit::TaggedFromText("[[105]]"));
  ASSERT_TRUE(Load(4, "[[103]]", true));
  EXPECT_EQ(battle->rapable, 0);
  EXPECT_EQ(battle->retire_allowed, 0);
  EXPECT_EQ(battle->stage_argument, 1);
  EXPECT_TRUE(kb::load_battle_stage(4, true));
}

TEST_F(StageExecution, TheEndRuleUnderTheStageArgument) {
  // Without the variant the rule's own conditions stand. With it they are replaced by 1, unless
  // 0x40000 (262144) is among them, and a stage without a rule gets 1 as well.
  struct Case {
    const char* stage;
    bool variant;
    std::vector<int32_t> expect;
  } cases[] = {
      {"[[101, [5], [], 3]]", false, {5}},
      {"[[101, [5], [], 3]]", true, {1}},
      {"[[101, [5, 262144], [], 3]]", true, {5, 0x40000}},
      {"[]", true, {1}},
  };
  int32_t n = 10;
  for (const Case& c : cases) {
    battle->player_turns = 2;
    // One battle serves all the cases, so the end values of the case before must be cleared.
    battle->at_end = kb::at_end_values_t{};
    char name[16];
    std::snprintf(name, sizeof name, "btlS%04d", c.variant ? n + 1000 : n);
    testkit::PutDataFile(name, testkit::TaggedFromText(c.stage));
    ASSERT_TRUE(battle->load_stage(n, c.variant)) << c.stage;
    EXPECT_EQ(battle->at_end.conditions_a, c.expect) << c.stage << " " << c.variant;
    if (std::string(c.stage) != "[]") {
      // 2 player turns plus the rule's 3.
      EXPECT_EQ(battle->at_end.turns, 5) << "player turns + the rule's";
    }
    // A new number for each case keeps a file left by an earlier case from being the one that is
    // read.
    ++n;
  }
}

TEST_F(StageExecution, ComputerControlReachesComputerUnitsOnly) {
  auto npc = std::make_shared<kb::npc_unit_t>();
  npc->id = 21;
  npc->group = 2;
  auto other = std::make_shared<kb::npc_unit_t>();
  other->id = 22;
  other->group = 2;
  auto pc = std::make_shared<kb::pc_unit_t>();
  pc->id = 1;
  pc->group = 0;
  battle->units = {pc, npc, other};
  // The mask 65535 switches off both computer units. The two 303 commands have an empty mask and
  // pick units by id instead, and 99, which names no unit, is passed over.
  ASSERT_TRUE(Load(5, "[[302, 65535, [], false], [303, 0, [22, 99], 1, true], [303, 0, [21], 2, true]]"));
  EXPECT_EQ(npc->ai_enabled, 0);
  EXPECT_EQ(other->ai_enabled, 0);
  EXPECT_EQ(other->option, 1);
  EXPECT_EQ(npc->option, 0) << "an option without bit 0 changes nothing";
  // With an empty mask only the listed id is reached, so unit 22 stays off.
  ASSERT_TRUE(Load(6, "[[302, 0, [21], true]]"));
  EXPECT_EQ(npc->ai_enabled, 1);
  EXPECT_EQ(other->ai_enabled, 0);
}

TEST_F(StageExecution, SpotCommandsMakeTheirSpots) {
  // Commands 250 and 253 make a spot for each cell listed, hence two hot and two condition spots.
  // The rectangle of 251 makes one escape spot, although it covers two cells.
  ASSERT_TRUE(Load(7,
                   "[[250, 2, 1, [[0, 0], [4, 4]]], [251, [[6, 6, 7, 6]]], [252, [[1, 1]]], [253, [[2, 2], [3, 3]], 7],"
                   " [4, 0, [5], [[9, 9]]], [103]]"));
  int hot = 0, escape = 0, damage = 0, condition = 0, staged = 0;
  for (const auto& [id, spot] : battle->spots) {
    if (auto* h = dynamic_cast<kb::hot_spot_t*>(spot.get())) {
      ++hot;
      EXPECT_EQ(h->target_mask, 0xffff);
      EXPECT_EQ(h->group, 2);
    }
    // The casts do not exclude each other, so a kind that derived from another counted here would
    // be counted twice and change the totals.
    if (dynamic_cast<kb::escape_spot_t*>(spot.get())) ++escape;
    if (dynamic_cast<kb::damage_spot_t*>(spot.get())) ++damage;
    if (dynamic_cast<kb::condition_spot_t*>(spot.get())) ++condition;
    if (auto* s = dynamic_cast<kb::stage_spot_t*>(spot.get())) {
      ++staged;
      EXPECT_EQ(s->target_ids, (std::vector<int32_t>{5}));
      EXPECT_TRUE(s->block());
    }
  }
  EXPECT_EQ(hot, 2);
  EXPECT_EQ(escape, 1);
  EXPECT_EQ(damage, 1);
  EXPECT_EQ(condition, 2);
  EXPECT_EQ(staged, 1);
  const kb::drawer_t& panel = *battle->grid_panels[7];
  // The rectangle 6,6,7,6 includes its last cell, so the panel gets both x = 6 and x = 7.
  EXPECT_EQ(panel.cells, (std::vector<grid_2>{{6, 6}, {7, 6}}));
  EXPECT_EQ(panel.centre, (grid_2{7, 6}));
  EXPECT_EQ(panel.version, 1);
  EXPECT_TRUE(panel.visible);
}

// A stage file whose root list never closes (the one byte that opens a list) is no stage: the load
// answers false with the reader's line and runs nothing of it.
TEST_F(StageExecution, AStageFileCutShortAnswersFalseWithTheReadersLine) {
  testkit::PutDataFile("btlS0011", std::string("\x08", 1));
  EXPECT_FALSE(battle->load_stage(11, false));
  EXPECT_EQ(testkit::LogText(), "stage_t::load: the root list is cut short. btlS0011\r\n");
  EXPECT_FALSE(kb::load_battle_stage(11, false));
  // A whole file still loads.
  EXPECT_TRUE(Load(12, "[[103]]"));
}

// A second stage loaded into one battle starts from an empty stage: the first stage's spot block makes
// its spot once, not again with the second's, and the first's turn blocks are gone.
TEST_F(StageExecution, ASecondStageStartsFromAnEmptyStage) {
  // Counts the stage spots the battle holds at the moment of the call, so it can be asked again
  // after each load.
  auto staged = [this] {
    int n = 0;
    for (const auto& [id, spot] : battle->spots) n += dynamic_cast<kb::stage_spot_t*>(spot.get()) != nullptr;
    return n;
  };
  ASSERT_TRUE(Load(13, "[[4, 0, [5], [[9, 9]]], [103], [1, 2, 0], [105]]"));
  EXPECT_EQ(staged(), 1);
  // The command [1, 2, 0] has opened this turn block, which the second load must drop.
  EXPECT_EQ(battle->stage.turn_blocks.size(), 1u);
  ASSERT_TRUE(Load(14, "[[4, 0, [6], [[8, 8]]], [103]]"));
  EXPECT_EQ(staged(), 2) << "the first stage's spot once, the second's once";
  // Spots already made stay in the battle across loads. It is the stage's own list of blocks that
  // starts again from nothing, which is why it holds one block beside two spots.
  EXPECT_EQ(battle->stage.spot_blocks.size(), 1u);
  EXPECT_TRUE(battle->stage.turn_blocks.empty());
}

TEST_F(StageExecution, ToughCellsAreListedOnceAndOnlyInsideAGrid) {
  // Both ends are included, so each rectangle has four cells. They share (1,1), which leaves 4 + 4
  // - 1 = 7, and the second command's (1,1) adds nothing.
  ASSERT_TRUE(Load(8, "[[254, [[0, 0, 1, 1], [1, 1, 2, 2]]], [254, [[1, 1]]]]"));
  EXPECT_EQ(battle->tough_spot_cells,
            (std::vector<grid_2>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}, {2, 2}}));
  // The x ends are given in reverse and still count. As the end is included, stepping one past
  // 2147483647 would overflow, so the range has to be cut to the grid first.
  ASSERT_TRUE(Load(9, "[[254, [[2147483647, -2147483648, -2147483648, 2147483647]]]]"));
  EXPECT_EQ(battle->tough_spot_cells.size(), 512u * 512u) << "a rectangle at the limits lists a grid's cells";
}

}  // namespace

namespace {

TEST(BattleCameraDistance, ANarrowWindowMovesTheEyeOut) {
  // A window narrower than 16:9 moves the eye out by (16 / 9) / (width / height). At 1024x768 that
  // is 4 / 3, so 80 becomes about 106.7. Wider windows, and a width or height of 0, keep the
  // distance unchanged.
  struct Case {
    int32_t width, height;
    float distance;
  } cases[] = {{1024, 768, 80.0f * 4.0f / 3.0f}, {1920, 1080, 80.0f}, {2560, 1080, 80.0f},
               {0, 576, 80.0f}, {1024, 0, 80.0f}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(kb::battle_camera_distance(80.0f, c.width, c.height), c.distance) << c.width << "x" << c.height;
}

TEST(BattleRawCamera, NineFloatsAreTargetOrbitAndUp) {
  // The nine values are taken in threes, in the order target, orbit, up.
  const auto camera = kb::make_raw_camera({1, 2, 3, 4, 5, 6, 7, 8, 9});
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera->target, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(camera->orbit, D3DXVECTOR3(4, 5, 6));
  EXPECT_EQ(camera->up, D3DXVECTOR3(7, 8, 9));
  EXPECT_NE(kb::make_raw_camera({}), camera) << "each call makes a camera of its own";
}

TEST_F(StageExecution, AFieldCommandWithoutAMapPathFailsWithItsMessage) {
  // Drops the map table, so map 5 has no path and the field command fails.
  kestrin::battle::reset_btl_map_table(std::nullopt);
  TextureMipLevels = 3;
  // Command 105 stands before the failing 100, so its effect shows that commands run in order and
  // are not undone.
  testkit::PutDataFile("btlS0011", testkit::TaggedFromText("[[105], [100, 5], [103]]"));
  // The call goes through the entry function, which turns the throw into a logged line and a false
  // result.
  EXPECT_FALSE(kb::load_battle_stage(11, false));
  EXPECT_NE(testkit::LogText().find("error: map path not found. map:5\r\n"), std::string::npos) << testkit::LogText();
  EXPECT_EQ(TextureMipLevels, 3u) << "restored after the throw";
  TextureMipLevels = 1;
  EXPECT_EQ(battle->rapable, 0) << "commands before the failure keep their effect";
  EXPECT_EQ(battle->retire_allowed, 0);
  EXPECT_FALSE(kb::show_battle()) << "no field was loaded";
}

TEST_F(StageExecution, TheFieldCommandSetsTheLevelAndTheBattleCamera) {
  // The table knows map 1 but gives it a path with no files behind it, so the lookup succeeds
  // while the field stays empty.
  const std::string table = testkit::MakeBtlMap({testkit::MapBlock(1, "nowhere")});
  kestrin::battle::reset_btl_map_table(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(table.data()), table.size()));
  // No map files: the field stays empty, and its default environment gives the orbit.
  ASSERT_TRUE(Load(12, "[[100, 1, 4, [], 0.5]]"));
  EXPECT_EQ(battle->map_level, 4);
  const kestrin::graphic::raw_camera_t& camera = battle->camera().current();
  const SFieldEnvironment& env = battle->field().loaded;
  EXPECT_EQ(camera.orbit.x, env.cameraAxis) << "a value that is no number keeps the map's";
  EXPECT_EQ(camera.orbit.y, 0.5f);
  // 1024 by 576 is exactly 16:9, so the map's zoom comes through without being stretched.
  EXPECT_FLOAT_EQ(camera.orbit.z, kb::battle_camera_distance(env.cameraZoom, 1024, 576));
  EXPECT_EQ(camera.up.y, 1.0f);
  EXPECT_EQ(battle->render_camera->orbit.y, 0.5f);
  // The table is global, so it is dropped here for the tests that follow.
  kestrin::battle::reset_btl_map_table(std::nullopt);
}

}  // namespace
