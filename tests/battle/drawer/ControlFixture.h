#pragma once
// A running battle for the tests of the grid cursor and the camera control:
// the installed drawer maker, a grid of flat ground, a field camera, a view
// looking straight down at the camera's target, a ground that the pointer
// ray meets at height 0, and scripted input: mouse buttons, keys, the wheel
// and a pad's stick through the input object's device state and the engine's
// input system; the second stick set as an XInput pad's would leave it.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/MainSettings.h"
#include "app/Process.h"
#include "app/SettingQueries.h"
#include "app/dx/DIApplication.h"
#include "battle/drawer/camera_control.h"
#include "battle/drawer/drawer_bases.h"
#include "battle/drawer/grid_cursor.h"
#include "battle/system/battle_record.h"
#include "battle/system/picking.h"
#include "battle/system/system.h"
#include "engine/InputSystem.h"
#include "field/ViewSnapshot.h"
#include "tests/battle/drawer/BattleControlTestSupport.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/BattleGrid.h"
#include "tests/testkit/LogCapture.h"

namespace control_test {

namespace kb = kestrin::battle;
using kestrin::field::grid_2;

/// The window and clock of the scripted input.
class ScriptedHost : public kestrin::input::host_t {
 public:
  bool active() override { return true; }
  bool cursor(float* x, float* y) override {
    *x = x_;
    *y = y_;
    return true;
  }
  bool cursor_in_client() override { return true; }
  double now() override { return clock; }
  float x_ = 50.0f, y_ = 50.0f;
  double clock = 100.0;
};

/// Segments meet the flat ground y = 0 on the walk mesh.
class FlatGroundQuery : public kb::segment_query_t {
 public:
  std::vector<kb::segment_hit_t> hits(kestrin::field::collision_t*, const D3DXVECTOR3& from,
                                      const D3DXVECTOR3& to) override {
    ++asked;
    if (!(from.y > 0.0f && to.y < 0.0f)) return {};
    const float t = from.y / (from.y - to.y);
    return {{from + (to - from) * t, true}};
  }
  int asked = 0;
};

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    kestrin::reset_battle_record();
    kestrin::input::build_default_bindings();
    DIapp = std::make_unique<DIApplication>();
    DIapp->RepeatDelay = 0.5;
    DIapp->RepeatInterval = 0.25;
    DIapp->MouseCaps.dwButtons = 3;
    DIapp->WheelNotch = 120;
    DIapp->WheelHalfNotch = 60;
    DIapp->WheelRest = 59;
    // A DirectInput pad with a stick: its axes make the first stick.
    DIapp->DeviceFlags |= kInputPadSetUp;
    DIapp->PadCaps.dwAxes = 2;
    DIapp->AxisMinimum = -1000;
    DIapp->AxisMaximum = 1000;
    saved_auto_move_ = g_cursorAutoMove;
    g_cursorAutoMove = 0;
    kb::install_battle_drawers();
    kb::set_segment_query(&ground_);
    battle = CreateProcess<kb::system_t>(std::make_shared<kestrin::network_t>(), "battle_script");
    host_ = std::make_shared<ScriptedHost>();
    battle->input = std::make_unique<kestrin::input::system_t>(host_);
    battle->input_holder = std::shared_ptr<kestrin::input::system_t>(battle->input.get(), [](auto*) {});
    Grid(7, 7);
    battle->camera_.emplace();
    kestrin::graphic::raw_camera_t camera;
    camera.target = D3DXVECTOR3(17.5f, 0.0f, 17.5f);
    camera.orbit = D3DXVECTOR3(0.0f, 0.8f, 100.0f);
    camera.up = D3DXVECTOR3(0, 1, 0);
    battle->camera_->current_for_write() = camera;
    battle->camera_->target_for_write() = camera;
    battle->field().loaded.cameraZoom = 80.0f;
    battle->state = kb::battle_states::playing;
    battle->may_update_now = true;
    LookDown();
    cursor = grid_cursor_of(*battle);
    control = camera_control_of(*battle);
    ASSERT_NE(cursor, nullptr);
    ASSERT_NE(control, nullptr);
    testkit::ResetLog();
  }
  void TearDown() override {
    if (battle) DeleteProcess(battle);
    grid.reset();
    kb::set_battle_drawers(nullptr);
    kb::set_segment_query(nullptr);
    kestrin::graphic::view_snapshot() = kestrin::graphic::view_snapshot_t{};
    g_cursorAutoMove = saved_auto_move_;
    DIapp.reset();
    kestrin::input::build_default_bindings();
    kestrin::reset_battle_record();
    DestroyD3DApplication();
  }

  void Grid(int w, int h) {
    grid = std::make_unique<testkit::BattleGrid>(std::vector<std::string>(static_cast<size_t>(h), std::string(static_cast<size_t>(w), ' ')));
    ASSERT_TRUE(battle->collision->initialize(kb::collision_t::initialize_t("m01", 1, 1)));
    battle->board.collision = battle->collision;
  }
  /// A 100 x 100 view looking straight down at the camera target's x and z.
  void LookDown() {
    const D3DXVECTOR3 at = battle->camera_->target().target;
    auto& snap = kestrin::graphic::view_snapshot();
    snap.viewport = D3DVIEWPORT9{0, 0, 100, 100, 0, 1};
    D3DXMatrixPerspectiveFovLH(&snap.projection, 0.5f, 1.0f, 1.0f, 1000.0f);
    const D3DXVECTOR3 eye(at.x, 50, at.z), look(at.x, 0, at.z), up(0, 0, 1);
    D3DXMatrixLookAtLH(&snap.view, &eye, &look, &up);
  }
  /// The ground point under a pointer position with the current view.
  static D3DXVECTOR3 GroundUnder(float x, float y) {
    const auto& snap = kestrin::graphic::view_snapshot();
    const D3DXMATRIX world(kIdentityMatrix);
    D3DXVECTOR3 a, b;
    const D3DXVECTOR3 sa(x, y, 0), sb(x, y, 1);
    D3DXVec3Unproject(&a, &sa, &snap.viewport, &snap.projection, &snap.view, &world);
    D3DXVec3Unproject(&b, &sb, &snap.viewport, &snap.projection, &snap.view, &world);
    const float t = a.y / (a.y - b.y);
    return a + (b - a) * t;
  }

  // ---- scripted input ----
  void Pointer(float x, float y) { host_->x_ = x, host_->y_ = y; }
  void Mouse(int button, bool down) { DIapp->Mouse.Buttons[static_cast<size_t>(button)] = down ? 0x80 : 0; }
  void Key(uint8_t code, bool down) { DIapp->Keyboard[code] = down ? 0x80 : 0; }
  /// One wheel notch away from the user (event 14) or towards the user (event 15).
  void WheelNotch(bool away) { wheel_ = away ? 120 : -120; }
  /// The pad's stick, read as the first stick (angle 0 towards the screen's top, π/2 right).
  void Stick(float angle, float magnitude) {
    DIapp->Pad.CombinedX = static_cast<int32_t>(std::lround(std::sin(angle) * magnitude * 1000.0f));
    DIapp->Pad.CombinedY = static_cast<int32_t>(std::lround(-std::cos(angle) * magnitude * 1000.0f));
  }
  /// The second stick, set on the input system as an XInput pad's right stick leaves it.
  void RightStick(float angle, float magnitude) {
    battle->input->right_angle = angle;
    battle->input->right_magnitude = magnitude;
  }
  /// The input system reads the devices as the engine root does at the start of a frame.
  void ReadInput() {
    const float right_a = battle->input->right_angle, right_m = battle->input->right_magnitude;
    host_->clock += 1.0 / 60;
    DIapp->Mouse.Wheel = wheel_;
    wheel_ = 0;
    battle->input->update();
    // The right stick is set by hand, not by an XInput pad: the direction step does not see it.
    battle->input->right_angle = right_a, battle->input->right_magnitude = right_m;
  }
  /// Reads the input and runs the cursor alone.
  bool CursorFrame(double seconds = 1.0 / 60, bool consumed = false) {
    ReadInput();
    return cursor->update(consumed, seconds);
  }
  bool CameraFrame(double seconds = 1.0 / 60, bool consumed = false) {
    ReadInput();
    return control->update(consumed, seconds);
  }
  /// Reads the input and runs the battle's whole frame; the flag the root is left with.
  bool BattleFrame(double seconds = 1.0 / 60) {
    ReadInput();
    battle->input_consumed = false;
    battle->update(seconds);
    return battle->input_consumed;
  }
  const kestrin::graphic::raw_camera_t& Target() const { return battle->camera_->target(); }
  const kestrin::graphic::raw_camera_t& Current() const { return battle->camera_->current(); }
  /// A cursor that takes input and records its callbacks.
  void ActiveCursor() {
    cursor->active_count = 1;
    cursor->on_change = [this](grid_2 c) { changes.push_back(c); };
  }
  /// An active cursor pressed at (50, 50) and dragged 10 pixels down: a running drag.
  void StartDrag() {
    ActiveCursor();
    Pointer(50, 50);
    CursorFrame();
    Mouse(0, true);
    CursorFrame();
    Pointer(50, 60);
    CursorFrame();
  }

  kb::system_t* battle = nullptr;
  kb::grid_cursor_t* cursor = nullptr;
  kb::camera_control_t* control = nullptr;
  std::unique_ptr<testkit::BattleGrid> grid;
  std::vector<grid_2> changes;

 private:
  std::shared_ptr<ScriptedHost> host_;
  FlatGroundQuery ground_;
  int saved_auto_move_ = 1;
  int32_t wheel_ = 0;
};

}  // namespace control_test
