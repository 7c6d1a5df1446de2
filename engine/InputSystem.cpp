/*
 * Polls the raw device states held by DIapp once a frame and turns them into queued events,
 * command states and two directions. The constructor fills g_capabilities, which all system_t
 * objects share, and ends in a reset. An update reads the window first because the later steps
 * depend on the active flag, then queues wheel events ahead of command events. The wheel,
 * direction and command steps use DIapp unchecked, so they must stay behind the null checks in
 * update and reset.
 */
#include "engine/InputSystem.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/dx/DIApplication.h"
#include "foundation/Timer.h"
#include "platform/dinput/KeyCodes.h"
#include "platform/dinput/SystemInput.h"
#include "platform/win32/Pointer.h"

namespace kestrin::input {

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
constexpr float kXInputStickScale = 32767.0f;
// A DirectInput axis closer to rest than this share of its half range reads 0.
constexpr int32_t kAxisDeadDivisor = 10;

capabilities_t g_capabilities;

// DirectInput marks a held key by the high bit of its byte; the lower bits are ignored.
bool Down(uint8_t byte) { return (byte & 0x80) != 0; }

// Leaves repeat_kind and keep_over_reset at their defaults, so a command built here does not
// repeat and is ignored after a reset until released.
binding_t Binding(std::vector<int32_t> keyboard, std::vector<int32_t> pad, std::vector<int32_t> mouse,
                  bool noEvent) {
  binding_t b;
  b.no_event = noEvent;
  b.keyboard = std::move(keyboard);
  b.pad = std::move(pad);
  b.mouse = std::move(mouse);
  return b;
}

// Starts from an all-off record, so without DIapp every device reads as unusable. This is a
// snapshot: a later device change shows only after another system_t is constructed.
void ComputeCapabilities() {
  capabilities_t c;
  if (DIApplication* di = DIapp.get()) {
    c.wheel_usable = g_wheelEnable != 0 && di->WheelNotch > 0;
    c.mouse_buttons = di->MouseCaps.dwButtons;
    c.pad_usable = (di->DeviceFlags & kInputPadSetUp) != 0;
    c.pad_has_stick = c.pad_usable && di->PadCaps.dwAxes >= 2;
    c.pad_has_hat = c.pad_usable && di->PadCaps.dwPOVs >= 1;
    c.pad_buttons = c.pad_usable ? di->PadCaps.dwButtons : 0;
  }
  g_capabilities = c;
}

// A deflection below the dead zone is no direction.
float Magnitude(float x, float y) {
  // The dead zone applies to the vector's length, not to each axis: (0.3, 0.3) has length 0.42 and
  // passes, while (0.3, 0) reads 0. Passing values are not rescaled, so the result jumps from 0 to
  // at least a third.
  float m = std::sqrt(x * x + y * y);
  return m < stick_dead_zone ? 0.0f : m;
}

// One DirectInput axis scaled by its half range, with a dead band of a tenth.
float ScaleAxis(int32_t value, int32_t minimum, int32_t maximum) {
  // Each side of rest has its own half range. With a range of -1000 to 1000, 99 reads 0, 100 reads
  // 0.1 and -500 reads -0.5.
  int32_t half = value > 0 ? maximum : -minimum;
  // Avoids dividing by zero when the range is unset.
  if (half < 1) half = 1;
  if (std::abs(value) < half / kAxisDeadDivisor) return 0.0f;
  return float(value) / float(half);
}

win32::HWND MainWindow() { return DIapp ? DIapp->Window : nullptr; }

}  // namespace

// ---- bindings ----

std::map<int32_t, binding_t>& bindings() {
  // Built on first call, so the static initialiser below can fill it whatever the initialisation
  // order.
  static std::map<int32_t, binding_t> table;
  return table;
}

