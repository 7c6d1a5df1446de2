#pragma once
// The root process of every 3D scene: it owns the scene's graphics system,
// scales the frame time (five times while Ctrl is held), starts queued
// script calls and runs queued callbacks while it is on top, brackets the
// derived scene's drawing with the graphics system's frame, and ends the
// scene by capturing one last frame, storing its result and deleting itself.
// Beside it: the list of live roots, the refresh-rate queries, the cursor
// position and the developer overlay behind typed words.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Process.h"
#include "engine/GraphicSystem.h"
#include "engine/InputSystem.h"
#include "platform/win32/Window.h"

namespace kestrin {
namespace system {

/// A queued script call: a label and a script name (empty: the default script).
struct script_key_t {
  std::string label;
  std::string name;
};

/// What the root reaches of the adventure layer, the script variables, the
/// cursor and the sound cache. The defaults do nothing; the
/// program installs the real ones, tests install fakes.
class root_services_t {
 public:
  virtual ~root_services_t() = default;
  /// `CallScript`: pushes a script frame (and a "Script" process); true on success.
  virtual bool call_script(const std::string& /*path*/, const std::string& /*label*/) { return false; }
  /// `CaptureToLayer`: the back buffer into the named adventure layer.
  virtual void capture_to_layer(const std::string& /*layer*/) {}
  /// `SetScriptVar`.
  virtual void set_script_var(const std::string& /*name*/, int32_t /*value*/) {}
  /// `GetCurrentScriptName`.
  virtual std::string current_script_name() { return std::string(); }
  /// Either Ctrl key is held (keyboard codes 0x1D and 0x9D).
  virtual bool ctrl_held();
  /// The Apps key is held.
  virtual bool apps_held();
  /// Plays a sound of the sound kind once at the sound-effect level.
  virtual void play_sound(const char* /*name*/) {}
  /// `SetCursorState`.
  virtual void set_cursor_state(int state);
  /// The cursor state in force (`g_cursorState`).
  virtual int cursor_state();
  /// The device's cooperative level is fine.
  virtual bool device_ok();
};

root_services_t& services();
/// Installs services; null puts the defaults back.
void set_services(std::shared_ptr<root_services_t> s);

/// The program-wide overlay drawing flag (off at start).
bool& overlay_drawing();

/// The developer overlay.
class dev_overlay_t {
 public:
  struct entry_t {
    std::function<void()> draw;
    bool shown = false;
    uint32_t key = 0;
  };
  /// Appends a 2D entry, not shown; false when the key letter is taken in either list.
  bool add_2d(uint32_t key, std::function<void()> draw);
  /// Shows the entries of a key letter.
  void show(uint32_t key);
  /// The per-frame step: the typed words; true when the overlay is or was in use.
  bool step();
  /// The 3D pass: the shown 3D entries with the eye and target moved by the offset.
  void draw_3d();
  /// The shown 2D entries in order.
  void draw_2d();

  float offset[3] = {0, 0, 0};
  bool used = false;
  std::vector<entry_t> entries_3d, entries_2d;
  std::map<std::string, std::function<std::string()>> text_providers;
};

/// The engine root.
class system_t : public CProcess {
 public:
  /// Named "battle", on top of the process stack and at the front of the root list.
  explicit system_t(const std::string& default_script = std::string());
  ~system_t() override;

  int Draw() override;
  void OnRelease() override {}

  virtual void set_update_enabled(bool on) { updateEnabled = on; }
  virtual void set_draw_enabled(bool on) { drawEnabled = on; }
  virtual bool may_act();
  virtual bool not_playing() { return false; }
  /// The program became active again: every command state of the input is forgotten.
  virtual void on_activate() { input->reset(true); }
  virtual void on_dim_changed() {}
  virtual bool filter_message(win32::HWND, win32::UINT, win32::WPARAM, win32::LPARAM) { return true; }
  virtual bool update(double /*acting*/) { return true; }
  virtual void poll_keys(double /*dt*/, bool /*overlay*/) {}
  virtual void draw_scene() {}
  virtual void draw_hud() {}
  virtual void set_dim_level(float) {}
  /// False while paused or while a process or a screen (an active list menu) stands over the scene.
  virtual bool may_update(bool flag);
  virtual double scale_time(double elapsed, bool fast) { return fast ? elapsed * 5.0 : elapsed; }

  std::string capture_layer = "battle";
  dev_overlay_t overlay;
  std::vector<uint8_t> owner_record;
  std::unique_ptr<graphic::system_t> graphics;
  /// The scene's input, read once a frame; the holder hands it out without owning it.
  std::unique_ptr<input::system_t> input;
  std::shared_ptr<input::system_t> input_holder;
  bool before_first_update = true;
  uint32_t instance_number = 0;
  bool end_requested = false;
  int32_t result_value = 0;
  std::string result_variable = "BtlResult";
  bool first_frame = true;
  double blank_time = 0;
  uint32_t clear_flags = 3;
  int32_t cursor_wanted = 1;
  int32_t cursor_applied = 1;
  bool may_update_now = false;
  /// Set once something took the frame's input; cleared at the start of every frame.
  bool input_consumed = false;
  double frame_time = 0;
  bool script_running = false;
  std::string default_script;
  std::deque<std::function<script_key_t()>> script_keys;
  std::deque<std::function<bool()>> callbacks;

 protected:
  int Update(double elapsed) override;
  int OnMessage(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) override;

 private:
  /// Takes the front key and starts its script; true when a call started.
  bool start_queued_script();
};

/// The live roots, newest first.
std::deque<system_t*>& roots();
/// The first live root named "battle", or the list's end.
std::deque<system_t*>::iterator find_system_process();
/// The display refresh rate in hertz (cached until the window mode changes).
uint32_t refresh_rate();
/// False only at 45-75 Hz with the default presentation interval.
bool needs_frame_pacing();
/// Drops the cached refresh rate (tests; the window mode changes it too).
void reset_refresh_cache();
/// The mouse in the main window's client coordinates; (0, 0) when unknown.
win32::POINT cursor_position(win32::POINT* out);

}  // namespace system
}  // namespace kestrin
