// The sample's first stage as the story loads it: the battle made by the
// story's entry on the program's wiring, its map loaded by the real field
// scene from the sample pack, the party and the monsters on their cells, the
// hot spot made, the end rule set, and nothing logged as an error.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "adv/Layer.h"
#include "app/Cursor.h"
#include "app/MainSettings.h"
#include "app/MainWindow.h"
#include "app/Process.h"
#include "app/SettingQueries.h"
#include "app/Startup.h"
#include "app/dx/D3DFont.h"
#include "app/dx/DIApplication.h"
#include "app/dx/GDIPLUS.h"
#include "battle/action/action_grid.h"
#include "battle/action/action_phase.h"
#include "battle/action/action_playback.h"
#include "battle/action/hit_resolution.h"
#include "battle/action/move_executors.h"
#include "battle/action/puppet.h"
#include "battle/action/puppet_commands.h"
#include "battle/drawer/camera_control.h"
#include "battle/drawer/caption.h"
#include "battle/drawer/comment_drawer.h"
#include "battle/drawer/grid_check.h"
#include "battle/drawer/grid_cursor.h"
#include "battle/drawer/grid_images.h"
#include "battle/drawer/grid_lines.h"
#include "battle/drawer/height_drawer.h"
#include "battle/drawer/image.h"
#include "battle/drawer/modeless_drawer.h"
#include "battle/drawer/small_status.h"
#include "battle/drawer/unit_marks.h"
#include "battle/drawer/unit_popup.h"
#include "battle/phase/event_kinds.h"
#include "battle/phase/message_phases.h"
#include "battle/phase/spot_phases.h"
#include "battle/phase/status_phases.h"
#include "battle/phase/trap_phases.h"
#include "battle/phase/turn_cycle.h"
#include "battle/phase/utility.h"
#include "battle/system/battle_events.h"
#include "battle/system/battle_mk_data.h"
#include "battle/system/battle_record.h"
#include "battle/system/battle_result.h"
#include "battle/system/battle_seeds.h"
#include "battle/system/battle_start.h"
#include "battle/system/bytes.h"
#include "battle/system/collision.h"
#include "battle/system/conditions.h"
#include "battle/system/data_tables.h"
#include "battle/system/effect_placement.h"
#include "battle/system/formulas.h"
#include "battle/system/frame_update.h"
#include "battle/system/game_data.h"
#include "battle/system/grid.h"
#include "battle/system/helpers.h"
#include "battle/system/judgement.h"
#include "battle/system/map_table.h"
#include "battle/system/menu_queries.h"
#include "battle/system/npc_memory.h"
#include "battle/system/pc_main_notice.h"
#include "battle/system/posting.h"
#include "battle/system/records.h"
#include "battle/system/script_entry.h"
#include "battle/system/spot.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/text_pattern.h"
#include "battle/system/unit.h"
#include "battle/system/unit_body.h"
#include "battle/system/unitinf.h"
#include "battle/turn/appearance_phases.h"
#include "tests/battle/drawer/BattleControlTestSupport.h"
#include "tests/battle/turn/autoplay.h"
#include "battle/turn/call_menu.h"
#include "battle/turn/computer_plan.h"
#include "battle/turn/crt_rand.h"
#include "battle/turn/moved_menu.h"
#include "battle/turn/npc_main_phase.h"
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/skill_choice.h"
#include "battle/turn/skill_menu.h"
#include "battle/turn/skill_targets.h"
#include "battle/turn/status_list.h"
#include "battle/turn/system_menu.h"
#include "battle/turn/target_phases.h"
#include "battle/turn/turn_roots.h"
#include "battle/turn/unit_command.h"
#include "effect/Effect.h"
#include "engine/InputSystem.h"
#include "engine/Skin.h"
#include "field/CameraTarget.h"
#include "foundation/FileKind.h"
#include "foundation/PackArchive.h"
#include "foundation/Random.h"
#include "foundation/StringCast.h"
#include "game/GameSeams.h"
#include "game/GameStartup.h"
#include "menu/Menu2.h"
#include "menu/Menu2Widgets.h"
#include "menu/MenuSettings.h"
#include "platform/dinput/KeyCodes.h"
#include "platform/dinput/SystemInput.h"
#include "platform/win32/CodePage.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"
#include "tests/game/SampleStageFixture.h"
#include "tests/testkit/PanelRim.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/BattleStart.h"
#include "tests/testkit/InputFeed.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/ReferencePicture.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace kb = kestrin::battle;
namespace fs = std::filesystem;
using kestrin::field::grid_2;

using SampleStageTest = sample_stage::SampleStageFixture;
using sample_stage::EndPlayerTurn;
using sample_stage::PlayerFrame;
using sample_stage::ReadyPlayerMain;
using sample_stage::Shot;
using sample_stage::UnitOfRace;
using sample_stage::ShotScreen;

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

  // The party's three members and the four monsters, each on the cell its command names; the bat carries
  // its poison, and the sprout is the marked enemy.
  std::map<int32_t, std::vector<grid_2>> by_race;
  int party = 0, monsters = 0;
  for (const auto& unit : battle->units) {
    ASSERT_TRUE(unit);
    by_race[unit->race].push_back(unit->cell);
    if (dynamic_cast<kb::pc_unit_t*>(unit.get())) ++party;
    if (dynamic_cast<kb::npc_unit_t*>(unit.get())) ++monsters;
    EXPECT_EQ(kb::unit_of(cells.unit_at(unit->cell).get()), unit) << "the grid links the unit's cell";
  }
  EXPECT_EQ(party, 3);
  EXPECT_EQ(monsters, 4);
  EXPECT_EQ(by_race[1], (std::vector<grid_2>{{2, 13}}));
  EXPECT_EQ(by_race[3], (std::vector<grid_2>{{3, 14}}));
  EXPECT_EQ(by_race[8], (std::vector<grid_2>{{5, 14}}));
  EXPECT_EQ(by_race[9], (std::vector<grid_2>{{5, 11}}));
  for (const auto& unit : battle->units) EXPECT_EQ(unit->is_stage_flag_16(), unit->race == 9) << unit->race;
  EXPECT_EQ(by_race[2], (std::vector<grid_2>{{10, 2}, {13, 3}}));
  EXPECT_EQ(by_race[4], (std::vector<grid_2>{{12, 1}}));
  for (const auto& unit : battle->units) EXPECT_EQ(unit->has_condition(2), unit->race == 4) << unit->race;

  // A hot spot held by nobody yet, one under the apprentice that the party holds, and one under the mage
  // held by nobody, and the computer's in the far corner where its enemies appear; a hidden damage trap
  // under the apprentice and a hidden trap of condition 6 beside the bat.
  std::vector<kb::hot_spot_t*> hot;
  std::vector<kb::trap_spot_t*> traps;
  for (const auto& [id, spot] : battle->spots) {
    if (auto* h = dynamic_cast<kb::hot_spot_t*>(spot.get())) hot.push_back(h);
    if (auto* t = dynamic_cast<kb::trap_spot_t*>(spot.get())) traps.push_back(t);
  }
  ASSERT_EQ(hot.size(), 4u);
  EXPECT_EQ(hot[0]->group, -1);
  EXPECT_EQ(hot[0]->cells, (std::vector<grid_2>{{7, 2}}));
  EXPECT_EQ(hot[1]->group, 0);
  EXPECT_EQ(hot[1]->cells, (std::vector<grid_2>{{2, 13}}));
  EXPECT_EQ(hot[2]->group, -1);
  EXPECT_EQ(hot[2]->capacity, 2);
  EXPECT_EQ(hot[2]->cells, (std::vector<grid_2>{{3, 14}}));
  EXPECT_EQ(hot[3]->group, 2);
  EXPECT_EQ(hot[3]->cells, (std::vector<grid_2>{{15, 0}}));
  ASSERT_EQ(battle->popups.size(), 1u) << "the one enemy that may appear there";
  EXPECT_EQ(battle->popups[0].race, 2);
  ASSERT_EQ(traps.size(), 2u);
  EXPECT_TRUE(dynamic_cast<kb::damage_spot_t*>(traps[0]));
  EXPECT_EQ(traps[0]->cells, (std::vector<grid_2>{{2, 13}}));
  auto* given = dynamic_cast<kb::condition_spot_t*>(traps[1]);
  ASSERT_TRUE(given);
  EXPECT_EQ(given->condition, 6);
  EXPECT_EQ(given->cells, (std::vector<grid_2>{{11, 1}}));
  EXPECT_FALSE(traps[0]->visible || traps[1]->visible);

  // Won at the third player turn, or once the marked enemy is gone.
  EXPECT_EQ(battle->at_end.code, 101);
  EXPECT_EQ(battle->at_end.conditions_a, (std::vector<int32_t>{0x01000000, 0x200}));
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
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  EXPECT_EQ(battle->state, kb::battle_states::playing);

  EXPECT_TRUE(testkit::CameraOnFirstPlayerUnit(*battle));
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

TEST_F(SampleStageTest, TheRunningStageHasTheGridCursorAndCameraControlThatStartUpInstalls) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  kb::grid_cursor_t* cursor = grid_cursor_of(*battle);
  kb::camera_control_t* control = camera_control_of(*battle);
  ASSERT_NE(cursor, nullptr);
  ASSERT_NE(control, nullptr);
  battle->may_update_now = true;
  auto frame = [&] {
    battle->input_consumed = false;
    battle->update(1.0 / 60);
    return battle->input_consumed;
  };

  // No phase votes yet: a wheel turn is left to what sits above.
  const float distance = battle->camera().target().orbit.z;
  battle->input->events.push_back({kb::camera_wheel_far, false});
  EXPECT_FALSE(frame());
  EXPECT_EQ(battle->camera().target().orbit.z, distance);

  // With the votes, the wheel zooms the sample field's camera within its bounds.
  control->active_count = control->zoom_count = 1;
  battle->input->events.push_back({kb::camera_wheel_far, false});
  EXPECT_TRUE(frame());
  EXPECT_GT(battle->camera().target().orbit.z, distance);
  EXPECT_LE(battle->camera().target().orbit.z, 2.0f * battle->field().loaded.cameraZoom);

  // The cursor steps to a cell of the sample's grid and points the camera there.
  std::vector<grid_2> cells;
  cursor->set_cell({1, 1}, [&](grid_2 c) { cells.push_back(c); });
  cursor->centre_camera(false);
  EXPECT_EQ(cells, (std::vector<grid_2>{{1, 1}, {1, 1}}));
  EXPECT_EQ(battle->grid_cursor.cell, grid_2(1, 1));
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

TEST_F(SampleStageTest, TheRunningStageOutlinesItsGridOnTheSampleGround) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  auto* lines = dynamic_cast<kb::grid_line_drawer_t*>(battle->grid_lines.get());
  ASSERT_NE(lines, nullptr);
  const int saved_setting = Settings().BattleGridLine3;
  Settings().BattleGridLine3 = 3;
  const bool wanted = lines->wants_draw(1, 0, 0);
  Settings().BattleGridLine3 = saved_setting;
  ASSERT_TRUE(wanted);
  const kestrin::field::battle_grid_t& g = kestrin::field::battle_grid();
  const kb::grid_line_slot_t& slot = lines->current->slots[lines->slot()];
  EXPECT_EQ(slot.segments.size(), size_t(g.width) * size_t(g.height) * 4);
  // The lines follow the sample field's ground: its step and pool give them more than one height.
  std::vector<float> heights;
  for (const kb::grid_line_vertex_t& v : slot.vertices) heights.push_back(v.y);
  EXPECT_GT(std::set<float>(heights.begin(), heights.end()).size(), 1u);

  // Drawn in the overlay pass through the line object, in view of the camera on the party.
  IDirect3DDevice9& device = *D3dapp->Device;
  device.SetRecordDraws(true);
  device.DrawRecords().clear();
  Settings().BattleGridLine3 = 3;
  device.BeginScene();
  battle->draw_overlays(1, 0, true);
  device.EndScene();
  Settings().BattleGridLine3 = saved_setting;
  size_t line_draws = 0;
  for (const DrawRecord& r : device.DrawRecords()) line_draws += r.fvf == ID3DXLine::kVertexFormat;
  EXPECT_EQ(line_draws, 1u);
  EXPECT_FALSE(lines->screen_segments.empty());
  EXPECT_EQ(testkit::LogText().find("grid lines"), std::string::npos) << testkit::LogText();
}

TEST_F(SampleStageTest, TheRunningStagesUnitsCarryTheirMarksAndItsHotSpotItsPips) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  battle->may_update_now = true;
  battle->update(1.0 / 60);
  size_t markers = 0, conditions = 0, pips = 0;
  for (const auto& entry : battle->board.runners) {
    if (auto* keeper = dynamic_cast<kb::auto_unit_watcher_drawer_t*>(entry.get())) {
      markers += dynamic_cast<kb::group_drawer_t*>(keeper->drawer.get()) != nullptr;
      conditions += dynamic_cast<kb::condition_drawer_t*>(keeper->drawer.get()) != nullptr;
    }
    pips += dynamic_cast<kb::hotspot_count_drawer_t*>(entry.get()) != nullptr;
  }
  EXPECT_EQ(markers, battle->units.size()) << "every unit its side marker";
  EXPECT_EQ(pips, 4u) << "the hot spots' pips";
  EXPECT_EQ(conditions, 0u) << "no unit has a timed condition yet";
  // The HUD asks them; the side markers stand inside the view.
  battle->draw_hud();
  size_t shown = 0, icons = 0;
  for (const auto& entry : battle->board.runners)
    if (auto* keeper = dynamic_cast<kb::auto_unit_watcher_drawer_t*>(entry.get())) {
      if (auto* marker = dynamic_cast<kb::group_drawer_t*>(keeper->drawer.get()))
        shown += marker->image.source != nullptr;
      if (auto* mark = dynamic_cast<kb::condition_drawer_t*>(keeper->drawer.get()))
        icons += mark->icon_record != nullptr;
    }
  EXPECT_EQ(shown, battle->units.size()) << "the sample's pictures 212 and 213";
  EXPECT_EQ(icons, 0u) << "no condition icon on the first frame";
  // A party member guarded by another gets its condition mark (its icon is drawn once the cockpit
  // shows the marks: game_battle_display_test).
  const std::shared_ptr<kb::pc_main_phase_t> main = ReadyPlayerMain(*battle);
  ASSERT_TRUE(main);
  std::vector<std::shared_ptr<kb::unit_t>> party;
  for (const auto& u : battle->units)
    if (u->group == 0) party.push_back(u);
  ASSERT_GE(party.size(), 2u);
  kb::action_request_t request;
  request.actor = party[0];
  request.skill = kb::tables().skill_record(22);
  request.target_cell = party[1]->cell;
  request.cells = {party[1]->cell};
  kb::action_phase_args_t args;
  args.manager = &battle->phases;
  args.argument = 1;
  args.requests = {request};
  ASSERT_TRUE(main->push_action_phase(args)) << testkit::LogText();
  for (int frame = 0; frame < 600 && !main->children.empty(); ++frame) PlayerFrame(*battle, false);
  ASSERT_TRUE(party[1]->has_condition(4));
  conditions = 0;
  for (const auto& entry : battle->board.runners)
    if (auto* keeper = dynamic_cast<kb::auto_unit_watcher_drawer_t*>(entry.get()))
      conditions += dynamic_cast<kb::condition_drawer_t*>(keeper->drawer.get()) != nullptr;
  EXPECT_EQ(conditions, 1u) << "one mark, over the guarded member";
  EXPECT_EQ(testkit::LogText().find("btlImage"), std::string::npos) << testkit::LogText();
}

// The running stage's height display lays out its digits, decimal mark and unit mark from the
// sample's pictures, and its comment box makes its frame from the sample's balloon picture.
TEST_F(SampleStageTest, TheRunningStagesHeightDisplayAndCommentBoxFindTheirPictures) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  auto* height = dynamic_cast<kb::height_drawer_t*>(battle->height_drawer.get());
  ASSERT_NE(height, nullptr) << "start-up makes the height display";
  ASSERT_EQ(height->digit_records.size(), 10u);
  for (size_t digit = 0; digit < height->digit_records.size(); ++digit)
    EXPECT_NE(height->digit_records[digit], nullptr) << "the sample's picture " << 126 + digit;
  EXPECT_GT(height->digit_width, 0.0f);
  EXPECT_GT(height->label_width, 0.0f) << "the sample's picture 136";

  // 12.34 shown units over the lowest ground: two integer digits and two after the mark.
  height->set_visible(true);
  height->set_height(height->lowest_ground() + 12.34f * kb::height_drawer_t::height_unit);
  ASSERT_TRUE(height->wants_draw(1, 0, 0));
  auto has_texture = [](const kestrin::image_t& image) {
    auto* source = dynamic_cast<kestrin::image_source_t*>(image.source.get());
    return source && source->texture;
  };
  EXPECT_TRUE(has_texture(height->label)) << "the decimal mark";
  EXPECT_TRUE(has_texture(height->unit_mark)) << "the unit mark";
  ASSERT_EQ(height->integer_digits.size(), 2u);
  ASSERT_EQ(height->fraction_digits.size(), 2u);
  for (const kestrin::image_t& digit : height->integer_digits) EXPECT_TRUE(has_texture(digit));
  for (const kestrin::image_t& digit : height->fraction_digits) EXPECT_TRUE(has_texture(digit));

  auto* comment = dynamic_cast<kb::comment_drawer_t*>(battle->comment.get());
  ASSERT_NE(comment, nullptr) << "start-up makes the comment box";
  const int32_t margins[4] = {0, 0, 0, 0};
  comment->set_layout(win32::RECT{100, 300, 400, 360}, margins, 1, 1);
  comment->build_box();
  EXPECT_NE(comment->box, nullptr) << "the sample's balloon frame: " << testkit::LogText();
  comment->release();

  const std::string log = testkit::LogText();
  EXPECT_EQ(log.find("warning:"), std::string::npos) << log;
  EXPECT_EQ(log.find("error:"), std::string::npos) << log;
}

// Every picture id the battle's drawers name is in the sample's image table, over a texture that
// loads and holds the record's rectangle.
TEST_F(SampleStageTest, EveryBattlePictureIdHasASamplePictureThatLoads) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  std::vector<int32_t> ids = {1, 2, 3, 6, 7};
  for (int32_t id = 10; id <= 15; ++id) ids.push_back(id);
  for (int32_t id = 100; id <= 157; ++id) ids.push_back(id);
  for (int32_t id = 200; id <= 203; ++id) ids.push_back(id);
  for (int32_t id = 212; id <= 216; ++id) ids.push_back(id);
  for (int32_t id = 221; id <= 223; ++id) ids.push_back(id);
  for (int32_t id = 240; id <= 266; ++id) ids.push_back(id);
  for (int32_t id : ids) {
    const kb::image_record_t* record = kb::battle_image_record(id);
    ASSERT_NE(record, nullptr) << "picture " << id;
    kestrin::image_source_t source;
    source.set_from_record(1.0f, record, 0.0f, 0.0f);
    float uv[4], size[2];
    ASSERT_TRUE(source.texture_coordinates(uv, size)) << "picture " << id << ": " << record->texture;
    EXPECT_GT(size[0], 0.0f) << "picture " << id;
    EXPECT_GT(size[1], 0.0f) << "picture " << id;
    for (float v : uv) {
      EXPECT_GE(v, 0.0f) << "picture " << id << " lies on its texture";
      EXPECT_LE(v, 1.0f) << "picture " << id << " lies on its texture";
    }
  }
  const std::string log = testkit::LogText();
  EXPECT_EQ(log.find("warning:"), std::string::npos) << log;
  EXPECT_EQ(log.find("error:"), std::string::npos) << log;
}

// Records what the camera was asked to do, and moves it at once as the default does.
class RecordingTweens : public kb::battle_drawers_t {
 public:
  void tween_camera(kestrin::field::camera_target_t& camera, kb::camera_component_t component, float value,
                    float seconds) override {
    asked.push_back({component, value, seconds});
    battle_drawers_t::tween_camera(camera, component, value, seconds);
  }
  struct Asked {
    kb::camera_component_t component;
    float value;
    float seconds;
  };
  std::vector<Asked> asked;
};

std::shared_ptr<kb::unit_t> UnitOfId(kb::system_t& battle, int32_t id) {
  for (const auto& u : battle.units)
    if (u && u->id == id) return u;
  return nullptr;
}

// Gives the race's "btlRace" and "btlUnit" records a second number.
template <class Record>
void CopyRecords(kestrin::lazy_table_t<Record>& table, uint32_t from, uint32_t to) {
  std::vector<Record> records = table.records();
  const size_t count = records.size();
  for (size_t i = 0; i < count; ++i)
    if (records[i].race == from) {
      Record copy = records[i];
      copy.race = to;
      // The number is also the record's first field.
      if (copy.bytes[0] == from && copy.bytes[1] == 0) copy.bytes[0] = static_cast<uint8_t>(to);
      records.push_back(copy);
    }
  table.replace(std::move(records));
}

void CopyRace(uint32_t from, uint32_t to) {
  CopyRecords(kb::race_table(), from, to);
  std::vector<kestrin::raceinf_t> sorted = kb::race_table().records();
  kestrin::sort_race_records(sorted);
  kb::race_table().replace(std::move(sorted));
  CopyRecords(kb::unit_table(), from, to);
  std::vector<kestrin::unitinf_t> units = kb::unit_table().records();
  kestrin::sort_unit_records(units);
  kb::unit_table().replace(std::move(units));
}

int32_t AddUnit(int32_t n, int32_t x, double y, double facing) {
  return kestrin::set_mk_data(kestrin::MKD_AddBtlUnit, kestrin::mk_value_t::of_int(0), n, x, y, facing);
}

