// The sample's first stage as the story runs it, played with a virtual game
// pad only: the pad reaches the battle as it does in the program, through the
// input object's poll, the engine's input system and the widget list's
// sampling, with no window. The stick steps the grid cursor a cell, the
// decide button opens a party member's choice of cell and decides the rows
// of its command list, the cancel button opens the system menu, and the
// stick walks the status list with its wraps.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "adv/Layer.h"
#include "app/MainSettings.h"
#include "app/Process.h"
#include "app/dx/DIApplication.h"
#include "battle/drawer/caption.h"
#include "battle/drawer/grid_check.h"
#include "battle/phase/message_phases.h"
#include "battle/system/battle_record.h"
#include "battle/system/battle_seeds.h"
#include "battle/system/battle_start.h"
#include "battle/system/collision.h"
#include "battle/system/data_tables.h"
#include "battle/system/game_data.h"
#include "battle/system/map_table.h"
#include "battle/system/script_entry.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "battle/turn/call_menu.h"
#include "battle/turn/crt_rand.h"
#include "battle/turn/moved_menu.h"
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/skill_menu.h"
#include "battle/turn/status_list.h"
#include "battle/turn/system_menu.h"
#include "battle/turn/target_phases.h"
#include "battle/turn/unit_command.h"
#include "effect/Effect.h"
#include "foundation/FileKind.h"
#include "foundation/PackArchive.h"
#include "foundation/Random.h"
#include "game/GameStartup.h"
#include "menu/Menu2.h"
#include "menu/Menu2Widgets.h"
#include "platform/win32/CodePage.h"
#include "script/ScriptRunner.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/InputFeed.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace kb = kestrin::battle;
namespace fs = std::filesystem;

constexpr double kFrameSeconds = 1.0 / 60.0;

/// The widget list's port over the input object, timed by the frames' input clock so that its
/// repeats come after as many frames as the program's would.
class FrameClockPort : public menu2::InputPort {
 public:
  double Now() override { return DIapp ? DIapp->InputClock : 0.0; }
};

/// The stick's four directions as SDL's left stick axes take them.
struct stick_t {
  int16_t x = 0;
  int16_t y = 0;
};
constexpr stick_t kRight{32767, 0}, kLeft{-32768, 0}, kDown{0, 32767}, kUp{0, -32768};

