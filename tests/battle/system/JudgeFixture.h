#pragma once
// A battle process with units, an away set and spots put together by hand,
// for the faint pass, the life blocks, the spot handlers and the judgement.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Process.h"
#include "app/SettingValues.h"
#include "app/dx/D3DApplication.h"
#include "battle/system/battle_record.h"
#include "battle/system/judgement.h"
#include "battle/system/posting.h"
#include "battle/system/queries.h"
#include "battle/system/spot.h"
#include "battle/system/system.h"
#include "battle/system/unit_body.h"
#include "tests/battle/system/RecordingBody.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/BattleSpots.h"
#include "tests/testkit/UnitRecords.h"

namespace judge_fixture {

namespace kb = kestrin::battle;

/// A player unit whose record flags the test sets.
class test_pc_t : public kb::pc_unit_t {
 public:
  bool record_flag_5() const override { return rf5; }
  bool record_flag_6() const override { return rf6; }
  bool record_flag_7() const override { return rf7; }
  bool record_flag_9() const override { return rf9; }
  void on_placed() override { ++placed_calls; }
  bool rf5 = false, rf6 = false, rf7 = false, rf9 = false;
  int placed_calls = 0;
};

/// A computer unit that may need a sage.
class test_npc_t : public kb::npc_unit_t {
 public:
  bool needs_sage() const override { return sage; }
  void on_placed() override { ++placed_calls; }
  bool sage = false;
  int placed_calls = 0;
};

/// A body that keeps its callbacks, so the faint count stays raised while it holds them.
class test_body_t : public kb::puppet_t {
 public:
  kb::vec3_t attachment_point(int32_t) override { return position; }
  void queue_callback(std::function<void()> callback) override { held.push_back(std::move(callback)); }
  std::vector<std::function<void()>> held;
};

/// Body services that log each passive animation with its body.
class test_body_services_t : public battle_test::recording_body_services_t {
 public:
  void queue_passive_anime(kb::puppet_t& body, const kb::passive_anime_t& names) override {
    animes.push_back({&body, names.stand});
  }
  std::vector<std::pair<kb::puppet_t*, std::string>> animes;
};

class JudgeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    testkit::ResetLog();
    kestrin::reset_battle_record();
    saved_mipmap_ = g_mipMap;
    g_mipMap = 0;
    kb::set_unit_body_services(&bodies_);
    battle = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "battle_script");
    battle->at_end.conditions_a.clear();
    battle->at_end.conditions_b.clear();
  }
  void TearDown() override {
    if (battle) DeleteProcess(battle);
    kb::set_unit_body_services(nullptr);
    g_mipMap = saved_mipmap_;
    kestrin::reset_battle_record();
    DestroyD3DApplication();
  }

  /// A player unit in the table (group 0) and noted as placed.
  std::shared_ptr<test_pc_t> Pc(int32_t id, float life, kestrin::field::grid_2 cell = {0, 0}, uint32_t flags = 0) {
    auto u = std::make_shared<test_pc_t>();
    Fill(*u, id, life, cell, flags, 0);
    return u;
  }
  /// A computer unit of a group (1 by default).
  std::shared_ptr<test_npc_t> Npc(int32_t id, float life, kestrin::field::grid_2 cell = {5, 5}, int32_t group = 1) {
    auto u = std::make_shared<test_npc_t>();
    Fill(*u, id, life, cell, 0, group);
    return u;
  }
  void Place(const std::shared_ptr<kb::unit_t>& u) {
    battle->board.units.push_back(u);
    std::stable_sort(battle->board.units.begin(), battle->board.units.end(),
                     [](const auto& a, const auto& b) { return a->id < b->id; });
    kb::note_placed_unit(*battle, *u);
  }
  /// A hot spot on one cell held by the group (-1 free).
  std::shared_ptr<kb::hot_spot_t> Hot(kestrin::field::grid_2 cell, int32_t group, uint32_t size = 0) {
    return testkit::OneCellHotSpot(*battle, cell, group, size);
  }
  std::shared_ptr<kb::escape_spot_t> Escape(kestrin::field::grid_2 cell) {
    kb::spot_params_t p;
    p.battle = &battle->board;
    p.rects = {{cell.x, cell.y, cell.x + 2, cell.y + 1}};
    p.target_mask = 1;
    p.group = 0;
    auto s = kb::make_escape_spot(p);
    battle->spots.insert(s);
    return s;
  }

  kb::system_t* battle = nullptr;
  test_body_services_t bodies_;

 private:
  void Fill(kb::unit_t& u, int32_t id, float life, kestrin::field::grid_2 cell, uint32_t flags, int32_t group) {
    u.id = id;
    u.group = group;
    u.life = life;
    u.max_life = 20.0f;
    u.cell = cell;
    u.unitinf = testkit::UnitInf(9, 0, flags);
  }
  int saved_mipmap_ = 1;
};

}  // namespace judge_fixture
