// The call menu on the running sample battle, as start-up wires it: pushed
// from the party's first member's command dispatcher with the sample's call
// skill, it lists the spirits the record holds, sorted by grade, element
// and key, greys those the unit cannot pay for, shows the highlighted one's
// sheet, skills and reach, and hands a decided spirit to the choice of its
// cell; beside it the sheet's values by difficulty and the drawn menu.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "adv/Layer.h"
#include "app/Cursor.h"
#include "app/MainSettings.h"
#include "app/MainWindow.h"
#include "app/Process.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DFont.h"
#include "app/dx/DIApplication.h"
#include "app/dx/GDIPLUS.h"
#include "battle/drawer/balloon.h"
#include "battle/drawer/comment_drawer.h"
#include "battle/phase/message_phases.h"
#include "battle/system/battle_record.h"
#include "battle/system/battle_seeds.h"
#include "battle/system/battle_start.h"
#include "battle/system/data_tables.h"
#include "battle/system/difficulty.h"
#include "battle/system/map_table.h"
#include "battle/system/script_entry.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "battle/system/unit_body.h"
#include "battle/system/unitinf.h"
#include "battle/turn/call_menu.h"
#include "battle/turn/crt_rand.h"
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/target_phases.h"
#include "battle/turn/unit_command.h"
#include "effect/Effect.h"
#include "engine/Skin.h"
#include "foundation/FileKind.h"
#include "foundation/PackArchive.h"
#include "foundation/Random.h"
#include "game/GameStartup.h"
#include "menu/Menu2.h"
#include "menu/Menu2Widgets.h"
#include "menu/MenuSettings.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Message.h"
#include "platform/win32/WindowPlace.h"
#include "script/ScriptRunner.h"
#include "tests/game/CallMenuArgs.h"
#include "tests/game/SampleStageFixture.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/BattleStart.h"
#include "tests/testkit/InputFeed.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/LoopFrame.h"
#include "tests/testkit/ReferencePicture.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace kb = kestrin::battle;
namespace fs = std::filesystem;

// The sample's call skill and its three spirits: 5 fire and 6 water of grade 0, 7 earth of grade 11
// whose upkeep of about 60 no party member can pay.
constexpr int32_t kCallSkill = 26;
constexpr int32_t kFire = 5, kWater = 6, kEarth = 7;

std::string Sjis(const char* utf8) { return win32::Utf8ToAnsi(utf8); }

class CallMenuStageTest : public sample_stage::SampleStageFixture {
 protected:
  int saved_difficulty_ = 0;

  void SetUp() override {
    saved_difficulty_ = Settings().BattleDifficulty;
    SampleStageFixture::SetUp();
    Settings().BattleAutoNext = 0;
  }
  void TearDown() override {
    Settings().BattleDifficulty = saved_difficulty_;
    // The phases and their menus go while the battle and the device are there.
    call_.reset();
    dispatcher_.reset();
    main_.reset();
    unit_.reset();
    SampleStageFixture::TearDown();
  }

  // One frame through the engine root, a waiting stage message read first.
  virtual void Frame() {
    const std::shared_ptr<kb::phase_t> leaf =
        sample_stage::FrontLeaf(*battle_);
    if (auto message = std::dynamic_pointer_cast<kb::modal_message_phase_t>(leaf)) message->on_decide();
    IDirect3DDevice9& device = *D3dapp->Device;
    device.BeginScene();
    RunProcessUpdate(battle_, 1.0 / 60.0);
    device.EndScene();
  }

  // The first stage run to the player's main phase, the party's first member decided on: its
  // dispatcher open with the cell choice over it.
  ::testing::AssertionResult OpenDispatcher() {
    kestrin::battle_record_t* record = kestrin::battle_record();
    if (!record) return ::testing::AssertionFailure() << "no battle record";
    record->seed = {11, 22, 33, 44};
    record->seed_stamp = kestrin::battle_counter();
    battle_ = RunFirstStage();
    if (!battle_) return ::testing::AssertionFailure() << "the first stage did not run";
    for (int frame = 0; frame < 1500 && !(main_ && main_->ready && main_->children.empty()); ++frame) {
      Frame();
      main_ = std::dynamic_pointer_cast<kb::pc_main_phase_t>(battle_->phases.root);
    }
    if (!main_ || !main_->ready)
      return ::testing::AssertionFailure() << "no main phase: " << testkit::LogText();
    for (const auto& u : battle_->units)
      if (u->group == 0 && (!unit_ || u->id < unit_->id)) unit_ = u;
    if (!unit_ || !main_->decide_unit(unit_, false))
      return ::testing::AssertionFailure() << "no unit decided";
    for (int frame = 0; frame < 10 && !dispatcher_; ++frame) {
      Frame();
      for (const auto& child : main_->children)
        if (auto d = std::dynamic_pointer_cast<kb::pc_command_menu_phase_t>(child)) dispatcher_ = d;
    }
    if (!dispatcher_) return ::testing::AssertionFailure() << "no dispatcher";
    return ::testing::AssertionSuccess();
  }