TEST_F(SampleStageTest, TheStorysGameDataMovesTheCameraOfTheRunningBattle) {
  using namespace kestrin;
  ASSERT_TRUE(kb::create_battle_guarded("battle"));
  kb::system_t* battle = kb::find_battle_process();
  ASSERT_NE(battle, nullptr);
  // Before the stage's field the battle has no camera: the record answers, which knows no camera.
  EXPECT_EQ(get_mk_data(MKD_CameraDis, 0, 0, 0).to_double(), 0.0);
  EXPECT_EQ(set_mk_data(MKD_CameraDis, mk_value_t::of_int(30), 0, 0, 0, 0), 0);

  ASSERT_TRUE(kb::load_battle_stage(1, false)) << testkit::LogText();
  ASSERT_TRUE(kb::show_battle()) << testkit::LogText();
  ASSERT_TRUE(kb::run_battle()) << testkit::LogText();

  // The cell under the look-at point, which the start put on the first party member.
  const grid_2 look = kb::cell_of(kb::grid_position_t(battle->camera().target().target));
  ASSERT_TRUE(look.in_grid());
  EXPECT_EQ(get_mk_data(MKD_CameraAt, 0, 0, 0).to_int(), look.x);
  EXPECT_EQ(get_mk_data(MKD_CameraAt, 1, 0, 0).to_int(), look.y);
  EXPECT_EQ(get_mk_data(MKD_CameraAt, 2, 0, 0).to_int(), 0) << "other keys: the record's answer";

  // x and then y: the look-at point ends on the cell asked for, the other coordinate kept each time.
  EXPECT_EQ(set_mk_data(MKD_CameraAt, mk_value_t::of_int(6), 0, 0, 1.0, 0), 1);
  EXPECT_EQ(get_mk_data(MKD_CameraAt, 0, 0, 0).to_int(), 6);
  EXPECT_EQ(get_mk_data(MKD_CameraAt, 1, 0, 0).to_int(), look.y);
  EXPECT_EQ(set_mk_data(MKD_CameraAt, mk_value_t::of_int(9), 1, 0, 1.0, 0), 1);
  EXPECT_EQ(get_mk_data(MKD_CameraAt, 0, 0, 0).to_int(), 6);
  EXPECT_EQ(get_mk_data(MKD_CameraAt, 1, 0, 0).to_int(), 9);
  EXPECT_EQ(set_mk_data(MKD_CameraAt, mk_value_t::of_int(9), 5, 0, 1.0, 0), 0) << "other keys: the record's 0";

  // Axis, elevation and distance: asked over the seconds (10 for a NaN), moved at once by the
  // program's tweens until the drawers' come.
  RecordingTweens tweens;
  kb::set_battle_drawers(&tweens);
  EXPECT_EQ(set_mk_data(MKD_CameraDis, mk_value_t::of_int(30), 0, 0, std::nan(""), 0), 1);
  EXPECT_EQ(set_mk_data(MKD_CameraAxis, mk_value_t::of_double(1.25), 0, 0, 2.0, 0), 1);
  EXPECT_EQ(set_mk_data(MKD_CameraAngle, mk_value_t::of_double(0.5), 0, 0, -3.0, 0), 1);
  EXPECT_EQ(set_mk_data(MKD_CameraAngle, mk_value_t::of_double(std::nan("")), 0, 0, 1.0, 0), 0)
      << "a NaN angle moves nothing";
  kb::set_battle_drawers(nullptr);
  ASSERT_EQ(tweens.asked.size(), 3u);
  EXPECT_EQ(tweens.asked[0].component, kb::camera_component_t::distance);
  EXPECT_EQ(tweens.asked[0].value, 30.0f);
  EXPECT_EQ(tweens.asked[0].seconds, 10.0f);
  EXPECT_EQ(tweens.asked[1].component, kb::camera_component_t::axis);
  EXPECT_EQ(tweens.asked[1].seconds, 2.0f);
  EXPECT_EQ(tweens.asked[2].component, kb::camera_component_t::angle);
  EXPECT_EQ(tweens.asked[2].seconds, 0.0f) << "a negative time is none";
  EXPECT_EQ(battle->camera().current().orbit.z, 30.0f);
  EXPECT_EQ(get_mk_data(MKD_CameraDis, 0, 0, 0).to_double(), 30.0);
  EXPECT_EQ(get_mk_data(MKD_CameraAxis, 0, 0, 0).to_double(), 1.25);
  EXPECT_EQ(get_mk_data(MKD_CameraAngle, 0, 0, 0).to_double(), 0.5);

  // Turning to a unit points the camera at half its height.
  std::shared_ptr<kb::unit_t> monster;
  for (const auto& u : battle->units)
    if (!monster && dynamic_cast<kb::npc_unit_t*>(u.get())) monster = u;
  ASSERT_TRUE(monster && monster->puppet());
  EXPECT_EQ(set_mk_data(MKD_UnitInfo, mk_value_t::of_int(0), monster->id, UINF_Camera, std::nan(""), 0), 1);
  const kb::vec3_t half = monster->puppet()->point_at_height(0.5f);
  EXPECT_EQ(battle->camera().target().target, D3DXVECTOR3(half.x, half.y, half.z));

  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();

  // Without a battle the camera ids go to the record again.
  kestrin::terminate_battle();
  EXPECT_EQ(get_mk_data(MKD_CameraDis, 0, 0, 0).to_double(), 0.0);
}

// The unit's body, its skin run for two seconds of frames, stands at full alpha.
bool FadedIn(const std::shared_ptr<kb::unit_t>& unit) {
  auto* body = dynamic_cast<kb::field_puppet_t*>(unit->puppet().get());
  if (!body || !body->skin) return false;
  for (int i = 0; i < 120; ++i) body->skin->advance(1.0 / 60.0);
  return body->alpha_fade.current == 1.0f;
}

TEST_F(SampleStageTest, TheStoryAddsSendsAwayAndBringsOutUnitsOfTheRunningBattle) {
  using namespace kestrin;
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  kb::collision_t& cells = *battle->collision;
  ASSERT_EQ(cells.cell_kind({3, 4}), kb::cell_kind::ground);
  const size_t before = battle->units.size();

  // Numbers of neither range and cells off the grid place nothing.
  struct Case {
    int32_t n, x;
    double y;
  };
  for (const Case& c : {Case{0, 3, 4}, Case{100, 3, 4}, Case{150, 3, 4}, Case{4000, 3, 4}, Case{2, 16, 4},
                        Case{2, -1, 4}, Case{2, 3, 1e300}, Case{2, 3, -INFINITY}})
    EXPECT_EQ(AddUnit(c.n, c.x, c.y, 0), 0) << c.n << " at " << c.x << ", " << c.y;
  EXPECT_EQ(battle->units.size(), before);
  // Both party members stand on the field already: none is free to add.
  EXPECT_EQ(AddUnit(1, 3, 4, 0), 0);

  // A second party member of race 1 joins at (3, 4); the facing -1 wraps to 3, and 4.4 rounds to 4.
  battle_record_t* record = battle_record();
  ASSERT_NE(record, nullptr);
  const std::shared_ptr<unit_data_t> joining = record->make_unit_data(1);
  ASSERT_TRUE(joining);
  const int32_t joined_id = AddUnit(1, 3, 4.4, -1);
  ASSERT_EQ(joined_id, static_cast<int32_t>(joining->id)) << testkit::LogText();
  const std::shared_ptr<kb::unit_t> joined = UnitOfId(*battle, joined_id);
  ASSERT_TRUE(joined);
  EXPECT_TRUE(dynamic_cast<kb::pc_unit_t*>(joined.get()));
  EXPECT_EQ(joined->cell, (grid_2{3, 4}));
  EXPECT_EQ(joined->facing, 3);
  EXPECT_EQ(kb::unit_of(cells.unit_at({3, 4}).get()), joined);
  EXPECT_TRUE(FadedIn(joined));
  // Another party member on the occupied cell would share it: nothing is placed.
  ASSERT_TRUE(record->make_unit_data(3));
  EXPECT_EQ(AddUnit(3, 3, 4, 0), 0);

  // A monster at (4, 4), NaN facing as 0, on the computer's side. The sample's monsters have party
  // numbers; race 250 here is a copy of its race 2 under a computer race's number.
  CopyRace(2, 250);
  const int32_t monster_id = AddUnit(250, 4, 4, std::nan(""));
  ASSERT_NE(monster_id, 0) << testkit::LogText();
  const std::shared_ptr<kb::unit_t> monster = UnitOfId(*battle, monster_id);
  ASSERT_TRUE(monster);
  EXPECT_TRUE(dynamic_cast<kb::npc_unit_t*>(monster.get()));
  EXPECT_EQ(monster->cell, (grid_2{4, 4}));
  EXPECT_EQ(monster->facing, 0);
  EXPECT_EQ(monster->group, 2);
  EXPECT_EQ(battle->units.size(), before + 2);

  // Coming out of hiding: only a hidden unit does, once.
  EXPECT_EQ(set_mk_data(MKD_UnitInfo, mk_value_t::of_int(0), monster_id, UINF_OutOfHiding, 0, 0), 0);
  battle->hidden_units.push_back(monster);
  auto* hidden_body = dynamic_cast<kb::field_puppet_t*>(monster->puppet().get());
  ASSERT_NE(hidden_body, nullptr);
  hidden_body->alpha_fade = {};
  hidden_body->alpha_fade.current = hidden_body->alpha_fade.target = 0.0f;
  EXPECT_EQ(set_mk_data(MKD_UnitInfo, mk_value_t::of_int(0), monster_id, UINF_OutOfHiding, 1.0, 0), 1);
  EXPECT_TRUE(battle->hidden_units.empty());
  EXPECT_TRUE(FadedIn(monster));
  EXPECT_EQ(set_mk_data(MKD_UnitInfo, mk_value_t::of_int(0), monster_id, UINF_OutOfHiding, 1.0, 0), 0);

  // Other sub-ids and ids of no battle unit give 0 and leave the record alone.
  EXPECT_EQ(set_mk_data(MKD_UnitInfo, mk_value_t::of_int(3), joined_id, UINF_Form, 0, 0), 0);
  EXPECT_EQ(joining->form, 0);
  EXPECT_EQ(set_mk_data(MKD_UnitInfo, mk_value_t::of_int(0), 987654, UINF_Camera, 0, 0), 0);

  // The game menus' queries see the battle's units: a monster's name comes from its record, a party
  // member's from its unit data; the camera turns to a unit of the field; a link is found.
  EXPECT_EQ(kb::unit_name_of_id(monster_id), monster->name());
  for (const auto& u : battle->units)
    if (u && u->race == 2) {
      EXPECT_FALSE(kb::unit_name_of_id(u->id).empty()) << "a sample monster has a name";
      EXPECT_EQ(kb::unit_name_of_id(u->id), u->name());
    }
  joining->name = "Joiner";
  EXPECT_EQ(kb::unit_name_of_id(joined_id), "Joiner");
  kb::look_at_unit_of_id(monster_id);
  const kb::vec3_t half = monster->puppet()->point_at_height(0.5f);
  EXPECT_EQ(battle->camera().target().target, D3DXVECTOR3(half.x, half.y, half.z));
  EXPECT_TRUE(kb::linked_units_of(monster_id).empty());
  std::dynamic_pointer_cast<kb::pc_unit_t>(joined)->linked = monster;
  EXPECT_EQ(kb::linked_units_of(monster_id), (std::vector<int32_t>{joined_id}));

  // Escaping: the monster is defeated, the party member leaves the field.
  EXPECT_EQ(set_mk_data(MKD_UnitInfo, mk_value_t::of_int(0), monster_id, UINF_Escape, 0, 0), 1);
  EXPECT_LT(monster->life, 1.0f);
  EXPECT_EQ(set_mk_data(MKD_UnitInfo, mk_value_t::of_int(0), joined_id, UINF_Escape, 0, 0), 1);
  // It leaves once its body has played its way out.
  for (int i = 0; i < 300 && UnitOfId(*battle, joined_id); ++i) {
    if (auto* body = dynamic_cast<kb::field_puppet_t*>(joined->puppet().get()); body && body->skin)
      body->skin->advance(1.0 / 60.0);
    battle->update(1.0 / 60.0);
  }
  EXPECT_FALSE(UnitOfId(*battle, joined_id));
  // A unit that left the field is no battle unit any more.
  EXPECT_EQ(set_mk_data(MKD_UnitInfo, mk_value_t::of_int(0), joined_id, UINF_Camera, 0, 0), 0);

  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

TEST_F(SampleStageTest, TheUnitsStandAsPuppetsInTheirIdleAnimationsAndFadeIn) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);

  std::vector<kb::field_puppet_t*> bodies;
  for (const auto& u : battle->units) {
    auto* body = dynamic_cast<kb::field_puppet_t*>(u->puppet().get());
    ASSERT_NE(body, nullptr) << "unit " << u->id << " has a puppet for a body";
    ASSERT_TRUE(body->skin);
    EXPECT_NE(std::find(battle->board.puppets.begin(), battle->board.puppets.end(), body),
              battle->board.puppets.end());
    if (body->stand_ok) { EXPECT_DOUBLE_EQ(body->skin->speed, body->idle_speed) << u->id; }
    bodies.push_back(body);
  }
  ASSERT_FALSE(bodies.empty());
  // The entrances fade in over the skins' own frames, in puppet time.
  for (int i = 0; i < 180; ++i)
    for (kb::field_puppet_t* body : bodies) body->skin->advance(1.0 / 60.0);
  for (kb::field_puppet_t* body : bodies) {
    EXPECT_FLOAT_EQ(body->alpha_fade.current, 1.0f);
    EXPECT_EQ(body->skin->alpha, 255);
    EXPECT_FALSE(body->is_busy());
  }
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

TEST_F(SampleStageTest, TheFirstStageIsWonAtItsThirdPlayerTurn) {
  ASSERT_TRUE(kb::create_battle_guarded("battle"));
  kb::system_t* battle = kb::find_battle_process();
  ASSERT_NE(battle, nullptr);
  battle->player_turns = 0;
  ASSERT_TRUE(kb::load_battle_stage(1, false)) << testkit::LogText();

  // The load settled the placed units once: three of the party, four monsters, all standing.
  int living = 0;
  for (const auto& [group, count] : battle->living_tally) living += count;
  EXPECT_EQ(living, 7);
  EXPECT_EQ(battle->living_tally[0], 3);

  // The end rule [101, [0x01000000, 0x200], [], 3]: with the marked sprout standing, nothing is decided
  // before the third player turn.
  EXPECT_EQ(battle->judge_result(true), kb::judge_undecided);
  battle->player_turns = 2;
  EXPECT_EQ(battle->judge_result(true), kb::judge_undecided);

  // At the third, the end of an action decides it from the battle's frame.
  battle->player_turns = 3;
  auto root = std::make_shared<kb::phase_t>(kb::phase_args_t{&battle->phases, 1});
  battle->phases.root = root;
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

TEST_F(SampleStageTest, AnActionOfTheSampleBattleIsBuiltByTheInstalledMakerAndHandsOverToTheFinalize) {
  kb::system_t* battle = LoadFirstStage();
  ASSERT_NE(battle, nullptr);
  ASSERT_TRUE(kb::has_action_phase_maker()) << "start-up installs the action phase";

  const std::shared_ptr<kb::unit_t> actor = testkit::FirstPlayerUnit(*battle);
  ASSERT_TRUE(actor);
  std::shared_ptr<kb::unit_t> monster;
  for (const auto& u : battle->units)
    if (u && u->group != 0 && u->is_standing() && !monster) monster = u;
  ASSERT_TRUE(monster);
  // The sample's basic attack: hostile, aimed at every other group.
  const kb::skill_record_t* skill = kb::tables().skill_record(20);
  ASSERT_NE(skill, nullptr);
  EXPECT_EQ(skill->ability_id, 630);
  EXPECT_EQ(kb::skill_ability_list(skill).size(), 1u);

  // The grid check start-up installs answers the leap: before the monster, on the line from the actor.
  const std::optional<kb::leap_place_t> leap = kb::action_grid().leap_destination(actor, monster->cell);
  ASSERT_TRUE(leap) << "the line to the monster is free";
  EXPECT_EQ(leap->aim, monster->cell);
  EXPECT_LE(std::abs(leap->landing.x - monster->cell.x) + std::abs(leap->landing.y - monster->cell.y), 2);

  auto root = std::make_shared<kb::phase_t>(kb::phase_args_t{&battle->phases, 1});
  battle->phases.root = root;
  kb::action_request_t request;
  request.actor = actor;
  request.skill = skill;
  request.target_cell = monster->cell;
  request.cells = {monster->cell};
  request.cost_unit = actor;
  request.cost = 1.0f;
  request.area = std::vector<grid_2>{actor->cell};
  const float spirit = actor->spirit;
  kb::action_phase_args_t args;
  args.manager = &battle->phases;
  args.argument = 1;
  args.requests = {request, request};
  battle->events.clear();
  const int32_t counter = battle->board.action_counter;

  // The effects the playback makes, on their way to the installed catalogue.
  struct effect_log_t : kb::effect_catalogue_t {
    explicit effect_log_t(kb::effect_catalogue_t& next_in) : next(next_in) {}
    // Put back whatever way the test ends.
    ~effect_log_t() override { kb::set_effect_catalogue(&next); }
    bool create_by_number(const kb::effect_record_t& e, bool alt, const kb::vec3_t& s, const kb::vec3_t& t, float h,
                          kb::vec3_t* out, bool sound, double delay) override {
      numbers.push_back(e.number);
      return next.create_by_number(e, alt, s, t, h, out, sound, delay);
    }
    kb::effect_catalogue_t& next;
    std::vector<int32_t> numbers;
  } effects(kb::effect_catalogue());
  kb::set_effect_catalogue(&effects);
  auto phase = std::dynamic_pointer_cast<kb::action_phase_t>(root->push_action_phase(args));
  ASSERT_TRUE(phase) << testkit::LogText();
  EXPECT_TRUE(phase->started);
  EXPECT_EQ(phase->remaining.size(), 1u);
  EXPECT_FLOAT_EQ(actor->spirit, spirit >= 2.0f ? spirit - 1.0f : 0.0f) << "the cost is paid";
  EXPECT_TRUE(std::static_pointer_cast<kb::npc_unit_t>(monster)->attacked);
  EXPECT_EQ(battle->result.last_actor.unit.lock(), actor);
  // The caption names the skill through text 101.
  auto* caption = dynamic_cast<kb::caption_drawer_t*>(battle->captions[0].get());
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->base_text, kb::name_text(20) + win32::Utf8ToAnsi("！"));
  // The request's area shows on the two area drawers.
  EXPECT_TRUE(battle->range_drawer()->visible);
  EXPECT_EQ(battle->range_drawer()->cells, (std::vector<grid_2>{actor->cell}));
  EXPECT_TRUE(battle->second_area_drawer()->visible);
  EXPECT_EQ(battle->second_area_drawer()->cells, (std::vector<grid_2>{monster->cell}));
  // The action ends with its rewards.
  ASSERT_GE(battle->events.size(), 3u);
  EXPECT_TRUE(dynamic_cast<kb::static_message_phase_event_t*>(battle->events.back().get()));

  // The playback: the actor's body plays the blow's script (its effect 200 and, at the hit, the quake
  // of that effect's "btlAction" entry), and the monster reacts.
  auto body = std::dynamic_pointer_cast<kb::field_puppet_t>(actor->puppet());
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->is_busy()) << "the actor's body plays the action";
  battle->update(0.1);
  EXPECT_FALSE(battle->board.action_ended) << "the phase waits for the bodies";
  battle->shakes.clear();
  bool quaked = false, monster_reacted = false;
  IDirect3DDevice9& device = *D3dapp->Device;
  int frames = 0;
  for (; frames < 600 && !battle->board.action_ended; ++frames) {
    device.BeginScene();
    RunProcessUpdate(battle, 1.0 / 60.0);
    device.EndScene();
    quaked = quaked || !battle->shakes.empty();
    if (auto m = std::dynamic_pointer_cast<kb::field_puppet_t>(monster->puppet()))
      monster_reacted = monster_reacted || m->is_busy();
  }
  EXPECT_GT(frames, 10) << "the action took its time";
  EXPECT_NE(std::find(effects.numbers.begin(), effects.numbers.end(), 200), effects.numbers.end())
      << "the blow's effect played";
  EXPECT_TRUE(quaked) << "the blow quaked the screen";
  EXPECT_TRUE(monster_reacted) << "the monster took the blow";
  EXPECT_FALSE(body->is_busy());
  EXPECT_TRUE(battle->board.action_ended);
  EXPECT_NE(battle->board.action_counter, counter);
  EXPECT_TRUE(std::none_of(root->children.begin(), root->children.end(),
                           [](const std::shared_ptr<kb::phase_t>& c) {
                             return dynamic_cast<kb::action_phase_t*>(c.get()) != nullptr;
                           }))
      << "the first action is over";
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