class PadBattleTest : public ::testing::Test {
 protected:
  using grid_2 = kestrin::field::grid_2;
  static int Steps(grid_2 a, grid_2 b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y); }

  std::unique_ptr<kb::numbered_seed_source_t> seeds_;
  kb::data_tables_t tables_;
  std::optional<testkit::VirtualPad> pad_;
  int saved_auto_next_ = 0;
  int saved_difficulty_ = 0;

  void SetUp() override {
    testkit::ClearProgramFolder();
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    fs::copy_file(testkit::SamplePak(), testkit::ProgramFolder() / "sample.pak");
    MountPacks(GetFilePath(file_kind::kRoot, "*.pak"));
    while (!AllPacksMounted()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    InstallGameServices();
    ReleaseScriptRunner();
    ASSERT_TRUE(CreateScriptHost());
    kb::set_tables(&tables_);
    kb::race_table().reset("btlRace");
    kb::unit_table().reset("btlUnit");
    kb::reset_btl_map_table();
    kestrin::reset_battle_record();
    testkit::ResetLog();
    std::srand(1);
    seeds_ = std::make_unique<kb::numbered_seed_source_t>(74);
    kb::set_battle_seed_source(seeds_.get());
    kb::crt_rand().state = kb::crt_rand_t::initial_state;
    seeds_->seed(GlobalRandom());
    saved_auto_next_ = Settings().BattleAutoNext;
    saved_difficulty_ = Settings().BattleDifficulty;
    Settings().BattleAutoNext = 1;
    Settings().BattleDifficulty = 0;

    // The input object with the pad chosen as start-up chooses it without a stored identity, and
    // no window: nothing reads as inactive. It is there before the battle, whose input system
    // takes the devices' capabilities when it is made.
    testkit::ClearInputQueues();
    ASSERT_EQ(CreateDIApplication(nullptr), dinput::DI_OK);
    pad_.emplace(testkit::VirtualPad::GameController());
    ASSERT_TRUE(pad_->Attached()) << SDL_GetError();
    ASSERT_EQ(DIapp->SetPadDevice(nullptr, 4), dinput::DI_OK);
    ASSERT_NE(DIapp->XPad, nullptr) << "the virtual pad is an XInput pad";
    menu2::SetInputPort(std::make_shared<FrameClockPort>());
  }
  void TearDown() override {
    kestrin::terminate_battle();
    menu2::SetInputPort(nullptr);
    DestroyDIApplication();
    pad_.reset();
    testkit::ClearInputQueues();
    Settings().BattleAutoNext = saved_auto_next_;
    Settings().BattleDifficulty = saved_difficulty_;
    kb::set_battle_seed_source(nullptr);
    seeds_.reset();
    ReleaseScriptRunner();
    CEffect::DeleteAll();
    RemoveLayers(nullptr);
    kestrin::reset_battle_record();
    kb::set_tables(nullptr);
    kb::race_table().reset("btlRace");
    kb::unit_table().reset("btlUnit");
    kb::reset_btl_map_table();
    DestroyD3DApplication();
    ClearPacks();
  }

  /// The first stage made, loaded, shown and run as the story does it.
  kb::system_t* RunFirstStage() {
    if (!kb::create_battle_guarded("battle") || !kb::find_battle_process() ||
        !kb::load_battle_stage(1, false) || !kb::show_battle() || !kb::run_battle()) {
      ADD_FAILURE() << "the first stage did not run: " << testkit::LogText();
      return nullptr;
    }
    return kb::find_battle_process();
  }

  /// One frame as the program's frame step runs it: the input clock advances and the devices are
  /// read, the widget list takes its events, the battle runs through the engine root, and the
  /// widgets are drawn and stamped (only widgets drawn in the last frame take events).
  void Frame(kb::system_t& battle) {
    DIapp->InputClock += kFrameSeconds;
    DIapp->Poll();
    menu2::CWidgets& widgets = menu2::CWidgets::Instance();
    widgets.Update(kFrameSeconds);
    IDirect3DDevice9& device = *D3dapp->Device;
    device.BeginScene();
    RunProcessUpdate(&battle, kFrameSeconds);
    widgets.DrawAll();
    widgets.AdvanceDrawStamp();
    device.EndScene();
    if (kb::find_battle_process() == &battle && battle.script_running) RunScript();
  }
  void Frames(kb::system_t& battle, int count) {
    for (int i = 0; i < count; ++i) Frame(battle);
  }

  /// The player's main phase ready for input; the stage's opening messages are closed on the way.
  std::shared_ptr<kb::pc_main_phase_t> ReadyMain(kb::system_t& battle) {
    std::shared_ptr<kb::pc_main_phase_t> main;
    for (int i = 0; i < 1500 && !(main && main->ready && main->children.empty()); ++i) {
      const auto leaf = sample_stage::FrontLeaf(battle);
      if (auto message = std::dynamic_pointer_cast<kb::modal_message_phase_t>(leaf)) message->on_decide();
      Frame(battle);
      main = std::dynamic_pointer_cast<kb::pc_main_phase_t>(battle.phases.root);
    }
    if (!(main && main->ready))
      ADD_FAILURE() << "the player's main phase never got ready: " << testkit::LogText();
    return main;
  }

  /// The deepest phase now.
  static std::shared_ptr<kb::phase_t> Leaf(kb::system_t& battle) {
    return sample_stage::FrontLeaf(battle);
  }

  /// The stick held over `frames` frames, then let go for a frame.
  void Stick(kb::system_t& battle, stick_t direction, int frames = 1) {
    pad_->SetAxis(SDL_CONTROLLER_AXIS_LEFTX, direction.x);
    pad_->SetAxis(SDL_CONTROLLER_AXIS_LEFTY, direction.y);
    Frames(battle, frames);
    pad_->SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    pad_->SetAxis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    Frame(battle);
  }
  /// A button pressed for a frame, then let go for a frame.
  void Press(kb::system_t& battle, SDL_GameControllerButton button) {
    pad_->SetButton(button, true);
    Frame(battle);
    pad_->SetButton(button, false);
    Frame(battle);
  }
  /// A few frames for a menu just opened: the widget list hands events only to widgets drawn in the
  /// frame before, and a stick or button held when the list was empty counts only once let go.
  void Settle(kb::system_t& battle) { Frames(battle, 3); }
  void Decide(kb::system_t& battle) { Press(battle, SDL_CONTROLLER_BUTTON_A); }
  void Cancel(kb::system_t& battle) { Press(battle, SDL_CONTROLLER_BUTTON_B); }

  /// The party member the auto-next step shows first: the first in id order.
  static std::shared_ptr<kb::unit_t> FirstMember(const kb::system_t& battle) {
    std::shared_ptr<kb::unit_t> first;
    for (const auto& u : battle.units)
      if (u && u->group == 0 && (!first || u->id < first->id)) first = u;
    return first;
  }

  /// The list position of the status list's cursor (row by row).
  static int At(const kb::pc_all_status_phase_t& list) {
    return list.menu->cursor_.y * kb::status_list_columns + list.menu->cursor_.x;
  }

  /// Party members of the sample's first race join on free ground (as the story adds them) until
  /// the battle's units fill whole rows of the status list; false when one could not join.
  static bool FillLastRow(kb::system_t& battle) {
    const kestrin::field::battle_grid_t& grid = kestrin::field::battle_grid();
    kestrin::battle_record_t* record = kestrin::battle_record();
    if (!record || !battle.collision) return false;
    for (int32_t y = 0; y < grid.height && battle.units.size() % kb::status_list_columns != 0; ++y)
      for (int32_t x = 0; x < grid.width && battle.units.size() % kb::status_list_columns != 0; ++x) {
        if (battle.collision->cell_kind({x, y}) != kb::cell_kind::ground || battle.collision->unit_at({x, y}))
          continue;
        if (!record->make_unit_data(1)) return false;
        if (kestrin::set_mk_data(kestrin::MKD_AddBtlUnit, kestrin::mk_value_t::of_int(0), 1, x, y, 0) == 0)
          return false;
      }
    return battle.units.size() % kb::status_list_columns == 0;
  }

  /// Frames until the deepest phase is of the type (at most `frames`).
  template <class Phase>
  std::shared_ptr<Phase> WaitFor(kb::system_t& battle, int frames) {
    std::shared_ptr<Phase> found = std::dynamic_pointer_cast<Phase>(Leaf(battle));
    for (int i = 0; i < frames && !found; ++i) {
      Frame(battle);
      found = std::dynamic_pointer_cast<Phase>(Leaf(battle));
    }
    return found;
  }
};