  kestrin::battle_record_t& Owner() {
    return unit_->record_owner ? *unit_->record_owner : *kestrin::battle_record();
  }

  kb::pc_call_menu_phase_t::args_t Args(bool all_spirits) {
    return sample_stage::CallMenuArgs(dispatcher_, main_, kCallSkill, all_spirits);
  }

  // The call menu pushed as the skill menu pushes it, and lived until it is top with its lists.
  ::testing::AssertionResult PushCallMenu(bool all_spirits = false) {
    call_ = dispatcher_->push<kb::pc_call_menu_phase_t>(Args(all_spirits));
    if (!call_) return ::testing::AssertionFailure() << "not pushed";
    for (int frame = 0; frame < 5 && !(call_->top && call_->menu); ++frame) Frame();
    if (!call_->top || !call_->menu)
      return ::testing::AssertionFailure() << "not opened: " << testkit::LogText();
    return ::testing::AssertionSuccess();
  }

  // The spirit row under the main list's item of the row.
  std::shared_ptr<kb::pc_call_menu_phase_t::data_t> Row(int row) {
    return std::dynamic_pointer_cast<kb::pc_call_menu_phase_t::data_t>(
        call_->row_data(call_->menu->item_at(menu2::Cell{0, row})));
  }
  std::vector<int32_t> Keys() {
    std::vector<int32_t> keys;
    for (uint32_t i = 0; i < call_->menu->GetRowCount(); ++i)
      if (auto row = Row(static_cast<int>(i))) keys.push_back(row->key);
    return keys;
  }
  std::string Grade(int row) {
    auto r = Row(row);
    return r && r->cells[kb::call_column::grade].text ? r->cells[kb::call_column::grade].text->text : "";
  }
  std::shared_ptr<kb::pc_target_phase_t> TargetChoice() {
    for (const auto& child : call_->children)
      if (auto t = std::dynamic_pointer_cast<kb::pc_target_phase_t>(child)) return t;
    return nullptr;
  }

  kb::system_t* battle_ = nullptr;
  std::shared_ptr<kb::pc_main_phase_t> main_;
  std::shared_ptr<kb::unit_t> unit_;
  std::shared_ptr<kb::pc_command_menu_phase_t> dispatcher_;
  std::shared_ptr<kb::pc_call_menu_phase_t> call_;
};

