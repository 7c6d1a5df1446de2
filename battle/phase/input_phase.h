#pragma once
// Phases that wait for the player: click records that watch one logical input
// each and report a press or a completed click, the input phase that turns
// them into decide, cancel and third-key responses while it is top and votes
// on the grid cursor's and camera control's counts meanwhile; the any-input
// phase (keys and a click anywhere) and the grid-input phase (keys, clicks on
// cells, cycling through units); the pad cursor's jump to the best cell; the
// standard responses and the command menus' input filter and fonts.

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "battle/system/grid.h"
#include "battle/system/phase_tree.h"
#include "engine/InputSystem.h"
#include "menu/Menu2Widgets.h"

class D3DFont;

namespace menu2 {
class CMenu2;
}

namespace kestrin::battle {

class system_t;
class unit_t;

/// The logical inputs the input phases watch.
namespace phase_input {
inline constexpr int32_t decide = 0;
inline constexpr int32_t cancel = 1;
/// Held, it keeps command menus from taking input.
inline constexpr int32_t shift = 2;
inline constexpr int32_t third = 5;
inline constexpr int32_t cycle = 6;
inline constexpr int32_t next = 7;
inline constexpr int32_t previous = 8;
inline constexpr int32_t click = 9;
inline constexpr int32_t cancel_click = 10;
}  // namespace phase_input

/// A click position or cell coordinate that means "none".
inline constexpr int32_t no_press = INT32_MIN;
/// A pointer that moved this far (pixels) from its press abandons the click.
inline constexpr float click_slop = 4.0f;
/// The keyboard's left and right shift keys (DirectInput codes).
inline constexpr uint8_t key_left_shift = 0x2A;
inline constexpr uint8_t key_right_shift = 0x36;
/// The standard responses' sounds.
inline constexpr const char* se_decide = "se001";
inline constexpr const char* se_cancel = "se002";
inline constexpr const char* se_refused = "se003";
inline constexpr const char* se_result_page = "se071";
/// Seconds the camera takes to an off-screen cell the pad cursor jumps to.
inline constexpr float cursor_view_camera_time = 10.0f;
/// Candidates this close in distance (cells) or facing angle (radians) count as equal.
inline constexpr double cursor_view_distance_tolerance = 0.01;
inline constexpr double cursor_view_angle_tolerance = 0.001;

/// Plays a menu sound at the sound-effect volume (nothing while it is 0).
void play_menu_sound(const char* name);

// ---- click records ----

/// One logical input of the battle's input service, reported on press (`expected` 1) or release (-1).
class click_t {
 public:
  click_t(system_t* battle, int32_t watched, int32_t wanted)
      : system(battle), input(watched), expected(wanted) {}
  virtual ~click_t() = default;
  /// True when `edge` is set and the state is the one reported.
  virtual bool check(bool edge) { return edge && state == expected; }
  /// Forgets the state: the next change is no edge.
  virtual void reset() { state = 0; }
  /// The frame's update: a record whose frame is stale starts afresh; then the held state is
  /// compared with the last one (a change from up or down is an edge) and checked.
  bool update_click();
  /// The input service's counter a stale record is told by (0 never matches).
  int32_t service_frame() const;

  system_t* system;
  int32_t input;
  int32_t expected;
  /// -1 up, 1 down, 0 not yet known.
  int32_t state = 0;
  int32_t frame = 0;
};

/// A mouse button's record.
class mouse_click_t : public click_t {
 public:
  using click_t::click_t;
};

/// A click anywhere on the screen: a press and a release less than 4 pixels apart.
class screen_click_t : public mouse_click_t {
 public:
  using mouse_click_t::mouse_click_t;
  bool check(bool edge) override;
  void reset() override;
  /// Whether the point (client pixels) takes the press or completes the click.
  virtual bool hit(bool /*press*/, int32_t /*x*/, int32_t /*y*/) { return true; }

  int32_t press_x = no_press;
  int32_t press_y = no_press;
};

/// A click on a grid cell: pressed and released on the same cell.
class grid_click_t : public screen_click_t {
 public:
  using screen_click_t::screen_click_t;
  /// The decided cell stays.
  void reset() override;
  /// The cell under the point: inside the grid (or the cursor panel's cell while it is shown);
  /// a press notes it, a release on it decides it.
  bool hit(bool press, int32_t x, int32_t y) override;

  grid_2 press_cell{no_press, no_press};
  grid_2 decided_cell{no_press, no_press};
};

// ---- votes ----

/// A phase's hold (+1, -1 or none) on a counter of the battle's cursor or camera control.
struct vote_t {
  /// Puts the new hold in place of the old one.
  void set(int32_t hold);
  /// Gives the hold back.
  void give_back() { set(0); }

