#pragma once
// A battle process with the phase services start-up installs, for the turn
// cycle and the event phase; the stand-ins' start and main-phase rules are
// put back after each test.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "app/Process.h"
#include "app/SettingValues.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DFont.h"
#include "app/dx/GDIPLUS.h"
#include "battle/phase/event_phase.h"
#include "battle/phase/status_phases.h"
#include "battle/phase/turn_cycle.h"
#include "battle/phase/turn_cycle_services.h"
#include "battle/system/battle_record.h"
#include "battle/system/phase_tree.h"
#include "battle/system/system.h"
#include "battle/system/unit.h"
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/turn_roots.h"
#include "tests/battle/phase/RecordingPhase.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"

namespace phase_fixture {

/// A unit with a name of the test's own.
template <class Base>
class named_t : public Base {
 public:
  std::string name() const override { return label; }
  std::string label;
};

/// A named player unit for group 0, a named computer unit for any other group.
inline std::shared_ptr<kb::unit_t> NamedUnit(int32_t group, const std::string& label) {
  if (group == 0) {
    auto pc = std::make_shared<named_t<kb::pc_unit_t>>();
    pc->label = label;
    return pc;
  }
  auto npc = std::make_shared<named_t<kb::npc_unit_t>>();
  npc->label = label;
  return npc;
}

/// The name of a root of the turn cycle ("" for none, "other" for a phase of the test's own).
inline std::string RootName(const kb::phase_t* p) {
  if (!p) return "";
  if (dynamic_cast<const kb::begin_wait_phase_t*>(p)) return "begin_wait";
  if (dynamic_cast<const kb::beginturn_phase_t*>(p)) return "beginturn";
  if (dynamic_cast<const kb::pc_upkeep_phase_t*>(p)) return "pc_upkeep";
  if (dynamic_cast<const kb::pc_main_phase_t*>(p)) return "pc_main";
  if (dynamic_cast<const kb::pc_end_phase_t*>(p)) return "pc_end";
  if (dynamic_cast<const kb::npc_upkeep_phase_t*>(p)) return "npc_upkeep";
  if (dynamic_cast<const kb::npc_main_phase_t*>(p)) return "npc_main";
  if (dynamic_cast<const kb::npc_end_phase_t*>(p)) return "npc_end";
  if (dynamic_cast<const kb::gameend_phase_t*>(p)) return "gameend";
  return "other";
}

class PhaseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The message boxes draw their glyphs through GDI+.
    ASSERT_TRUE(GDIPLUS::Initialize());
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    testkit::ResetLog();
    kestrin::reset_battle_record();
    saved_mipmap_ = g_mipMap;
    g_mipMap = 0;
    // The services start-up installs.
    kb::install_turn_cycle();
    kb::install_turn_roots();
    Calls().clear();
    battle = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "battle_script");
    battle->at_end.conditions_a.clear();
    battle->at_end.conditions_b.clear();
  }
  void TearDown() override {
    if (battle) DeleteProcess(battle);
    kb::set_phase_services(nullptr);
    kb::set_turn_roots(nullptr);
    g_mipMap = saved_mipmap_;
    kestrin::reset_battle_record();
    Calls().clear();
    // The boxes' fonts go with the device they were made on.
    ReleaseAllFonts();
    DestroyD3DApplication();
    ShutdownGdiplus();
  }
  kb::phase_manager_t& Manager() { return battle->phases; }
  /// One frame's tick of the tree, as the battle's update drives it.
  /// A player's main phase that waits for input runs this and ends (the turn the player ended).
  std::function<void(kb::phase_t&)> player_main_body;
  bool Tick(double seconds = 1.0 / 60.0, bool consumed = false) {
    if (auto main = std::dynamic_pointer_cast<kb::pc_main_phase_t>(battle->phases.root);
        main && main->ready && end_player_turns) {
      if (player_main_body) player_main_body(*main);
      main->end();
    }
    return kb::tick_phase_tree(battle->phases, seconds, consumed);
  }
  /// Cleared by tests that drive the player's main phase themselves.
  bool end_player_turns = true;
  /// The current root's name after asking the manager.
  std::string Current() { return RootName(battle->phases.current()); }

  /// A unit of the type on the battle's board at the cell, with life 10 of 10 and the spirit given.
  template <class Unit>
  std::shared_ptr<Unit> PlaceUnit(int32_t id, int32_t group, kestrin::field::grid_2 cell, float spirit) {
    auto u = std::make_shared<Unit>();
    u->id = id;
    u->group = group;
    u->life = u->max_life = 10.0f;
    u->spirit = u->max_spirit = spirit;
    u->cell = cell;
    u->system = &battle->board;
    battle->board.units.push_back(u);
    return u;
  }

  kb::system_t* battle = nullptr;

 private:
  int saved_mipmap_ = 1;
};

}  // namespace phase_fixture