// The unit's own spirits sorted by grade, then element highest first, then key; grade 0 shown as the
// first numeral, grade 11 as the number; the spirit the unit cannot pay for grey; the reach of the
// call on the grid, and the highlighted spirit's sheet and skills beside the list.
TEST_F(CallMenuStageTest, TheUnitsSpiritsAreSortedGradedAndGreyedByCostWithTheSheetOfTheFirst) {
  ASSERT_TRUE(OpenDispatcher());
  Owner().specters = {kEarth, kFire, kWater};
  ASSERT_TRUE(PushCallMenu());
  ASSERT_TRUE(call_->heading);
  EXPECT_EQ(Keys(), (std::vector<int32_t>{kWater, kFire, kEarth}));
  EXPECT_EQ(Grade(0), "\x88\xeb") << "grade 0 shows as the first numeral";
  EXPECT_EQ(Grade(2), "11");
  EXPECT_TRUE(Row(0)->enabled);
  EXPECT_TRUE(Row(1)->enabled);
  EXPECT_FALSE(Row(2)->enabled) << "its cost is above the unit's spirit";
  EXPECT_GT(Row(2)->cost, unit_->spirit);
  EXPECT_EQ(Row(2)->colour, 0xff606060u);
  EXPECT_EQ(Row(0)->colour, 0xffffffffu);

  // The caption, the call's reach and the sheet of the first spirit.
  ASSERT_TRUE(battle_->captions[0]);
  ASSERT_TRUE(battle_->grid_panels[3] && battle_->grid_panels[3]->visible);
  EXPECT_FALSE(battle_->grid_panels[3]->cells.empty());
  auto* box = dynamic_cast<kb::comment_drawer_t*>(battle_->comment.get());
  ASSERT_TRUE(box && box->visible);
  bool named = false, graded = false;
  for (const auto& line : box->comment_lines) {
    named |= line.text == Sjis("みずの精");
    graded |= line.text == "1" || line.text == "\x88\xeb";
  }
  EXPECT_TRUE(named && graded) << "the sheet names the spirit and its grade (the unit's, for grade 0)";
  ASSERT_TRUE(call_->skill_menu);
  EXPECT_EQ(call_->skill_menu->columns[0].items.size(), 2u) << "two of its three skills are open at grade 1";
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// Every listed spirit of the unit table, none greyed by its cost; a spirit key without records is
// left out with a warning; no spirits give the heading and a grey "empty" row that cancels.
TEST_F(CallMenuStageTest, AllSpiritsIgnoreTheCostAndMissingOrNoSpiritsAreHandled) {
  ASSERT_TRUE(OpenDispatcher());
  Owner().specters = {};
  ASSERT_TRUE(PushCallMenu(true));
  EXPECT_EQ(Keys(), (std::vector<int32_t>{kWater, kFire, kEarth}));
  EXPECT_TRUE(Row(2)->enabled) << "listing all spirits does not weigh the cost";
  call_->end();
  Frame();

  Owner().specters = {99, kFire};
  testkit::ResetLog();
  ASSERT_TRUE(PushCallMenu());
  EXPECT_EQ(Keys(), (std::vector<int32_t>{kFire}));
  EXPECT_NE(testkit::LogText().find("spirit 99"), std::string::npos) << testkit::LogText();
  call_->end();
  Frame();

  Owner().specters = {};
  ASSERT_TRUE(PushCallMenu());
  ASSERT_TRUE(call_->heading);
  ASSERT_EQ(call_->menu->GetRowCount(), 1u);
  EXPECT_EQ(call_->entries.back()->colour, 0xffffffffu);
  EXPECT_EQ(call_->menu->item_at(menu2::Cell{0, 0})->text, Sjis("なし"));
  EXPECT_TRUE(
      std::dynamic_pointer_cast<kb::cancel_t>(call_->row_data(call_->menu->item_at(menu2::Cell{0, 0}))));
}

// Deciding a spirit puts it into the selection as the call's target and opens the choice of its cell;
// back from there the list is built again with the cursor on that spirit; a grey row is refused; a
// remembered spirit that is gone puts the cursor on row 0.
TEST_F(CallMenuStageTest, DecidingOpensTheCellChoiceAndReopeningRestoresTheSpirit) {
  ASSERT_TRUE(OpenDispatcher());
  Owner().specters = {kEarth, kFire, kWater};
  ASSERT_TRUE(PushCallMenu());
  call_->on_row_decided(*Row(2));
  EXPECT_FALSE(TargetChoice()) << "the grey spirit is refused";

  call_->menu->SetCursor(menu2::Cell{0, 1}, true);
  call_->on_row_decided(*Row(1));
  std::shared_ptr<kb::pc_target_phase_t> target = TargetChoice();
  ASSERT_TRUE(target) << testkit::LogText();
  ASSERT_TRUE(main_->unit_state);
  const kb::unit_state_t& s = *main_->unit_state;
  EXPECT_EQ(s.action, kb::find_skill_record(kCallSkill));
  auto spirit = std::dynamic_pointer_cast<kb::call_target_t>(s.target);
  ASSERT_TRUE(spirit);
  EXPECT_EQ(spirit->key, kFire);
  EXPECT_EQ(s.caption, Sjis("ほのおの精をよぶ"));
  auto choice = std::dynamic_pointer_cast<kb::call_choice_t>(s.choice_ref.lock());
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->unit.lock(), unit_);
  EXPECT_EQ(main_->command_memory.spirit_key, kFire);

  // Back from the cell choice: rebuilt with the cursor on the spirit.
  target->end();
  for (int frame = 0; frame < 3; ++frame) Frame();
  ASSERT_TRUE(call_->top && call_->menu);
  EXPECT_EQ(call_->menu->cursor_.y, 1);

  // The spirit is given away: the cursor starts on row 0.
  call_->on_cancel();
  Frame();
  EXPECT_EQ(main_->command_memory.spirit_key, kFire) << "cancelling remembers the highlighted spirit";
  Owner().specters = {kWater, kEarth};
  ASSERT_TRUE(PushCallMenu());
  EXPECT_EQ(call_->menu->cursor_.y, 0);
}