void build_default_bindings() {
  using namespace dinput;
  auto& t = bindings();
  t.clear();
  t[command_confirm] = Binding({DIK_RETURN, DIK_NUMPADENTER}, {0}, {}, false);
  t[command_cancel] = Binding({DIK_ESCAPE, DIK_BACK}, {1}, {}, false);
  t[command_shift] = Binding({DIK_RSHIFT, DIK_LSHIFT}, {2}, {}, true);
  t[command_page_up] = Binding({DIK_PRIOR}, {4}, {}, true);
  t[command_page_down] = Binding({DIK_NEXT}, {5}, {}, true);
  t[command_thumb] = Binding({}, {8, 9}, {}, false);
  t[command_tab] = Binding({DIK_TAB}, {7}, {}, false);
  t[command_back] = Binding({}, {7}, {}, false);
  t[command_start] = Binding({}, {6}, {}, false);
  // Each of the left and right buttons drives two commands: the click command queues an event, the
  // held one only changes state.
  t[command_left_click] = Binding({}, {}, {0}, false);
  t[command_right_click] = Binding({}, {}, {1}, false);
  t[command_left_held] = Binding({}, {}, {0}, true);
  t[command_right_held] = Binding({}, {}, {1}, true);
  t[command_middle_held] = Binding({}, {}, {2}, true);
}

namespace {
// The table holds the defaults from program start.
const bool g_defaultsBuilt = (build_default_bindings(), true);
}  // namespace

const capabilities_t& capabilities() { return g_capabilities; }

// ---- host ----

bool host_t::active() {
  win32::HWND window = MainWindow();
  // Without a known main window nothing tells it apart; count it as active.
  return window == nullptr || dinput::GetForegroundWindow() == window;
}

// On failure the outputs are left untouched. Half a pixel is added, so client pixel 10 becomes
// 10.5; without a main window the values stay in screen coordinates.
bool host_t::cursor(float* x, float* y) {
  win32::POINT p;
  if (!win32::GetCursorPos(&p)) return false;
  if (win32::HWND window = MainWindow()) win32::ScreenToClient(window, &p);
  *x = float(p.x) + 0.5f;
  *y = float(p.y) + 0.5f;
  return true;
}

bool host_t::cursor_in_client() {
  win32::HWND window = MainWindow();
  win32::POINT p;
  int w = 0, h = 0;
  // A failure at any step counts as outside. PtInRect leaves out the right and bottom edges, so in
  // a client 800 wide x = 799 is inside and 800 is not.
  if (!window || !win32::GetCursorPos(&p) || !win32::ScreenToClient(window, &p) ||
      !win32::GetClientSize(window, &w, &h))
    return false;
  win32::RECT client{0, 0, w, h};
  return win32::PtInRect(&client, p);
}

double host_t::now() { return TimerSeconds(); }

// ---- system ----

system_t::system_t(std::shared_ptr<host_t> host)
    : host_(host ? std::move(host) : std::make_shared<host_t>()) {
  (void)g_defaultsBuilt;
  wheel_accumulator = DIapp ? DIapp->WheelRest : 0;
  // Covers a system_t constructed before the table's static initialiser has run.
  if (bindings().empty()) build_default_bindings();
  // Must come before the reset, whose direction and button reads depend on the capabilities.
  ComputeCapabilities();
  reset(false);
}

// While the window is inactive, or when the cursor can't be read, the last cursor position stays.
void system_t::read_window() {
  active = host_->active();
  if (active) {
    float x = 0, y = 0;
    if (host_->cursor(&x, &y)) {
      cursor_x = x;
      cursor_y = y;
    }
  }
}

void system_t::update() {
  read_window();
  if (!DIapp) return;
  wheel_step();
  direction_step();
  command_walk(false);
}

// Either way, a command held across the reset queues nothing until it is released and pressed
// again. They differ until the next walk: marked records report state_ignored, while cleared ones
// report state_up.
void system_t::reset(bool clear_all) {
  if (++reset_counter == 0) reset_counter = 1;
  active = host_->active();
  if (clear_all) {
    states.clear();
  } else {
    const auto& table = bindings();
    for (auto& [id, record] : states) {
      auto it = table.find(id);
      if (it == table.end() || !it->second.keep_over_reset) record.state = state_ignored;
    }
  }
  events.clear();
  if (DIapp) DIapp->ResetMouseButtons();
  move_magnitude = right_magnitude = 0;
  move_angle = right_angle = std::numeric_limits<float>::quiet_NaN();
  wheel_accumulator = DIapp ? DIapp->WheelRest : 0;
  read_window();
  if (!DIapp) return;
  // Directions are read afresh, so in an active window an arrow key still held moves again at
  // once, unlike a held command.
  direction_step();
  command_walk(true);
}

