#pragma once
// The battle an action test plays in: the device, a clean log, the battle
// grid put back after the test, a battle process made once the test's own
// services are set, and bodies whose queues are held for the traces.

#include <gtest/gtest.h>

#include <memory>

#include "app/Process.h"
#include "app/dx/D3DApplication.h"
#include "battle/action/action_phase.h"
#include "battle/action/puppet.h"
#include "battle/system/grid.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "tests/battle/action/ActionParts.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/ScriptedSkin.h"

namespace action_fixture {

/// The device and the battle of an action test, and what they change put back.
class ActionFixture : public ::testing::Test {
 protected:
  /// The battle grid's width and height while the test runs; 0 leaves the grid as it is.
  explicit ActionFixture(int32_t grid_size = 10) : grid_size_(grid_size) {}

  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(640, 480));
    testkit::ResetLog();
    saved_grid_ = kestrin::field::battle_grid();
    if (grid_size_ > 0) {
      kestrin::field::battle_grid().width = grid_size_;
      kestrin::field::battle_grid().height = grid_size_;
    }
  }
  /// Makes the battle process, once the test's tables and makers are set.
  void StartBattle() {
    battle =
        CreateProcess<kestrin::battle::system_t>(std::make_shared<kestrin::network_t>(), "battle_script");
  }
  void TearDown() override {
    kestrin::battle::action_parts() = {};
    kestrin::battle::set_action_phase_maker(nullptr);
    if (battle) DeleteProcess(battle);
    battle = nullptr;
    kestrin::battle::set_tables(nullptr);
    kestrin::field::battle_grid() = saved_grid_;
    DestroyD3DApplication();
  }

  kestrin::battle::system_t* battle = nullptr;

 private:
  int32_t grid_size_;
  kestrin::field::battle_grid_t saved_grid_;
};

/// A field body on the cell wearing the scripted skin; its action and animation queues are held, so
/// what is written on them stays queued for the traces.
inline std::shared_ptr<kestrin::battle::field_puppet_t> HeldBody(
    kestrin::battle::system_t& battle, kestrin::field::grid_2 cell,
    const std::shared_ptr<testkit::ScriptedSkin>& skin) {
  kestrin::battle::puppet_record_t record;
  record.battle = &battle.board;
  record.cell = cell;
  auto body = std::make_shared<kestrin::battle::field_puppet_t>(record);
  EXPECT_TRUE(body->bind_skin(record, skin));
  body->action_queue.halted = true;
  body->anime_queue.halted = true;
  return body;
}

}  // namespace action_fixture