// A change of the difficulty setting while the menu is open previews the spirit again; the sheet's
// help balloon on the traits' line opens after "BalloonTime" with both descriptions.
TEST_F(CallMenuStageTest, ADifficultyChangePreviewsAgainAndTheTraitHelpOpensAfterTheBalloonTime) {
  ASSERT_TRUE(OpenDispatcher());
  Owner().specters = {kFire};
  Settings().BattleDifficulty = 0;
  ASSERT_TRUE(PushCallMenu());
  ASSERT_TRUE(call_->preview_record);
  EXPECT_EQ(call_->preview_difficulty, 0);
  Settings().BattleDifficulty = 1;
  Frame();
  EXPECT_EQ(call_->preview_difficulty, 1);

  // The help balloon, with a clock and a pointer of the test's own.
  double now = 100.0;
  win32::POINT pointer{-100, -100};
  kb::hover_services_t services;
  services.now = [&] { return now; };
  services.pointer = [&](win32::POINT* p) {
    *p = pointer;
    return true;
  };
  services.enabled = [] { return true; };
  services.delay_ms = [] { return 500; };
  call_->balloons = std::make_unique<kb::balloon_list_t>(services);
  call_->help_balloon.reset();
  call_->preview(*call_->menu, call_->menu->cursor_);
  std::shared_ptr<kb::balloon_t> help = call_->help_balloon.lock();
  ASSERT_TRUE(help);
  EXPECT_EQ(help->text, Sjis("ふれた相手をやけどさせる") + "\r\n" + Sjis("すばやく動く"));
  pointer = {help->area.left + 1, help->area.top + 1};
  Frame();
  now += 0.3;
  Frame();
  EXPECT_FALSE(help->balloon) << "not before the delay";
  now += 0.3;
  Frame();
  EXPECT_TRUE(help->balloon) << "open after the delay";
}

// The sheet's values: the level formula times the monster factors, V2 and V3 through the difficulty
// record's first pair; fixed values as they stand.
TEST(CallMenuSheetTest, TheSheetsValuesFollowTheDifficultyRecordAndFixedValuesStand) {
  kestrin::raceinf_t race;
  auto put_float = [&](size_t at, float v) { std::memcpy(race.bytes.data() + at, &v, 4); };
  for (int k = 0; k < 4; ++k) put_float(24 + 4 * k, 10.0f * (k + 1));
  const std::array<float, 4> plain = kb::spirit_sheet_values(race, 1, nullptr);
  kb::difficulty_record_t harder;
  harder.words[2] = std::bit_cast<uint32_t>(0.5f);
  harder.words[3] = std::bit_cast<uint32_t>(2.0f);
  const std::array<float, 4> hard = kb::spirit_sheet_values(race, 1, &harder);
  EXPECT_EQ(hard[0], plain[0]);
  EXPECT_EQ(hard[1], plain[1]);
  EXPECT_FLOAT_EQ(hard[2], plain[2] * 1.5f + 2.0f);
  EXPECT_FLOAT_EQ(hard[3], plain[3] * 1.5f + 2.0f);
  race.bytes[12] = 0x02;  // fixed values
  const std::array<float, 4> fixed = kb::spirit_sheet_values(race, 7, nullptr);
  EXPECT_EQ(fixed, (std::array<float, 4>{10.0f, 20.0f, 30.0f, 40.0f}));
}

TEST(CallMenuSheetTest, GradeTextsAreNumeralsUpToTenAndNumbersBeyond) {
  EXPECT_EQ(kb::grade_text(1, true), "\x88\xeb");
  EXPECT_EQ(kb::grade_text(10, true), "\x8f\x45");
  EXPECT_EQ(kb::grade_text(11, true), "11");
  EXPECT_EQ(kb::grade_text(0, true), "0 ");
  EXPECT_EQ(kb::grade_text(0, false), "0");
  EXPECT_EQ(kb::grade_text(-3, true), "-3");
}

// ---- by mouse and keys ----