TEST_F(SampleStageTest, TheSampleSkillsThroughTheInstalledMakerHitAndPoisonTheMonsterAndGuardAPartyMember) {
  kb::system_t* battle = LoadFirstStage();
  ASSERT_NE(battle, nullptr);
  const std::shared_ptr<kb::unit_t> actor = testkit::FirstPlayerUnit(*battle);
  ASSERT_TRUE(actor);
  std::shared_ptr<kb::unit_t> monster, friend_unit;
  for (const auto& u : battle->units) {
    if (u && u->group != 0 && u->is_standing() && !monster) monster = u;
    if (u && u != actor && u->group == 0 && u->is_standing() && !friend_unit) friend_unit = u;
  }
  ASSERT_TRUE(monster);
  ASSERT_TRUE(friend_unit);
  auto root = std::make_shared<kb::phase_t>(kb::phase_args_t{&battle->phases, 1});
  battle->phases.root = root;
  auto push = [&](int32_t skill_id, const std::shared_ptr<kb::unit_t>& target) {
    kb::action_request_t request;
    request.actor = actor;
    request.skill = kb::tables().skill_record(skill_id);
    request.target_cell = target->cell;
    request.cells = {target->cell};
    kb::action_phase_args_t args;
    args.manager = &battle->phases;
    args.argument = 1;
    args.requests = {request};
    battle->events.clear();
    return std::dynamic_pointer_cast<kb::action_phase_t>(root->push_action_phase(args));
  };

  // The basic attack (a life hit of the actor's attack) takes life from the monster, shown by a popup.
  const float life = monster->life;
  ASSERT_TRUE(push(20, monster)) << testkit::LogText();
  EXPECT_LT(monster->life, life);
  bool popup = false;
  for (const auto& e : battle->events)
    if (auto* p = dynamic_cast<kb::popup_event_t*>(e.get()))
      popup = popup || (p->unit.lock() == monster && p->kind == kb::popup_kind::life_loss &&
                        p->value == kb::round_amount(life - monster->life));
  EXPECT_TRUE(popup);

  // The guard (condition 4) given to a party member lands: same side, no roll.
  EXPECT_FALSE(friend_unit->has_condition(4));
  root->clear_root_children();
  ASSERT_TRUE(push(22, friend_unit)) << testkit::LogText();
  EXPECT_TRUE(friend_unit->has_condition(4));

  // The poison strike gives its own timed poison (3), which the poison phase reads, to the monster;
  // the condition roll is seeded so that its first draw lies below the smallest of its chances.
  for (uint32_t seed = 1;; ++seed) {
    Random roll{seed, 362436069u, 521288629u, 88675123u};
    Random probe = roll;
    if (probe.NextDouble53() < 0.25) {
      kb::action_rolls().condition = roll;
      break;
    }
  }
  EXPECT_FALSE(monster->has_condition(3));
  root->clear_root_children();
  ASSERT_TRUE(push(21, monster)) << testkit::LogText();
  const kb::condition_entry_t* poison = monster->find_condition(3);
  ASSERT_NE(poison, nullptr) << "the strike poisons its target";
  ASSERT_FALSE(poison->instances.empty());
  EXPECT_NE(poison->instances.begin()->until, kb::permanent_turn) << "the strike's poison wears off";
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// The sample's call (skill 24, kind 72) by a monster with a slime to call: the installed maker builds it,
// the playback plays its item at the hit and the installed placing puts the slime on the field, faded
// in, waiting for the next turn (the sample gives it no trait that lets it act at once).
TEST_F(SampleStageTest, TheSamplesCallThroughTheInstalledMakerPlacesTheCalledMonster) {
  kb::system_t* battle = LoadFirstStage();
  ASSERT_NE(battle, nullptr);
  ASSERT_TRUE(kb::action_parts().play_items && kb::action_parts().summon) << "start-up installs the items";
  std::shared_ptr<kb::unit_t> caller;
  for (const auto& u : battle->units)
    if (u && u->group == 2 && u->is_standing() && u->puppet() && !caller) caller = u;
  ASSERT_TRUE(caller);
  const kb::skill_record_t* skill = kb::tables().skill_record(24);
  ASSERT_NE(skill, nullptr);
  ASSERT_EQ(kb::skill_ability_list(skill).size(), 1u);
  EXPECT_EQ(kb::skill_ability_list(skill).front()->kind(), 72);
  // A free cell beside the caller.
  grid_2 cell{-1, -1};
  for (grid_2 c : {grid_2{caller->cell.x - 1, caller->cell.y}, grid_2{caller->cell.x + 1, caller->cell.y},
                   grid_2{caller->cell.x, caller->cell.y - 1}, grid_2{caller->cell.x, caller->cell.y + 1}})
    if (cell.x == -1 && c.in_grid() && !battle->collision->unit_at(c) &&
        battle->collision->cell_kind(c) != kb::cell_kind::closed)
      cell = c;
  ASSERT_TRUE(cell.in_grid());

  kb::element_cursor_t none(nullptr);
  auto slime = std::make_shared<kb::stage_t::minion_t>(none);
  slime->race = 2;
  slime->level = 2;
  slime->extra_c = 2;
  slime->cell = cell;
  kb::action_request_t request;
  request.actor = caller;
  request.skill = skill;
  request.called_appearance = slime;
  request.called_appearance_raw = slime.get();
  request.target_cell = cell;
  request.cells = {cell};
  kb::action_phase_args_t args;
  args.manager = &battle->phases;
  args.argument = 0xFFFC;
  args.requests = {request};
  auto root = std::make_shared<kb::phase_t>(kb::phase_args_t{&battle->phases, 0xFFFC});
  battle->phases.root = root;
  battle->events.clear();
  const std::set<std::shared_ptr<kb::unit_t>> before(battle->units.begin(), battle->units.end());
  ASSERT_TRUE(root->push_action_phase(args)) << testkit::LogText();

  IDirect3DDevice9& device = *D3dapp->Device;
  std::shared_ptr<kb::unit_t> called;
  float first_alpha = -1.0f;
  for (int frames = 0; frames < 600 && !battle->board.action_ended; ++frames) {
    device.BeginScene();
    RunProcessUpdate(battle, 1.0 / 60.0);
    device.EndScene();
    for (const auto& u : battle->units)
      if (u && !before.count(u) && !called) {
        called = u;
        first_alpha = u->puppet() ? u->puppet()->alpha : -1.0f;
      }
  }
  EXPECT_TRUE(battle->board.action_ended);
  ASSERT_TRUE(called) << "the call placed a unit" << testkit::LogText();
  EXPECT_EQ(called->race, 2);
  EXPECT_EQ(called->group, 2);
  EXPECT_EQ(called->cell, cell);
  EXPECT_TRUE(battle->board.moved.count(called->id) && battle->board.acted.count(called->id))
      << "it waits for the next turn";
  auto body = std::dynamic_pointer_cast<kb::field_puppet_t>(called->puppet());
  ASSERT_TRUE(body);
  EXPECT_LT(first_alpha, 1.0f) << "it fades in";
  for (int frames = 0; frames < 60; ++frames) {
    device.BeginScene();
    RunProcessUpdate(battle, 1.0 / 60.0);
    device.EndScene();
  }
  EXPECT_FLOAT_EQ(body->alpha_fade.current, 1.0f) << "over half a second";
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// A party member that left the field is called back by the other through the sample's call: the
// installed item player places it from the party's unit data on the aimed cell, fading in, entered as
// having moved and acted (the sample gives it no trait that lets it act at once), its move reported.
TEST_F(SampleStageTest, ThePlayersCallThroughTheInstalledMakerBringsAPartyMemberBack) {
  kb::system_t* battle = LoadFirstStage();
  ASSERT_NE(battle, nullptr);
  const std::shared_ptr<kb::unit_t> caller = testkit::FirstPlayerUnit(*battle);
  ASSERT_TRUE(caller);
  std::shared_ptr<kb::unit_t> left;
  for (const auto& u : battle->units)
    if (u && u != caller && u->group == 0 && !left) left = u;
  ASSERT_TRUE(left);
  // It leaves the field for good: out of the table, its body gone.
  const int32_t race = left->race;
  const float max_life = left->max_life;
  battle->units.erase(std::find(battle->units.begin(), battle->units.end(), left));
  left->body.reset();
  battle->collision->advance_units_stamp();
  grid_2 cell{-1, -1};
  for (grid_2 c : {grid_2{caller->cell.x + 1, caller->cell.y}, grid_2{caller->cell.x - 1, caller->cell.y},
                   grid_2{caller->cell.x, caller->cell.y - 1}, grid_2{caller->cell.x, caller->cell.y + 1}})
    if (cell.x == -1 && c.in_grid() && !battle->collision->unit_at(c) &&
        battle->collision->cell_kind(c) != kb::cell_kind::closed)
      cell = c;
  ASSERT_TRUE(cell.in_grid());

  kb::action_request_t request;
  request.actor = caller;
  request.skill = kb::tables().skill_record(24);
  request.called_unit = left;
  request.target_cell = cell;
  request.cells = {cell};
  kb::action_phase_args_t args;
  args.manager = &battle->phases;
  args.argument = 1;
  args.requests = {request};
  auto root = std::make_shared<kb::phase_t>(kb::phase_args_t{&battle->phases, 1});
  battle->phases.root = root;
  battle->events.clear();
  ASSERT_TRUE(root->push_action_phase(args)) << testkit::LogText();
  IDirect3DDevice9& device = *D3dapp->Device;
  std::shared_ptr<kb::unit_t> back;
  bool reported = false;
  for (int frames = 0; frames < 600 && !back; ++frames) {
    device.BeginScene();
    RunProcessUpdate(battle, 1.0 / 60.0);
    device.EndScene();
    for (const auto& u : battle->units)
      if (u && u->group == 0 && u->race == race) back = u;
  }
  ASSERT_TRUE(back) << "the call placed the party member" << testkit::LogText();
  for (const auto& e : battle->events)
    if (auto* m = dynamic_cast<kb::moved_event_t*>(e.get())) reported = reported || m->unit.lock() == back;
  EXPECT_NE(back, left) << "a new unit from the party's data";
  EXPECT_EQ(back->cell, cell);
  EXPECT_FLOAT_EQ(back->life, max_life) << "its own life, kept";
  EXPECT_TRUE(battle->board.moved.count(back->id) && battle->board.acted.count(back->id));
  ASSERT_TRUE(back->puppet());
  EXPECT_LT(back->puppet()->alpha, 1.0f) << "it fades in";
  EXPECT_TRUE(reported) << "its arrival is reported";
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// A hurt monster's drop played on the sample stage: the child of its race is placed beside it, flies
// there on the battle's timed runners, lands and reports, and the action phase waits for it.
TEST_F(SampleStageTest, AHurtMonstersDropPlacesItsChildThatFliesAndLandsOnTheRunningStage) {
  kb::system_t* battle = LoadFirstStage();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::unit_t> parent;
  for (const auto& u : battle->units)
    if (u && u->group == 2 && u->is_standing() && u->puppet() && !parent) parent = u;
  ASSERT_TRUE(parent);
  kb::action_phase_args_t args;
  args.manager = &battle->phases;
  args.argument = 1;
  auto phase = std::make_shared<kb::action_phase_t>(args);
  kb::action_request_t request;
  request.actor = parent;
  request.skill = kb::tables().skill_record(20);
  request.target_cell = parent->cell;
  kb::action_phase_t::builder_t builder(*phase, request);
  builder.insert_item(std::make_unique<kb::action_phase_t::builder_t::custom2_pup_child_t>(parent));
  const std::set<std::shared_ptr<kb::unit_t>> before(battle->units.begin(), battle->units.end());
  builder.play_items();
  battle->events.clear();

  IDirect3DDevice9& device = *D3dapp->Device;
  std::shared_ptr<kb::unit_t> child;
  bool flew = false;
  for (int frames = 0; frames < 300; ++frames) {
    device.BeginScene();
    RunProcessUpdate(battle, 1.0 / 60.0);
    device.EndScene();
    for (const auto& u : battle->units)
      if (u && !before.count(u)) child = u;
    flew = flew || (child && !battle->timed_runners.empty());
    if (child && battle->timed_runners.empty()) break;
  }
  ASSERT_TRUE(child) << testkit::LogText();
  EXPECT_TRUE(flew) << "the flight ran on the timed runners";
  EXPECT_EQ(child->race, parent->race);
  EXPECT_EQ(child->group, parent->group);
  EXPECT_NE(child->cell, parent->cell);
  ASSERT_EQ(phase->involved->size(), 1u) << "the phase waits for the child's landing";
  EXPECT_EQ(phase->involved->front().lock(), child);
  bool reported = false;
  for (const auto& e : battle->events)
    if (auto* m = dynamic_cast<kb::moved_event_t*>(e.get())) reported = reported || m->unit.lock() == child;
  EXPECT_TRUE(reported) << "its landing is reported";
  auto body = std::dynamic_pointer_cast<kb::field_puppet_t>(child->puppet());
  ASSERT_TRUE(body);
  const D3DXVECTOR3 end = child->cell.to_world();
  const kb::vec3_t at = kb::to_vec3(body->grid.to_world());
  EXPECT_NEAR(at.x, end.x, 1e-3f);
  EXPECT_NEAR(at.z, end.z, 1e-3f);
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// The player ends the turn as soon as the main phase waits: cancel opens the system menu, its "turn end"
// row asks "End turn ?", and the question is answered yes.
// What one battle of the first stage left behind, run as the story runs it: frames of 1/60 s through
// the engine root until the battle process is gone.
struct FinishedBattle {
  int frames = 0;
  int32_t cycles = -1;
  int32_t computer_turns = -1;
  bool gone = false;
  /// Closing-show phases the player closed: the banner and the result pages.
  bool banner = false;
  bool result_pages = false;
  /// The turn banners as they came ("player 1", "computer 1", ...) and the result banners.
  std::vector<std::string> banners;
  std::vector<std::pair<int32_t, grid_2>> cells;
  std::string log;
};

// A battle taken over in the middle (`from_start` false) has no turn cycle to begin.
FinishedBattle RunToTheEnd(kb::system_t& battle, bool from_start = true) {
  FinishedBattle out;
  for (const auto& u : battle.units)
    if (u) out.cells.push_back({u->race, u->cell});
  // The run scheduled the start of the first turn cycle through the phase services start-up installs.
  if (from_start) {
    EXPECT_TRUE(std::dynamic_pointer_cast<kb::beginturn_phase_t>(battle.phases.pending))
        << "the run did not schedule the turn cycle";
  }
  CProcess* process = &battle;
  // Inside a scene, as the program's frame runs it: the last frame is drawn and captured.
  IDirect3DDevice9& device = *D3dapp->Device;
  // The banner drawer start-up installs, writing down the banners it is asked for.
  EXPECT_TRUE(dynamic_cast<kb::modeless_drawer_t*>(battle.modeless.get()))
      << "the battle's banner drawer is the one start-up installs";
  struct banner_log_t : kb::modeless_drawer_t {
    banner_log_t(kb::system_t* b, std::vector<std::string>& l)
        : modeless_drawer_t(kb::drawer_args_t{kb::drawer_kind_t::modeless}, b), log(l) {}
    void show_turn(int32_t side, int32_t number) override {
      log.push_back((side == 0 ? "player " : "computer ") + std::to_string(number));
      modeless_drawer_t::show_turn(side, number);
    }
    void show_result(int32_t result, int32_t number) override {
      log.push_back("result " + std::to_string(result) + " turn " + std::to_string(number));
      modeless_drawer_t::show_result(result, number);
    }
    std::vector<std::string>& log;
  };
  battle.modeless = std::make_shared<banner_log_t>(&battle, out.banners);
  std::shared_ptr<kb::any_input_phase_t> shown_box;
  int shown_for = 0;
  while (out.frames < 12000 && kb::find_battle_process()) {
    // A script call the banners queued runs in its own "Script" process over the battle.
    if (CProcess* top = GetProcessAt(0); top && top != process && top->name == "Script")
      RunProcessUpdate(top, 1.0 / 60.0);
    // Each cycle's player upkeep raises the player's turn counter: the cycles begun so far.
    out.cycles = battle.player_turns;
    out.computer_turns = battle.npc_turns;
    // The player closes the closing show's banner and result pages once each has been on show for half a
    // second (the won banner is fully shown by then).
    const std::shared_ptr<kb::phase_t> leaf = sample_stage::FrontLeaf(battle);
    if (auto box = std::dynamic_pointer_cast<kb::any_input_phase_t>(leaf)) {
      if (std::dynamic_pointer_cast<kb::modal_result_phase_t>(box)) out.banner = true;
      if (std::dynamic_pointer_cast<kb::result_phase_t>(box)) out.result_pages = true;
      if (box != shown_box) {
        shown_box = box;
        shown_for = 0;
      }
      if (++shown_for > 30) box->on_decide();
    }
    EndPlayerTurn(battle);
    device.BeginScene();
    RunProcessUpdate(process, 1.0 / 60.0);
    device.EndScene();
    ++out.frames;
  }
  out.gone = kb::find_battle_process() == nullptr;
  out.log = testkit::LogText();
  return out;
}

TEST_F(SampleStageTest, TheStoryBattleEndsAfterThreeTurnCyclesWithItsResultInTheStoryAndTheRecord) {
  using namespace kestrin;
  system::set_services(std::make_shared<GameRootServices>());
  SetScriptVar("BtlResult", 7);
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  const FinishedBattle run = RunToTheEnd(*battle);
  system::set_services(nullptr);

  ASSERT_TRUE(run.gone) << "the battle still runs after " << run.frames << " frames";
  EXPECT_EQ(run.cycles, 3);
  EXPECT_EQ(run.computer_turns, 2);
  // Each status step of a side's upkeep and end of turn takes its frames, the first player upkeep
  // places the turn's two monsters with their waits and says so, every upkeep settles in its finalize,
  // and from the second cycle on the hot-spot income and the healing show their popups with their
  // waits; the poison, the trap under the apprentice and the mage's hot spot changing hands show
  // theirs. The third player
  // upkeep's stage commands judge the battle won and the game end takes over: the cheer, the enemies
  // leaving, the spots handed over, the victory banner and the result pages (each closed after half a
  // second), then a second before it asks for the end; the next frame captures, stores the result and
  // deletes. The computer's summoning takes a frame, its signs one, and its appearance a frame each when
  // nothing is announced; at the second computer upkeep the slime its hot spot announced appears: the
  // camera, the effect, 0.3 s, the creation and 0.5 s (52 frames in all). In each computer turn the
  // monsters walk toward the party one after the other, each walk followed by its finalize: about 650
  // frames more than while they stood still. A walk's pace follows its body's idle speed, drawn from the
  // battle's seed: the fixed seed gives one count. The player ends each of his turns at once through
  // the system menu's "turn end" and "End turn ?", the menu built in a frame of its own.
  EXPECT_TRUE(run.banner);
  EXPECT_TRUE(run.result_pages);
  // The first slime enters with its fade when the battle is shown. The fixed seed and the stage give one
  // count.
  EXPECT_EQ(run.frames, 1630);
  // Each side's turn begins with its banner; the victory at the third player upkeep brings the won banner,
  // whose script calls reach the sample's script "battle" with the result.
  EXPECT_EQ(run.banners, (std::vector<std::string>{"player 1", "computer 1", "player 2", "computer 2",
                                                   "player 3", "result 1 turn 3"}));
  const size_t before = run.log.find("sample: battle pre_result 1");
  const size_t after = run.log.find("sample: battle post_result 1");
  EXPECT_NE(before, std::string::npos) << run.log;
  EXPECT_NE(after, std::string::npos) << run.log;
  EXPECT_LT(before, after);
  EXPECT_EQ(GetScriptVar("BtlArg0"), 1) << "the stage number";
  EXPECT_EQ(GetScriptVar("BtlArg1"), 0) << "the stage argument";
  EXPECT_EQ(GetScriptVar("BtlResult"), BTLRESULT_Win);
  battle_record_t* record = battle_record();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->latest_r, BTLRESULT_Win);
  EXPECT_EQ(record->battle_count, 1u);
  EXPECT_EQ(record->won_count, 1u);
  EXPECT_EQ(record->lost_count, 0u);
  // The monster that walked last (the sprout) is the last actor; nobody fell: no lead unit.
  EXPECT_EQ(record->latest_wr, 9);
  EXPECT_EQ(record->latest_lr, 0);
  // The story reads the same through its game data functions.
  EXPECT_EQ(get_mk_data(MKD_LatestBattle, 0, 0, 0).to_double(), BTLRESULT_Win);
  EXPECT_EQ(get_mk_data(MKD_CumulativeBattle, 0, 0, 0).to_double(), 1.0);
  EXPECT_EQ(run.log.find("error:"), std::string::npos) << run.log;
}

// Both sides played by the computer through the installed turn cycle, from one seed: the sample's third
// stage (six units a side and the lancer, three hot spots, won by lasting five turns) reaches its result
// banner, the player's units walk in the player's turns, and the same seed plays the same decisions to
// the same result again, in this process and in the one that kept the trace; another seed decides
// otherwise. No side's turn takes more than two decisions a unit.
TEST_F(SampleStageTest, AutoplayPlaysTheBattleToTheSameResultForTheSameSeed) {
  using namespace kestrin;
  struct played_t {
    std::vector<std::string> trace;
    FinishedBattle run;
    std::map<std::pair<int32_t, uint32_t>, int> per_turn;
    size_t units = 0;
  };
  auto play = [&](uint64_t seed) {
    TearDown();
    SetUp();
    seeds_ = std::make_unique<kb::numbered_seed_source_t>(seed);
    kb::set_battle_seed_source(seeds_.get());
    kb::seed_generators(*seeds_);
    played_t p;
    kb::set_npc_decision_observer([&p](const kb::npc_decision_t& d) {
      p.trace.push_back(kb::trace_line(d));
      ++p.per_turn[{d.turn, d.side_mask}];
    });
    kb::start_autoplay();
    system::set_services(std::make_shared<GameRootServices>());
    kb::system_t* battle = nullptr;
    if (kb::create_battle_guarded("battle") && kb::find_battle_process() && kb::load_battle_stage(3, false) &&
        kb::show_battle() && kb::run_battle())
      battle = kb::find_battle_process();
    if (battle) {
      p.units = battle->units.size();
      p.run = RunToTheEnd(*battle);
    }
    system::set_services(nullptr);
    kb::stop_autoplay();
    kb::set_npc_decision_observer(nullptr);
    return p;
  };
  const played_t first = play(74);
  const played_t again = play(74);
  const played_t other = play(75);

  EXPECT_EQ(first.units, 13u);
  ASSERT_TRUE(first.run.gone) << "the battle still runs after " << first.run.frames << " frames";
  ASSERT_FALSE(first.run.banners.empty());
  EXPECT_EQ(first.run.banners.back().rfind("result ", 0), 0u) << first.run.banners.back();
  EXPECT_TRUE(std::any_of(first.trace.begin(), first.trace.end(),
                          [](const std::string& l) { return l.find(" side 1 ") != std::string::npos; }))
      << "the player's side decides";
  // Units in reach of an enemy attack rather than only walk.
  EXPECT_TRUE(std::any_of(first.trace.begin(), first.trace.end(),
                          [](const std::string& l) { return l.find(" skill 0 ") == std::string::npos; }))
      << "someone acts";
  EXPECT_EQ(first.trace, again.trace);
  EXPECT_EQ(first.run.banners, again.run.banners);
  EXPECT_EQ(first.run.frames, again.run.frames);
  EXPECT_NE(first.trace, other.trace);
  for (const auto& [key, count] : first.per_turn)
    EXPECT_LE(count, 2 * static_cast<int>(first.units)) << "turn " << key.first << " side " << key.second;
  EXPECT_EQ(first.run.log.find("error:"), std::string::npos) << first.run.log;

  // The trace battle_sim --stage 3 --seed 74 keeps: its decisions and its result are these (its other
  // lines tell what the poison did between them).
  const fs::path kept = testkit::SourceDir() / "tests/data/battle/duel_autoplay_74.trace";
  std::string text;
  for (const std::string& l : first.trace) text += l + "\n";
  text += first.run.banners.back() + "\n";
  std::ifstream in(kept, std::ios::binary);
  ASSERT_TRUE(in) << kept;
  std::string want;
  for (std::string l; std::getline(in, l);)
    if (l.find(" words ") != std::string::npos || l.rfind("result ", 0) == 0) want += l + "\n";
  EXPECT_EQ(text, want);
}

// The running first stage's player turn as start-up wires it: the main phase waits for the player with
// the cursor on the party's first member, the acted notice reaches it, and cancel, "End turn ?" and yes
// hand the turn over to the computer.
TEST_F(SampleStageTest, ThePlayersTurnWaitsUntilThePlayerEndsItThroughEndTurn) {
  EXPECT_TRUE(kb::has_pc_main_acted_hook()) << "start-up installs the acted notice";
  Settings().BattleAutoNext = 1;
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::pc_main_phase_t> main;
  for (int frame = 0; frame < 1500 && !(main && main->ready && main->children.empty()); ++frame) {
    PlayerFrame(*battle, false);
    main = std::dynamic_pointer_cast<kb::pc_main_phase_t>(battle->phases.root);
  }
  ASSERT_TRUE(main && main->ready) << testkit::LogText();
  for (int frame = 0; frame < 120; ++frame) PlayerFrame(*battle, false);
  EXPECT_EQ(battle->phases.root, main) << "the turn waits for the player";
  EXPECT_EQ(battle->npc_turns, 0);
  // The first of the party in id order, as the auto-next step offers it.
  std::shared_ptr<kb::unit_t> first;
  for (const auto& u : battle->units)
    if (u->group == 0 && (!first || u->id < first->id)) first = u;
  ASSERT_TRUE(first);
  EXPECT_EQ(battle->grid_cursor.cell, first->cell);
  EXPECT_TRUE(battle->board.action_ended) << "the main phase renews the condition marks";

  // The finalize of an action hands the cursor back through the installed notice.
  main->return_pending = false;
  kb::notify_pc_main_acted(battle->phases, first);
  EXPECT_TRUE(main->return_pending);
  EXPECT_EQ(main->return_unit.lock(), first);

  ASSERT_TRUE(main->on_cancel());
  auto menu = main->children.empty() ? nullptr : std::dynamic_pointer_cast<kb::sys_command_phase_t>(main->children.front());
  ASSERT_TRUE(menu) << "cancel opens the system menu";
  PlayerFrame(*battle, false);
  ASSERT_TRUE(menu->menu);
  EXPECT_EQ(menu->menu->cursor_.y, 0) << "on its first row, the turn end";
  menu->on_row_decided(*menu->turnend_row);
  auto question = main->children.empty() ? nullptr : std::dynamic_pointer_cast<kb::yes_no_phase_t>(main->children.front());
  ASSERT_TRUE(question) << "the turn end asks";
  EXPECT_EQ(question->title, kb::btl_text_entry(kb::text_end_turn).value_or("End turn ?"));
  PlayerFrame(*battle, false);
  ASSERT_TRUE(question->menu);
  question->on_yes();
  for (int frame = 0; frame < 600 && battle->npc_turns < 1; ++frame) PlayerFrame(*battle, false);
  EXPECT_EQ(battle->npc_turns, 1) << "yes ended the player's turn";
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// The running first stage's system menu as start-up wires it: Escape in the player's main phase opens the
// real menu with the sample's row texts and the first turn in kanji, its "status" row opens the list of every
// unit with the party first, and cancelling the list brings the menu back on "status".
TEST_F(SampleStageTest, EscapeOpensTheSystemMenuWhoseStatusListsEveryUnitAndCancelComesBack) {
  Settings().BattleAutoNext = 0;
  Settings().BattleDifficulty = 0;
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::pc_main_phase_t> main;
  for (int frame = 0; frame < 1500 && !(main && main->ready && main->children.empty()); ++frame) {
    PlayerFrame(*battle, false);
    main = std::dynamic_pointer_cast<kb::pc_main_phase_t>(battle->phases.root);
  }
  ASSERT_TRUE(main && main->ready) << testkit::LogText();
  struct restore_t {
    ~restore_t() {
      if (DIapp) DIapp->Keyboard[dinput::DIK_ESCAPE] = 0;
    }
  } restore;

  // Escape held over a frame: the window-less run has no focus for the key to reach the input system, so
  // the logical cancel it binds is held as the input system holds it.
  std::shared_ptr<kb::sys_command_phase_t> menu;
  if (DIapp) DIapp->Keyboard[dinput::DIK_ESCAPE] = 0x80;
  battle->input->states[kb::phase_input::cancel].state = kestrin::input::state_active;
  for (int frame = 0; frame < 3 && !menu; ++frame) {
    PlayerFrame(*battle, false);
    menu = main->children.empty() ? nullptr : std::dynamic_pointer_cast<kb::sys_command_phase_t>(main->children.front());
  }
  if (DIapp) DIapp->Keyboard[dinput::DIK_ESCAPE] = 0;
  battle->input->states.erase(kb::phase_input::cancel);
  ASSERT_TRUE(menu) << "Escape opens the system menu";
  PlayerFrame(*battle, false);
  ASSERT_TRUE(menu->menu);
  std::vector<std::string> rows;
  for (const menu2::CMenu2Item& item : menu->menu->columns[0].items) rows.push_back(item.text);
  EXPECT_EQ(rows, (std::vector<std::string>{sjis("ターン終了"), sjis("ステータス")}));
  EXPECT_EQ(menu->menu->columns[0].header.text, sjis("第一ターン"));
  EXPECT_EQ(menu->menu->cursor_.y, 0);

  menu->on_menu_decided(&menu->menu->columns[0].items[1]);
  auto list = main->children.empty() ? nullptr : std::dynamic_pointer_cast<kb::pc_all_status_phase_t>(main->children.front());
  ASSERT_TRUE(list) << "\"status\" opens the list";
  EXPECT_EQ(main->children.size(), 1u) << "the menu went";
  PlayerFrame(*battle, false);
  ASSERT_TRUE(list->menu);
  ASSERT_EQ(list->cells.size(), battle->units.size());
  size_t party = 0;
  for (const auto& u : battle->units) party += u->group == 0 ? 1 : 0;
  for (size_t k = 0; k < list->cells.size(); ++k) {
    const auto unit = list->cells[k]->unit.lock();
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->group == 0, k < party) << "the party first";
  }

  ASSERT_TRUE(list->on_cancel());
  menu = main->children.empty() ? nullptr : std::dynamic_pointer_cast<kb::sys_command_phase_t>(main->children.front());
  ASSERT_TRUE(menu);
  PlayerFrame(*battle, false);
  ASSERT_TRUE(menu->menu);
  EXPECT_EQ(menu->menu->cursor_.y, 1) << "back on \"status\"";
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// The battle's status panel as start-up makes it: the player's main phase shows it, and it takes the
// unit under the grid cursor as the cursor moves (the party member first, nothing on an empty cell),
// laid out with the sample's pictures in the screen pass.
TEST_F(SampleStageTest, TheRunningStagesStatusPanelShowsTheUnitUnderTheCursor) {
  Settings().BattleAutoNext = 1;
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  auto* panel = dynamic_cast<kb::small_status_drawer_t*>(battle->small_status.get());
  ASSERT_NE(panel, nullptr) << "start-up makes the status panel";
  EXPECT_EQ(panel->owner, battle);
  std::shared_ptr<kb::pc_main_phase_t> main;
  for (int frame = 0; frame < 1500 && !(main && main->ready && main->children.empty()); ++frame) {
    PlayerFrame(*battle, false);
    main = std::dynamic_pointer_cast<kb::pc_main_phase_t>(battle->phases.root);
  }
  ASSERT_TRUE(main && main->ready) << testkit::LogText();
  std::shared_ptr<kb::unit_t> first;
  for (const auto& u : battle->units)
    if (u->group == 0 && (!first || u->id < first->id)) first = u;
  ASSERT_TRUE(first);
  ASSERT_EQ(battle->grid_cursor.cell, first->cell);
  EXPECT_TRUE(panel->visible) << "the player's cockpit shows the panel";
  EXPECT_EQ(panel->unit.lock(), first);

  // The screen pass lays it out: the member's name row, its life, the friend frame and its figures.
  ASSERT_TRUE(panel->wants_draw(1, 0, 0));
  ASSERT_FALSE(panel->texts.empty());
  const auto [width, height] = panel->panel_size();
  EXPECT_GT(width, 0.0f);
  EXPECT_EQ(panel->placed[0], static_cast<int32_t>(std::nearbyint(g_screenRect.right - (width + 20.0f))));
  EXPECT_EQ(panel->placed[1], static_cast<int32_t>(std::nearbyint(g_screenRect.bottom - (height + 20.0f))));
  EXPECT_NE(panel->frame, nullptr);
  EXPECT_FALSE(panel->figure_223.digits.empty()) << "the spirit income of a party member";

  // The cursor on an empty cell of the sample's grid shows nothing.
  std::optional<grid_2> empty;
  for (int32_t y = 0; y < 8 && !empty; ++y)
    for (int32_t x = 0; x < 8 && !empty; ++x)
      if (!battle->collision->unit_at({x, y})) empty = grid_2(x, y);
  ASSERT_TRUE(empty);
  battle->cursor_controller->set_cell(*empty, true);
  EXPECT_EQ(panel->unit.lock(), nullptr);
  EXPECT_FALSE(panel->wants_draw(1, 0, 0));
  EXPECT_EQ(panel->panel_size(), std::make_pair(0.0f, 0.0f));
  battle->cursor_controller->set_cell(first->cell, true);
  EXPECT_EQ(panel->unit.lock(), first);
  EXPECT_TRUE(panel->wants_draw(1, 0, 0));

  const std::string log = testkit::LogText();
  EXPECT_EQ(log.find("warning:"), std::string::npos) << log;
  EXPECT_EQ(log.find("error:"), std::string::npos) << log;
}

// The running first stage's player command as start-up wires it: deciding on the party's first member
// opens the choice of its cell over the real dispatcher, a reachable cell sends it walking over frames,
// the menu after moving follows, and "finish" ends the unit's turn through the finalize, which hands
// the cursor back to the main phase with the unit recorded as moved and acted.
TEST_F(SampleStageTest, DecidingAUnitOpensItsCellChoiceAndAReachableCellWalksItThereBeforeFinish) {
  Settings().BattleAutoNext = 0;
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::pc_main_phase_t> main;
  for (int frame = 0; frame < 1500 && !(main && main->ready && main->children.empty()); ++frame) {
    PlayerFrame(*battle, false);
    main = std::dynamic_pointer_cast<kb::pc_main_phase_t>(battle->phases.root);
  }
  ASSERT_TRUE(main && main->ready) << testkit::LogText();
  std::shared_ptr<kb::unit_t> first;
  for (const auto& u : battle->units)
    if (u->group == 0 && (!first || u->id < first->id)) first = u;
  ASSERT_TRUE(first);
  const grid_2 start = first->cell;

  ASSERT_TRUE(main->decide_unit(first, false));
  std::shared_ptr<kb::pc_point_phase_t> point;
  for (int frame = 0; frame < 10 && !point; ++frame) {
    PlayerFrame(*battle, false);
    point = sample_stage::FrontLeafAs<kb::pc_point_phase_t>(*main);
  }
  ASSERT_TRUE(point) << "the dispatcher opens the choice of the unit's cell";
  PlayerFrame(*battle, false);
  ASSERT_TRUE(point->top);
  ASSERT_TRUE(point->can_move);
  ASSERT_TRUE(main->unit_state);
  std::vector<grid_2> reach = kb::free_reachable_cells(main->unit_state->list_a);
  ASSERT_FALSE(reach.empty());
  // The reachable cell farthest from the unit, so the walk takes several frames.
  grid_2 goal = reach.front();
  auto steps = [&](grid_2 c) { return std::abs(c.x - start.x) + std::abs(c.y - start.y); };
  for (const grid_2& c : reach)
    if (steps(c) > steps(goal)) goal = c;
  ASSERT_GT(steps(goal), 1);
  EXPECT_EQ(battle->grid_cursor.cell, start);

  ASSERT_TRUE(point->on_decide(goal));
  ASSERT_FALSE(main->unit_state->list_b.empty());
  EXPECT_EQ(main->unit_state->list_b.back(), goal);
  std::shared_ptr<kb::pc_moved_menu_phase_t> after;
  int walk_frames = 0;
  for (; walk_frames < 600 && !after; ++walk_frames) {
    PlayerFrame(*battle, false);
    after = sample_stage::FrontLeafAs<kb::pc_moved_menu_phase_t>(*main);
  }
  ASSERT_TRUE(after) << testkit::LogText();
  EXPECT_GT(walk_frames, 5) << "the unit walks, it is not put there";
  EXPECT_EQ(first->cell, goal);
  EXPECT_EQ(battle->board.moved.count(first->id), 0u) << "nothing is recorded before the turn ends";

  // The command list: the unit's own skills with its default action highlighted first, the grid
  // cursor live on the unit's own cell, and "finish" last.
  PlayerFrame(*battle, false);
  ASSERT_TRUE(after->top);
  ASSERT_TRUE(after->menu);
  const std::deque<menu2::CMenu2Item>& items = after->menu->current_items();
  ASSERT_FALSE(items.empty());
  ASSERT_NE(after->highlighted, nullptr) << "the cursor starts on the default action";
  EXPECT_EQ(after->highlighted->action, first->default_action_skill());
  EXPECT_TRUE(after->stick_hold) << "the installed grid cursor's stick lock is held";
  EXPECT_GE(battle->cursor_controller->active_count, 1);
  EXPECT_TRUE(battle->grid_panels[kb::own_cell_panel]->visible);
  EXPECT_EQ(battle->grid_panels[kb::own_cell_panel]->cells, std::vector<grid_2>{goal});
  EXPECT_EQ(after->row_data(&items.back()), after->finish_record);
  EXPECT_TRUE(after->finish_record->enabled);
  after->on_menu_decided(&items.back());
  for (int frame = 0; frame < 600 && !(main->ready && main->children.empty()); ++frame) PlayerFrame(*battle, false);
  EXPECT_TRUE(main->ready && main->children.empty()) << "the finalize hands back to the main phase";
  EXPECT_EQ(battle->phases.root, main);
  EXPECT_EQ(battle->board.moved.count(first->id), 1u);
  EXPECT_EQ(battle->board.acted.count(first->id), 1u);
  EXPECT_EQ(main->return_unit.lock(), first) << "the acted notice reached the main phase";
  EXPECT_EQ(first->cell, goal);
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// The running first stage's first computer turn, as the installed turn cycle plays it: its main phase is
// the computer's own, which walks the monsters toward the party one at a time, each walk ending in a
// finalize, and then hands over to the computer's end of turn.
TEST_F(SampleStageTest, TheComputersFirstTurnWalksItsMonstersThroughItsMainPhase) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  int frame = 0;
  for (; frame < 1500 && battle->npc_turns < 1; ++frame) PlayerFrame(*battle);
  std::map<int32_t, grid_2> before;
  for (const auto& u : battle->units)
    if (dynamic_cast<kb::npc_unit_t*>(u.get())) before[u->id] = u->cell;
  ASSERT_EQ(before.size(), 6u);
  bool main_phase = false, marks_hidden = false;
  std::set<int32_t> walked_in_phase;
  for (; frame < 3000 && battle->player_turns < 2 && kb::find_battle_process(); ++frame) {
    if (auto* main = dynamic_cast<kb::npc_main_phase_t*>(battle->phases.root.get())) {
      main_phase = true;
      marks_hidden = marks_hidden || !battle->board.cockpit_shown;
      for (const auto& child : main->children)
        if (auto move = std::dynamic_pointer_cast<kb::npc_move_phase_t>(child))
          if (auto u = move->unit.lock()) walked_in_phase.insert(u->id);
    }
    PlayerFrame(*battle);
  }
  ASSERT_EQ(battle->player_turns, 2) << "the computer's turn ended";
  EXPECT_TRUE(main_phase);
  EXPECT_FALSE(marks_hidden) << "the units' marks show through the computer's main phase";
  int moved = 0;
  for (const auto& u : battle->units)
    if (before.count(u->id) && before[u->id] != u->cell) ++moved;
  EXPECT_EQ(moved, 6) << "every monster walked toward the party";
  EXPECT_EQ(walked_in_phase.size(), 6u);
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// The running first stage's second player upkeep, as the installed turn cycle plays it: the party's hot
// spot yields the apprentice standing on it life, every member gains spirit, and the mage's aura heals
// itself and the apprentice two cells away, each shown by its popups and captions.
TEST_F(SampleStageTest, TheComputersHotSpotAnnouncesASlimeAtItsFirstEndAndBringsItAtItsNextUpkeep) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::hot_spot_t> spot;
  for (const auto& [id, s] : battle->spots)
    if (auto h = std::dynamic_pointer_cast<kb::hot_spot_t>(s); h && h->group == 2) spot = h;
  ASSERT_TRUE(spot);
  auto slimes = [&] {
    size_t n = 0;
    for (const auto& u : battle->units) n += u->race == 2 && u->group == 2 && u->life >= 1.0f;
    return n;
  };
  int32_t signed_at = 0, appeared_at = 0;
  size_t slimes_at_sign = 0, slimes_after = 0;
  std::shared_ptr<kb::unit_t> newest;
  grid_2 newest_cell{};
  for (int frame = 0; frame < 2400 && battle->player_turns < 3 && kb::find_battle_process(); ++frame) {
    const std::shared_ptr<kb::phase_t> leaf = sample_stage::FrontLeaf(*battle);
    if (auto box = std::dynamic_pointer_cast<kb::any_input_phase_t>(leaf)) box->on_decide();
    if (!signed_at && spot->popup) {
      signed_at = battle->npc_turns;
      slimes_at_sign = slimes();
      EXPECT_TRUE(dynamic_cast<kb::npc_end_phase_t*>(battle->phases.root.get())) << "the sign comes at the end of turn";
      EXPECT_TRUE(std::dynamic_pointer_cast<kb::popup_record_t>(spot->popup));
    }
    if (signed_at && !appeared_at && !spot->popup) {
      appeared_at = battle->npc_turns;
      EXPECT_TRUE(dynamic_cast<kb::npc_upkeep_phase_t*>(battle->phases.root.get())) << "it comes at the upkeep";
    }
    // Counted as the computer's second main phase begins, before its monsters walk (the victory later
    // sends every enemy away).
    if (appeared_at && !slimes_after && dynamic_cast<kb::npc_main_phase_t*>(battle->phases.root.get())) {
      slimes_after = slimes();
      for (const auto& u : battle->units)
        if (u->race == 2 && u->appear_turn == 2) newest = u;
      if (newest) newest_cell = newest->cell;
    }
    PlayerFrame(*battle);
  }
  ASSERT_EQ(battle->player_turns, 3) << testkit::LogText();
  EXPECT_EQ(signed_at, 1) << "announced at the computer's first end of turn";
  EXPECT_EQ(appeared_at, 2) << "brought at its next upkeep";
  EXPECT_EQ(battle->last_popup_turn, 2);
  EXPECT_EQ(slimes_after, slimes_at_sign + 1) << testkit::LogText();
  ASSERT_TRUE(newest);
  EXPECT_LE(std::abs(newest_cell.x - 15) + std::abs(newest_cell.y - 0), 2) << "on the spot or beside it";
  EXPECT_EQ(testkit::LogText().find("error: popup npc"), std::string::npos);
}

TEST_F(SampleStageTest, TheSecondPlayerUpkeepShowsTheHotSpotIncomeAndTheAurasHealing) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::unit_t> apprentice, mage, lancer;
  for (const auto& u : battle->units) {
    if (u->race == 1) apprentice = u;
    if (u->race == 3) mage = u;
    if (u->race == 8) lancer = u;
  }
  ASSERT_TRUE(apprentice && mage && lancer);
  std::vector<std::shared_ptr<kb::event_t>> seen;
  std::vector<std::string> shown;
  auto describe = [](const kb::event_t& e) -> std::string {
    auto race = [](const std::weak_ptr<kb::unit_t>& u) {
      const auto s = u.lock();
      return " race " + std::to_string(s ? s->race : -1);
    };
    if (auto* p = dynamic_cast<const kb::popup_event_t*>(&e))
      return std::to_string(p->kind) + " " + std::to_string(static_cast<int>(p->value)) + race(p->unit);
    if (auto* c = dynamic_cast<const kb::pop_special_event_t*>(&e)) return "caption" + race(c->unit);
    if (dynamic_cast<const kb::time_wait_event_t*>(&e)) return "wait";
    return "other";
  };
  // The capacity the party holds during the second cycle (the victory at the third hands every spot over).
  float n = 0.0f;
  for (int frame = 0; frame < 2400 && battle->player_turns < 3 && kb::find_battle_process(); ++frame) {
    // The player closes the messages as they come (the bat's poison at the computer's upkeep).
    const std::shared_ptr<kb::phase_t> leaf = sample_stage::FrontLeaf(*battle);
    if (auto box = std::dynamic_pointer_cast<kb::any_input_phase_t>(leaf)) box->on_decide();
    if (battle->player_turns == 2 && n == 0.0f)
      for (const auto& [id, spot] : battle->spots)
        if (auto* h = dynamic_cast<kb::hot_spot_t*>(spot.get()); h && h->group == 0)
          n += static_cast<float>(h->capacity);
    if (battle->player_turns == 2 && dynamic_cast<kb::pc_upkeep_phase_t*>(battle->phases.root.get()))
      for (const auto& e : battle->events)
        if (std::find(seen.begin(), seen.end(), e) == seen.end()) {
          seen.push_back(e);
          shown.push_back(describe(*e));
          if (auto* c = dynamic_cast<const kb::pop_special_event_t*>(e.get())) {
            EXPECT_EQ(c->text, kb::unit_name_text(mage.get(), 979)) << "the caption names the aura's holder";
          }
        }
    PlayerFrame(*battle);
  }
  ASSERT_EQ(battle->player_turns, 3) << testkit::LogText();
  // The held spot's capacity n gives life 0.05 + 0.05 n of the maximum and spirit 0.1 + 0.05 n on the
  // spot, half that off it; the aura gives a twentieth of life and 1. The player's difficulty bonus comes on top: on the
  // income before it is rounded, on a heal after.
  const auto [life_bonus, spirit_bonus] = kb::difficulty_bonus_ratios(false);
  const auto income = [](float gain, float bonus) {
    gain += gain * bonus;
    return std::to_string(std::max(1, static_cast<int>(std::nearbyint(gain))));
  };
  const auto heal = [](float gain, float bonus) {
    const float amount = std::max(1.0f, std::nearbyint(gain));
    return std::to_string(static_cast<int>(amount + amount * bonus));
  };
  ASSERT_EQ(n, 2.0f) << "a hot spot of size 1 holds a count of 2";
  const float x = 0.05f + 0.05f * n, y = 0.1f + 0.05f * n, z = y * 0.5f;
  // The lancer, two cells from the mage, is healed by the aura too.
  const float sa = apprentice->max_spirit, sm = mage->max_spirit, sl = lancer->max_spirit;
  EXPECT_EQ(shown, (std::vector<std::string>{"408 " + income(apprentice->max_life * x, life_bonus) + " race 1",
                                             "wait",
                                             "410 " + income(sa * y - sa * z + z * sa, spirit_bonus) + " race 1",
                                             "410 " + income(z * sm, spirit_bonus) + " race 3",
                                             "410 " + income(z * sl, spirit_bonus) + " race 8",
                                             "wait",
                                             "caption race 1",
                                             "caption race 3",
                                             "caption race 8",
                                             "408 " + heal(apprentice->max_life * 0.05f + 1.0f, life_bonus) + " race 1",
                                             "408 " + heal(mage->max_life * 0.05f + 1.0f, life_bonus) + " race 3",
                                             "408 " + heal(lancer->max_life * 0.05f + 1.0f, life_bonus) + " race 8",
                                             "wait"}))
      << "bonus " << life_bonus << ", " << spirit_bonus;
  EXPECT_EQ(apprentice->life, apprentice->max_life - std::nearbyint(apprentice->max_life * 0.1f))
      << "full after the second upkeep; the trap under it took a tenth at the second end of turn";
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// The running first stage through the installed turn cycle: the damage trap under the apprentice springs
// at the player's first end of turn, the bat's poison hurts it at each computer upkeep with the sample's
// text, the mage holds the neutral hot spot under it through two player turns and takes it, and the
// battle is still won at the third player turn.
TEST_F(SampleStageTest, TheRunningStagesTrapsPoisonAndHotSpotChangeComeThroughTheTurnCycle) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::unit_t> apprentice, mage, bat;
  for (const auto& u : battle->units) {
    if (u->race == 1) apprentice = u;
    if (u->race == 3) mage = u;
    if (u->race == 4) bat = u;
  }
  ASSERT_TRUE(apprentice && mage && bat);
  kb::trap_spot_t* trap = nullptr;
  kb::hot_spot_t* mages_spot = nullptr;
  for (const auto& [id, spot] : battle->spots) {
    if (auto* t = dynamic_cast<kb::damage_spot_t*>(spot.get())) trap = t;
    if (auto* h = dynamic_cast<kb::hot_spot_t*>(spot.get()); h && h->cells == std::vector<grid_2>{{3, 14}})
      mages_spot = h;
  }
  ASSERT_TRUE(trap && mages_spot);
  const float apprentice_life = apprentice->life, bat_life = bat->life;
  int32_t sprung_at = 0, taken_at = 0;
  float bat_after_first_upkeep = -1.0f;
  std::vector<std::string> poison_texts;
  std::vector<std::shared_ptr<kb::event_t>> seen;
  CProcess* process = battle;
  IDirect3DDevice9& device = *D3dapp->Device;
  for (int frame = 0; frame < 2400 && kb::find_battle_process() && battle->result_value != kestrin::BTLRESULT_Win;
       ++frame) {
    const std::shared_ptr<kb::phase_t> leaf = sample_stage::FrontLeaf(*battle);
    if (auto box = std::dynamic_pointer_cast<kb::any_input_phase_t>(leaf)) box->on_decide();
    for (const auto& e : battle->events)
      if (std::find(seen.begin(), seen.end(), e) == seen.end()) {
        seen.push_back(e);
        if (auto* m = dynamic_cast<const kb::message_phase_event_t*>(e.get()))
          for (const kb::message_entry_t& line : m->messages)
            if (line.unit.expired() && m->mode == 1) poison_texts.push_back(line.text);
      }
    if (trap->visible && sprung_at == 0) sprung_at = battle->player_turns;
    if (mages_spot->group == 0 && taken_at == 0) taken_at = battle->player_turns;
    // Nothing heals the bat between the computer's first upkeep and the player's second.
    if (battle->player_turns == 2 && bat_after_first_upkeep < 0.0f) bat_after_first_upkeep = bat->life;
    EndPlayerTurn(*battle);
    device.BeginScene();
    RunProcessUpdate(process, 1.0 / 60.0);
    device.EndScene();
  }
  EXPECT_EQ(battle->result_value, kestrin::BTLRESULT_Win);
  EXPECT_EQ(battle->player_turns, 3) << "still won at the third player turn";
  EXPECT_EQ(sprung_at, 1) << "the trap sprang at the first end of the player's turn";
  EXPECT_EQ(taken_at, 2) << "the mage's spot changed hands at the second";
  const float poison = std::max(1.0f, std::nearbyint(bat->max_life * 0.1f));
  EXPECT_EQ(bat_after_first_upkeep, bat_life - poison);
  ASSERT_FALSE(poison_texts.empty());
  EXPECT_EQ(poison_texts.front(),
            kb::format_text_pattern(win32::Utf8ToAnsi("%sは毒で%dのダメージ！"),
                                    {bat->name(), static_cast<int32_t>(poison)})
                .value_or(""));
  EXPECT_LT(apprentice->life, apprentice_life + 1.0f) << "the trap's hurt was healed back at most";
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// The sample's bat, a flyer, standing on the hidden trap beside its start sees it rather than springing
// it, through the installed trap phase.
TEST_F(SampleStageTest, TheFlyingBatRevealsTheHiddenTrapBesideIt) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::unit_t> bat;
  for (const auto& u : battle->units)
    if (u->race == 4) bat = u;
  ASSERT_TRUE(bat && bat->puppet());
  kb::condition_spot_t* beside = nullptr;
  for (const auto& [id, spot] : battle->spots)
    if (auto* c = dynamic_cast<kb::condition_spot_t*>(spot.get())) beside = c;
  ASSERT_TRUE(beside);
  ASSERT_EQ(std::abs(beside->cells.front().x - bat->cell.x) + std::abs(beside->cells.front().y - bat->cell.y), 1);
  // It flies over to the trap.
  bat->cell = beside->cells.front();
  kb::unit_body_services().place_body(*bat->puppet(), bat->cell, bat->facing);
  ASSERT_EQ(kb::unit_at_cell(battle->board, bat->cell), bat);
  const float life = bat->life;
  // In place of the turn cycle the run scheduled.
  auto root = std::make_shared<kb::phase_t>(kb::phase_args_t{&battle->phases, kb::side_computer});
  battle->phases.pending.reset();
  battle->phases.root = root;
  auto traps = root->push<kb::trap_phase_t>(kb::phase_args_t{&battle->phases, kb::side_computer});
  ASSERT_TRUE(traps);
  EXPECT_EQ(traps->detectors.size(), 1u);
  CProcess* process = battle;
  IDirect3DDevice9& device = *D3dapp->Device;
  for (int frame = 0; frame < 120 && traps->parent(); ++frame) {
    device.BeginScene();
    RunProcessUpdate(process, 1.0 / 60.0);
    device.EndScene();
  }
  EXPECT_FALSE(traps->parent()) << "the phase ended";
  EXPECT_TRUE(beside->visible);
  EXPECT_TRUE(beside->effect) << "its marker shows";
  EXPECT_FALSE(bat->has_condition(6)) << "nothing sprang";
  EXPECT_EQ(bat->life, life);
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

TEST_F(SampleStageTest, TheSameRecordSeedPlacesEveryUnitAlikeAndLogsTheSameLines) {
  auto run_with_seed = [&](uint32_t seed) {
    kestrin::reset_battle_record();
    kestrin::battle_record_t* record = kestrin::battle_record();
    EXPECT_NE(record, nullptr);
    if (record) {
      record->seed = {seed, seed * 3u + 1u, seed ^ 0x5a5a5a5au, seed + 7u};
      record->seed_stamp = kestrin::battle_counter();
    }
    // The battle's own seeds and the `rand` sequence follow the same number.
    seeds_ = std::make_unique<kb::numbered_seed_source_t>(seed);
    kb::set_battle_seed_source(seeds_.get());
    kb::crt_rand().state = kb::crt_rand_t::initial_state;
    testkit::ResetLog();
    kb::system_t* battle = RunFirstStage();
    EXPECT_NE(battle, nullptr);
    return battle ? RunToTheEnd(*battle) : FinishedBattle{};
  };
  // A first battle reads what a process reads once (the look tables), so the runs compared follow it.
  run_with_seed(5);
  const FinishedBattle a = run_with_seed(1234);
  const FinishedBattle b = run_with_seed(1234);
  const FinishedBattle c = run_with_seed(98765);
  ASSERT_TRUE(a.gone && b.gone && c.gone);
  ASSERT_EQ(a.cells.size(), 7u);
  EXPECT_EQ(a.cells, b.cells);
  EXPECT_EQ(a.log, b.log);
  EXPECT_EQ(a.frames, b.frames);
  // Another seed changes no cell and not how the battle ends.
  EXPECT_EQ(a.cells, c.cells);
  EXPECT_EQ(a.cycles, c.cycles);
}

TEST_F(SampleStageTest, AStoryBattleClosedBeforeItIsDecidedStoresTheErrorResult) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  // One frame: the first turn cycle decides nothing yet.
  RunProcessUpdate(battle, 1.0 / 60.0);
  ASSERT_EQ(kb::find_battle_process(), battle);
  // The window closes: every battle left is ended.
  kestrin::terminate_battle();
  EXPECT_EQ(kb::find_battle_process(), nullptr);
  kestrin::battle_record_t* record = kestrin::battle_record();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->latest_r, kestrin::BTLRESULT_Error);
  EXPECT_EQ(record->battle_count, 1u);
  EXPECT_EQ(record->won_count + record->lost_count + record->escape_count, 0u);
}

// The battle drawn on a device that draws, at a size small enough to keep its picture.
class SampleStageRenderTest : public sample_stage::Drawn<SampleStageTest> {
 protected:
  // The first stage run with a fixed battle seed (the entrances' particles draw from it) and lived for
  // three seconds: past the show's blank hold, the units faded in, and the first player upkeep placing
  // the turn's monsters with the camera turned to them.
  kb::system_t* RunFirstStageForAWhile() {
    kestrin::battle_record_t* record = kestrin::battle_record();
    if (!record) {
      ADD_FAILURE() << "no battle record";
      return nullptr;
    }
    record->seed = {11, 22, 33, 44};
    record->seed_stamp = kestrin::battle_counter();
    kb::system_t* battle = RunFirstStage();
    if (!battle) return nullptr;
    for (int i = 0; i < 180; ++i) Live(*battle);
    battle->blank_time = 0;
    return battle;
  }

  // One frame of the battle with its units' skins, as the root's frame advances them.
  static void Live(kb::system_t& battle) {
    sample_stage::AdvanceSkins(battle);
    battle.update(1.0 / 60.0);
  }
  // One frame of the battle, a stage message waiting for the player read and closed first.
  static void LiveReading(kb::system_t& battle) {
    const std::shared_ptr<kb::phase_t> leaf =
        sample_stage::FrontLeaf(battle);
    if (auto message = std::dynamic_pointer_cast<kb::modal_message_phase_t>(leaf)) message->on_decide();
    Live(battle);
  }
  // The battle lived until the player's main phase waits with nothing over it (at most 20 seconds);
  // the main phase it reached, ready or not, or null.
  static std::shared_ptr<kb::pc_main_phase_t> LiveToMainPhase(kb::system_t& battle) {
    std::shared_ptr<kb::pc_main_phase_t> main;
    for (int i = 0; i < 1200 && !(main && main->ready && main->children.empty()); ++i) {
      LiveReading(battle);
      main = std::dynamic_pointer_cast<kb::pc_main_phase_t>(battle.phases.root);
    }
    return main;
  }
};

// The sample field as the battle's scene draws it with its passes: the units' sprite skins standing on their
// cells (the party near the camera, the monsters by the far box) with their side markers, the hot spot's
// pips, and the computer's turn banner sliding out at the left. Few outliers are allowed: the units are small
// at the field camera's distance, and a frame without them must not pass.
TEST_F(SampleStageRenderTest, TheFirstShownFrameOfTheSampleStageMatchesTheKeptPicture) {
  kb::system_t* battle = RunFirstStageForAWhile();
  ASSERT_NE(battle, nullptr);
  const std::vector<uint32_t> pixels = Shot(*battle);
  EXPECT_TRUE(MatchesKept(pixels, "battle_sample_first_frame"));
}

// The window's device is reset while the battle shows (a failed switch to full screen comes back to the
// window this way): the reset succeeds, and the battle draws its frame again after it.
TEST_F(SampleStageRenderTest, TheDeviceResetsWhileTheBattleShowsAndTheBattleDrawsOnAfterIt) {
  kb::system_t* battle = RunFirstStageForAWhile();
  ASSERT_NE(battle, nullptr);
  Shot(*battle);
  ASSERT_TRUE(SUCCEEDED(D3dapp->Reset(nullptr))) << testkit::LogText();
  // The same frame as before the reset, its shadows drawn into the targets made anew.
  const std::vector<uint32_t> after = Shot(*battle);
  EXPECT_TRUE(MatchesKept(after, "battle_sample_first_frame")) << "the frame drawn after the reset";
}

// Close to the party: the first member lifted off its cell, the second faded to half, and the first monster,
// brought beside them, darkened to half lightness.
TEST_F(SampleStageRenderTest, LiftedFadedAndDarkenedPuppetsMatchTheKeptPicture) {
  kb::system_t* battle = RunFirstStageForAWhile();
  ASSERT_NE(battle, nullptr);
  std::vector<kb::field_puppet_t*> party, monsters;
  for (const auto& u : battle->units)
    if (auto* body = dynamic_cast<kb::field_puppet_t*>(u->puppet().get()); body && body->skin)
      (dynamic_cast<kb::pc_unit_t*>(u.get()) ? party : monsters).push_back(body);
  ASSERT_EQ(party.size(), 3u);
  ASSERT_FALSE(monsters.empty());
  party[0]->lift = 1.0f;
  party[0]->update_transform();
  party[1]->set_alpha(0.5f, 0);
  monsters[0]->set_position(party[1]->grid.gx, party[0]->grid.gy);
  monsters[0]->set_lightness(0.5f, 0);
  EXPECT_EQ(party[1]->skin->alpha, 128);
  EXPECT_EQ(monsters[0]->skin->color, 0xFF7F7F7Fu);

  // The camera comes down to the party.
  const kb::vec3_t a = party[0]->point_at_height(0.5f), b = party[1]->point_at_height(0.5f);
  for (auto* camera : {&battle->camera().current_for_write(), &battle->camera().target_for_write()}) {
    camera->target = D3DXVECTOR3((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2);
    camera->orbit.z = 18.0f;
  }
  for (int i = 0; i < 2; ++i) Live(*battle);
  const std::vector<uint32_t> pixels = Shot(*battle);
  EXPECT_TRUE(MatchesKept(pixels, "battle_puppets"));
}

// "End turn ?" over the player's main phase: the party's cursor panel and the whole grid's lines under the
// question, centred with its two choices.
TEST_F(SampleStageRenderTest, EndTurnOverThePlayersMainPhaseMatchesTheKeptPicture) {
  Settings().BattleAutoNext = 1;
  // The question's glyphs are drawn through GDI+, on the shot's screen.
  ShotScreen shot(kShotWidth, kShotHeight);
  ASSERT_TRUE(shot.Started());
  // The grid-line setting that draws the main phase's whole-grid request.
  shot.Keep(Settings().BattleGridLine3);
  Settings().BattleGridLine3 = 2;
  kb::system_t* battle = RunFirstStageForAWhile();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::pc_main_phase_t> main = LiveToMainPhase(*battle);
  ASSERT_TRUE(main && main->ready) << testkit::LogText();
  auto question = main->ask_end_turn(*main);
  ASSERT_TRUE(question);
  for (int i = 0; i < 60; ++i) Live(*battle);
  ASSERT_TRUE(question->menu);
  const std::vector<uint32_t> pixels = Shot(*battle, true, true);
  EXPECT_TRUE(MatchesKept(pixels, "battle_yes_no"));
  // The question and its menu go before the fonts.
  question->end();
  question.reset();
}

// The choice of a cell for the party's first member: the reachable cells in green rippling from the unit,
// the cells its default attack reaches beyond them in red, the area's grid lines and the grid cursor on the
// unit.
TEST_F(SampleStageRenderTest, PositionSelectionMatchesTheKeptPicture) {
  Settings().BattleAutoNext = 0;
  kb::system_t* battle = RunFirstStageForAWhile();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::pc_main_phase_t> main = LiveToMainPhase(*battle);
  ASSERT_TRUE(main && main->ready) << testkit::LogText();
  std::shared_ptr<kb::unit_t> unit;
  for (const auto& u : battle->units)
    if (u->group == 0 && (!unit || u->id < unit->id)) unit = u;
  ASSERT_TRUE(unit);
  ASSERT_TRUE(main->decide_unit(unit, false));
  for (int i = 0; i < 90; ++i) Live(*battle);
  ASSERT_TRUE(sample_stage::FrontLeafAs<kb::pc_point_phase_t>(*main));
  ASSERT_TRUE(battle->grid_panels[0] && battle->grid_panels[0]->visible);
  const std::vector<uint32_t> pixels = Shot(*battle);
  EXPECT_TRUE(MatchesKept(pixels, "battle_position"));
}


// The status list of every unit over the field: three columns of cells, the pulsing cursor's shade, bar and
// outline on the first unit, and the field's cursor image on that unit's cell.
TEST_F(SampleStageRenderTest, TheStatusListMatchesTheKeptPicture) {
  Settings().BattleAutoNext = 0;
  // The panels' glyphs are drawn through GDI+, at a text size taken from the shot's scale.
  ShotScreen shot(kShotWidth, kShotHeight);
  ASSERT_TRUE(shot.Started());
  kb::forget_status_text_size();
  shot.OnLeave(kb::forget_status_text_size);
  // The layout rectangle and base scale of the shot's screen, which the cells are sized by.
  shot.Keep(g_screenRect);
  shot.Keep(g_screenScale);
  shot.Keep(g_baseFontHeight);
  ComputeScreenValues(int(kShotWidth), int(kShotHeight));
  kb::system_t* battle = RunFirstStageForAWhile();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::pc_main_phase_t> main = LiveToMainPhase(*battle);
  ASSERT_TRUE(main && main->ready) << testkit::LogText();
  auto list = kb::push_status_list(*main, kb::asp_src_t{});
  ASSERT_TRUE(list);
  // Whole seconds of the pulse: |cos 2t| is near its peak at t = 3.
  for (int i = 0; i < 180; ++i) {
    Live(*battle);
    menu2::CWidgets::Instance().Update(1.0 / 60);
  }
  ASSERT_TRUE(list->menu);
  const std::vector<uint32_t> pixels = Shot(*battle, true);
  EXPECT_TRUE(MatchesKept(pixels, "battle_status_list"));
  // Every panel's texts stand inside its frame's rim.
  ASSERT_EQ(list->cells.size(), battle->units.size());
  for (const auto& cell : list->cells) {
    auto* panel = dynamic_cast<kb::small_status_drawer_t*>(cell->panel.get());
    ASSERT_NE(panel, nullptr);
    const auto unit = cell->unit.lock();
    EXPECT_EQ(testkit::TextPixelsOnRim(pixels, int(kShotWidth), int(kShotHeight), *panel), 0u) << "the panel of unit " << (unit ? unit->id : -1);
  }
  list->end();
  list.reset();
}

// ---- the target choice and the confirmation, reached from the unit command on the running stage ----

// The running first stage at the player's first decision with the first party member's cell choice open
// under its command dispatcher: the step from which the skill menus push the target choice.
struct CellChoice {
  std::shared_ptr<kb::pc_main_phase_t> main;
  std::shared_ptr<kb::unit_t> unit;
  std::shared_ptr<kb::pc_point_phase_t> point;
};
CellChoice OpenCellChoice(kb::system_t& battle, const std::function<void()>& frame) {
  CellChoice c;
  for (int i = 0; i < 1500 && !(c.main && c.main->ready && c.main->children.empty()); ++i) {
    frame();
    c.main = std::dynamic_pointer_cast<kb::pc_main_phase_t>(battle.phases.root);
  }
  if (!c.main || !c.main->ready) return c;
  for (const auto& u : battle.units)
    if (u->group == 0 && (!c.unit || u->id < c.unit->id)) c.unit = u;
  if (!c.unit || !c.main->decide_unit(c.unit, false)) return c;
  for (int i = 0; i < 10 && !(c.point && c.point->top); ++i) {
    frame();
    c.point = sample_stage::FrontLeafAs<kb::pc_point_phase_t>(*c.main);
  }
  return c;
}

// A sample skill's copy aimed at every cell of the grid, so that every unit of its groups is a target and
// every other cell is refused with its reason.
kb::skill_record_t EveryCellSkill(int32_t id, uint32_t groups, bool friendly, int32_t kind = 2) {
  kb::skill_record_t skill = *kb::tables().skill_record(id);
  const uint32_t every_cell = kb::range_kind::every_cell;
  for (size_t i = 0; i < 4; ++i)
    skill.bytes[kb::skill_fields::range_kind_at + i] = static_cast<uint8_t>(every_cell >> (8 * i));
  skill.target_mask = groups;
  if (friendly) skill.flags_b |= kb::skill_flag2_friendly;
  skill.kind = kind;
  return skill;
}

std::shared_ptr<kb::pc_target_phase_t> PushTargetChoice(const CellChoice& c, bool can_act) {
  kb::pc_target_phase_t::args_t args;
  args.manager = c.point->manager;
  args.argument = c.point->argument;
  args.main = c.main;
  args.dispatcher = c.point->dispatcher;
  args.can_act = can_act;
  return c.point->push<kb::pc_target_phase_t>(args);
}

std::shared_ptr<kb::pc_action_yes_no_phase_t> PushConfirmation(const CellChoice& c, int32_t mode) {
  kb::pc_action_yes_no_args_t args;
  args.manager = c.point->manager;
  args.argument = c.point->argument;
  args.mode = mode;
  args.yes_text = kb::action_display_name(*c.main->unit_state->action);
  args.main = c.main;
  return c.point->push<kb::pc_action_yes_no_phase_t>(args);
}

bool ActionUnderway(const kb::pc_main_phase_t& main) {
  return std::any_of(main.children.begin(), main.children.end(), [](const std::shared_ptr<kb::phase_t>& p) {
    return dynamic_cast<kb::action_phase_t*>(p.get()) || dynamic_cast<kb::pc_move_action_phase_t*>(p.get());
  });
}

bool Holds(const std::vector<grid_2>& sorted, grid_2 cell) { return kb::find_sorted_cell(cell, sorted).second; }

TEST(TargetDirection, FacesFromTheUnitTowardsTheCell) {
  const grid_2 u{5, 5};
  EXPECT_EQ(kb::direction_towards(u, {5, 2}, 9), 0);
  EXPECT_EQ(kb::direction_towards(u, {6, 5}, 9), 1);
  EXPECT_EQ(kb::direction_towards(u, {5, 8}, 9), 2);
  EXPECT_EQ(kb::direction_towards(u, {1, 5}, 9), 3);
  // Off the axes the nearer quarter wins.
  EXPECT_EQ(kb::direction_towards(u, {8, 4}, 9), 1);
  EXPECT_EQ(kb::direction_towards(u, {4, 9}, 9), 2);
}

// A hostile action's targets in the red panels, the refused cells' reasons in the caption as the cursor
// moves, a refused decide, a cancel that forgets the chosen cell, the jump to the next target and a decide
// on a target that commits the action.
TEST_F(SampleStageTest, TheTargetChoiceExplainsRefusedCellsAndCommitsTheDecidedTarget) {
  Settings().BattleAutoNext = 0;
  // The sample's reason texts are empty; the one for an occupied cell is given here.
  tables_.texts[kb::grid_error_first_text_id] = "Someone stands there";
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  const CellChoice c = OpenCellChoice(*battle, [&] { PlayerFrame(*battle, false); });
  ASSERT_TRUE(c.point && c.point->top) << testkit::LogText();
  std::shared_ptr<kb::unit_t> monster;
  for (const auto& u : battle->units)
    if (u->group != 0 && u->life >= 1.0f && (!monster || u->id < monster->id)) monster = u;
  ASSERT_TRUE(monster);

  const kb::skill_record_t hostile = EveryCellSkill(1, 1u << 29, false);
  const std::string base = "Choose the target";
  c.main->unit_state->action = &hostile;
  c.main->unit_state->caption = base;
  std::shared_ptr<kb::pc_target_phase_t> target = PushTargetChoice(c, true);
  ASSERT_TRUE(target);
  PlayerFrame(*battle, false);
  ASSERT_TRUE(target->top);
  EXPECT_FALSE(target->friendly);
  const auto& panels = battle->grid_panels;
  EXPECT_TRUE(panels[3]->visible && panels[4]->visible);
  EXPECT_FALSE(panels[0]->visible || panels[1]->visible);
  EXPECT_TRUE(Holds(panels[3]->cells, monster->cell));
  EXPECT_FALSE(Holds(panels[3]->cells, c.unit->cell)) << "the unit's own group is no target";
  EXPECT_TRUE(Holds(panels[3]->cells, battle->cursor_controller->cell)) << "the cursor goes to the nearest target";
  auto* caption = dynamic_cast<kb::caption_drawer_t*>(battle->captions[0].get());
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->base_text, base);
  // The cursor on a target shows the base text and the area the action covers there.
  battle->cursor_controller->set_cell(monster->cell, true);
  EXPECT_EQ(caption->base_text, base);
  for (const grid_2& cell : kb::area_cells(c.unit, &hostile, monster->cell, nullptr))
    EXPECT_TRUE(Holds(battle->grid_images[0]->cells, cell)) << cell.x << "," << cell.y;
  const grid_2 refused = c.unit->cell;
  ASSERT_TRUE(Holds(panels[4]->cells, refused));
  // A refused cell is not taken; nothing acts.
  EXPECT_FALSE(target->on_decide(refused));
  EXPECT_TRUE(target->parent());
  EXPECT_EQ(battle->board.acted.count(c.unit->id), 0u);

  // Cancel forgets the chosen cell and hands back to the step below.
  c.main->unit_state->target_cell = monster->cell;
  EXPECT_TRUE(target->on_cancel());
  EXPECT_EQ(c.main->unit_state->target_cell.x, kestrin::field::no_cell_x);
  PlayerFrame(*battle, false);
  EXPECT_TRUE(c.point->top);

  // An action aimed at empty cells refuses the occupied ones with their reason: the cursor on one names
  // it, the cursor on a free cell or one without a reason shows the base text again.
  kb::skill_record_t empty_cells = EveryCellSkill(1, 1u << 29, false);
  empty_cells.flags_a |= kb::range_flag::empty_standable;
  c.main->unit_state->action = &empty_cells;
  target = PushTargetChoice(c, true);
  ASSERT_TRUE(target);
  PlayerFrame(*battle, false);
  ASSERT_TRUE(target->top && target->reasons);
  ASSERT_EQ(target->reasons->count(monster->cell), 1u);
  const std::string reason = kb::grid_error_text(static_cast<int32_t>(target->reasons->at(monster->cell)));
  EXPECT_EQ(reason, "Someone stands there");
  battle->cursor_controller->set_cell(monster->cell, true);
  EXPECT_EQ(caption->base_text, reason);
  ASSERT_FALSE(panels[3]->cells.empty());
  battle->cursor_controller->set_cell(panels[3]->cells.front(), true);
  EXPECT_EQ(caption->base_text, base);
  battle->cursor_controller->set_cell(monster->cell, true);
  EXPECT_EQ(caption->base_text, reason);
  EXPECT_TRUE(target->on_cancel());
  PlayerFrame(*battle, false);
  c.main->unit_state->action = &hostile;

  // Again: the next target is a unit on the target panel, under the cursor.
  target = PushTargetChoice(c, true);
  ASSERT_TRUE(target);
  PlayerFrame(*battle, false);
  ASSERT_TRUE(target->top);
  const kb::cycle_result_t next = target->next_unit(nullptr, false);
  ASSERT_TRUE(next.handled);
  const std::shared_ptr<kb::unit_t> jumped = next.unit.lock();
  ASSERT_TRUE(jumped);
  EXPECT_TRUE(Holds(panels[3]->cells, jumped->cell));
  EXPECT_EQ(battle->cursor_controller->cell, jumped->cell);

  // Deciding a target commits the action through the command's commit: the action takes over.
  EXPECT_FALSE(target->on_decide(monster->cell)) << "the input is left to the action";
  EXPECT_EQ(battle->board.acted.count(c.unit->id), 1u);
  EXPECT_TRUE(ActionUnderway(*c.main));
  EXPECT_TRUE(std::none_of(c.main->children.begin(), c.main->children.end(),
                           [](const std::shared_ptr<kb::phase_t>& p) {
                             return dynamic_cast<kb::pc_command_menu_phase_t*>(p.get()) != nullptr;
                           }))
      << "the command's phases are gone";
  for (int i = 0; i < 900 && !(c.main->ready && c.main->children.empty()); ++i) PlayerFrame(*battle, false);
  EXPECT_TRUE(c.main->ready && c.main->children.empty()) << "the action hands back to the main phase";
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// A friendly action in the green panels with its jump among them, the preview of a unit that cannot act
// (texts 30 and 31, any decide closes) and a spirit about to be called beside the unit (text 41, facing
// away from the caller).
TEST_F(SampleStageTest, TheTargetChoiceShowsFriendlyActionsPreviewsAndASpiritAboutToBeCalled) {
  Settings().BattleAutoNext = 0;
  tables_.texts[kb::text_cannot_act] = "No more actions";
  tables_.texts[kb::text_cannot_use_item] = "No more items";
  tables_.texts[kb::text_call_target] = "Call %s here";
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  const CellChoice c = OpenCellChoice(*battle, [&] { PlayerFrame(*battle, false); });
  ASSERT_TRUE(c.point && c.point->top) << testkit::LogText();
  const auto& panels = battle->grid_panels;
  auto* caption = dynamic_cast<kb::caption_drawer_t*>(battle->captions[0].get());
  ASSERT_NE(caption, nullptr);
  std::shared_ptr<kb::unit_t> mate, monster;
  for (const auto& u : battle->units) {
    if (u->group == 0 && u != c.unit && !mate) mate = u;
    if (u->group != 0 && u->life >= 1.0f && !monster) monster = u;
  }
  ASSERT_TRUE(mate && monster);

  const kb::skill_record_t friendly = EveryCellSkill(22, 1u << 28, true);
  c.main->unit_state->action = &friendly;
  std::shared_ptr<kb::pc_target_phase_t> target = PushTargetChoice(c, true);
  ASSERT_TRUE(target);
  PlayerFrame(*battle, false);
  ASSERT_TRUE(target->top);
  EXPECT_TRUE(target->friendly);
  EXPECT_TRUE(panels[0]->visible && panels[1]->visible);
  EXPECT_FALSE(panels[3]->visible || panels[4]->visible);
  EXPECT_TRUE(Holds(panels[0]->cells, mate->cell));
  // The jump offers what the green panel shows, not the hidden red one.
  for (int i = 0; i < 3; ++i) {
    const kb::cycle_result_t next = target->next_unit(nullptr, i % 2 != 0);
    ASSERT_TRUE(next.handled);
    ASSERT_TRUE(next.unit.lock());
    EXPECT_TRUE(Holds(panels[0]->cells, next.unit.lock()->cell));
  }
  // The decide checks the green panel: a monster's cell is refused.
  EXPECT_FALSE(target->on_decide(monster->cell));
  EXPECT_TRUE(target->parent());
  EXPECT_TRUE(target->on_cancel());
  PlayerFrame(*battle, false);

  // Preview: the caption says the unit cannot act; a decide anywhere only closes.
  for (const int32_t kind : {2, 3, 4}) {
    const kb::skill_record_t shown = EveryCellSkill(1, 1u << 29, false, kind);
    c.main->unit_state->action = &shown;
    target = PushTargetChoice(c, false);
    ASSERT_TRUE(target);
    PlayerFrame(*battle, false);
    ASSERT_TRUE(target->top);
    EXPECT_EQ(caption->base_text, kind == 2 ? "No more actions" : "No more items") << kind;
    EXPECT_TRUE(target->on_decide(monster->cell));
    EXPECT_FALSE(target->parent());
    EXPECT_EQ(battle->board.acted.count(c.unit->id), 0u);
    PlayerFrame(*battle, false);
    EXPECT_TRUE(c.point->top);
  }

  // Back at a spirit's chosen cell straight to the unit's right: the cursor starts there, the caption
  // names the spirit, and its preview faces away from the caller.
  ASSERT_TRUE(monster->raceinf && monster->unitinf);
  kb::skill_record_t call = EveryCellSkill(24, 1u << 28, true);
  call.flags_a |= kb::range_flag::empty_standable;
  c.main->unit_state->action = &call;
  c.main->unit_state->target = std::make_shared<kb::call_target_t>(1, &*monster->raceinf, &*monster->unitinf);
  const grid_2 right{c.unit->cell.x + 1, c.unit->cell.y};
  c.main->unit_state->target_cell = right;
  target = PushTargetChoice(c, true);
  ASSERT_TRUE(target);
  PlayerFrame(*battle, false);
  ASSERT_TRUE(target->top);
  EXPECT_EQ(battle->cursor_controller->cell, right);
  EXPECT_EQ(caption->base_text, "Call " + monster->unitinf->name() + " here");
  ASSERT_TRUE(battle->preview_model) << testkit::LogText();
  EXPECT_EQ(battle->preview_model->direction(), 1);
  EXPECT_TRUE(target->on_cancel());
  EXPECT_EQ(c.main->unit_state->target_cell.x, kestrin::field::no_cell_x);
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// The confirmation of an action used where the unit stands: its name, its range in the panels of its
// kind and its area around the unit in image 6; "no" drops the choice; "OK" alone with text 30 and image 7
// when it cannot be used; "yes" commits the action at the unit's cell.
TEST_F(SampleStageTest, TheActionConfirmationShowsTheAreaAroundTheUnitAndCommitsOrDropsTheAction) {
  Settings().BattleAutoNext = 0;
  tables_.texts[kb::text_cannot_act] = "No more actions";
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  const CellChoice c = OpenCellChoice(*battle, [&] { PlayerFrame(*battle, false); });
  ASSERT_TRUE(c.point && c.point->top) << testkit::LogText();
  const auto& panels = battle->grid_panels;
  auto* caption = dynamic_cast<kb::caption_drawer_t*>(battle->captions[0].get());
  auto* area = dynamic_cast<kb::grid_image_drawer_t*>(battle->grid_images[0].get());
  ASSERT_TRUE(caption && area);

  // The sample's flame: its name through its own pattern.
  const kb::skill_record_t* flame = kb::tables().skill_record(7);
  ASSERT_NE(flame, nullptr);
  c.main->unit_state->action = flame;
  std::shared_ptr<kb::pc_action_yes_no_phase_t> question = PushConfirmation(c, 1);
  ASSERT_TRUE(question);
  PlayerFrame(*battle, false);
  ASSERT_TRUE(question->top);
  EXPECT_EQ(caption->base_text, win32::Utf8ToAnsi("ほのお（火）"));
  EXPECT_TRUE(panels[3]->visible);
  EXPECT_FALSE(panels[0]->visible);
  std::vector<grid_2> around = kb::area_cells(c.unit, flame, c.unit->cell, nullptr);
  std::sort(around.begin(), around.end());
  EXPECT_TRUE(area->visible);
  EXPECT_EQ(area->cells, around);
  EXPECT_EQ(area->image_id, kb::confirm_area_image);
  ASSERT_TRUE(question->menu);
  EXPECT_EQ(question->menu->GetRowCount(), 2u);
  EXPECT_TRUE(question->on_no());
  EXPECT_EQ(c.main->unit_state->action, nullptr) << "no drops the chosen action";
  EXPECT_FALSE(question->parent());
  PlayerFrame(*battle, false);
  EXPECT_TRUE(c.point->top);

  // It cannot be used: "OK" alone, text 30, image 7; deciding it drops the choice too.
  c.main->unit_state->action = flame;
  question = PushConfirmation(c, 0);
  ASSERT_TRUE(question);
  PlayerFrame(*battle, false);
  ASSERT_TRUE(question->top && question->menu);
  EXPECT_EQ(question->menu->GetRowCount(), 1u);
  EXPECT_EQ(caption->base_text, "No more actions");
  EXPECT_EQ(area->image_id, kb::refused_area_image);
  EXPECT_TRUE(question->on_no());
  EXPECT_EQ(c.main->unit_state->action, nullptr);
  PlayerFrame(*battle, false);

  // A friendly action in the green panels; yes commits it at the unit's cell.
  const kb::skill_record_t guard = EveryCellSkill(22, 1u << 28, true);
  c.main->unit_state->action = &guard;
  question = PushConfirmation(c, 1);
  ASSERT_TRUE(question);
  PlayerFrame(*battle, false);
  ASSERT_TRUE(question->top);
  EXPECT_TRUE(panels[0]->visible);
  EXPECT_FALSE(panels[3]->visible);
  EXPECT_EQ(area->image_id, kb::confirm_area_image);
  EXPECT_FALSE(question->on_yes());
  EXPECT_EQ(battle->board.acted.count(c.unit->id), 1u);
  EXPECT_TRUE(ActionUnderway(*c.main));
  for (int i = 0; i < 900 && !(c.main->ready && c.main->children.empty()); ++i) PlayerFrame(*battle, false);
  EXPECT_TRUE(c.main->ready && c.main->children.empty()) << "the action hands back to the main phase";
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// The choice of the flame's target for the party's first member: the cells of its range in red around
// the unit, the cursor on the unit with the flame's area, the grid lines.
TEST_F(SampleStageRenderTest, TargetSelectionMatchesTheKeptPicture) {
  Settings().BattleAutoNext = 0;
  kb::system_t* battle = RunFirstStageForAWhile();
  ASSERT_NE(battle, nullptr);
  const CellChoice c = OpenCellChoice(*battle, [&] { LiveReading(*battle); });
  ASSERT_TRUE(c.point) << testkit::LogText();
  for (int i = 0; i < 90; ++i) Live(*battle);
  c.main->unit_state->action = kb::tables().skill_record(7);
  c.main->unit_state->caption = "Flame";
  const std::shared_ptr<kb::pc_target_phase_t> target = PushTargetChoice(c, true);
  ASSERT_TRUE(target);
  for (int i = 0; i < 60; ++i) Live(*battle);
  ASSERT_TRUE(target->top);
  ASSERT_TRUE(battle->grid_panels[4] && battle->grid_panels[4]->visible);
  const std::vector<uint32_t> pixels = Shot(*battle);
  EXPECT_TRUE(MatchesKept(pixels, "battle_target"));
}

TEST_F(SampleStageTest, TheBatHoversAtItsRecordsHeightAndBobs) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  for (const auto& u : battle->units) {
    auto* body = dynamic_cast<kb::field_puppet_t*>(u->puppet().get());
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->hover, u->race == 4 ? 1.0f : 0.0f) << "race " << u->race;
    if (u->race != 4) continue;
    float lo = 10.0f, hi = -10.0f;
    for (int i = 0; i < 400; ++i) {
      body->skin->advance(1.0 / 60.0);
      if (i < 100) continue;  // settling from where it was placed
      lo = std::min(lo, body->grid.elevation());
      hi = std::max(hi, body->grid.elevation());
    }
    EXPECT_NEAR(lo, 0.5f, 0.05f);
    EXPECT_NEAR(hi, 1.5f, 0.05f);
    EXPECT_TRUE(body->airborne);
  }
}

// Listens to the battle's sounds on the way to the installed services, with the effect volume up.
class SoundTap : public kb::battle_sound_t {
 public:
  explicit SoundTap(kb::battle_sound_t& r) : real(r) {}
  int32_t se_volume() const override { return std::max(real.se_volume(), 100); }
  bool play(const std::string& name, int32_t channel, int32_t volume, float a, float b) override {
    names.push_back(name);
    return real.play(name, channel, volume, a, b);
  }
  kb::battle_sound_t& real;
  std::vector<std::string> names;
};

TEST_F(SampleStageTest, PartyMembersJumpIntoAndOutOfThePoolAndOntoTheStepByTheirStart) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  ASSERT_TRUE(battle->collision);
  EXPECT_EQ(battle->collision->cell_kind({2, 12}), kb::cell_kind::water) << "the pool";
  EXPECT_FLOAT_EQ(battle->collision->cell({2, 12}).height, -0.5f);
  EXPECT_FLOAT_EQ(battle->collision->cell({3, 12}).height, 0.5f) << "the step";
  SoundTap tap(kb::battle_sound());
  kb::set_battle_sound(&tap);

  const struct {
    grid_2 from;
    grid_2 to;
    std::vector<std::string> legs;
    std::vector<std::string> sounds;
  } cases[] = {
      // Down into the pool, and out of it with a splash.
      {{2, 13}, {2, 11}, {"jump", "jump"}, {"se179b"}},
      // A walk to the foot of the step, up onto it and down from it.
      {{3, 14}, {3, 11}, {"walk", "jump", "jump"}, {}},
  };
  for (const auto& c : cases) {
    tap.names.clear();
    std::shared_ptr<kb::unit_t> unit;
    for (const auto& u : battle->units)
      if (u->cell == c.from) unit = u;
    ASSERT_TRUE(unit) << c.from.x << ", " << c.from.y;
    // Through the body the start-up installed, as the battle's turns ask for a move.
    std::shared_ptr<kb::puppet_t> body = unit->puppet();
    auto* puppet = dynamic_cast<kb::field_puppet_t*>(body.get());
    ASSERT_NE(puppet, nullptr);
    for (int i = 0; i < 120 && body->is_busy(); ++i) puppet->skin->advance(1.0 / 60.0);  // the entrance
    body->push_move(c.to, 4.0f);
    std::vector<std::string> legs;
    const void* seen = nullptr;
    double seen_elapsed = 0.0;
    for (int i = 0; i < 600 && body->is_busy(); ++i) {
      if (auto* m = dynamic_cast<kb::field_puppet_t::base_move_execute_t*>(puppet->executor.get())) {
        if (m != seen || m->elapsed < seen_elapsed)
          legs.push_back(dynamic_cast<kb::field_puppet_t::ground_jump_execute_t*>(m) ? "jump" : "walk");
        seen = m;
        seen_elapsed = m->elapsed;
      }
      puppet->skin->advance(1.0 / 60.0);
    }
    EXPECT_FALSE(body->is_busy());
    EXPECT_EQ(legs, c.legs) << c.from.x << ", " << c.from.y;
    EXPECT_EQ(tap.names, c.sounds) << c.from.x << ", " << c.from.y;
    EXPECT_EQ(kb::cell_of(puppet->grid), c.to);
    EXPECT_FLOAT_EQ(puppet->grid.height, 0.0f) << "standing on the ground past them";
    // The shadow's record found the walk mesh's face under the body where it stopped.
    EXPECT_GE(puppet->contact.face, 0);
    EXPECT_NEAR(puppet->contact.position.x, puppet->grid.to_world().x, 1e-3);
    EXPECT_NEAR(puppet->contact.position.z, puppet->grid.to_world().z, 1e-3);
    EXPECT_EQ(puppet->stand_name, "@stand");
  }
  kb::set_battle_sound(&tap.real);
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}


// The developer's defeat words, typed with the Apps key held over a monster of the running battle,
// play the defeat as a kill event: the monster falls, is defeated and its body stays a moment.
TEST_F(SampleStageTest, TheDeveloperDefeatWordPlaysTheKillEventInTheRunningBattle) {
  using namespace kestrin;
  system::set_services(std::make_shared<GameRootServices>());
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  auto frame = [&] { PlayerFrame(*battle); };
  // The player's main phase makes the party's first member the active unit.
  for (int i = 0; i < 300 && !battle->active_unit.lock(); ++i) frame();
  ASSERT_TRUE(battle->active_unit.lock()) << "no active unit";

  std::shared_ptr<kb::unit_t> monster;
  for (const auto& u : battle->units)
    if (u && u->group != 0 && u->is_standing()) monster = u;
  ASSERT_TRUE(monster);
  const std::shared_ptr<kb::puppet_t> body = monster->puppet();
  ASSERT_TRUE(body);
  // The word that defeats it: "fezo" for a monster that stays fainted, else "brav".
  const bool flagged = (monster->unit_flags() & kb::result_flags::remains_fainted) != 0;
  battle->grid_cursor.active = true;
  battle->grid_cursor.cell = monster->cell;
  // The Apps key held as the system reports it (the input layer started first, so it sees the press).
  dinput::GetForegroundWindow();
  testkit::PushKey(SDL_SCANCODE_APPLICATION, true);
  for (char c : std::string(flagged ? kb::developer_words::defeat : kb::developer_words::lose)) AppendTypedChar(c);
  frame();
  testkit::PushKey(SDL_SCANCODE_APPLICATION, false);
  MatchTypedWord(nullptr);
  battle->grid_cursor.active = false;
  EXPECT_EQ(monster->life, 0.0f);

  // The events play once a main phase lets them: the monster is defeated and its body kept a moment.
  bool defeated = false;
  for (int i = 0; i < 20 && !defeated && kb::find_battle_process(); ++i) {
    frame();
    defeated = std::find(battle->board.defeated.begin(), battle->board.defeated.end(), monster) !=
               battle->board.defeated.end();
  }
  ASSERT_TRUE(defeated) << "the kill event did not play";
  EXPECT_TRUE(std::none_of(battle->units.begin(), battle->units.end(),
                           [&](const std::shared_ptr<kb::unit_t>& u) { return u == monster; }));
  EXPECT_TRUE(std::any_of(battle->timed_bodies.begin(), battle->timed_bodies.end(),
                          [&](const kb::system_t::timed_body_t& t) { return t.body == body; }))
      << "the fallen body stays on the field a moment";
  system::set_services(nullptr);
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// The first stage's low-life entry on the program's wiring: once the bat is down to half its life, the
// next finalize of the running turn cycle calls the sample's script "main" at "low_life", once.
TEST_F(SampleStageTest, TheBatDownToHalfItsLifeCallsTheSamplesLowLifeScriptOnce) {
  using namespace kestrin;
  system::set_services(std::make_shared<GameRootServices>());
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::unit_t> bat;
  for (const auto& u : battle->units)
    if (u && u->race == 4 && u->cell == grid_2{12, 1}) bat = u;
  ASSERT_TRUE(bat);
  EXPECT_EQ(bat->id, 0x20010002);
  ASSERT_EQ(battle->low_life_callbacks.count(bat->id), 1u);
  EXPECT_EQ(battle->low_life_callbacks[bat->id], (std::pair<float, bool>{0.5f, true}));
  auto frame = [&] { PlayerFrame(*battle); };
  // The first player upkeep places the turn's two monsters, one after the other, and says so.
  for (int i = 0; i < 300 && !battle->active_unit.lock(); ++i) frame();
  ASSERT_TRUE(battle->active_unit.lock()) << "no active unit";
  int monsters = 0;
  for (const auto& u : battle->units)
    if (dynamic_cast<kb::npc_unit_t*>(u.get())) ++monsters;
  EXPECT_EQ(monsters, 6);
  EXPECT_TRUE(battle->stage.take_turn_commands(1, 0).empty()) << "the block was played";

  const std::string line = "sample: battle low_life stage 1 unit " + std::to_string(bat->id);
  EXPECT_EQ(testkit::LogText().find(line), std::string::npos) << "at full life it does not fire";
  bat->life = bat->max_life * 0.5f;
  int i = 0;
  for (; i < 1500 && testkit::LogText().find(line) == std::string::npos; ++i) frame();
  ASSERT_TRUE(kb::find_battle_process()) << "the battle ended first";
  EXPECT_FALSE(battle->low_life_callbacks[bat->id].second) << "disarmed after " << i << " frames";
  // The later finalizes of the turn cycle leave it be.
  for (int more = 0; more < 200 && kb::find_battle_process(); ++more) frame();
  system::set_services(nullptr);
  const std::string log = testkit::LogText();
  const size_t at = log.find(line);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "once";
  EXPECT_EQ(log.find("error:"), std::string::npos) << log;
}

TEST_F(SampleStageTest, TheRunningStagesMessagesConfirmationsAndResultPagesSpeakTheSamplesTexts) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  auto parent = std::make_shared<kb::phase_t>(kb::phase_args_t{&battle->phases, 1});
  auto texts = [](menu2::CMenu2& menu) {
    std::vector<std::string> out;
    for (auto it = menu.current_items().begin(); it != menu.current_items().end(); ++it) out.push_back(it->text);
    return out;
  };

  // The message event of a stage pushes the modal box start-up installs.
  auto message =
      std::dynamic_pointer_cast<kb::modal_message_phase_t>(kb::push_modal_message(*parent, {"hello"}, 2, false));
  ASSERT_TRUE(message) << "the phase floor's message box";
  message->on_top(true);
  ASSERT_TRUE(message->menu);
  EXPECT_EQ(texts(*message->menu), std::vector<std::string>{"hello"});
  message->on_top(false);

  // The information box says the sample's text 4.
  auto box = parent->push<kb::yes_no_phase_t>(kb::phase_args_t{&battle->phases, 1});
  box->choice_mode = 0;
  box->on_top(true);
  ASSERT_TRUE(box->menu);
  const std::optional<std::string> ok = kb::btl_text_entry(kb::text_ok_id);
  ASSERT_TRUE(ok && !ok->empty()) << "the sample's text 4";
  EXPECT_EQ(texts(*box->menu), std::vector<std::string>{*ok});
  box->on_top(false);

  // A party member's result line in the sample's words.
  const std::shared_ptr<kb::unit_t> member = battle->units.front();
  ASSERT_TRUE(member && member->unit_data());
  // The member gained 12 experience in the battle: the stored result counts it from the start.
  kestrin::unit_data_t& data = *member->unit_data();
  const int32_t start_level = data.level;
  data.set_experience(data.experience + 12);
  auto page = std::dynamic_pointer_cast<kb::result_phase_t>(kb::push_result(*parent));
  ASSERT_TRUE(page) << "the phase floor's result pages";
  page->on_top(true);
  ASSERT_TRUE(page->menu);
  const std::optional<std::string> line =
      data.level > start_level
          ? kb::btl_text_format(kb::text_level_up_id, {data.name, 12, start_level, data.level})
          : kb::btl_text_format(kb::text_experience_id, {data.name, 12});
  ASSERT_TRUE(line && !line->empty()) << "the sample's text 163 or 164";
  EXPECT_EQ(texts(*page->menu).front(), *line);

  // The banners reach the banner drawer.
  EXPECT_TRUE(std::dynamic_pointer_cast<kb::modal_result_phase_t>(kb::push_modal_result(*parent, 1, 3)));
  EXPECT_TRUE(std::dynamic_pointer_cast<kb::modeless_result_phase_t>(kb::push_modeless_result(*parent, 1, 3)));
}

// The computer's plan for each computer unit of the running stage, over the sample's map, units
// and hot spot: the ranges cover the grid and every waypoint is a free cell the unit reaches.
TEST_F(SampleStageTest, TheComputersPlanOnTheRunningStageKeepsToWhatEachUnitReaches) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  const kb::npc_battle_t context = kb::npc_battle_of(*battle);
  const kestrin::field::battle_grid_t& grid = kestrin::field::battle_grid();
  const size_t cells = static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height);
  size_t planned = 0, moved = 0;
  for (const std::shared_ptr<kb::unit_t>& u : std::vector<std::shared_ptr<kb::unit_t>>(battle->board.units)) {
    if (!u || u->group == 0 || !dynamic_cast<kb::npc_unit_t*>(u.get())) continue;
    kb::npc_candidate_t candidate;
    candidate.unit = u;
    candidate.flags = u->command_flags(false, false);
    const kb::npc_plan_t plan = kb::plan_unit(context, u, candidate, 0xfffc);
    ++planned;
    moved += plan.path.empty() ? 0 : 1;
    EXPECT_EQ(plan.move_range.size(), cells);
    EXPECT_EQ(plan.whole_range.size(), cells);
    for (const grid_2& step : plan.path) {
      const kb::move_cell_t* entry = kb::range_entry(plan.move_range, step);
      ASSERT_NE(entry, nullptr);
      EXPECT_TRUE(entry->is_free_reachable()) << step.x << "," << step.y;
    }
  }
  EXPECT_GT(planned, 0u);
  EXPECT_GT(moved, 0u) << "the monsters head for the party or the hot spot";
  kb::reset_npc_ai_memory();
}

