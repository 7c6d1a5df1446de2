#pragma once
// The engine's input: the raw device states of the input object turned into
// logical commands (press events and held states), a move direction from the
// arrow keys, the numeric keypad or the pad, a second direction from an
// XInput pad's right stick, wheel events and the cursor position.
//
// The binding table that maps commands to keys and buttons is process-wide
// and holds the built-in defaults; nothing edits it at run time (the player's
// key settings are read elsewhere).

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

/// The mouse wheel makes the engine's wheel events (loaded by the launcher from "WheelEnable"; 1 at start).
inline int g_wheelEnable = 1;

namespace kestrin::input {

/// Command ids of the built-in bindings; 14 and 15 come only from the wheel.
inline constexpr int32_t command_confirm = 0;
inline constexpr int32_t command_cancel = 1;
inline constexpr int32_t command_shift = 2;
inline constexpr int32_t command_page_up = 3;
inline constexpr int32_t command_page_down = 4;
inline constexpr int32_t command_thumb = 5;
inline constexpr int32_t command_tab = 6;
inline constexpr int32_t command_back = 7;
inline constexpr int32_t command_start = 8;
inline constexpr int32_t command_left_click = 9;
inline constexpr int32_t command_right_click = 10;
inline constexpr int32_t command_left_held = 11;
inline constexpr int32_t command_right_held = 12;
inline constexpr int32_t command_middle_held = 13;
inline constexpr int32_t command_wheel_up = 14;
inline constexpr int32_t command_wheel_down = 15;

/// Repeat kinds of a binding.
inline constexpr int32_t repeat_none = 0;
/// After the input object's repeat delay, then every repeat interval.
inline constexpr int32_t repeat_device = 1;
/// Every fixed interval of the input system.
inline constexpr int32_t repeat_fixed = 2;
/// The fixed repeat interval, seconds.
inline constexpr double fixed_repeat_interval = 0.2;
/// A stick deflection below this counts as no direction.
inline constexpr float stick_dead_zone = 1.0f / 3.0f;
/// No repeat time.
inline constexpr double no_repeat = std::numeric_limits<double>::max();

/// Device kinds of `system_t::is_down`.
inline constexpr int32_t device_keyboard = 0;
inline constexpr int32_t device_pad = 1;
inline constexpr int32_t device_mouse = 2;

/// Move sources and right-stick states.
inline constexpr int32_t source_none = -1;
inline constexpr int32_t source_keyboard = 0;
inline constexpr int32_t source_pad = 1;
inline constexpr int32_t right_stick_active = 1;

/// Command states.
inline constexpr int32_t state_up = -1;
inline constexpr int32_t state_ignored = 0;
inline constexpr int32_t state_active = 1;

/// The inputs of one command.
struct binding_t {
  /// A press changes only the state and queues no event.
  bool no_event = false;
  /// The state survives a reset and is re-evaluated by it.
  bool keep_over_reset = false;
  /// repeat_none, repeat_device or repeat_fixed.
  int32_t repeat_kind = repeat_none;
  /// DirectInput key codes.
  std::vector<int32_t> keyboard;
  /// Joystick-format button numbers.
  std::vector<int32_t> pad;
  /// Mouse buttons 0-7 (0 left, 1 right, 2 middle).
  std::vector<int32_t> mouse;
};

/// The process-wide binding table, by command id.
std::map<int32_t, binding_t>& bindings();
/// Clears the table and inserts the built-in bindings.
void build_default_bindings();

/// One command's state.
struct command_state_t {
  /// state_up, state_active (pressed while the window was active) or state_ignored (until released).
  int32_t state = state_ignored;
  /// Program time of the next repeat.
  double next_repeat = no_repeat;
};

/// One queued press or repeat.
struct input_event_t {
  int32_t command = 0;
  bool repeat = false;
};

/// What the devices offer, computed by every constructor.
struct capabilities_t {
  bool wheel_usable = false;
  uint32_t mouse_buttons = 0;
  bool pad_usable = false;
  bool pad_has_stick = false;
  bool pad_has_hat = false;
  uint32_t pad_buttons = 0;
};
/// The capabilities last computed.
const capabilities_t& capabilities();

/// The window and clock as the input system sees them; tests replace it.
class host_t {
 public:
  virtual ~host_t() = default;
  /// The system's active window is the main window.
  virtual bool active();
  /// The cursor in client coordinates; false when the system can't tell.
  virtual bool cursor(float* x, float* y);
  /// The cursor lies inside the main window's client rectangle.
  virtual bool cursor_in_client();
  /// Seconds of the program timer.
  virtual double now();
};

/// A token whose life keeps held mouse buttons counting outside the window.
struct mouse_capture_t {};

/// The engine's input, owned by the engine root.
class system_t {
 public:
  /// Builds the default bindings when the table is empty, computes the capabilities, then resets.
  explicit system_t(std::shared_ptr<host_t> host = nullptr);

  /// Once a frame: the active flag and cursor, then the wheel, the directions and the commands.
  void update();
  /// Forgets presses (clear_all: every command state) and re-reads the devices.
  void reset(bool clear_all);
  /// One input of a device kind is down now.
  bool is_down(int32_t kind, int32_t code) const;
  /// Any input of the binding is down.
  bool any_down(const binding_t& binding) const;
  /// The live capture token, made when none lives.
  std::shared_ptr<mouse_capture_t> mouse_capture();
  /// The state of a command (state_up when never seen).
  int32_t command_state(int32_t command) const;

  std::map<int32_t, command_state_t> states;
  float cursor_x = 0, cursor_y = 0;
  float move_magnitude = 0;
  float move_angle = std::numeric_limits<float>::quiet_NaN();
  int32_t move_source = source_none;
  float right_magnitude = 0;
  float right_angle = std::numeric_limits<float>::quiet_NaN();
  int32_t right_state = source_none;
  int32_t wheel_accumulator = 0;
  int32_t reset_counter = 0;
  bool active = true;
  std::deque<input_event_t> events;
  double repeat_interval = fixed_repeat_interval;

 private:
  void read_window();
  void wheel_step();
  void direction_step();
  void command_walk(bool reset);
  void command_step(command_state_t& record, int32_t id, int32_t repeat_kind, bool push_event, bool reset);

  std::shared_ptr<host_t> host_;
  std::weak_ptr<mouse_capture_t> capture_;
};

}  // namespace kestrin::input
