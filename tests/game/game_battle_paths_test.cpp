// The sample's rarer battle paths on the running stages: the status panel's attack and mental figures
// under each difficulty record, the monk's prayer on the hill, a skill used where the unit stands,
// through its confirmation, and the retry the sample's battle script offers.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MainSettings.h"
#include "app/dx/DIApplication.h"
#include "battle/drawer/small_status.h"
#include "battle/system/battle_record.h"
#include "battle/system/script_entry.h"
#include "battle/system/system.h"
#include "battle/system/unit.h"
#include "battle/turn/skill_menu.h"
#include "battle/turn/system_menu.h"
#include "battle/turn/target_phases.h"
#include "menu/Menu2.h"
#include "battle/turn/unit_command.h"
#include "platform/win32/CodePage.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"
#include "tests/game/SampleStageFixture.h"
#include "tests/testkit/InputFeed.h"
#include "tests/testkit/LogCapture.h"

namespace {

namespace kb = kestrin::battle;
using kestrin::field::grid_2;

using SampleStageTest = sample_stage::SampleStageFixture;
using sample_stage::PlayerFrame;
using sample_stage::ReadyPlayerMain;
using sample_stage::UnitOfRace;

/// The keyboard as the program reads it: a window with the focus, the input object's keyboard device on it
/// and SDL's key events, read by a poll before each frame. The window stays to the end of the run (the last
/// window going would take the GL library from under the devices made later).
class keyboard_t {
 public:
  keyboard_t() {
    static const win32::HWND window = testkit::MakeInputWindow();
    window_ = window;
    if (!window_) return;
    testkit::ClearInputQueues();
    if (!DIapp) {
      made_ = true;
      if (CreateDIApplication(nullptr) != dinput::DI_OK) return;
    }
    testkit::PushFocus(window_, true);
    ready_ = DIapp->SetKeyboardDevice(window_) == dinput::DI_OK;
    DIapp->Poll();
  }
  ~keyboard_t() {
    if (made_) DestroyDIApplication();
    if (window_) testkit::PushFocus(window_, false);
    testkit::ClearInputQueues();
  }
  bool ready() const { return ready_; }
  /// The key goes down before a frame and comes up before the next, each read by the poll.
  void tap(SDL_Scancode key, const std::function<void()>& frame) {
    testkit::PushKey(key, true);
    DIapp->Poll();
    frame();
    testkit::PushKey(key, false);
    DIapp->Poll();
    frame();
  }