// A party member's own skill list opened through the unit command's skill command on the running
// stage (from its cell choice, as the menu after moving will offer it); null when a step fails.
std::shared_ptr<kb::pc_skill_menu_phase_t> OpenOwnSkills(kb::system_t& battle,
                                                         std::shared_ptr<kb::pc_main_phase_t>& main) {
  for (int i = 0; i < 1500 && !(main && main->ready && main->children.empty()); ++i) {
    PlayerFrame(battle, false);
    main = std::dynamic_pointer_cast<kb::pc_main_phase_t>(battle.phases.root);
  }
  if (!main || !main->ready) return nullptr;
  // The mage, whose skills have elements and costs to show.
  std::shared_ptr<kb::unit_t> first;
  for (const auto& u : battle.units)
    if (u->group == 0 && u->race == 3 && !first) first = u;
  if (!first || !main->decide_unit(first, false)) return nullptr;
  std::shared_ptr<kb::pc_point_phase_t> point;
  for (int frame = 0; frame < 10 && !point; ++frame) {
    PlayerFrame(battle, false);
    point = sample_stage::FrontLeafAs<kb::pc_point_phase_t>(*main);
  }
  const auto dispatcher = point ? point->dispatcher.lock() : nullptr;
  kb::cmd_enable_t own_skills(3, true);
  if (!dispatcher || !dispatcher->dispatch(own_skills, *point, nullptr)) return nullptr;
  for (int frame = 0; frame < 3; ++frame) PlayerFrame(battle, false);
  return sample_stage::FrontLeafAs<kb::pc_skill_menu_phase_t>(*main);
}

