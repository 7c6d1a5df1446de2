#pragma once
// A playing battle whose input service the test drives by hand: logical
// inputs held and let go, the pointer moved, keyboard bytes set; the battle
// texts and skill records the message and result phases read; and the menu
// sounds played, kept by name.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/dx/DIApplication.h"
#include "battle/phase/input_phase.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "engine/InputSystem.h"
#include "tests/battle/phase/PhaseFixture.h"
#include "tests/testkit/UnitRecords.h"

namespace phase_fixture {

/// Battle texts and names beside the skill records.
using text_tables_t = testkit::TextTables;

/// Keeps the names of the sounds played (at volume 100).
class menu_sounds_t : public kb::battle_sound_t {
 public:
  int32_t se_volume() const override { return volume; }
  bool play(const std::string& name, int32_t, int32_t, float, float) override {
    played.push_back(name);
    return true;
  }
  int32_t volume = 100;
  std::vector<std::string> played;
};

class InputFixture : public PhaseFixture {
 protected:
  void SetUp() override {
    PhaseFixture::SetUp();
    kb::set_tables(&tables);
    kb::set_battle_sound(&sounds);
    Manager().begin = false;
    root = std::make_shared<recording_phase_t>(kb::phase_args_t{&Manager(), 1}, "R");
    Manager().root = root;
    battle->may_update_now = true;
    battle->state = kb::battle_states::playing;
    battle->input->states.clear();
    had_input_object_ = DIapp != nullptr;
    ClearKeys();
  }
  void TearDown() override {
    ClearKeys();
    // An input object a test made goes with it.
    if (!had_input_object_ && DIapp) DestroyDIApplication();
    root.reset();
    kb::set_battle_sound(nullptr);
    kb::set_tables(nullptr);
    PhaseFixture::TearDown();
  }
  /// Holds a logical input down, or lets it go.
  void Hold(int32_t input, bool down = true) {
    if (down)
      battle->input->states[input].state = kestrin::input::state_active;
    else
      battle->input->states.erase(input);
  }
  void Pointer(float x, float y) {
    battle->input->cursor_x = x;
    battle->input->cursor_y = y;
  }
  /// A keyboard byte now and in the previous frame.
  static void Key(uint8_t code, bool now, bool before = false) {
    if (!DIapp) return;
    DIapp->Keyboard[code] = now ? 0x80 : 0;
    DIapp->KeyboardPrevious[code] = before ? 0x80 : 0;
  }
  static void ClearKeys() {
    if (!DIapp) return;
    DIapp->Keyboard.fill(0);
    DIapp->KeyboardPrevious.fill(0);
  }
  /// The three counters the input phases vote on: cursor show, camera turn, camera zoom.
  std::vector<int32_t> Counters() const {
    return {battle->cursor_controller->active_count, battle->camera_controller->active_count,
            battle->camera_controller->zoom_count};
  }

  text_tables_t tables;
  menu_sounds_t sounds;
  std::shared_ptr<recording_phase_t> root;

 private:
  bool had_input_object_ = false;
};

}  // namespace phase_fixture
