#pragma once
// A battle for the tests of the unit marks, the affinity markers, the
// hot-spot pips and the popups: the installed drawer maker, a flat 7 x 7
// grid, a field camera, a view from above and in front of the grid on the
// device, the mark pictures of the battle image table drawn as small
// coloured squares, and units with bodies standing on cells.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Process.h"
#include "app/Startup.h"
#include "app/dx/D3DApplication.h"
#include "battle/drawer/drawer_bases.h"
#include "battle/system/battle_record.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "engine/FileTexture.h"
#include "engine/Skin.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/BattleGrid.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/Sandbox.h"

namespace marks_test {

namespace kb = kestrin::battle;
using kestrin::field::grid_2;

/// The grid's tables with picture records: each id a square picture "mark_<id>" of its own colour.
class MarkTables : public testkit::GridTables {
 public:
  const kb::image_record_t* image_record(int32_t id) override {
    auto it = records.find(id);
    return it == records.end() ? nullptr : &it->second;
  }
  std::optional<float> config_entry(int32_t id) override {
    auto it = config.find(id);
    return it == config.end() ? std::nullopt : std::optional<float>(it->second);
  }
  const kb::skill_record_t* skill_record(int32_t id) override {
    auto it = skills.find(id);
    return it == skills.end() ? nullptr : &it->second;
  }
  std::map<int32_t, kb::image_record_t> records;
  std::map<int32_t, float> config;
  std::map<int32_t, kb::skill_record_t> skills;
};

/// A body of a height with a look, standing at a world point.
class MarkBody : public kb::puppet_t {
 public:
  MarkBody(const D3DXVECTOR3& at, float h) : height(h), effect(h), look(kestrin::make_null_skin({})) {
    position = {at.x, at.y, at.z};
  }
  kb::vec3_t attachment_point(int32_t) override { return position; }
  float effect_height() const override { return effect; }
  float body_height() const override { return height; }
  std::shared_ptr<kestrin::skin_t> body_skin() const override { return look; }
  float screen_lift() const override { return lift; }
  float height;
  /// The height handed to effects and popups, the body's own unless a test sets it apart.
  float effect;
  float lift = 0.0f;
  std::shared_ptr<kestrin::skin_t> look;
};

/// The colour of a mark picture: a different hue for every id.
inline uint32_t MarkColour(int32_t id) {
  const uint32_t r = static_cast<uint32_t>(id * 53 % 200 + 55), g = static_cast<uint32_t>(id * 97 % 200 + 55),
                 b = static_cast<uint32_t>(id * 31 % 200 + 55);
  return 0xff000000u | r << 16 | g << 8 | b;
}

class MarksTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kWidth = 640, kHeight = 360;

  void SetUp() override { Start(nullptr); }
  /// Starts the program on the window (none: headless) and builds the battle.
  void Start(testkit::ScreenWindow* screen) {
    if (screen) {
      ASSERT_TRUE(testkit::StartDrawingApplication(*screen, kWidth, kHeight));
    } else {
      ASSERT_TRUE(testkit::StartApplication(kWidth, kHeight));
    }
    kestrin::reset_battle_record();
    kb::install_battle_drawers();
    grid = std::make_unique<testkit::BattleGrid>(std::vector<std::string>(7, std::string(7, ' ')));
    kb::set_tables(&tables);
    battle = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "battle_script");
    ASSERT_TRUE(battle->collision->initialize(kb::collision_t::initialize_t("m01", 1, 1)));
    battle->board.collision = battle->collision;
    battle->camera_.emplace();
    kestrin::graphic::raw_camera_t camera;
    camera.target = D3DXVECTOR3(17.5f, 0.0f, 17.5f);
    camera.orbit = D3DXVECTOR3(0.0f, 0.8f, 49.0f);
    camera.up = D3DXVECTOR3(0, 1, 0);
    battle->camera_->current_for_write() = camera;
    battle->camera_->target_for_write() = camera;
    View();
  }
  void TearDown() override {
    if (battle) DeleteProcess(battle);
    battle = nullptr;
    kb::set_tables(nullptr);
    grid.reset();
    kb::set_battle_drawers(nullptr);
    kestrin::graphic::texture_cache().collect();
    kestrin::reset_battle_record();
    DestroyD3DApplication();
  }

  /// The device looks at the middle of the grid from above and in front of it.
  void View() {
    IDirect3DDevice9& device = *D3dapp->Device;
    const D3DVIEWPORT9 viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    device.SetViewport(&viewport);
    D3DXMATRIX projection, view, world;
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, static_cast<float>(kWidth) / kHeight, 1.0f, 200.0f);
    const D3DXVECTOR3 eye(17.5f, 35.0f, -15.0f), at(17.5f, 0.0f, 17.5f), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixIdentity(&world);
    device.SetTransform(D3DTS_PROJECTION, &projection);
    device.SetTransform(D3DTS_VIEW, &view);
    device.SetTransform(D3DTS_WORLD, &world);
  }

  /// A picture record for each id: a square of `size` pixels (its own colour, framed in black).
  void Pictures(const std::vector<int32_t>& ids, uint32_t size = 16) {
    for (int32_t id : ids) {
      const std::string name = "mark_" + std::to_string(id);
      const uint32_t colour = MarkColour(id);
      testkit::WritePicture(testkit::ProgramFolder() / "bmp" / (name + ".png"), *D3dapp->Device, size, size,
                            testkit::PixelFunction([=](uint32_t x, uint32_t y) -> uint32_t {
                              return (x == 0 || y == 0 || x + 1 == size || y + 1 == size) ? 0xff000000u
                                                                                          : colour;
                            }));
      kb::image_record_t record;
      record.id = id;
      record.anchor[0] = record.anchor[1] = NAN;
      record.rectangle[2] = record.rectangle[3] = NAN;
      record.texture = name;
      tables.records[id] = record;
    }
  }

  /// A unit of the group on the battle's table, with a body of the height on the cell (none: no body).
  std::shared_ptr<kb::unit_t> Unit(grid_2 cell, int32_t group, float body_height = 3.0f,
                                   bool computer = true) {
    std::shared_ptr<kb::unit_t> u;
    if (computer)
      u = std::make_shared<kb::npc_unit_t>();
    else
      u = std::make_shared<kb::pc_unit_t>();
    u->set_system(&battle->board);
    u->set_group(group);
    u->cell = cell;
    u->life = u->max_life = 10.0f;
    u->id = next_id++;
    if (body_height > 0.0f) u->body = std::make_shared<MarkBody>(cell.to_world(), body_height);
    battle->board.units.push_back(u);
    return u;
  }
  /// Gives the unit the condition id (present and active).
  static void Condition(kb::unit_t& unit, int32_t id) {
    kb::ability_record_t r;
    r.words[0] = static_cast<uint32_t>(id);
    r.words[2] = static_cast<uint32_t>(id);
    unit.conditions.add(kb::source_action, {r});
  }

  MarkTables tables;
  std::unique_ptr<testkit::BattleGrid> grid;
  kb::system_t* battle = nullptr;
  int32_t next_id = 1;
};

}  // namespace marks_test