// The call menu played through the program's own window and input object, frame by frame as the game's
// loop runs: the input read, the menus' step, the battle's frame, the menus drawn.
class CallMenuInputTest : public CallMenuStageTest {
 protected:
  void SetUp() override {
    CallMenuStageTest::SetUp();
    // "CursorAutoMove" as a new player has it: menus send the pointer to their cursor.
    Settings().CursorAutoMove = 1;
    saved_auto_move_ = std::exchange(g_cursorAutoMove, 1);
    testkit::ClearInputQueues();
    window_ = CreateMainWindow();
    ASSERT_NE(window_, nullptr) << win32::LastVideoError();
    // The offscreen video driver keeps the pointer in the window's own pixels: with the window in the
    // screen's corner they are the screen's too, as the system's pointer is read.
    ASSERT_TRUE(win32::MoveWindow(window_, 0, 0, 0, 0));
    // The input object is there before the battle, whose input system takes its devices when it is made.
    ASSERT_EQ(CreateDIApplication(nullptr), dinput::DI_OK);
    ASSERT_EQ(DIapp->SetMouseDevice(window_), dinput::DI_OK);
  }
  void TearDown() override {
    CallMenuStageTest::TearDown();
    DestroyDIApplication();
    if (window_) {
      testkit::PushFocus(window_, false);
      win32::SetEventTranslator(nullptr);
      win32::SetWindowProcedure(nullptr);
      win32::DestroyWindow(window_);
      g_mainWindow = nullptr;
    }
    testkit::ClearInputQueues();
    g_cursorAutoMove = saved_auto_move_;
    g_cursorTargetX = g_cursorTargetY = -1;
    g_cursorGlideX = g_cursorGlideY = -1.0;
    g_cursorGlideTime = 0.0;
  }

  // The game's loop: a frame at once after a message that changed a mouse button, and one when the
  // queue is empty.
  void Frame() override {
    testkit::RunLoopFrame([this] { Step(); });
  }
  void Step() {
    DIapp->Poll();
    menu2::CWidgets& widgets = menu2::CWidgets::Instance();
    widgets.Update(1.0 / 60.0);
    CallMenuStageTest::Frame();
    IDirect3DDevice9& device = *D3dapp->Device;
    device.BeginScene();
    widgets.DrawAll();
    device.EndScene();
    widgets.AdvanceDrawStamp();
    // The pointer glides where the program sends it. The offscreen video driver cannot move the system's
    // pointer, so it is put at the glide's end here, as the system's would come there; the glide then
    // sees it arrive.
    if (g_cursorTargetX >= 0 && g_cursorTargetY >= 0) PutPointer(g_cursorTargetX, g_cursorTargetY);
    CursorGlide(1.0 / 60.0);
  }

  // The window active, as the player's click on it makes it, and the keyboard taken with the focus.
  ::testing::AssertionResult Activate() {
    testkit::PushFocus(window_, true);
    Frame();
    if (!IsMainWindowActive()) return ::testing::AssertionFailure() << "the window's focus did not take";
    if (DIapp->SetKeyboardDevice(window_) != dinput::DI_OK) return ::testing::AssertionFailure() << "no keyboard";
    return ::testing::AssertionSuccess();
  }
  // The pointer onto a point of the client area, as the video driver moves it.
  void PutPointer(int x, int y) {
    SDL_WarpMouseInWindow(win32::GetSdlWindow(window_), x, y + win32::GetClientTop(window_));
  }
  // The middle of the main list's row.
  std::pair<int, int> RowPoint(int row) {
    const menu2::FRect r = call_->menu->CellRect(menu2::Cell{0, row});
    return {static_cast<int>((r.left + r.right) / 2), static_cast<int>((r.top + r.bottom) / 2)};
  }
  // A quick click: the pointer jumps onto the point with the button's press and release queued right behind.
  void ClickAt(std::pair<int, int> at, int button = SDL_BUTTON_LEFT) {
    PutPointer(at.first, at.second);
    const int y = at.second + win32::GetClientTop(window_);
    testkit::PushMouseButtonAt(window_, button, true, at.first, y);
    testkit::PushMouseButtonAt(window_, button, false, at.first, y);
  }
  void Tap(SDL_Scancode key) {
    testkit::PushKey(key, true);
    Frame();
    testkit::PushKey(key, false);
    Frame();
  }
  // The name on the sheet of the highlighted spirit.
  bool SheetNames(const char* name) {
    auto* box = dynamic_cast<kb::comment_drawer_t*>(battle_->comment.get());
    if (!box) return false;
    for (const auto& line : box->comment_lines)
      if (line.text == Sjis(name)) return true;
    return false;
  }
  template <class Done>
  void FramesUntil(Done done, int most = 20) {
    for (int i = 0; i < most && !done(); ++i) Frame();
  }