// The list under its heading, the highlighted attack's comment and its reach in the hostile panels;
// deciding the attack prepares the selection and opens the choice of its target.
TEST_F(SampleStageTest, TheOwnSkillCommandListsTheUnitsSkillsPreviewsTheAttackAndOpensItsTargetChoice) {
  Settings().BattleAutoNext = 0;
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::pc_main_phase_t> main;
  const auto skills = OpenOwnSkills(*battle, main);
  ASSERT_TRUE(skills) << testkit::LogText();
  ASSERT_TRUE(skills->menu);
  EXPECT_FALSE(skills->all_skills);
  EXPECT_EQ(skills->kind, kb::skill_menu_kind_own);
  // The heading, the default attack in front, then the unit's skills of kind 2.
  ASSERT_GE(skills->entries.size(), 3u);
  EXPECT_EQ(skills->entries.size(), main->unit_state->unit->usable_skills().size() + 2);
  EXPECT_EQ(skills->heading, 0);
  EXPECT_TRUE(skills->entries[0]->is_heading);
  ASSERT_TRUE(skills->entries[1]->action);
  EXPECT_EQ(skills->entries[1]->action->id, 1);
  EXPECT_EQ(skills->menu->columns[0].items.size(), skills->entries.size() - 1);
  EXPECT_EQ(skills->column_starts.size(), 6u);
  EXPECT_GT(skills->column_starts.back(), 0);

  auto* comment = dynamic_cast<kb::comment_drawer_t*>(battle->comment.get());
  ASSERT_TRUE(comment);
  EXPECT_TRUE(comment->visible);
  EXPECT_EQ(comment->comment_text,
            win32::Utf8ToAnsi("こうげき") + "\n" + win32::Utf8ToAnsi("手にした武器で打つ"));
  ASSERT_TRUE(skills->preview_record);
  ASSERT_TRUE(battle->grid_panels[0] && battle->grid_panels[3] && battle->grid_panels[4]);
  EXPECT_TRUE(battle->grid_panels[3]->visible);
  EXPECT_TRUE(battle->grid_panels[4]->visible);
  EXPECT_FALSE(battle->grid_panels[0]->visible);
  EXPECT_FALSE(battle->grid_panels[3]->cells.empty() && battle->grid_panels[4]->cells.empty());
  EXPECT_TRUE(skills->range_errors);

  kestrin::virtual_t& attack = *skills->entries[1];
  skills->on_row_decided(attack);
  ASSERT_TRUE(main->unit_state);
  EXPECT_EQ(main->unit_state->action, skills->entries[1]->action);
  EXPECT_TRUE(main->unit_state->choice_ref.lock());
  ASSERT_FALSE(skills->children.empty());
  auto target = std::dynamic_pointer_cast<kb::pc_target_phase_t>(skills->children.front());
  ASSERT_TRUE(target);
  EXPECT_TRUE(target->can_act);
  EXPECT_EQ(target->dispatcher.lock(), skills->dispatcher.lock()) << "the target choice answers to the dispatcher";
  EXPECT_EQ(main->command_memory.skill_choices[1].skill, skills->entries[1]->action);
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// A party member's skill list over the field: the heading, the attack and its skills with their element
// icons and costs, the comment box with the attack's description, and the attack's reach in red
// around the unit.
TEST_F(SampleStageRenderTest, TheSkillMenuWithItsCommentAndFieldPreviewMatchesTheKeptPicture) {
  Settings().BattleAutoNext = 0;
  // The status panel's text size is taken from the shot's scale.
  kb::forget_status_text_size();
  ShotScreen shot(kShotWidth, kShotHeight);
  ASSERT_TRUE(shot.Started());
  shot.OnLeave(kb::forget_status_text_size);
  // The menu and the comment box are placed on the shot's screen.
  shot.Keep(Settings().ScreenWidth);
  shot.Keep(Settings().ScreenHeight);
  shot.Keep(g_screenRect);
  shot.Keep(g_screenScale);
  Settings().ScreenWidth = int(kShotWidth);
  Settings().ScreenHeight = int(kShotHeight);
  kb::system_t* battle = RunFirstStageForAWhile();
  ASSERT_NE(battle, nullptr);
  g_screenRect = win32::RECT{0, 0, int(kShotWidth), int(kShotHeight)};
  g_screenScale = double(kShotWidth) / 1024.0;
  std::shared_ptr<kb::pc_main_phase_t> main;
  auto skills = OpenOwnSkills(*battle, main);
  ASSERT_TRUE(skills) << testkit::LogText();
  for (int i = 0; i < 60; ++i) Live(*battle);
  ASSERT_TRUE(skills->menu);
  const std::vector<uint32_t> pixels = Shot(*battle, true, true);
  EXPECT_TRUE(MatchesKept(pixels, "battle_skill_menu"));
  // The menu goes before the fonts.
  skills->end();
  skills.reset();
}

// The player's main phase of the running first stage, ready for input; null (with the test failed)
// when it never comes.

// A command committed on the running stage: the action phase start-up installs gets one request,
// aimed at the chosen cell, or at the user's own cell for a skill that keeps to it; the unit counts
// as moved only when it left its recorded cell, and as acted always; the choice is spent.
TEST_F(SampleStageTest, ACommittedCommandAimsAtTheChosenOrOwnCellAndRecordsAMoveOnlyWhenTheUnitMoved) {
  Settings().BattleAutoNext = 0;
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::pc_main_phase_t> main = ReadyPlayerMain(*battle);
  ASSERT_TRUE(main);
  const std::shared_ptr<kb::unit_t> actor = testkit::FirstPlayerUnit(*battle);
  std::shared_ptr<kb::unit_t> monster;
  for (const auto& u : battle->units)
    if (u && u->group != 0 && u->is_standing() && !monster) monster = u;
  ASSERT_TRUE(actor && monster);
  const kb::skill_record_t* attack = kb::tables().skill_record(20);
  ASSERT_NE(attack, nullptr);
  kb::skill_record_t keeps_to_own = *attack;
  keeps_to_own.flags_a = (keeps_to_own.flags_a | kb::skill_flag_own_cell) & ~kb::skill_flag_aimed;
  kb::skill_record_t aimed_own = keeps_to_own;
  aimed_own.flags_a |= kb::skill_flag_aimed;

  // What reaches the installed action phase, seen on its way there.
  std::vector<kb::action_request_t> made;
  kb::set_action_phase_maker([&made](kb::phase_t& parent, const kb::action_phase_args_t& args) {
    made.insert(made.end(), args.requests.begin(), args.requests.end());
    return kb::make_action_phase(parent, args);
  });
  struct RestoreMaker {
    ~RestoreMaker() { kb::set_action_phase_maker(kb::make_action_phase); }
  } restore;
  struct Case {
    const char* name;
    const kb::skill_record_t* skill;
    bool moved;
    bool own_cell;
  };
  for (const Case& c : {Case{"plain", attack, false, false}, Case{"own cell", &keeps_to_own, false, true},
                        Case{"own cell but aimed", &aimed_own, false, false},
                        Case{"after a move", attack, true, false}}) {
    SCOPED_TRACE(c.name);
    battle->board.moved.clear();
    battle->board.acted.clear();
    ASSERT_TRUE(main->decide_unit(actor, false));
    ASSERT_TRUE(main->unit_state);
    kb::unit_state_t& s = *main->unit_state;
    const std::shared_ptr<kb::phase_t> caller = sample_stage::FrontLeaf(*main);
    ASSERT_TRUE(caller && caller != main);

    s.action = nullptr;
    EXPECT_FALSE(kb::execute_command(*main, caller, monster->cell)) << "no action, nothing committed";
    EXPECT_FALSE(kb::execute_command(*main, nullptr, monster->cell)) << "no caller, nothing committed";
    s.action = c.skill;
    if (c.moved) s.cell = {actor->cell.x + 1, actor->cell.y};
    ASSERT_TRUE(kb::execute_command(*main, caller, monster->cell));

    ASSERT_EQ(main->children.size(), 1u) << "the menus went, the action came";
    EXPECT_TRUE(std::dynamic_pointer_cast<kb::action_phase_t>(main->children.front()));
    ASSERT_EQ(made.size(), 1u);
    const kb::action_request_t r = made.front();
    made.clear();
    EXPECT_EQ(r.actor, actor);
    EXPECT_EQ(r.target_cell, c.own_cell ? actor->cell : monster->cell);
    EXPECT_EQ(r.optional_cell.has_value(), c.moved);
    if (c.moved) { EXPECT_EQ(*r.optional_cell, actor->cell) << "the cell it acts from"; }
    EXPECT_EQ(battle->board.moved.count(actor->id), c.moved ? 1u : 0u);
    EXPECT_EQ(battle->board.acted.count(actor->id), 1u);
    EXPECT_EQ(s.action, nullptr) << "the choice is spent";
    EXPECT_EQ(s.target_cell.x, kestrin::field::no_cell_x);
    main->clear_root_children();
  }

  // What the menus chose travels with the request as it is built: who pays how much, and for a
  // call the spirit to bring, with data of its own at the caller's level.
  const auto caller_unit = std::dynamic_pointer_cast<kb::pc_unit_t>(actor);
  ASSERT_TRUE(caller_unit && caller_unit->data);
  const int32_t spirit = 5;  // the sample's fire spirit
  const auto* spirit_race = kb::find_raceinf(spirit, 0, 0);
  const auto* spirit_record = kb::find_unitinf(spirit, 0).first;
  ASSERT_TRUE(spirit_race && spirit_record);
  auto row = std::make_shared<kb::skill_choice_ref_t>();
  row->unit = monster;  // a payer other than the actor: the request must name it
  row->cost = 7.5f;
  auto call = std::make_shared<kb::call_choice_t>();
  call->unit = actor;
  call->cost = 3.0f;
  struct Chosen {
    const char* name;
    std::shared_ptr<kb::choice_ref_t> choice;
    bool calls;
    std::shared_ptr<kb::unit_t> payer;
    float cost;
  };
  for (const Chosen& c :
       {Chosen{"no choice", nullptr, false, actor, 0.0f}, Chosen{"a skill row", row, false, monster, 7.5f},
        Chosen{"a call", call, true, actor, 3.0f}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(main->decide_unit(actor, false));
    kb::unit_state_t& s = *main->unit_state;
    const std::shared_ptr<kb::phase_t> caller = sample_stage::FrontLeaf(*main);
    s.action = attack;
    s.choice_ref = c.choice;
    if (c.calls) s.target = std::make_shared<kb::call_target_t>(spirit, spirit_race, spirit_record);
    ASSERT_TRUE(kb::execute_command(*main, caller, monster->cell));
    ASSERT_EQ(made.size(), 1u);
    const kb::action_request_t r = made.front();
    made.clear();
    EXPECT_EQ(r.cost_unit.lock(), c.payer);
    EXPECT_EQ(r.cost, c.cost);
    ASSERT_EQ(r.called_unit != nullptr, c.calls);
    if (c.calls) {
      EXPECT_EQ(r.called_unit->race, spirit);
      const auto called = std::dynamic_pointer_cast<kb::pc_unit_t>(r.called_unit);
      ASSERT_TRUE(called && called->data);
      EXPECT_EQ(called->data->level, caller_unit->data->level);
    }
    main->clear_root_children();
  }
}

// Start-up gives the move-then-act walk its look-ups: the sample's skills hold no move among their
// abilities, so none of them walks first; the first voice comes from the skill record.
TEST_F(SampleStageTest, StartUpGivesTheMoveThenActWalkItsLookUps) {
  kb::system_t* battle = LoadFirstStage();
  ASSERT_NE(battle, nullptr);
  const kb::move_action_hooks_t& hooks = kb::move_action_hooks();
  ASSERT_TRUE(hooks.moves_first && hooks.voice_kind && hooks.start_effect);
  for (int32_t id = 20; id <= 25; ++id) {
    const kb::skill_record_t* skill = kb::tables().skill_record(id);
    ASSERT_NE(skill, nullptr) << id;
    EXPECT_FALSE(hooks.moves_first(*skill)) << id;
    EXPECT_EQ(hooks.voice_kind(*skill), kb::le_i32(skill->bytes.data() + kb::skill_field::first_voice_at)) << id;
  }
  EXPECT_EQ(hooks.start_effect(nullptr, *kb::tables().skill_record(20)), 0.0) << "no unit, no effect";
}

// "return" on the running stage for a called party member linked to the first: through the installed
// yes/no box it leaves the field with its leaving effect and fade, the camera on it, and the first
// member gets back btlConfig 29 times the member's level value in spirit, with its popup; the finalize
// hands back to the main phase. (The sample's factor is 0, which refunds nothing: the test gives 2.)
TEST_F(SampleStageTest, ReturnOnTheRunningStageSendsACalledMemberAwayAndRefundsTheOneItIsLinkedTo) {
  Settings().BattleAutoNext = 0;
  tables_.config[kb::return_spirit_config] = 2.0f;
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::pc_main_phase_t> main = ReadyPlayerMain(*battle);
  ASSERT_TRUE(main);
  const std::shared_ptr<kb::unit_t> owner = testkit::FirstPlayerUnit(*battle);
  std::shared_ptr<kb::pc_unit_t> called;
  for (const auto& u : battle->units)
    if (u && u != owner && u->group == 0 && !called) called = std::dynamic_pointer_cast<kb::pc_unit_t>(u);
  ASSERT_TRUE(owner && called && called->puppet());
  ASSERT_TRUE(called->raceinf);
  called->group_flag = 1;
  called->linked = owner;
  owner->spirit = 0.0f;
  const int64_t amount = 2 * int64_t{kb::scaled_level_value(*called->raceinf, called->level)};
  ASSERT_GE(amount, 1);

  ASSERT_TRUE(main->decide_unit(called, false));
  std::shared_ptr<kb::pc_command_menu_phase_t> dispatcher;
  for (const auto& child : main->children)
    if (!dispatcher) dispatcher = std::dynamic_pointer_cast<kb::pc_command_menu_phase_t>(child);
  ASSERT_TRUE(dispatcher);
  kb::cmd_enable_t send_back(5, true);
  ASSERT_TRUE(dispatcher->dispatch(send_back, *dispatcher, nullptr));
  std::shared_ptr<kb::yes_no_phase_t> question;
  for (const auto& child : dispatcher->children)
    if (!question) question = std::dynamic_pointer_cast<kb::yes_no_phase_t>(child);
  ASSERT_TRUE(question);
  EXPECT_EQ(question->title, called->unit_data() ? called->unit_data()->name : std::string());
  battle->events.clear();
  ASSERT_TRUE(question->on_yes());

  const float expected = std::min(static_cast<float>(amount), owner->max_spirit);
  EXPECT_FLOAT_EQ(owner->spirit, expected < 1.0f ? 0.0f : expected);
  bool popup = false;
  for (const auto& e : battle->events)
    if (auto* p = dynamic_cast<kb::popup_event_t*>(e.get()))
      popup = popup || (p->unit.lock() == owner && p->kind == kb::popup_return_spirit &&
                        p->value == static_cast<float>(amount));
  EXPECT_TRUE(popup) << "the refund shows over the first member";
  EXPECT_FALSE(called->away) << "it leaves over its fade, not at once";
  std::shared_ptr<kb::wait_action_phase_t> wait;
  for (const auto& child : dispatcher->children)
    if (!wait) wait = std::dynamic_pointer_cast<kb::wait_action_phase_t>(child);
  ASSERT_TRUE(wait);
  EXPECT_EQ(wait->unit.lock(), called);

  int frames = 0;
  for (; frames < 600 && !(main->ready && main->children.empty() && called->away); ++frames)
    PlayerFrame(*battle, false);
  EXPECT_TRUE(called->away);
  EXPECT_GE(frames, 25) << "the leaving plays over half a second";
  EXPECT_EQ(std::count(battle->units.begin(), battle->units.end(), called), 0);
  EXPECT_TRUE(main->ready && main->children.empty()) << "the finalize hands back to the main phase";
  EXPECT_EQ(battle->phases.root, main);
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// A skill that walks before it acts, on the running stage with a real body: the walk is queued at 4.5
// cells a second along the route to the cell its request carries, the unit ends on that cell and counts
// as moved, and the kept request then plays as the walk's action, whose finalize hands the cursor back.
// (The walk is given a far cell here; a committed command carries the cell the unit stands on.)
TEST_F(SampleStageTest, AMoveThenActWalkOnTheRunningStageWalksAtItsSpeedThenActs) {
  Settings().BattleAutoNext = 0;
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::pc_main_phase_t> main = ReadyPlayerMain(*battle);
  ASSERT_TRUE(main);
  const std::shared_ptr<kb::unit_t> actor = testkit::FirstPlayerUnit(*battle);
  ASSERT_TRUE(actor && actor->puppet());
  const kb::move_action_hooks_t saved = kb::move_action_hooks();
  struct RestoreHooks {
    kb::move_action_hooks_t hooks;
    ~RestoreHooks() { kb::move_action_hooks() = hooks; }
  } restore{saved};
  kb::move_action_hooks().moves_first = [](const kb::skill_record_t& skill) { return skill.id == 20; };

  const std::vector<kb::move_cell_t> range = battle->collision->move_range(actor->grid_view(), 3);
  const std::vector<grid_2> reach = kb::free_reachable_cells(range);
  const grid_2 start = actor->cell;
  auto steps = [&](grid_2 c) { return std::abs(c.x - start.x) + std::abs(c.y - start.y); };
  grid_2 goal = start;
  for (const grid_2& c : reach)
    if (steps(c) > steps(goal)) goal = c;
  ASSERT_GT(steps(goal), 1);

  main->unit_state = std::make_unique<kb::unit_state_t>(actor);
  kb::pc_move_action_args_t args;
  args.manager = &battle->phases;
  args.argument = main->argument;
  args.main = main;
  args.move_range = range;
  kb::action_request_t request;
  request.actor = actor;
  request.skill = kb::tables().skill_record(20);
  request.optional_cell = goal;
  args.requests = {request};
  ASSERT_TRUE(main->push<kb::pc_move_action_phase_t>(args));
  auto body = std::dynamic_pointer_cast<kb::field_puppet_t>(actor->puppet());
  ASSERT_TRUE(body);
  std::vector<grid_2> walked;
  for (const auto& command : body->action_queue.commands)
    if (auto* move = dynamic_cast<kb::move_action_t*>(command.get())) {
      walked.push_back(move->cell);
      EXPECT_FLOAT_EQ(move->speed, kb::move_action_speed);
    }
  ASSERT_FALSE(walked.empty());
  EXPECT_EQ(walked.back(), goal);

  bool action_seen = false;
  int frames = 0;
  for (; frames < 900 && !(main->ready && main->children.empty() && action_seen); ++frames) {
    PlayerFrame(*battle, false);
    action_seen = action_seen || sample_stage::FrontLeafAs<kb::action_phase_t>(*main);
  }
  EXPECT_TRUE(action_seen) << "the kept request plays after the walk";
  EXPECT_GT(frames, 10) << "the unit walks, it is not put there";
  EXPECT_EQ(actor->cell, goal);
  EXPECT_TRUE(main->ready && main->children.empty());
  EXPECT_EQ(battle->board.moved.count(actor->id), 1u);
  EXPECT_EQ(main->return_unit.lock(), actor) << "the acted notice reached the main phase";
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// The unit of a race on the running stage; null when none stands there.

// The lancer's start, the cell before the sprout and the sprout's cell.
const grid_2 kLancerCell{5, 14}, kBeforeSproutCell{5, 12}, kSproutCell{5, 11};

// The first stage won in the first player turn as a player wins it: the lancer decided, walked to the
// cell before the sprout, its default action (the thrust) decided in the menu after moving and the
// sprout, where the target choice puts the cursor, decided; the sprout of life 1 falls, its script
// call tells it, and the battle is won with the marked enemy gone.
TEST_F(SampleStageTest, TheLancerWinsTheFirstStageWithOneMoveAndOneThrust) {
  Settings().BattleAutoNext = 0;
  kestrin::system::set_services(std::make_shared<GameRootServices>());
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::pc_main_phase_t> main = ReadyPlayerMain(*battle);
  ASSERT_TRUE(main);
  const std::shared_ptr<kb::unit_t> lancer = UnitOfRace(*battle, 8), sprout = UnitOfRace(*battle, 9);
  ASSERT_TRUE(lancer && sprout);
  EXPECT_EQ(lancer->cell, kLancerCell);
  EXPECT_EQ(sprout->cell, kSproutCell);
  EXPECT_EQ(sprout->life, 1.0f);
  EXPECT_TRUE(sprout->is_stage_flag_16()) << "the sprout is the marked enemy";

  ASSERT_TRUE(main->decide_unit(lancer, false));
  std::shared_ptr<kb::pc_point_phase_t> point;
  for (int frame = 0; frame < 10 && !point; ++frame) {
    PlayerFrame(*battle, false);
    point = sample_stage::FrontLeafAs<kb::pc_point_phase_t>(*main);
  }
  ASSERT_TRUE(point);
  PlayerFrame(*battle, false);
  ASSERT_TRUE(point->on_decide(kBeforeSproutCell));
  std::shared_ptr<kb::pc_moved_menu_phase_t> after;
  for (int frame = 0; frame < 600 && !(after && after->top); ++frame) {
    PlayerFrame(*battle, false);
    after = sample_stage::FrontLeafAs<kb::pc_moved_menu_phase_t>(*main);
  }
  ASSERT_TRUE(after && after->top && after->menu) << testkit::LogText();
  EXPECT_EQ(lancer->cell, kBeforeSproutCell);
  ASSERT_NE(after->highlighted, nullptr);
  ASSERT_EQ(after->highlighted->action, lancer->default_action_skill());
  EXPECT_EQ(lancer->default_action_skill()->id, 27u) << "the thrust";
  const menu2::CMenu2Item* row = nullptr;
  bool call_listed = false;
  for (const menu2::CMenu2Item& item : after->menu->current_items()) {
    if (after->row_data(&item).get() == after->highlighted) row = &item;
    if (auto* data = dynamic_cast<const kb::pc_skillitem_menu_phase_t::data_t*>(after->row_data(&item).get()))
      call_listed = call_listed || (data->action && data->action->id == 26u);
  }
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(call_listed) << "the lancer's call skill, whose row opens the call menu, is offered";
  after->on_menu_decided(row);
  std::shared_ptr<kb::pc_target_phase_t> target;
  for (int frame = 0; frame < 10 && !(target && target->top); ++frame) {
    PlayerFrame(*battle, false);
    target = sample_stage::FrontLeafAs<kb::pc_target_phase_t>(*main);
  }
  ASSERT_TRUE(target && target->top) << testkit::LogText();
  EXPECT_EQ(battle->cursor_controller->cell, kSproutCell) << "the cursor goes to the nearest target";
  // The target choice stays while the committed action runs as its child.
  target->on_decide(battle->cursor_controller->cell);
  EXPECT_EQ(battle->board.acted.count(lancer->id), 1u) << "the thrust was committed";

  const FinishedBattle run = RunToTheEnd(*battle, false);
  kestrin::system::set_services(nullptr);
  EXPECT_TRUE(run.gone);
  EXPECT_EQ(GetScriptVar("BtlResult"), kestrin::BTLRESULT_Win) << run.log;
  EXPECT_NE(run.log.find("sample: battle low_life stage 1 unit " + std::to_string(sprout->id)), std::string::npos)
      << run.log;
  ASSERT_FALSE(run.banners.empty());
  EXPECT_EQ(run.banners.back(), "result 1 turn 1") << "won in the first player turn";
  EXPECT_EQ(run.log.find("error:"), std::string::npos) << run.log;
}

// The lancer's charge, a skill that walks before it acts, chosen as a player chooses it: the lancer
// walked next to the sprout, the charge's row decided in the menu after moving and the sprout decided
// in its target choice. The commit goes through the walk, whose kept request then plays as the action
// under it: the blow fells the sprout and the battle is won in the first turn.
TEST_F(SampleStageTest, TheLancersChargeChosenInTheMenuAfterMovingWalksThenStrikes) {
  Settings().BattleAutoNext = 0;
  kestrin::system::set_services(std::make_shared<GameRootServices>());
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::pc_main_phase_t> main = ReadyPlayerMain(*battle);
  ASSERT_TRUE(main);
  const std::shared_ptr<kb::unit_t> lancer = UnitOfRace(*battle, 8), sprout = UnitOfRace(*battle, 9);
  ASSERT_TRUE(lancer && sprout);
  const kb::skill_record_t* charge = kb::tables().skill_record(28);
  ASSERT_NE(charge, nullptr);
  ASSERT_TRUE(kb::move_action_hooks().moves_first(*charge)) << "the charge's first ability walks";

  ASSERT_TRUE(main->decide_unit(lancer, false));
  std::shared_ptr<kb::pc_point_phase_t> point;
  for (int frame = 0; frame < 10 && !point; ++frame) {
    PlayerFrame(*battle, false);
    point = sample_stage::FrontLeafAs<kb::pc_point_phase_t>(*main);
  }
  ASSERT_TRUE(point);
  PlayerFrame(*battle, false);
  ASSERT_TRUE(point->on_decide(kBeforeSproutCell));
  std::shared_ptr<kb::pc_moved_menu_phase_t> after;
  for (int frame = 0; frame < 600 && !(after && after->top); ++frame) {
    PlayerFrame(*battle, false);
    after = sample_stage::FrontLeafAs<kb::pc_moved_menu_phase_t>(*main);
  }
  ASSERT_TRUE(after && after->top && after->menu) << testkit::LogText();
  const menu2::CMenu2Item* row = nullptr;
  for (const menu2::CMenu2Item& item : after->menu->current_items())
    if (auto* data = dynamic_cast<const kb::pc_skillitem_menu_phase_t::data_t*>(after->row_data(&item).get()))
      if (data->action == charge) row = &item;
  ASSERT_NE(row, nullptr) << "the charge is offered after the move";
  after->on_menu_decided(row);
  std::shared_ptr<kb::pc_target_phase_t> target;
  for (int frame = 0; frame < 10 && !(target && target->top); ++frame) {
    PlayerFrame(*battle, false);
    target = sample_stage::FrontLeafAs<kb::pc_target_phase_t>(*main);
  }
  ASSERT_TRUE(target && target->top) << testkit::LogText();
  ASSERT_EQ(battle->cursor_controller->cell, kSproutCell);
  target->on_decide(kSproutCell);
  ASSERT_FALSE(main->children.empty());
  auto walk = std::dynamic_pointer_cast<kb::pc_move_action_phase_t>(main->children.front());
  ASSERT_TRUE(walk) << "the charge commits through its walk";
  EXPECT_EQ(battle->board.acted.count(lancer->id), 1u);
  EXPECT_EQ(battle->board.moved.count(lancer->id), 1u);

  bool action_under_walk = false, turn_end_seen = false;
  for (int frame = 0; frame < 900 && sprout->life >= 1.0f; ++frame) {
    PlayerFrame(*battle, false);
    for (const auto& child : walk->children) {
      action_under_walk = action_under_walk || std::dynamic_pointer_cast<kb::action_phase_t>(child);
      turn_end_seen = turn_end_seen || std::dynamic_pointer_cast<kb::pc_turn_phase_t>(child);
    }
  }
  EXPECT_TRUE(action_under_walk) << "the kept request plays as the walk's action";
  EXPECT_FALSE(turn_end_seen) << "the action's finalize ends the turn";
  EXPECT_LT(sprout->life, 1.0f) << "the charge's blow struck";
  EXPECT_EQ(lancer->cell, kBeforeSproutCell);

  // The phases go with their battle; a hold kept here past it would reach back into the freed battle.
  walk.reset();
  target.reset();
  const FinishedBattle run = RunToTheEnd(*battle, false);
  kestrin::system::set_services(nullptr);
  EXPECT_TRUE(run.gone);
  EXPECT_EQ(GetScriptVar("BtlResult"), kestrin::BTLRESULT_Win) << run.log;
  ASSERT_FALSE(run.banners.empty());
  EXPECT_EQ(run.banners.back(), "result 1 turn 1");
  EXPECT_EQ(run.log.find("error:"), std::string::npos) << run.log;
}

// The mouse as the engine's input reads it: the pointer stands where the test puts it (the program's own
// pointer moves included).
class PlacedPointer : public kestrin::input::host_t {
 public:
  bool active() override { return true; }
  bool cursor(float* px, float* py) override {
    *px = x;
    *py = y;
    return true;
  }
  bool cursor_in_client() override { return true; }
  float x = 0.5f, y = 0.5f;
};

// A frame of the running battle, drawn as the program draws it, so that the view the grid cursor picks
// with follows the camera.
void DrawnFrame(kb::system_t& battle) {
  PlayerFrame(battle, false);
  IDirect3DDevice9& device = *D3dapp->Device;
  device.BeginScene();
  battle.Draw();
  device.EndScene();
}

// The phase of the kind at the front of the main phase's tree once it is the top phase, over drawn frames;
// null when it never is.
template <class Phase>
std::shared_ptr<Phase> TopPhase(kb::system_t& battle, kb::pc_main_phase_t& main, int frames) {
  std::shared_ptr<Phase> phase;
  for (int frame = 0; frame < frames && !(phase && phase->top); ++frame) {
    DrawnFrame(battle);
    phase = sample_stage::FrontLeafAs<Phase>(main);
  }
  return phase && phase->top ? phase : nullptr;
}

// While the thrust is aimed the cursor stays on the sprout, where the target choice put it: the player
// drags and turns the view in the menu after moving, the choice sends the pointer to where the sprout will stand
// once the camera has come round, and the pointer arrives there with the camera still on its way. That
// arrival is the program's own move, not the player's, so the cursor is not picked anew under the turning
// view; a Return at once (the grid input's decide, on the cursor's cell) strikes the sprout.
TEST_F(SampleStageTest, WhileTheThrustIsAimedTheCursorStaysOnTheSproutAsThePointerArrivesAndTheCameraTurns) {
  Settings().BattleAutoNext = 0;
  g_cursorAutoMove = 1;
  kestrin::system::set_services(std::make_shared<GameRootServices>());
  kb::system_t* battle = LoadFirstStage();
  ASSERT_NE(battle, nullptr);
  auto pointer = std::make_shared<PlacedPointer>();
  battle->input = std::make_unique<kestrin::input::system_t>(pointer);
  battle->input_holder = std::shared_ptr<kestrin::input::system_t>(battle->input.get(), [](auto*) {});
  ASSERT_TRUE(kb::show_battle() && kb::run_battle()) << testkit::LogText();
  std::shared_ptr<kb::pc_main_phase_t> main = ReadyPlayerMain(*battle);
  ASSERT_TRUE(main);
  const std::shared_ptr<kb::unit_t> lancer = UnitOfRace(*battle, 8), sprout = UnitOfRace(*battle, 9);
  ASSERT_TRUE(lancer && sprout && battle->camera_);
  ASSERT_EQ(sprout->cell, kSproutCell);

  ASSERT_TRUE(main->decide_unit(lancer, false));
  const auto point = TopPhase<kb::pc_point_phase_t>(*battle, *main, 30);
  ASSERT_TRUE(point);
  ASSERT_TRUE(point->on_decide(kBeforeSproutCell));
  const auto after = TopPhase<kb::pc_moved_menu_phase_t>(*battle, *main, 600);
  ASSERT_TRUE(after && after->menu) << testkit::LogText();
  const menu2::CMenu2Item* thrust = nullptr;
  for (const menu2::CMenu2Item& item : after->menu->current_items())
    if (after->highlighted && after->row_data(&item).get() == after->highlighted) thrust = &item;
  ASSERT_NE(thrust, nullptr) << "the thrust, the default action, is highlighted";
  // The player drags the view away from the lancer and turns the camera by a quarter, as the cursor's drag
  // and the camera's control move it: the choice brings the camera back round to the lancer.
  kb::grid_cursor_t* cursor = grid_cursor_of(*battle);
  kb::camera_control_t* control = camera_control_of(*battle);
  ASSERT_TRUE(cursor && control);
  const float pan_height = battle->camera_->target().target.y;
  cursor->move_camera(D3DXVECTOR3(-6.0f * kestrin::field::battle_grid().cell_width, pan_height,
                                  -6.0f * kestrin::field::battle_grid().cell_depth),
                      FLT_MAX);
  control->turn(static_cast<float>(M_PI / 2), kb::camera_move_time);
  DrawnFrame(*battle);

  after->on_menu_decided(thrust);
  const auto target = TopPhase<kb::pc_target_phase_t>(*battle, *main, 10);
  ASSERT_TRUE(target) << testkit::LogText();
  ASSERT_EQ(battle->cursor_controller->cell, kSproutCell) << "the choice puts the cursor on the nearest target";
  const kestrin::field::camera_target_t& camera = *battle->camera_;
  ASSERT_NE(&camera.current(), &camera.target()) << "the camera is still turning";
  ASSERT_GE(g_cursorTargetX, 0) << "the pointer is sent to the sprout";
  // The glide arrives: the pointer stands at its target, and the glide is over.
  pointer->x = static_cast<float>(g_cursorTargetX) + 0.5f;
  pointer->y = static_cast<float>(g_cursorTargetY) + 0.5f;
  DrawnFrame(*battle);
  g_cursorTargetX = g_cursorTargetY = -1;
  int turning = 0;
  std::set<std::pair<int32_t, int32_t>> visited;
  for (int frame = 0; frame < 900 && camera.moving; ++frame) {
    ++turning;
    DrawnFrame(*battle);
    visited.insert({battle->cursor_controller->cell.x, battle->cursor_controller->cell.y});
  }
  EXPECT_GT(turning, 10) << "the camera turned on after the pointer had arrived";
  EXPECT_FALSE(camera.moving) << "the camera came to rest";
  EXPECT_EQ(visited, (std::set<std::pair<int32_t, int32_t>>{{kSproutCell.x, kSproutCell.y}}))
      << "the cursor stayed on the sprout";
  // A move of the player's own is followed: off the sprout, and back onto it where the pointer was sent.
  const float sent_x = pointer->x;
  pointer->x += 150.0f;
  DrawnFrame(*battle);
  EXPECT_NE(battle->cursor_controller->cell, kSproutCell) << "the player's move picks the cell under the pointer";
  pointer->x = sent_x;
  DrawnFrame(*battle);
  EXPECT_EQ(battle->cursor_controller->cell, kSproutCell) << "the pointer was sent to where the sprout stands";

  // Return: the grid input decides the cell under the cursor.
  const auto [position, valid] = battle->cursor_position();
  ASSERT_TRUE(valid);
  target->on_decide(grid_2{static_cast<int32_t>(std::floor(position.gx)), static_cast<int32_t>(std::floor(position.gy))});
  EXPECT_EQ(battle->board.acted.count(lancer->id), 1u) << "the thrust was committed";
  for (int frame = 0; frame < 900 && sprout->life >= 1.0f; ++frame) PlayerFrame(*battle, false);
  EXPECT_LT(sprout->life, 1.0f) << "the thrust struck the sprout";
  kestrin::system::set_services(nullptr);
}

// A guarded or held unit of the running stage is offered exactly when one of its actions flagged to go on
// regardless costs no more than its spirit cut to a whole number: the lancer's second wind costs 3; the
// mage has no such action, however much spirit it has.
TEST_F(SampleStageTest, AHeldUnitIsOfferedOnlyWhenAnActionThatGoesOnRegardlessIsPaidFor) {
  Settings().BattleAutoNext = 0;
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::pc_main_phase_t> main = ReadyPlayerMain(*battle);
  ASSERT_TRUE(main);
  const std::shared_ptr<kb::unit_t> lancer = UnitOfRace(*battle, 8), mage = UnitOfRace(*battle, 3);
  ASSERT_TRUE(lancer && mage);
  const kb::skill_record_t* second_wind = kb::tables().skill_record(29);
  ASSERT_TRUE(second_wind && (second_wind->flags_a & kb::act_while_guarded_flag));
  struct Case {
    const char* name;
    bool lancer;
    int32_t condition;
    float spirit;
    bool offered;
  };
  const float cost = 3.0f;
  for (const Case& c : {Case{"held, spirit just under", true, kb::hold_condition, cost - 0.5f, false},
                        Case{"held, spirit the cost", true, kb::hold_condition, cost, true},
                        Case{"guarded, spirit over", true, kb::guard_condition, cost + 0.5f, true},
                        Case{"held, no such action", false, kb::hold_condition, 100.0f, false},
                        Case{"free, no spirit", true, 0, 0.0f, true}}) {
    SCOPED_TRACE(c.name);
    const std::shared_ptr<kb::unit_t> u = c.lancer ? lancer : mage;
    u->conditions.remove({kb::hold_condition, kb::guard_condition});
    if (c.condition != 0) {
      kb::ability_record_t held;
      held.words[0] = held.words[2] = c.condition;
      u->conditions.add(kb::source_action, {held});
      ASSERT_TRUE(u->has_condition(c.condition));
    }
    u->max_spirit = std::max(u->max_spirit, c.spirit);
    u->spirit = c.spirit;
    battle->board.moved.erase(u->id);
    battle->board.acted.erase(u->id);
    EXPECT_EQ(!kb::cannot_act_now(*battle, *u), c.offered);
    // The offering order skips it, as the player's next-unit key does.
    bool listed = false;
    std::shared_ptr<kb::unit_t> at;
    for (size_t i = 0; i < battle->units.size() + 1; ++i) {
      at = kb::next_unit(*battle, kb::side_player, at, false, false);
      listed = listed || at == u;
    }
    EXPECT_EQ(listed, c.offered);
    u->conditions.remove({kb::hold_condition, kb::guard_condition});
  }
}

// Effects placed by start-up's wiring on the running stage: a cell's point is its ground point, and an
// effect aimed at a cell lands on the unit standing there, or on the cell's point when nobody does.
TEST_F(SampleStageTest, EffectsAimedAtCellsLandOnTheUnitsStandingThereOrOnTheGround) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  const std::shared_ptr<kb::unit_t> lancer = UnitOfRace(*battle, 8), sprout = UnitOfRace(*battle, 9);
  ASSERT_TRUE(lancer && sprout);
  kb::placement_world_t& world = kb::placement_world();

  const grid_2 empty = kBeforeSproutCell;
  ASSERT_EQ(world.unit_at(empty, lancer.get()), nullptr) << "nobody stands before the sprout yet";
  const D3DXVECTOR3 ground = empty.to_world();
  const kb::vec3_t point = world.cell_ground_point(empty);
  EXPECT_EQ(point.x, ground.x);
  EXPECT_EQ(point.y, ground.y);
  EXPECT_EQ(point.z, ground.z);
  EXPECT_EQ(world.unit_at(kSproutCell, lancer.get()), sprout);
  EXPECT_EQ(world.unit_at(kLancerCell, nullptr), lancer);

  // The lancer's effect aimed at a cell (source: the actor; target: the unit on the cell).
  kb::effect_record_t entry;
  entry.source_mode = 0;
  entry.target_mode = 1;
  const std::vector<kb::effect_pair_t> on_sprout = kb::pair_entries_at_unit(entry, lancer, kSproutCell);
  ASSERT_EQ(on_sprout.size(), 1u);
  EXPECT_EQ(on_sprout[0].source.unit.lock(), lancer);
  EXPECT_EQ(on_sprout[0].target.unit.lock(), sprout);
  const std::vector<kb::effect_pair_t> on_ground = kb::pair_entries_at_unit(entry, lancer, empty);
  ASSERT_EQ(on_ground.size(), 1u);
  EXPECT_TRUE(on_ground[0].target.unit.expired());
  EXPECT_EQ(on_ground[0].target.point.x, ground.x) << "the cell's ground point, not the unknown point";
  EXPECT_EQ(on_ground[0].target.point.z, ground.z);
}

// The second player upkeep of the first stage as the player sees it: the mage's healing aura reaches the
// three party members, and its captions stand over each of them, where a player reads every one.
TEST_F(SampleStageRenderTest, TheAurasCaptionsAtTheSecondUpkeepMatchTheKeptPicture) {
  Settings().BattleAutoNext = 0;
  ShotScreen shot(kShotWidth, kShotHeight);
  ASSERT_TRUE(shot.Started());
  kb::system_t* battle = RunFirstStageForAWhile();
  ASSERT_NE(battle, nullptr);
  const auto captions = [&] {
    std::vector<const kb::centering_text_drawer_t*> out;
    for (const std::shared_ptr<kestrin::virtual_t>& entry : battle->board.runners)
      if (auto* p = dynamic_cast<const kb::centering_text_drawer_t*>(entry.get()); p && p->owner)
        if (std::any_of(p->lines.begin(), p->lines.end(), [](const auto& l) {
              return l.text.find(kb::name_text(979)) != std::string::npos;
            }))
          out.push_back(p);
    return out;
  };
  for (int frame = 0; frame < 3600 && captions().size() < 3; ++frame) {
    if (battle->player_turns < 2) sample_stage::EndPlayerTurn(*battle);
    LiveReading(*battle);
  }
  ASSERT_EQ(captions().size(), 3u) << "player turn " << battle->player_turns;
  for (int i = 0; i < 20; ++i) Live(*battle);
  const std::vector<uint32_t> pixels = Shot(*battle);
  EXPECT_TRUE(MatchesKept(pixels, "battle_aura_captions"));
}

}  // namespace