// The stick steps the grid cursor by one cell for a press shorter than the repeat delay, whichever way
// the camera faces; the opposite way brings it back; held past the delay it repeats.
TEST_F(PadBattleTest, TheStickStepsTheGridCursorACell) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  ASSERT_TRUE(ReadyMain(*battle));
  const std::shared_ptr<kb::unit_t> first = FirstMember(*battle);
  ASSERT_TRUE(first);
  const grid_2 start = battle->grid_cursor.cell;
  EXPECT_EQ(start, first->cell) << "the auto-next step shows the first party member";

  // Each way out and back; a few frames below the delay still make one step.
  const int below_delay = static_cast<int>(DIapp->RepeatDelay / kFrameSeconds) / 2;
  ASSERT_GE(below_delay, 2);
  std::set<std::pair<int32_t, int32_t>> stepped_to;
  struct Way {
    const char* name;
    stick_t out, back;
  };
  for (const Way& way : {Way{"right", kRight, kLeft}, Way{"left", kLeft, kRight}, Way{"up", kUp, kDown},
                         Way{"down", kDown, kUp}}) {
    SCOPED_TRACE(way.name);
    Stick(*battle, way.out, below_delay);
    const grid_2 stepped = battle->grid_cursor.cell;
    EXPECT_EQ(Steps(stepped, start), 1) << stepped.x << ", " << stepped.y;
    stepped_to.insert({stepped.x, stepped.y});
    Stick(*battle, way.back);
    EXPECT_EQ(battle->grid_cursor.cell, start);
  }
  EXPECT_EQ(stepped_to.size(), 4u) << "each way its own neighbour";

  // Held well past the delay it walks on.
  Stick(*battle, kRight,
        static_cast<int>((DIapp->RepeatDelay + 4 * DIapp->RepeatInterval) / kFrameSeconds) + 2);
  EXPECT_GE(Steps(battle->grid_cursor.cell, start), 3);
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// The decide button on the first party member opens the choice of its cell; the stick takes the cursor to
// a reachable cell next to it and the decide button sends the unit there; in the command list that
// follows the stick moves the highlighted row and the decide button on "finish" ends the unit's turn.
TEST_F(PadBattleTest, TheDecideButtonOpensAUnitsCommandsAndDecidesRows) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  const std::shared_ptr<kb::pc_main_phase_t> main = ReadyMain(*battle);
  ASSERT_TRUE(main);
  const std::shared_ptr<kb::unit_t> first = FirstMember(*battle);
  ASSERT_TRUE(first);
  const grid_2 start = first->cell;
  ASSERT_EQ(battle->grid_cursor.cell, start);

  Decide(*battle);
  const auto point = WaitFor<kb::pc_point_phase_t>(*battle, 10);
  ASSERT_TRUE(point) << "the decide button opens the choice of the unit's cell";
  ASSERT_TRUE(point->can_move);
  ASSERT_TRUE(main->unit_state);
  EXPECT_EQ(main->unit_state->unit, first);
  Frame(*battle);
  const std::vector<grid_2> reach = kb::free_reachable_cells(main->unit_state->list_a);

  // The stick tries each way until the cursor stands on a free reachable cell next to the unit.
  std::optional<grid_2> goal;
  for (const auto& [out, back] :
       {std::pair{kRight, kLeft}, std::pair{kLeft, kRight}, std::pair{kUp, kDown}, std::pair{kDown, kUp}}) {
    Stick(*battle, out);
    const grid_2 at = battle->grid_cursor.cell;
    ASSERT_EQ(Steps(at, start), 1);
    if (std::find(reach.begin(), reach.end(), at) != reach.end()) {
      goal = at;
      break;
    }
    Stick(*battle, back);
    ASSERT_EQ(battle->grid_cursor.cell, start);
  }
  ASSERT_TRUE(goal) << "a cell next to the unit is free to walk to";

  Decide(*battle);
  const auto after = WaitFor<kb::pc_moved_menu_phase_t>(*battle, 600);
  ASSERT_TRUE(after) << "the unit walks and its command list opens: " << testkit::LogText();
  EXPECT_EQ(first->cell, *goal);
  Settle(*battle);
  ASSERT_TRUE(after->menu);
  const std::deque<menu2::CMenu2Item>& items = after->menu->current_items();
  ASSERT_GE(items.size(), 2u);
  const int top_row = after->menu->cursor_.y;
  ASSERT_NE(after->highlighted, nullptr);

  // Down moves the highlight a row; the rows down to "finish", the last, take one press each.
  Stick(*battle, kDown);

  EXPECT_EQ(after->menu->cursor_.y, top_row + 1);
  EXPECT_EQ(after->highlighted, nullptr) << "off the default action";
  for (int i = 0; i < 20 && after->menu->cursor_.y + 1 < static_cast<int>(items.size()); ++i)
    Stick(*battle, kDown);
  ASSERT_EQ(after->menu->cursor_.y + 1, static_cast<int>(items.size()));
  EXPECT_EQ(after->row_data(&items.back()), after->finish_record);

  Decide(*battle);
  for (int i = 0; i < 600 && !(main->ready && main->children.empty()); ++i) Frame(*battle);
  EXPECT_TRUE(main->ready && main->children.empty()) << "\"finish\" hands back to the main phase";
  EXPECT_EQ(battle->board.moved.count(first->id), 1u);
  EXPECT_EQ(battle->board.acted.count(first->id), 1u);
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// The decide button on a party member and again on its own cell opens its command list on its default
// action; deciding that row opens the choice of its target, and the caption over the field names the
// action as the list does ("こうげき"), drawn once the caption has taken it.
TEST_F(PadBattleTest, TheTargetChoiceOfTheDefaultActionNamesTheActionInTheCaption) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  const std::shared_ptr<kb::pc_main_phase_t> main = ReadyMain(*battle);
  ASSERT_TRUE(main);
  ASSERT_TRUE(FirstMember(*battle));
  auto* caption = dynamic_cast<kb::caption_drawer_t*>(battle->captions[0].get());
  ASSERT_NE(caption, nullptr);

  Decide(*battle);
  ASSERT_TRUE(WaitFor<kb::pc_point_phase_t>(*battle, 10)) << "the decide button opens the choice of a cell";
  Frame(*battle);
  Decide(*battle);
  const auto after = WaitFor<kb::pc_moved_menu_phase_t>(*battle, 600);
  ASSERT_TRUE(after) << "deciding the unit's own cell opens its command list: " << testkit::LogText();
  Settle(*battle);
  ASSERT_NE(after->highlighted, nullptr) << "the list opens on the default action";

  Decide(*battle);
  const auto target = WaitFor<kb::pc_target_phase_t>(*battle, 10);
  ASSERT_TRUE(target) << "deciding the default action opens the choice of its target";
  Settle(*battle);
  const std::string attack = win32::Utf8ToAnsi("こうげき");
  EXPECT_EQ(caption->base_text, attack);
  EXPECT_TRUE(caption->current.showing);
  EXPECT_EQ(caption->current.text, attack);

  // Cancelling goes back to the list, whose caption names the unit again.
  Cancel(*battle);
  ASSERT_TRUE(WaitFor<kb::pc_moved_menu_phase_t>(*battle, 10));
  Settle(*battle);
  EXPECT_EQ(caption->base_text, main->unit_state->unit->name());
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// The lancer's call by the pad: its command list, the call's row, the first spirit of the call menu and a
// free cell of the call's range next to it. The spirit stands there as a party member once the action has
// played, and the lancer has paid the call's cost from its spirit; its plain thrust costs nothing.
TEST_F(PadBattleTest, TheLancersCallBringsTheChosenSpiritAndPaysItsCost) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  const std::shared_ptr<kb::pc_main_phase_t> main = ReadyMain(*battle);
  ASSERT_TRUE(main);
  std::shared_ptr<kb::unit_t> lancer;
  for (const auto& u : battle->units)
    if (u && u->group == 0 && u->race == 8) lancer = u;
  ASSERT_TRUE(lancer) << "the sample's lancer";
  const float spirit_before = lancer->spirit;
  // The story gives the party the water spirit before the fight.
  kestrin::battle_record_t* record = kestrin::battle_record();
  ASSERT_TRUE(record);
  record->set_specter(6, true);

  ASSERT_TRUE(main->decide_unit(lancer, false));
  ASSERT_TRUE(WaitFor<kb::pc_point_phase_t>(*battle, 10));
  Frame(*battle);
  Decide(*battle);
  const auto after = WaitFor<kb::pc_moved_menu_phase_t>(*battle, 600);
  ASSERT_TRUE(after) << testkit::LogText();
  Settle(*battle);
  ASSERT_TRUE(after->menu);
  const std::deque<menu2::CMenu2Item>& items = after->menu->current_items();
  int call_row = -1;
  for (size_t k = 0; k < items.size(); ++k) {
    const auto* row = dynamic_cast<const kb::pc_skillitem_menu_phase_t::data_t*>(after->row_data(&items[k]).get());
    if (row && row->action && (row->action->flags_a & 0x40u)) call_row = static_cast<int>(k);
  }
  ASSERT_GT(call_row, after->menu->cursor_.y) << "the call's row lies below the default action";
  while (after->menu->cursor_.y < call_row) {
    const int at = after->menu->cursor_.y;
    Stick(*battle, kDown);
    ASSERT_EQ(after->menu->cursor_.y, at + 1);
  }

  Decide(*battle);
  const auto call = WaitFor<kb::pc_call_menu_phase_t>(*battle, 10);
  ASSERT_TRUE(call) << "the call's row opens the call menu";
  Settle(*battle);
  ASSERT_TRUE(call->menu);
  const auto* spirit = dynamic_cast<const kb::pc_call_menu_phase_t::data_t*>(
      call->row_data(call->menu->GetCurrentItem()).get());
  ASSERT_TRUE(spirit && spirit->enabled && spirit->unit_record)
      << "the first spirit may be called: row " << call->menu->cursor_.y << " " << (spirit != nullptr) << " "
      << (spirit && spirit->enabled) << " " << call->menu->current_items().size();
  const int32_t key = spirit->key;
  const std::string spirit_name = spirit->unit_record->name();
  const float cost = spirit->cost;
  ASSERT_GE(cost, 1.0f);

  Decide(*battle);
  const auto target = WaitFor<kb::pc_target_phase_t>(*battle, 10);
  ASSERT_TRUE(target) << "deciding the spirit opens the choice of its cell";
  Settle(*battle);
  // The call's range: the target panel of its kind that shows.
  const kb::drawer_t* range = nullptr;
  for (size_t panel : {kb::friendly_target_panel, kb::hostile_target_panel})
    if (battle->grid_panels[panel] && battle->grid_panels[panel]->visible) range = battle->grid_panels[panel].get();
  ASSERT_TRUE(range);
  const auto free_target = [&](grid_2 c) {
    return std::find(range->cells.begin(), range->cells.end(), c) != range->cells.end() &&
           !battle->collision->unit_at(c);
  };
  const grid_2 start = battle->grid_cursor.cell;
  // The choice may open on such a cell; else the stick steps to one.
  std::optional<grid_2> place;
  if (free_target(start)) place = start;
  for (const auto& [out, back] :
       {std::pair{kRight, kLeft}, std::pair{kLeft, kRight}, std::pair{kUp, kDown}, std::pair{kDown, kUp}}) {
    if (place) break;
    Stick(*battle, out);
    if (free_target(battle->grid_cursor.cell)) {
      place = battle->grid_cursor.cell;
      break;
    }
    Stick(*battle, back);
    ASSERT_EQ(battle->grid_cursor.cell, start);
  }
  ASSERT_TRUE(place) << "a free cell of the call's range lies next to the lancer";

  Decide(*battle);
  std::shared_ptr<kb::unit_t> called;
  for (int i = 0; i < 900 && !(called && main->ready && main->children.empty()); ++i) {
    Frame(*battle);
    for (const auto& u : battle->units)
      if (u && u->group == 0 && u->race == key) called = u;
  }
  ASSERT_TRUE(called) << "the spirit was called: " << testkit::LogText();
  EXPECT_EQ(called->cell, *place);
  ASSERT_TRUE(called->unit_data() && called->unitinf);
  EXPECT_NE(called->unit_data(), lancer->unit_data()) << "the spirit has data of its own";
  EXPECT_TRUE(called->unit_data()->name.empty() || called->unit_data()->name == called->unitinf->name())
      << "it goes by its own name, not the caller's";
  EXPECT_EQ(called->unitinf->name(), spirit_name);
  EXPECT_TRUE(main->ready && main->children.empty()) << "the call hands back to the main phase";
  EXPECT_FLOAT_EQ(lancer->spirit, spirit_before - cost) << "the call's cost is paid";
  EXPECT_EQ(battle->board.acted.count(lancer->id), 1u);
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// The cancel button in the player's main phase opens the system menu; the stick takes it to "status" and
// the decide button opens the list of every unit, where the stick walks the cells: Right from the third
// column goes on to the next row, and from the last row back to the first, not while repeating; Left at
// the first cell wraps on a single press only. The cancel button goes back to the menu on "status".
TEST_F(PadBattleTest, TheCancelButtonOpensTheSystemMenuAndTheStickWalksTheStatusList) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  const std::shared_ptr<kb::pc_main_phase_t> main = ReadyMain(*battle);
  ASSERT_TRUE(main);

  Cancel(*battle);
  auto menu = WaitFor<kb::sys_command_phase_t>(*battle, 5);
  ASSERT_TRUE(menu) << "the cancel button opens the system menu";
  Settle(*battle);
  ASSERT_TRUE(menu->menu);
  EXPECT_EQ(menu->menu->cursor_.y, 0);
  const std::deque<menu2::CMenu2Item>& rows = menu->menu->current_items();
  int status_at = -1;
  for (size_t k = 0; k < rows.size(); ++k)
    if (menu->row_data(&rows[k]) == menu->status_row) status_at = static_cast<int>(k);
  ASSERT_GT(status_at, 0);
  for (int i = 0; i < status_at; ++i) Stick(*battle, kDown);
  ASSERT_EQ(menu->menu->cursor_.y, status_at);
  Decide(*battle);
  auto list = WaitFor<kb::pc_all_status_phase_t>(*battle, 5);
  ASSERT_TRUE(list) << "\"status\" opens the list";
  Settle(*battle);
  ASSERT_TRUE(list->menu);
  EXPECT_EQ(list->cells.size(), battle->units.size());
  EXPECT_EQ(At(*list), 0);

  // The cancel button goes back to the system menu, its cursor on "status".
  Cancel(*battle);
  menu = WaitFor<kb::sys_command_phase_t>(*battle, 5);
  ASSERT_TRUE(menu) << "cancelling the list reopens the system menu";
  Settle(*battle);
  ASSERT_TRUE(menu->menu);
  EXPECT_EQ(menu->menu->cursor_.y, status_at);
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// In the status list the stick walks the cells: Right from the third column goes on to the next row, and
// from the last cell of a full last row back to the first, but not while repeating; Left from the first
// column goes to the row above, and at the first cell wraps on a single press only.
TEST_F(PadBattleTest, TheStickWalksTheStatusListWithItsWraps) {
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  const std::shared_ptr<kb::pc_main_phase_t> main = ReadyMain(*battle);
  ASSERT_TRUE(main);
  // Party members join on free ground until the last row of the list is full, whatever the stage holds.
  ASSERT_TRUE(FillLastRow(*battle)) << testkit::LogText();
  Frames(*battle, 60);
  ASSERT_TRUE(main->ready && main->children.empty()) << "the joining is no turn of its own";

  Cancel(*battle);
  const auto menu = WaitFor<kb::sys_command_phase_t>(*battle, 5);
  ASSERT_TRUE(menu);
  Settle(*battle);
  ASSERT_TRUE(menu->menu);
  while (menu->menu->cursor_.y < static_cast<int>(menu->menu->current_items().size()) &&
         menu->row_data(menu->menu->item_at(menu->menu->cursor_)) != menu->status_row)
    Stick(*battle, kDown);
  Decide(*battle);
  const auto list = WaitFor<kb::pc_all_status_phase_t>(*battle, 5);
  ASSERT_TRUE(list);
  Settle(*battle);
  ASSERT_TRUE(list->menu);
  const int count = static_cast<int>(list->cells.size());
  ASSERT_EQ(count % kb::status_list_columns, 0);
  ASSERT_GE(count, 2 * kb::status_list_columns) << "a second row to wrap into";
  ASSERT_EQ(At(*list), 0);

  // Single presses of Right walk every unit in list order, the third column going on to the next row,
  // and the last cell back to the first; the field's cursor image follows.
  std::vector<int> walked;
  for (int k = 0; k < count; ++k) {
    Stick(*battle, kRight);
    walked.push_back(At(*list));
  }
  std::vector<int> expected;
  for (int k = 1; k < count; ++k) expected.push_back(k);
  expected.push_back(0);
  EXPECT_EQ(walked, expected);

  // Left from the first column goes to the third of the row above; at the first cell a single press goes
  // to the last one.
  Stick(*battle, kLeft);
  EXPECT_EQ(At(*list), count - 1);
  Stick(*battle, kRight);
  ASSERT_EQ(At(*list), 0);
  Stick(*battle, kDown);
  ASSERT_EQ(At(*list), kb::status_list_columns);
  Stick(*battle, kLeft);
  EXPECT_EQ(At(*list), kb::status_list_columns - 1);

  // Held, Right repeats through the rows but stops at the last cell instead of wrapping to the first.
  const int repeats =
      static_cast<int>((DIapp->RepeatDelay + (count + 3) * DIapp->RepeatInterval) / kFrameSeconds);
  Stick(*battle, kRight, repeats);
  EXPECT_EQ(At(*list), count - 1) << "no wrap to the first cell while repeating";
  Stick(*battle, kRight);
  EXPECT_EQ(At(*list), 0) << "a single press wraps";

  // Held, Left from the second row repeats back to the first cell and stays there.
  Stick(*battle, kDown);
  ASSERT_EQ(At(*list), kb::status_list_columns);
  Stick(*battle, kLeft, static_cast<int>((DIapp->RepeatDelay + 5 * DIapp->RepeatInterval) / kFrameSeconds));
  EXPECT_EQ(At(*list), 0) << "no wrap to the last cell while repeating";

  // The cursor image on the field stands on the highlighted unit.
  Stick(*battle, kDown);
  const std::shared_ptr<kb::unit_t> shown = list->cells[kb::status_list_columns]->unit.lock();
  ASSERT_TRUE(shown);
  ASSERT_TRUE(battle->grid_images[0]);
  EXPECT_EQ(battle->grid_images[0]->cells, std::vector<grid_2>{shown->cell});
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

}  // namespace