  std::shared_ptr<int32_t> counter;
  int32_t held = 0;
};

// ---- the input phases ----

/// A phase that takes the player's input while it is top.
class input_phase_t : public phase_t {
 public:
  input_phase_t(const phase_args_t& args, click_t* main, bool cursor);
  ~input_phase_t() override;

  void on_end() override;
  void on_focus(bool focus) override;
  void on_top(bool top) override;
  virtual bool on_cancel() { return false; }
  virtual bool on_third() { return true; }
  virtual bool on_decide() { return false; }

  /// Gives back every vote.
  void give_back_votes();
  /// Every record restarts at its next update.
  void restart_records();

  bool cursor_shown;
  bool guide_shown = true;
  int32_t side_scheme;
  /// On the grid cursor's show count, the camera control's turn count and its zoom count.
  vote_t cursor_vote;
  vote_t guide_vote;
  vote_t zoom_vote;
  click_t* main_click;
  click_t decide_key;
  screen_click_t cancel_click;
  click_t cancel_key;
  click_t third_key;
};

/// Whether the battle takes input now (the may-update flag set and the battle playing).
bool battle_takes_input(const system_t* battle);

/// Keys and a click anywhere (messages, menus, confirmations).
class any_input_phase_t : public input_phase_t {
 public:
  explicit any_input_phase_t(const phase_args_t& args);
  bool update(double seconds, bool consumed, bool top) override;

  bool input_ready = true;
  screen_click_t screen_click;
};

/// What `next_unit` answers: whether it handled the cycling, and the unit it selected.
struct cycle_result_t {
  bool handled = false;
  std::weak_ptr<unit_t> unit;
};

/// Keys and clicks on grid cells, with cycling through units.
class grid_input_phase_t : public input_phase_t {
 public:
  explicit grid_input_phase_t(const phase_args_t& args);
  void on_focus(bool focus) override;
  void on_top(bool top) override;
  bool update(double seconds, bool consumed, bool top) override;
  using input_phase_t::on_decide;
  /// Decides at a cell.
  virtual bool on_decide(grid_2 /*cell*/) { return false; }
  /// Cycles the selection from the unit under the pointer, else the one cycled to last.
  virtual bool cycle(bool backwards);
  virtual cycle_result_t next_unit(const std::shared_ptr<unit_t>& /*unit*/, bool /*backwards*/) { return {}; }

  bool input_ready = true;
  grid_click_t grid_click;
  click_t cycle_key;
  click_t next_key;
  click_t previous_key;
  std::weak_ptr<unit_t> remembered;
};

// ---- standard responses ----

/// "se001", `end`, true.
bool decide_and_close(phase_t& phase);
/// "se002", `end`, true.
bool cancel_and_close(phase_t& phase);

// ---- the pad cursor ----

/// Whether a candidate's unit counts, for `update_cursor_view`'s first sweep.
using unit_test_t = std::function<bool(const std::shared_ptr<unit_t>&)>;

/// Moves the pad cursor to the best candidate cell: the nearest on screen (else off screen, where
/// the camera goes), ties by the acting unit's facing, then by a draw. Nothing while the pad
/// cursor is off (true). False when nothing moved, or when the pointer alone went to a cell on
/// screen; true when the grid cursor followed or the camera went off screen.
bool update_cursor_view(phase_t& phase, const std::shared_ptr<unit_t>& acting,
                        const std::vector<grid_2>& candidates, grid_2 current, bool want_unit,
                        const unit_test_t& unit_test);
/// Looks at the unit (when the camera follows nothing) and sets the grid cursor to the cell with
/// its callback forced; the cursor follows the pointer when asked and the pad cursor is on.
/// Whether the unit was set.
bool grid_target_matches(phase_t& phase, const std::shared_ptr<unit_t>& unit, grid_2 cell, bool follow);

// ---- command menus ----

/// A command menu's input filter: every input is rejected while logical input 2 is held.
class on_menu_reject_shift {
 public:
  explicit on_menu_reject_shift(std::shared_ptr<const std::map<int32_t, input::command_state_t>> held)
      : states(std::move(held)) {}
  virtual ~on_menu_reject_shift() = default;
  virtual menu2::Input_ID operator()(menu2::CMenu2& menu, menu2::Input_ID code, bool flag_a, bool flag_b);

  std::shared_ptr<const std::map<int32_t, input::command_state_t>> states;
};
/// The battle's map of held logical inputs, shared with the battle's input service.
std::shared_ptr<const std::map<int32_t, input::command_state_t>> held_inputs(system_t& battle);

/// The height a menu without a font of its own uses, and the font kind of the command menus.
inline constexpr int menu_default_font_height = 20;
inline constexpr int menu_font_kind = 1;
/// Stores the font as the menu's.
void set_menu_font(menu2::CMenu2& menu, std::shared_ptr<D3DFont> font);
/// The shared font of the menu font height.
void set_standard_menu_font(menu2::CMenu2& menu);

}  // namespace kestrin::battle