 private:
  win32::HWND window_ = nullptr;
  bool made_ = false;
  bool ready_ = false;
};

/// The text laid out right after the label, empty when the label is not there.
std::string PanelTextAfter(const kb::small_status_drawer_t& panel, const std::string& label) {
  for (size_t i = 0; i + 1 < panel.texts.size(); ++i)
    if (panel.texts[i].text == label) return panel.texts[i + 1].text;
  return {};
}

// The party's figures take the record's first pair (k, c) and the monsters' the second, each figure
// becoming figure x k + c + figure; the normal difficulty changes nothing, and the hard record is for
// logged-in players only, so offline a setting above it falls back to the largest record seen.
TEST_F(SampleStageTest, TheStatusPanelsAttackAndMentalFollowTheDifficultyRecordOfEachSide) {
  Settings().BattleAutoNext = 1;
  Settings().BattleDifficulty = 0;
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  ASSERT_TRUE(ReadyPlayerMain(*battle));
  auto* panel = dynamic_cast<kb::small_status_drawer_t*>(battle->small_status.get());
  ASSERT_NE(panel, nullptr);
  const std::shared_ptr<kb::unit_t> apprentice = UnitOfRace(*battle, 1), slime = UnitOfRace(*battle, 2);
  ASSERT_TRUE(apprentice && slime);
  const std::string attack_label = win32::Utf8ToAnsi("攻撃"), mental_label = win32::Utf8ToAnsi("魔力");

  struct Row {
    int setting;
    float party_k, party_c, other_k, other_c;
  };
  const Row rows[] = {
      {0, 0.0f, 0.0f, 0.0f, 0.0f},       {-1, 0.25f, 1.0f, -0.25f, -1.0f}, {-2, 0.5f, 2.0f, -0.5f, -2.0f},
      {-7, 0.5f, 2.0f, -0.5f, -2.0f},    // clamped to the easiest
      {1, 0.0f, 0.0f, 0.0f, 0.0f},       // the hard record is not seen offline: the normal one
  };
  for (const Row& row : rows) {
    Settings().BattleDifficulty = row.setting;
    for (const std::shared_ptr<kb::unit_t>& u : {apprentice, slime}) {
      SCOPED_TRACE("difficulty " + std::to_string(row.setting) + (u == apprentice ? ", party" : ", monster"));
      battle->cursor_controller->set_cell(u->cell, true);
      ASSERT_EQ(panel->unit.lock(), u);
      ASSERT_TRUE(panel->wants_draw(1, 0, 0));
      const bool party = u == apprentice;
      const float k = party ? row.party_k : row.other_k, c = party ? row.party_c : row.other_c;
      const float attack = u->attack * k + c + u->attack, mental = u->mental * k + c + u->mental;
      EXPECT_EQ(PanelTextAfter(*panel, attack_label), std::to_string(static_cast<int>(std::trunc(attack))));
      EXPECT_EQ(PanelTextAfter(*panel, mental_label), std::to_string(static_cast<int>(std::trunc(mental))));
    }
  }
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// The hill's monk opens its own skills, decides the prayer (used where it stands): the confirmation
// shows instead of a target choice, and yes heals the hurt monk where it stands and ends its action.
TEST_F(SampleStageTest, TheMonksPrayerOnTheHillIsConfirmedWhereItStandsAndHealsIt) {
  Settings().BattleAutoNext = 0;
  ASSERT_TRUE(kb::create_battle_guarded("battle"));
  kb::system_t* battle = kb::find_battle_process();
  ASSERT_TRUE(battle && kb::load_battle_stage(4, false) && kb::show_battle() && kb::run_battle())
      << testkit::LogText();
  EXPECT_EQ(battle->retire_allowed, 1) << "the hill allows retiring";
  const std::shared_ptr<kb::pc_main_phase_t> main = ReadyPlayerMain(*battle);
  ASSERT_TRUE(main);
  const std::shared_ptr<kb::unit_t> monk = UnitOfRace(*battle, 10);
  ASSERT_TRUE(monk);
  monk->life = 3.0f;
  const grid_2 stands = monk->cell;

  ASSERT_TRUE(main->decide_unit(monk, false));
  std::shared_ptr<kb::pc_point_phase_t> point;
  for (int frame = 0; frame < 10 && !point; ++frame) {
    PlayerFrame(*battle, false);
    point = sample_stage::FrontLeafAs<kb::pc_point_phase_t>(*main);
  }
  ASSERT_TRUE(point);
  const auto dispatcher = point->dispatcher.lock();
  ASSERT_TRUE(dispatcher);
  kb::cmd_enable_t own_skills(3, true);
  ASSERT_TRUE(dispatcher->dispatch(own_skills, *point, nullptr));
  for (int frame = 0; frame < 3; ++frame) PlayerFrame(*battle, false);
  const auto skills = sample_stage::FrontLeafAs<kb::pc_skill_menu_phase_t>(*main);
  ASSERT_TRUE(skills && skills->menu);
  std::shared_ptr<kb::pc_skillitem_menu_phase_t::data_t> prayer;
  for (const auto& e : skills->entries)
    if (e && e->action && e->action->id == 38) prayer = e;
  ASSERT_TRUE(prayer) << "the monk has its prayer";
  ASSERT_TRUE(prayer->action->flags_a & 0x200u);

  skills->on_row_decided(*prayer);
  ASSERT_FALSE(skills->children.empty());
  auto question = std::dynamic_pointer_cast<kb::pc_action_yes_no_phase_t>(skills->children.front());
  ASSERT_TRUE(question) << "a skill used where the unit stands is confirmed, not aimed";
  PlayerFrame(*battle, false);
  EXPECT_EQ(battle->grid_cursor.cell, stands);

  question->on_yes();
  for (int frame = 0; frame < 600 && !battle->board.acted.count(monk->id); ++frame) PlayerFrame(*battle, false);
  EXPECT_TRUE(battle->board.acted.count(monk->id)) << "the prayer ended the monk's action";
  EXPECT_EQ(monk->cell, stands);
  EXPECT_GT(monk->life, 3.0f) << "the prayer healed the monk";
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

/// Runs a line of Lua in the story's script state; false when it did not run.
bool RunLua(const std::string& line) {
  return GetScriptRunner() && GetScriptRunner()->host.RunBuffer(line.data(), line.size(), "paths_test");
}

// The sample's battle script keeps the party as it goes in, so the system menu offers "retry"; its
// question takes N and Y from the keyboard; yes ends the battle as one to be fought again (no closing
// show), and the script's retry brings the party back as it went in and starts the same battle again.
TEST_F(SampleStageTest, TheSampleBattleScriptKeepsTheRetryCopySoTheSystemMenuRetriesTheBattle) {
  Settings().BattleAutoNext = 0;
  ASSERT_TRUE(RunLua("_include(\"battle\") sample_ok = sample_battle_play()")) << testkit::LogText();
  kb::system_t* battle = kb::find_battle_process();
  ASSERT_NE(battle, nullptr) << testkit::LogText();
  kestrin::battle_record_t* record = kestrin::battle_record();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->battle_count, 1u);
  const std::shared_ptr<kb::pc_main_phase_t> main = ReadyPlayerMain(*battle);
  ASSERT_TRUE(main);

  ASSERT_TRUE(main->on_cancel());
  std::shared_ptr<kb::sys_command_phase_t> menu;
  for (int frame = 0; frame < 3 && !(menu && menu->menu); ++frame) {
    PlayerFrame(*battle, false);
    menu = sample_stage::FrontLeafAs<kb::sys_command_phase_t>(*main);
  }
  ASSERT_TRUE(menu && menu->menu) << "the cancel opens the system menu";
  std::vector<std::string> rows;
  for (const menu2::CMenu2Item& item : menu->menu->columns[0].items) rows.push_back(item.text);
  EXPECT_EQ(rows, (std::vector<std::string>{win32::Utf8ToAnsi("ターン終了"), win32::Utf8ToAnsi("ステータス"),
                                            win32::Utf8ToAnsi("やりなおす")}));

  // The question is answered from the keyboard as a player does: N says no and the menu comes back; asked
  // again, Y says yes.
  keyboard_t keyboard;
  ASSERT_TRUE(keyboard.ready());
  auto ask = [&] {
    menu->on_row_decided(*menu->retry_row);
    auto asked = sample_stage::FrontLeafAs<kb::yes_no_phase_t>(*main);
    // The box is made as the question takes the field.
    for (int frame = 0; frame < 3 && asked && !asked->menu; ++frame) PlayerFrame(*battle, false);
    return asked;
  };
  const int32_t undecided = battle->result_value;
  std::weak_ptr<kb::yes_no_phase_t> question = ask();
  ASSERT_TRUE(question.lock() && question.lock()->menu) << "\"Retry battle ?\" asks first";
  keyboard.tap(SDL_SCANCODE_N, [&] { PlayerFrame(*battle, false); });
  EXPECT_TRUE(question.expired()) << "N answered the question";
  EXPECT_EQ(battle->result_value, undecided) << "no retry";
  EXPECT_EQ(sample_stage::FrontLeaf(*main), menu) << "no goes back to the system menu";

  question = ask();
  ASSERT_TRUE(question.lock() && question.lock()->menu) << "the question asks again";
  // What the battle changed in the record goes with the retry.
  record->won_count = 5;
  keyboard.tap(SDL_SCANCODE_Y, [&] { PlayerFrame(*battle, false); });
  EXPECT_EQ(battle->result_value, kestrin::BTLRESULT_Retry) << "Y: a battle to be fought again";
  for (int frame = 0; frame < 1200 && kb::find_battle_process() == battle; ++frame) PlayerFrame(*battle, false);
  ASSERT_EQ(kb::find_battle_process(), nullptr) << "the retry ended the battle";
  record = kestrin::battle_record();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->latest_r, kestrin::BTLRESULT_Retry) << "what the story reads as the latest battle";
  EXPECT_EQ(record->won_count, 5u) << "a retry counts as no win, loss or escape";
  testkit::ResetLog();
  ASSERT_TRUE(RunLua("sample_ok = sample_battle_retry()"));
  ASSERT_TRUE(RunLua("assert(sample_ok == true)")) << "the battle runs again";
  EXPECT_NE(testkit::LogText().find("sample: battle retry"), std::string::npos) << testkit::LogText();
  EXPECT_EQ(testkit::LogText().find("sample: no retry copy"), std::string::npos) << testkit::LogText();
  EXPECT_NE(kb::find_battle_process(), nullptr) << "the same battle runs again";
  record = kestrin::battle_record();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->battle_count, 1u) << "the record as the battle began, counting the new one";
  EXPECT_EQ(record->won_count, 0u);
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

}  // namespace