bool system_t::is_down(int32_t kind, int32_t code) const {
  const DIApplication* di = DIapp.get();
  if (!di) return false;
  switch (kind) {
    case device_keyboard:
      return code >= 0 && code < int32_t(di->Keyboard.size()) && Down(di->Keyboard[size_t(code)]);
    case device_pad:
      // A zero button count means no usable pad; the range of the code is checked per pad type
      // below.
      if (g_capabilities.pad_buttons == 0 || code < 0) return false;
      if (di->XPad) {
        return code < int32_t(kXInputButtonMasks.size()) &&
               (di->XPad->Current.Buttons & kXInputButtonMasks[size_t(code)]) != 0;
      }
      return code < int32_t(sizeof di->Pad.rgbButtons) && di->Pad.rgbButtons[code] != 0;
    case device_mouse:
      if (g_capabilities.mouse_buttons == 0 || code < 0 || code >= int32_t(di->Mouse.Buttons.size()) ||
          di->Mouse.Buttons[size_t(code)] == 0)
        return false;
      // Without a live capture token a button counts only while the cursor is over the client
      // area, so dragging out of the window reads as a release.
      return !capture_.expired() || host_->cursor_in_client();
    default:
      return false;
  }
}

bool system_t::any_down(const binding_t& binding) const {
  for (int32_t code : binding.keyboard)
    if (is_down(device_keyboard, code)) return true;
  for (int32_t code : binding.pad)
    if (is_down(device_pad, code)) return true;
  for (int32_t code : binding.mouse)
    if (is_down(device_mouse, code)) return true;
  return false;
}

std::shared_ptr<mouse_capture_t> system_t::mouse_capture() {
  // Only a weak reference is kept, so overlapping callers share one token and the capture ends
  // when the last of them drops it.
  if (auto token = capture_.lock()) return token;
  auto token = std::make_shared<mouse_capture_t>();
  capture_ = token;
  return token;
}

int32_t system_t::command_state(int32_t command) const {
  // Looks up without inserting, since a record made here would start as state_ignored.
  auto it = states.find(command);
  return it == states.end() ? state_up : it->second.state;
}

void system_t::wheel_step() {
  if (!active || !g_capabilities.wheel_usable) return;
  const DIApplication& di = *DIapp;
  wheel_accumulator += di.Mouse.Wheel;
  // The total must pass the half notch, not just reach it. The accumulator is then overwritten
  // rather than reduced, so one call queues at most one event however far the wheel turned.
  if (wheel_accumulator < -di.WheelHalfNotch) {
    events.push_back({command_wheel_down, false});
    wheel_accumulator = di.WheelRest;
  } else if (wheel_accumulator > di.WheelHalfNotch) {
    events.push_back({command_wheel_up, false});
    wheel_accumulator = -di.WheelRest;
  }
}