  win32::HWND window_ = nullptr;
  int saved_auto_move_ = 1;
};

// The main list keeps the pointer and the keys while the spirit's skills stand beside it: a click on a
// spirit's row, the pointer coming onto it with the press, decides that spirit at once; back from the
// choice of its cell, the cursor keys walk the list, and the pointer's hover marks the row under it, the
// sheet following.
TEST_F(CallMenuInputTest, OneClickDecidesTheSpiritUnderThePointerAndTheListKeepsHoverAndKeys) {
  ASSERT_TRUE(OpenDispatcher());
  Owner().specters = {kEarth, kFire, kWater};
  ASSERT_TRUE(Activate());
  ASSERT_TRUE(PushCallMenu());
  for (int i = 0; i < 10; ++i) Frame();  // the lists drawn, the pointer where the program sent it
  ASSERT_TRUE(call_->menu);
  ASSERT_EQ(call_->menu->cursor_.y, 0);

  const std::pair<int, int> fire = RowPoint(1), water = RowPoint(0);
  ClickAt(fire);
  FramesUntil([&] { return TargetChoice() != nullptr; });
  ASSERT_TRUE(TargetChoice()) << "one click on the fire spirit's row did not decide it";
  auto spirit = std::dynamic_pointer_cast<kb::call_target_t>(main_->unit_state->target);
  ASSERT_TRUE(spirit);
  EXPECT_EQ(spirit->key, kFire);

  // A right click in the choice of the cell goes back to the list, built again on the fire spirit.
  ClickAt(fire, SDL_BUTTON_RIGHT);
  FramesUntil([&] { return !TargetChoice() && call_->menu; });
  ASSERT_FALSE(TargetChoice());
  ASSERT_TRUE(call_->menu);
  for (int i = 0; i < 10; ++i) Frame();
  ASSERT_EQ(call_->menu->cursor_.y, 1);
  Tap(SDL_SCANCODE_UP);
  EXPECT_EQ(call_->menu->cursor_.y, 0) << "Up did not reach the list";
  EXPECT_TRUE(SheetNames("みずの精"));

  // The key sent the pointer onto the water spirit's row; from there it goes onto the fire spirit's.
  PutPointer(water.first, water.second);
  Frame();
  EXPECT_EQ(call_->menu->cursor_.y, 0);
  PutPointer(fire.first, fire.second);
  Frame();
  EXPECT_EQ(call_->menu->cursor_.y, 1) << "the hover did not mark the row";
  EXPECT_TRUE(SheetNames("ほのおの精"));
  EXPECT_EQ(testkit::LogText().find("error:"), std::string::npos) << testkit::LogText();
}

// ---- drawn ----

class CallMenuRenderTest : public sample_stage::Drawn<CallMenuStageTest> {
 protected:
  void Frame() override {
    sample_stage::AdvanceSkins(*battle_);
    CallMenuStageTest::Frame();
  }
};

// The list with its heading, the grey spirit, the sheet of the first spirit in the comment box and its
// skills in the list beside it, over the call's reach on the field.
TEST_F(CallMenuRenderTest, TheCallMenuWithItsSheetAndSkillsMatchesTheKeptPicture) {
  sample_stage::ShotScreen shot(kShotWidth, kShotHeight);
  ASSERT_TRUE(shot.Started());
  ASSERT_TRUE(OpenDispatcher());
  Owner().specters = {kEarth, kFire, kWater};
  ASSERT_TRUE(PushCallMenu());
  battle_->blank_time = 0;
  for (int i = 0; i < 60; ++i) Frame();
  const std::vector<uint32_t> pixels = sample_stage::Shot(*battle_, true, true);
  EXPECT_TRUE(MatchesKept(pixels, "battle_call_menu"));
  // The battle, whose comment box holds a font now, goes before the fonts.
  call_.reset();
  dispatcher_.reset();
  main_.reset();
  unit_.reset();
  kestrin::terminate_battle();
}

}  // namespace
