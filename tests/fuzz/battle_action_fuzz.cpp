// One action on a fixture battle from outside data: a "btlSkill" record,
// the "btlAbility" records of its ability list and "btlRatio" records,
// built, played and run to its hand-over within a frame bound. A gauge that
// ends as NaN, a crash or a phase that never ends is a finding.
//
// Layout: 136 bytes of the skill record; one byte n, then n % 8 ability
// records of 56 bytes (the skill's list is the first one's id); the rest
// "btlRatio" records of 48 bytes.
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/Process.h"
#include "app/dx/D3DApplication.h"
#include "battle/action/action_grid.h"
#include "battle/action/action_phase.h"
#include "battle/system/conditions.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "battle/system/unitinf.h"
#include "foundation/Random.h"
#include "tests/battle/action/ActionParts.h"
#include "tests/testkit/BattleGrid.h"

namespace kb = kestrin::battle;
using kestrin::field::grid_2;

namespace {

// The action must hand over within this many frames of 1/60 s.
constexpr int frame_bound = 60 * 60;

class fuzz_tables_t : public testkit::GridTables {
 public:
  const kb::ability_record_t* ability_record(int32_t id) override {
    auto it = abilities.find(id);
    return it == abilities.end() ? nullptr : &it->second;
  }
  std::map<int32_t, kb::ability_record_t> abilities;
};

// Every cell in range; a leap lands on the cell below its aim.
class fuzz_grid_t : public action_fixture::whole_grid_t {
 public:
  std::optional<kb::leap_place_t> leap_destination(const std::shared_ptr<kb::unit_t>&, grid_2 aim) override {
    return kb::leap_place_t{{aim.x, aim.y + 1}, aim};
  }
};

bool start_device() {
  static const bool started = [] {
    if (!CreateD3DApplication()) return false;
    D3dapp->D3D->desktop_ = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
    g_screenPresentParameters = D3DPRESENT_PARAMETERS{};
    g_screenPresentParameters.BackBufferWidth = 640;
    g_screenPresentParameters.BackBufferHeight = 480;
    g_screenPresentParameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    g_screenPresentParameters.Windowed = 1;
    g_screenPresentParameters.EnableAutoDepthStencil = 1;
    g_screenPresentParameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    return SUCCEEDED(D3DApp::SetDevice(0, D3DDEVTYPE_HAL));
  }();
  return started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kb::skill_record_t::size + 1 || !start_device()) return 0;
  std::optional<kb::skill_record_t> skill = kb::skill_record_t::read(data, kb::skill_record_t::size);
  if (!skill) return 0;
  size_t at = kb::skill_record_t::size;
  const size_t count = data[at++] % 8;
  std::vector<kb::ability_record_t> abilities;
  for (size_t i = 0; i < count && at + kb::ability_record_t::size <= size;
       ++i, at += kb::ability_record_t::size)
    if (std::optional<kb::ability_record_t> r =
            kb::ability_record_t::read(data + at, kb::ability_record_t::size))
      abilities.push_back(*r);
  std::vector<kb::ratio_record_t> ratios =
      kestrin::read_table_records<kb::ratio_record_t>(data + at, size - at);
  kestrin::sort_table_records(ratios);

  // The grid: a closed cell, a cliff, the rest flat ground.
  testkit::BattleGrid grid({"  x   ", "      ", "      ", "      ", "      ", "      "},
                           {{0, 0, 0, 0, 0, 0},
                            {0, 0, 0, 0, 0, 0},
                            {500.0f, 0, 0, 0, 0, 0},
                            {0, 0, 0, 0, 0, 0},
                            {0, 0, 0, 0, 0, 0},
                            {0, 0, 0, 0, 0, 0}});
  fuzz_tables_t tables;
  for (const kb::ability_record_t& r : abilities) tables.abilities[r.id()] = r;
  if (!abilities.empty()) skill->ability_id = abilities.front().id();
  kb::set_tables(&tables);
  kb::ratio_table().replace(std::move(ratios));
  fuzz_grid_t action_grid;
  kb::set_action_grid(&action_grid);
  kb::action_parts() = {};
  kb::install_action_phase();
  GlobalRandom() = Random{1, 2, 3, 4};

  kb::system_t* battle = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "battle_script");
  if (battle && battle->collision->initialize(kb::collision_t::initialize_t("m01", 1, 1))) {
    battle->board.collision = battle->collision;
    auto root = std::make_shared<kb::phase_t>(kb::phase_args_t{&battle->phases, 1});
    battle->phases.root = root;
    const auto actor = action_fixture::AddGridUnit(*battle, 1, 0, {2, 2});
    action_fixture::AddGridUnit(*battle, 2, 1, {3, 2});
    action_fixture::AddGridUnit(*battle, 3, 1, {4, 2});
    action_fixture::AddGridUnit(*battle, 4, 1, {2, 3});
    action_fixture::AddGridUnit(*battle, 5, 0, {1, 2});
    kb::action_request_t request;
    request.actor = actor;
    request.skill = &*skill;
    request.target_cell = {3, 2};
    request.cells = {{3, 2}, {4, 2}, {2, 3}, {1, 2}};
    kb::action_phase_args_t args;
    args.manager = &battle->phases;
    args.argument = 1;
    args.requests = {request};
    std::shared_ptr<kb::phase_t> phase = root->push_action_phase(args);
    bool over = !phase;
    for (int frame = 0; frame < frame_bound && !over; ++frame) over = phase->update(1.0 / 60.0, false, true);
    if (!over) __builtin_trap();
    for (const std::shared_ptr<kb::unit_t>& u : battle->units)
      if (u && (std::isnan(u->life) || std::isnan(u->spirit))) __builtin_trap();
    phase.reset();
    battle->phases.root.reset();
    root.reset();
  }
  if (battle) DeleteProcess(battle);
  kb::action_parts() = {};
  kb::set_action_phase_maker(nullptr);
  kb::set_action_grid(nullptr);
  kb::ratio_table().replace({});
  kb::set_tables(nullptr);
  return 0;
}
