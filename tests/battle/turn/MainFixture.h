#pragma once
// A playing battle on a 16 x 16 grid with the player's main phase installed
// as the root, its units placed by the test, the difficulty and the battle
// record's retry copy put back after each test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/MainSettings.h"
#include "app/Startup.h"
#include "battle/system/battle_record.h"
#include "battle/system/grid.h"
#include "battle/system/unit.h"
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/turn_roots.h"
#include "menu/Menu2.h"
#include "tests/battle/phase/InputFixture.h"

namespace main_fixture {

using namespace phase_fixture;

class MainFixture : public InputFixture {
 protected:
  void SetUp() override {
    InputFixture::SetUp();
    end_player_turns = false;
    saved_grid_ = kestrin::field::battle_grid();
    kestrin::field::battle_grid().width = 16;
    kestrin::field::battle_grid().height = 16;
    saved_auto_next_ = Settings().BattleAutoNext;
    saved_difficulty_ = Settings().BattleDifficulty;
    Settings().BattleAutoNext = 0;
    Settings().BattleDifficulty = 0;
    saved_font_ = g_baseFontHeight;
    g_baseFontHeight = 20;
    kestrin::discard_retry();
    kb::install_turn_roots();
    if (!DIapp) { ASSERT_EQ(CreateDIApplication(nullptr), dinput::DI_OK); }
  }
  void TearDown() override {
    kestrin::discard_retry();
    if (kestrin::battle_record_t* record = kestrin::battle_record()) record->value_a = 0;
    Settings().BattleAutoNext = saved_auto_next_;
    Settings().BattleDifficulty = saved_difficulty_;
    kestrin::field::battle_grid() = saved_grid_;
    g_baseFontHeight = saved_font_;
    InputFixture::TearDown();
  }
  std::shared_ptr<kb::unit_t> Place(int32_t id, int32_t group, kestrin::field::grid_2 cell) {
    if (group == 0) return PlaceUnit<kb::pc_unit_t>(id, group, cell, 0.0f);
    return PlaceUnit<kb::npc_unit_t>(id, group, cell, 0.0f);
  }
  /// The player's main phase as the root, ready for input.
  std::shared_ptr<kb::pc_main_phase_t> Main() {
    kb::pc_main_args_t args;
    args.manager = &Manager();
    args.argument = kb::side_player;
    root.reset();
    Manager().root.reset();
    EXPECT_TRUE(Manager().set_root<kb::pc_main_phase_t>(args));
    auto main = std::dynamic_pointer_cast<kb::pc_main_phase_t>(Manager().root);
    Tick();
    EXPECT_TRUE(main && main->ready);
    return main;
  }
  template <class T>
  static std::shared_ptr<T> Newest(kb::phase_t& p) {
    return p.children.empty() ? nullptr : std::dynamic_pointer_cast<T>(p.children.front());
  }
  /// The texts of a menu's first column.
  static std::vector<std::string> Rows(const menu2::CMenu2& menu) {
    std::vector<std::string> out;
    for (const menu2::CMenu2Item& item : menu.columns[0].items) out.push_back(item.text);
    return out;
  }

  kestrin::field::battle_grid_t saved_grid_;
  int saved_auto_next_ = 0;
  int saved_difficulty_ = 0;
  int saved_font_ = 20;
};

}  // namespace main_fixture