void system_t::direction_step() {
  if (!active) return;
  using namespace dinput;
  const DIApplication& di = *DIapp;
  auto key = [&](uint8_t code) { return Down(di.Keyboard[code]); };

  // Keyboard: arrows and the numeric keypad, diagonals from the corner keys.
  int up = key(DIK_UP) || key(DIK_NUMPAD7) || key(DIK_NUMPAD8) || key(DIK_NUMPAD9);
  int down = key(DIK_DOWN) || key(DIK_NUMPAD1) || key(DIK_NUMPAD2) || key(DIK_NUMPAD3);
  int left = key(DIK_LEFT) || key(DIK_NUMPAD1) || key(DIK_NUMPAD4) || key(DIK_NUMPAD7);
  int right = key(DIK_RIGHT) || key(DIK_NUMPAD3) || key(DIK_NUMPAD6) || key(DIK_NUMPAD9);
  float keyMagnitude = 0, keyAngle = 0;
  // Opposite keys cancel, so left and right held together give no horizontal move.
  if (left != right || up != down) {
    float x = float(right - left), y = float(down - up);
    keyMagnitude = std::sqrt(x * x + y * y);
    // The angle is 0 for up and grows clockwise: up is atan2(-1, 0) + π/2 = 0, right is π/2, down
    // is π and left is 3π/2. A diagonal has magnitude 1.41, as the length is not normalised.
    keyAngle = std::atan2(y, x) + kHalfPi;
  }

  float padMagnitude = 0, padAngle = 0, stickMagnitude = 0, stickAngle = 0;
  if (g_capabilities.pad_has_stick) {
    if (di.XPad) {
      // XInput's Y points up.
      const XInputReading& r = di.XPad->Current;
      float rx = float(r.RightX) / kXInputStickScale, ry = float(r.RightY) / kXInputStickScale;
      stickMagnitude = Magnitude(rx, ry);
      // Subtracting from π/2 gives the same clockwise-from-up sense with Y pointing up. Exact left
      // comes out as -π/2 here but 3π/2 from the keyboard, so compare angles modulo a full turn.
      stickAngle = kHalfPi - std::atan2(ry, rx);
      float mx = float(r.CombinedX) / kXInputStickScale, my = float(r.CombinedY) / kXInputStickScale;
      padMagnitude = Magnitude(mx, my);
      padAngle = kHalfPi - std::atan2(my, mx);
    } else {
      // Y points down on this path, hence the keyboard's formula. The right-stick magnitude stays
      // 0.
      float x = ScaleAxis(di.Pad.CombinedX, di.AxisMinimum, di.AxisMaximum);
      float y = ScaleAxis(di.Pad.CombinedY, di.AxisMinimum, di.AxisMaximum);
      padMagnitude = Magnitude(x, y);
      padAngle = std::atan2(y, x) + kHalfPi;
    }
  }

  // Release, then take: the source that began a move keeps it until released.
  if ((move_source == source_keyboard && keyMagnitude == 0) ||
      (move_source == source_pad && padMagnitude == 0)) {
    move_source = source_none;
    // Only the magnitude is cleared; the angle keeps its last value, so test the magnitude before
    // using it.
    move_magnitude = 0;
  }
  if (right_state == right_stick_active && stickMagnitude == 0) {
    right_state = source_none;
    right_magnitude = 0;
  }
  // As the release ran first, a held stick takes over in the same call in which the arrow keys are
  // let go. If both start together, the keyboard wins because it is tested first.
  if (keyMagnitude > 0 && (move_source == source_none || move_source == source_keyboard)) {
    move_source = source_keyboard;
    move_magnitude = keyMagnitude;
    move_angle = keyAngle;
  }
  if (padMagnitude > 0 && (move_source == source_none || move_source == source_pad)) {
    move_source = source_pad;
    move_magnitude = padMagnitude;
    move_angle = padAngle;
  }
  if (stickMagnitude > 0 && (right_state == source_none || right_state == right_stick_active)) {
    right_state = right_stick_active;
    right_magnitude = stickMagnitude;
    right_angle = stickAngle;
  }
}

void system_t::command_walk(bool reset) {
  for (const auto& [id, binding] : bindings()) {
    if (reset && !binding.keep_over_reset) continue;
    // A new record starts as state_ignored, so an input already held when first seen queues
    // nothing until it has been released.
    command_state_t& record = states[id];
    if (any_down(binding)) {
      command_step(record, id, binding.repeat_kind, !binding.no_event, reset);
    } else {
      // Release is what ends state_ignored, and it is noted even while the window is inactive.
      record.state = state_up;
      record.next_repeat = no_repeat;
    }
  }
}

void system_t::command_step(command_state_t& record, int32_t id, int32_t repeat_kind, bool push_event,
                            bool reset) {
  double now = host_->now();
  if (record.state == state_up || reset) {
    // The record stays state_up, so a key still held when the window becomes active counts as a
    // press then.
    if (!active) return;
    record.state = state_active;
    if (repeat_kind == repeat_none)
      record.next_repeat = no_repeat;
    else if (repeat_kind == repeat_device)
      record.next_repeat = now + DIapp->RepeatDelay;
    else if (repeat_kind == repeat_fixed)
      record.next_repeat = now + repeat_interval;
    if (push_event && !reset) events.push_back({id, false});
    return;
  }
  if (repeat_kind == repeat_none || record.state == state_ignored) return;
  // The next repeat is timed from now, not from the missed time, so a slow frame causes no burst.
  // With a 0.2 s interval due at 1.0, a frame at 1.5 queues one repeat and sets the next for 1.7.
  if (now < record.next_repeat) return;
  if (repeat_kind == repeat_device)
    record.next_repeat = now + DIapp->RepeatInterval;
  else if (repeat_kind == repeat_fixed)
    record.next_repeat = now + repeat_interval;
  if (push_event) events.push_back({id, true});
}

}  // namespace kestrin::input
